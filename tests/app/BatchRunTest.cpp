// The list run's order of steps, watched through its operations table:
// every launch, progress call, poll, wait, probe, sleep and close is
// recorded, and Skip or Cancel is pressed at an exact step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "app/ProgressWnd.h"
#include "app/kelvo.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> Trace;
std::function<void(const std::string&)> OnStep;
std::map<std::string, std::string> Associations;
std::vector<DWORD> ProbeResults;  // consumed in order; then ProbeDefault
DWORD ProbeDefault = 0;
std::vector<int> NoProcessFor;    // launch numbers that give no process
std::vector<DWORD> LaunchErrors;  // consumed in order, one a launch; 0 starts
DWORD RetryWaitResult = WAIT_TIMEOUT;  // what a pause (between tries, after the first entry) gives
DWORD ExitWaitResult = WAIT_OBJECT_0 + 2;
int ProcessPollsUntilEnd = 0;     // fallback polls of a process before it ends
std::vector<DWORD> IdleResults;   // consumed in order; then idle at once
std::map<int, int> WatchesUntilEnd;  // by launch: timed waits before its process ends; else never
std::vector<DWORD> ProbeRoots;    // the process id each probe was asked about
int LaunchCount = 0;

HANDLE FakeProcess(int j) { return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x1000 + j)); }
bool IsFakeProcess(HANDLE h)
{
    UINT_PTR v = reinterpret_cast<UINT_PTR>(h);
    return v >= 0x1000 && v < 0x2000;
}

void Step(const std::string& token)
{
    Trace.push_back(token);
    if (OnStep)
        OnStep(token);
}

void PressSkip() { SetEvent(hSkipEvent); }
void PressCancel() { SetEvent(hCancelEvent); }

void FakeStart() { Step("start"); }
// The trace holds the texts as UTF-8.
void FakeText(const std::wstring& t) { Step("text(" + Utf8(t) + ")"); }
void FakePos(int p) { Step("pos(" + std::to_string(p) + ")"); }
void FakeRange(int m) { Step("range(" + std::to_string(m) + ")"); }
std::wstring FakeAssoc(const std::wstring& f)
{
    Step("assoc(" + Utf8(f) + ")");
    auto it = Associations.find(Utf8(f));
    if (it == Associations.end()) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return std::wstring();
    }
    return Wide(it->second);
}
DWORD FakeProbe(const std::wstring& path, DWORD rootPid)
{
    ProbeRoots.push_back(rootPid);
    DWORD result = ProbeDefault;
    if (!ProbeResults.empty()) {
        result = ProbeResults.front();
        ProbeResults.erase(ProbeResults.begin());
    }
    Step("probe(" + Utf8(path) + ")");
    return result;
}
DWORD WINAPI FakeIdle(HANDLE, DWORD ms)
{
    Step("idle(" + std::to_string(ms) + ")");
    if (IdleResults.empty())
        return 0;
    DWORD rc = IdleResults.front();
    IdleResults.erase(IdleResults.begin());
    return rc;
}
DWORD WINAPI FakeWaitOne(HANDLE h, DWORD ms)
{
    if (IsFakeProcess(h)) {
        Step("wait(process)");
        return ProcessPollsUntilEnd-- > 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
    }
    DWORD rc = ::WaitForSingleObject(h, ms);
    // A poll is one look at Cancel, then (when not cancelled) one at Skip.
    if (h == hCancelEvent)
        Trace.push_back(rc == WAIT_OBJECT_0 ? "poll=C" : "poll");
    else if (h == hSkipEvent && rc == WAIT_OBJECT_0)
        Trace.back() += "=S";
    return rc;
}
// Cancel, then Skip, as the real wait looks at them (a Skip it ends on is
// consumed); WAIT_TIMEOUT when neither is pressed.
DWORD PressedButton(const HANDLE* objects)
{
    if (::WaitForSingleObject(objects[0], 0) == WAIT_OBJECT_0)
        return WAIT_OBJECT_0;
    if (::WaitForSingleObject(objects[1], 0) == WAIT_OBJECT_0)
        return WAIT_OBJECT_0 + 1;
    return WAIT_TIMEOUT;
}
DWORD WINAPI FakeWaitMany(DWORD count, const HANDLE* objects, BOOL, DWORD ms)
{
    // A pause (between two tries of a start, after the first entry)
    // watches Cancel and Skip.
    if (count == 2) {
        Step("events(" + std::to_string(ms) + ")");
        DWORD pressed = PressedButton(objects);
        return pressed != WAIT_TIMEOUT ? pressed : RetryWaitResult;
    }
    // A timed wait of the readiness wait watches the process too.
    Step(ms == INFINITE ? "exitwait" : "watch(" + std::to_string(ms) + ")");
    DWORD pressed = PressedButton(objects);
    if (ms == INFINITE)
        return pressed != WAIT_TIMEOUT ? pressed : ExitWaitResult;
    if (pressed != WAIT_TIMEOUT)
        return pressed;
    auto it = WatchesUntilEnd.find(static_cast<int>(reinterpret_cast<UINT_PTR>(objects[2]) - 0x1000));
    if (it == WatchesUntilEnd.end())
        return WAIT_TIMEOUT;
    return it->second-- > 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0 + 2;
}
BOOL WINAPI FakeReset(HANDLE h) { return ::ResetEvent(h); }
void WINAPI FakeSleep(DWORD ms) { Step("sleep(" + std::to_string(ms) + ")"); }
BOOL WINAPI FakeClose(HANDLE h)
{
    Step(IsFakeProcess(h) ? "close(" + std::to_string(reinterpret_cast<UINT_PTR>(h) - 0x1000) + ")"
                          : "close(?)");
    return TRUE;
}
std::wstring ReportShown;  // the text of the last report, UTF-16 as shown
void FakeReport(const std::wstring& text)
{
    Step("report");
    ReportShown = text;
}
// The run's course as told to the window, kept apart from the steps: each
// state after the step it followed.
std::vector<std::string> States;
void FakeState(TProgressState state)
{
    const char* const names[] = {"starting", "retrying", "failed"};
    States.push_back((Trace.empty() ? std::string() : Trace.back()) + " > " + names[state]);
}
// A message source that names the code, so that a test sees which code
// each line was given.
std::wstring FakeMessage(DWORD code) { return L"message " + std::to_wstring(code); }
// The box of a run with no entries, pressed OK at once.
int WINAPI FakeBox(HWND, LPCWSTR text, LPCWSTR caption, UINT)
{
    Step("box(" + Utf8(caption) + "|" + Utf8(text) + ")");
    return IDOK;
}
TLaunch FakeLaunch(const std::wstring& exe, const std::wstring& tail, bool byAssociation)
{
    int j = LaunchCount++;
    Step("launch(" + Utf8(exe) + "|" + Utf8(tail) + "|" + (byAssociation ? "A" : "-") + ")");
    TLaunch launch;
    if (!LaunchErrors.empty()) {
        launch.Error = LaunchErrors.front();
        LaunchErrors.erase(LaunchErrors.begin());
        if (launch.Error)
            return launch;
    }
    for (int n : NoProcessFor)
        if (n == j)
            return launch;
    // A fake number, never closed by CloseHandle itself.
    launch.Process = THandleOwner(FakeProcess(j), FakeClose);
    launch.ProcessId = 5000 + static_cast<DWORD>(j);
    return launch;
}


