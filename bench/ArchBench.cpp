// The 64-bit program beside the 32-bit one: "launch64", "floor64" and
// "load64", run by the 64-bit driver in a 64-bit prefix, with the 32-bit
// programs (under WoW64) from the x86 build's folder (--x86-bin=), round by
// round in the same run. launch64: time per entry of each kelvo.exe, /W and
// /W /P; floor64: the cost per entry of each over its own window floor;
// load64: list loading and memory of each one's list loader. Their rows
// carry the name of the benchmark they stand beside (launch, floor, load),
// and scripts/bench adds them to that benchmark's figures.
#include "BenchDriver.h"
#include "BenchSupport.h"

#include <cstdio>

namespace {

enum TProgram { Kelvo64, Kelvo32, Floor64, Floor32, ProgramCount };

const char* const ProgramNames[ProgramCount] = {"kelvo.exe, 64-bit", "kelvo.exe, 32-bit (WoW64)",
                                                "window floor, 64-bit", "window floor, 32-bit (WoW64)"};

std::string Exe(const TSettings& s, int program)
{
    switch (program) {
    case Kelvo64: return BinDir() + "kelvo.exe";
    case Kelvo32: return s.x86Bin + "kelvo.exe";
    case Floor64: return BinDir() + "windowfloor.exe";
    default: return s.x86Bin + "windowfloor.exe";
    }
}

TRun ProgramRun(const TSettings& s, int program, const std::string& options, const std::string& list)
{
    std::string exe = Quoted(Exe(s, program));
    if (program == Kelvo64 || program == Kelvo32)
        return {exe + " " + options + " /X:" + Quoted(s.helper) + " /L:" + Quoted(list), nullptr};
    return {exe + (options == "/W /P /F:0" ? " /P " : " ") + Quoted(s.helper) + " " + Quoted(list), nullptr};
}

bool HasX86Bin(const TSettings& s)
{
    if (!s.x86Bin.empty())
        return true;
    std::fprintf(stderr, "needs --x86-bin=<folder of the 32-bit build's programs>\n");
    return false;
}

// Times the programs, each over one entry and the full list with /W, and
// the full list with /W /P; t[3 * i + mode] for the i-th of programs.
bool TimePrograms(const TSettings& s, const std::vector<int>& programs, TTimes& t)
{
    std::string one = s.temp + "arch-one.lst", full = s.temp + "arch.lst";
    if (!WriteList(one, 1) || !WriteList(full, s.entries))
        return false;
    std::vector<TRun> runs;
    std::vector<std::size_t> warmUp;
    for (int p : programs) {
        warmUp.push_back(runs.size());
        runs.push_back(ProgramRun(s, p, "/W /F:0", one));
        runs.push_back(ProgramRun(s, p, "/W /F:0", full));
        runs.push_back(ProgramRun(s, p, "/W /P /F:0", full));
    }
    Say("64-bit and 32-bit runs...\n");
    bool ok = TimeRounds(s, runs, warmUp, t);
    DeleteFileA(one.c_str());
    DeleteFileA(full.c_str());
    return ok;
}

void DetailsTable(const std::vector<int>& programs, const TTimes& t, unsigned n, TReport& r)
{
    r.details += "\n#### The 64-bit and the 32-bit program in one 64-bit prefix (median)\n\n";
    r.details += Row({"program", "per further entry, `/W /F:0`", "per further entry, `/W /P /F:0`",
                      "one entry, `/W /F:0`"});
    r.details += Row({"---", "---", "---", "---"});
    for (std::size_t i = 0; i < programs.size(); ++i)
        r.details += Row({ProgramNames[programs[i]], Ms(Median(PerEntry(t[3 * i + 1], t[3 * i], n))),
                          Ms(Median(PerEntry(t[3 * i + 2], t[3 * i], n))), Ms(Median(t[3 * i]))});
}

// One list loader run: milliseconds, peak growth and requested bytes.
bool LoadOnce(const TSettings& s, const std::string& loader, const std::string& list, double& ms,
              double& peak, double& requested)
{
    std::string result = s.temp + "arch-load.txt";
    DeleteFileA(result.c_str());
    DWORD code = 0;
    if (TimeRun(Quoted(loader) + " load " + Quoted(list) + " " + Quoted(result), RunTimeout, &code) < 0 ||
        code != 0) {
        std::fprintf(stderr, "%s load failed (exit code %lu)\n", loader.c_str(), code);
        return false;
    }
    double entries = 0, held = 0, blocks = 0;
    std::string text = ReadBytes(result);
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &ms, &entries, &peak, &held, &requested,
                       &blocks) == 6;
}

}

