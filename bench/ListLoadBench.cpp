// The "load" benchmark: a list of 1,000,000 generated entries written in
// four encodings (ASCII, ANSI with the letters of code page 1252, UTF-8
// without a mark and UTF-16 LE with one), each loaded by listload.exe
// (TvxStringList::LoadFromFile, finding the encoding as kelvo does) against
// a bare ReadFile loop over the same file, with the memory held while the
// list is loaded, and the loading step by step.
#include "BenchDriver.h"
#include "BenchSupport.h"
#include "VXLib/vxStringList.h"

#include <cstdio>

namespace {

struct TEncoding {
    TListEncoding encoding;
    const char* name;
    const char* file;
};

const TEncoding Encodings[] = {
    {ListAscii, "ASCII", "big-ascii.lst"},
    {ListAnsi, "ANSI", "big-ansi.lst"},
    {ListUtf8, "UTF-8", "big-utf8.lst"},
    {ListUtf16, "UTF-16 LE", "big-utf16.lst"},
};
const int EncodingCount = 4;

// The steps, each a fresh listload process; the baseline first, the loader
// last. The baseline reads in the reader's block size (64 KiB); the loop in
// 128-byte blocks, the reader's block size when the earlier figures were
// taken, is there for comparison with them.
const unsigned OldBlock = 128;
enum TStep { StepRead, StepReadSmall, StepOpen, StepTexts, StepReader, StepLoad, StepCount };
const char* const StepNames[StepCount] = {
    "ReadFile loop, 64 KiB blocks (the baseline)",
    "ReadFile loop, 128-byte blocks (the earlier runs' baseline)",
    "opening with ListReader alone (finding the encoding)",
    "a new text per line alone, made and dropped, of the entries' mean length (nothing read)",
    "the loader's reading alone (ListReader, a text per line, nothing kept)",
    "TvxStringList::LoadFromFile (each line's text kept in a new item)",
};

// lines and units (code units in all entries) size the texts of StepTexts.
std::string ModeOf(int step, TListEncoding encoding, unsigned lines, unsigned long long units)
{
    std::string read = encoding == ListUtf16 ? "read16" : "read";
    switch (step) {
    case StepRead: return read + " " + std::to_string(ListBlockSize);
    case StepReadSmall: return read + " " + std::to_string(OldBlock);
    case StepOpen: return "open";
    case StepTexts: return "texts " + std::to_string(lines) + " " + std::to_string(units / lines);
    case StepReader: return "reader";
    default: return "load";
    }
}

const int FigureCount = 6;

// One listload run: its figures, or false.
bool LoadOnce(const TSettings& s, const std::string& mode, const std::string& list, double figures[FigureCount])
{
    std::string result = s.temp + "load.txt";
    DeleteFileA(result.c_str());
    // The mode's first word, then the files, then its block size, if any.
    std::size_t blank = mode.find(' ');
    std::string cmdline = Quoted(BinDir() + "listload.exe") + " " + mode.substr(0, blank) + " " + Quoted(list) +
                          " " + Quoted(result) + (blank == std::string::npos ? "" : mode.substr(blank));
    DWORD code = 0;
    if (TimeRun(cmdline, RunTimeout, &code) < 0 || code != 0) {
        std::fprintf(stderr, "listload %s failed (exit code %lu)\n", mode.c_str(), code);
        return false;
    }
    std::string text = ReadBytes(result);
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &figures[0], &figures[1], &figures[2],
                       &figures[3], &figures[4], &figures[5]) == FigureCount;
}

struct TLoadFigures {
    double fileBytes = 0, utf16Bytes = 0, requested = 0, blocks = 0;
    std::vector<double> ms[StepCount], peak, held;
};

