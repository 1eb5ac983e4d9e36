// The "soak" benchmark: long real runs of kelvo.exe, watching whether its
// process keeps handles or memory. 5,000 starts with /W /F:0 of a helper
// that ends at once; then 500 with /W /P /F:0 where every other helper stays
// until the driver presses Skip on the progress window (and then closes it)
// and the others end on their own. kelvo's handle count (GetProcessHandleCount)
// and memory are sampled every 500 starts (every 50 in the /P run); every
// start must leave one record in the helper's log.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "BenchDriver.h"
#include "BenchSupport.h"
#include "resources/resource.h"

namespace {

const unsigned WaitStarts = 5000, WaitEvery = 500;
const unsigned SkipStarts = 500, SkipEvery = 50;
// The flatness bounds: every sample after the first within these of it.
const double HandleBound = 8;
const double MemoryBoundMiB = 2;
// Skip presses per skipped entry before the run counts as stuck.
const int MaxPresses = 20;

// The helper's log, read as it grows: its complete records so far.
struct TLogTail {
    std::string path;
    unsigned long long offset = 0;
    std::string partial;
    std::vector<std::string> records;
};

void ReadLogTail(TLogTail& log)
{
    // A helper holds the log for a moment while it appends: try again later.
    HANDLE h = CreateFileA(log.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(log.offset);
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        log.offset += got;
        log.partial.append(buffer, got);
    }
    CloseHandle(h);
    std::size_t start = 0, end;
    while ((end = log.partial.find('\n', start)) != std::string::npos) {
        log.records.push_back(log.partial.substr(start, end - start));
        start = end + 1;
    }
    log.partial.erase(0, start);
}

DWORD RecordPid(const std::string& record) { return static_cast<DWORD>(std::strtoul(record.c_str(), nullptr, 10)); }

// The command line field of a record (the fifth).
std::string RecordCommandLine(const std::string& record)
{
    std::size_t at = 0;
    for (int field = 0; field < 4 && at != std::string::npos; ++field) {
        at = record.find('|', at);
        if (at != std::string::npos)
            ++at;
    }
    return at == std::string::npos ? std::string() : record.substr(at);
}

// The Linux process that runs the Windows process whose command line holds
// token: Wine shows a process's Windows command line, its words split by
// zero bytes, in /proc/<pid>/cmdline. 0 when none is found.
unsigned long LinuxPidOf(const std::string& token)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    unsigned long pid = 0;
    do {
        const char* name = found.cFileName;
        if (name[0] < '1' || name[0] > '9')
            continue;
        std::string cmdline = ReadBytes(std::string("Z:\\proc\\") + name + "\\cmdline");
        if (cmdline.find(token) != std::string::npos && cmdline.find("kelvo.exe") != std::string::npos)
            pid = std::strtoul(name, nullptr, 10);
    } while (!pid && FindNextFileA(search, &found));
    FindClose(search);
    return pid;
}

// A "Name:   1234 kB" line of /proc/<pid>/status, in bytes; -1 when missing.
double StatusField(const std::string& status, const char* field)
{
    std::size_t at = status.find(std::string("\n") + field + ":");
    if (at == std::string::npos)
        return -1;
    return 1024.0 * std::strtod(status.c_str() + at + std::strlen(field) + 2, nullptr);
}

struct TSample {
    unsigned starts;
    double handles;
    double privateBytes;    // PrivateUsage, as the system reports it
    double workingSet;      // WorkingSetSize
    double vmRss, vmData;   // of the Linux process, -1 without one
};

struct TProcessWatch {
    HANDLE process = nullptr;  // opened for the queries, by id
    unsigned long linuxPid = 0;
};

bool TakeSample(const TProcessWatch& w, unsigned starts, std::vector<TSample>& samples)
{
    TSample s = {starts, -1, -1, -1, -1, -1};
    DWORD handles = 0;
    if (GetProcessHandleCount(w.process, &handles))
        s.handles = handles;
    PROCESS_MEMORY_COUNTERS_EX m = {};
    m.cb = sizeof m;
    if (GetProcessMemoryInfo(w.process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m)) {
        s.privateBytes = static_cast<double>(m.PrivateUsage);
        s.workingSet = static_cast<double>(m.WorkingSetSize);
    }
    if (w.linuxPid) {
        std::string status = ReadBytes("Z:\\proc\\" + std::to_string(w.linuxPid) + "\\status");
        s.vmRss = StatusField(status, "VmRSS");
        s.vmData = StatusField(status, "VmData");
    }
    if (s.handles < 0)
        return false;
    samples.push_back(s);
    return true;
}

// Closes a helper left running: WM_CLOSE to its windows, then, if it has
// not ended within a few seconds, TerminateProcess. True when it was still
// running (so the Skip, not its end, moved the run on).
struct TCloseTarget {
    DWORD pid;
};