bool Launch64Bench(TContext& ctx, TReport& r)
{
    const TSettings& s = ctx.s;
    const std::vector<int> programs = {Kelvo64, Kelvo32};
    TTimes t;
    if (!HasX86Bin(s) || !TimePrograms(s, programs, t))
        return false;
    const unsigned n = s.entries;
    std::vector<double> k64W = PerEntry(t[1], t[0], n), k32W = PerEntry(t[4], t[3], n);
    std::vector<double> k64P = PerEntry(t[2], t[0], n), k32P = PerEntry(t[5], t[3], n);
    std::vector<double> rW = Ratios(k64W, k32W), rP = Ratios(k64P, k32P);
    r.figures += FigureRow("launch", {"Per entry, 64-bit / 32-bit (WoW64), `/W /F:0`, one 64-bit prefix",
                                      "x64 " + Ms(Median(k64W)), "x86 " + Ms(Median(k32W)), RatioCell(rW),
                                      "1.05 or less", ResultCell(Median(rW), 1.05)});
    r.figures += FigureRow("launch", {"Per entry, 64-bit / 32-bit (WoW64), `/W /P /F:0`, one 64-bit prefix",
                                      "x64 " + Ms(Median(k64P)), "x86 " + Ms(Median(k32P)), RatioCell(rP),
                                      "1.05 or less", ResultCell(Median(rP), 1.05)});
    DetailsTable(programs, t, n, r);
    return true;
}

bool Floor64Bench(TContext& ctx, TReport& r)
{
    const TSettings& s = ctx.s;
    const std::vector<int> programs = {Kelvo64, Kelvo32, Floor64, Floor32};
    TTimes t;
    if (!HasX86Bin(s) || !TimePrograms(s, programs, t))
        return false;
    const unsigned n = s.entries;
    std::vector<double> over64 = Differences(PerEntry(t[1], t[0], n), PerEntry(t[7], t[6], n));
    std::vector<double> over32 = Differences(PerEntry(t[4], t[3], n), PerEntry(t[10], t[9], n));
    std::vector<double> ratio = Ratios(PerEntry(t[1], t[0], n), PerEntry(t[4], t[3], n));
    r.figures += FigureRow("floor", {"Per entry over its own window floor, 64-bit and 32-bit (WoW64), `/W /F:0`; "
                                     "ratio of the whole per-entry times",
                                     "x64 " + SignedPerEntry(Median(over64)), "x86 " + SignedPerEntry(Median(over32)),
                                     RatioCell(ratio), "1.05 or less", ResultCell(Median(ratio), 1.05)});
    DetailsTable(programs, t, n, r);
    return true;
}

bool Load64Bench(TContext& ctx, TReport& r)
{
    const TSettings& s = ctx.s;
    if (!HasX86Bin(s))
        return false;
    std::string list = s.temp + "arch-load.lst";
    if (!WriteList(list, s.lines))
        return false;
    std::vector<double> ms[2], peak[2];
    double requested[2] = {};
    const std::string loaders[2] = {BinDir() + "listload.exe", s.x86Bin + "listload.exe"};
    bool ok = true;
    for (int round = 0; round < s.reps && ok; ++round) {
        for (int a = 0; a < 2 && ok; ++a) {
            double m = 0, p = 0;
            ok = LoadOnce(s, loaders[a], list, m, p, requested[a]);
            ms[a].push_back(m);
            peak[a].push_back(p);
        }
    }
    DeleteFileA(list.c_str());
    if (!ok)
        return false;
    double lines = s.lines;
    r.figures += FigureRow("load", {Format("List loading, %u entries, 64-bit / 32-bit (WoW64)", s.lines),
                                    "x64 " + Sec(Median(ms[0])), "x86 " + Sec(Median(ms[1])),
                                    RatioCell(Ratios(ms[0], ms[1])), "-", "-"});
    r.figures += FigureRow("load", {"Heap asked for per entry, 64-bit / 32-bit",
                                    Format("x64 %.1f bytes", requested[0] / lines),
                                    Format("x86 %.1f bytes", requested[1] / lines),
                                    Format("**%.3f**", requested[0] / requested[1]), "-", "-"});
    r.details += "\n#### List loading by architecture, one 64-bit prefix (median)\n\n";
    r.details += Row({"loader", "time", "per entry", "peak working set growth", "heap asked for per entry"});
    r.details += Row({"---", "---", "---", "---", "---"});
    for (int a = 0; a < 2; ++a)
        r.details += Row({a == 0 ? "64-bit" : "32-bit (WoW64)", Sec(Median(ms[a])),
                          Format("%.0f ns", Median(ms[a]) * 1e6 / lines),
                          Format("%.1f MB", Median(peak[a]) / 1e6), Format("%.1f bytes", requested[a] / lines)});
    r.details += Format("\nAn entry of the 64-bit program asks the heap for %+.1f bytes more than one of the "
                        "32-bit program (%.1f against %.1f): its item, its text's header and its slot in the "
                        "list hold pointers of 8 bytes instead of 4.\n",
                        (requested[0] - requested[1]) / lines, requested[0] / lines, requested[1] / lines);
    return true;
}
