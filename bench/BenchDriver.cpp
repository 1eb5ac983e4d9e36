// The bench driver: runs the benchmarks named on its command line, each
// against baselines measured in the same run, and writes each one's rows of
// the figures table (figures.md), what keeps them from their targets
// (gaps.md) and its tables (details.md) to a folder of its own.
//   zbench run <out folder> <repetitions> [--entries=N] [--lines=N] [--x86-bin=<folder>] <name>...
//   zbench probe <result file> <helper>    a child of the probe benchmark
//   zbench dialog <result file> <helper>   the same, for the window floor's stand-in
//   zbench cancel [timeout ms]             presses Cancel on kelvo's progress window
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Benchmarks.h"
#include "support/TestSupport.h"

namespace {

struct TBenchmark {
    const char* name;
    const char* measures;
    const char* baseline;
    const char* children;  // the programs it starts, beside the helper
    bool (*run)(const TSettings& s, TReport& r);
};

const TBenchmark Benchmarks[] = {
    {"probe", "costs inside one process: the window, its updates, real starts, one readiness probe",
     "none (absolute figures)", "zbench.exe probe, zbench.exe dialog", ProbeBench},
    {"launch", "launch overhead and start-up of kelvo.exe, and where its time goes", "the bare loop",
     "kelvo.exe, zparts.exe, bareloop.exe, bareloop_imports.exe", LaunchBench},
    {"floor", "launch overhead, start-up and the updates' cost against the window floor", "the window floor",
     "kelvo.exe, zparts.exe, windowfloor.exe", FloorBench},
    {"load", "list loading and its memory, four encodings", "a ReadFile loop over the same file", "listload.exe",
     LoadBench},
    {"soak", "kelvo's handles and memory over 5,500 real starts", "the first sample", "kelvo.exe", SoakBench},
    {"launch64", "per entry, the 64-bit kelvo.exe against the 32-bit one (rows of launch)", "the 32-bit kelvo.exe",
     "kelvo.exe of both builds", Launch64Bench},
    {"floor64", "per entry over each one's own window floor (rows of floor)", "the 32-bit kelvo.exe",
     "kelvo.exe and windowfloor.exe of both builds", Floor64Bench},
    {"load64", "list loading, the 64-bit loader against the 32-bit one (rows of load)", "the 32-bit loader",
     "listload.exe of both builds", Load64Bench},
};

const TBenchmark* FindBenchmark(const char* name)
{
    for (const TBenchmark& b : Benchmarks) {
        if (std::strcmp(b.name, name) == 0)
            return &b;
    }
    return nullptr;
}

int Usage()
{
    std::fprintf(stderr, "usage: zbench run <out folder> <repetitions> [--entries=N] [--lines=N] "
                         "[--x86-bin=<folder>] <name>...\n       zbench probe|dialog <result file> <helper>\n"
                         "       zbench cancel [timeout ms]\nbenchmarks:\n");
    for (const TBenchmark& b : Benchmarks)
        std::fprintf(stderr, "  %-9s %s; against %s; starts %s\n", b.name, b.measures, b.baseline, b.children);
    return 2;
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
        CreateDirectoryA(s.out.c_str(), nullptr);
        TReport r;
        bool done = b->run(s, r);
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
