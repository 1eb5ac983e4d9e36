// The list loading benchmarks: "load", a list of 1,000,000 generated
// entries in four encodings, each loaded by listload.exe (kelvo's own
// TvxStringList::LoadFromFile) step by step against a ReadFile loop over
// the same file, with the memory held while it is loaded; and, in a 64-bit
// prefix, "load64", the 64-bit loader beside the 32-bit one (its rows join
// load's).
#include "Benchmarks.h"

#include <cstdio>
#include <cstdlib>

#include "Lists.h"
#include "VXLib/vxStringList.h"
#include "runtime/ListReader.h"
#include "support/TestSupport.h"

namespace {

struct TEncoding {
    TListEncoding encoding;
    const char* name;
};
const TEncoding Encodings[] = {
    {ListAscii, "ASCII"}, {ListAnsi, "ANSI"}, {ListUtf8, "UTF-8"}, {ListUtf16, "UTF-16 LE"}};
const int EncodingCount = 4;

// The steps, each a fresh listload process; the baseline first, the loader
// last. The loop in 128-byte blocks, the reader's block size when the
// earlier figures were taken, is there for comparison with them.
enum TStep { StepRead, StepReadSmall, StepOpen, StepTexts, StepReader, StepLoad, StepCount };
const char* const StepNames[StepCount] = {
    "ReadFile loop, 64 KiB blocks (the baseline)",
    "ReadFile loop, 128-byte blocks (the earlier runs' baseline)",
    "opening with ListReader alone (finding the encoding)",
    "a new text per line alone, made and dropped, of the entries' mean length (nothing read)",
    "the loader's reading alone (ListReader, a text per line, nothing kept)",
    "TvxStringList::LoadFromFile (each line's text kept in a new item)",
};

// listload's arguments after its mode word, for the step.
std::string StepArgs(int step, TListEncoding encoding, unsigned lines, unsigned long long units)
{
    std::string read = encoding == ListUtf16 ? "read16" : "read";
    switch (step) {
    case StepRead: return read + " " + std::to_string(ListBlockSize);
    case StepReadSmall: return read + " 128";
    case StepOpen: return "open";
    case StepTexts: return Format("texts %u %llu", lines, units / lines);
    case StepReader: return "reader";
    default: return "load";
    }
}

// One listload run: ms, entries, peak growth, held growth, requested, blocks.
bool LoadOnce(const TSettings& s, const std::string& exe, const std::string& args, const std::string& list,
              double v[6])
{
    std::string result = s.temp + "load.txt";
    DeleteFileA(result.c_str());
    std::size_t blank = args.find(' ');
    std::string cmdline = Quoted(exe) + " " + args.substr(0, blank) + " " + Quoted(list) + " " + Quoted(result) +
                          (blank == std::string::npos ? "" : args.substr(blank));
    if (TimedRun(cmdline) < 0)
        return false;
    std::string text = ReadBytes(result);
    DeleteFileA(result.c_str());
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6;
}

struct TLoadFigures {
    double fileBytes = 0, utf16Bytes = 0, requested = 0, blocks = 0;
    std::vector<double> ms[StepCount], peak, held;
};

bool MeasureEncoding(const TSettings& s, const TEncoding& e, TLoadFigures& f)
{
    std::string list = s.temp + "big.lst";
    Say(std::string("writing the big list as ") + e.name + "...\n");
    unsigned long long units = 0;
    if (!WriteList(list, s.lines, e.encoding, &units))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA info;
    GetFileAttributesExA(list.c_str(), GetFileExInfoStandard, &info);
    f.fileBytes = static_cast<double>(info.nFileSizeLow) + 4294967296.0 * static_cast<double>(info.nFileSizeHigh);
    f.utf16Bytes = 2.0 * static_cast<double>(units);
    bool ok = true;
    // Round 0 only warms the file cache.
    for (int round = 0; ok && round <= s.reps; ++round) {
        for (int step = 0; ok && step < StepCount; ++step) {
            double v[6];
            std::string args = StepArgs(step, e.encoding, s.lines, units);
            ok = LoadOnce(s, BinDir() + "listload.exe", args, list, v);
            if (ok && v[1] != (step == StepOpen ? 0 : s.lines)) {
                std::fprintf(stderr, "listload %s on the %s list: %.0f entries\n", args.c_str(), e.name, v[1]);
                ok = false;
            }
            if (!ok || round == 0)
                continue;
            f.ms[step].push_back(v[0]);
            if (step == StepLoad) {
                f.peak.push_back(v[2]);
                f.held.push_back(v[3]);
                f.requested = v[4];
                f.blocks = v[5];
            }
        }
    }
    DeleteFileA(list.c_str());
    return ok;
}

}

