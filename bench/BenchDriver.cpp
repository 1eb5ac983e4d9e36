// The bench driver and its table of benchmarks: every benchmark's name,
// what it measures, its targets, and whether the driver or a shell part of
// scripts/bench runs it. The driver runs those named on its command line,
// each against baselines measured in the same run, and writes each one's
// rows of the figures table (figures.md), what keeps them from their targets
// (gaps.md), its tables (details.md) and its time (seconds) to a folder of
// its own.
//   zbench run <out folder> <repetitions> [--entries=N] [--lines=N] [--x86-bin=<folder>] <name>...
//   zbench list <file>                     the table and the default sizes, for scripts/bench
//   zbench probe <result file> <helper>    a child of the probe benchmark
//   zbench dialog <result file> <helper>   the same, for the window floor's stand-in
//   zbench cancel [timeout ms]             presses Cancel on kelvo's progress window
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Benchmarks.h"
#include "Lists.h"
#include "support/TestSupport.h"

namespace {

// When a benchmark runs: in every run of scripts/bench, only when named, or
// (a 64-bit row, in a 64-bit prefix) whenever the benchmark it joins runs.
enum TWhen { EveryRun, WhenNamed, Joins };

struct TBenchmark {
    const char* name;
    TWhen when;
    const char* partner;  // Joins: the benchmark whose rows it adds to; else one whose results it reads
    const char* shellPart;  // a shell part's file in bench/ (it defines <name>_bench); else run
    bool (*run)(const TSettings& s, TReport& r);
    TTarget targets[MaxTargets];
    const char* measures;
    const char* baseline;
    const char* children;  // the programs it starts, beside the helper
};

const TBenchmark Benchmarks[] = {
    {"probe", EveryRun, nullptr, nullptr, ProbeBench, {},
     "inside one process: showing the progress window, what one text and one bar update cost both threads, "
     "an entry at the pace of a `/W` run, real starts with each kind of update (none, both, text, bar, both "
     "with the window hidden), one readiness probe",
     "none (absolute figures)", "zbench.exe probe, zbench.exe dialog"},
    {"launch", EveryRun, nullptr, nullptr, LaunchBench,
     {{"overhead", "1.05", "", OrLess}, {"start-up", "1.2", "", OrLess}},
     "a list run with `/W /F:0` and `/W /P /F:0`; start-up with one entry; where the time goes, from the same "
     "runs by the bare loop loading user32, the bare loop holding more memory, kelvo without its window and "
     "kelvo never updating it",
     "`bareloop.exe`: the same starts as kelvo makes them, no window",
     "kelvo.exe, zparts.exe, bareloop.exe, bareloop_imports.exe"},
    {"floor", EveryRun, nullptr, nullptr, FloorBench,
     {{"overhead", "1.02", "", OrLess}, {"start-up", "1.10", "", OrLess}, {"updates", "0.15", " ms", OrLess}},
     "the same runs against the window floor; the window's updates per entry, kelvo against kelvo never "
     "updating its window",
     "`windowfloor.exe`: kelvo's dialog from kelvo's resources, shown as kelvo shows it and never updated, "
     "then the bare loop's starts",
     "kelvo.exe, zparts.exe, windowfloor.exe"},
    {"load", EveryRun, nullptr, nullptr, LoadBench,
     {{"loading", "1.5", "", OrLess}, {"memory", "1.3", "", OrLess}, {"ASCII memory", "3", "", OrLess}},
     "a big list in ASCII, ANSI, UTF-8 and UTF-16 LE loaded by `TvxStringList::LoadFromFile`, step by step; "
     "the memory held while loaded",
     "a `ReadFile` loop in the reader's 64 KiB blocks; the entries as UTF-16 (ASCII: the file)", "listload.exe"},
    {"names", EveryRun, nullptr, nullptr, NamesBench, {{"names", "1.25", "", OrLess}},
     "kelvo.exe given 8,000 names (and 2,000, and one) as arguments, `/W /F:0`, from its start to its progress "
     "window showing",
     "the same 8,000 names in a list file (`/L`)", "kelvo.exe"},
    {"report", EveryRun, nullptr, nullptr, ReportBench,
     {{"long names", "2", "", OrLess}, {"time", "1", " s", OrLess}},
     "the end-of-run report of 1,000 failed entries of 1,000 characters, from kelvo's start until the window "
     "is the report",
     "the same report of 1,000 names of 40 characters", "kelvo.exe"},
    {"wait", EveryRun, "probe", "WaitBench.sh", nullptr, {{"CPU", "0.02", "", Under}},
     "kelvo's CPU while it waits for a program that never appears, from `/proc` of its Linux process; the "
     "wineserver's beside it; one readiness probe's CPU, from `probe`, explains it",
     "the time waited", "kelvo.exe, zbench.exe cancel"},
    {"exe", EveryRun, nullptr, "ExeBench.sh", nullptr,
     {{"size", "65536", " bytes", OrLess},
      {"DLLs",
       "kernel32.dll user32.dll gdi32.dll shell32.dll advapi32.dll comctl32.dll comdlg32.dll ole32.dll "
       "oleaut32.dll shlwapi.dll msvcrt.dll version.dll uxtheme.dll",
       "", OnlyFrom}},
     "each kelvo.exe (x86, x64) stripped, and the DLLs it imports",
     "none (the size target); the DLLs that come with Windows", "none"},
    {"soak", WhenNamed, nullptr, nullptr, SoakBench,
     {{"handle drift", "16", "", OrLess}, {"memory drift", "256", " KiB", OrLess}},
     "kelvo's handles and private bytes over a long run with `/W`, and a shorter one with `/W /P` where every "
     "other helper stays until Skip is pressed (the rows give the starts); every start must be logged",
     "the first sample", "kelvo.exe"},
    {"launch64", Joins, "launch", nullptr, Launch64Bench, {{"per entry", "1.05", "", OrLess}},
     "per entry, the 64-bit kelvo.exe against the 32-bit one, round by round", "the 32-bit kelvo.exe (WoW64)",
     "kelvo.exe of both builds"},
    {"floor64", Joins, "floor", nullptr, Floor64Bench, {{"per entry", "1.05", "", OrLess}},
     "per entry over each one's own window floor, 64-bit and 32-bit", "the 32-bit kelvo.exe (WoW64)",
     "kelvo.exe and windowfloor.exe of both builds"},
    {"load64", Joins, "load", nullptr, Load64Bench, {},
     "list loading and the heap asked for per entry, the 64-bit loader against the 32-bit one",
     "the 32-bit loader (WoW64)", "listload.exe of both builds"},
};

// A benchmark the driver runs (not a shell part).
const TBenchmark* FindBenchmark(const char* name)
{
    for (const TBenchmark& b : Benchmarks) {
        if (b.run && std::strcmp(b.name, name) == 0)
            return &b;
    }
    return nullptr;
}

const char* const WhenNames[] = {"every run", "when named", "joins"};
const char* const FormNames[] = {"or less", "under", "only from"};

// "1.05 or less", "under 0.02", "only from kernel32.dll ...".
std::string TargetText(const TTarget& t)
{
    if (t.form == OrLess)
        return Format("%s%s or less", t.bound, t.unit);
    return Format("%s %s%s", FormNames[t.form], t.bound, t.unit);
}

int Usage()
{
    std::fprintf(stderr, "usage: zbench run <out folder> <repetitions> [--entries=N] [--lines=N] "
                         "[--x86-bin=<folder>] <name>...\n       zbench list <file>\n"
                         "       zbench probe|dialog <result file> <helper>\n"
                         "       zbench cancel [timeout ms]\nbenchmarks (run by scripts/bench):\n");
    for (const TBenchmark& b : Benchmarks) {
        std::string targets;
        for (const TTarget& t : b.targets) {
            if (t.key)
                targets += std::string(targets.empty() ? "" : "; ") + t.key + " " + TargetText(t);
        }
        std::string runs = WhenNames[b.when];
        if (b.partner)
            runs += std::string(b.when == Joins ? " " : ", with ") + b.partner;
        if (b.shellPart)
            runs += std::string(", a shell part (bench/") + b.shellPart + ")";
        std::fprintf(stderr, "  %-9s %s; against %s%s%s; starts %s; runs %s\n", b.name, b.measures, b.baseline,
                     targets.empty() ? "" : "; targets: ", targets.c_str(), b.children, runs.c_str());
    }
    return 2;
}

// The table and the default sizes as tab-separated lines, for scripts/bench
// and bench-results.py:
//   size <what> <value>
//   benchmark <name> <when> <partner or -> <shell part or -> <measures> <baseline> <children>
//   target <name> <key> <bound> <unit> <form>
int List(const char* path)
{
    const TSettings defaults;
    std::string text = Format("size\treps\t%d\nsize\tentries\t%u\nsize\tlines\t%u\nsize\twait seconds\t%u\n",
                              defaults.reps, defaults.entries, defaults.lines, defaults.waitSeconds);
    for (const TBenchmark& b : Benchmarks) {
        text += Format("benchmark\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", b.name, WhenNames[b.when],
                       b.partner ? b.partner : "-", b.shellPart ? b.shellPart : "-", b.measures, b.baseline,
                       b.children);
    }
    for (const TBenchmark& b : Benchmarks) {
        for (const TTarget& t : b.targets) {
            if (t.key)
                text += Format("target\t%s\t%s\t%s\t%s\t%s\n", b.name, t.key, t.bound, t.unit, FormNames[t.form]);
        }
    }
    WriteBytes(path, text);
    return ReadBytes(path) == text ? 0 : 1;
}

// A fresh temporary folder with the helper copy, which ends at once and
// writes no log unless a benchmark says otherwise.
bool PrepareRun(TSettings& s)
{
    s.temp = MakeTempDir("bench");
    s.helper = s.temp + HelperImage;
    if (s.temp.empty() || !CopyFileA(HelperPath().c_str(), s.helper.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot copy the helper to %s\n", s.helper.c_str());
        return false;
    }
    for (const char* var : {"ZHELPER_LOG", "ZHELPER_EXITLOG", "ZHELPER_ARGVLOG"})
        SetEnvironmentVariableA(var, nullptr);
    SetHelperMode("exit");
    return true;
}

int Run(TSettings s, const std::vector<const TBenchmark*>& chosen)
{
    if (!PrepareRun(s))
        return 1;
    const std::string out = s.out;
    bool ok = true;
    for (const TBenchmark* b : chosen) {
        Say(std::string("== ") + b->name + "\n");
        s.out = out + b->name + "\\";
        s.targets = b->targets;
        CreateDirectoryA(s.out.c_str(), nullptr);
        TReport r;
        r.bench = b->when == Joins ? b->partner : b->name;
        double t0 = NowMs();
        bool done = b->run(s, r);
        WriteBytes(s.out + "seconds", Format("%.0f\n", (NowMs() - t0) / 1000));
        // A failed benchmark leaves no figures, so that none of its old
        // ones are taken for new, and says that it failed.
        if (!done) {
            std::fprintf(stderr, "benchmark %s failed\n", b->name);
            r = TReport();
            WriteBytes(s.out + "failed", "");
        }
        WriteBytes(s.out + "figures.md", r.figures);
        WriteBytes(s.out + "gaps.md", r.gaps);
        WriteBytes(s.out + "details.md", r.details);
        ok = ok && done;
    }
    // Its lists run to megabytes: nothing of the run stays in the prefix.
    RemoveTree(WideFromAnsi(s.temp));
    return ok ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "run") == 0) {
        TSettings s;
        s.out = argv[2];
        if (s.out.back() != '\\')
            s.out += '\\';
        s.reps = std::atoi(argv[3]);
        std::vector<const TBenchmark*> chosen;
        for (int i = 4; i < argc; ++i) {
            if (std::strncmp(argv[i], "--entries=", 10) == 0)
                s.entries = static_cast<unsigned>(std::atoi(argv[i] + 10));
            else if (std::strncmp(argv[i], "--lines=", 8) == 0)
                s.lines = static_cast<unsigned>(std::atoi(argv[i] + 8));
            else if (std::strncmp(argv[i], "--x86-bin=", 10) == 0)
                s.x86Bin = std::string(argv[i] + 10) + "\\";
            else if (const TBenchmark* b = FindBenchmark(argv[i]))
                chosen.push_back(b);
            else
                return Usage();
        }
        if (s.reps < 1 || s.entries < 2 || s.lines < 1 || chosen.empty())
            return Usage();
        return Run(s, chosen);
    }
    if (argc == 3 && std::strcmp(argv[1], "list") == 0)
        return List(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "probe") == 0)
        return ProbeChild(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "dialog") == 0)
        return DialogChild(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "cancel") == 0) {
        DWORD timeout = argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) : 10000;
        for (DWORD start = GetTickCount(); GetTickCount() - start < timeout; Sleep(20)) {
            HWND wnd = FindWindowA("#32770", "Zembra");
            if (wnd && IsWindowVisible(wnd)) {
                SendMessageA(GetDlgItem(wnd, IDC_CANCEL), BM_CLICK, 0, 0);
                return 0;
            }
        }
        return 1;
    }
    return Usage();
}
