// The "launch" benchmark: launch overhead (200 entries, /W and /W /P) and
// start-up (one entry) of kelvo.exe against the bare loop, and where the
// time goes: the same runs with kelvo's DLLs, 100 MB more memory, and kelvo
// with parts of the run switched off (zparts).
#include "BenchDriver.h"
#include "BenchSupport.h"

namespace {

// Memory the bare loop holds in its row of the breakdown.
const int FillMB = 100;

// Every variant runs over a list of one entry and over the full list, so
// that each variant's start-up and per-entry costs can be told apart.
enum TVariant { Bare, BareImports, BareFilled, NoWindow, NoUpdates, FullRun, VariantCount };

const char* const VariantNames[VariantCount] = {
    "bare loop (the baseline)",
    "bare loop that also loads kelvo's DLLs (user32)",
    "bare loop holding 100 MB more memory",
    "kelvo without its progress window",
    "kelvo with its window shown but never updated",
    "kelvo.exe",
};

TRun VariantRun(const TSettings& s, int v, const std::string& list)
{
    const std::string options = "/W /F:0";
    switch (v) {
    case Bare: return {BareRun(s, "bareloop.exe", "", list), nullptr};
    case BareImports: return {BareRun(s, "bareloop_imports.exe", "", list), nullptr};
    case BareFilled: return {BareRun(s, "bareloop.exe", "/M:" + std::to_string(FillMB), list), nullptr};
    case NoWindow: return {KelvoRun(s, "zparts.exe", options, list), "nowindow"};
    case NoUpdates: return {KelvoRun(s, "zparts.exe", options, list), "noupdates"};
    default: return {KelvoRun(s, "kelvo.exe", options, list), nullptr};
    }
}

}

