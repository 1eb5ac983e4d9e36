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
DWORD RetryWaitResult = WAIT_TIMEOUT;  // what a pause between tries gives
DWORD ExitWaitResult = WAIT_OBJECT_0 + 2;
int ProcessPollsUntilEnd = 0;     // fallback polls of a process before it ends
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
DWORD FakeProbe(const std::wstring& path)
{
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
    return 0;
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
DWORD WINAPI FakeWaitMany(DWORD count, const HANDLE* objects, BOOL, DWORD ms)
{
    // The pause between two tries of a start watches Cancel and Skip.
    if (count == 2) {
        Step("retrywait(" + std::to_string(ms) + ")");
        if (::WaitForSingleObject(objects[0], 0) == WAIT_OBJECT_0)
            return WAIT_OBJECT_0;
        if (::WaitForSingleObject(objects[1], 0) == WAIT_OBJECT_0)
            return WAIT_OBJECT_0 + 1;
        return RetryWaitResult;
    }
    Step("exitwait");
    if (count == 3 && ::WaitForSingleObject(objects[0], 0) == WAIT_OBJECT_0)
        return WAIT_OBJECT_0;
    if (count == 3 && ::WaitForSingleObject(objects[1], 0) == WAIT_OBJECT_0)
        return WAIT_OBJECT_0 + 1;
    return ExitWaitResult;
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
                    FakeReport, FakeMessage, FakeState};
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
        LaunchCount = 0;
        ReportShown.clear();
        Quiet = false;
        ExeFile = L"C:\\Tools\\view.exe";
        BeforeParams.clear();
        AfterParams.clear();
        FirstDelay = 1000;
        WaitReady = true;
        WaitExit = false;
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
    return {"start", "range(" + std::to_string(count) + ")", "pos(0)", "text()", "poll"};
}
// One launch of entry name with the default program.
std::string Launch(const std::string& name)
{
    return "launch(C:\\Tools\\view.exe|\"" + name + "\"|-)";
}
// Entry j after its launch: shown with its position, then the poll.
TSteps Shown(int j, const std::string& name)
{
    return {"text(\"" + name + "\")", "pos(" + std::to_string(j) + ")", "poll"};
}
// The readiness wait of a program whose image runs at the first probe.
const TSteps Ready = {"idle(5000)", Probe, "poll"};
// Process n closed, and the poll before the pause check.
TSteps Closed(int n) { return {"close(" + std::to_string(n) + ")", "poll"}; }
// The usual steps of entry j: launched, shown, ready at once, closed. Its
// process is the n-th launch's (j, unless earlier starts were tried again).
TSteps Entry(int j, const std::string& name, int n = -1)
{
    return Steps({{Launch(name)}, Shown(j, name), Ready, Closed(n < 0 ? j : n)});
}
const TSteps Pause = {"sleep(1000)"};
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
    EXPECT_STEPS(Opening(1), {Launch("a.txt")}, Shown(0, "a.txt"),
                 {"idle(5000)", Probe, "poll", "sleep(100)", Probe, "poll", "sleep(100)", Probe,
                  "poll"},
                 Closed(0), Pause);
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
        EXPECT_STEPS(Opening(1), {std::string("launch(") + c.exe + "|\"a.txt\"|-)"},
                     Shown(0, "a.txt"), {"idle(5000)", std::string("probe(") + c.target + ")", "poll"},
                     Closed(0), Pause)
            << "exe " << c.exe;
    });
}

TEST_F(BatchRunTest, ThreeEntriesPauseOnlyAfterTheFirst)
{
    Run({"a.txt", "b.txt", "c.txt"});
    EXPECT_STEPS(Opening(3), Entry(0, "a.txt"), Pause, Entry(1, "b.txt"), Entry(2, "c.txt"));
}

TEST_F(BatchRunTest, EmptyListStartsNothing)
{
    Run({});
    EXPECT_STEPS(Opening(0));
    EXPECT_EQ(Result, 0u);
}

TEST_F(BatchRunTest, WaitExitWaitsForEachProcessAndSkipsThePause)
{
    WaitExit = true;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), {Launch("a.txt")}, Shown(0, "a.txt"), Ready, {"exitwait"}, Closed(0),
                 {Launch("b.txt")}, Shown(1, "b.txt"), Ready, {"exitwait"}, Closed(1));
}