BOOL CALLBACK CloseWindowsOf(HWND wnd, LPARAM param)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid == reinterpret_cast<TCloseTarget*>(param)->pid)
        PostMessageA(wnd, WM_CLOSE, 0, 0);
    return TRUE;
}

bool CloseHelper(DWORD pid)
{
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!h)
        return false;
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    if (running) {
        TCloseTarget target = {pid};
        EnumWindows(CloseWindowsOf, reinterpret_cast<LPARAM>(&target));
        if (WaitForSingleObject(h, 5000) != WAIT_OBJECT_0) {
            TerminateProcess(h, 1);
            WaitForSingleObject(h, 5000);
        }
    }
    CloseHandle(h);
    return running;
}

struct TSoakRun {
    const char* name;
    std::vector<TSample> samples;
    unsigned entries = 0;
    unsigned records = 0;
    unsigned missing = 0;  // expected command lines without a record
    unsigned skipped = 0, presses = 0, helpersRunningAtSkip = 0;
    DWORD exitCode = 0;
    bool ended = false;
    unsigned long linuxPid = 0;
};

// A token no other process on the machine has in its command line.
std::string UniqueToken()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return "soak-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(c.QuadPart);
}

// Starts kelvo over the list; fills the watch (the process opened by its id).
bool StartKelvo(const std::string& cmdline, TProcessWatch& w, PROCESS_INFORMATION& pi,
                const std::string& token)
{
    std::string line = cmdline;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    w.process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pi.dwProcessId);
    w.linuxPid = LinuxPidOf(token);
    return w.process != nullptr;
}

// Counts the expected command lines that have no record.
unsigned MissingStarts(const TLogTail& log, const std::vector<std::string>& expected)
{
    std::multiset<std::string> seen;
    for (const std::string& record : log.records)
        seen.insert(RecordCommandLine(record));
    unsigned missing = 0;
    for (const std::string& cmdline : expected) {
        auto it = seen.find(cmdline);
        if (it == seen.end())
            ++missing;
        else
            seen.erase(it);
    }
    return missing;
}

// The /W run: kelvo starts every entry without waiting; the driver samples
// whenever the log has reached the next multiple of WaitEvery.
bool WaitRun(const TSettings& s, TSoakRun& run)
{
    std::string token = UniqueToken();
    std::string list = s.temp + token + ".lst", logPath = s.temp + token + ".log";
    run.entries = WaitStarts;
    if (!WriteList(list, WaitStarts))
        return false;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < WaitStarts; ++i)
        expected.push_back(Quoted(s.helper) + " " + Quoted(ListEntry(i)));
    SetEnvironmentVariableA("ZHELPER_LOG", logPath.c_str());
    SetEnvironmentVariableA("ZHELPER_MODE", "exit");
    Say(Format("soak: %u starts with /W /F:0...\n", WaitStarts));
    TProcessWatch w;
    PROCESS_INFORMATION pi = {};
    bool ok = StartKelvo(KelvoRun(s, "kelvo.exe", "/W /F:0", list), w, pi, token);
    run.linuxPid = w.linuxPid;
    TLogTail log;
    log.path = logPath;
    unsigned next = WaitEvery;
    DWORD start = GetTickCount();
    while (ok) {
        bool ended = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0;
        ReadLogTail(log);
        if (!ended && log.records.size() >= next && next < WaitStarts) {
            TakeSample(w, static_cast<unsigned>(log.records.size()), run.samples);
            next += WaitEvery;
        }
        if (ended)
            break;
        if (GetTickCount() - start > RunTimeout) {
            std::fprintf(stderr, "soak: kelvo did not end within %lu ms\n", RunTimeout);
            TerminateProcess(pi.hProcess, 1);
            ok = false;
        }
    }
    if (pi.hProcess) {
        run.ended = ok;
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (w.process)
        CloseHandle(w.process);
    // The last helpers write their records after kelvo has ended.
    WaitImageGone(HelperImage, 30000);
    ReadLogTail(log);
    run.records = static_cast<unsigned>(log.records.size());
    run.missing = MissingStarts(log, expected);
    SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
    DeleteFileA(list.c_str());
    DeleteFileA(logPath.c_str());
    return ok;
}

