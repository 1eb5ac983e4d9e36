// The list run of the real kelvo.exe under Wine: a copy of the test helper
// under a name of its own is the started program (a test extension is
// associated with it where a test needs one), and the progress window is
// found and clicked through its handles.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <memory>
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
    // A batch file that starts the helper with its own arguments and waits
    // for it to end. Its process is cmd.exe, whose name is not in the batch
    // file's path, nor is the helper's: with a helper that stays, a run
    // given it as /X: waits for readiness until Skip or Cancel, however
    // soon the probe looks, and the test decides when each entry's wait
    // ends. With a helper that ends at once, the batch file ends too.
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

// A file type registered in the prefix with a verb of the given name as
// its default, whose command is command; removed with the object.
class TVerbType {
public:
    TVerbType(const std::string& ext, const std::string& progId, const std::string& verb,
              const std::string& command)
        : ext(ext), progId(progId)
    {
        registered = Set(ext, progId) && (verb == "open" || Set(progId + "\\shell", verb)) &&
                     Set(progId + "\\shell\\" + verb + "\\command", command) &&
                     // A verb that is not the default is never the one started.
                     Set(progId + "\\shell\\zedit\\command", command + " --not-the-default");
    }
    TVerbType(const TVerbType&) = delete;
    TVerbType& operator=(const TVerbType&) = delete;
    ~TVerbType() { RemoveAssociation(ext, progId); }
    bool registered;

private:
    static bool Set(const std::string& key, const std::string& value)
    {
        return RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(),
                            static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
    }
    std::string ext, progId;
};

// Without /X a file opens as a double-click opens it: its type's default
// verb, whatever its name, with the whole command, the file in place of
// %1 or %L or, without either, at the end; in a list run and as the single
// file. The started program's arguments as its C runtime split them.
TEST_F(ListRunTest, FilesOpenAsADoubleClickOpensThem)
{
    SetHelperMode("exit");
    UseArgvLog();
    const std::string q = "\"";
    struct Type {
        const char* ext;
        const char* progId;
        const char* verb;
        std::string command;
        std::vector<std::string> before, after;  // the arguments around the file
    };
    const Type types[] = {
        {".zla", "Zembra.ListArgs", "open", q + exe + q + " /open \"%1\" --tail", {"/open"}, {"--tail"}},
        {".zlb", "Zembra.ListLong", "open", q + exe + q + " -l %L", {"-l"}, {}},
        {".zlc", "Zembra.ListNoName", "open", q + exe + q + " --first", {"--first"}, {}},
        {".zld", "Zembra.ListPlay", "play", q + exe + q + " /play \"%1\" %*", {"/play"}, {}},
    };
    std::vector<std::unique_ptr<TVerbType>> registered;
    std::string entries;
    for (const Type& t : types) {
        registered.emplace_back(new TVerbType(t.ext, t.progId, t.verb, t.command));
        ASSERT_TRUE(registered.back()->registered) << t.ext;
        WriteBytes(Doc("a doc") + t.ext, "document");
        entries += Doc("a doc") + t.ext + "\r\n";
    }
    std::string list = List(entries);
    auto expected = [&](const Type& t) {
        std::vector<std::string> args = {exe};
        args.insert(args.end(), t.before.begin(), t.before.end());
        args.push_back(Doc("a doc") + t.ext);
        args.insert(args.end(), t.after.begin(), t.after.end());
        return args;
    };
    EXPECT_EQ(RunAndWait(Kelvo("/F:0 /L:" + q + list + q), 60000), 0);
    std::vector<THelperArgs> got = WaitForHelperArgs(argvLog, 4, boundMs);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(got[i].Args, expected(types[i])) << "list run, " << types[i].ext;
    for (const Type& t : types) {
        DeleteFileA(argvLog.c_str());
        EXPECT_EQ(RunAndWait(Kelvo(q + Doc("a doc") + t.ext + q), 60000), 0) << t.ext;
        got = WaitForHelperArgs(argvLog, 1, boundMs);
        ASSERT_EQ(got.size(), 1u) << "single file, " << t.ext;
        EXPECT_EQ(got[0].Args, expected(t)) << "single file, " << t.ext;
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

// A program that ends at once, and a batch file whose command processor
// ends with the program it started, end their entries' readiness waits:
// without /W the run goes through every entry by itself.
TEST_F(ListRunTest, ProgramsThatEndAtOnceRunThroughTheListByThemselves)
{
    SetHelperMode("exit");
    std::string launcher = Launcher();
    std::string list = List("a.zbl\r\nb.zbl\r\nc.zbl\r\n");
    for (const std::string& program : {exe, launcher}) {
        DeleteFileA(log.c_str());
        EXPECT_EQ(RunAndWait(Kelvo("/F:0 /X:\"" + program + "\" /L:\"" + list + "\""), 60000), 0) << program;
        EXPECT_TRUE(WaitForStarts(3)) << program << ": " << CommandLines().size() << " of 3 started";
    }
}

// Skip ends the wait in progress and the next entry starts; Cancel ends
// the run, and nothing starts after it: the pause after the first entry,
// the idle wait of a program that does not become idle, and the probe for
// a program that stays but is not the one looked for (the batch file's),
// each at once, where the wait alone would last seconds longer.
TEST_F(ListRunTest, SkipAndCancelActWhenPressed)
{
    // Well above the reaction to a press, well below the waits it ends
    // (the pause of a minute, the idle wait's 5 s).
    const DWORD ReactionMs = 4000;
    const std::string launcher = Launcher();
    struct Case {
        const char* name;
        std::string args;
        const char* mode;
    };
    const Case cases[] = {
        {"the pause after the first entry", "/F:60000 /X:\"" + exe + "\"", "exit"},
        {"the idle wait", "/F:0 /X:\"" + exe + "\"", "stall:60000"},
        {"the probe", "/F:0 /X:\"" + launcher + "\"", "forever"},
    };
    std::string list = List("a.zbl\r\nb.zbl\r\nc.zbl\r\n");
    for (const Case& c : cases) {
        for (int button : {IDC_SKIP, IDC_CANCEL}) {
            const std::string what = std::string(c.name) + (button == IDC_SKIP ? ", Skip" : ", Cancel");
            DeleteFileA(log.c_str());
            SetHelperMode(c.mode);
            TRun run;
            ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo(c.args + " /L:\"" + list + "\"")));
            ASSERT_TRUE(WaitForStarts(1)) << what;
            ASSERT_TRUE(WaitUntil([&] { return ItemText(run.window, IDC_TEXT) == "\"a.zbl\""; }, boundMs)) << what;
            Click(run.window, button);
            if (button == IDC_SKIP) {
                EXPECT_TRUE(WaitForStarts(2, ReactionMs)) << what << ": the next entry did not start";
            } else {
                DWORD code = 1;
                EXPECT_TRUE(run.kelvo.Wait(ReactionMs, &code)) << what << ": the run did not end";
                EXPECT_EQ(code, 0u) << what;
                EXPECT_FALSE(WaitForStarts(2, 1000)) << what << ": an entry was started after Cancel";
            }
            run.kelvo.Kill();
            KillImage(image.c_str());
        }
    }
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
    // Launcher): the close comes while it runs, and ends the run with no
    // further start.
    SetHelperMode("forever");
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