class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.Make("batch"));
        dir = temp.Path();
        Fresh();
    }
    void TearDown() override
    {
        BatchOps = RealBatchOps;
        Launcher = LaunchDirect;
        hSkipEvent = hCancelEvent = nullptr;
        skipEvent.Reset();
        cancelEvent.Reset();
    }
    // The state each test begins with: new events, the fakes in place,
    // nothing recorded, the settings' defaults.
    void Fresh()
    {
        skipEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        cancelEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        hSkipEvent = skipEvent.Get();
        hCancelEvent = cancelEvent.Get();
        BatchOps = {FakeStart, FakeText, FakePos, FakeRange, FakeAssoc, FakeProbe,
                    FakeIdle, FakeWaitOne, FakeWaitMany, FakeReset, FakeSleep, FakeClose,
                    FakeReport, FakeMessage, FakeBox, FakeState};
        // Every setting at its default, then the tests' own program and
        // launcher.
        Settings = TRunSettings();
        ExeFile = L"C:\\Tools\\view.exe";
        Launcher = FakeLaunch;
        Trace.clear();
        States.clear();
        OnStep = nullptr;
        Associations.clear();
        ProbeResults.clear();
        ProbeDefault = 1234;
        NoProcessFor.clear();
        LaunchErrors.clear();
        RetryWaitResult = WAIT_TIMEOUT;
        ExitWaitResult = WAIT_OBJECT_0 + 2;
        ProcessPollsUntilEnd = 0;
        IdleResults.clear();
        WatchesUntilEnd.clear();
        ProbeRoots.clear();
        LaunchCount = 0;
        ReportShown.clear();
    }
    // Runs check once for each row of a table, each from a fresh state.
    template <typename TRow, std::size_t N, typename TCheck>
    void ForEachRow(const TRow (&rows)[N], TCheck check)
    {
        for (const TRow& row : rows) {
            Fresh();
            check(row);
        }
    }
    // Writes the entries (UTF-8) as a list file of CR LF lines and runs
    // it; the run's result (its exit code) goes to Result.
    void Run(const std::vector<std::string>& entries)
    {
        std::string bytes;
        for (const std::string& e : entries)
            bytes += e + "\r\n";
        ListFile = Wide(dir) + L"list.txt";
        WriteBytes(ListFile, bytes);
        Result = RunBatch();
    }
    // Presses a button the n-th time (from 1) that a step equal to token is made.
    static void PressAt(const std::string& token, int n, void (*press)())
    {
        auto seen = std::make_shared<int>(0);
        OnStep = [=](const std::string& t) {
            if (t == token && ++*seen == n)
                press();
        };
    }
    TTempDir temp;
    std::string dir;
    THandleOwner skipEvent, cancelEvent;
    DWORD Result = 0;
};

typedef std::vector<std::string> TSteps;

// Steps joined in order, so that a test writes the usual ones by name and
// spells out only what differs.
TSteps Steps(std::initializer_list<TSteps> parts)
{
    TSteps all;
    for (const TSteps& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::string Probe = "probe(C:\\Tools\\view.exe)";

// The window shows an empty bar of count entries before the first one.
TSteps Opening(int count)
{
    return {"start", "range(" + std::to_string(count) + ")", "pos(0)", "text()"};
}
// One launch of entry name with the default program.
std::string Launch(const std::string& name)
{
    return "launch(C:\\Tools\\view.exe|\"" + name + "\"|-)";
}
// The look for Cancel before each start, then the launch of entry name.
TSteps Begun(const std::string& name)
{
    return {"poll", Launch(name)};
}
// Entry j after its launch: shown with its position, then the poll.
TSteps Shown(int j, const std::string& name)
{
    return {"text(\"" + name + "\")", "pos(" + std::to_string(j) + ")", "poll"};
}
// The readiness wait of a program that is idle at once and whose image
// runs at the first probe.
const TSteps Ready = {"idle(100)", Probe};
// Process n closed.
TSteps Closed(int n) { return {"close(" + std::to_string(n) + ")"}; }
// The usual steps of entry j: begun, shown, ready at once, closed. Its
// process is the n-th launch's (j, unless earlier starts were tried again).
TSteps Entry(int j, const std::string& name, int n = -1)
{
    return Steps({Begun(name), Shown(j, name), Ready, Closed(n < 0 ? j : n)});
}
const TSteps Pause = {"events(1000)"};
// A run with failed starts looks once more for Cancel, then shows its report.
const TSteps Reported = {"poll", "report"};

std::string Joined(const std::vector<std::string>& steps)
{
    std::string s;
    for (const std::string& t : steps)
        s += t + "\n";
    return s;
}

#define EXPECT_STEPS(...) EXPECT_EQ(Joined(Trace), Joined(Steps({__VA_ARGS__})))


TEST_F(BatchRunTest, OneEntryWaitsForReadinessThenPausesAfterIt)
{
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), Entry(0, "a.txt"), Pause);
    EXPECT_EQ(Result, 0u);
}

TEST_F(BatchRunTest, ReadinessLoopProbesEveryIntervalUntilTheImageRuns)
{
    ProbeResults = {0, 0};
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), Begun("a.txt"), Shown(0, "a.txt"),
                 {"idle(100)", Probe, "watch(100)", Probe, "watch(100)", Probe}, Closed(0), Pause);
}

