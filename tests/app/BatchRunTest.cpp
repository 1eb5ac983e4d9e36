// The list run's order of steps, watched through its operations table:
// every launch, progress call, poll, wait, probe, sleep and close is
// recorded, and Skip or Cancel is pressed at an exact step.
#include <gtest/gtest.h>

#include <functional>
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
std::vector<int> NoProcessFor;    // entry numbers whose launch gives none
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
    return it == Associations.end() ? std::wstring() : Wide(it->second);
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
DWORD WINAPI FakeWaitMany(DWORD count, const HANDLE* objects, BOOL, DWORD)
{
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
HANDLE FakeLaunch(const std::wstring& exe, const std::wstring& tail, bool byAssociation)
{
    int j = LaunchCount++;
    Step("launch(" + Utf8(exe) + "|" + Utf8(tail) + "|" + (byAssociation ? "A" : "-") + ")");
    for (int n : NoProcessFor)
        if (n == j)
            return nullptr;
    return FakeProcess(j);
}

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MakeTempDir("batch");
        hSkipEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        hCancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        BatchOps = {FakeStart, FakeText, FakePos, FakeRange, FakeAssoc, FakeProbe,
                    FakeIdle, FakeWaitOne, FakeWaitMany, FakeReset, FakeSleep, FakeClose};
        Launcher = FakeLaunch;
        Trace.clear();
        OnStep = nullptr;
        Associations.clear();
        ProbeResults.clear();
        ProbeDefault = 1234;
        NoProcessFor.clear();
        ExitWaitResult = WAIT_OBJECT_0 + 2;
        ProcessPollsUntilEnd = 0;
        LaunchCount = 0;
        ExeFile = L"C:\\Tools\\view.exe";
        BeforeParams.clear();
        AfterParams.clear();
        FirstDelay = 1000;
        WaitReady = true;
        WaitExit = false;
    }
    void TearDown() override
    {
        BatchOps = RealBatchOps;
        Launcher = LaunchDirect;
        CloseHandle(hSkipEvent);
        CloseHandle(hCancelEvent);
        hSkipEvent = hCancelEvent = nullptr;
    }
    // Writes the entries (UTF-8) as a list file of CR LF lines and runs it.
    void Run(const std::vector<std::string>& entries)
    {
        std::string bytes;
        for (const std::string& e : entries)
            bytes += e + "\r\n";
        ListFile = Wide(dir) + L"list.txt";
        WriteBytes(ListFile, bytes);
        RunBatch();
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
    std::string dir;
};

std::string Joined(const std::vector<std::string>& steps)
{
    std::string s;
    for (const std::string& t : steps)
        s += t + "\n";
    return s;
}

#define EXPECT_STEPS(...) EXPECT_EQ(Joined(Trace), Joined(std::vector<std::string>{__VA_ARGS__}))


TEST_F(BatchRunTest, OneEntryWaitsForReadinessThenPausesAfterIt)
{
    Run({"a.txt"});
    EXPECT_STEPS("start", "range(1)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "close(0)", "poll",
                 "sleep(1000)");
}

TEST_F(BatchRunTest, ReadinessLoopProbesEveryIntervalUntilTheImageRuns)
{
    ProbeResults = {0, 0};
    Run({"a.txt"});
    EXPECT_STEPS("start", "range(1)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "sleep(100)",
                 "probe(C:\\Tools\\view.exe)", "poll", "sleep(100)", "probe(C:\\Tools\\view.exe)",
                 "poll", "close(0)", "poll", "sleep(1000)");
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
    for (const Case& c : cases) {
        Trace.clear();
        LaunchCount = 0;
        ExeFile = Wide(c.exe);
        Run({"a.txt"});
        EXPECT_STEPS("start", "range(1)", "pos(0)", "text()", "poll",
                     std::string("launch(") + c.exe + "|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                     "idle(5000)", std::string("probe(") + c.target + ")", "poll", "close(0)", "poll",
                     "sleep(1000)")
            << "exe " << c.exe;
    }
}

