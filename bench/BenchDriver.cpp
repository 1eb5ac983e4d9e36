// The benchmark driver: times kelvo.exe, kelvo with parts switched off, and
// the list loader against baselines measured in the same run, round by
// round after untimed warm-up runs, and quotes medians.
//   zbench run <out folder> [repetitions] [entries] [list lines]
//       writes figures.md (rows of the figures table), gaps.md (what keeps
//       a figure from its target) and details.md (where the time goes)
//   zbench probe <result file>
//       costs measured inside one process: showing the progress window, one
//       text update, one bar update, one readiness probe
//   zbench dialog <result file>
//       the progress dialog shown by a stand-in that blocks until it exists
//   zbench cancel [timeout ms]
//       presses Cancel on kelvo's progress window
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <uxtheme.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/ProgressWnd.h"
#include "app/Zuv_Utils.h"
#include "app/kelvo.h"
#include "resources/resource.h"
#include "runtime/System.h"

namespace {

const DWORD RunTimeout = 300000;
// A copy of the test helper under a name no other program uses, so that
// the leftovers of a run can be found and awaited by name.
const char* const HelperImage = "zbexit.exe";
// Memory the bare loop holds in its row of the breakdown.
const int FillMB = 100;
// Updates of the progress window per measurement, each followed by a pause.
const int Updates = 30;
const DWORD UpdatePause = 15;

struct TSettings {
    std::string out;
    int reps = 5;
    unsigned entries = 200;
    unsigned lines = 1000000;
    std::string temp;    // this run's folder, trailing backslash
    std::string helper;  // the helper copy in it
};

// One program run of a round: its command line and, for zparts, the part
// it leaves out.
struct TRun {
    std::string cmdline;
    const char* partsMode;
};

// The times of each run, one per round.
typedef std::vector<std::vector<double>> TTimes;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// A CPU figure per update, or its resolution when it is below that.
std::string CpuPerUpdate(double ms)
{
    double resolution = 10.0 / Updates;
    return ms < resolution ? Format("under %.1f ms of CPU", resolution) : Format("%.1f ms of CPU", ms);
}

std::string Ms(double ms) { return Format("%.1f ms", ms); }
std::string Sec(double ms) { return Format("%.3f s", ms / 1000); }
std::string Signed(double ms) { return Format("%+.1f ms", ms); }
std::string SignedPerEntry(double ms) { return Format("%+.2f ms", ms); }

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

std::vector<double> Differences(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        d.push_back(a[i] - b[i]);
    return d;
}

std::string RatioCell(const std::vector<double>& ratios)
{
    if (ratios.empty())
        return "-";
    double lo = *std::min_element(ratios.begin(), ratios.end());
    double hi = *std::max_element(ratios.begin(), ratios.end());
    return Format("**%.3f** (%.3f to %.3f)", Median(ratios), lo, hi);
}

std::string ResultCell(double value, double target)
{
    if (value <= target)
        return "met";
    return Format("not met: %.3f over", value - target);
}

std::string Row(const std::vector<std::string>& cells)
{
    std::string row = "|";
    for (const std::string& c : cells)
        row += " " + c + " |";
    return row + "\n";
}

void Say(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

std::string KelvoRun(const TSettings& s, const char* exe, const std::string& options,
                     const std::string& list)
{
    return Quoted(BinDir() + exe) + " " + options + " /X:" + Quoted(s.helper) + " /L:" + Quoted(list);
}

std::string BareRun(const TSettings& s, const char* exe, const std::string& options,
                    const std::string& list)
{
    return Quoted(BinDir() + exe) + " " + options + (options.empty() ? "" : " ") + Quoted(s.helper) +
           " " + Quoted(list);
}

// Times one whole program run; the helpers it started are awaited after
// the clock stops, so that the next run starts on a quiet machine.
double TimedRun(const TRun& run)
{
    SetEnvironmentVariableA("ZPARTS_MODE", run.partsMode);
    DWORD code = 0;
    double ms = TimeRun(run.cmdline, RunTimeout, &code);
    WaitImageGone(HelperImage, 30000);
    if (ms < 0 || code != 0) {
        std::fprintf(stderr, "run failed (exit code %lu): %s\n", code, run.cmdline.c_str());
        return -1;
    }
    return ms;
}

// The runs named by warmUp once, untimed (the programs then start from the
// file cache), then every run once per round.
bool TimeRounds(const std::vector<TRun>& runs, const std::vector<std::size_t>& warmUp, int reps,
                TTimes& times)
{
    for (std::size_t i : warmUp) {
        if (TimedRun(runs[i]) < 0)
            return false;
    }
    times.assign(runs.size(), std::vector<double>());
    for (int round = 0; round < reps; ++round) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            double ms = TimedRun(runs[i]);
            if (ms < 0)
                return false;
            times[i].push_back(ms);
        }
    }
    return true;
}