// The probe is asked about the process that the run started, each entry's own.
TEST_F(BatchRunTest, ProbeIsAskedAboutTheStartedProcess)
{
    ProbeResults = {0, 1, 1};
    Run({"a.txt", "b.txt"});
    EXPECT_EQ(ProbeRoots, (std::vector<DWORD>{5000, 5000, 5001}));
}

// The idle wait is made in slices of the probe interval, with a look at
// Skip, Cancel and the process between them, for 5 s at most.
TEST_F(BatchRunTest, IdleWaitLooksAtTheButtonsAndTheProcessBetweenItsSlices)
{
    IdleResults = {WAIT_TIMEOUT, WAIT_TIMEOUT};
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), Begun("a.txt"), Shown(0, "a.txt"),
                 {"idle(100)", "watch(0)", "idle(100)", "watch(0)", "idle(100)", Probe}, Closed(0), Pause);

    Fresh();
    IdleResults.assign(80, WAIT_TIMEOUT);
    Run({"a.txt"});
    EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "idle(100)"), 50);
    EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "watch(0)"), 50);
    EXPECT_EQ(std::count(Trace.begin(), Trace.end(), Probe), 1);
}

// A program that ends (a converter, a batch file's command processor, a
// program that hands over to another) ends its readiness wait: during the
// idle wait or while the probe finds nothing of it, and the run goes on.
TEST_F(BatchRunTest, ReadinessWaitEndsWhenTheStartedProcessEnds)
{
    ProbeDefault = 0;
    WatchesUntilEnd = {{0, 2}, {1, 0}};
    IdleResults = {0, WAIT_TIMEOUT};
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Begun("a.txt"), Shown(0, "a.txt"),
                 {"idle(100)", Probe, "watch(100)", Probe, "watch(100)", Probe, "watch(100)"}, Closed(0), Pause,
                 Begun("b.txt"), Shown(1, "b.txt"), {"idle(100)", "watch(0)"}, Closed(1));
    EXPECT_EQ(Result, 0u);
}

// A program named without an extension is started as given (the system
// adds ".exe"), and the probe looks for it with ".exe" added; only the
// file-name part counts, and what has an extension is looked for as it is.
TEST_F(BatchRunTest, ProbeLooksForAProgramNamedWithoutExtensionWithExe)
{
    struct Case {
        const char* exe;
        const char* target;
    };
    const Case cases[] = {
        {"notepad", "notepad.exe"},
        {"C:\\Tools\\view", "C:\\Tools\\view.exe"},
        {"C:\\my.tools\\viewer", "C:\\my.tools\\viewer.exe"},
        {"C:/my.tools/viewer", "C:/my.tools/viewer.exe"},
        {"C:viewer", "C:viewer.exe"},
        {"C:\\Tools\\Ωview", "C:\\Tools\\Ωview.exe"},
        {"C:\\Tools\\view.exe", "C:\\Tools\\view.exe"},
        {"C:\\Tools\\VIEW.EXE", "C:\\Tools\\VIEW.EXE"},
        {"C:\\Tools\\view.com", "C:\\Tools\\view.com"},
        {"C:\\Tools\\view.tar.exe", "C:\\Tools\\view.tar.exe"},
        {"C:\\Tools\\viewer.", "C:\\Tools\\viewer."},
        {"C:\\Tools\\", "C:\\Tools\\"},
        {"notepad ", "notepad.exe"},
        {"C:\\Tools\\view.exe ", "C:\\Tools\\view.exe "},
    };
    ForEachRow(cases, [&](const Case& c) {
        ExeFile = Wide(c.exe);
        Run({"a.txt"});
        EXPECT_STEPS(Opening(1), {"poll", std::string("launch(") + c.exe + "|\"a.txt\"|-)"},
                     Shown(0, "a.txt"), {"idle(100)", std::string("probe(") + c.target + ")"},
                     Closed(0), Pause)
            << "exe " << c.exe;
    });
}

TEST_F(BatchRunTest, ThreeEntriesPauseOnlyAfterTheFirst)
{
    Run({"a.txt", "b.txt", "c.txt"});
    EXPECT_STEPS(Opening(3), Entry(0, "a.txt"), Pause, Entry(1, "b.txt"), Entry(2, "c.txt"));
}

// No window opens: a box says that the list holds nothing, and the run
// ends with 0 after its OK; with /Q it ends so at once.
TEST_F(BatchRunTest, EmptyListIsToldAndStartsNothing)
{
    struct Row {
        const char* name;
        std::string bytes;
        bool quiet;
    };
    const Row rows[] = {
        {"no bytes", "", false},
        {"blank lines only", "\r\n  \r\n\t\r\n", false},
        {"the end mark first", "\x1A" "a.txt\r\n", false},
        {"no bytes, /Q", "", true},
    };
    ForEachRow(rows, [&](const Row& r) {
        Quiet = r.quiet;
        ListFile = Wide(dir) + L"empty list.txt";
        WriteBytes(ListFile, r.bytes);
        Result = RunBatch();
        TSteps told = {"box(Zembra|The list \"" + Utf8(ListFile) + "\" holds no file names.)"};
        EXPECT_EQ(Trace, r.quiet ? TSteps() : told) << r.name;
        EXPECT_EQ(Result, 0u) << r.name;
    });
}

TEST_F(BatchRunTest, WaitExitWaitsForEachProcessAndSkipsThePause)
{
    WaitExit = true;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Begun("a.txt"), Shown(0, "a.txt"), Ready, {"exitwait"}, Closed(0),
                 Begun("b.txt"), Shown(1, "b.txt"), Ready, {"exitwait"}, Closed(1));
}

TEST_F(BatchRunTest, NoReadyWaitLeavesOnlyThePause)
{
    WaitReady = false;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Begun("a.txt"), Shown(0, "a.txt"), Closed(0), Pause,
                 Begun("b.txt"), Shown(1, "b.txt"), Closed(1));
}

TEST_F(BatchRunTest, LaunchWithoutProcessIsNotWaitedForButStillShownAndPaused)
{
    NoProcessFor = {0};
    FirstDelay = 250;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Begun("a.txt"), Shown(0, "a.txt"), {"events(250)"}, Entry(1, "b.txt"));
    // The shell may start no new process for a file: that is no failure.
    EXPECT_EQ(Result, 0u);
}

