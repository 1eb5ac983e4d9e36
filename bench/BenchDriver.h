// The benchmark driver's shared part: the settings of a run, timing whole
// programs round by round, the rows of the figures tables, and the
// benchmarks it can run (each in a file of its own, <Name>Bench.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

const DWORD RunTimeout = 300000;
// A copy of the test helper under a name no other program uses, so that
// the leftovers of a run can be found and awaited by name.
extern const char* const HelperImage;

struct TSettings {
    std::string out;     // this benchmark's result folder, trailing backslash
    int reps = 5;
    unsigned entries = 200;
    unsigned lines = 1000000;
    std::string temp;    // this run's folder, trailing backslash
    std::string helper;  // the helper copy in it
    std::string x86Bin;  // the 32-bit build's programs (64-bit driver), trailing backslash
};

// What a benchmark writes: rows of the figures table, lines on what keeps
// a figure from its target, and tables of where the time goes.
struct TReport {
    std::string figures, gaps, details;
};

// Costs measured inside one process (the "probe" benchmark); the launch
// and floor benchmarks quote some of them to explain their gaps.
struct TInProcess {
    bool measured = false;
    double windowMs = 0, shownMB = 0, shownAnonMB = 0, standInMs = 0;
    // On the calling thread, per call (us); on the window's thread, per
    // applied text or position (ms of CPU).
    double textCallUs = 0, textPaintMs = 0, barCallUs = 0, barPaintMs = 0, plainBarPaintMs = 0;
    // At the pace of a /W run: per call, and per entry on the window's thread.
    double pacedCallUs = 0, pacedCpuMs = 0, pacedTexts = 0, pacedPositions = 0;
    double probeCpuMs = 0, probeWallMs = 0, processes = 0, threads = 0;
    // Real starts of the helper in that process, ms per entry, with /P and
    // with /W: no updates, text and bar, text only, bar only, text and bar
    // with the window hidden.
    double runP[5] = {}, runW[5] = {};
};

// One driver invocation: the settings and what its benchmarks share.
struct TContext {
    TSettings s;
    TInProcess inProcess;
};

// One program run of a round: its command line and, for zparts, the part
// it leaves out (null: none).
struct TRun {
    std::string cmdline;
    const char* partsMode;
};

// The times of each run, one per round.
typedef std::vector<std::vector<double>> TTimes;

std::string Quoted(const std::string& s);
__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...);
std::string Ms(double ms);
std::string Sec(double ms);
std::string Signed(double ms);
std::string SignedPerEntry(double ms);
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b);
std::vector<double> Differences(const std::vector<double>& a, const std::vector<double>& b);
// Each value divided by divisor.
std::vector<double> Scaled(std::vector<double> values, double divisor);
// "**median** (lowest to highest)" of the ratios.
std::string RatioCell(const std::vector<double>& ratios);
std::string ResultCell(double value, double target);
// A row of a markdown table.
std::string Row(const std::vector<std::string>& cells);
// A row of the figures table, with the name of the benchmark that wrote it.
std::string FigureRow(const char* bench, const std::vector<std::string>& cells);
void Say(const std::string& text);

// Command lines of kelvo (or zparts) and of a baseline program (bare loop,
// window floor) over list, with the run's helper.
std::string KelvoRun(const TSettings& s, const char* exe, const std::string& options,
                     const std::string& list);
std::string BareRun(const TSettings& s, const char* exe, const std::string& options,
                    const std::string& list);

// Times one whole program run; the helpers it started are awaited after the
// clock stops. -1 when it failed.
double TimedRun(const TRun& run);
// The runs named by warmUp once, untimed, then every run once per round
// (s.reps rounds); every time also goes to times.txt in s.out.
bool TimeRounds(const TSettings& s, const std::vector<TRun>& runs, const std::vector<std::size_t>& warmUp,
                TTimes& times);
// Per further entry: (time with n entries - time with one) / (n - 1), per round.
std::vector<double> PerEntry(const std::vector<double>& full, const std::vector<double>& one, unsigned n);
// Runs "zbench <mode> <result file> <helper>" once per round; the numbers of each
// round's result line go to values, one vector per number.
bool ChildRounds(const TSettings& s, const char* mode, std::size_t count,
                 std::vector<std::vector<double>>& values);

// kelvo's progress window (a dialog captioned Zembra), once it is visible;
// null after timeoutMs.
HWND FindProgressWindow(DWORD timeoutMs);
// Presses a button of that window (BM_CLICK, which returns once the
// window's thread has handled it).
bool PressProgressButton(int id, DWORD timeoutMs);

// Fills ctx.inProcess once (the probe and dialog child runs).
bool MeasureInProcess(TContext& ctx);
// A sentence on what one text and one bar update cost, from those figures.
std::string UpdateCostsText(const TInProcess& p);

// The benchmarks: each adds its rows and tables to the report.
bool ProbeBench(TContext& ctx, TReport& r);
bool LaunchBench(TContext& ctx, TReport& r);
bool WindowFloorBench(TContext& ctx, TReport& r);
bool ListLoadBench(TContext& ctx, TReport& r);
bool SoakBench(TContext& ctx, TReport& r);
// The 64-bit program beside the 32-bit one (ArchBench.cpp).
bool Launch64Bench(TContext& ctx, TReport& r);
bool Floor64Bench(TContext& ctx, TReport& r);
bool Load64Bench(TContext& ctx, TReport& r);

// Child modes of zbench, each a fresh process.
int ProbeChild(const char* resultPath, const char* helperPath);
int DialogChild(const char* resultPath);