bool LaunchBench(TContext& ctx, TReport& r)
{
    const TSettings& s = ctx.s;
    std::string one = s.temp + "one.lst", full = s.temp + "launch.lst";
    if (!WriteList(one, 1) || !WriteList(full, s.entries))
        return false;
    std::vector<TRun> runs;
    std::vector<std::size_t> warmUp;
    for (int v = 0; v < VariantCount; ++v) {
        warmUp.push_back(runs.size());
        runs.push_back(VariantRun(s, v, one));
        runs.push_back(VariantRun(s, v, full));
    }
    // With /P: kelvo and the bare loop only.
    runs.push_back({KelvoRun(s, "kelvo.exe", "/W /P /F:0", full), nullptr});
    runs.push_back({BareRun(s, "bareloop.exe", "/P", full), nullptr});
    TTimes t;
    Say("launch and start-up runs...\n");
    bool ok = TimeRounds(s, runs, warmUp, t);
    DeleteFileA(one.c_str());
    DeleteFileA(full.c_str());
    if (!ok)
        return false;
    auto T1 = [&](int v) { return t[2 * v]; };
    auto TN = [&](int v) { return t[2 * v + 1]; };
    const std::vector<double>& kelvoP = t[2 * VariantCount];
    const std::vector<double>& bareP = t[2 * VariantCount + 1];
    const double n = s.entries;

    // The figures.
    std::vector<double> rW = Ratios(TN(FullRun), TN(Bare));
    std::vector<double> rP = Ratios(kelvoP, bareP);
    std::vector<double> rS = Ratios(T1(FullRun), T1(Bare));
    r.figures += FigureRow("launch", {Format("Launch overhead, %.0f entries, `/W /F:0`", n),
                                      "kelvo " + Sec(Median(TN(FullRun))), "bare loop " + Sec(Median(TN(Bare))),
                                      RatioCell(rW), "1.05 or less", ResultCell(Median(rW), 1.05)});
    r.figures += FigureRow("launch", {Format("Launch overhead, %.0f entries, `/W /P /F:0`", n),
                                      "kelvo " + Sec(Median(kelvoP)), "bare loop " + Sec(Median(bareP)),
                                      RatioCell(rP), "1.05 or less", ResultCell(Median(rP), 1.05)});
    r.figures += FigureRow("launch", {"Start-up, one entry, `/W /F:0`", "kelvo " + Ms(Median(T1(FullRun))),
                                      "bare loop, one start " + Ms(Median(T1(Bare))), RatioCell(rS),
                                      "1.2 or less", ResultCell(Median(rS), 1.2)});

    // Where the time goes: start-up and per-entry cost of every variant.
    double start[VariantCount], per[VariantCount], whole[VariantCount];
    for (int v = 0; v < VariantCount; ++v) {
        start[v] = Median(T1(v));
        whole[v] = Median(TN(v));
        per[v] = Median(PerEntry(TN(v), T1(v), s.entries));
    }
    r.details += Format("### Launch and start-up, `/W /F:0`: where the time goes\n\n"
                        "Each program started whole by the driver, median of %d rounds; "
                        "\"per further entry\" is (time for %.0f entries - time for one) / %.0f.\n\n",
                        s.reps, n, n - 1);
    r.details += Row({"Program", "one entry", Format("%.0f entries", n), "per further entry",
                      "start-up over the bare loop", "per entry over the bare loop"});
    r.details += "|---|---|---|---|---|---|\n";
    for (int v = 0; v < VariantCount; ++v) {
        r.details += Row({VariantNames[v], Ms(start[v]), Sec(whole[v]), Format("%.2f ms", per[v]),
                          v == Bare ? "" : Signed(start[v] - start[Bare]),
                          v == Bare ? "" : SignedPerEntry(per[v] - per[Bare])});
    }
    r.details += "\n";

    // The gaps, with the in-process costs that explain them.
    bool missW = Median(rW) > 1.05, missP = Median(rP) > 1.05, missS = Median(rS) > 1.2;
    if ((missW || missP || missS) && !MeasureInProcess(ctx))
        return false;
    const TInProcess& p = ctx.inProcess;
    double overW = Median(Differences(TN(FullRun), TN(Bare)));
    double overP = Median(Differences(kelvoP, bareP));
    double overS = start[FullRun] - start[Bare];
    double perOver = per[FullRun] - per[Bare];
    std::string split = Format("kelvo's DLLs %+.2f ms, its own loop without a window %+.2f ms, "
                               "owning the shown window %+.2f ms, the text and bar updates %+.2f ms",
                               per[BareImports] - per[Bare], per[NoWindow] - per[BareImports],
                               per[NoUpdates] - per[NoWindow], per[FullRun] - per[NoUpdates]);
    split += Format(" (for comparison, the bare loop holding %d MB more: %+.2f ms per start)",
                    FillMB, per[BareFilled] - per[Bare]);
    if (missW) {
        r.gaps += Format("- **Launch overhead, `/W`**: %.3f, %.3f over the target. kelvo needs "
                         "%+.0f ms over the bare loop's %.0f ms, where 1.05 allows %+.0f ms. ",
                         Median(rW), Median(rW) - 1.05, overW, Median(TN(Bare)),
                         0.05 * Median(TN(Bare)));
        r.gaps += Format("Start-up is %+.1f ms of it (the one-entry column); the rest is "
                         "%+.2f ms per entry: ", overS, perOver);
        r.gaps += split + ". " + UpdateCostsText(p) + "\n";
    }
    if (missP) {
        r.gaps += Format("- **Launch overhead, `/P`**: %.3f, %.3f over the target. kelvo needs "
                         "%+.0f ms over the bare loop's %.0f ms, where 1.05 allows %+.0f ms: "
                         "start-up %+.1f ms (as with `/W`) and %+.2f ms per entry. ",
                         Median(rP), Median(rP) - 1.05, overP, Median(bareP), 0.05 * Median(bareP),
                         overS, (overP - overS) / n);
        r.gaps += UpdateCostsText(p) + " The `floor` benchmark measures the updates' share "
                                       "of whole runs with `/W` and `/P`.\n";
    }
    if (missS) {
        r.gaps += Format("- **Start-up**: %.3f, %.3f over the target: kelvo starts in %.1f ms, "
                         "the bare loop in %.1f ms, so 1.2 leaves %.1f ms for all kelvo does "
                         "beyond it. ",
                         Median(rS), Median(rS) - 1.2, start[FullRun], start[Bare], 0.2 * start[Bare]);
        r.gaps += Format("Loading kelvo's DLLs costs %+.1f ms, kelvo's own work around its one "
                         "start %+.1f ms, showing the progress window %+.1f ms, the first updates "
                         "%+.1f ms. ",
                         start[BareImports] - start[Bare], start[NoWindow] - start[BareImports],
                         start[NoUpdates] - start[NoWindow], start[FullRun] - start[NoUpdates]);
        r.gaps += Format("Inside one process StartProgressWindow takes %.1f ms until the window "
                         "is shown, the window floor's stand-in %.1f ms for the same dialog: a "
                         "program that shows this window cannot start within 1.2 times one that "
                         "shows none (the `floor` benchmark measures start-up against it).\n",
                         p.windowMs, p.standInMs);
    }
    return true;
}