// Cancel ends the wait in progress at once (the idle wait within one
// slice), and nothing starts after it: the run ends there.
TEST_F(BatchRunTest, CancelEndsEveryWaitAndNothingStartsAfterIt)
{
    struct Case {
        const char* name;
        const char* pressAt;  // the step during which Cancel is pressed
        int occurrence;
        bool waitExit;
        TSteps after;  // the steps after the first entry's launch
    };
    const Case cases[] = {
        {"during the launch: no waits", "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", 1, false,
         {"text(\"a.txt\")", "pos(0)", "poll=C", "close(0)"}},
        {"during the idle wait: at the end of its slice", "idle(100)", 2, false,
         Steps({Shown(0, "a.txt"), {"idle(100)", "watch(0)", "idle(100)", "watch(0)"}, Closed(0)})},
        {"during the probe", Probe.c_str(), 2, false,
         Steps({Shown(0, "a.txt"), {"idle(100)", Probe, "watch(100)", Probe, "watch(100)"}, Closed(0)})},
        {"during the pause", "events(1000)", 1, false,
         Steps({Shown(0, "a.txt"), {"idle(100)", Probe, "watch(100)", Probe, "watch(100)", Probe}, Closed(0),
                Pause})},
        {"during the exit wait", "exitwait", 1, true,
         Steps({Shown(0, "a.txt"), {"idle(100)", Probe, "watch(100)", Probe, "watch(100)", Probe, "exitwait"},
                Closed(0)})},
    };
    ForEachRow(cases, [&](const Case& c) {
        WaitExit = c.waitExit;
        ExitWaitResult = WAIT_TIMEOUT;  // the process never ends by itself here
        IdleResults = {WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_TIMEOUT};
        if (std::string(c.pressAt) != "idle(100)")
            IdleResults.clear();
        ProbeResults = {0, 0, 1};
        PressAt(c.pressAt, c.occurrence, PressCancel);
        Run({"a.txt", "b.txt"});
        EXPECT_EQ(Joined(Trace), Joined(Steps({Opening(2), Begun("a.txt"), c.after}))) << c.name;
        EXPECT_EQ(LaunchCount, 1) << c.name;
        EXPECT_EQ(Result, 0u) << c.name;
    });
}

// Skip ends the wait in progress, and with it the entry's other waits; the
// press is used up there and the run goes on with the next entry as usual.
TEST_F(BatchRunTest, SkipEndsTheWaitInProgressAndTheRunGoesOn)
{
    struct Case {
        const char* name;
        const char* pressAt;  // the step during which Skip is pressed
        bool waitExit;
        std::vector<DWORD> idle;
        std::vector<DWORD> probes;  // the first entry's; the next finds its image at once
        TSteps entry0;  // the steps of the first entry after its launch
    };
    const Case cases[] = {
        {"during the launch: no waits", "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", false, {}, {},
         {"text(\"a.txt\")", "pos(0)", "poll=S", "close(0)"}},
        {"during the idle wait", "idle(100)", false, {WAIT_TIMEOUT}, {},
         Steps({Shown(0, "a.txt"), {"idle(100)", "watch(0)"}, Closed(0)})},
        {"during the probe", Probe.c_str(), false, {}, {0},
         Steps({Shown(0, "a.txt"), {"idle(100)", Probe, "watch(100)"}, Closed(0)})},
        {"during the pause", "events(1000)", false, {}, {0, 1},
         Steps({Shown(0, "a.txt"), {"idle(100)", Probe, "watch(100)", Probe}, Closed(0), Pause})},
        {"during the exit wait", "exitwait", true, {}, {0, 1},
         Steps({Shown(0, "a.txt"), {"idle(100)", Probe, "watch(100)", Probe, "exitwait"}, Closed(0)})},
    };
    ForEachRow(cases, [&](const Case& c) {
        WaitExit = c.waitExit;
        IdleResults = c.idle;
        ProbeResults = c.probes;
        PressAt(c.pressAt, 1, PressSkip);
        Run({"a.txt", "b.txt"});
        TSteps next = c.waitExit ? Steps({Begun("b.txt"), Shown(1, "b.txt"), Ready, {"exitwait"}, Closed(1)})
                                 : Entry(1, "b.txt");
        EXPECT_EQ(Joined(Trace), Joined(Steps({Opening(2), Begun("a.txt"), c.entry0, next}))) << c.name;
    });
}

TEST_F(BatchRunTest, SkipPressedTwiceBeforeAPollCountsOnce)
{
    OnStep = [](const std::string& t) {
        if (t == "text(\"a.txt\")") {
            PressSkip();
            PressSkip();
        }
    };
    WaitReady = false;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Begun("a.txt"), {"text(\"a.txt\")", "pos(0)", "poll=S"}, Closed(0),
                 Begun("b.txt"), Shown(1, "b.txt"), Closed(1));
}

TEST_F(BatchRunTest, FailedExitWaitFallsBackToPollingAtTheProbeInterval)
{
    WaitExit = true;
    WaitReady = false;
    ExitWaitResult = WAIT_FAILED;
    ProcessPollsUntilEnd = 2;
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), Begun("a.txt"), Shown(0, "a.txt"),
                 {"exitwait", "poll", "wait(process)", "sleep(100)", "poll", "wait(process)",
                  "sleep(100)", "poll", "wait(process)"},
                 Closed(0));
}