bool LoadBench(const TSettings& s, TReport& r)
{
    TLoadFigures f[EncodingCount];
    Say("list loading runs...\n");
    for (int e = 0; e < EncodingCount; ++e) {
        if (!MeasureEncoding(s, Encodings[e], f[e]))
            return false;
    }
    const double n = s.lines;
    const double ns = 1e6 / n;  // ns per entry for each ms
    for (int e = 0; e < EncodingCount; ++e) {
        const TLoadFigures& g = f[e];
        const char* name = Encodings[e].name;
        auto M = [&](int step) { return Median(g.ms[step]); };
        const TTarget& loading = Target(s, "loading");
        std::string why = Format("%s allows %.0f ns per entry over the ReadFile loop, the loader takes %+.0f ns. "
                                 "Of its %.0f ns per entry, opening the list (settling its encoding) takes %.0f ns; "
                                 "reading, decoding and cutting it into lines %.0f ns; a heap block for each "
                                 "line's text, made and freed, %.0f ns; keeping each text in a new item of its "
                                 "own %.0f ns more (the loading table).",
                                 loading.bound, (std::atof(loading.bound) - 1) * M(StepRead) * ns, (M(StepLoad) - M(StepRead)) * ns, M(StepLoad) * ns,
                                 M(StepOpen) * ns, (M(StepReader) - M(StepOpen) - M(StepTexts)) * ns,
                                 M(StepTexts) * ns, (M(StepLoad) - M(StepReader)) * ns);
        if (Encodings[e].encoding == ListAscii || Encodings[e].encoding == ListUtf8)
            why += " With no mark, the reader checks the whole file for valid UTF-8 before the first entry, "
                   "then reads it again from the start.";
        AddFigure(r, Format("List loading, %s list, %u entries, %.1f MB", name, s.lines, g.fileBytes / 1e6),
                  "LoadFromFile " + Sec(M(StepLoad)), "ReadFile loop " + Sec(M(StepRead)),
                  Ratios(g.ms[StepLoad], g.ms[StepRead]), loading, why);
        std::string held = Format("peak working set +%.1f MB (anonymous memory +%.1f MB)", Median(g.peak) / 1e6,
                                  Median(g.held) / 1e6);
        std::string memoryWhy = Format("%.1f bytes per entry while loaded; the list asks the heap for %.1f bytes "
                                       "per entry in %.2f blocks (an item of %u bytes, the text's buffer with "
                                       "its closing zero, a pointer in the list's array), the heap's headers "
                                       "and rounding add the rest (the memory table).",
                                       Median(g.peak) / n, g.requested / n, g.blocks / n,
                                       static_cast<unsigned>(sizeof(TvxStringListItem)));
        // The ASCII list against the file, as the earlier runs measured it.
        if (e == 0)
            AddFigure(r, "Memory while the ASCII list is loaded, against the file", held,
                      Format("file %.1f MB", g.fileBytes / 1e6), Scaled(g.peak, g.fileBytes),
                      Target(s, "ASCII memory"), memoryWhy);
        else
            AddFigure(r, Format("Memory while the %s list is loaded, against its entries as UTF-16", name),
                      held, Format("entries as UTF-16 %.1f MB", g.utf16Bytes / 1e6), Scaled(g.peak, g.utf16Bytes),
                      Target(s, "memory"), memoryWhy);
    }

    r.details += Format("### List loading, %u entries: where the time goes\n\n"
                        "Each step in a fresh process, timed around the loading only, median of %d rounds, with "
                        "the time per entry in brackets. The baseline is the ReadFile loop over the same file "
                        "in the reader's 64 KiB blocks. The ANSI list has, in every other entry, a folder named "
                        "in the letters of code page 1252, the UTF-8 (no byte-order mark) and UTF-16 LE (with "
                        "one) lists a folder named in Greek or Cyrillic.\n\n",
                        s.lines, s.reps);
    std::vector<std::string> head = {"Step"};
    for (int e = 0; e < EncodingCount; ++e)
        head.push_back(Format("%s, %.1f MB", Encodings[e].name, f[e].fileBytes / 1e6));
    r.details += Row(head) + "|---|---|---|---|---|\n";
    for (int step = 0; step < StepCount; ++step) {
        std::vector<std::string> row = {StepNames[step]};
        for (int e = 0; e < EncodingCount; ++e)
            row.push_back(Sec(Median(f[e].ms[step])) + Format(" (%.0f ns)", Median(f[e].ms[step]) * ns));
        r.details += Row(row);
    }
    r.details += "\nAgainst the ReadFile loop in 128-byte blocks, LoadFromFile takes";
    for (int e = 0; e < EncodingCount; ++e)
        r.details += Format(" %.2f times as long (%s)%s", Median(Ratios(f[e].ms[StepLoad], f[e].ms[StepReadSmall])),
                            Encodings[e].name, e + 1 < EncodingCount ? "," : ".");
    r.details += " That loop makes one system call per 128 bytes and is no baseline for a reader that reads "
                 "64 KiB at a time.\n\nMemory while loaded, per entry (peak working set; asked of the heap; "
                 "the entry as UTF-16; the file):\n\n";
    r.details += Row({"List", "peak", "asked of the heap", "blocks", "entry as UTF-16", "file"});
    r.details += "|---|---|---|---|---|---|\n";
    for (int e = 0; e < EncodingCount; ++e)
        r.details += Row({Encodings[e].name, Format("%.1f bytes", Median(f[e].peak) / n),
                          Format("%.1f bytes", f[e].requested / n), Format("%.2f", f[e].blocks / n),
                          Format("%.1f bytes", f[e].utf16Bytes / n), Format("%.1f bytes", f[e].fileBytes / n)});
    r.details += "\n";
    return true;
}

