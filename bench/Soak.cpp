// The "soak" benchmark: long real runs of kelvo.exe, watching whether its
// process keeps handles or memory. 5,000 starts with /W /F:0 of a helper
// that ends at once; then 500 with /W /P /F:0 where every other helper
// stays until the driver presses Skip and the others end on their own.
// kelvo's handle count and private bytes are sampled every 500 starts
// (every 50 in the shorter run), counted in the helper's log; every start
// must leave its record there.
#include "Benchmarks.h"

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "Lists.h"
#include "support/TestSupport.h"

namespace {

const unsigned WaitStarts = 5000, WaitEvery = 500;
const unsigned SkipStarts = 500, SkipEvery = 50;
// Every sample after the first stays within these of the first (the
// benchmark's targets).
struct TBounds {
    double handles, memoryKiB;
};
// Skip presses per skipped entry before the run counts as stuck.
const int MaxPresses = 20;

struct TSample {
    unsigned starts;
    double handles, privateBytes, workingSet;
};

struct TSoakRun {
    std::vector<TSample> samples;
    unsigned entries = 0, records = 0, missing = 0;
    unsigned skipped = 0, presses = 0, helpersRunningAtSkip = 0;
    // Of the skipped entries, in ms: from the first press to the next start,
    // and ending the skipped helper afterwards.
    double pressToNextMs = 0, closeMs = 0;
    DWORD exitCode = 0;
    bool ended = false;
    bool pagefile = false;  // PrivateUsage was 0 and PagefileUsage stood in for it
};

// The handles process pid holds, from the system's table of all handles
// (Wine's GetProcessHandleCount says 0 for every process); -1 when the
// table cannot be read.
double HandleCount(DWORD pid)
{
    typedef LONG(WINAPI * TQuery)(ULONG, PVOID, ULONG, PULONG);
    struct TEntry {
        ULONG ownerPid;
        BYTE objectType, flags;
        USHORT value;
        PVOID object;
        ACCESS_MASK access;
    };
    struct TTable {
        ULONG count;
        TEntry entries[1];
    };
    TQuery query = reinterpret_cast<TQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return -1;
    const ULONG SystemHandleInformation = 16;
    const LONG InfoLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<TEntry> buffer(1 << 16);
    LONG status;
    while ((status = query(SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(TEntry)),
                           nullptr)) == InfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    const TTable* table = reinterpret_cast<const TTable*>(buffer.data());
    double count = 0;
    for (ULONG i = 0; i < table->count; ++i)
        count += table->entries[i].ownerPid == pid;
    return count;
}

bool TakeSample(TChild& kelvo, unsigned starts, TSoakRun& run)
{
    TSample s = {starts, HandleCount(kelvo.Pid()), -1, -1};
    PROCESS_MEMORY_COUNTERS_EX m = {};
    m.cb = sizeof m;
    if (GetProcessMemoryInfo(kelvo.Handle(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m)) {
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
// under Wine. True when it was still running.
bool CloseHelper(DWORD pid)
{
    THandleOwner h(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    if (!h.Valid())
        return false;
    bool running = WaitForSingleObject(h.Get(), 0) == WAIT_TIMEOUT;
    if (running) {
        TerminateProcess(h.Get(), 1);
        WaitForSingleObject(h.Get(), 5000);
    }
    return running;
}

bool Ended(TChild& kelvo, DWORD ms) { return WaitForSingleObject(kelvo.Handle(), ms) == WAIT_OBJECT_0; }

// kelvo's end (killed when the run failed), its exit code, and the count
// of the helper's records against the command lines expected.
void Finish(TChild& kelvo, bool ok, const std::string& log, const std::vector<std::string>& expected, TSoakRun& run)
{
    if (!ok)
        kelvo.Kill();
    run.ended = kelvo.Wait(5000, &run.exitCode) && ok;
    WaitHelpersGone();
    std::multiset<std::string> seen;
    for (const THelperRecord& record : ReadHelperLog(log))
        seen.insert(record.CommandLine);
    run.records = static_cast<unsigned>(seen.size());
    for (const std::string& cmdline : expected) {
        auto it = seen.find(cmdline);
        run.missing += it == seen.end();
        if (it != seen.end())
            seen.erase(it);
    }
    DeleteFileA(log.c_str());
}

// A list of count entries (every odd one with suffix), written to path;
// the command lines the helper must log for it.
std::vector<std::string> WriteSoakList(const TSettings& s, const std::string& path, unsigned count,
                                       const char* oddSuffix)
{
    std::string text;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < count; ++i) {
        std::string entry = Utf8(ListEntry(i)) + (i % 2 ? oddSuffix : "");
        text += entry + "\r\n";
        expected.push_back(Quoted(s.helper) + " " + Quoted(entry));
    }
    WriteBytes(path, text);
    return expected;
}

// The /W run: kelvo starts every entry without waiting; the driver samples
// whenever the log has reached the next multiple of WaitEvery.
bool WaitRun(const TSettings& s, TSoakRun& run)
{
    std::string list = s.temp + "soak-wait.lst", log = UseHelperLog(s.temp);
    std::vector<std::string> expected = WriteSoakList(s, list, WaitStarts, "");
    run.entries = WaitStarts;
    Say(Format("soak: %u starts with /W /F:0...\n", WaitStarts));
    TChild kelvo;
    bool ok = kelvo.Start(Quoted(BinDir() + "kelvo.exe") + " /W /F:0 /X:" + Quoted(s.helper) + " /L:" + Quoted(list));
    DWORD start = GetTickCount();
    for (unsigned next = WaitEvery; ok && !Ended(kelvo, 100);) {
        std::size_t records = ReadHelperLog(log).size();
        if (records >= next && next < WaitStarts) {
            ok = TakeSample(kelvo, static_cast<unsigned>(records), run);
            next += WaitEvery;
        }
        if (GetTickCount() - start > RunTimeout) {
            std::fprintf(stderr, "soak: kelvo did not end within %lu ms\n", RunTimeout);
            ok = false;
        }
    }
    Finish(kelvo, ok, log, expected, run);
    DeleteFileA(list.c_str());
    return ok;
}

// The /P run: entry i ends on its own when i is even; an odd one carries
// "--mode=forever" (the helper reads its mode from its command line) and
// stays until the driver has pressed Skip and kelvo has started the next.
bool SkipRun(const TSettings& s, TSoakRun& run)
{
    std::string list = s.temp + "soak-skip.lst", log = UseHelperLog(s.temp);
    std::vector<std::string> expected = WriteSoakList(s, list, SkipStarts, " --mode=forever");
    run.entries = SkipStarts;
    Say(Format("soak: %u starts with /W /P /F:0, every other one skipped...\n", SkipStarts));
    TChild kelvo;
    bool ok = kelvo.Start(Quoted(BinDir() + "kelvo.exe") + " /W /P /F:0 /X:" + Quoted(s.helper) + " /L:" +
                          Quoted(list));
    HWND wnd = ok ? WaitForWindow(kelvo.Pid(), "#32770", "Zembra", 30000) : nullptr;
    HWND skip = wnd ? GetDlgItem(wnd, IDC_SKIP) : nullptr;
    ok = ok && skip;
    std::vector<THelperRecord> records;
    for (unsigned i = 0; ok && i < SkipStarts; ++i) {
        // Entry i has started once its record is there.
        DWORD waitStart = GetTickCount();
        while (ok && (records = ReadHelperLog(log)).size() < i + 1) {
            if (Ended(kelvo, 10) || GetTickCount() - waitStart > 30000) {
                std::fprintf(stderr, "soak: entry %u was never started\n", i);
                ok = false;
            }
        }
        if (ok && (i + 1) % SkipEvery == 0 && i + 1 < SkipStarts)
            ok = TakeSample(kelvo, i + 1, run);
        if (!ok || i % 2 == 0)
            continue;
        // A press that comes before kelvo waits for the program is taken by
        // the look at Skip before the wait and lost (see bench/README.md),
        // so the press is repeated until the next entry has started (or,
        // after the last entry, kelvo has ended).
        DWORD helper = records[i].Pid;
        bool moved = false;
        double firstPress = NowMs();
        for (int press = 0; !moved && press < MaxPresses; ++press) {
            SendMessageW(skip, BM_CLICK, 0, 0);
            ++run.presses;
            for (DWORD pressed = GetTickCount(); !moved && GetTickCount() - pressed < 1000;) {
                moved = ReadHelperLog(log).size() > i + 1 || (i + 1 == SkipStarts && Ended(kelvo, 10));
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
    if (ok && !Ended(kelvo, 30000)) {
        std::fprintf(stderr, "soak: kelvo did not end after the last entry\n");
        ok = false;
    }
    Finish(kelvo, ok, log, expected, run);
    DeleteFileA(list.c_str());
    return ok;
}

// The largest distance of a sample from the first, and the range, of one figure.
double Drift(const std::vector<TSample>& samples, double TSample::*field, double& lo, double& hi)
{
    double most = 0;
    lo = hi = samples[0].*field;
    for (const TSample& s : samples) {
        most = std::max(most, std::abs(s.*field - samples[0].*field));
        lo = std::min(lo, s.*field);
        hi = std::max(hi, s.*field);
    }
    return most;
}

// Adds the run's rows and its table of samples; false when it has too few
// samples to tell.
bool ReportRun(const TSoakRun& run, const char* what, unsigned every, const TBounds& bound, TReport& r)
{
    const double KiB = 1024.0, MiB = 1048576.0;
    std::string label = Format("Soak, %u starts, %s", run.entries, what);
    std::string outcome = Format("%u of %u starts logged by the helper", run.records, run.entries);
    if (run.missing)
        outcome += Format(", %u expected command lines missing", run.missing);
    bool allLogged = run.records == run.entries && run.missing == 0 && run.ended && run.exitCode == 0;
    AddRow(r, {label + ": every start logged", outcome, Format("%u entries", run.entries), "",
                       "all, kelvo ends with 0", allLogged ? "met" : Format("not met (exit code %lu)", run.exitCode)});
    const std::vector<TSample>& v = run.samples;
    if (v.size() < 2) {
        AddRow(r, {label + ": samples", Format("%u samples", static_cast<unsigned>(v.size())), "", "",
                           "2 or more", "not met"});
        return false;
    }
    double hLo, hHi, mLo, mHi;
    double dh = Drift(v, &TSample::handles, hLo, hHi), dm = Drift(v, &TSample::privateBytes, mLo, mHi);
    AddRow(r, {label + ": kelvo's handle count",
                       Format("%.0f to %.0f over %u samples", hLo, hHi, static_cast<unsigned>(v.size())),
                       Format("first sample %.0f", v[0].handles), Format("**%.0f** (largest drift)", dh),
                       Format("within +/- %.0f", bound.handles), dh <= bound.handles ? "met" : "not met"});
    AddRow(r, {label + ": kelvo's private bytes" + (run.pagefile ? " (PagefileUsage)" : ""),
                       Format("%.2f to %.2f MiB", mLo / MiB, mHi / MiB), Format("first sample %.2f MiB", v[0].privateBytes / MiB),
                       Format("**%.0f KiB** (largest drift)", dm / KiB), Format("within +/- %.0f KiB", bound.memoryKiB),
                       dm <= bound.memoryKiB * KiB ? "met" : "not met"});
    r.details += Format("#### %s\n\nSampled every %u starts (counted in the helper's log) while kelvo runs, from "
                        "the first such count to the last before its end.",
                        label.c_str(), every);
    if (run.skipped)
        r.details += Format(" %u entries skipped with %u presses of Skip (a press is lost when it comes before "
                            "kelvo waits for the program); %u of those helpers were still running when the run "
                            "moved on, so Skip moved it. Per skipped entry, %.0f ms from the first press to the "
                            "next start, and %.0f ms to end the skipped helper (TerminateProcess) after it.",
                            run.skipped, run.presses, run.helpersRunningAtSkip, run.pressToNextMs / run.skipped,
                            run.closeMs / run.skipped);
    r.details += "\n\n" + Row({"starts", "handles", run.pagefile ? "private bytes (PagefileUsage)" : "private bytes",
                               "working set"});
    r.details += "|---|---|---|---|\n";
    for (const TSample& s : v)
        r.details += Row({std::to_string(s.starts), Format("%.0f", s.handles), Format("%.2f MiB", s.privateBytes / MiB),
                          Format("%.2f MiB", s.workingSet / MiB)});
    r.details += "\n";
    if (!allLogged || dh > bound.handles || dm > bound.memoryKiB * KiB)
        r.gaps += Format("- **%s**: %s; handles drifted by %.0f, private bytes by %.0f KiB (the soak tables).\n",
                         label.c_str(), outcome.c_str(), dh, dm / KiB);
    return true;
}

}

bool SoakBench(const TSettings& s, TReport& r)
{
    // The handle count must follow handles: the driver's own grows by the events it opens.
    double before = HandleCount(GetCurrentProcessId());
    THandleOwner events[8];
    for (THandleOwner& e : events)
        e.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    double during = HandleCount(GetCurrentProcessId());
    for (THandleOwner& e : events)
        e.Reset();
    if (before <= 0 || during != before + 8) {
        std::fprintf(stderr, "soak: the system's handle table does not count this process's handles\n");
        return false;
    }
    const TBounds bound = {std::atof(Target(s, "handle drift").bound), std::atof(Target(s, "memory drift").bound)};
    TSoakRun waitRun, skipRun;
    bool ranW = WaitRun(s, waitRun);
    bool ranP = SkipRun(s, skipRun);
    SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
    r.details += Format("### Soak: kelvo's handles and memory over long runs\n\n"
                        "kelvo's handles are counted in the system's table of handles (NtQuerySystemInformation, "
                        "SystemHandleInformation: Wine's GetProcessHandleCount says 0), its memory read with "
                        "GetProcessMemoryInfo on its process. A figure is flat when every sample stays within its "
                        "bound of the first: +/- %.0f handles, +/- %.0f KiB of private bytes.\n\n",
                        bound.handles, bound.memoryKiB);
    // A figure out of its bound is a result like any other; only a run that
    // could not be carried out fails the benchmark.
    bool sampledW = ReportRun(waitRun, "`/W /F:0`", WaitEvery, bound, r);
    bool sampledP = ReportRun(skipRun, "`/W /P /F:0`, every other one skipped", SkipEvery, bound, r);
    return ranW && ranP && sampledW && sampledP;
}
