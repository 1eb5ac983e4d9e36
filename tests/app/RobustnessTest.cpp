// kelvo.exe under bad input and load, under Wine: a list of 100,000
// entries, huge entries, list files that are no plain files, entries full
// of shell characters, and started programs that crash, never become idle,
// end at once or are not there. A copy of the test helper under a name of
// its own is the started program; its logs tell what was started, how and
// in which order.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/ProgressWnd.h"
#include "app/kelvo.h"
#include "support/TestSupport.h"

namespace {

// A generous bound on every wait that is part of the behaviour.
const DWORD BoundMs = 60000;

// A helper's record (UTF-8) against a command line in the ANSI code page,
// case ignored: a shell start may write the program's path in its own case.
bool SameIgnoringCase(const std::string& logged, const std::string& ansi)
{
    return lstrcmpiW(Wide(logged).c_str(), WideFromAnsi(ansi).c_str()) == 0;
}

// A control's text, read on a thread of its own so that a window too busy
// to answer cannot hold the test (a message sent to it waits for good,
// whatever timeout it is sent with).
struct TTextRead {
    HWND Item;
    std::string Text;
};

DWORD WINAPI ReadItemText(void* param)
{
    TTextRead* read = static_cast<TTextRead*>(param);
    LRESULT length = SendMessageA(read->Item, WM_GETTEXTLENGTH, 0, 0);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    LRESULT got = SendMessageA(read->Item, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    read->Text.assign(buffer.data(), static_cast<std::size_t>(got));
    return 0;
}

// Reads the text of control id of the run's window; false when the window
// did not answer within ms, and then the run is ended, which frees the read.
bool ReadTextWithin(TRun& run, int id, DWORD ms, std::string& text)
{
    TTextRead read = {GetDlgItem(run.window, id), std::string()};
    THandleOwner thread(CreateThread(nullptr, 0, ReadItemText, &read, 0, nullptr));
    if (!thread.Valid())
        return false;
    bool answered = WaitForSingleObject(thread.Get(), ms) == WAIT_OBJECT_0;
    if (!answered) {
        run.kelvo.Kill();
        WaitForSingleObject(thread.Get(), 30000);
    }
    text = read.Text;
    return answered;
}

// Waits (bounded) until the bar stands at pos; the bar's position is posted.
int WaitForBarPos(HWND dialog, int pos, DWORD timeoutMs)
{
    HWND bar = GetDlgItem(dialog, IDC_BAR);
    DWORD start = GetTickCount();
    for (;;) {
        int now = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
        if (now == pos || GetTickCount() - start > timeoutMs)
            return now;
        Sleep(20);
    }
}

// The exit code of a process that has ended; STILL_ACTIVE while it runs,
// 0xFFFFFFFF when it cannot be looked at.
DWORD ExitCodeOf(DWORD pid, DWORD waitMs)
{
    THandleOwner h(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (!h.Valid())
        return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFF;
    WaitForSingleObject(h.Get(), waitMs);
    GetExitCodeProcess(h.Get(), &code);
    return code;
}

class KelvoRobustnessTest : public TKelvoRunTest<std::string> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRun("robust", "zrob", "exit"));
        marker = dir + ImageName("zmark");
        ASSERT_TRUE(CopyHelper(marker));
        UseArgvLog();
        UseExitLog("exit.log");
    }
    // Entry i's program has ended. The probe that comes after its idle wait
    // finds it gone, and the run waits for its image until Skip; or the
    // probe came before it went and found it, and the run went on by
    // itself. Either is right: the next entry must start, at once or after
    // one Skip, and the run must not end meanwhile.
    void GoPastEndedProgram(TRun& run, std::size_t i)
    {
        if (!WaitForStarts(i + 2, 3000)) {
            EXPECT_FALSE(run.kelvo.Wait(0, nullptr)) << "the run ended at entry " << i;
            EXPECT_EQ(CommandLines().size(), i + 1);
            Click(run.window, IDC_SKIP);
        }
        ASSERT_TRUE(WaitForStarts(i + 2)) << "the run did not go on past entry " << i;
    }
    bool HasExitRecord(DWORD pid)
    {
        std::string ends = "\n" + ReadBytes(exitLog);
        return ends.find("\n" + std::to_string(pid) + "|") != std::string::npos;
    }
    // A second copy of the helper, which the tests' entries name.
    std::string marker;
};

