// The "floor" benchmark: kelvo.exe against the window floor (windowfloor.exe,
// which shows the same progress window and starts the same programs but
// never updates the window): launch overhead over 200 entries with /W and
// /W /P, start-up with one entry, and the cost of the window's updates per
// entry, from kelvo against kelvo with its window shown but never updated.
#include <algorithm>

#include "BenchDriver.h"
#include "BenchSupport.h"

namespace {

// The values serve as indexes into ProgramNames and, times three, into the runs and their times.
// Their order must therefore match the names, and ProgramCount must stay last, where it equals the
// number of programs.
enum TProgram { Floor, NoUpdates, Kelvo, ProgramCount };

const char* const ProgramNames[ProgramCount] = {
    "window floor (the baseline)",
    "kelvo with its window shown but never updated",
    "kelvo.exe",
};

// Pairs a command line with the setting "noupdates" for zparts.exe, or with null for the other
// two. NoUpdates and Kelvo get identical options and the same list, so a difference between their
// times isn't caused by the arguments.
TRun ProgramRun(const TSettings& s, int program, bool waitExit, const std::string& list)
{
    const std::string options = waitExit ? "/W /P /F:0" : "/W /F:0";
    switch (program) {
    // The floor knows only /P, and it starts entries without waiting when /P is absent, so the /W
    // case passes it no option.
    case Floor: return {BareRun(s, "windowfloor.exe", waitExit ? "/P" : "", list), nullptr};
    case NoUpdates: return {KelvoRun(s, "zparts.exe", options, list), "noupdates"};
    default: return {KelvoRun(s, "kelvo.exe", options, list), nullptr};
    }
}

// "**median ms** (lowest to highest)".
std::string MsCell(const std::vector<double>& values)
{
    // front() and back() below need at least one value.
    if (values.empty())
        return "-";
    // The parameter is const, so a copy is sorted to put the extremes at its ends: 0.12, 0.09 and
    // 0.20 give "**0.120 ms** (0.090 to 0.200)".
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return Format("**%.3f ms** (%.3f to %.3f)", Median(values), sorted.front(), sorted.back());
}

}