TEST_F(BatchRunTest, NoReadyWaitLeavesOnlyThePause)
{
    WaitReady = false;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), {Launch("a.txt")}, Shown(0, "a.txt"), Closed(0), Pause,
                 {Launch("b.txt")}, Shown(1, "b.txt"), Closed(1));
}

TEST_F(BatchRunTest, LaunchWithoutProcessIsNotWaitedForButStillShownAndPaused)
{
    NoProcessFor = {0};
    FirstDelay = 250;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), {Launch("a.txt")}, Shown(0, "a.txt"), {"poll", "sleep(250)"},
                 Entry(1, "b.txt"));
    // The shell may start no new process for a file: that is no failure.
    EXPECT_EQ(Result, 0u);
}

TEST_F(BatchRunTest, CancelInTheReadinessLoopEndsTheRunWithinOnePoll)
{
    ProbeDefault = 0;
    PressAt(Probe, 2, PressCancel);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), {Launch("a.txt")}, Shown(0, "a.txt"),
                 {"idle(5000)", Probe, "poll", "sleep(100)", Probe, "poll=C", "sleep(100)", Probe,
                  "poll=C", "close(0)", "poll=C"});
    EXPECT_EQ(Result, 0u);
}

TEST_F(BatchRunTest, CancelDuringThePauseStillStartsTheNextEntryWithoutWaits)
{
    ProbeDefault = 0;
    ProbeResults = {1};
    WaitExit = false;
    PressAt("sleep(1000)", 1, PressCancel);
    Run({"a.txt", "b.txt", "c.txt"});
    EXPECT_STEPS(Opening(3), Entry(0, "a.txt"), Pause,
                 {Launch("b.txt"), "text(\"b.txt\")", "pos(1)", "poll=C", Probe, "poll=C", "close(1)",
                  "poll=C"});
}

TEST_F(BatchRunTest, CancelEndsTheExitWaitAtOnce)
{
    WaitExit = true;
    ExitWaitResult = WAIT_FAILED;  // the process never ends by itself here
    PressAt(Probe, 1, PressCancel);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), {Launch("a.txt")}, Shown(0, "a.txt"),
                 {"idle(5000)", Probe, "poll=C", "exitwait", "close(0)", "poll=C"});
}

// Where a Skip press lands decides what it skips; a press is reported once.
struct SkipCase {
    const char* name;
    const char* pressAt;  // the step during which Skip is pressed
    int occurrence;
    bool waitExit;
    TSteps entry0;  // the steps of the first entry after its launch
};

TEST_F(BatchRunTest, SkipActsOnTheFirstWaitThatChecksForIt)
{
    // The image shows at the fourth probe unless Skip ends the loop first.
    const TSteps fourProbes = {"idle(5000)", Probe, "poll", "sleep(100)", Probe, "poll", "sleep(100)",
                               Probe, "poll", "sleep(100)", Probe, "poll"};
    const SkipCase cases[] = {
        {"during the launch: idle wait skipped, loop ends after one probe", "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", 1, false,
         {"text(\"a.txt\")", "pos(0)", "poll=S", Probe, "poll", "close(0)", "poll", "sleep(1000)"}},
        {"during the idle wait: not interrupted, ends the loop", "idle(5000)", 1, false,
         Steps({Shown(0, "a.txt"), {"idle(5000)", Probe, "poll=S", "sleep(100)", Probe, "poll"},
                Closed(0), Pause})},
        {"inside the loop: ends it at its next turn", "sleep(100)", 2, false,
         Steps({Shown(0, "a.txt"),
                {"idle(5000)", Probe, "poll", "sleep(100)", Probe, "poll", "sleep(100)", Probe,
                 "poll=S", "sleep(100)", Probe, "poll"},
                Closed(0), Pause})},
        {"before the pause check: cancels the pause", "close(0)", 1, false,
         Steps({Shown(0, "a.txt"), fourProbes, {"close(0)", "poll=S"}})},
        {"during the exit wait: ends it and is consumed", "exitwait", 1, true,
         Steps({Shown(0, "a.txt"), fourProbes, {"exitwait"}, Closed(0)})},
    };
    ForEachRow(cases, [&](const SkipCase& c) {
        ProbeDefault = 0;
        ExitWaitResult = WAIT_FAILED;
        ProcessPollsUntilEnd = 1000000;
        WaitExit = c.waitExit;
        ProbeResults = {0, 0, 0, 1};
        PressAt(c.pressAt, c.occurrence, PressSkip);
        Run({"a.txt"});
        EXPECT_EQ(Joined(Trace), Joined(Steps({Opening(1), {Launch("a.txt")}, c.entry0}))) << c.name;
    });
}