// The /P run: entry i ends on its own when i is even; an odd one carries
// "--mode=forever" (the helper reads its mode from its command line) and
// stays until the driver has pressed Skip and kelvo has started the next.
bool SkipRun(const TSettings& s, TSoakRun& run)
{
    std::string token = UniqueToken();
    std::string list = s.temp + token + ".lst", logPath = s.temp + token + ".log";
    run.entries = SkipStarts;
    std::string text;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < SkipStarts; ++i) {
        std::string entry = ListEntry(i) + (i % 2 ? " --mode=forever" : "");
        text += entry + "\r\n";
        expected.push_back(Quoted(s.helper) + " " + Quoted(entry));
    }
    if (!WriteBytes(list, text))
        return false;
    SetEnvironmentVariableA("ZHELPER_LOG", logPath.c_str());
    SetEnvironmentVariableA("ZHELPER_MODE", "exit");
    Say(Format("soak: %u starts with /W /P /F:0, every other one skipped...\n", SkipStarts));
    TProcessWatch w;
    PROCESS_INFORMATION pi = {};
    bool ok = StartKelvo(KelvoRun(s, "kelvo.exe", "/W /P /F:0", list), w, pi, token);
    run.linuxPid = w.linuxPid;
    HWND wnd = ok ? FindProgressWindow(30000) : nullptr;
    ok = ok && wnd;
    TLogTail log;
    log.path = logPath;
    for (unsigned i = 0; ok && i < SkipStarts; ++i) {
        // Entry i has started once its record is there.
        DWORD waitStart = GetTickCount();
        for (ReadLogTail(log); log.records.size() < i + 1; ReadLogTail(log)) {
            if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0 || GetTickCount() - waitStart > 30000) {
                std::fprintf(stderr, "soak: entry %u was never started\n", i);
                ok = false;
                break;
            }
        }
        if (!ok)
            break;
        if ((i + 1) % SkipEvery == 0 && i + 1 < SkipStarts)
            TakeSample(w, i + 1, run.samples);
        if (i % 2 == 0)
            continue;
        // Skip is only seen while kelvo waits for the program's end: a press
        // that comes before the wait is taken by the poll before it and
        // lost, so the press is repeated until the next entry starts (or,
        // after the last entry, kelvo ends).
        DWORD helper = RecordPid(log.records[i]);
        bool moved = false;
        for (int press = 0; !moved && press < MaxPresses; ++press) {
            SendMessageA(GetDlgItem(wnd, IDC_SKIP), BM_CLICK, 0, 0);
            ++run.presses;
            DWORD pressed = GetTickCount();
            while (!moved && GetTickCount() - pressed < 1000) {
                ReadLogTail(log);
                moved = log.records.size() > i + 1 ||
                        (i + 1 == SkipStarts && WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0);
                if (!moved)
                    Sleep(10);
            }
        }
        if (!moved) {
            std::fprintf(stderr, "soak: Skip did not move the run past entry %u\n", i);
            ok = false;
        }
        ++run.skipped;
        run.helpersRunningAtSkip += CloseHelper(helper) ? 1 : 0;
    }
    if (ok && WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "soak: kelvo did not end after the last entry\n");
        ok = false;
    }
    if (pi.hProcess) {
        if (!ok)
            TerminateProcess(pi.hProcess, 1);
        run.ended = ok;
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (w.process)
        CloseHandle(w.process);
    WaitImageGone(HelperImage, 30000);
    ReadLogTail(log);
    run.records = static_cast<unsigned>(log.records.size());
    run.missing = MissingStarts(log, expected);
    SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
    DeleteFileA(list.c_str());
    DeleteFileA(logPath.c_str());
    return ok;
}

// The largest distance of a later sample from the first, of one figure;
// -1 when the figure was not read.
double Drift(const std::vector<TSample>& samples, double TSample::*field)
{
    if (samples.empty() || samples[0].*field < 0)
        return -1;
    double most = 0;
    for (const TSample& s : samples) {
        double d = s.*field - samples[0].*field;
        if (d < 0)
            d = -d;
        if (d > most)
            most = d;
    }
    return most;
}

std::string Range(const std::vector<TSample>& samples, double TSample::*field, double unit, const char* fmt)
{
    double lo = samples[0].*field, hi = lo;
    for (const TSample& s : samples) {
        lo = std::min(lo, s.*field);
        hi = std::max(hi, s.*field);
    }
    return Format(fmt, lo / unit, hi / unit);
}

// The memory figure that is read: private bytes, or, where the system
// reports none (Wine gives 0), the Linux process's VmData and VmRSS.
bool UsesPrivateBytes(const std::vector<TSample>& samples)
{
    for (const TSample& s : samples) {
        if (s.privateBytes <= 0)
            return false;
    }
    return !samples.empty();
}