// A program given with /X that cannot be started for a reason of its own
// is named once, with the count of entries that were not started; the run
// tries no other entry and ends with that code (with /Q, without a report).
TEST_F(BatchRunTest, ProgramsOwnFailureStopsTheRunAndIsReportedOnce)
{
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_FORMAT,
                           ERROR_BAD_EXE_FORMAT, ERROR_EXE_MACHINE_TYPE_MISMATCH, 740 /* elevation required */};
    ForEachRow(codes, [&](DWORD code) {
        LaunchErrors = {code};
        Run({"a.txt", "b.txt", "c.txt"});
        EXPECT_STEPS(Opening(3), Begun("a.txt"), Reported) << "error " << code;
        const std::string n = std::to_string(code);
        EXPECT_EQ(Utf8(ReportShown), "\"C:\\Tools\\view.exe\": message " + n + " (" + n +
                                         ")\r\n3 of 3 files were not started.")
            << "error " << code;
        EXPECT_EQ(Result, code);
        EXPECT_EQ(LaunchCount, 1) << "error " << code;
    });

    // After an entry that failed for a reason of its own, which is named too.
    Fresh();
    ExeFile = L"  C:\\Program Files\\Viewer\\view.exe ";
    LaunchErrors = {0, ERROR_INVALID_NAME, ERROR_FILE_NOT_FOUND};
    WaitReady = false;
    Run({"a.txt", "b.txt", "c.txt", "d.txt"});
    EXPECT_EQ(Utf8(ReportShown), "\"C:\\Program Files\\Viewer\\view.exe\": message 2 (2)\r\n"
                                 "3 of 4 files were not started.\r\n"
                                 "\"b.txt\": message 123 (123)");
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(LaunchCount, 3);

    Fresh();
    Quiet = true;
    LaunchErrors = {ERROR_FILE_NOT_FOUND};
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Begun("a.txt"));
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Looked up per entry, the program is each entry's own: the run goes on.
    Fresh();
    ExeFile.clear();
    WaitReady = false;
    LaunchErrors = {ERROR_FILE_NOT_FOUND, 0};
    Run({"a.txt", "b.txt"});
    EXPECT_EQ(LaunchCount, 2);
    EXPECT_EQ(Utf8(ReportShown), "1 of 2 files could not be started:\r\n\"a.txt\": message 2 (2)");
}

// How the executable and the parameter text of each entry are made.
struct CommandCase {
    const char* name;
    const char* exe;
    const char* before;
    const char* after;
    const char* entry;
    const char* association;  // what the lookup finds for the entry, if asked
    TSteps steps;  // from the lookup to the poll after the launch
};

TEST_F(BatchRunTest, EachEntryBuildsItsCommandAsTheSettingsSay)
{
    const CommandCase cases[] = {
        {"exe with before and after", "C:\\Tools\\view.exe", "-r", "-q", "C:\\a b\\c.txt", "",
         {"launch(C:\\Tools\\view.exe|-r \"C:\\a b\\c.txt\" -q|-)"}},
        {"before only: no trailing blank", "C:\\Tools\\view.exe", "-r", "", "C:\\a b\\c.txt", "",
         {"launch(C:\\Tools\\view.exe|-r \"C:\\a b\\c.txt\"|-)"}},
        {"the quoting trims the entry's trailing blanks", "C:\\Tools\\view.exe", "", "",
         "b.txt  ", "", {"launch(C:\\Tools\\view.exe|\"b.txt\"|-)"}},
        {"no exe, no before or after: by association, no lookup", "", "", "", "C:\\d\\a.txt",
         "C:\\App\\app.exe", {"launch(|\"C:\\d\\a.txt\"|A)"}},
        {"no exe with before: looked up before quoting", "", "-r", "", "C:\\d\\a.txt",
         "C:\\App\\app.exe", {"assoc(C:\\d\\a.txt)", "launch(C:\\App\\app.exe|-r \"C:\\d\\a.txt\"|-)"}},
        {"no exe with after, nothing associated: by association", "", "", "-q", "C:\\d\\a.txt", "",
         {"assoc(C:\\d\\a.txt)", "launch(|\"C:\\d\\a.txt\" -q|A)"}},
        {"texts in any script", "C:\\\u041F\u0440\u043E\u0433\\\u65E5\u672C.exe", "-\u03C9", "\U0001F600",
         "C:\\\u03A9\\\u00e9 \u8A9E.txt", "",
         {"launch(C:\\\u041F\u0440\u043E\u0433\\\u65E5\u672C.exe|-\u03C9 \"C:\\\u03A9\\\u00e9 \u8A9E.txt\" \U0001F600|-)"}},
        {"looked up in any script", "", "-\u03C9", "", "C:\\\u03A9\\a.txt", "C:\\\u65E5\\v.exe",
         {"assoc(C:\\\u03A9\\a.txt)", "launch(C:\\\u65E5\\v.exe|-\u03C9 \"C:\\\u03A9\\a.txt\"|-)"}},
    };
    ForEachRow(cases, [&](const CommandCase& c) {
        WaitReady = false;
        ExeFile = Wide(c.exe);
        BeforeParams = Wide(c.before);
        AfterParams = Wide(c.after);
        if (*c.association)
            Associations[c.entry] = c.association;
        Run({c.entry});
        TSteps launchSteps;
        for (const std::string& t : Trace)
            if (t.rfind("assoc(", 0) == 0 || t.rfind("launch(", 0) == 0)
                launchSteps.push_back(t);
        EXPECT_EQ(Joined(launchSteps), Joined(c.steps)) << c.name;
    });
}

// The /A text in place of the framing, and without /X the program looked
// up before the launch, as for /B and /E.
TEST_F(BatchRunTest, ArgumentTextReplacesTheFramingAndNeedsTheLookup)
{
    struct Case {
        const char* name;
        const char* exe;
        const char* arguments;
        const char* association;  // what the lookup finds for the entry, if asked
        TSteps steps;             // from the lookup to the launch
    };
    const Case cases[] = {
        {"exe given", "C:\\Tools\\view.exe", "-i {} -o {.}.mp3", "",
         {"launch(C:\\Tools\\view.exe|-i \"C:\\d\\a b.wav\" -o \"C:\\d\\a b\".mp3|-)"}},
        {"no placeholder: the entry after the text", "C:\\Tools\\view.exe", "-v", "",
         {"launch(C:\\Tools\\view.exe|-v \"C:\\d\\a b.wav\"|-)"}},
        {"no exe: looked up before quoting", "", "{} {#}", "C:\\App\\app.exe",
         {"assoc(C:\\d\\a b.wav)", "launch(C:\\App\\app.exe|\"C:\\d\\a b.wav\" 1|-)"}},
        {"no exe, nothing associated: by association", "", "{/}", "",
         {"assoc(C:\\d\\a b.wav)", "launch(|\"a b.wav\"|A)"}},
    };
    ForEachRow(cases, [&](const Case& c) {
        WaitReady = false;
        ExeFile = Wide(c.exe);
        Arguments = Wide(c.arguments);
        if (*c.association)
            Associations["C:\\d\\a b.wav"] = c.association;
        Run({"C:\\d\\a b.wav"});
        TSteps launchSteps;
        for (const std::string& t : Trace)
            if (t.rfind("assoc(", 0) == 0 || t.rfind("launch(", 0) == 0)
                launchSteps.push_back(t);
        EXPECT_EQ(Joined(launchSteps), Joined(c.steps)) << c.name;
    });
}

