// The "probe" benchmark: costs measured inside one process, each round a
// fresh zbench child: showing the progress window (and the same dialog
// shown by the window floor's stand-in), what ProgressSetText and
// ProgressSetPos cost the calling thread, what the window's thread spends
// on applying one text or one position (also with the bar's visual style
// off), what it spends per entry at the pace of a /W run, and one
// readiness probe. The launch and floor benchmarks quote these to explain
// their gaps; the wait benchmark (bench/WaitBench.sh) reads probe.txt.
#include <windows.h>
#include <commctrl.h>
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

// Updates spaced wider than the repaint interval: each one is applied alone.
const int SpacedUpdates = 30;
const DWORD SpacedPause = 2 * RepaintInterval;
// A /W run of 200 entries: one text and one position about every 13 ms.
const int PacedEntries = 200;
const DWORD PacedPause = 13;
// Real starts of the helper per turn, with /P and with /W, and the turns.
const int RunEntriesP = 15;
const int RunEntriesW = 30;
const int RunRounds = 3;

PROCESS_MEMORY_COUNTERS MemoryNow()
{
    PROCESS_MEMORY_COUNTERS m = {};
    m.cb = sizeof m;
    GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
    return m;
}

double FileTimeMs(const FILETIME& f)
{
    return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) /
           10000.0;
}

// CPU of one thread, in ms (Wine counts it in 10 ms ticks).
double ThreadCpuMs(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return 0;
    return FileTimeMs(kernel) + FileTimeMs(user);
}

// What the window's thread hands to its controls, counted by a hook on
// that thread: texts set on the entry field and positions set on the bar.
LONG TextsApplied = 0, PositionsApplied = 0;
HWND TextControl = nullptr, BarControl = nullptr;

LRESULT CALLBACK CountApplied(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && m->hwnd == TextControl && m->message == WM_SETTEXT)
        InterlockedIncrement(&TextsApplied);
    if (code == HC_ACTION && m->hwnd == BarControl && m->message == PBM_SETPOS)
        InterlockedIncrement(&PositionsApplied);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::wstring EntryText(int i) { return QuoteArg(WideFromAnsi(ListEntry(static_cast<unsigned>(i)))); }
// Positions that move the bar every time.
int BarPosition(int i) { return i % 2 ? 100 + i : 300 - i; }

struct TSeries {
    double callUs;     // per call, on the calling thread
    double windowCpu;  // per update (or entry), on the window's thread, ms
};

// count updates, each followed by pause: text, position or both.
TSeries Series(HANDLE windowThread, bool text, bool bar, int count, DWORD pause, int offset)
{
    double calls = 0;
    double cpu0 = ThreadCpuMs(windowThread);
    for (int i = 0; i < count; ++i) {
        std::wstring entry = EntryText(offset + i);
        double t0 = NowMs();
        if (text)
            ProgressSetText(entry);
        if (bar)
            ProgressSetPos(BarPosition(offset + i));
        calls += NowMs() - t0;
        Sleep(pause);
    }
    // The last values are shown within the repaint interval.
    Sleep(2 * RepaintInterval);
    int kinds = (text ? 1 : 0) + (bar ? 1 : 0);
    return {1000 * calls / count / kinds, (ThreadCpuMs(windowThread) - cpu0) / count};
}

// What a list run hands the window per entry, right after the start; the
// last kind with the window hidden, so that nothing is drawn.
enum TUpdates { NoUpdates = 0, TextOnly = 1, BarOnly = 2, TextAndBar = 3, Hidden = 4 };
const int UpdateKinds[] = {NoUpdates, TextAndBar, TextOnly, BarOnly, TextAndBar | Hidden};
const int UpdateKindCount = 5;

// The starts of a list run inside this process, as kelvo makes them: per
// entry the start, then the updates, then with /P the wait for the
// program's end. Milliseconds per entry; the programs started without a
// wait are awaited after the clock stops.
double RunEntries(const std::wstring& helper, const std::string& image, int entries, bool waitExit,
                  int updates, int& next)
{
    if (updates & Hidden)
        ShowWindow(hProgressWnd, SW_HIDE);
    double t0 = NowMs();
    for (int i = 0; i < entries; ++i, ++next) {
        std::wstring entry = WideFromAnsi(ListEntry(static_cast<unsigned>(next)));
        HANDLE process = StartEntry(helper, entry);
        if (updates & TextOnly)
            ProgressSetText(QuoteArg(entry));
        if (updates & BarOnly)
            ProgressSetPos(BarPosition(next));
        if (process) {
            if (waitExit)
                WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
    }
    double ms = (NowMs() - t0) / entries;
    WaitImageGone(image, 30000);
    if (updates & Hidden)
        ShowWindow(hProgressWnd, SW_SHOWNORMAL);
    return ms;
}

}

