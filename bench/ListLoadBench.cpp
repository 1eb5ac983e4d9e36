// The "load" benchmark: the list of 1,000,000 generated entries written as
// ANSI, as UTF-8 (every other entry with a Greek or Cyrillic folder name)
// and as UTF-16 LE with a byte-order mark, each loaded by listload.exe
// (TvxStringList::LoadFromFile) against the bare ReadFile loop over the
// same file, with the memory held while the list is loaded.
#include "BenchDriver.h"
#include "BenchSupport.h"

#include <cstdio>

namespace {

struct TEncoding {
    TListEncoding encoding;
    const char* name;
    const char* file;
};

const TEncoding Encodings[] = {
    {ListAnsi, "ANSI", "big-ansi.lst"},
    {ListUtf8, "UTF-8", "big-utf8.lst"},
    {ListUtf16, "UTF-16", "big-utf16.lst"},
};
const int EncodingCount = 3;

// Each listload run is a fresh process; the loader last, as the figure's pair.
const char* const Modes[] = {"read", "reader", "load"};
const char* const StepNames[] = {
    "ReadFile loop (the baseline)",
    "the loader's reading alone (ListReader, a text per line, nothing kept)",
    "TvxStringList::LoadFromFile (each line's text kept in a new item)",
};
const int StepCount = 3;

// One listload run: its five figures, or false.
bool LoadOnce(const TSettings& s, const char* mode, const std::string& list, double figures[5])
{
    std::string result = s.temp + "load.txt";
    DeleteFileA(result.c_str());
    std::string cmdline = Quoted(BinDir() + "listload.exe") + " " + mode + " " + Quoted(list) + " " +
                          Quoted(result);
    DWORD code = 0;
    if (TimeRun(cmdline, RunTimeout, &code) < 0 || code != 0) {
        std::fprintf(stderr, "listload %s failed (exit code %lu)\n", mode, code);
        return false;
    }
    std::string text = ReadBytes(result);
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &figures[0], &figures[1], &figures[2],
                       &figures[3], &figures[4]) == 5;
}

struct TLoadFigures {
    double fileBytes = 0, utf16Bytes = 0;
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
        for (int m = 0; ok && m < StepCount; ++m) {
            double v[5];
            ok = LoadOnce(s, Modes[m], list, v);
            if (ok && v[1] != s.lines) {
                std::fprintf(stderr, "listload %s on the %s list: %.0f entries, not %u\n", Modes[m],
                             e.name, v[1], s.lines);
                ok = false;
            }
            // Round 0 only warms the file cache.
            if (!ok || round == 0)
                continue;
            f.ms[m].push_back(v[0]);
            if (m == StepCount - 1) {
                f.peak.push_back(v[2]);
                f.held.push_back(v[3]);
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
    const double perLine = 1e6 / s.lines;  // ns per entry for each ms

    for (int e = 0; e < EncodingCount; ++e) {
        const TLoadFigures& g = f[e];
        const std::vector<double>& load = g.ms[StepCount - 1];
        const std::vector<double>& read = g.ms[0];
        std::vector<double> rT = Ratios(load, read);
        r.figures += FigureRow("load", {Format("List loading, %s, %u entries, %.1f MB", Encodings[e].name,
                                               s.lines, g.fileBytes / 1e6),
                                        "LoadFromFile " + Sec(Median(load)), "ReadFile loop " + Sec(Median(read)),
                                        RatioCell(rT), "1.5 or less", ResultCell(Median(rT), 1.5)});
        if (e == 0) {
            std::vector<double> rM = Scaled(g.peak, g.fileBytes);
            r.figures += FigureRow("load", {"Memory while that list is loaded",
                                            Format("peak working set +%.1f MB (anonymous memory +%.1f MB)",
                                                   Median(g.peak) / 1e6, Median(g.held) / 1e6),
                                            Format("file %.1f MB", g.fileBytes / 1e6), RatioCell(rM),
                                            "3 or less", ResultCell(Median(rM), 3)});
        }
        std::vector<double> rU = Scaled(g.peak, g.utf16Bytes);
        r.figures += FigureRow("load", {Format("Memory while the %s list is loaded, against its text as UTF-16",
                                               Encodings[e].name),
                                        Format("peak working set +%.1f MB", Median(g.peak) / 1e6),
                                        Format("text as UTF-16 %.1f MB", g.utf16Bytes / 1e6), RatioCell(rU),
                                        "1.3 or less", ResultCell(Median(rU), 1.3)});
        if (Median(rT) > 1.5) {
            r.gaps += Format("- **List loading, %s**: %.3f, %.3f over the target; 1.5 would allow "
                             "%.0f ns per entry over the ReadFile loop, kelvo's loader takes %.0f ns. ",
                             Encodings[e].name, Median(rT), Median(rT) - 1.5, 0.5 * Median(read) * perLine,
                             (Median(load) - Median(read)) * perLine);
            r.gaps += Format("Reading with the loader's reader and dropping each line already costs "
                             "%+.0f ns per entry, and keeping each line's text in a new item %+.0f ns "
                             "more (the loading table).\n",
                             (Median(g.ms[1]) - Median(read)) * perLine,
                             (Median(load) - Median(g.ms[1])) * perLine);
        }
        if (Median(rU) > 1.3) {
            r.gaps += Format("- **Memory, %s list, against its text as UTF-16**: %.3f, %.3f over the "
                             "target: %.1f bytes per entry while loaded, where the entry's text as "
                             "UTF-16 is %.1f bytes (CR LF included) and 1.3 allows %.1f.\n",
                             Encodings[e].name, Median(rU), Median(rU) - 1.3, Median(g.peak) / s.lines,
                             g.utf16Bytes / s.lines, 1.3 * g.utf16Bytes / s.lines);
        }
    }

    r.details += Format("### List loading, %u entries: where the time goes\n\n"
                        "Each step in a fresh process, timed around the loading only, median of %d "
                        "rounds; in brackets the time per entry over the ReadFile loop of the same "
                        "file. The UTF-8 list has no byte-order mark, the UTF-16 list (little-endian) "
                        "has one; in both, every other entry has a folder named in Greek or "
                        "Cyrillic.\n\n",
                        s.lines, s.reps);
    std::vector<std::string> head = {"Step"};
    for (int e = 0; e < EncodingCount; ++e)
        head.push_back(Format("%s, %.1f MB", Encodings[e].name, f[e].fileBytes / 1e6));
    r.details += Row(head);
    r.details += "|---|---|---|---|\n";
    for (int m = 0; m < StepCount; ++m) {
        std::vector<std::string> row = {StepNames[m]};
        for (int e = 0; e < EncodingCount; ++e) {
            double over = Median(f[e].ms[m]) - Median(f[e].ms[0]);
            row.push_back(Sec(Median(f[e].ms[m])) + (m == 0 ? "" : Format(" (%+.0f ns)", over * perLine)));
        }
        r.details += Row(row);
    }
    r.details += "\nMemory while loaded, per entry:";
    for (int e = 0; e < EncodingCount; ++e) {
        r.details += Format(" %s %.1f bytes (file %.1f bytes, text as UTF-16 %.1f bytes)%s", Encodings[e].name,
                            Median(f[e].peak) / s.lines, f[e].fileBytes / s.lines, f[e].utf16Bytes / s.lines,
                            e + 1 < EncodingCount ? ";" : ".\n\n");
    }
    return true;
}
