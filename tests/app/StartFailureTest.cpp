// Starts that fail, with the real kelvo.exe under Wine: a program file that
// another process holds for a moment is started once it is let go; one held
// for good, a missing program, a file with no associated program and an
// entry that holds a zero byte are given up, the entries around them run,
// and the run ends with the system error code of the last start that failed.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "runtime/Owners.h"
#include "support/TestSupport.h"

namespace {

// A generous bound on every wait that is part of the behaviour.
const DWORD BoundMs = 60000;
// How long a program file is held in the passing case: well inside the
// program's 2 s of tries, well above a start's own time.
const DWORD HoldMs = 700;

class StartFailureTest : public TKelvoRunTest<std::string> {
protected:
    // The image is held by no one but this test.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpRun("startfail", "zheld", "exit")); }
    // The program file opened with no sharing: no one can start it meanwhile.
    THandleOwner Hold() const
    {
        return THandleOwner(CreateFileA(exe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    }
};

// Held for a moment, as a scanner or a writer holds a new program: every
// entry is started, in order, the first once the file is let go.
TEST_F(StartFailureTest, ProgramFileHeldForAMomentIsStartedForEveryEntry)
{
    for (const char* options : {"", "/S "}) {
        DeleteFileA(log.c_str());
        std::string list = ListOf({"a", "b", "c"});
        THandleOwner held = Hold();
        ASSERT_TRUE(held.Valid()) << options;
        TRun run;
        ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo(std::string(options) + "/X:" + Quoted(exe) +
                                                     " /W /F:0 /L:" + Quoted(list))));
        // The window comes before the first start: the first try meets the
        // held file.
        Sleep(HoldMs);
        FILETIME released;
        GetSystemTimeAsFileTime(&released);
        held.Reset();
        DWORD code = 1;
        ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << options << "the run did not end";
        EXPECT_EQ(code, 0u) << options;
        std::vector<THelperRecord> starts = WaitForHelperRecords(log, 3, BoundMs);
        ASSERT_EQ(starts.size(), 3u) << options;
        const char* names[] = {"\"a\"", "\"b\"", "\"c\""};
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(starts[i].CommandLine, Utf8FromAnsi(Quoted(exe) + " " + names[i])) << options;
        unsigned long long releasedAt =
            (static_cast<unsigned long long>(released.dwHighDateTime) << 32) | released.dwLowDateTime;
        EXPECT_GE(starts[0].Created, releasedAt) << options << "a start while the file was held";
    }
}

// While a start is tried again the window shows that entry and its
// position, so that Skip and Cancel act on what the user sees: the first
// entry, before anything was shown, and a later one, in place of the entry
// before it. Each opens with a program of its own, held until the test has
// seen its entry in the field.
TEST_F(StartFailureTest, EntryBeingTriedAgainIsTheOneShown)
{
    std::string later = dir + ImageName("zheldlater");
    ASSERT_TRUE(CopyHelper(later));
    TAssociation firstType(".zta", "Zembra.HeldFirst", Quoted(exe) + " \"%1\"");
    TAssociation laterType(".ztb", "Zembra.HeldLater", Quoted(later) + " \"%1\"");
    ASSERT_TRUE(firstType.Registered() && laterType.Registered());
    std::string one = dir + "one.zta", two = dir + "two b.ztb";
    WriteBytes(one, "document");
    WriteBytes(two, "document");
    THandleOwner heldFirst = Hold();
    THandleOwner heldLater(CreateFileA(later.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(heldFirst.Valid() && heldLater.Valid());
    std::string list = ListOf({one, two});
    TRun run;
    ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo("/W /F:0 /L:" + Quoted(list))));
    HWND bar = GetDlgItem(run.window, IDC_BAR);
    auto showing = [&](const std::string& entry, int position) {
        return ItemText(run.window, IDC_TEXT) == Quoted(entry) && SendMessageA(bar, PBM_GETPOS, 0, 0) == position;
    };
    EXPECT_TRUE(WaitUntil([&] { return showing(one, 0); }, BoundMs)) << "the first entry was not shown";
    EXPECT_TRUE(CommandLines().empty()) << "the held program started";
    heldFirst.Reset();
    EXPECT_TRUE(WaitUntil([&] { return showing(two, 1); }, BoundMs)) << "the later entry was not shown";
    // The first entry's program logs its start a moment after it.
    EXPECT_EQ(WaitForHelperRecords(log, 1, BoundMs).size(), 1u) << "the held program started";
    heldLater.Reset();
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << "the run did not end";
    EXPECT_EQ(code, 0u) << "an entry was given up";
    EXPECT_EQ(WaitForHelperRecords(log, 2, BoundMs).size(), 2u);
}

// Held for the whole run: each entry is given up after its tries, and the
// run ends with the sharing violation.
TEST_F(StartFailureTest, ProgramFileHeldForGoodEndsTheRunWith32)
{
    for (const char* options : {"", "/S "}) {
        DeleteFileA(log.c_str());
        std::string list = ListOf({"a", "b", "c"});
        THandleOwner held = Hold();
        ASSERT_TRUE(held.Valid()) << options;
        long code = RunAndWait(Kelvo(std::string(options) + "/Q /X:" + Quoted(exe) + " /W /F:0 /L:" +
                                     Quoted(list)),
                               BoundMs);
        held.Reset();
        EXPECT_EQ(code, ERROR_SHARING_VIOLATION) << options;
        EXPECT_TRUE(CommandLines().empty()) << options;
    }
}

// Entries with no associated program are skipped, the others started; the
// run ends with "no association", also when the shell is asked.
TEST_F(StartFailureTest, EntryWithoutAnAssociationIsSkippedAndEndsTheRunWith1155)
{
    TAssociation good(".zsg", "Zembra.StartGood", Quoted(exe) + " \"%1\"");
    ASSERT_TRUE(good.Registered());
    std::string first = dir + "first.zsg", plain = dir + "plain.zsq", last = dir + "last.zsg";
    for (const std::string& doc : {first, plain, last})
        WriteBytes(doc, "document");
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"direct", ""},
        {"shell", "/S "},
        {"looked up for /B", "/B:-r "},
    };
    for (const Case& c : cases) {
        DeleteFileA(log.c_str());
        std::string list = ListOf({first, plain, last});
        EXPECT_EQ(RunAndWait(Kelvo(std::string(c.options) + "/Q /P /W /F:0 /L:" + Quoted(list)), BoundMs),
                  ERROR_NO_ASSOCIATION)
            << c.name;
        std::vector<std::string> got = CommandLines();
        ASSERT_EQ(got.size(), 2u) << c.name;
        EXPECT_NE(got[0].find("first.zsg"), std::string::npos) << c.name << ": " << got[0];
        EXPECT_NE(got[1].find("last.zsg"), std::string::npos) << c.name << ": " << got[1];
    }
}

