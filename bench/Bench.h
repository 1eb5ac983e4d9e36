// The bench driver's shared pieces: the settings of a run, the cells and
// rows of the results tables, and timing whole programs round by round.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

const DWORD RunTimeout = 300000;
// A copy of the test helper under a name no other program uses, so that
// the leftovers of a run can be found and awaited by name.
extern const char* const HelperImage;

// A target of a benchmark's figures, from its row of the driver's table:
// the figure it bounds (the benchmark asks for it by that key), the bound
// as the results write it, and the figure's unit (with its leading blank).
enum TTargetForm { OrLess, Under, OnlyFrom };
struct TTarget {
    const char* key;
    const char* bound;
    const char* unit;
    TTargetForm form;
};
const int MaxTargets = 3;

// The sizes are the defaults of every run: scripts/bench takes them from
// "zbench list".
struct TSettings {
    std::string out;     // this benchmark's result folder, trailing backslash
    int reps = 5;
    unsigned entries = 200;
    unsigned lines = 1000000;
    unsigned waitSeconds = 10;  // the wait benchmark's (a shell part)
    const TTarget* targets = nullptr;  // the benchmark's row's, MaxTargets of them
    std::string temp;    // this run's folder, trailing backslash
    std::string helper;  // the helper copy in it
    std::string x86Bin;  // the 32-bit build's programs (64-bit driver), trailing backslash
};

// What a benchmark writes: rows of the figures table, lines on what keeps
// a figure from its target, and tables of where the time goes.
struct TReport {
    const char* bench = "";  // the name in its figures' last column
    std::string figures, gaps, details;
};

// The benchmark's target for key; a key its row lacks ends the driver.
const TTarget& Target(const TSettings& s, const char* key);

__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...);
std::string Ms(double ms);
std::string Sec(double ms);
std::string Signed(double ms);
void Say(const std::string& text);
double Median(std::vector<double> values);
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b);
std::vector<double> Differences(const std::vector<double>& a, const std::vector<double>& b);
std::vector<double> Scaled(std::vector<double> values, double divisor);
// Per further entry: (time with n entries - time with one) / (n - 1), per round.
std::vector<double> PerEntry(const std::vector<double>& full, const std::vector<double>& one, unsigned n);
// "**median** (lowest to highest)", the median followed by unit.
std::string RatioCell(const std::vector<double>& values, const char* unit = "");
std::string ResultCell(double value, double target);
// A row of a markdown table.
std::string Row(const std::vector<std::string>& cells);
// A row of the figures table whose ratio cell is the median of values
// against target, as written in "<bound><unit> or less"; when it misses, a
// line of the gaps with why.
void AddFigure(TReport& r, const std::string& label, const std::string& measured, const std::string& baseline,
               const std::vector<double>& values, const TTarget& target, const std::string& why = "");
// A row of the figures table with the cells as given, and the name of the
// benchmark that wrote it.
void AddRow(TReport& r, std::vector<std::string> cells);

// Waits until no helper (HelperImage) runs; kills those left after timeoutMs.
void WaitHelpersGone(DWORD timeoutMs = 30000);
// Times one whole program run (ZPARTS_MODE set to parts); the helpers it
// started are awaited after the clock stops. -1 when it failed.
double TimedRun(const std::string& cmdline, const char* parts = nullptr);

// A program of a timed comparison: kelvo's command line (kelvo.exe, or
// zparts.exe with the part it leaves out) or a baseline's, with options.
struct TProgram {
    std::string name;
    std::string exe;
    bool kelvo;
    const char* parts;
    std::string options;
    bool waits;  // also timed with /W /P
};
// Its times, one per round: one entry with /W, the full list with /W, and
// the full list with /W /P.
struct TTimes {
    std::vector<double> one, full, wait;
};
// Each program's one-entry run once, untimed (the file cache), then every
// run of every program once per round; every time also goes to times.txt.
bool TimePrograms(const TSettings& s, const std::vector<TProgram>& programs, std::vector<TTimes>& t);