int ProbeChild(const char* resultPath, const char* helperPath)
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

    DWORD windowThreadId = GetWindowThreadProcessId(hProgressWnd, nullptr);
    HANDLE windowThread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, windowThreadId);
    TextControl = GetDlgItem(hProgressWnd, IDC_TEXT);
    BarControl = GetDlgItem(hProgressWnd, IDC_BAR);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CountApplied, nullptr, windowThreadId);
    if (!windowThread || !hook)
        return 1;
    ProgressSetRange(1000);

    TSeries text = Series(windowThread, true, false, SpacedUpdates, SpacedPause, 0);
    TSeries bar = Series(windowThread, false, true, SpacedUpdates, SpacedPause, 0);
    // Each spaced update must have been applied alone, or its figure is not one update's.
    if (TextsApplied != SpacedUpdates || PositionsApplied != SpacedUpdates)
        return 1;
    TextsApplied = PositionsApplied = 0;
    TSeries paced = Series(windowThread, true, true, PacedEntries, PacedPause, SpacedUpdates);
    double pacedTexts = TextsApplied, pacedPositions = PositionsApplied;
    UnhookWindowsHookEx(hook);

    // Real starts with each kind of update, in turns, with /P and with /W.
    std::wstring helper = WideFromAnsi(helperPath);
    std::string image = helperPath;
    image = image.substr(image.find_last_of('\\') + 1);
    std::vector<double> runP[UpdateKindCount], runW[UpdateKindCount];
    int next = 0;
    for (int round = 0; round < RunRounds; ++round) {
        for (int k = 0; k < UpdateKindCount; ++k) {
            runP[k].push_back(RunEntries(helper, image, RunEntriesP, true, UpdateKinds[k], next));
            runW[k].push_back(RunEntries(helper, image, RunEntriesW, false, UpdateKinds[k], next));
        }
    }

    // The same bar drawn without the visual style of the Wine prefix.
    SetWindowTheme(BarControl, L" ", L" ");
    Sleep(100);
    TSeries plainBar = Series(windowThread, false, true, SpacedUpdates, SpacedPause, 0);
    CloseHandle(windowThread);

    // The readiness probe for a program that does not run.
    const int probes = 50;
    double cpu0 = ThreadCpuMs(GetCurrentThread());
    t0 = NowMs();
    for (int i = 0; i < probes; ++i)
        FindRunningProcess(L"Z:\\nowhere\\zbnever.exe");
    double probeWall = (NowMs() - t0) / probes;
    double probeCpu = (ThreadCpuMs(GetCurrentThread()) - cpu0) / probes;

    int processes = 0, threads = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        ++processes;
        threads += static_cast<int>(entry.cntThreads);
    }
    CloseHandle(snapshot);

    std::string line = Format("%.1f %.2f %.2f %.2f %.3f %.2f %.3f %.3f %.2f %.3f %.3f %.3f %.3f %.3f %d %d",
                              windowMs,
                              (static_cast<double>(shown.WorkingSetSize) - before.WorkingSetSize) / 1e6,
                              (static_cast<double>(shown.PagefileUsage) - before.PagefileUsage) / 1e6,
                              text.callUs, text.windowCpu, bar.callUs, bar.windowCpu, plainBar.windowCpu,
                              paced.callUs, paced.windowCpu, pacedTexts / PacedEntries,
                              pacedPositions / PacedEntries, probeCpu, probeWall, processes, threads);
    for (int k = 0; k < UpdateKindCount; ++k)
        line += Format(" %.3f %.3f", Median(runP[k]), Median(runW[k]));
    bool ok = WriteBytes(resultPath, line + "\n");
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
    if (!ChildRounds(ctx.s, "probe", 16 + 2 * UpdateKindCount, f) || !ChildRounds(ctx.s, "dialog", 1, d))
        return false;
    auto M = [&](int i) { return Median(f[i]); };
    p.windowMs = M(0);
    p.shownMB = M(1);
    p.shownAnonMB = M(2);
    p.textCallUs = M(3);
    p.textPaintMs = M(4);
    p.barCallUs = M(5);
    p.barPaintMs = M(6);
    p.plainBarPaintMs = M(7);
    p.pacedCallUs = M(8);
    p.pacedCpuMs = M(9);
    p.pacedTexts = M(10);
    p.pacedPositions = M(11);
    p.probeCpuMs = M(12);
    p.probeWallMs = M(13);
    p.processes = M(14);
    p.threads = M(15);
    for (int k = 0; k < UpdateKindCount; ++k) {
        p.runP[k] = M(16 + 2 * k);
        p.runW[k] = M(17 + 2 * k);
    }
    p.standInMs = Median(d[0]);
    p.measured = true;
    return true;
}