// The launch and start-up set: every variant over a list of one entry and
// over the full list, so that each variant's start-up and per-entry costs
// can be told apart.
enum TVariant { Bare, BareImports, BareFilled, NoWindow, NoUpdates, FullRun, VariantCount };

const char* const VariantNames[VariantCount] = {
    "bare loop (the baseline)",
    "bare loop that also loads kelvo's DLLs (user32, shell32)",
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

struct TResults {
    std::string figures, gaps, details;
    std::string inProcess;  // the table of costs measured inside one process
    // From the in-process measurements, which run first.
    double textSyncMs = 0, barCpuMs = 0, plainBarCpuMs = 0, windowMs = 0, standInMs = 0;
};

// Per further entry: (time with the full list - time with one entry) / (n - 1), per round.
std::vector<double> PerEntry(const std::vector<double>& full, const std::vector<double>& one, unsigned n)
{
    std::vector<double> d = Differences(full, one);
    for (double& x : d)
        x /= n > 1 ? n - 1 : 1;
    return d;
}

bool LaunchAndStartup(const TSettings& s, TResults& r)
{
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
    if (!TimeRounds(runs, warmUp, s.reps, t))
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
    r.figures += Row({Format("Launch overhead, %.0f entries, `/W /F:0`", n),
                      "kelvo " + Sec(Median(TN(FullRun))), "bare loop " + Sec(Median(TN(Bare))),
                      RatioCell(rW), "1.05 or less", ResultCell(Median(rW), 1.05)});
    r.figures += Row({Format("Launch overhead, %.0f entries, `/W /P /F:0`", n),
                      "kelvo " + Sec(Median(kelvoP)), "bare loop " + Sec(Median(bareP)),
                      RatioCell(rP), "1.05 or less", ResultCell(Median(rP), 1.05)});
    r.figures += Row({"Start-up, one entry, `/W /F:0`", "kelvo " + Ms(Median(T1(FullRun))),
                      "bare loop, one start " + Ms(Median(T1(Bare))), RatioCell(rS), "1.2 or less",
                      ResultCell(Median(rS), 1.2)});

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

    // The gaps.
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
    std::string updates = Format("Per entry, the text update holds the run's thread for "
                                 "%.2f ms and the bar's repaint costs %.1f ms of CPU on the "
                                 "window's thread (",
                                 r.textSyncMs, r.barCpuMs) +
                          CpuPerUpdate(r.plainBarCpuMs) +
                          " with the bar's visual style off; the in-process table).";
    if (Median(rW) > 1.05) {
        r.gaps += Format("- **Launch overhead, `/W`**: %.3f, %.3f over the target. kelvo needs "
                         "%+.0f ms over the bare loop's %.0f ms, where 1.05 allows %+.0f ms. ",
                         Median(rW), Median(rW) - 1.05, overW, Median(TN(Bare)),
                         0.05 * Median(TN(Bare)));
        r.gaps += Format("Start-up is %+.1f ms of it (the one-entry column); the rest is "
                         "%+.2f ms per entry: ", overS, perOver);
        r.gaps += split + ". " + updates + "\n";
    }
    if (Median(rP) > 1.05) {
        r.gaps += Format("- **Launch overhead, `/P`**: %.3f, %.3f over the target. kelvo needs "
                         "%+.0f ms over the bare loop's %.0f ms, where 1.05 allows %+.0f ms: "
                         "start-up %+.1f ms (as with `/W`) and %+.2f ms per entry. ",
                         Median(rP), Median(rP) - 1.05, overP, Median(bareP), 0.05 * Median(bareP),
                         overS, (overP - overS) / n);
        r.gaps += updates + " With `/P` kelvo's work for an entry does not overlap the next "
                            "start, as each entry waits for its program's end; the run does not "
                            "split the `/P` case further.\n";
    }
    if (Median(rS) > 1.2) {
        r.gaps += Format("- **Start-up**: %.3f, %.3f over the target: kelvo starts in %.1f ms, "
                         "the bare loop in %.1f ms, so 1.2 leaves %.1f ms for all kelvo does "
                         "beyond it. ",
                         Median(rS), Median(rS) - 1.2, start[FullRun], start[Bare], 0.2 * start[Bare]);
        r.gaps += Format("Loading kelvo's DLLs costs %+.1f ms, kelvo's own work around its one "
                         "start %+.1f ms, showing the progress window %+.1f ms, the first updates "
                         "%+.1f ms. ",
                         start[BareImports] - start[Bare], start[NoWindow] - start[BareImports],
                         start[NoUpdates] - start[NoWindow], start[FullRun] - start[NoUpdates]);
        r.gaps += Format("Inside one process the window takes %.1f ms to appear; a stand-in that "
                         "blocks until it exists, instead of polling for it as kelvo does, shows "
                         "the same dialog in %.1f ms.\n", r.windowMs, r.standInMs);
    }
    DeleteFileA(one.c_str());
    DeleteFileA(full.c_str());
    return true;
}

// One listload run: its five figures, or false.
bool LoadOnce(const TSettings& s, const char* mode, const std::string& list, double figures[5])
{
    std::string result = s.temp + "load.txt";
    DeleteFileA(result.c_str());
    std::string cmdline = Quoted(BinDir() + "listload.exe") + " " + mode + " " + Quoted(list) + " " +
                          Quoted(result);
    DWORD code = 0;
    if (TimeRun(cmdline, RunTimeout, &code) < 0 || code != 0)
        return false;
    std::string text = ReadBytes(result);
    return std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &figures[0], &figures[1], &figures[2],
                       &figures[3], &figures[4]) == 5;
}