bool Load64Bench(const TSettings& s, TReport& r)
{
    if (s.x86Bin.empty()) {
        std::fprintf(stderr, "needs --x86-bin=<folder of the 32-bit build's programs>\n");
        return false;
    }
    std::string list = s.temp + "big.lst";
    if (!WriteList(list, s.lines))
        return false;
    const std::string loaders[2] = {BinDir() + "listload.exe", s.x86Bin + "listload.exe"};
    std::vector<double> ms[2], peak[2];
    double requested[2] = {};
    bool ok = true;
    for (int round = 0; round < s.reps && ok; ++round) {
        for (int a = 0; a < 2 && ok; ++a) {
            double v[6];
            ok = LoadOnce(s, loaders[a], "load", list, v);
            ms[a].push_back(v[0]);
            peak[a].push_back(v[2]);
            requested[a] = v[4];
        }
    }
    DeleteFileA(list.c_str());
    if (!ok)
        return false;
    const double n = s.lines;
    AddRow(r, {Format("List loading, %u entries, 64-bit / 32-bit (WoW64)", s.lines), "x64 " + Sec(Median(ms[0])),
                       "x86 " + Sec(Median(ms[1])), RatioCell(Ratios(ms[0], ms[1])), "-", "-"});
    AddRow(r, {"Heap asked for per entry, 64-bit / 32-bit", Format("x64 %.1f bytes", requested[0] / n),
                       Format("x86 %.1f bytes", requested[1] / n), Format("**%.3f**", requested[0] / requested[1]),
                       "-", "-"});
    r.details += "\n#### List loading by architecture, one 64-bit prefix (median)\n\n";
    r.details += Row({"loader", "time", "per entry", "peak working set growth", "heap asked for per entry"});
    r.details += Row({"---", "---", "---", "---", "---"});
    for (int a = 0; a < 2; ++a)
        r.details += Row({a == 0 ? "64-bit" : "32-bit (WoW64)", Sec(Median(ms[a])),
                          Format("%.0f ns", Median(ms[a]) * 1e6 / n), Format("%.1f MB", Median(peak[a]) / 1e6),
                          Format("%.1f bytes", requested[a] / n)});
    r.details += Format("\nAn entry of the 64-bit program asks the heap for %+.1f bytes more than one of the 32-bit "
                        "program (%.1f against %.1f): its item, its text's header and its slot in the list hold "
                        "pointers of 8 bytes instead of 4.\n",
                        (requested[0] - requested[1]) / n, requested[0] / n, requested[1] / n);
    return true;
}
