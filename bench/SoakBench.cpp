// The "soak" benchmark: long real runs of kelvo.exe, watching whether its
// process keeps handles or memory. 5,000 starts with /W /F:0 of a helper
// that ends at once; then 500 with /W /P /F:0 where every other helper
// stays until the driver presses Skip on the progress window (BM_CLICK on
// its Skip button, found through the window's handle) and the others end
// on their own. kelvo's handle count and private bytes are sampled every
// 500 starts (every 50 in the shorter run), counted in the helper's log;
// every start must leave its record there.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "BenchDriver.h"
#include "BenchSupport.h"
#include "resources/resource.h"

namespace {

const unsigned WaitStarts = 5000, WaitEvery = 500;
const unsigned SkipStarts = 500, SkipEvery = 50;
// Every sample after the first stays within these of the first (see
// bench/README.md for why these two).
const double HandleBound = 16;
const double MemoryBoundKiB = 256;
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
    HANDLE h = CreateFileA(log.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A helper that holds the log for a moment: read it the next time.
    if (h == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(log.offset);
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    static char buffer[65536];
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

// The expected command lines that have no record.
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

struct TSample {
    unsigned starts;
    double handles;
    double privateBytes;
    double workingSet;
};

struct TSoakRun {
    std::vector<TSample> samples;
    unsigned entries = 0, records = 0;
    unsigned missing = 0;  // expected command lines without a record
    unsigned skipped = 0, presses = 0, helpersRunningAtSkip = 0;
    // Of the skipped entries, in ms: from the first press to the next start,
    // and ending the skipped helper afterwards.
    double pressToNextMs = 0, closeMs = 0;
    DWORD exitCode = 0;
    bool ended = false;
    // PrivateUsage was 0 and PagefileUsage stood in for it.
    bool pagefile = false;
};

// kelvo's process, opened by its id for the queries.
struct TKelvo {
    PROCESS_INFORMATION pi = {};
    HANDLE query = nullptr;
};

bool StartKelvo(const std::string& cmdline, TKelvo& k)
{
    std::string line = cmdline;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &k.pi))
        return false;
    k.query = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, k.pi.dwProcessId);
    return k.query != nullptr;
}

// kelvo's end (killed when it has not ended by itself), its exit code,
// and its handles closed.
void EndKelvo(TKelvo& k, bool ok, TSoakRun& run)
{
    if (k.pi.hProcess) {
        if (!ok) {
            TerminateProcess(k.pi.hProcess, 1);
            WaitForSingleObject(k.pi.hProcess, 5000);
        }
        run.ended = ok;
        GetExitCodeProcess(k.pi.hProcess, &run.exitCode);
        CloseHandle(k.pi.hThread);
        CloseHandle(k.pi.hProcess);
    }
    if (k.query)
        CloseHandle(k.query);
}

// The handles process pid holds, from the system's table of all handles
// (Wine's GetProcessHandleCount says 0 for every process); -1 when the
// table cannot be read.
double HandleCount(DWORD pid)
{
    typedef LONG(WINAPI * TQuery)(ULONG, PVOID, ULONG, PULONG);
    const ULONG SystemHandleInformation = 16;
    const LONG InfoLengthMismatch = static_cast<LONG>(0xC0000004);
    struct TEntry {
        ULONG ownerPid;
        BYTE objectType, flags;
        USHORT value;
        PVOID object;
        ACCESS_MASK access;
    };
    TQuery query = reinterpret_cast<TQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return -1;
    std::vector<ULONG> table(1 << 18);
    LONG status;
    while ((status = query(SystemHandleInformation, table.data(), static_cast<ULONG>(table.size() * sizeof(ULONG)),
                           nullptr)) == InfoLengthMismatch)
        table.resize(table.size() * 2);
    if (status != 0)
        return -1;
    const TEntry* entries = reinterpret_cast<const TEntry*>(table.data() + 1);
    double count = 0;
    for (ULONG i = 0; i < table[0]; ++i)
        count += entries[i].ownerPid == pid;
    return count;
}