bool LoadBench(const TSettings& s, TResults& r)
{
    std::string list = s.temp + "big.lst";
    Say("writing the big list...\n");
    if (!WriteList(list, s.lines))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA info;
    GetFileAttributesExA(list.c_str(), GetFileExInfoStandard, &info);
    double size = static_cast<double>(info.nFileSizeLow) +
                  4294967296.0 * static_cast<double>(info.nFileSizeHigh);

    // Each listload run is a fresh process; the loader last, as the figure's pair.
    const char* const modes[] = {"read", "reader", "load"};
    const char* const names[] = {
        "ReadFile loop (the baseline)",
        "the loader's reading alone (ListReader, a text per line, nothing kept)",
        "TvxStringList::LoadFromFile (each line's text kept in a new item)",
    };
    const int count = 3;
    std::vector<double> ms[count], peak, held;
    bool ok = true;
    Say("list loading runs...\n");
    for (int round = 0; ok && round <= s.reps; ++round) {
        for (int m = 0; ok && m < count; ++m) {
            double f[5];
            ok = LoadOnce(s, modes[m], list, f) && f[1] == s.lines;
            if (!ok || round == 0)
                continue;
            ms[m].push_back(f[0]);
            if (m == count - 1) {
                peak.push_back(f[2]);
                held.push_back(f[3]);
            }
        }
    }
    DeleteFileA(list.c_str());
    DeleteFileA((s.temp + "load.txt").c_str());
    if (!ok)
        return false;

    const std::vector<double>& load = ms[count - 1];
    const std::vector<double>& read = ms[0];
    std::vector<double> rT = Ratios(load, read);
    std::vector<double> rM;
    for (double p : peak)
        rM.push_back(p / size);
    r.figures += Row({Format("List loading, %u entries, %.1f MB", s.lines, size / 1e6),
                      "LoadFromFile " + Sec(Median(load)), "ReadFile loop " + Sec(Median(read)),
                      RatioCell(rT), "1.5 or less", ResultCell(Median(rT), 1.5)});
    r.figures += Row({"Memory while that list is loaded",
                      Format("peak working set +%.1f MB (anonymous memory +%.1f MB)",
                             Median(peak) / 1e6, Median(held) / 1e6),
                      Format("file %.1f MB", size / 1e6), RatioCell(rM), "3 or less",
                      ResultCell(Median(rM), 3)});

    r.details += Format("### List loading, %u entries: where the time goes\n\n"
                        "Each step in a fresh process, timed around the loading only, "
                        "median of %d rounds.\n\n", s.lines, s.reps);
    r.details += Row({"Step", "time", "over the ReadFile loop", "per entry"});
    r.details += "|---|---|---|---|\n";
    for (int m = 0; m < count; ++m) {
        double over = Median(ms[m]) - Median(read);
        r.details += Row({names[m], Sec(Median(ms[m])), m == 0 ? "" : Signed(over),
                          m == 0 ? "" : Format("%+.0f ns", over * 1e6 / s.lines)});
    }
    r.details += Format("\nMemory: %.1f bytes per entry while loaded, for entries of %.1f bytes "
                        "(CR LF included).\n\n", Median(peak) / s.lines, size / s.lines);

    if (Median(rT) > 1.5) {
        double perLine = 1e6 / s.lines;
        r.gaps += Format("- **List loading**: %.3f, %.3f over the target; 1.5 would allow "
                         "%.0f ns per entry over the ReadFile loop, kelvo's loader takes %.0f ns. ",
                         Median(rT), Median(rT) - 1.5, 0.5 * Median(read) * perLine,
                         (Median(load) - Median(read)) * perLine);
        r.gaps += Format("Reading with the loader's reader and dropping each line already costs "
                         "%+.0f ns per entry, and keeping each line's text in a new item %+.0f ns "
                         "more",
                         (Median(ms[1]) - Median(read)) * perLine,
                         (Median(load) - Median(ms[1])) * perLine);
        r.gaps += " (the loading table).\n";
    }
    return true;
}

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