// A missed target is a result: it adds a text to r.gaps and the function still returns true. False
// means that a list could not be written, the timed rounds failed or the in-process measurement
// failed.
bool WindowFloorBench(TContext& ctx, TReport& r)
{
    const TSettings& s = ctx.s;
    std::string one = s.temp + "floor-one.lst", full = s.temp + "floor.lst";
    if (!WriteList(one, 1) || !WriteList(full, s.entries))
        return false;
    // Runs 3p: one entry; 3p + 1: the full list with /W; 3p + 2: with /W /P.
    std::vector<TRun> runs;
    std::vector<std::size_t> warmUp;
    for (int p = 0; p < ProgramCount; ++p) {
        // Taken before the push, so the size is the index of this program's one-entry run: 0, 3
        // and 6.
        warmUp.push_back(runs.size());
        runs.push_back(ProgramRun(s, p, false, one));
        runs.push_back(ProgramRun(s, p, false, full));
        runs.push_back(ProgramRun(s, p, true, full));
    }
    TTimes t;
    Say("window floor runs...\n");
    bool ok = TimeRounds(s, runs, warmUp, t);
    // The runs read both lists, so they go only after the rounds, but before the check of ok, so
    // that failed rounds leave none behind.
    DeleteFileA(one.c_str());
    DeleteFileA(full.c_str());
    if (!ok)
        return false;
    // These three undo the 3p layout: for Kelvo, which is 2, they read t[6], t[7] and t[8].
    // Changing the order of the pushes above means changing them too.
    auto T1 = [&](int p) { return t[3 * p]; };
    auto TW = [&](int p) { return t[3 * p + 1]; };
    auto TP = [&](int p) { return t[3 * p + 2]; };
    const double n = s.entries;

    // The rows judge the median of these ratios, not the quotient of the two medians printed
    // beside it, so the two can differ slightly.
    std::vector<double> rW = Ratios(TW(Kelvo), TW(Floor));
    std::vector<double> rP = Ratios(TP(Kelvo), TP(Floor));
    std::vector<double> rS = Ratios(T1(Kelvo), T1(Floor));
    // Whole-list differences divided by the entries: with 200 entries, 30 ms more than the run
    // without updates is 0.15 ms per entry, just at the limit.
    std::vector<double> updW = Scaled(Differences(TW(Kelvo), TW(NoUpdates)), n);
    std::vector<double> updP = Scaled(Differences(TP(Kelvo), TP(NoUpdates)), n);
    r.figures += FigureRow("floor", {Format("Launch overhead against the window floor, %.0f entries, `/W /F:0`", n),
                                     "kelvo " + Sec(Median(TW(Kelvo))), "window floor " + Sec(Median(TW(Floor))),
                                     RatioCell(rW), "1.02 or less", ResultCell(Median(rW), 1.02)});
    r.figures += FigureRow("floor", {Format("Launch overhead against the window floor, %.0f entries, `/W /P /F:0`", n),
                                     "kelvo " + Sec(Median(TP(Kelvo))), "window floor " + Sec(Median(TP(Floor))),
                                     RatioCell(rP), "1.02 or less", ResultCell(Median(rP), 1.02)});
    r.figures += FigureRow("floor", {"Start-up against the window floor, one entry, `/W /F:0`",
                                     "kelvo " + Ms(Median(T1(Kelvo))),
                                     "window floor, one start " + Ms(Median(T1(Floor))), RatioCell(rS),
                                     "1.10 or less", ResultCell(Median(rS), 1.10)});
    r.figures += FigureRow("floor", {Format("Window updates per entry, `/W /F:0` (kelvo - kelvo never updating its window) / %.0f", n),
                                     "kelvo " + Sec(Median(TW(Kelvo))),
                                     "never updated " + Sec(Median(TW(NoUpdates))), MsCell(updW),
                                     "0.15 ms or less", ResultCell(Median(updW), 0.15)});
    r.figures += FigureRow("floor", {Format("Window updates per entry, `/W /P /F:0` (the same) / %.0f", n),
                                     "kelvo " + Sec(Median(TP(Kelvo))),
                                     "never updated " + Sec(Median(TP(NoUpdates))), MsCell(updP),
                                     "0.15 ms or less", ResultCell(Median(updP), 0.15)});

    r.details += Format("### Against the window floor: where the time goes\n\n"
                        "Each program started whole by the driver, median of %d rounds. The "
                        "window floor shows kelvo's progress window as kelvo shows it and starts "
                        "the same programs the same way; it never updates the window.\n\n",
                        s.reps);
    r.details += Row({"Program", "one entry", Format("%.0f entries, `/W`", n), Format("%.0f entries, `/W /P`", n),
                      "start-up over the floor", "per entry over the floor, `/W`",
                      "per entry over the floor, `/P`"});
    // Seven cells, as in the heading above and the rows below; a new column has to be added in all
    // three places.
    r.details += "|---|---|---|---|---|---|---|\n";
    for (int p = 0; p < ProgramCount; ++p) {
        double start = Median(T1(p)) - Median(T1(Floor));
        // Start-up isn't taken out here, so this figure includes its share; launchGap subtracts it
        // before dividing.
        double perW = Median(Differences(TW(p), TW(Floor))) / n;
        double perP = Median(Differences(TP(p), TP(Floor))) / n;
        r.details += Row({ProgramNames[p], Ms(Median(T1(p))), Sec(Median(TW(p))), Sec(Median(TP(p))),
                          p == Floor ? "" : Signed(start), p == Floor ? "" : SignedPerEntry(perW),
                          p == Floor ? "" : SignedPerEntry(perP)});
    }
    r.details += "\n";

    // The limits repeat those in the rows above and must change with them. A median exactly at its
    // limit counts as no miss.
    bool missW = Median(rW) > 1.02, missP = Median(rP) > 1.02, missS = Median(rS) > 1.10;
    bool missUW = Median(updW) > 0.15, missUP = Median(updP) > 0.15;
    // The in-process measurement runs only when some target was missed, since only the gap texts
    // use it.
    if ((missW || missP || missS || missUW || missUP) && !MeasureInProcess(ctx))
        return false;
    const TInProcess& ip = ctx.inProcess;
    // Splits the excess over the floor into the updates and the rest. Each part is a median of its
    // own differences, so the parts need not add up exactly to the total.
    auto launchGap = [&](const char* name, const std::vector<double>& ratios, const std::vector<double>& kelvo,
                         const std::vector<double>& noUpdates, const std::vector<double>& floor) {
        double over = Median(Differences(kelvo, floor));
        double updates = Median(Differences(kelvo, noUpdates));
        double quiet = Median(Differences(noUpdates, floor));
        // Start-up comes from the one-entry runs. With quiet at 5 ms, start at 1 ms and 200
        // entries, the text reports (5 - 1) / 200 = 0.02 ms per entry.
        double start = Median(T1(NoUpdates)) - Median(T1(Floor));
        return Format("- **Launch overhead against the window floor, `%s`**: %.3f, %.3f over the "
                      "target. kelvo needs %+.0f ms over the floor's %.0f ms, where 1.02 allows "
                      "%+.0f ms. The window's updates are %+.0f ms of it (%+.2f ms per entry, the "
                      "per-entry figure); kelvo with its window never updated is %+.0f ms over the "
                      "floor: %+.1f ms of start-up and %+.2f ms per entry (its list loading, its "
                      "loop and its looks at Skip and Cancel).\n",
                      name, Median(ratios), Median(ratios) - 1.02, over, Median(floor),
                      0.02 * Median(floor), updates, updates / n, quiet, start, (quiet - start) / n);
    };
    if (missW)
        r.gaps += launchGap("/W", rW, TW(Kelvo), TW(NoUpdates), TW(Floor));
    if (missP)
        r.gaps += launchGap("/W /P", rP, TP(Kelvo), TP(NoUpdates), TP(Floor));
    if (missS) {
        // The 1.10 target as milliseconds above the floor: a floor of 50 ms leaves 5 ms.
        double allowed = 0.10 * Median(T1(Floor));
        r.gaps += Format("- **Start-up against the window floor**: %.3f, %.3f over the target: kelvo "
                         "starts and ends in %.1f ms, the floor in %.1f ms, so 1.10 leaves %.1f ms. kelvo "
                         "with its window never updated takes %.1f ms. Inside one process "
                         "StartProgressWindow takes %.1f ms until the window is shown, the floor's "
                         "stand-in %.1f ms.\n",
                         Median(rS), Median(rS) - 1.10, Median(T1(Kelvo)), Median(T1(Floor)), allowed,
                         Median(T1(NoUpdates)), ip.windowMs, ip.standInMs);
    }
    if (missUW || missUP) {
        // One text covers both modes, so both medians appear even when only one missed.
        r.gaps += Format("- **Window updates per entry**: %.2f ms with `/W` and %.2f ms with `/P`, "
                         "where 0.15 ms is the target. Per entry kelvo hands the window a text and "
                         "a position. ",
                         Median(updW), Median(updP)) +
                  UpdateCostsText(ip) + "\n";
    }
    return true;
}