bool TakeSample(const TKelvo& k, unsigned starts, TSoakRun& run)
{
    TSample s = {starts, HandleCount(k.pi.dwProcessId), -1, -1};
    PROCESS_MEMORY_COUNTERS_EX m = {};
    m.cb = sizeof m;
    if (GetProcessMemoryInfo(k.query, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m)) {
        // Wine leaves PrivateUsage 0; its PagefileUsage is the process's
        // anonymous resident memory and swap, the memory it owns alone.
        run.pagefile = run.pagefile || m.PrivateUsage == 0;
        s.privateBytes = static_cast<double>(m.PrivateUsage ? m.PrivateUsage : m.PagefileUsage);
        s.workingSet = static_cast<double>(m.WorkingSetSize);
    }
    if (s.handles <= 0 || s.privateBytes <= 0)
        return false;
    run.samples.push_back(s);
    return true;
}

// Ends a helper left running, once the run has moved past it. It is
// terminated: a WM_CLOSE to its window takes effect only some 2 s later
// under Wine, which would make the run ten times as long. True when it was
// still running.
bool CloseHelper(DWORD pid)
{
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!h)
        return false;
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    if (running) {
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 5000);
    }
    CloseHandle(h);
    return running;
}

// The log and the list of a run, and the helper's settings for it.
struct TRunFiles {
    std::string list, log;
    explicit TRunFiles(const TSettings& s, const char* name)
        : list(s.temp + name + ".lst"), log(s.temp + name + ".log")
    {
        DeleteFileA(log.c_str());
        SetEnvironmentVariableA("ZHELPER_LOG", log.c_str());
        SetEnvironmentVariableA("ZHELPER_MODE", "exit");
    }
    ~TRunFiles()
    {
        SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
        DeleteFileA(list.c_str());
        DeleteFileA(log.c_str());
    }
    TRunFiles(const TRunFiles&) = delete;
    TRunFiles& operator=(const TRunFiles&) = delete;
};

// After kelvo's end: the last helpers' records, and the count.
void CountRecords(TLogTail& log, const std::vector<std::string>& expected, TSoakRun& run)
{
    WaitImageGone(HelperImage, 30000);
    ReadLogTail(log);
    run.records = static_cast<unsigned>(log.records.size());
    run.missing = MissingStarts(log, expected);
}

// The /W run: kelvo starts every entry without waiting; the driver samples
// whenever the log has reached the next multiple of WaitEvery.
bool WaitRun(const TSettings& s, TSoakRun& run)
{
    TRunFiles files(s, "soak-wait");
    run.entries = WaitStarts;
    if (!WriteList(files.list, WaitStarts))
        return false;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < WaitStarts; ++i)
        expected.push_back(Quoted(s.helper) + " " + Quoted(ListEntry(i)));
    Say(Format("soak: %u starts with /W /F:0...\n", WaitStarts));
    TKelvo k;
    bool ok = StartKelvo(KelvoRun(s, "kelvo.exe", "/W /F:0", files.list), k);
    TLogTail log;
    log.path = files.log;
    unsigned next = WaitEvery;
    DWORD start = GetTickCount();
    while (ok) {
        bool ended = WaitForSingleObject(k.pi.hProcess, 20) == WAIT_OBJECT_0;
        ReadLogTail(log);
        if (!ended && log.records.size() >= next && next < WaitStarts) {
            ok = TakeSample(k, static_cast<unsigned>(log.records.size()), run);
            next += WaitEvery;
        }
        if (ended)
            break;
        if (GetTickCount() - start > RunTimeout) {
            std::fprintf(stderr, "soak: kelvo did not end within %lu ms\n", RunTimeout);
            ok = false;
        }
    }
    EndKelvo(k, ok, run);
    CountRecords(log, expected, run);
    return ok;
}

