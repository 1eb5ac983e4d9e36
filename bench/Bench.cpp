#include "Bench.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Lists.h"
#include "support/TestSupport.h"

const char* const HelperImage = "zbexit.exe";

std::string Format(const char* fmt, ...)
{
    char text[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string Ms(double ms) { return Format("%.1f ms", ms); }
std::string Sec(double ms) { return Format("%.3f s", ms / 1000); }
std::string Signed(double ms) { return Format("%+.1f ms", ms); }

void Say(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

std::vector<double> PerEntry(const std::vector<double>& full, const std::vector<double>& one, unsigned n)
{
    return Scaled(Differences(full, one), n > 1 ? n - 1 : 1);
}

std::string RatioCell(const std::vector<double>& values, const char* unit)
{
    if (values.empty())
        return "-";
    auto range = std::minmax_element(values.begin(), values.end());
    return Format("**%.3f%s** (%.3f to %.3f)", Median(values), unit, *range.first, *range.second);
}

std::string ResultCell(double value, double target)
{
    return value <= target ? "met" : Format("not met: %.3f over", value - target);
}

std::string Row(const std::vector<std::string>& cells)
{
    std::string row = "|";
    for (const std::string& c : cells)
        row += " " + c + " |";
    return row + "\n";
}

const TTarget& Target(const TSettings& s, const char* key)
{
    for (int i = 0; s.targets && i < MaxTargets && s.targets[i].key; ++i) {
        if (std::strcmp(s.targets[i].key, key) == 0)
            return s.targets[i];
    }
    std::fprintf(stderr, "the benchmark's row has no target \"%s\"\n", key);
    ExitProcess(3);
}

void AddRow(TReport& r, std::vector<std::string> cells)
{
    cells.push_back(std::string("`") + r.bench + "`");
    r.figures += Row(cells);
}

void AddFigure(TReport& r, const std::string& label, const std::string& measured, const std::string& baseline,
               const std::vector<double>& values, const TTarget& target, const std::string& why)
{
    const char* unit = target.unit;
    double m = Median(values), bound = std::atof(target.bound);
    AddRow(r, {label, measured, baseline, RatioCell(values, unit), Format("%s%s or less", target.bound, unit),
               ResultCell(m, bound)});
    if (m > bound)
        r.gaps += Format("- **%s**: %.3f%s, %.3f%s over the target. ", label.c_str(), m, unit, m - bound, unit) +
                  why + "\n";
}

namespace {

bool HelperRuns()
{
    std::wstring image = WideFromAnsi(HelperImage);
    for (const PROCESSENTRY32W& entry : ProcessList())
        if (lstrcmpiW(entry.szExeFile, image.c_str()) == 0)
            return true;
    return false;
}

}

void WaitHelpersGone(DWORD timeoutMs)
{
    for (DWORD start = GetTickCount(); HelperRuns(); Sleep(20)) {
        if (GetTickCount() - start >= timeoutMs) {
            std::fprintf(stderr, "helpers left running after %lu ms are killed\n", timeoutMs);
            KillImage(HelperImage);
            return;
        }
    }
}

namespace {

std::string RunLine(const TSettings& s, const TProgram& p, bool wait, const std::string& list)
{
    if (p.kelvo)
        return Quoted(p.exe) + (wait ? " /W /P /F:0" : " /W /F:0") + " /X:" + Quoted(s.helper) + " /L:" +
               Quoted(list);
    std::string options = (wait ? " /P" : "") + (p.options.empty() ? "" : " " + p.options);
    return Quoted(p.exe) + options + " " + Quoted(s.helper) + " " + Quoted(list);
}

}

double TimedRun(const std::string& cmdline, const char* parts)
{
    SetEnvironmentVariableA("ZPARTS_MODE", parts);
    TChild child;
    DWORD code = 1;
    double t0 = NowMs();
    bool ended = child.Start(cmdline) && child.Wait(RunTimeout, &code);
    double ms = NowMs() - t0;
    if (!ended)
        child.Kill();
    // The next run starts on a quiet machine.
    WaitHelpersGone();
    if (ended && code == 0)
        return ms;
    // kelvo ends with the error of its last failed start: such a run did
    // not start every entry, and its time says nothing. No run is made
    // again until it passes: the benchmark fails with the reason.
    std::fprintf(stderr, "run %s (exit code %lu): %s\n", ended ? "failed" : "did not end", code,
                 cmdline.c_str());
    return -1;
}

bool TimePrograms(const TSettings& s, const std::vector<TProgram>& programs, std::vector<TTimes>& t)
{
    std::string one = s.temp + "one.lst", full = s.temp + "full.lst";
    if (!WriteList(one, 1) || !WriteList(full, s.entries))
        return false;
    bool ok = true;
    for (const TProgram& p : programs)
        ok = ok && TimedRun(RunLine(s, p, false, one), p.parts) >= 0;
    t.assign(programs.size(), TTimes());
    std::string log;
    for (int round = 0; ok && round < s.reps; ++round) {
        for (std::size_t i = 0; ok && i < programs.size(); ++i) {
            const TProgram& p = programs[i];
            struct { std::vector<double>* times; bool wait; const std::string* list; } runs[] = {
                {&t[i].one, false, &one}, {&t[i].full, false, &full}, {&t[i].wait, true, &full}};
            for (auto& run : runs) {
                if (run.wait && !p.waits)
                    continue;
                std::string line = RunLine(s, p, run.wait, *run.list);
                double ms = TimedRun(line, p.parts);
                ok = ms >= 0;
                run.times->push_back(ms);
                log += Format("%d %.1f %s %s\n", round, ms, p.parts ? p.parts : "-", line.c_str());
            }
        }
    }
    DeleteFileA(one.c_str());
    DeleteFileA(full.c_str());
    WriteBytes(s.out + "times.txt", log);
    return ok;
}