bool MeasureEncoding(const TSettings& s, const TEncoding& e, TLoadFigures& f)
{
    std::string list = s.temp + e.file;
    Say(std::string("writing the big list as ") + e.name + "...\n");
    unsigned long long units = 0;
    if (!WriteListAs(list, s.lines, e.encoding, units))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA info;
    GetFileAttributesExA(list.c_str(), GetFileExInfoStandard, &info);
    f.fileBytes = static_cast<double>(info.nFileSizeLow) + 4294967296.0 * static_cast<double>(info.nFileSizeHigh);
    f.utf16Bytes = 2.0 * static_cast<double>(units);
    bool ok = true;
    for (int round = 0; ok && round <= s.reps; ++round) {
        for (int step = 0; ok && step < StepCount; ++step) {
            double v[FigureCount];
            ok = LoadOnce(s, ModeOf(step, e.encoding, s.lines, units), list, v);
            double expected = step == StepOpen ? 0 : s.lines;
            if (ok && v[1] != expected) {
                std::fprintf(stderr, "listload %s on the %s list: %.0f entries, not %.0f\n",
                             ModeOf(step, e.encoding, s.lines, units).c_str(), e.name, v[1], expected);
                ok = false;
            }
            // Round 0 only warms the file cache.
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
    DeleteFileA((s.temp + "load.txt").c_str());
    return ok;
}

}

bool ListLoadBench(TContext& ctx, TReport& r)
{
    const TSettings& s = ctx.s;
    TLoadFigures f[EncodingCount];
    Say("list loading runs...\n");
    for (int e = 0; e < EncodingCount; ++e) {
        if (!MeasureEncoding(s, Encodings[e], f[e]))
            return false;
    }
    const double n = s.lines;
    const double perLine = 1e6 / n;  // ns per entry for each ms

    for (int e = 0; e < EncodingCount; ++e) {
        const TLoadFigures& g = f[e];
        const char* name = Encodings[e].name;
        const std::vector<double>& load = g.ms[StepLoad];
        const std::vector<double>& read = g.ms[StepRead];
        std::vector<double> rT = Ratios(load, read);
        r.figures += FigureRow("load", {Format("List loading, %s list, %u entries, %.1f MB", name, s.lines,
                                               g.fileBytes / 1e6),
                                        "LoadFromFile " + Sec(Median(load)), "ReadFile loop " + Sec(Median(read)),
                                        RatioCell(rT), "1.5 or less", ResultCell(Median(rT), 1.5)});
        std::vector<double> rU = Scaled(g.peak, g.utf16Bytes);
        if (e == 0) {
            // The figure of the earlier runs: memory against the file.
            std::vector<double> rM = Scaled(g.peak, g.fileBytes);
            r.figures += FigureRow("load", {"Memory while the ASCII list is loaded, against the file",
                                            Format("peak working set +%.1f MB (anonymous memory +%.1f MB)",
                                                   Median(g.peak) / 1e6, Median(g.held) / 1e6),
                                            Format("file %.1f MB", g.fileBytes / 1e6), RatioCell(rM),
                                            "3 or less", ResultCell(Median(rM), 3)});
        } else {
            r.figures += FigureRow("load", {Format("Memory while the %s list is loaded, against its entries as UTF-16", name),
                                            Format("peak working set +%.1f MB (anonymous memory +%.1f MB)",
                                                   Median(g.peak) / 1e6, Median(g.held) / 1e6),
                                            Format("entries as UTF-16 %.1f MB", g.utf16Bytes / 1e6),
                                            RatioCell(rU), "1.3 or less", ResultCell(Median(rU), 1.3)});
        }
        if (Median(rT) > 1.5) {
            double open = Median(g.ms[StepOpen]), texts = Median(g.ms[StepTexts]);
            double reader = Median(g.ms[StepReader]);
            r.gaps += Format("- **List loading, %s**: %.3f, %.3f over the target; 1.5 allows %.0f ns per "
                             "entry over the ReadFile loop, the loader takes %+.0f ns. "
                             "Of its %.0f ns per entry, opening the list, which settles its encoding, "
                             "takes %.0f ns",
                             name, Median(rT), Median(rT) - 1.5, 0.5 * Median(read) * perLine,
                             (Median(load) - Median(read)) * perLine, Median(load) * perLine, open * perLine);
            if (Encodings[e].encoding == ListAscii || Encodings[e].encoding == ListUtf8)
                r.gaps += " (with no mark and no byte above 127 that breaks UTF-8, the reader checks the "
                          "whole file for valid UTF-8 before the first entry, then reads it again from "
                          "the start)";
            r.gaps += Format("; reading, decoding and cutting it into lines %.0f ns; a heap block for each "
                             "line's text, made and freed, %.0f ns; keeping each text, in a new item of "
                             "its own, %.0f ns more (the loading table); the ReadFile loop takes %.0f ns "
                             "per entry. Two heap blocks per entry (the item and its text's buffer) are "
                             "the list's design; the local heap's allocation alone is several times the "
                             "ReadFile loop's cost per entry.\n",
                             (reader - open - texts) * perLine, texts * perLine, (Median(load) - reader) * perLine,
                             Median(read) * perLine);
        }
        if (e == 0 && Median(Scaled(g.peak, g.fileBytes)) > 3) {
            double peak = Median(g.peak) / n;
            r.gaps += Format("- **Memory, ASCII list, against the file**: %.3f, %.3f over the target: %.1f "
                             "bytes per entry while loaded, for %.1f bytes in the file. The text is held "
                             "as UTF-16, %.1f bytes per entry without its line end; the list asks the "
                             "heap for %.1f bytes per entry, and the heap's headers and rounding add "
                             "%.1f (the memory table).\n",
                             Median(Scaled(g.peak, g.fileBytes)), Median(Scaled(g.peak, g.fileBytes)) - 3,
                             peak, g.fileBytes / n, g.utf16Bytes / n, g.requested / n, peak - g.requested / n);
        }
        if (e > 0 && Median(rU) > 1.3) {
            double peak = Median(g.peak) / n, text = g.utf16Bytes / n, asked = g.requested / n;
            r.gaps += Format("- **Memory, %s list, against its entries as UTF-16**: %.3f, %.3f over the "
                             "target: %.1f bytes per entry while loaded, for an entry of %.1f bytes as "
                             "UTF-16, where 1.3 allows %.1f. ",
                             name, Median(rU), Median(rU) - 1.3, peak, text, 1.3 * text);
            r.gaps += Format("The list asks the heap for %.1f bytes per entry in %.2f blocks: an item of "
                             "%u bytes, the text's buffer with its closing zero, and a pointer in the "
                             "list's array; that alone is %.3f times the text. The remaining %.1f bytes "
                             "per entry (%.1f per block) are the heap's block headers and rounding, and "
                             "the reader's buffers.\n",
                             asked, g.blocks / n, static_cast<unsigned>(sizeof(TvxStringListItem)),
                             asked / text, peak - asked, (peak - asked) * n / g.blocks);
        }
    }

    r.details += Format("### List loading, %u entries: where the time goes\n\n"
                        "Each step in a fresh process, timed around the loading only, median of %d "
                        "rounds, with the time per entry in brackets. The baseline is the "
                        "ReadFile loop over the same file in the reader's 64 KiB blocks. The ANSI list has, in every other "
                        "entry, a folder named in the letters of code page 1252, the UTF-8 (no "
                        "byte-order mark) and UTF-16 LE (with one) lists a folder named in Greek or "
                        "Cyrillic.\n\n",
                        s.lines, s.reps);
    std::vector<std::string> head = {"Step"};
    for (int e = 0; e < EncodingCount; ++e)
        head.push_back(Format("%s, %.1f MB", Encodings[e].name, f[e].fileBytes / 1e6));
    r.details += Row(head);
    r.details += "|---|---|---|---|---|\n";
    for (int step = 0; step < StepCount; ++step) {
        std::vector<std::string> row = {StepNames[step]};
        for (int e = 0; e < EncodingCount; ++e)
            row.push_back(Sec(Median(f[e].ms[step])) + Format(" (%.0f ns)", Median(f[e].ms[step]) * perLine));
        r.details += Row(row);
    }
    r.details += "\nAgainst the ReadFile loop in 128-byte blocks, LoadFromFile takes";
    for (int e = 0; e < EncodingCount; ++e)
        r.details += Format(" %.2f times as long (%s)%s", Median(Ratios(f[e].ms[StepLoad], f[e].ms[StepReadSmall])),
                            Encodings[e].name, e + 1 < EncodingCount ? "," : ".");
    r.details += " That loop makes one system call per 128 bytes and is no baseline for a reader that "
                 "reads 64 KiB at a time (for the UTF-16 list it takes longer than the loader).\n";
    r.details += "\nMemory while loaded, per entry (peak working set; asked of the heap; the entry "
                 "as UTF-16; the file):\n\n";
    r.details += Row({"List", "peak", "asked of the heap", "blocks", "entry as UTF-16", "file"});
    r.details += "|---|---|---|---|---|---|\n";
    for (int e = 0; e < EncodingCount; ++e) {
        r.details += Row({Encodings[e].name, Format("%.1f bytes", Median(f[e].peak) / n),
                          Format("%.1f bytes", f[e].requested / n), Format("%.2f", f[e].blocks / n),
                          Format("%.1f bytes", f[e].utf16Bytes / n), Format("%.1f bytes", f[e].fileBytes / n)});
    }
    r.details += "\n";
    return true;
}