int Probe(const char* resultPath)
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

// The same dialog shown the same way, but the starting thread blocks on an
// event until the dialog exists, instead of polling for it.
HANDLE DialogReady = nullptr;

INT_PTR CALLBACK StandInDlgProc(HWND wnd, UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_INITDIALOG) {
        HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
        SendMessageA(wnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageA(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SetEvent(DialogReady);
    }
    return 0;
}

DWORD WINAPI StandInThread(LPVOID)
{
    HWND wnd = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101), nullptr,
                                  StandInDlgProc, 0);
    if (!wnd)
        return 1;
    ShowWindow(wnd, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

int StandInDialog(const char* resultPath)
{
    DialogReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    double t0 = NowMs();
    HANDLE thread = CreateThread(nullptr, 0, StandInThread, nullptr, 0, nullptr);
    if (!thread)
        return 1;
    const HANDLE objects[2] = {DialogReady, thread};
    bool shown = WaitForMultipleObjects(2, objects, FALSE, 30000) == WAIT_OBJECT_0;
    double ms = NowMs() - t0;
    bool ok = shown && WriteBytes(resultPath, Format("%.1f\n", ms));
    ExitProcess(ok ? 0 : 1);
}

// Runs "zbench <mode> <result file>" once per round; the numbers of each
// round's result line go to values, one vector per number.
bool ChildRounds(const TSettings& s, const char* mode, std::size_t count,
                 std::vector<std::vector<double>>& values)
{
    std::string result = s.temp + mode + ".txt";
    std::string cmdline = Quoted(BinDir() + "zbench.exe") + " " + mode + " " + Quoted(result);
    values.assign(count, std::vector<double>());
    for (int round = 0; round < s.reps; ++round) {
        DWORD code = 0;
        DeleteFileA(result.c_str());
        if (TimeRun(cmdline, RunTimeout, &code) < 0 || code != 0)
            return false;
        std::string text = ReadBytes(result);
        const char* p = text.c_str();
        for (std::size_t i = 0; i < count; ++i) {
            char* end = nullptr;
            double v = std::strtod(p, &end);
            if (end == p)
                return false;
            values[i].push_back(v);
            p = end;
        }
    }
    DeleteFileA(result.c_str());
    return true;
}

bool ProbeBench(const TSettings& s, TResults& r)
{
    Say("window and probe costs...\n");
    std::vector<std::vector<double>> f, d;
    if (!ChildRounds(s, "probe", 12, f) || !ChildRounds(s, "dialog", 1, d))
        return false;
    auto M = [&](int i) { return Median(f[i]); };
    r.inProcess += Format("### Costs measured inside one process\n\n"
                        "A fresh process for each of %d rounds, median. CPU is the whole "
                        "process's, so it includes the repaint on the window's thread; Wine "
                        "counts it in 10 ms ticks, %.1f ms per update over %d updates.\n\n",
                        s.reps, 10.0 / Updates, Updates);
    r.inProcess += Row({"What", "cost"});
    r.inProcess += "|---|---|\n";
    r.inProcess += Row({"showing the progress window (StartProgressWindow, which polls until the "
                      "window exists)",
                      Ms(M(0)) + Format(", resident memory %+.1f MB (anonymous %+.1f MB)", M(1), M(2))});
    r.inProcess += Row({"the same dialog shown by a stand-in whose starting thread blocks until the "
                      "window exists",
                      Ms(Median(d[0]))});
    r.inProcess += Row({"one text update (ProgressSetText, from the run's thread)",
                        Format("%.2f ms on the calling thread, ", M(3)) + CpuPerUpdate(M(4))});
    r.inProcess += Row({"one bar update (ProgressSetPos)",
                        Format("%.2f ms on the calling thread, ", M(5)) + CpuPerUpdate(M(6))});
    r.inProcess += Row({"the same bar update with the bar's visual style turned off",
                        CpuPerUpdate(M(7))});
    r.inProcess += Row({"one readiness probe (FindRunningProcess) for a program that is not running",
                      Format("%.2f ms of CPU, %.2f ms of time, with %.0f processes and %.0f threads "
                             "in the Wine session", M(8), M(9), M(10), M(11))});
    r.inProcess += "\n";
    r.windowMs = M(0);
    r.standInMs = Median(d[0]);
    r.textSyncMs = M(3);
    r.barCpuMs = M(6);
    r.plainBarCpuMs = M(7);
    // For the shell's part: one probe's CPU and time.
    WriteBytes(s.out + "probe.txt", Format("%.3f %.3f\n", M(8), M(9)));
    return true;
}

int Run(TSettings& s)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    s.temp = std::string(temp) + "zembra-bench-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(s.temp.c_str(), nullptr);
    s.helper = s.temp + HelperImage;
    if (!CopyFileA((BinDir() + "zhelper.exe").c_str(), s.helper.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot copy the helper to %s\n", s.helper.c_str());
        return 1;
    }
    // The helper ends at once and writes no log.
    SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_EXITLOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_MODE", "exit");

    TResults r;
    bool ok = ProbeBench(s, r) && LaunchAndStartup(s, r) && LoadBench(s, r);
    WriteBytes(s.out + "figures.md", r.figures);
    WriteBytes(s.out + "gaps.md", r.gaps);
    WriteBytes(s.out + "details.md", r.details + r.inProcess);

    WaitImageGone(HelperImage, 10000);
    DeleteFileA(s.helper.c_str());
    RemoveDirectoryA(s.temp.c_str());
    if (!ok)
        std::fprintf(stderr, "a benchmark failed\n");
    return ok ? 0 : 1;
}

// Finds kelvo's progress window (a dialog captioned Zembra) and presses
// Cancel: the run ends with exit code 0.
int PressCancel(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND wnd = FindWindowA("#32770", "Zembra");
        if (wnd && IsWindowVisible(wnd)) {
            SendMessageA(GetDlgItem(wnd, 1002), BM_CLICK, 0, 0);
            return 0;
        }
        if (GetTickCount() - start >= timeoutMs)
            return 1;
        Sleep(50);
    }
}

}

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
        TSettings s;
        s.out = argv[2];
        if (!s.out.empty() && s.out.back() != '\\')
            s.out += '\\';
        if (argc > 3) s.reps = std::atoi(argv[3]);
        if (argc > 4) s.entries = static_cast<unsigned>(std::atoi(argv[4]));
        if (argc > 5) s.lines = static_cast<unsigned>(std::atoi(argv[5]));
        if (s.reps < 1 || s.entries < 2 || s.lines < 1)
            return 2;
        return Run(s);
    }
    if (argc == 3 && std::strcmp(argv[1], "probe") == 0)
        return Probe(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "dialog") == 0)
        return StandInDialog(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "cancel") == 0)
        return PressCancel(argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) : 10000);
    std::fprintf(stderr, "usage: zbench run <out folder> [repetitions] [entries] [list lines]\n"
                         "       zbench probe <result file>\n"
                         "       zbench dialog <result file>\n"
                         "       zbench cancel [timeout ms]\n");
    return 2;
}