TEST_F(BatchRunTest, SkipDuringThePauseActsOnTheNextEntry)
{
    ProbeDefault = 0;
    ProbeResults = {1, 0, 1};
    PressAt("sleep(1000)", 1, PressSkip);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), Entry(0, "a.txt"), Pause,
                 {Launch("b.txt"), "text(\"b.txt\")", "pos(1)", "poll=S", Probe, "poll"}, Closed(1));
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
    EXPECT_STEPS(Opening(2), {Launch("a.txt"), "text(\"a.txt\")", "pos(0)", "poll=S"}, Closed(0),
                 Pause, {Launch("b.txt")}, Shown(1, "b.txt"), Closed(1));
}

TEST_F(BatchRunTest, FailedExitWaitFallsBackToPollingAtTheProbeInterval)
{
    WaitExit = true;
    WaitReady = false;
    ExitWaitResult = WAIT_FAILED;
    ProcessPollsUntilEnd = 2;
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), {Launch("a.txt")}, Shown(0, "a.txt"),
                 {"exitwait", "poll", "wait(process)", "sleep(100)", "poll", "wait(process)",
                  "sleep(100)", "poll", "wait(process)"},
                 Closed(0));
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

TEST_F(BatchRunTest, LookedUpProgramIsProbedForReadiness)
{
    ExeFile.clear();
    BeforeParams = L"-r";
    Associations["a.txt"] = "C:\\App\\app.exe";
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), {"assoc(a.txt)", "launch(C:\\App\\app.exe|-r \"a.txt\"|-)"},
                 Shown(0, "a.txt"), {"idle(5000)", "probe(C:\\App\\app.exe)", "poll"}, Closed(0),
                 Pause);
}

TEST_F(BatchRunTest, ByAssociationThereIsNoReadinessLoop)
{
    ExeFile.clear();
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), {"launch(|\"a.txt\"|A)"}, Shown(0, "a.txt"), {"idle(5000)", "poll"},
                 Closed(0), Pause);
}

// The pauses between the tries of a start that failed for a passing cause:
// doubling from 50 ms, the last one cut so that they make 2 s in all.
const TSteps AllRetryPauses = {"retrywait(50)", "retrywait(100)", "retrywait(200)",
                               "retrywait(400)", "retrywait(800)", "retrywait(450)"};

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
        EXPECT_STEPS(Opening(2), {Launch("a.txt")}, TriedAgain(0, "a.txt"),
                     {"retrywait(50)", Launch("a.txt"), "retrywait(100)", Launch("a.txt")},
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
    EXPECT_STEPS(Opening(3), Entry(0, "a.txt"), Pause, {Launch("b b.txt")}, TriedAgain(1, "b b.txt"),
                 {"retrywait(50)", Launch("b b.txt"), "retrywait(100)", Launch("b b.txt")},
                 Shown(1, "b b.txt"), Ready, Closed(3), Entry(2, "c.txt", 4));
    EXPECT_EQ(Result, 0u);
}

// A cause that does not pass by itself is not tried again: the entry is
// shown, the run goes on, and it ends with that entry's code.
TEST_F(BatchRunTest, StartThatFailsForGoodIsNotTriedAgainAndSetsTheExitCode)
{
    const DWORD lasting[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                             ERROR_BAD_EXE_FORMAT, 740 /* elevation required */, ERROR_BUFFER_OVERFLOW,
                             ERROR_INVALID_NAME, ERROR_NO_ASSOCIATION};
    ForEachRow(lasting, [&](DWORD code) {
        LaunchErrors = {code};
        Run({"a.txt", "b.txt"});
        EXPECT_STEPS(Opening(2), {Launch("a.txt")}, Shown(0, "a.txt"), {"poll"}, Pause,
                     Entry(1, "b.txt"), Reported)
            << "error " << code;
        EXPECT_EQ(Result, code);
    });
}