// A program that cannot be started for a reason of its own is named once
// in the report, as given, with the count of entries not started, and the
// run ends with its code: missing, in a missing folder, no program.
TEST_F(StartFailureTest, ProgramThatCannotStartIsReportedOnceAndEndsTheRun)
{
    std::string notAProgram = dir + "notes.exe";
    WriteBytes(notAProgram, "not a program");
    struct Case {
        const char* name;
        std::string program;
        DWORD code;
    };
    const Case cases[] = {
        {"missing", dir + "absent.exe", ERROR_FILE_NOT_FOUND},
        // Wine says 2 where Windows may say 3: the code is the system's.
        {"its folder missing", dir + "no folder\\view.exe", 0},
        {"no program", notAProgram, ERROR_BAD_EXE_FORMAT},
    };
    std::string list = ListOf({"a", "b", "c"});
    for (const Case& c : cases) {
        for (const char* options : {"", "/S "}) {
            const std::string what = std::string(c.name) + (*options ? ", shell" : ", direct");
            // The shell reports a file that is no program in its own way.
            if (*options && c.code == ERROR_BAD_EXE_FORMAT)
                continue;
            DWORD expected = c.code;
            if (expected == 0) {
                expected = static_cast<DWORD>(RunAndWait(
                    Kelvo(std::string(options) + "/Q /X:" + Quoted(c.program) + " /W /F:0 /L:" + Quoted(list)), BoundMs));
                EXPECT_TRUE(expected == ERROR_FILE_NOT_FOUND || expected == ERROR_PATH_NOT_FOUND) << what << ": " << expected;
            }
            TRun run;
            ASSERT_NO_FATAL_FAILURE(
                StartRun(run, Kelvo(std::string(options) + "/X:" + Quoted(c.program) + " /W /F:0 /L:" + Quoted(list))));
            ASSERT_TRUE(WaitUntil([&] { return ItemText(run.window, IDC_CANCEL) == "Close"; }, BoundMs)) << what;
            wchar_t message[512] = {};
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, expected, 0, message,
                           512, nullptr);
            std::wstring reason(message);
            while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
                reason.pop_back();
            EXPECT_EQ(Utf8(ItemTextW(run.window, IDC_TEXT)),
                      Utf8FromAnsi(Quoted(c.program)) + ": " + Utf8(reason) + " (" + std::to_string(expected) +
                          ")\r\n3 of 3 files were not started.")
                << what;
            Click(run.window, IDC_CANCEL);
            DWORD code = 0;
            ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << what;
            EXPECT_EQ(code, expected) << what;
            // Quiet: no report, the same code.
            EXPECT_EQ(RunAndWait(Kelvo(std::string(options) + "/Q /X:" + Quoted(c.program) + " /W /F:0 /L:" +
                                       Quoted(list)),
                                 BoundMs),
                      static_cast<long>(expected))
                << what;
        }
    }
    EXPECT_TRUE(CommandLines().empty());
}

