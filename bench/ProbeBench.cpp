// The "probe" benchmark: costs measured inside one process, each round a
// fresh zbench child. Showing the progress window, one text update, one bar
// update (also with the bar's visual style off), one readiness probe, and
// the same dialog shown by a stand-in that blocks until it exists. The
// launch benchmarks quote these to explain their gaps; scripts/bench's
// wait benchmark reads probe.txt.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <uxtheme.h>

#include "BenchDriver.h"
#include "BenchSupport.h"
#include "StandInWindow.h"
#include "app/ProgressWnd.h"
#include "app/Zuv_Utils.h"
#include "app/kelvo.h"
#include "resources/resource.h"
#include "runtime/System.h"

namespace {

// Updates of the progress window per measurement, each followed by a pause.
const int Updates = 30;
const DWORD UpdatePause = 15;

PROCESS_MEMORY_COUNTERS MemoryNow()
{
    PROCESS_MEMORY_COUNTERS m = {};
    m.cb = sizeof m;
    GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
    return m;
}

// CPU of the whole process, every thread, in ms (Wine counts 10 ms ticks).
double CpuMs()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                   f.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

struct TUpdateCost {
    double syncMs;  // the call itself, on the calling thread
    double cpuMs;   // CPU of the process, the window's repaint included
};

// Each update is followed by a pause in which the window's thread repaints,
// as between two entries of a run; idleCpu is the CPU of the pauses alone.
TUpdateCost UpdateCost(void (*update)(int), double idleCpu)
{
    double sync = 0;
    double cpu0 = CpuMs();
    for (int i = 0; i < Updates; ++i) {
        double t0 = NowMs();
        update(i);
        sync += NowMs() - t0;
        Sleep(UpdatePause);
    }
    return {sync / Updates, (CpuMs() - cpu0 - idleCpu) / Updates};
}

void TextUpdate(int i) { ProgressSetText(QuoteArg(ListEntry(static_cast<unsigned>(i)))); }
// Positions that move the bar every time, as in a run of 60 entries.
void BarUpdate(int i) { ProgressSetPos(i % 2 ? 30 + i / 2 : 60 - i / 2); }

// A CPU figure per update, or its resolution when it is below that.
std::string CpuPerUpdate(double ms)
{
    double resolution = 10.0 / Updates;
    return ms < resolution ? Format("under %.1f ms of CPU", resolution) : Format("%.1f ms of CPU", ms);
}

}

int ProbeChild(const char* resultPath)
{
    PROCESS_MEMORY_COUNTERS before = MemoryNow();
    double t0 = NowMs();
    StartProgressWindow();
    double windowMs = NowMs() - t0;
    if (!hProgressWnd)
        return 1;
    // Time for the first paint before the memory is read.
    Sleep(300);
    PROCESS_MEMORY_COUNTERS shown = MemoryNow();

    ProgressSetRange(60);
    double cpu0 = CpuMs();
    for (int i = 0; i < Updates; ++i)
        Sleep(UpdatePause);
    double idle = CpuMs() - cpu0;
    TUpdateCost text = UpdateCost(TextUpdate, idle);
    TUpdateCost bar = UpdateCost(BarUpdate, idle);
    // The same bar drawn without the visual style of the Wine prefix.
    SetWindowTheme(GetDlgItem(hProgressWnd, IDC_BAR), L" ", L" ");
    Sleep(100);
    TUpdateCost plainBar = UpdateCost(BarUpdate, idle);

    // The readiness probe for a program that does not run.
    const int probes = 50;
    cpu0 = CpuMs();
    t0 = NowMs();
    for (int i = 0; i < probes; ++i)
        FindRunningProcess("Z:\\nowhere\\zbnever.exe");
    double probeWall = (NowMs() - t0) / probes;
    double probeCpu = (CpuMs() - cpu0) / probes;

    int processes = 0, threads = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        ++processes;
        threads += static_cast<int>(entry.cntThreads);
    }
    CloseHandle(snapshot);

    std::string line = Format("%.1f %.2f %.2f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %d %d\n", windowMs,
                              (static_cast<double>(shown.WorkingSetSize) - before.WorkingSetSize) / 1e6,
                              (static_cast<double>(shown.PagefileUsage) - before.PagefileUsage) / 1e6,
                              text.syncMs, text.cpuMs, bar.syncMs, bar.cpuMs, plainBar.cpuMs, probeCpu,
                              probeWall, processes, threads);
    bool ok = WriteBytes(resultPath, line);
    // Ends like kelvo: the window's thread goes with the process.
    FatalExit(ok ? 0 : 1);
}