TEST_F(BatchRunTest, ThreeEntriesPauseOnlyAfterTheFirst)
{
    Run({"a.txt", "b.txt", "c.txt"});
    EXPECT_STEPS("start", "range(3)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "close(0)", "poll", "sleep(1000)",
                 "launch(C:\\Tools\\view.exe|\"b.txt\"|-)", "text(\"b.txt\")", "pos(1)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "close(1)", "poll",
                 "launch(C:\\Tools\\view.exe|\"c.txt\"|-)", "text(\"c.txt\")", "pos(2)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "close(2)", "poll");
}

TEST_F(BatchRunTest, EmptyListStartsNothing)
{
    Run({});
    EXPECT_STEPS("start", "range(0)", "pos(0)", "text()", "poll");
}

TEST_F(BatchRunTest, WaitExitWaitsForEachProcessAndSkipsThePause)
{
    WaitExit = true;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS("start", "range(2)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "exitwait", "close(0)", "poll",
                 "launch(C:\\Tools\\view.exe|\"b.txt\"|-)", "text(\"b.txt\")", "pos(1)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "exitwait", "close(1)", "poll");
}

TEST_F(BatchRunTest, NoReadyWaitLeavesOnlyThePause)
{
    WaitReady = false;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS("start", "range(2)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "close(0)", "poll", "sleep(1000)",
                 "launch(C:\\Tools\\view.exe|\"b.txt\"|-)", "text(\"b.txt\")", "pos(1)", "poll",
                 "close(1)", "poll");
}

TEST_F(BatchRunTest, LaunchWithoutProcessIsNotWaitedForButStillShownAndPaused)
{
    NoProcessFor = {0};
    FirstDelay = 250;
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS("start", "range(2)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "poll", "sleep(250)",
                 "launch(C:\\Tools\\view.exe|\"b.txt\"|-)", "text(\"b.txt\")", "pos(1)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "close(1)", "poll");
}

TEST_F(BatchRunTest, CancelInTheReadinessLoopEndsTheRunWithinOnePoll)
{
    ProbeDefault = 0;
    PressAt("probe(C:\\Tools\\view.exe)", 2, PressCancel);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS("start", "range(2)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "sleep(100)",
                 "probe(C:\\Tools\\view.exe)", "poll=C", "sleep(100)", "probe(C:\\Tools\\view.exe)",
                 "poll=C", "close(0)", "poll=C");
}

TEST_F(BatchRunTest, CancelDuringThePauseStillStartsTheNextEntryWithoutWaits)
{
    ProbeDefault = 0;
    ProbeResults = {1};
    WaitExit = false;
    PressAt("sleep(1000)", 1, PressCancel);
    Run({"a.txt", "b.txt", "c.txt"});
    EXPECT_STEPS("start", "range(3)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "close(0)", "poll", "sleep(1000)",
                 "launch(C:\\Tools\\view.exe|\"b.txt\"|-)", "text(\"b.txt\")", "pos(1)", "poll=C",
                 "probe(C:\\Tools\\view.exe)", "poll=C", "close(1)", "poll=C");
}

TEST_F(BatchRunTest, CancelEndsTheExitWaitAtOnce)
{
    WaitExit = true;
    ExitWaitResult = WAIT_FAILED;  // the process never ends by itself here
    PressAt("probe(C:\\Tools\\view.exe)", 1, PressCancel);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS("start", "range(2)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll=C", "exitwait", "close(0)",
                 "poll=C");
}

// Where a Skip press lands decides what it skips; a press is reported once.
struct SkipCase {
    const char* name;
    const char* pressAt;  // the step during which Skip is pressed
    int occurrence;
    bool waitExit;
    std::vector<std::string> entry0;  // the steps of the first entry after its launch
};

TEST_F(BatchRunTest, SkipActsOnTheFirstWaitThatChecksForIt)
{
    const std::string probe = "probe(C:\\Tools\\view.exe)";
    const SkipCase cases[] = {
        {"during the launch: idle wait skipped, loop ends after one probe", "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", 1, false,
         {"text(\"a.txt\")", "pos(0)", "poll=S", probe, "poll", "close(0)", "poll", "sleep(1000)"}},
        {"during the idle wait: not interrupted, ends the loop", "idle(5000)", 1, false,
         {"text(\"a.txt\")", "pos(0)", "poll", "idle(5000)", probe, "poll=S", "sleep(100)", probe,
          "poll", "close(0)", "poll", "sleep(1000)"}},
        {"inside the loop: ends it at its next turn", "sleep(100)", 2, false,
         {"text(\"a.txt\")", "pos(0)", "poll", "idle(5000)", probe, "poll", "sleep(100)", probe,
          "poll", "sleep(100)", probe, "poll=S", "sleep(100)", probe, "poll", "close(0)", "poll",
          "sleep(1000)"}},
        {"before the pause check: cancels the pause", "close(0)", 1, false,
         {"text(\"a.txt\")", "pos(0)", "poll", "idle(5000)", probe, "poll", "sleep(100)", probe,
          "poll", "sleep(100)", probe, "poll", "sleep(100)", probe, "poll", "close(0)", "poll=S"}},
        {"during the exit wait: ends it and is consumed", "exitwait", 1, true,
         {"text(\"a.txt\")", "pos(0)", "poll", "idle(5000)", probe, "poll", "sleep(100)", probe,
          "poll", "sleep(100)", probe, "poll", "sleep(100)", probe, "poll", "exitwait", "close(0)",
          "poll"}},
    };
    for (const SkipCase& c : cases) {
        SetUp();
        ProbeDefault = 0;
        ExitWaitResult = WAIT_FAILED;
        ProcessPollsUntilEnd = 1000000;
        WaitExit = c.waitExit;
        // The image shows at the fourth probe unless Skip ends the loop first.
        ProbeResults = {0, 0, 0, 1};
        PressAt(c.pressAt, c.occurrence, PressSkip);
        Run({"a.txt"});
        std::vector<std::string> expected = {"start", "range(1)", "pos(0)", "text()", "poll",
                                             "launch(C:\\Tools\\view.exe|\"a.txt\"|-)"};
        expected.insert(expected.end(), c.entry0.begin(), c.entry0.end());
        EXPECT_EQ(Joined(Trace), Joined(expected)) << c.name;
        TearDown();
    }
}

TEST_F(BatchRunTest, SkipDuringThePauseActsOnTheNextEntry)
{
    ProbeDefault = 0;
    ProbeResults = {1, 0, 1};
    PressAt("sleep(1000)", 1, PressSkip);
    Run({"a.txt", "b.txt"});
    EXPECT_STEPS("start", "range(2)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\Tools\\view.exe)", "poll", "close(0)", "poll", "sleep(1000)",
                 "launch(C:\\Tools\\view.exe|\"b.txt\"|-)", "text(\"b.txt\")", "pos(1)", "poll=S",
                 "probe(C:\\Tools\\view.exe)", "poll", "close(1)", "poll");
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
    EXPECT_STEPS("start", "range(2)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll=S",
                 "close(0)", "poll", "sleep(1000)",
                 "launch(C:\\Tools\\view.exe|\"b.txt\"|-)", "text(\"b.txt\")", "pos(1)", "poll",
                 "close(1)", "poll");
}

TEST_F(BatchRunTest, FailedExitWaitFallsBackToPollingAtTheProbeInterval)
{
    WaitExit = true;
    WaitReady = false;
    ExitWaitResult = WAIT_FAILED;
    ProcessPollsUntilEnd = 2;
    Run({"a.txt"});
    EXPECT_STEPS("start", "range(1)", "pos(0)", "text()", "poll",
                 "launch(C:\\Tools\\view.exe|\"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "exitwait", "poll", "wait(process)", "sleep(100)", "poll", "wait(process)",
                 "sleep(100)", "poll", "wait(process)", "close(0)", "poll");
}

// How the executable and the parameter text of each entry are made.
struct CommandCase {
    const char* name;
    const char* exe;
    const char* before;
    const char* after;
    const char* entry;
    const char* association;  // what the lookup finds for the entry, if asked
    std::vector<std::string> steps;  // from the lookup to the poll after the launch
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
    for (const CommandCase& c : cases) {
        SetUp();
        WaitReady = false;
        ExeFile = Wide(c.exe);
        BeforeParams = Wide(c.before);
        AfterParams = Wide(c.after);
        if (*c.association)
            Associations[c.entry] = c.association;
        Run({c.entry});
        std::vector<std::string> launchSteps;
        for (const std::string& t : Trace)
            if (t.rfind("assoc(", 0) == 0 || t.rfind("launch(", 0) == 0)
                launchSteps.push_back(t);
        EXPECT_EQ(Joined(launchSteps), Joined(c.steps)) << c.name;
        TearDown();
    }
}

TEST_F(BatchRunTest, LookedUpProgramIsProbedForReadiness)
{
    ExeFile.clear();
    BeforeParams = L"-r";
    Associations["a.txt"] = "C:\\App\\app.exe";
    Run({"a.txt"});
    EXPECT_STEPS("start", "range(1)", "pos(0)", "text()", "poll", "assoc(a.txt)",
                 "launch(C:\\App\\app.exe|-r \"a.txt\"|-)", "text(\"a.txt\")", "pos(0)", "poll",
                 "idle(5000)", "probe(C:\\App\\app.exe)", "poll", "close(0)", "poll", "sleep(1000)");
}

TEST_F(BatchRunTest, ByAssociationThereIsNoReadinessLoop)
{
    ExeFile.clear();
    Run({"a.txt"});
    EXPECT_STEPS("start", "range(1)", "pos(0)", "text()", "poll", "launch(|\"a.txt\"|A)",
                 "text(\"a.txt\")", "pos(0)", "poll", "idle(5000)", "poll", "close(0)", "poll",
                 "sleep(1000)");
}

}