TEST_F(KelvoRobustnessTest, HundredThousandEntriesRunToTheEndWithTheBarInProportion)
{
    // Every entry but the last is a name longer than the shell takes: its
    // start fails at once, before any lookup, so that the run's own work
    // per entry is what the test measures and a loaded machine slows it
    // little. The last entry opens a helper that stays, and /P holds the
    // run on it while the window is read.
    const int count = 100000;
    TAssociation association(".zrb", "Zembra.RobustBig", Quoted(exe) + " \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::string last = dir + "last.zrb";
    WriteBytes(last, "document");
    std::string bytes;
    const std::string tooLong(MAX_PATH, 'n');
    bytes.reserve(count * (MAX_PATH + 10));
    for (int i = 0; i + 1 < count; ++i)
        bytes += tooLong + std::to_string(i) + "\r\n";
    bytes += last + "\r\n";
    std::string list = List(bytes);
    SetHelperMode("forever");

    TRun run;
    ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo("/Q /W /F:0 /P /L:" + Quoted(list))));
    // Under Xvfb a visible progress window costs about 8 ms of painting per
    // entry, a quarter of an hour for 100,000 of them. Hidden, it keeps
    // every text and position it is given but paints nothing.
    ShowWindow(run.window, SW_HIDE);

    std::vector<THelperRecord> starts = WaitForHelperRecords(log, 1, 200000);
    ASSERT_EQ(starts.size(), 1u) << "the last entry's program was not started";
    EXPECT_TRUE(SameIgnoringCase(starts[0].CommandLine, Quoted(exe) + " " + Quoted(last)))
        << starts[0].CommandLine;
    HWND bar = GetDlgItem(run.window, IDC_BAR);
    EXPECT_EQ(WaitForBarPos(run.window, count - 1, 30000), count - 1);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), count);
    EXPECT_EQ(ItemText(run.window, IDC_TEXT), Quoted(last));

    HWND helperWnd = WaitForWindow(starts[0].Pid, "ZembraTestHelper", nullptr, 30000);
    ASSERT_NE(helperWnd, nullptr);
    PostMessageA(helperWnd, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << "the run did not end after its last program";
    // The long entries were not started: the run ends with their reason.
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(ReadHelperLog(log).size(), 1u);
}

TEST_F(KelvoRobustnessTest, HundredsOfRealStartsComeInListOrder)
{
    const int count = 250;
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(dir + "doc " + std::to_string(i) + ".zrx");
    std::string list = ListOf(entries);
    EXPECT_EQ(RunAndWait(Kelvo("/W /F:0 /X:" + Quoted(exe) + " /L:" + Quoted(list)), 180000), 0);
    std::vector<THelperRecord> starts = WaitForHelperRecords(log, count, BoundMs);
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(starts[i].CommandLine, Quoted(exe) + " " + Quoted(entries[i])) << "entry " << i;
}

// The command lines of helper records, one a line, for a failure message.
std::string Listed(const std::vector<THelperRecord>& records)
{
    std::string s;
    for (const THelperRecord& r : records)
        s += r.CommandLine.substr(0, 200) + "\n";
    return s;
}