int DialogChild(const char* resultPath)
{
    double t0 = NowMs();
    bool shown = StartStandInWindow() != nullptr;
    double ms = NowMs() - t0;
    bool ok = shown && WriteBytes(resultPath, Format("%.1f\n", ms));
    ExitProcess(ok ? 0 : 1);
}

bool MeasureInProcess(TContext& ctx)
{
    TInProcess& p = ctx.inProcess;
    if (p.measured)
        return true;
    Say("window and probe costs...\n");
    std::vector<std::vector<double>> f, d;
    if (!ChildRounds(ctx.s, "probe", 12, f) || !ChildRounds(ctx.s, "dialog", 1, d))
        return false;
    auto M = [&](int i) { return Median(f[i]); };
    p.windowMs = M(0);
    p.shownMB = M(1);
    p.shownAnonMB = M(2);
    p.textSyncMs = M(3);
    p.textCpuMs = M(4);
    p.barSyncMs = M(5);
    p.barCpuMs = M(6);
    p.plainBarCpuMs = M(7);
    p.probeCpuMs = M(8);
    p.probeWallMs = M(9);
    p.processes = M(10);
    p.threads = M(11);
    p.standInMs = Median(d[0]);
    p.measured = true;
    return true;
}

std::string UpdateCostsText(const TInProcess& p)
{
    return Format("Per entry, the text update holds the run's thread for %.2f ms and the bar's "
                  "repaint costs %.1f ms of CPU on the window's thread (",
                  p.textSyncMs, p.barCpuMs) +
           CpuPerUpdate(p.plainBarCpuMs) + " with the bar's visual style off; the in-process table).";
}

bool ProbeBench(TContext& ctx, TReport& r)
{
    if (!MeasureInProcess(ctx))
        return false;
    const TInProcess& p = ctx.inProcess;
    r.details += Format("### Costs measured inside one process\n\n"
                        "A fresh process for each of %d rounds, median. CPU is the whole "
                        "process's, so it includes the repaint on the window's thread; Wine "
                        "counts it in 10 ms ticks, %.1f ms per update over %d updates.\n\n",
                        ctx.s.reps, 10.0 / Updates, Updates);
    r.details += Row({"What", "cost"});
    r.details += "|---|---|\n";
    r.details += Row({"showing the progress window (StartProgressWindow, which polls until the "
                      "window exists)",
                      Ms(p.windowMs) + Format(", resident memory %+.1f MB (anonymous %+.1f MB)",
                                              p.shownMB, p.shownAnonMB)});
    r.details += Row({"the same dialog shown by a stand-in whose starting thread blocks until the "
                      "window exists",
                      Ms(p.standInMs)});
    r.details += Row({"one text update (ProgressSetText, from the run's thread)",
                      Format("%.2f ms on the calling thread, ", p.textSyncMs) + CpuPerUpdate(p.textCpuMs)});
    r.details += Row({"one bar update (ProgressSetPos)",
                      Format("%.2f ms on the calling thread, ", p.barSyncMs) + CpuPerUpdate(p.barCpuMs)});
    r.details += Row({"the same bar update with the bar's visual style turned off",
                      CpuPerUpdate(p.plainBarCpuMs)});
    r.details += Row({"one readiness probe (FindRunningProcess) for a program that is not running",
                      Format("%.2f ms of CPU, %.2f ms of time, with %.0f processes and %.0f threads "
                             "in the Wine session",
                             p.probeCpuMs, p.probeWallMs, p.processes, p.threads)});
    r.details += "\n";
    // For the shell's wait benchmark: one probe's CPU and time.
    return WriteBytes(ctx.s.out + "probe.txt", Format("%.3f %.3f\n", p.probeCpuMs, p.probeWallMs));
}