TEST_F(BatchRunTest, StartStillHeldAfterTheLastPauseIsGivenUpWithItsCode)
{
    LaunchErrors = std::vector<DWORD>(7, ERROR_SHARING_VIOLATION);
    Run({"a.txt", "b.txt"});
    TSteps tries = {Launch("a.txt")};
    for (const std::string& pause : AllRetryPauses) {
        if (tries.size() == 1) {
            for (const std::string& step : TriedAgain(0, "a.txt"))
                tries.push_back(step);
        }
        tries.push_back(pause);
        tries.push_back(Launch("a.txt"));
    }
    EXPECT_STEPS(Opening(2), tries, Shown(0, "a.txt"), {"poll"}, Pause, Entry(1, "b.txt", 7),
                 Reported);
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// The exit code is the last failed start's, whatever came after it; an
// entry given up by the user is no failure.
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
    LaunchErrors = {0, ERROR_SHARING_VIOLATION, 0, ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION};
    PressAt("retrywait(50)", 2, PressSkip);
    Run({"a.txt", "b.txt", "c.txt", "d.txt"});
    EXPECT_EQ(States, (std::vector<std::string>{
                          Launch("a.txt") + " > starting",
                          "pos(1) > retrying",
                          Launch("b.txt") + " > starting",
                          Launch("c.txt") + " > failed",
                          "pos(3) > retrying",
                          "retrywait(50) > starting",
                      }));
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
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
    PressAt("retrywait(100)", 1, PressSkip);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), {Launch("a.txt")}, TriedAgain(0, "a.txt"),
                 {"retrywait(50)", Launch("a.txt"), "retrywait(100)"},
                 Shown(0, "a.txt"), {"poll"}, Pause, Entry(1, "b.txt", 2));
    EXPECT_EQ(Result, 0u);

    Fresh();
    LaunchErrors = {ERROR_SHARING_VIOLATION};
    PressAt("retrywait(50)", 1, PressCancel);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS(Opening(2), {Launch("a.txt")}, TriedAgain(0, "a.txt"),
                 {"retrywait(50)", "text(\"a.txt\")", "pos(0)", "poll=C", "poll=C"});
    EXPECT_EQ(Result, 0u);
}

// A pause whose wait fails sleeps instead, so that the tries never spin.
TEST_F(BatchRunTest, RetryPauseWhoseWaitFailsSleeps)
{
    RetryWaitResult = WAIT_FAILED;
    LaunchErrors = {ERROR_SHARING_VIOLATION};
    WaitReady = false;
    Run({"a.txt"});
    EXPECT_STEPS(Opening(1), {Launch("a.txt")}, TriedAgain(0, "a.txt"),
                 {"retrywait(50)", "sleep(50)", Launch("a.txt")},
                 Shown(0, "a.txt"), Closed(1), Pause);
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
    EXPECT_STEPS(Opening(2), {"assoc(a.txt)", "launch(|-r \"a.txt\"|A)"}, Shown(0, "a.txt"), {"poll"},
                 Pause, {"assoc(b.txt)", "launch(C:\\App\\app.exe|-r \"b.txt\"|-)"}, Shown(1, "b.txt"),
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

// The report names each failed start in list order, as the window showed
// the entry, with the message and the code of its failure; entries that
// started, and those given up with Skip in a pause between tries, are not
// in it.
TEST_F(BatchRunTest, ReportNamesEachFailedStartInListOrder)
{
    WaitReady = false;
    LaunchErrors = {0, ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION,
                    ERROR_ACCESS_DENIED, 0};
    PressAt("retrywait(100)", 1, PressSkip);
    Run({"a.txt", "b b.txt", "c.txt", "Ωmega.txt", "e.txt"});
    EXPECT_EQ(Utf8(ReportShown),
              "2 of 5 files could not be started:\r\n"
              "\"b b.txt\": message 2 (2)\r\n"
              "\"Ωmega.txt\": message 5 (5)");
    EXPECT_EQ(Result, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Trace.back(), "report");
}

// An entry longer than the field keeps is named in the report as the
// window showed it: its end.
TEST_F(BatchRunTest, ReportNamesALongEntryAsTheWindowShowedIt)
{
    const std::string name = std::string(3000, 'd') + "\\end.txt";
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
        {"cancelled in the first pause, seen after the next start", {ERROR_FILE_NOT_FOUND, 0}, false,
         "sleep(1000)", ERROR_FILE_NOT_FOUND, {"a.txt", "b.txt", "c.txt"}},
        // The pause after a one-entry list comes after the loop's last poll.
        {"cancelled after the last poll", {ERROR_FILE_NOT_FOUND}, false, "sleep(1000)",
         ERROR_FILE_NOT_FOUND, {"a.txt"}},
    };
    ForEachRow(cases, [&](const Case& c) {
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