// No file name holds the character 0: such an entry is not started (a
// command line would end at it), and the entries around it are.
TEST_F(StartFailureTest, EntryHoldingAZeroByteIsNotStartedInAnyEncoding)
{
    const std::string zeroEntry("se\0cret.txt", 11);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string ansi = "a.txt\r\n" + zeroEntry + "\r\nc.txt\r\n";
    const std::wstring wide = std::wstring(L"a.txt\r\nse") + L'\0' + L"cret.txt\r\nc.txt\r\n";
    const Case cases[] = {
        {"ANSI", ansi},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + ansi},
        {"UTF-16 LE with its mark", "\xFF\xFE" + Utf16LEBytes(wide)},
    };
    for (const Case& c : cases) {
        DeleteFileA(log.c_str());
        std::string list = List(c.bytes);
        EXPECT_EQ(RunAndWait(Kelvo("/Q /X:" + Quoted(exe) + " /P /W /F:0 /L:" + Quoted(list)), BoundMs),
                  ERROR_INVALID_NAME)
            << c.name;
        std::vector<std::string> got = CommandLines();
        ASSERT_EQ(got.size(), 2u) << c.name;
        EXPECT_EQ(got[0], Utf8FromAnsi(Quoted(exe) + " \"a.txt\"")) << c.name;
        EXPECT_EQ(got[1], Utf8FromAnsi(Quoted(exe) + " \"c.txt\"")) << c.name;
    }
}

// Cancel is the user's choice: a run whose starts were all made ends with 0.
TEST_F(StartFailureTest, CancelledRunEndsWith0)
{
    SetHelperMode("forever");
    std::string list = ListOf({"a", "b", "c"});
    TRun run;
    ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo("/X:" + Quoted(exe) + " /L:" + Quoted(list))));
    ASSERT_EQ(WaitForHelperRecords(log, 1, BoundMs).size(), 1u);
    Click(run.window, IDC_CANCEL);
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << "the run did not end on Cancel";
    EXPECT_EQ(code, 0u);
}

}