// The /P run: entry i ends on its own when i is even; an odd one carries
// "--mode=forever" (the helper reads its mode from its command line) and
// stays until the driver has pressed Skip and kelvo has started the next.
bool SkipRun(const TSettings& s, TSoakRun& run)
{
    TRunFiles files(s, "soak-skip");
    run.entries = SkipStarts;
    std::string text;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < SkipStarts; ++i) {
        std::string entry = ListEntry(i) + (i % 2 ? " --mode=forever" : "");
        text += entry + "\r\n";
        expected.push_back(Quoted(s.helper) + " " + Quoted(entry));
    }
    if (!WriteBytes(files.list, text))
        return false;
    Say(Format("soak: %u starts with /W /P /F:0, every other one skipped...\n", SkipStarts));
    TKelvo k;
    bool ok = StartKelvo(KelvoRun(s, "kelvo.exe", "/W /P /F:0", files.list), k);
    HWND wnd = ok ? FindProgressWindow(30000) : nullptr;
    ok = ok && wnd;
    HWND skip = ok ? GetDlgItem(wnd, IDC_SKIP) : nullptr;
    TLogTail log;
    log.path = files.log;
    for (unsigned i = 0; ok && i < SkipStarts; ++i) {
        // Entry i has started once its record is there.
        DWORD waitStart = GetTickCount();
        for (ReadLogTail(log); ok && log.records.size() < i + 1; ReadLogTail(log)) {
            if (WaitForSingleObject(k.pi.hProcess, 10) == WAIT_OBJECT_0 || GetTickCount() - waitStart > 30000) {
                std::fprintf(stderr, "soak: entry %u was never started\n", i);
                ok = false;
            }
        }
        if (ok && (i + 1) % SkipEvery == 0 && i + 1 < SkipStarts)
            ok = TakeSample(k, i + 1, run);
        if (!ok || i % 2 == 0)
            continue;
        // A press that comes before kelvo waits for the program is taken by
        // the look at Skip before the wait and lost (see bench/README.md),
        // so the press is repeated until the next entry has started (or,
        // after the last entry, kelvo has ended).
        DWORD helper = RecordPid(log.records[i]);
        bool moved = false;
        double firstPress = NowMs();
        for (int press = 0; !moved && press < MaxPresses; ++press) {
            SendMessageW(skip, BM_CLICK, 0, 0);
            ++run.presses;
            DWORD pressed = GetTickCount();
            while (!moved && GetTickCount() - pressed < 1000) {
                ReadLogTail(log);
                moved = log.records.size() > i + 1 ||
                        (i + 1 == SkipStarts && WaitForSingleObject(k.pi.hProcess, 10) == WAIT_OBJECT_0);
                if (!moved)
                    Sleep(10);
            }
        }
        if (!moved) {
            std::fprintf(stderr, "soak: Skip did not move the run past entry %u\n", i);
            ok = false;
        }
        ++run.skipped;
        double closing = NowMs();
        run.pressToNextMs += closing - firstPress;
        run.helpersRunningAtSkip += CloseHelper(helper) ? 1 : 0;
        run.closeMs += NowMs() - closing;
    }
    if (ok && WaitForSingleObject(k.pi.hProcess, 30000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "soak: kelvo did not end after the last entry\n");
        ok = false;
    }
    EndKelvo(k, ok, run);
    CountRecords(log, expected, run);
    return ok;
}

