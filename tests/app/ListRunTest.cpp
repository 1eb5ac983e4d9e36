// The list run of the real kelvo.exe under Wine: a copy of the test helper
// under a name of its own is the started program (a test extension is
// associated with it where a test needs one), and the progress window is
// found and clicked through its handles.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const char* const Ext = ".zbl";
const char* const ProgId = "Zembra.ListRunDoc";

class ListRunTest : public TKelvoRunTest<std::string> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRun("listrun", "zlrun", "window:1500"));
        UseExitLog("exit.log");
        boundMs = 30000;
    }
    std::string Doc(const char* name) { return dir + name; }
    // A batch file that starts the helper with its own arguments. Its
    // process is cmd.exe, whose name is not in the batch file's path, so a
    // run given it as /X: waits for readiness until Skip or Cancel, however
    // soon the probe looks: the test decides when each entry's wait ends.
    std::string Launcher()
    {
        std::string name = dir + "launch.cmd";
        WriteBytes(name, "@\"" + exe + "\" %*\r\n");
        return name;
    }
};

TEST_F(ListRunTest, EntriesStartInFileOrderWithTheirCommandLines)
{
    // Only this test uses the extension: CTest runs the tests side by side.
    TAssociation association(Ext, ProgId, "\"" + exe + "\" \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::string a = Doc("a.zbl"), b = Doc("b b.zbl"), c = Doc("c.zbl");
    // The association lookup finds programs for existing files only.
    for (const std::string& doc : {a, b, c})
        WriteBytes(doc, "document");
    std::string list = List(a + "\r\n" + b + "\r\n" + c + "\r\n");
    struct Case {
        const char* name;
        std::string args;
        std::vector<std::string> expected;
    };
    const std::string q = "\"";
    const Case cases[] = {
        {"exe given", "/X:" + q + exe + q,
         {q + exe + q + " " + q + a + q, q + exe + q + " " + q + b + q, q + exe + q + " " + q + c + q}},
        {"exe with before and after", "/X:" + q + exe + q + " /B:-one /E:" + q + "-two x" + q,
         {q + exe + q + " -one " + q + a + q + " -two x", q + exe + q + " -one " + q + b + q + " -two x",
          q + exe + q + " -one " + q + c + q + " -two x"}},
        {"by association", "",
         {q + exe + q + " " + q + a + q, q + exe + q + " " + q + b + q, q + exe + q + " " + q + c + q}},
        {"looked up per entry with before", "/B:-r",
         {q + exe + q + " -r " + q + a + q, q + exe + q + " -r " + q + b + q, q + exe + q + " -r " + q + c + q}},
        {"shell with exe", "/S /X:" + q + exe + q + " /E:-e",
         {q + exe + q + " " + q + a + q + " -e", q + exe + q + " " + q + b + q + " -e",
          q + exe + q + " " + q + c + q + " -e"}},
        {"shell by association", "/S",
         {q + exe + q + " " + q + a + q, q + exe + q + " " + q + b + q, q + exe + q + " " + q + c + q}},
    };
    for (const Case& t : cases) {
        DeleteFileA(log.c_str());
        EXPECT_EQ(RunAndWait(Kelvo(t.args + " /F:0 /L:" + q + list + q), 120000), 0) << t.name;
        WaitForStarts(t.expected.size());
        std::vector<std::string> got = CommandLines();
        ASSERT_EQ(got.size(), t.expected.size()) << t.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Wine may write the program path of a shell start in its own
            // case; the rest of the command line is ours.
            EXPECT_EQ(lstrcmpiA(got[i].c_str(), t.expected[i].c_str()), 0)
                << t.name << ", entry " << i << ": " << got[i];
        }
        for (const THelperRecord& r : ReadHelperLog(log)) {
            EXPECT_NE(r.Flags & STARTF_USESHOWWINDOW, 0u) << t.name;
            EXPECT_EQ(r.ShowWindow, static_cast<unsigned>(SW_SHOWNOACTIVATE)) << t.name;
        }
        KillImage(image.c_str());
    }
}

TEST_F(ListRunTest, ListFileFormatDecidesTheEntries)
{
    SetHelperMode("exit");
    // Blank lines and leading blanks give nothing, a lone CR and a lone LF
    // end a line, byte 26 ends the list; trailing blanks are read but go
    // with the quoting.
    std::string bytes = "  a.zbl\r\n\r\n\t \r\nb.zbl\rc\nd.zbl\r\ne.zbl  \x1a" "f.zbl\r\n";
    std::string list = List(bytes);
    EXPECT_EQ(RunAndWait(Kelvo("/W /F:0 /X:\"" + exe + "\" /L:\"" + list + "\"")), 0);
    std::string q = "\"";
    std::vector<std::string> expected = {q + exe + q + " \"a.zbl\"", q + exe + q + " \"b.zbl\"",
                                         q + exe + q + " \"c\"", q + exe + q + " \"d.zbl\"",
                                         q + exe + q + " \"e.zbl\""};
    // The run does not wait for the helpers: they log a moment later.
    WaitForStarts(expected.size());
    EXPECT_EQ(CommandLines(), expected);
}