// The code the system gives for opening name as kelvo opens its list; 0
// when it opens.
long SystemOpenCode(const std::string& name)
{
    THandleOwner h(CreateFileW(WideFromAnsi(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.Valid() ? 0 : static_cast<long>(GetLastError());
}

TEST_F(KelvoRobustnessTest, ListFilesThatAreNoPlainFilesEndWithZeroOrTheSystemsCode)
{
    std::string folder = dir + "a folder.lst";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    std::string longName = dir + std::string(300 - dir.size(), 'n');
    struct Case {
        const char* name;
        std::string list;
        long documented;  // -1: whatever the system says
    };
    const Case cases[] = {
        {"a folder", folder, 5},
        {"a folder with its backslash", folder + "\\", 5},
        {"the null device", "NUL", 0},
        {"the null device by its device path", "\\\\.\\NUL", 0},
        {"a name of 300 characters", longName, -1},
    };
    for (const Case& c : cases) {
        long system = SystemOpenCode(c.list);
        if (c.documented >= 0) {
            EXPECT_EQ(system, c.documented) << c.name << ": the system's own code";
        }
        EXPECT_EQ(RunAndWait(Kelvo("/Q /X:" + Quoted(exe) + " /L:" + Quoted(c.list)), BoundMs), system) << c.name;
    }
    EXPECT_FALSE(WaitForStarts(1, 1000)) << "a program was started";
}

TEST_F(KelvoRobustnessTest, EntryTooLongForACommandLineIsSkippedAndTheRunGoesOn)
{
    // Each run starts the entries before and after the long one; the long
    // one is started only when its command line fits the system's limit.
    // /P: every helper has logged its start before the run ends.
    std::size_t frame = Quoted(exe).size() + 1 + 2;
    struct Case {
        const char* name;
        const char* options;
        std::size_t commandLine;
        bool started;
    };
    const Case cases[] = {
        {"direct, at the limit", "", MaxCommandLine, true},
        {"direct, one past the limit", "", MaxCommandLine + 1, false},
        {"direct, past 64 K", "", 65536 + 100, false},
        {"direct, 1 MB entry", "", frame + (1 << 20), false},
        {"shell, at the limit", "/S ", MaxCommandLine, true},
        {"shell, one past the limit", "/S ", MaxCommandLine + 1, false},
        {"shell, 1 MB entry", "/S ", frame + (1 << 20), false},
    };
    for (const Case& c : cases) {
        DeleteFileA(log.c_str());
        std::string big(c.commandLine - frame, 'm');
        big[big.size() / 2] = ' ';
        std::string list = ListOf({"a", big, "c"});
        // An entry that does not fit ends the run with "the file name is too long".
        EXPECT_EQ(RunAndWait(Kelvo(std::string(c.options) + "/Q /P /W /X:" + Quoted(exe) + " /L:" + Quoted(list)),
                             BoundMs), c.started ? 0 : ERROR_BUFFER_OVERFLOW)
            << c.name;
        std::vector<std::string> expected = {Quoted(exe) + " \"a\""};
        if (c.started)
            expected.push_back(Quoted(exe) + " " + Quoted(big));
        expected.push_back(Quoted(exe) + " \"c\"");
        std::vector<std::string> got = CommandLines();
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // A shell start may write the program's path in its own case.
            EXPECT_TRUE(SameIgnoringCase(got[i], expected[i]))
                << c.name << ", start " << i << " (" << got[i].size() << " characters): " << got[i].substr(0, 80);
        }
    }
}

TEST_F(KelvoRobustnessTest, HugeEntryShowsItsEndWithoutStallingTheWindow)
{
    std::string big(1 << 20, 'w');
    std::string list = ListOf({big + "\\name.txt", "b"});
    TRun run;
    // The pause after the first entry holds the run while the window is read.
    // The window is found by its class alone: asking for its caption would
    // wait for an answer from a window that may be stuck.
    ASSERT_TRUE(run.kelvo.Start(Kelvo("/W /F:60000 /X:" + Quoted(exe) + " /L:" + Quoted(list))));
    run.window = WaitForWindow(run.kelvo.Pid(), "#32770", nullptr, 30000);
    ASSERT_NE(run.window, nullptr) << "no progress window";
    std::string text;
    DWORD start = GetTickCount();
    bool answered = ReadTextWithin(run, IDC_TEXT, 30000, text);
    while (answered && text.empty() && GetTickCount() - start < 30000) {
        Sleep(20);
        answered = ReadTextWithin(run, IDC_TEXT, 30000, text);
    }
    ASSERT_TRUE(answered) << "the progress window did not answer within 30 s";
    // The end: the file name of a deep path.
    const std::string quoted = Quoted(big + "\\name.txt");
    EXPECT_EQ(text, quoted.substr(quoted.size() - MaxShownText - 1));
}

TEST_F(KelvoRobustnessTest, HostileEntriesReachTheChosenProgramExactlyAsQuoted)
{
    const std::string M = marker;
    std::string longEntry;
    while (longEntry.size() < 20000)
        longEntry += "long & wide | \"deep\" %PATH% ^^ ";
    longEntry += "end";
    struct Case {
        const char* name;
        std::string entry;
        std::string quoted;  // the entry as the started program's command line carries it
    };
    const Case cases[] = {
        {"ampersand and a program", "x & " + M + " & echo", Quoted("x & " + M + " & echo")},
        {"quotes closing around an ampersand", "x\" & \"" + M, "\"x\" & \"" + M + "\""},
        {"pipe", "| " + M, Quoted("| " + M)},
        {"environment variable", "%COMSPEC% /c " + M, Quoted("%COMSPEC% /c " + M)},
        {"carets and percent signs", "^& ^| ^^ %1 %% %~dp0", Quoted("^& ^| ^^ %1 %% %~dp0")},
        {"a program in quotes", Quoted(M), Quoted(M)},
        {"quotes inside", "a \"b\" c", "\"a \"b\" c\""},
        {"only a quote", "\"", "\""},
        {"two quotes", "\"\"", "\"\""},
        {"blanks around", "lead and trail   ", Quoted("lead and trail")},
        {"tab inside", "tab\there", Quoted("tab\there")},
        {"options of their own", "-r /X:" + M + " /L:x", Quoted("-r /X:" + M + " /L:x")},
        {"redirections", "a > b < c 2>&1", Quoted("a > b < c 2>&1")},
        {"bytes above 127", "caf\xE9 & cr\xE8me", Quoted("caf\xE9 & cr\xE8me")},
        // Doubled before the closing quote, so that the quote stays one.
        {"trailing backslash", "C:\\some dir\\", Quoted("C:\\some dir\\\\")},
        {"20,000 characters", longEntry, Quoted(longEntry)},
    };
    const std::size_t count = sizeof cases / sizeof cases[0];
    std::string bytes;
    for (const Case& c : cases)
        bytes += c.entry + "\r\n";
    std::string list = List(bytes);
    struct Mode {
        const char* name;
        const char* options;
    };
    const Mode modes[] = {{"direct", ""}, {"shell", "/S "}};
    for (const Mode& m : modes) {
        DeleteFileA(log.c_str());
        DeleteFileA(argvLog.c_str());
        // /P: one helper after the other, so that the logs come in list order.
        EXPECT_EQ(RunAndWait(Kelvo(std::string(m.options) + "/P /W /F:0 /X:" + Quoted(exe) + " /L:" + Quoted(list)),
                             BoundMs), 0) << m.name;
        // Anything else started would be a helper copy too, and log itself.
        std::vector<THelperRecord> starts = WaitForHelperRecords(log, count + 1, 1000);
        ASSERT_EQ(starts.size(), count) << m.name << ", started:\n" << Listed(starts);
        std::vector<THelperArgs> args = ReadHelperArgs(argvLog);
        ASSERT_EQ(args.size(), count) << m.name;
        for (std::size_t i = 0; i < count; ++i) {
            const Case& c = cases[i];
            std::string expected = Quoted(exe) + " " + c.quoted;
            // A shell start may write the program's path in its own case.
            EXPECT_TRUE(SameIgnoringCase(starts[i].CommandLine, expected))
                << m.name << ", " << c.name << ": " << starts[i].CommandLine.substr(0, 200);
            EXPECT_EQ(starts[i].Pid, args[i].Pid) << m.name << ", " << c.name;
            // Without quotes of its own the entry, its outer blanks gone, is
            // one argument of the program.
            if (c.entry.find('"') == std::string::npos) {
                std::string arg = c.entry.substr(0, c.entry.find_last_not_of(' ') + 1);
                ASSERT_EQ(args[i].Args.size(), 2u) << m.name << ", " << c.name;
                EXPECT_EQ(args[i].Args[1], Utf8FromAnsi(arg)) << m.name << ", " << c.name;
            }
        }
    }
}

TEST_F(KelvoRobustnessTest, HostileFileNamesOpenedByAssociationReachTheirProgram)
{
    TAssociation association(".zrh", "Zembra.RobustHostile", Quoted(exe) + " \"%1\"");
    ASSERT_TRUE(association.Registered());
    struct Name {
        const char* name;
        bool throughShell;
    };
    // The shell expands environment variables in the name it is to open,
    // so %PATH% names another file there.
    const Name names[] = {{"a & b.zrh", true}, {"100% ^x %1 %2.zrh", true}, {"(x);y=z!,'w'.zrh", true},
                          {"  lead.zrh", true}, {"%PATH%.zrh", false}};
    struct Mode {
        const char* name;
        const char* options;
        bool shell;
    };
    const Mode modes[] = {{"direct", "", false}, {"shell", "/S ", true}};
    for (const Mode& m : modes) {
        std::vector<std::string> docs;
        for (const Name& n : names) {
            if (m.shell && !n.throughShell)
                continue;
            docs.push_back(dir + n.name);
            WriteBytes(docs.back(), "document");
        }
        DeleteFileA(log.c_str());
        DeleteFileA(argvLog.c_str());
        std::string list = ListOf(docs);
        EXPECT_EQ(RunAndWait(Kelvo(std::string(m.options) + "/P /W /F:0 /L:" + Quoted(list)), BoundMs), 0)
            << m.name;
        std::vector<THelperRecord> starts = WaitForHelperRecords(log, docs.size() + 1, 1000);
        ASSERT_EQ(starts.size(), docs.size()) << m.name << ", started:\n" << Listed(starts);
        std::vector<THelperArgs> args = ReadHelperArgs(argvLog);
        ASSERT_EQ(args.size(), docs.size()) << m.name;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            std::string expected = Quoted(exe) + " " + Quoted(docs[i]);
            EXPECT_TRUE(SameIgnoringCase(starts[i].CommandLine, expected))
                << m.name << ": " << starts[i].CommandLine;
            ASSERT_EQ(args[i].Args.size(), 2u) << m.name << ", " << docs[i];
            EXPECT_TRUE(SameIgnoringCase(args[i].Args[1], docs[i])) << m.name << ", " << docs[i];
        }
    }
}

TEST_F(KelvoRobustnessTest, FailingProgramsLeaveTheRunWaitingOnlyWhereTheReadinessRuleSays)
{
    // Each helper takes its mode from its entry. Readiness waits are on: a
    // program that is gone keeps the run waiting for its image until Skip;
    // one that never becomes idle is given up after the idle wait, and the
    // run goes on by itself. The third entry stays and is found at once:
    // it takes a Skip that comes just after the run went on by itself.
    const std::vector<std::string> entries = {"--mode=crash", "--mode=exit", "--mode=forever",
                                              "--mode=stall:90000", "--mode=forever"};
    std::string list = ListOf(entries);
    TRun run;
    ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo("/F:0 /X:" + Quoted(exe) + " /L:" + Quoted(list))));

    ASSERT_TRUE(WaitForStarts(1)) << "the first entry was not started";
    DWORD crashed = ReadHelperLog(log)[0].Pid;
    DWORD crashCode = ExitCodeOf(crashed, BoundMs);
    // Unknown (0xFFFFFFFF) only when the run no longer holds the handle of
    // a program that has ended: its probe saw it before it went.
    if (crashCode != 0xFFFFFFFF) {
        EXPECT_EQ(crashCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    }
    EXPECT_FALSE(HasExitRecord(crashed));
    ASSERT_NO_FATAL_FAILURE(GoPastEndedProgram(run, 0));

    DWORD ended = ReadHelperLog(log)[1].Pid;
    DWORD start = GetTickCount();
    while (!HasExitRecord(ended) && GetTickCount() - start < BoundMs)
        Sleep(20);
    EXPECT_TRUE(HasExitRecord(ended));
    ASSERT_NO_FATAL_FAILURE(GoPastEndedProgram(run, 1));

    // No Skip for the stalled one: the run goes on past it by itself.
    ASSERT_TRUE(WaitForStarts(5)) << "the run did not go on past the program that never became idle";
    std::vector<THelperRecord> starts = ReadHelperLog(log);
    EXPECT_EQ(ExitCodeOf(starts[3].Pid, 0), static_cast<DWORD>(STILL_ACTIVE))
        << "the stalled program ended before the next entry started";
    ASSERT_EQ(starts.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(starts[i].CommandLine, Quoted(exe) + " " + Quoted(entries[i])) << "start " << i;

    // The last program stays and is ready: the run ends by itself.
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << "the run did not end after its last entry";
    EXPECT_EQ(code, 0u);
}

TEST_F(KelvoRobustnessTest, ExitWaitEndsWhenAProgramCrashesOrEndsAtOnce)
{
    const std::vector<std::string> entries = {"--mode=crash", "--mode=exit", "--mode=crash", "--mode=window:300"};
    std::string list = ListOf(entries);
    EXPECT_EQ(RunAndWait(Kelvo("/P /W /X:" + Quoted(exe) + " /L:" + Quoted(list)), BoundMs), 0)
        << "the run did not end by itself";
    std::vector<THelperRecord> starts = ReadHelperLog(log);
    ASSERT_EQ(starts.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(starts[i].CommandLine, Quoted(exe) + " " + Quoted(entries[i])) << "start " << i;
        EXPECT_EQ(HasExitRecord(starts[i].Pid), entries[i] != "--mode=crash") << "start " << i;
    }
}

TEST_F(KelvoRobustnessTest, ProgramsThatAreNotThereAreSkipped)
{
    std::string absent = dir + "absent.exe";
    TAssociation good(".zrg", "Zembra.RobustGood", Quoted(exe) + " \"%1\"");
    TAssociation gone(".zrm", "Zembra.RobustGone", Quoted(absent) + " \"%1\"");
    ASSERT_TRUE(good.Registered());
    ASSERT_TRUE(gone.Registered());
    std::string first = dir + "first.zrg", orphan = dir + "orphan.zrm", last = dir + "last.zrg";
    for (const std::string& doc : {first, orphan, last})
        WriteBytes(doc, "document");
    std::string missingDoc = dir + "missing.zrg";
    struct Case {
        const char* name;
        std::string options;
        std::vector<std::string> entries;
        std::vector<std::string> started;
    };
    // Every run ends with 2: the last start that failed found no file.
    const Case cases[] = {
        {"direct, /X not there", "/X:" + Quoted(absent), {first, last}, {}},
        {"shell, /X not there", "/S /X:" + Quoted(absent), {first, last}, {}},
        {"direct by association", "", {first, orphan, missingDoc, last}, {first, last}},
        {"shell by association", "/S", {first, orphan, missingDoc, last}, {first, last}},
    };
    for (const Case& c : cases) {
        DeleteFileA(log.c_str());
        std::string list = ListOf(c.entries);
        // Readiness waits on: only a start that gave a process is waited for.
        EXPECT_EQ(RunAndWait(Kelvo(c.options + " /Q /F:0 /L:" + Quoted(list)), BoundMs), ERROR_FILE_NOT_FOUND)
            << c.name;
        std::vector<std::string> got = CommandLines();
        ASSERT_EQ(got.size(), c.started.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            std::string expected = Quoted(exe) + " " + Quoted(c.started[i]);
            EXPECT_TRUE(SameIgnoringCase(got[i], expected)) << c.name << ": " << got[i];
        }
    }
}

}