// The largest distance of a later sample from the first, of one figure.
double Drift(const std::vector<TSample>& samples, double TSample::*field)
{
    double most = 0;
    for (const TSample& s : samples)
        most = std::max(most, std::abs(s.*field - samples[0].*field));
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

// Adds the run's rows and its table of samples; false when it has too few
// samples to tell.
bool ReportRun(const TSoakRun& run, const char* what, unsigned every, TReport& r)
{
    const double KiB = 1024.0, MiB = 1048576.0;
    std::string label = Format("Soak, %u starts, %s", run.entries, what);
    std::string outcome = Format("%u of %u starts logged by the helper", run.records, run.entries);
    if (run.missing)
        outcome += Format(", %u expected command lines missing", run.missing);
    bool allLogged = run.records == run.entries && run.missing == 0 && run.ended && run.exitCode == 0;
    r.figures += FigureRow("soak", {label + ": every start logged", outcome, Format("%u entries", run.entries),
                                    "", "all, kelvo ends with 0",
                                    allLogged ? "met" : Format("not met (exit code %lu)", run.exitCode)});
    if (run.samples.size() < 2) {
        r.figures += FigureRow("soak", {label + ": samples",
                                        Format("%u samples", static_cast<unsigned>(run.samples.size())), "", "",
                                        "2 or more", "not met"});
        return false;
    }
    const std::vector<TSample>& v = run.samples;
    double dh = Drift(v, &TSample::handles);
    double dm = Drift(v, &TSample::privateBytes);
    r.figures += FigureRow("soak", {label + ": kelvo's handle count",
                                    Range(v, &TSample::handles, 1, "%.0f to %.0f") +
                                        Format(" over %u samples", static_cast<unsigned>(v.size())),
                                    Format("first sample %.0f", v[0].handles), Format("**%.0f** (largest drift)", dh),
                                    Format("within +/- %.0f", HandleBound), dh <= HandleBound ? "met" : "not met"});
    r.figures += FigureRow("soak", {label + ": kelvo's private bytes" + (run.pagefile ? " (PagefileUsage)" : ""),
                                    Range(v, &TSample::privateBytes, MiB, "%.2f to %.2f MiB"),
                                    Format("first sample %.2f MiB", v[0].privateBytes / MiB),
                                    Format("**%.0f KiB** (largest drift)", dm / KiB),
                                    Format("within +/- %.0f KiB", MemoryBoundKiB),
                                    dm <= MemoryBoundKiB * KiB ? "met" : "not met"});

    r.details += Format("#### %s\n\nSampled every %u starts (counted in the helper's log) while kelvo "
                        "runs, from the first such count to the last before its end.",
                        label.c_str(), every);
    if (run.skipped)
        r.details += Format(" %u entries skipped with %u presses of Skip (a press is lost when it comes "
                            "before kelvo waits for the program); %u of those helpers were still running "
                            "when the run moved on, so Skip moved it.",
                            run.skipped, run.presses, run.helpersRunningAtSkip);
    if (run.skipped)
        r.details += Format(" Per skipped entry, %.0f ms from the first press to the next start, and "
                            "%.0f ms to end the skipped helper (TerminateProcess) after it.",
                            run.pressToNextMs / run.skipped, run.closeMs / run.skipped);
    r.details += "\n\n";
    r.details += Row({"starts", "handles", run.pagefile ? "private bytes (PagefileUsage)" : "private bytes",
                      "working set"});
    r.details += "|---|---|---|---|\n";
    for (const TSample& s : v) {
        r.details += Row({std::to_string(s.starts), Format("%.0f", s.handles),
                          Format("%.2f MiB", s.privateBytes / MiB), Format("%.2f MiB", s.workingSet / MiB)});
    }
    r.details += "\n";
    if (!allLogged || dh > HandleBound || dm > MemoryBoundKiB * KiB)
        r.gaps += Format("- **%s**: %s; handles drifted by %.0f, private bytes by %.0f KiB (the soak tables).\n",
                         label.c_str(), outcome.c_str(), dh, dm / KiB);
    return true;
}

}

// The handle count follows handles: the driver's own grows by the events
// it opens.
bool HandleCountWorks()
{
    double before = HandleCount(GetCurrentProcessId());
    HANDLE events[8];
    for (HANDLE& e : events)
        e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    double during = HandleCount(GetCurrentProcessId());
    for (HANDLE e : events)
        CloseHandle(e);
    return before > 0 && during == before + 8;
}

bool SoakBench(TContext& ctx, TReport& r)
{
    if (!HandleCountWorks()) {
        std::fprintf(stderr, "soak: the system's handle table does not count this process's handles\n");
        return false;
    }
    TSoakRun waitRun, skipRun;
    bool ranW = WaitRun(ctx.s, waitRun);
    bool ranP = SkipRun(ctx.s, skipRun);
    r.details += Format("### Soak: kelvo's handles and memory over long runs\n\n"
                        "kelvo's handles are counted in the system's table of handles "
                        "(NtQuerySystemInformation, SystemHandleInformation: Wine's "
                        "GetProcessHandleCount says 0), its memory read with GetProcessMemoryInfo on "
                        "its process, opened by its id. A figure is flat when every sample stays within its "
                        "bound of the first: +/- %.0f handles, +/- %.0f KiB of private bytes.\n\n",
                        HandleBound, MemoryBoundKiB);
    // A figure out of its bound is a result like any other; only a run that
    // could not be carried out fails the benchmark.
    bool sampledW = ReportRun(waitRun, "`/W /F:0`", WaitEvery, r);
    bool sampledP = ReportRun(skipRun, "`/W /P /F:0`, every other one skipped", SkipEvery, r);
    return ranW && ranP && sampledW && sampledP;
}