std::string UpdateCostsText(const TInProcess& p)
{
    return Format("Inside one process (the in-process tables): the two updates hold the run's "
                  "thread for %.0f us per entry; the window's thread applies the latest values at "
                  "most every %lu ms and spends %.1f ms of CPU on a new text and %.1f ms on a new "
                  "position of the bar (%.1f ms with the bar's visual style off). Real starts from "
                  "a process that shows the window take %+.2f ms per entry with `/P` and %+.2f ms "
                  "with `/W` when each start is followed by both updates, and %+.2f ms and %+.2f ms "
                  "when the window is hidden, so that nothing is drawn: the cost is the drawing, on "
                  "the window's thread, while the program just started starts up.",
                  2 * p.pacedCallUs, RepaintInterval, p.textPaintMs, p.barPaintMs, p.plainBarPaintMs,
                  p.runP[1] - p.runP[0], p.runW[1] - p.runW[0], p.runP[4] - p.runP[0],
                  p.runW[4] - p.runW[0]);
}

bool ProbeBench(TContext& ctx, TReport& r)
{
    if (!MeasureInProcess(ctx))
        return false;
    const TInProcess& p = ctx.inProcess;
    r.details += Format("### Costs measured inside one process\n\n"
                        "A fresh process for each of %d rounds, median. The window's thread's CPU "
                        "comes from GetThreadTimes, which Wine counts in 10 ms ticks: over %d "
                        "updates a figure per update is good to about %.1f ms. A hook on the "
                        "window's thread counts the texts and positions it hands to its controls.\n\n",
                        ctx.s.reps, SpacedUpdates, 10.0 / SpacedUpdates);
    r.details += Row({"What", "cost"});
    r.details += "|---|---|\n";
    r.details += Row({"showing the progress window (StartProgressWindow, which blocks until the window is shown)",
                      Ms(p.windowMs) + Format(", resident memory %+.1f MB (anonymous %+.1f MB)",
                                              p.shownMB, p.shownAnonMB)});
    r.details += Row({"the same dialog shown by the window floor's stand-in", Ms(p.standInMs)});
    r.details += Row({Format("one ProgressSetText, every %lu ms", SpacedPause),
                      Format("%.1f us on the calling thread; applying it, %.1f ms of CPU on the window's thread",
                             p.textCallUs, p.textPaintMs)});
    r.details += Row({Format("one ProgressSetPos, every %lu ms", SpacedPause),
                      Format("%.1f us on the calling thread; applying it, %.1f ms of CPU on the window's thread",
                             p.barCallUs, p.barPaintMs)});
    r.details += Row({"the same position with the bar's visual style turned off",
                      Format("%.1f ms of CPU on the window's thread", p.plainBarPaintMs)});
    r.details += Row({Format("an entry at the pace of a `/W` run: a text and a position every %lu ms, %d entries",
                             PacedPause, PacedEntries),
                      Format("%.1f us per call on the calling thread; the window applies %.2f texts and "
                             "%.2f positions per entry, %.2f ms of CPU per entry on its thread",
                             p.pacedCallUs, p.pacedTexts, p.pacedPositions, p.pacedCpuMs)});
    r.details += "\n";
    r.details += Format("Real starts of the helper from that process, which shows kelvo's window, "
                        "made as kelvo makes them (the start, then the updates, then with `/P` the "
                        "wait for the program's end): %d turns of %d entries with `/P` and %d with "
                        "`/W` for each kind of update, the kinds in turn; median of the turns, then "
                        "of the rounds.\n\n",
                        RunRounds, RunEntriesP, RunEntriesW);
    r.details += Row({"Updates per entry", "`/P`, per entry", "over no updates", "`/W`, per entry",
                      "over no updates"});
    r.details += "|---|---|---|---|---|\n";
    const char* const kinds[UpdateKindCount] = {"none", "text and bar (as kelvo)", "text only", "bar only",
                                                 "text and bar, the window hidden"};
    for (int k = 0; k < UpdateKindCount; ++k) {
        r.details += Row({kinds[k], Format("%.2f ms", p.runP[k]), k ? SignedPerEntry(p.runP[k] - p.runP[0]) : "",
                          Format("%.2f ms", p.runW[k]), k ? SignedPerEntry(p.runW[k] - p.runW[0]) : ""});
    }
    r.details += "\n";
    r.details += Row({"What", "cost"});
    r.details += "|---|---|\n";
    r.details += Row({"one readiness probe (FindRunningProcess) for a program that is not running",
                      Format("%.2f ms of CPU, %.2f ms of time, with %.0f processes and %.0f threads "
                             "in the Wine session",
                             p.probeCpuMs, p.probeWallMs, p.processes, p.threads)});
    r.details += "\n";
    // For the wait benchmark: one probe's CPU and time.
    return WriteBytes(ctx.s.out + "probe.txt", Format("%.3f %.3f\n", p.probeCpuMs, p.probeWallMs));
}
