// The "probe" benchmark: costs measured inside one process, each round a
// fresh zbench child: showing the progress window (and the same dialog
// shown by the window floor's stand-in), what ProgressSetText and
// ProgressSetPos cost the calling thread and the window's thread, an entry
// at the pace of a /W run, real starts with each kind of update, and one
// readiness probe. The wait benchmark (bench/WaitBench.sh) reads probe.txt.
#include "Benchmarks.h"

#include <commctrl.h>
#include <psapi.h>
#include <uxtheme.h>

#include <cstdlib>

#include "Lists.h"
#include "StandInWindow.h"
#include "app/ProgressWnd.h"
#include "app/Zuv_Utils.h"
#include "app/kelvo.h"
#include "runtime/System.h"
#include "support/TestSupport.h"

namespace {

// Updates spaced wider than the repaint interval: each one is applied alone.
const int SpacedUpdates = 30;
const DWORD SpacedPause = 2 * RepaintInterval;
// A /W run of 200 entries: one text and one position about every 13 ms.
const int PacedEntries = 200;
const DWORD PacedPause = 13;
// Real starts of the helper per turn, with /P and with /W, and the turns.
const int RunEntriesP = 15, RunEntriesW = 30, RunRounds = 3;

// What a list run hands the window per entry, right after the start; the
// last kind with the window hidden, so that nothing is drawn.
enum TUpdates { NoUpdates = 0, TextOnly = 1, BarOnly = 2, TextAndBar = 3, Hidden = 4 };
const int UpdateKinds[] = {NoUpdates, TextAndBar, TextOnly, BarOnly, TextAndBar | Hidden};
const char* const UpdateNames[] = {"none", "text and bar (as kelvo)", "text only", "bar only",
                                   "text and bar, the window hidden"};
const int UpdateKindCount = 5;

// The figures of the child's result line, in its order; the real starts
// follow, /P and /W for each kind of update.
enum TFigure {
    WindowMs, ShownMB, ShownAnonMB, TextCallUs, TextPaintMs, BarCallUs, BarPaintMs, PlainBarPaintMs,
    PacedCallUs, PacedCpuMs, PacedTexts, PacedPositions, ProbeCpuMs, ProbeWallMs, Processes, Threads, RunsFrom,
    FigureCount = RunsFrom + 2 * UpdateKindCount
};

double FileTimeMs(const FILETIME& f)
{
    return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e4;
}

// CPU of one thread, in ms (Wine counts it in 10 ms ticks).
double ThreadCpuMs(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    return GetThreadTimes(thread, &created, &exited, &kernel, &user) ? FileTimeMs(kernel) + FileTimeMs(user) : 0;
}

PROCESS_MEMORY_COUNTERS MemoryNow()
{
    PROCESS_MEMORY_COUNTERS m = {};
    m.cb = sizeof m;
    GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
    return m;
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

// Positions that move the bar every time.
int BarPosition(int i) { return i % 2 ? 100 + i : 300 - i; }

// count updates, each followed by pause: text, position or both. Per call
// on the calling thread (us), and per update on the window's thread (ms).
void Series(HANDLE windowThread, bool text, bool bar, int count, DWORD pause, double& callUs, double& cpuMs)
{
    double calls = 0, cpu0 = ThreadCpuMs(windowThread);
    for (int i = 0; i < count; ++i) {
        std::wstring entry = QuoteArg(ListEntry(static_cast<unsigned>(i)));
        double t0 = NowMs();
        if (text)
            ProgressSetText(entry);
        if (bar)
            ProgressSetPos(BarPosition(i));
        calls += NowMs() - t0;
        Sleep(pause);
    }
    // The last values are shown within the repaint interval.
    Sleep(2 * RepaintInterval);
    callUs = 1000 * calls / count / ((text ? 1 : 0) + (bar ? 1 : 0));
    cpuMs = (ThreadCpuMs(windowThread) - cpu0) / count;
}

// The starts of a list run inside this process, as kelvo makes them: per
// entry the start, then the updates, then with /P the wait for the
// program's end. Milliseconds per entry; the programs started without a
// wait are awaited after the clock stops.
double RunEntries(const std::wstring& helper, int entries, bool waitExit, int updates, int& next)
{
    if (updates & Hidden)
        ShowWindow(hProgressWnd, SW_HIDE);
    double t0 = NowMs();
    for (int i = 0; i < entries; ++i, ++next) {
        std::wstring entry = ListEntry(static_cast<unsigned>(next));
        THandleOwner process(StartEntry(helper, entry));
        if (updates & TextOnly)
            ProgressSetText(QuoteArg(entry));
        if (updates & BarOnly)
            ProgressSetPos(BarPosition(next));
        if (process.Valid() && waitExit)
            WaitForSingleObject(process.Get(), INFINITE);
    }
    double ms = (NowMs() - t0) / entries;
    WaitHelpersGone();
    if (updates & Hidden)
        ShowWindow(hProgressWnd, SW_SHOWNORMAL);
    return ms;
}

// Runs "zbench <mode> <result file> <helper>" once per round; the numbers
// of each round's result line go to values, one vector per number.
bool ChildRounds(const TSettings& s, const char* mode, int count, std::vector<std::vector<double>>& values)
{
    std::string result = s.temp + mode + ".txt";
    std::string cmdline = Quoted(BinDir() + "zbench.exe") + " " + mode + " " + Quoted(result) + " " + Quoted(s.helper);
    values.assign(static_cast<std::size_t>(count), std::vector<double>());
    for (int round = 0; round < s.reps; ++round) {
        DeleteFileA(result.c_str());
        if (TimedRun(cmdline) < 0)
            return false;
        std::string text = ReadBytes(result);
        const char* p = text.c_str();
        for (std::vector<double>& v : values) {
            char* end = nullptr;
            v.push_back(std::strtod(p, &end));
            if (end == p)
                return false;
            p = end;
        }
    }
    DeleteFileA(result.c_str());
    return true;
}

}

int ProbeChild(const char* resultPath, const char* helperPath)
{
    double f[FigureCount] = {};
    PROCESS_MEMORY_COUNTERS before = MemoryNow();
    double t0 = NowMs();
    StartProgressWindow();
    f[WindowMs] = NowMs() - t0;
    if (!hProgressWnd)
        return 1;
    // Time for the first paint before the memory is read.
    Sleep(300);
    PROCESS_MEMORY_COUNTERS shown = MemoryNow();
    f[ShownMB] = (static_cast<double>(shown.WorkingSetSize) - before.WorkingSetSize) / 1e6;
    f[ShownAnonMB] = (static_cast<double>(shown.PagefileUsage) - before.PagefileUsage) / 1e6;

    DWORD windowThreadId = GetWindowThreadProcessId(hProgressWnd, nullptr);
    THandleOwner windowThread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, windowThreadId));
    TextControl = GetDlgItem(hProgressWnd, IDC_TEXT);
    BarControl = GetDlgItem(hProgressWnd, IDC_BAR);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CountApplied, nullptr, windowThreadId);
    if (!windowThread.Valid() || !hook)
        return 1;
    ProgressSetRange(1000);
    Series(windowThread.Get(), true, false, SpacedUpdates, SpacedPause, f[TextCallUs], f[TextPaintMs]);
    Series(windowThread.Get(), false, true, SpacedUpdates, SpacedPause, f[BarCallUs], f[BarPaintMs]);
    // Each spaced update must have been applied alone, or its figure is not one update's.
    if (TextsApplied != SpacedUpdates || PositionsApplied != SpacedUpdates)
        return 1;
    TextsApplied = PositionsApplied = 0;
    Series(windowThread.Get(), true, true, PacedEntries, PacedPause, f[PacedCallUs], f[PacedCpuMs]);
    f[PacedTexts] = static_cast<double>(TextsApplied) / PacedEntries;
    f[PacedPositions] = static_cast<double>(PositionsApplied) / PacedEntries;
    UnhookWindowsHookEx(hook);

    // Real starts with each kind of update, in turns, with /P and with /W.
    std::wstring helper = WideFromAnsi(helperPath);
    std::vector<double> runs[2 * UpdateKindCount];
    int next = 0;
    for (int round = 0; round < RunRounds; ++round) {
        for (int k = 0; k < UpdateKindCount; ++k) {
            runs[2 * k].push_back(RunEntries(helper, RunEntriesP, true, UpdateKinds[k], next));
            runs[2 * k + 1].push_back(RunEntries(helper, RunEntriesW, false, UpdateKinds[k], next));
        }
    }
    for (int i = 0; i < 2 * UpdateKindCount; ++i)
        f[RunsFrom + i] = Median(runs[i]);

    // The same bar drawn without the visual style of the Wine prefix.
    SetWindowTheme(BarControl, L" ", L" ");
    Sleep(100);
    double unused = 0;
    Series(windowThread.Get(), false, true, SpacedUpdates, SpacedPause, unused, f[PlainBarPaintMs]);
    windowThread.Reset();

    // The readiness probe for a program that does not run, among this
    // process and what it started.
    const int probes = 50;
    double cpu0 = ThreadCpuMs(GetCurrentThread());
    t0 = NowMs();
    for (int i = 0; i < probes; ++i)
        FindRunningProcess(L"Z:\\nowhere\\zbnever.exe", GetCurrentProcessId());
    f[ProbeWallMs] = (NowMs() - t0) / probes;
    f[ProbeCpuMs] = (ThreadCpuMs(GetCurrentThread()) - cpu0) / probes;
    for (const PROCESSENTRY32W& entry : ProcessList()) {
        f[Processes] += 1;
        f[Threads] += entry.cntThreads;
    }

    std::string line;
    for (double v : f)
        line += Format("%.3f ", v);
    WriteBytes(resultPath, line + "\n");
    // Ends like kelvo: the window's thread goes with the process.
    FatalExit(ReadBytes(resultPath).empty() ? 1 : 0);
}