TEST_F(BatchRunTest, LookedUpProgramIsProbedForReadiness)
{
    ExeFile.clear();
    BeforeParams = L"-r";
    Associations["a.txt"] = "C:\\App\\app.exe";
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), {"poll", "assoc(a.txt)", "launch(C:\\App\\app.exe|-r \"a.txt\"|-)"},
                 Shown(0, "a.txt"), {"idle(100)", "probe(C:\\App\\app.exe)"}, Closed(0), Pause);
}

TEST_F(BatchRunTest, ByAssociationThereIsNoReadinessLoop)
{
    ExeFile.clear();
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), {"poll", "launch(|\"a.txt\"|A)"}, Shown(0, "a.txt"), {"idle(100)"}, Closed(0),
                 Pause);
}

// The pauses between the tries of a start that failed for a passing cause:
// doubling from 50 ms, the last one cut so that they make 2 s in all.
const TSteps AllRetryPauses = {"events(50)", "events(100)", "events(200)",
                               "events(400)", "events(800)", "events(450)"};

// Entry j, whose start failed for a passing cause, shown with its position
// before the first pause, so that Skip and Cancel act on what is shown.
TSteps TriedAgain(int j, const std::string& name)
{
    return {"text(\"" + name + "\")", "pos(" + std::to_string(j) + ")"};
}

// A start that fails for a passing cause is tried again after a pause;
// the window shows the entry before the first pause, and again, as every
// entry, once it has started.
TEST_F(BatchRunTest, StartThatFailsForAPassingCauseIsTriedAgain)
{
    const DWORD passing[] = {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION,
                             ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY,
                             ERROR_NO_SYSTEM_RESOURCES, ERROR_NONPAGED_SYSTEM_RESOURCES,
                             ERROR_PAGED_SYSTEM_RESOURCES, ERROR_WORKING_SET_QUOTA,
                             ERROR_PAGEFILE_QUOTA, ERROR_COMMITMENT_LIMIT, ERROR_INTERNAL_ERROR};
    ForEachRow(passing, [&](DWORD code) {
        LaunchErrors = {code, code};
        Run({"a.txt", "b.txt"});
        EXPECT_STEPS(Opening(2), Begun("a.txt"), TriedAgain(0, "a.txt"),
                     {"events(50)", Launch("a.txt"), "events(100)", Launch("a.txt")},
                     Shown(0, "a.txt"), Ready, Closed(2), Pause, Entry(1, "b.txt", 3))
            << "error " << code;
        EXPECT_EQ(Result, 0u) << "error " << code;
    });
}

// A later entry tried again takes the place of the one before it in the
// window before its first pause; the entry before it is not shown again.
TEST_F(BatchRunTest, LaterEntryTriedAgainIsShownBeforeItsFirstPause)
{
    LaunchErrors = {0, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, 0};
    Run({"a.txt", "b b.txt", "c.txt"});
    EXPECT_STEPS(Opening(3), Entry(0, "a.txt"), Pause, Begun("b b.txt"), TriedAgain(1, "b b.txt"),
                 {"events(50)", Launch("b b.txt"), "events(100)", Launch("b b.txt")},
                 Shown(1, "b b.txt"), Ready, Closed(3), Entry(2, "c.txt", 4));
    EXPECT_EQ(Result, 0u);
}

// A cause that does not pass by itself is not tried again: the entry is
// shown, the run goes on, and it ends with that entry's code. Started by
// association, a missing or refused file is the entry's own failure too.
TEST_F(BatchRunTest, StartThatFailsForGoodIsNotTriedAgainAndSetsTheExitCode)
{
    struct Case {
        DWORD code;
        bool byAssociation;
    };
    const Case cases[] = {{ERROR_BUFFER_OVERFLOW, false}, {ERROR_INVALID_NAME, false},
                          {ERROR_NO_ASSOCIATION, false}, {ERROR_FILE_NOT_FOUND, true},
                          {ERROR_PATH_NOT_FOUND, true},  {ERROR_ACCESS_DENIED, true},
                          {ERROR_BAD_EXE_FORMAT, true},  {740 /* elevation required */, true}};
    ForEachRow(cases, [&](const Case& c) {
        if (c.byAssociation)
            ExeFile.clear();
        const std::string tail = c.byAssociation ? "|A)" : "|-)";
        const std::string exe = c.byAssociation ? "" : "C:\\Tools\\view.exe";
        LaunchErrors = {c.code};
        Run({"a.txt", "b.txt"});
        EXPECT_STEPS(Opening(2), {"poll", "launch(" + exe + "|\"a.txt\"" + tail}, Shown(0, "a.txt"), Pause,
                     {"poll", "launch(" + exe + "|\"b.txt\"" + tail}, Shown(1, "b.txt"),
                     c.byAssociation ? TSteps{"idle(100)"} : Ready, Closed(1), Reported)
            << "error " << c.code;
        EXPECT_EQ(Result, c.code);
    });
}