// /Q: no box waits for a person (RunEndTest shows the box that tells of it).
TEST_F(ListRunTest, EmptyListStartsNothing)
{
    std::string list = List("\r\n  \r\n");
    EXPECT_EQ(RunAndWait(Kelvo("/Q /X:\"" + exe + "\" /L:\"" + list + "\"")), 0);
    EXPECT_FALSE(WaitForStarts(1, 2000)) << "a program was started";
}

TEST_F(ListRunTest, UnreadableListFileEndsWithTheSystemsCode)
{
    std::string held = List("a.zbl\r\n");
    // Held open for writing by another handle: kelvo's read-only open with
    // read sharing is refused with a sharing violation.
    THandleOwner writer(CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer.Valid());
    struct Case {
        const char* name;
        std::string list;
        long code;
    };
    const Case cases[] = {
        {"missing file", dir + "missing.lst", 2},
        {"missing folder", dir + "no such folder\\x.lst", 3},
        {"held open for writing", held, 32},
    };
    // /Q: no box waits for a person (ListFailureTest shows the boxes).
    for (const Case& c : cases)
        EXPECT_EQ(RunAndWait(Kelvo("/Q /X:\"" + exe + "\" /L:\"" + c.list + "\"")), c.code) << c.name;
    writer.Reset();
    EXPECT_FALSE(WaitForStarts(1, 2000)) << "a program was started";
}

TEST_F(ListRunTest, WaitExitLetsEachProgramEndBeforeTheNextStarts)
{
    SetHelperMode("window:2000");
    std::string list = List("a.zbl\r\nb.zbl\r\nc.zbl\r\n");
    EXPECT_EQ(RunAndWait(Kelvo("/P /X:\"" + exe + "\" /L:\"" + list + "\"")), 0);
    std::vector<THelperRecord> starts = ReadHelperLog(log);
    ASSERT_EQ(starts.size(), 3u);
    // Every helper's end comes before the next helper's start.
    ExpectEachEndedBeforeTheNextStarted(starts, exitLog);
}

TEST_F(ListRunTest, NoReadyWaitRunsProgramsThatEndAtOnce)
{
    // Without /W this would wait for a running image that never shows.
    SetHelperMode("exit");
    std::string list = List("a.zbl\r\nb.zbl\r\nc.zbl\r\n");
    EXPECT_EQ(RunAndWait(Kelvo("/W /F:0 /X:\"" + exe + "\" /L:\"" + list + "\"")), 0);
    EXPECT_TRUE(WaitForStarts(3)) << CommandLines().size() << " of 3 started";
}

TEST_F(ListRunTest, NegativePauseMeansNoPause)
{
    // -1 read as an unsigned count of milliseconds would be an endless pause.
    SetHelperMode("exit");
    std::string list = List("a.zbl\r\n");
    EXPECT_EQ(RunAndWait(Kelvo("/W /F:-1 /X:\"" + exe + "\" /L:\"" + list + "\""), 60000), 0)
        << "the run did not end after its only entry";
    EXPECT_TRUE(WaitForStarts(1));
}

TEST_F(ListRunTest, ProgramThatEndsAtOnceKeepsTheRunWaitingUntilSkipAndCancel)
{
    // The batch file and the helper it starts end at once, and neither
    // image is the one the probe looks for: only Skip and Cancel end an
    // entry's wait. (A program named by /X: that ends at once may still be
    // seen by a probe that comes before it is gone; then the run goes on.)
    SetHelperMode("exit");
    std::string launcher = Launcher();
    std::string list = List("a.zbl\r\nb.zbl\r\nc.zbl\r\n");
    TRun run;
    StartRun(run, Kelvo("/F:0 /X:\"" + launcher + "\" /L:\"" + list + "\""));
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_FALSE(run.kelvo.Wait(2000, nullptr)) << "the run did not wait for readiness";
    EXPECT_EQ(CommandLines().size(), 1u);
    EXPECT_EQ(ItemText(run.window, IDC_TEXT), "\"a.zbl\"");

    Click(run.window, IDC_SKIP);
    ASSERT_TRUE(WaitForStarts(2)) << "Skip did not end the readiness wait";
    EXPECT_FALSE(run.kelvo.Wait(1000, nullptr));
    EXPECT_EQ(CommandLines().size(), 2u) << "one Skip ended more than one wait";

    Click(run.window, IDC_CANCEL);
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(30000, &code)) << "Cancel did not end the run";
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(CommandLines().size(), 2u) << "an entry was started after Cancel";
}

