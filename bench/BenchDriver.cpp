// The benchmark driver: runs the benchmarks named on its command line,
// each against baselines measured in the same run, round by round after
// untimed warm-up runs, and writes each one's figures to a folder of its own.
//   zbench run <out folder> <repetitions> [--entries=N] [--lines=N] [--x86-bin=<folder>] <name>...
//       for each name, writes <out folder>\<name>\figures.md (rows of the
//       figures table), gaps.md (what keeps a figure from its target) and
//       details.md (where the time goes); launch64, floor64 and load64 (a
//       64-bit driver) also run the 32-bit programs of the x86-bin folder
//   zbench probe <result file> <helper>
//       costs measured inside one process (a child of the probe benchmark)
//   zbench dialog <result file> <helper>
//       the progress dialog shown by a stand-in that blocks until it exists
//   zbench cancel [timeout ms]
//       presses Cancel on kelvo's progress window
#include "BenchDriver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchSupport.h"
#include "resources/resource.h"

const char* const HelperImage = "zbexit.exe";

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string Format(const char* fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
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

std::vector<double> Scaled(std::vector<double> values, double divisor)
{
    for (double& v : values)
        v /= divisor;
    return values;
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

std::string FigureRow(const char* bench, const std::vector<std::string>& cells)
{
    std::vector<std::string> all = cells;
    all.push_back(std::string("`") + bench + "`");
    return Row(all);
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

double TimedRun(const TRun& run)
{
    SetEnvironmentVariableA("ZPARTS_MODE", run.partsMode);
    DWORD code = 0;
    double ms = TimeRun(run.cmdline, RunTimeout, &code);
    // The next run starts on a quiet machine.
    WaitImageGone(HelperImage, 30000);
    if (ms < 0 || code != 0) {
        std::fprintf(stderr, "run failed (exit code %lu): %s\n", code, run.cmdline.c_str());
        return -1;
    }
    return ms;
}

bool TimeRounds(const TSettings& s, const std::vector<TRun>& runs, const std::vector<std::size_t>& warmUp,
                TTimes& times)
{
    // Untimed first: the programs then start from the file cache.
    for (std::size_t i : warmUp) {
        if (TimedRun(runs[i]) < 0)
            return false;
    }
    times.assign(runs.size(), std::vector<double>());
    for (int round = 0; round < s.reps; ++round) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            double ms = TimedRun(runs[i]);
            if (ms < 0)
                return false;
            times[i].push_back(ms);
        }
    }
    // Every time, for a look at the spread: one line per run.
    std::string text;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (double ms : times[i])
            text += Format("%.1f ", ms);
        text += std::string(runs[i].partsMode ? runs[i].partsMode : "-") + " " + runs[i].cmdline + "\n";
    }
    return WriteBytes(s.out + "times.txt", text);
}

std::vector<double> PerEntry(const std::vector<double>& full, const std::vector<double>& one, unsigned n)
{
    return Scaled(Differences(full, one), n > 1 ? n - 1 : 1);
}

bool ChildRounds(const TSettings& s, const char* mode, std::size_t count,
                 std::vector<std::vector<double>>& values)
{
    std::string result = s.temp + mode + ".txt";
    std::string cmdline = Quoted(BinDir() + "zbench.exe") + " " + mode + " " + Quoted(result) + " " +
                          Quoted(s.helper);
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

HWND FindProgressWindow(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        HWND wnd = FindWindowA("#32770", "Zembra");
        if (wnd && IsWindowVisible(wnd))
            return wnd;
        if (GetTickCount() - start >= timeoutMs)
            return nullptr;
        Sleep(20);
    }
}

bool PressProgressButton(int id, DWORD timeoutMs)
{
    HWND wnd = FindProgressWindow(timeoutMs);
    if (!wnd)
        return false;
    SendMessageA(GetDlgItem(wnd, id), BM_CLICK, 0, 0);
    return true;
}