TEST_F(BatchRunTest, StartStillHeldAfterTheLastPauseIsGivenUpWithItsCode)
{
    LaunchErrors = std::vector<DWORD>(7, ERROR_SHARING_VIOLATION);
    Run({"a.txt", "b.txt"});
    TSteps tries = Begun("a.txt");
    for (const std::string& pause : AllRetryPauses) {
        if (tries.size() == 2) {
            for (const std::string& step : TriedAgain(0, "a.txt"))
                tries.push_back(step);
        }
        tries.push_back(pause);
        tries.push_back(Launch("a.txt"));
    }
    EXPECT_STEPS(Opening(2), tries, Shown(0, "a.txt"), Pause, Entry(1, "b.txt", 7), Reported);
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// The exit code is the last failed start's, whatever came after it; an
// entry given up by the user is no failure. (By association: a missing
// program given with /X would end the run.)
struct ExitCodeCase {
    const char* name;
    std::vector<DWORD> launchErrors;
    DWORD result;
};

TEST_F(BatchRunTest, ExitCodeIsTheLastFailedStartsCode)
{
    const ExitCodeCase cases[] = {
        {"every start made", {0, 0, 0}, 0},
        {"the first failed, the others started", {ERROR_FILE_NOT_FOUND, 0, 0}, ERROR_FILE_NOT_FOUND},
        {"two failed: the later one's code", {ERROR_ACCESS_DENIED, 0, ERROR_BAD_EXE_FORMAT},
         ERROR_BAD_EXE_FORMAT},
        {"a passing failure that then started counts for nothing",
         {ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, 0, 0}, ERROR_FILE_NOT_FOUND},
    };
    ForEachRow(cases, [&](const ExitCodeCase& c) {
        WaitReady = false;
        ExeFile.clear();
        LaunchErrors = c.launchErrors;
        Run({"a.txt", "b.txt", "c.txt"});
        EXPECT_EQ(Result, c.result) << c.name;
        EXPECT_EQ(LaunchCount, static_cast<int>(c.launchErrors.size())) << c.name;
    });
}

// The window is told of the run's course for the taskbar button: after
// each entry's start whether it started or failed, and before the first
// pause of a start tried again that it is tried again.
TEST_F(BatchRunTest, WindowIsToldOfEachStartTheRetriesAndTheFailures)
{
    WaitReady = false;
    // The entry's own failure (a name no file can have), not the program's,
    // which would end the run.
    LaunchErrors = {0, ERROR_SHARING_VIOLATION, 0, ERROR_INVALID_NAME, ERROR_SHARING_VIOLATION};
    PressAt("events(50)", 2, PressSkip);
    Run({"a.txt", "b.txt", "c.txt", "d.txt"});
    EXPECT_EQ(States, (std::vector<std::string>{
                          Launch("a.txt") + " > starting",
                          "pos(1) > retrying",
                          Launch("b.txt") + " > starting",
                          Launch("c.txt") + " > failed",
                          "pos(3) > retrying",
                          "events(50) > starting",
                      }));
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_INVALID_NAME));
}

// The single file has no window to tell.
TEST_F(BatchRunTest, SingleFileTellsNoWindowOfItsRetries)
{
    hSkipEvent = hCancelEvent = nullptr;
    LaunchErrors = {ERROR_SHARING_VIOLATION};
    StartWithRetries(FakeLaunch, L"", L"\"a.txt\"", true);
    EXPECT_TRUE(States.empty());
    EXPECT_EQ(LaunchCount, 2);
}

// Skip during a pause between tries gives the entry up (the press is used
// up there) and the run goes on; Cancel ends the run there. Neither is a
// failed start.
TEST_F(BatchRunTest, SkipAndCancelDuringTheRetryPausesAreTheUsersChoice)
{
    LaunchErrors = {ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION};
    PressAt("events(100)", 1, PressSkip);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Begun("a.txt"), TriedAgain(0, "a.txt"),
                 {"events(50)", Launch("a.txt"), "events(100)"},
                 Shown(0, "a.txt"), Pause, Entry(1, "b.txt", 2));
    EXPECT_EQ(Result, 0u);

    Fresh();
    LaunchErrors = {ERROR_SHARING_VIOLATION};
    PressAt("events(50)", 1, PressCancel);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Begun("a.txt"), TriedAgain(0, "a.txt"),
                 {"events(50)", "text(\"a.txt\")", "pos(0)", "poll=C"});
    EXPECT_EQ(Result, 0u);
}

// A pause whose wait fails sleeps instead, so that the tries never spin;
// the pause after the first entry looks at the buttons at the probe
// interval instead.
TEST_F(BatchRunTest, RetryPauseWhoseWaitFailsSleeps)
{
    RetryWaitResult = WAIT_FAILED;
    LaunchErrors = {ERROR_SHARING_VIOLATION};
    WaitReady = false;
    FirstDelay = 250;
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), Begun("a.txt"), TriedAgain(0, "a.txt"),
                 {"events(50)", "sleep(50)", Launch("a.txt")},
                 Shown(0, "a.txt"), Closed(1),
                 {"events(250)", "poll", "sleep(100)", "poll", "sleep(100)", "poll", "sleep(50)", "poll"});
}

// With no lookup result the start by association fails for the lookup's
// reason, whatever the launch reports.
TEST_F(BatchRunTest, EntryWithoutAnAssociationEndsTheRunWith1155)
{
    ExeFile.clear();
    BeforeParams = L"-r";
    WaitReady = false;
    Associations["b.txt"] = "C:\\App\\app.exe";
    LaunchErrors = {ERROR_FILE_NOT_FOUND, 0};
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), {"poll", "assoc(a.txt)", "launch(|-r \"a.txt\"|A)"}, Shown(0, "a.txt"),
                 Pause, {"poll", "assoc(b.txt)", "launch(C:\\App\\app.exe|-r \"b.txt\"|-)"}, Shown(1, "b.txt"),
                 Closed(1), Reported);
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_NO_ASSOCIATION));
}

// The single file has no window to press: its pauses are plain sleeps.
TEST_F(BatchRunTest, WithoutTheWindowTheRetryPausesSleep)
{
    HANDLE skip = hSkipEvent;
    HANDLE cancel = hCancelEvent;
    hSkipEvent = hCancelEvent = nullptr;
    LaunchErrors = {ERROR_SHARING_VIOLATION, ERROR_INTERNAL_ERROR};
    TLaunch launch = StartWithRetries(FakeLaunch, L"", L"\"a.txt\"", true);
    EXPECT_EQ(launch.Error, 0u);
    EXPECT_TRUE(launch.Process.Valid());
    launch.Process.Reset();
    EXPECT_STEPS({"launch(|\"a.txt\"|A)", "sleep(50)", "launch(|\"a.txt\"|A)", "sleep(100)",
                  "launch(|\"a.txt\"|A)", "close(2)"});
    hSkipEvent = skip;
    hCancelEvent = cancel;
}