TEST_F(ListRunTest, ProgramNamedWithoutExeEndsItsReadinessWait)
{
    // The system starts the name with ".exe" added; the probe must look
    // for that image too, or the first entry waits until Skip.
    SetHelperMode("forever");
    std::string list = List("a.zbl\r\nb.zbl\r\n");
    std::string noExt = exe.substr(0, exe.size() - 4);
    TRun run;
    StartRun(run, Kelvo("/F:0 /X:\"" + noExt + "\" /L:\"" + list + "\""));
    // Nothing here presses Skip: only the probe finding the program ends
    // the first entry's wait and lets the second start.
    ASSERT_TRUE(WaitForStarts(2, 60000))
        << "the readiness wait for " << noExt << " did not end; starts: " << CommandLines().size();
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(30000, &code)) << "the run did not end after its second entry";
    EXPECT_EQ(code, 0u);
    std::vector<std::string> lines = CommandLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\"" + noExt + "\" \"a.zbl\"");
    EXPECT_EQ(lines[1], "\"" + noExt + "\" \"b.zbl\"");
}

// Top-level windows in z-order, topmost first.
BOOL CALLBACK CollectWindow(HWND wnd, LPARAM param)
{
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(wnd);
    return TRUE;
}

TEST_F(ListRunTest, ProgressWindowStaysAboveTheStartedPrograms)
{
    SetHelperMode("forever");
    std::string list = List("a.zbl\r\nb.zbl\r\n");
    TRun run;
    StartRun(run, Kelvo("/P /W /X:\"" + exe + "\" /L:\"" + list + "\""));
    ASSERT_TRUE(WaitForStarts(1));
    HWND helperWnd = WaitForWindow(ReadHelperLog(log)[0].Pid, "ZembraTestHelper", nullptr, 30000);
    ASSERT_NE(helperWnd, nullptr);
    EXPECT_NE(GetWindowLongA(run.window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    std::vector<HWND> order;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&order));
    std::size_t progressAt = 0, helperAt = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == run.window) progressAt = i;
        if (order[i] == helperWnd) helperAt = i;
    }
    EXPECT_LT(progressAt, helperAt) << "the started program's window covers the progress window";
    PostMessageA(run.window, WM_CLOSE, 0, 0);
    PostMessageA(helperWnd, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(run.kelvo.Wait(30000, &code));
}

TEST_F(ListRunTest, CloseBoxActsAsCancel)
{
    // The first entry's readiness wait never ends by itself (see
    // Launcher): the close comes while it runs, and a Cancel seen there
    // ends the run with no further start.
    SetHelperMode("exit");
    std::string launcher = Launcher();
    std::string list = List("a.zbl\r\nb.zbl\r\nc.zbl\r\n");
    TRun run;
    StartRun(run, Kelvo("/X:\"" + launcher + "\" /L:\"" + list + "\""));
    ASSERT_TRUE(WaitForStarts(1));
    PostMessageA(run.window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(30000, &code)) << "closing the window did not end the run";
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(CommandLines().size(), 1u) << "an entry was started after the close";
}

TEST_F(ListRunTest, WindowShowsEachEntryAndTheBarEndsAtCountMinusOne)
{
    // Each helper stays until its window is closed; /P waits for that. /W
    // keeps the readiness probe out: a helper closed before the probe saw
    // it would leave the run waiting for an image that never shows.
    SetHelperMode("forever");
    std::string list = List("a.zbl\r\nb.zbl\r\nc.zbl\r\n");
    TRun run;
    StartRun(run, Kelvo("/P /W /X:\"" + exe + "\" /L:\"" + list + "\""));
    const char* names[] = {"\"a.zbl\"", "\"b.zbl\"", "\"c.zbl\""};
    for (int j = 0; j < 3; ++j) {
        ASSERT_TRUE(WaitForStarts(j + 1)) << "entry " << j;
        DWORD helperPid = ReadHelperLog(log)[j].Pid;
        HWND helperWnd = WaitForWindow(helperPid, "ZembraTestHelper", nullptr, 30000);
        ASSERT_NE(helperWnd, nullptr) << "entry " << j;
        // The text and position follow the launch; give the posts a moment.
        HWND bar = GetDlgItem(run.window, IDC_BAR);
        DWORD start = GetTickCount();
        while ((ItemText(run.window, IDC_TEXT) != names[j] ||
                SendMessageA(bar, PBM_GETPOS, 0, 0) != j) && GetTickCount() - start < 10000)
            Sleep(20);
        EXPECT_EQ(ItemText(run.window, IDC_TEXT), names[j]);
        EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), j);
        EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
        EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 3);
        EXPECT_TRUE(IsWindow(run.window));
        EXPECT_EQ(CommandLines().size(), static_cast<std::size_t>(j + 1)) << "did not wait for the exit";
        PostMessageA(helperWnd, WM_CLOSE, 0, 0);
    }
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(30000, &code));
    EXPECT_EQ(code, 0u);
}

}