namespace {

struct TBenchmark {
    const char* name;
    bool (*run)(TContext& ctx, TReport& r);
};

const TBenchmark Benchmarks[] = {
    {"probe", ProbeBench},
    {"launch", LaunchBench},
    {"floor", WindowFloorBench},
    {"load", ListLoadBench},
    {"soak", SoakBench},
    {"launch64", Launch64Bench},
    {"floor64", Floor64Bench},
    {"load64", Load64Bench},
};

const TBenchmark* FindBenchmark(const char* name)
{
    for (const TBenchmark& b : Benchmarks) {
        if (std::strcmp(b.name, name) == 0)
            return &b;
    }
    return nullptr;
}

// A fresh temporary folder with the helper copy; the helper ends at once
// and writes no log unless a benchmark says otherwise.
bool PrepareRun(TSettings& s)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    s.temp = std::string(temp) + "zembra-bench-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(s.temp.c_str(), nullptr);
    s.helper = s.temp + HelperImage;
    if (!CopyFileA((BinDir() + "zhelper.exe").c_str(), s.helper.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot copy the helper to %s\n", s.helper.c_str());
        return false;
    }
    SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_EXITLOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_ARGVLOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_MODE", "exit");
    return true;
}

int Run(TSettings base, const std::vector<const TBenchmark*>& chosen)
{
    TContext ctx;
    ctx.s = base;
    if (!PrepareRun(ctx.s))
        return 1;
    bool ok = true;
    for (const TBenchmark* b : chosen) {
        Say(std::string("== ") + b->name + "\n");
        ctx.s.out = base.out + b->name + "\\";
        CreateDirectoryA(ctx.s.out.c_str(), nullptr);
        TReport r;
        bool done = b->run(ctx, r);
        if (!done)
            std::fprintf(stderr, "benchmark %s failed\n", b->name);
        // A failed benchmark leaves no figures, so that none of its old
        // ones are taken for new, and says that it failed.
        WriteBytes(ctx.s.out + "figures.md", done ? r.figures : std::string());
        WriteBytes(ctx.s.out + "gaps.md", done ? r.gaps : std::string());
        WriteBytes(ctx.s.out + "details.md", done ? r.details : std::string());
        if (!done)
            WriteBytes(ctx.s.out + "failed", "failed\n");
        ok = ok && done;
    }
    WaitImageGone(HelperImage, 10000);
    DeleteFileA(ctx.s.helper.c_str());
    RemoveDirectoryA(ctx.s.temp.c_str());
    return ok ? 0 : 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: zbench run <out folder> <repetitions> [--entries=N] [--lines=N] [--x86-bin=<folder>] <name>...\n"
                         "       zbench probe <result file> <helper>\n"
                         "       zbench dialog <result file> <helper>\n"
                         "       zbench cancel [timeout ms]\n"
                         "names:");
    for (const TBenchmark& b : Benchmarks)
        std::fprintf(stderr, " %s", b.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "run") == 0) {
        TSettings s;
        s.out = argv[2];
        if (!s.out.empty() && s.out.back() != '\\')
            s.out += '\\';
        s.reps = std::atoi(argv[3]);
        std::vector<const TBenchmark*> chosen;
        for (int i = 4; i < argc; ++i) {
            if (std::strncmp(argv[i], "--entries=", 10) == 0) {
                s.entries = static_cast<unsigned>(std::atoi(argv[i] + 10));
            } else if (std::strncmp(argv[i], "--x86-bin=", 10) == 0) {
                s.x86Bin = std::string(argv[i] + 10) + "\\";
            } else if (std::strncmp(argv[i], "--lines=", 8) == 0) {
                s.lines = static_cast<unsigned>(std::atoi(argv[i] + 8));
            } else if (const TBenchmark* b = FindBenchmark(argv[i])) {
                chosen.push_back(b);
            } else {
                std::fprintf(stderr, "no benchmark named %s\n", argv[i]);
                return Usage();
            }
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
        return PressProgressButton(IDC_CANCEL, timeout) ? 0 : 1;
    }
    return Usage();
}