// The report names each failed start in list order (here the entries'
// own failures, started by association), as the window showed the entry,
// with the message and the code of its failure; entries that started, and
// those given up with Skip in a pause between tries, are not in it.
TEST_F(BatchRunTest, ReportNamesEachFailedStartInListOrder)
{
    WaitReady = false;
    ExeFile.clear();
    LaunchErrors = {0, ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION,
                    ERROR_ACCESS_DENIED, 0, ERROR_PATH_NOT_FOUND};
    PressAt("events(100)", 1, PressSkip);
    Run({"a.txt", "b b.txt", "c.txt", "Ωmega.txt", "e.txt", "C:\\Docs\\"});
    // A folder is shown with its backslash as given, not as the command
    // line doubles it.
    EXPECT_EQ(Utf8(ReportShown),
              "3 of 6 files could not be started:\r\n"
              "\"b b.txt\": message 2 (2)\r\n"
              "\"Ωmega.txt\": message 5 (5)\r\n"
              "\"C:\\Docs\\\": message 3 (3)");
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Trace.back(), "report");
}

// An entry longer than the field keeps is named in the report as the
// window showed it: its end.
TEST_F(BatchRunTest, ReportNamesALongEntryAsTheWindowShowedIt)
{
    const std::string name = std::string(3000, 'd') + "\\end.txt";
    ExeFile.clear();
    LaunchErrors = {ERROR_FILE_NOT_FOUND};
    Run({name});
    // Its last MaxShownText characters and the closing quote.
    std::wstring shown = Wide(name.substr(name.size() - MaxShownText) + "\"");
    EXPECT_EQ(ReportShown, L"1 of 1 file could not be started:\r\n" + shown + L": message 2 (2)");
}

// The heading counts in the singular for a list of one file only.
TEST_F(BatchRunTest, ReportHeadingSaysFileForAListOfOneAndFilesOtherwise)
{
    struct Case {
        std::vector<DWORD> errors;
        const char* heading;
    };
    const Case cases[] = {
        {{ERROR_FILE_NOT_FOUND}, "1 of 1 file could not be started:"},
        {{0, ERROR_FILE_NOT_FOUND}, "1 of 2 files could not be started:"},
        {{ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND}, "2 of 2 files could not be started:"},
    };
    ForEachRow(cases, [&](const Case& c) {
        WaitReady = false;
        FirstDelay = 0;
        ExeFile.clear();
        LaunchErrors = c.errors;
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < c.errors.size(); ++i)
            entries.push_back("f" + std::to_string(i) + ".txt");
        Run(entries);
        std::string report = Utf8(ReportShown);
        EXPECT_EQ(report.substr(0, report.find("\r\n")), c.heading);
    });
}

// After MaxReportLines failed entries, one line tells how many more failed.
TEST_F(BatchRunTest, ReportNamesAThousandEntriesThenHowManyMore)
{
    struct Case {
        std::size_t failed;
        const char* lastLine;
    };
    const Case cases[] = {
        {1000, "\"f999.txt\": message 2 (2)"},
        {1003, "and 3 more"},
    };
    ForEachRow(cases, [&](const Case& c) {
        WaitReady = false;
        FirstDelay = 0;
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < c.failed; ++i)
            entries.push_back("f" + std::to_string(i) + ".txt");
        ExeFile.clear();
        LaunchErrors.assign(c.failed, ERROR_FILE_NOT_FOUND);
        Run(entries);
        std::string report = Utf8(ReportShown);
        std::vector<std::string> lines;
        for (std::size_t at = 0;;) {
            std::size_t end = report.find("\r\n", at);
            lines.push_back(report.substr(at, end - at));
            if (end == std::string::npos)
                break;
            at = end + 2;
        }
        EXPECT_EQ(lines.front(), std::to_string(c.failed) + " of " + std::to_string(c.failed) +
                                     " files could not be started:")
            << c.failed;
        // The heading, a thousand entries, and the line of the rest if any.
        EXPECT_EQ(lines.size(), 1 + MaxReportLines + (c.failed > MaxReportLines ? 1 : 0)) << c.failed;
        EXPECT_EQ(lines[MaxReportLines], "\"f999.txt\": message 2 (2)") << c.failed;
        EXPECT_EQ(lines.back(), c.lastLine) << c.failed;
    });
}

// No report: a run whose starts were all made, a quiet run, and a run the
// user cancelled, also when the Cancel came after the last poll of the run.
TEST_F(BatchRunTest, NoReportWithoutFailuresQuietOrCancelled)
{
    struct Case {
        const char* name;
        std::vector<DWORD> launchErrors;
        bool quiet;
        const char* cancelAt;  // the step at which Cancel is pressed, if any
        DWORD result;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"every start made", {0, 0}, false, nullptr, 0, {"a.txt", "b.txt"}},
        {"quiet", {ERROR_FILE_NOT_FOUND, 0}, true, nullptr, ERROR_FILE_NOT_FOUND, {"a.txt", "b.txt"}},
        {"cancelled in the first pause", {ERROR_FILE_NOT_FOUND, 0}, false,
         "events(1000)", ERROR_FILE_NOT_FOUND, {"a.txt", "b.txt", "c.txt"}},
        // The pause after a one-entry list comes after the loop's last poll.
        {"cancelled after the last poll", {ERROR_FILE_NOT_FOUND}, false, "events(1000)",
         ERROR_FILE_NOT_FOUND, {"a.txt"}},
    };
    ForEachRow(cases, [&](const Case& c) {
        ExeFile.clear();
        LaunchErrors = c.launchErrors;
        Quiet = c.quiet;
        if (c.cancelAt)
            PressAt(c.cancelAt, 1, PressCancel);
        Run(c.entries);
        EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "report"), 0) << c.name;
        EXPECT_TRUE(ReportShown.empty()) << c.name;
        EXPECT_EQ(Result, c.result) << c.name;
    });
}

// The real message source: the system's text for the code, its line end
// removed; a code the system has no text for still gives a message.
TEST(SystemMessageTest, GivesTheSystemsTextWithoutItsLineEnd)
{
    wchar_t* expected = nullptr;
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                       FORMAT_MESSAGE_ALLOCATE_BUFFER,
                   nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&expected), 0, nullptr);
    ASSERT_NE(expected, nullptr);
    std::wstring full(expected);
    LocalFree(expected);
    std::wstring message = SystemMessage(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(full.compare(0, message.size(), message), 0) << Utf8(message);
    EXPECT_EQ(message.find_first_of(L"\r\n"), std::wstring::npos) << Utf8(message);
    EXPECT_NE(message.back(), L' ');
    EXPECT_EQ(SystemMessage(0x2345678), L"Unknown error");
}

}