int DialogChild(const char* resultPath)
{
    double t0 = NowMs();
    bool shown = StartStandInWindow() != nullptr;
    double ms = NowMs() - t0;
    if (shown)
        WriteBytes(resultPath, Format("%.1f\n", ms));
    ExitProcess(shown ? 0 : 1);
}

bool ProbeBench(const TSettings& s, TReport& r)
{
    Say("window and probe costs...\n");
    std::vector<std::vector<double>> values, dialog;
    if (!ChildRounds(s, "probe", FigureCount, values) || !ChildRounds(s, "dialog", 1, dialog))
        return false;
    double p[FigureCount];
    for (int i = 0; i < FigureCount; ++i)
        p[i] = Median(values[static_cast<std::size_t>(i)]);
    const std::string onCaller = "%.1f us on the calling thread; applying it, %.1f ms of CPU on the window's thread";
    r.details += Format("### Costs measured inside one process\n\n"
                        "A fresh process for each of %d rounds, median. The window's thread's CPU comes from "
                        "GetThreadTimes, which Wine counts in 10 ms ticks: over %d updates a figure per update "
                        "is good to about %.1f ms. A hook on the window's thread counts the texts and positions "
                        "it hands to its controls.\n\n",
                        s.reps, SpacedUpdates, 10.0 / SpacedUpdates);
    r.details += Row({"What", "cost"}) + "|---|---|\n";
    r.details += Row({"showing the progress window (StartProgressWindow, which blocks until the window is shown)",
                      Ms(p[WindowMs]) + Format(", resident memory %+.1f MB (anonymous %+.1f MB)", p[ShownMB],
                                               p[ShownAnonMB])});
    r.details += Row({"the same dialog shown by the window floor's stand-in", Ms(Median(dialog[0]))});
    r.details += Row({Format("one ProgressSetText, every %lu ms", SpacedPause),
                      Format(onCaller.c_str(), p[TextCallUs], p[TextPaintMs])});
    r.details += Row({Format("one ProgressSetPos, every %lu ms", SpacedPause),
                      Format(onCaller.c_str(), p[BarCallUs], p[BarPaintMs])});
    r.details += Row({"the same position with the bar's visual style turned off",
                      Format("%.1f ms of CPU on the window's thread", p[PlainBarPaintMs])});
    r.details += Row({Format("an entry at the pace of a `/W` run: a text and a position every %lu ms, %d entries",
                             PacedPause, PacedEntries),
                      Format("%.1f us per call on the calling thread; the window applies %.2f texts and %.2f "
                             "positions per entry, %.2f ms of CPU per entry on its thread",
                             p[PacedCallUs], p[PacedTexts], p[PacedPositions], p[PacedCpuMs])});
    r.details += Format("\nReal starts of the helper from that process, which shows kelvo's window, made as kelvo "
                        "makes them (the start, then the updates, then with `/P` the wait for the program's end): "
                        "%d turns of %d entries with `/P` and %d with `/W` for each kind of update, the kinds in "
                        "turn; median of the turns, then of the rounds.\n\n",
                        RunRounds, RunEntriesP, RunEntriesW);
    r.details += Row({"Updates per entry", "`/P`, per entry", "over no updates", "`/W`, per entry", "over no updates"});
    r.details += "|---|---|---|---|---|\n";
    const double* run = p + RunsFrom;
    for (int k = 0; k < UpdateKindCount; ++k)
        r.details += Row({UpdateNames[k], Format("%.2f ms", run[2 * k]),
                          k ? Format("%+.2f ms", run[2 * k] - run[0]) : "", Format("%.2f ms", run[2 * k + 1]),
                          k ? Format("%+.2f ms", run[2 * k + 1] - run[1]) : ""});
    r.details += "\n" + Row({"What", "cost"}) + "|---|---|\n";
    r.details += Row({"one readiness probe (FindRunningProcess) for a program that is not running",
                      Format("%.2f ms of CPU, %.2f ms of time, with %.0f processes and %.0f threads in the Wine "
                             "session",
                             p[ProbeCpuMs], p[ProbeWallMs], p[Processes], p[Threads])});
    r.details += "\n";
    // For the wait benchmark: one probe's CPU and time.
    WriteBytes(s.out + "probe.txt", Format("%.3f %.3f\n", p[ProbeCpuMs], p[ProbeWallMs]));
    return true;
}