// Adds the run's rows and its table of samples; false when it has too few
// samples to tell.
bool ReportRun(const TSoakRun& run, const char* what, unsigned every, TReport& r)
{
    const double MiB = 1048576.0;
    bool flat = true;
    std::string label = Format("Soak, %u starts, %s", run.entries, what);
    std::string outcome = Format("%u of %u starts logged by the helper", run.records, run.entries);
    if (run.missing)
        outcome += Format(", %u expected command lines missing", run.missing);
    bool allLogged = run.records == run.entries && run.missing == 0 && run.ended && run.exitCode == 0;
    std::string result = allLogged ? "met" : Format("not met (exit code %lu)", run.exitCode);
    r.figures += FigureRow("soak", {label + ": every start logged", outcome,
                                    Format("%u entries", run.entries), "", "all, kelvo ends with 0", result});
    flat = flat && allLogged;
    if (run.samples.size() < 2) {
        r.figures += FigureRow("soak", {label + ": samples", Format("%u samples", static_cast<unsigned>(run.samples.size())), "", "",
                                        "2 or more", "not met"});
        return false;
    }
    double dh = Drift(run.samples, &TSample::handles);
    r.figures += FigureRow("soak", {label + ": kelvo's handle count",
                                    Range(run.samples, &TSample::handles, 1, "%.0f to %.0f") +
                                        Format(" over %u samples", static_cast<unsigned>(run.samples.size())),
                                    Format("first sample %.0f", run.samples[0].handles),
                                    Format("**%.0f** (largest drift)", dh), Format("within ±%.0f", HandleBound),
                                    dh <= HandleBound ? "met" : "not met"});
    flat = flat && dh <= HandleBound;
    std::vector<std::pair<const char*, double TSample::*>> memory;
    if (UsesPrivateBytes(run.samples))
        memory.push_back({"private bytes", &TSample::privateBytes});
    else
        memory = {{"VmData (Linux)", &TSample::vmData}, {"VmRSS (Linux)", &TSample::vmRss}};
    for (const auto& m : memory) {
        double d = Drift(run.samples, m.second);
        bool met = d >= 0 && d <= MemoryBoundMiB * MiB;
        r.figures += FigureRow("soak", {label + ": kelvo's " + m.first,
                                        d < 0 ? std::string("not read")
                                              : Range(run.samples, m.second, MiB, "%.2f to %.2f MiB"),
                                        d < 0 ? "" : Format("first sample %.2f MiB", run.samples[0].*m.second / MiB),
                                        d < 0 ? "" : Format("**%.2f MiB** (largest drift)", d / MiB),
                                        Format("within ±%.0f MiB", MemoryBoundMiB), met ? "met" : "not met"});
        flat = flat && met;
    }

    r.details += Format("#### %s\n\nSampled every %u starts (counted in the helper's log), after the "
                        "first up to the last before kelvo's end.",
                        label.c_str(), every);
    if (run.skipped)
        r.details += Format(" %u entries skipped with %u presses of Skip (a press is lost when it "
                            "comes before kelvo waits for the program); %u of those helpers were "
                            "still running when the run moved on, so Skip moved it.",
                            run.skipped, run.presses, run.helpersRunningAtSkip);
    r.details += "\n\n";
    r.details += Row({"starts", "handles", "private bytes", "working set", "VmRSS (Linux)", "VmData (Linux)"});
    r.details += "|---|---|---|---|---|---|\n";
    auto MiBCell = [&](double v) { return v < 0 ? std::string("-") : Format("%.2f MiB", v / MiB); };
    for (const TSample& s : run.samples) {
        r.details += Row({std::to_string(s.starts), Format("%.0f", s.handles), MiBCell(s.privateBytes),
                          MiBCell(s.workingSet), MiBCell(s.vmRss), MiBCell(s.vmData)});
    }
    r.details += "\n";
    if (!flat)
        r.gaps += Format("- **%s**: see the soak tables; %s.\n", label.c_str(),
                         allLogged ? "a sampled figure drifted beyond its bound" : outcome.c_str());
    return true;
}

}

bool SoakBench(TContext& ctx, TReport& r)
{
    TSoakRun waitRun, skipRun;
    bool ranW = WaitRun(ctx.s, waitRun);
    bool ranP = SkipRun(ctx.s, skipRun);
    r.details += Format("### Soak: kelvo's handles and memory over long runs\n\n"
                        "kelvo's process is opened by its id and read with GetProcessHandleCount and "
                        "GetProcessMemoryInfo. Its Linux process (found by its command line in /proc) "
                        "gives VmRSS and VmData from /proc/<pid>/status%s. A figure is flat when every "
                        "sample stays within its bound of the first: ±%.0f handles, ±%.0f MiB.\n\n",
                        waitRun.linuxPid || skipRun.linuxPid ? "" : " (not found in this run)",
                        HandleBound, MemoryBoundMiB);
    // A figure out of its bound is a result like any other; only a run that
    // could not be carried out fails the benchmark.
    bool sampledW = ReportRun(waitRun, "`/W /F:0`", WaitEvery, r);
    bool sampledP = ReportRun(skipRun, "`/W /P /F:0`, every other one skipped", SkipEvery, r);
    return ranW && ranP && sampledW && sampledP;
}
