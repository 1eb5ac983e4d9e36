// How a run of the real kelvo.exe ends under Wine when some of its files
// could not be started: the window stays as the report of those files until
// the user closes it, in any of the usual ways; a cancelled or quiet run
// ends at once; a single file that cannot be started is told in a box.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/kelvo.h"
#include "resources/resource.h"
#include "support/TestSupport.h"

namespace {

// A generous bound on every wait that is part of the behaviour.
const DWORD BoundMs = 60000;
// Cancel and the close box end a run within this bound.
const DWORD CancelBoundMs = 1500;

template <typename TCond>
bool WaitUntil(TCond cond, DWORD timeoutMs = BoundMs)
{
    return ::WaitUntil(cond, timeoutMs);
}

// The window that has the keyboard focus in the dialog's thread.
HWND FocusOf(HWND dlg)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// True once Close has the keyboard focus. The focus is the active
// window's: tests side by side activate windows of their own, so the
// dialog is brought to the front at each look.
bool FocusComesToClose(HWND dlg)
{
    HWND close = GetDlgItem(dlg, IDC_CANCEL);
    return WaitUntil([&] {
        SetForegroundWindow(dlg);
        return FocusOf(dlg) == close;
    }, 10000);
}

// A key pressed and let go on the window, as the keyboard would post it.
void PostKey(HWND wnd, WPARAM key)
{
    PostMessageW(wnd, WM_KEYDOWN, key, 1);
    PostMessageW(wnd, WM_KEYUP, key, 1 | (3u << 30));
}

// Started by the test helper; each test registers an extension of its
// own, as the tests run side by side.
const wchar_t* const Associated = L".zrs";
const wchar_t* const AssociatedToo = L".zrc";
const wchar_t* const Unassociated = L".zrx";  // no program opens it

class RunEndTest : public TKelvoRunTest<std::wstring> {
protected:
    void SetUp() override { SetUpRun(L"runend", L"zrend", "exit"); }
    // A file of the test's folder that exists.
    std::wstring Doc(const std::wstring& name)
    {
        WriteBytes(dir + name, "document");
        return dir + name;
    }
    // A UTF-16 list file of the entries, as a file manager writes it.
    std::wstring ListW(const std::vector<std::wstring>& entries)
    {
        std::wstring text = L"\xFEFF";
        for (const std::wstring& e : entries)
            text += e + L"\r\n";
        return List(Utf16LEBytes(text));
    }
    // A list of three entries: started, with no associated program, and
    // missing; what its report says (the two that failed, in list order).
    std::wstring ThreeEntries(const std::wstring& started, const std::wstring& unassociated,
                              std::wstring& report)
    {
        std::wstring missing = dir + L"missing" + Associated;
        report = L"2 of 3 files could not be started:\r\n" + Quoted(unassociated) + L": " +
                 SystemMessage(ERROR_NO_ASSOCIATION) + L" (1155)\r\n" + Quoted(missing) + L": " +
                 SystemMessage(ERROR_FILE_NOT_FOUND) + L" (2)";
        return ListW({started, unassociated, missing});
    }
    // The client area of the run's window, before any report: a run that
    // waits (/P) for a program that stays, measured there and cancelled.
    // A run whose files fail at once may be its report already by the time
    // its window is found.
    RECT RunWindowClient()
    {
        RECT client = {};
        TRun run;
        StartRun(run, Kelvo(L"/P /X:" + Quoted(exe) + L" /B:--mode=forever " + Quoted(Doc(L"stays.txt"))));
        if (::testing::Test::HasFatalFailure())
            return client;
        EXPECT_TRUE(WaitUntil([&] { return !ReadHelperLog(log).empty(); })) << "the program did not start";
        GetClientRect(run.window, &client);
        Click(run.window, IDC_CANCEL);
        DWORD code = 1;
        EXPECT_TRUE(run.kelvo.Wait(BoundMs, &code)) << "the measuring run did not end on Cancel";
        EXPECT_EQ(code, 0u);
        // The program and its record go: the test's own runs start afresh.
        KillImage(image);
        DeleteFileW(log.c_str());
        return client;
    }
};

// Each way of closing the report ends the program, with the code of the
// last failed start.
struct Closing {
    const char* how;
    void (*act)(HWND dlg);
};
void ClickClose(HWND dlg) { PostMessageW(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0); }
// The keys go to Close, which has the focus.
void PressEnter(HWND dlg) { PostKey(GetDlgItem(dlg, IDC_CANCEL), VK_RETURN); }
void PressSpace(HWND dlg) { PostKey(GetDlgItem(dlg, IDC_CANCEL), VK_SPACE); }
void PressEscape(HWND dlg) { PostKey(GetDlgItem(dlg, IDC_CANCEL), VK_ESCAPE); }
void CloseBox(HWND dlg) { PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }
void AltF4(HWND dlg) { PostMessageW(dlg, WM_SYSKEYDOWN, VK_F4, 1 | (1u << 29)); }

TEST_F(RunEndTest, ReportNamesTheFilesThatCouldNotBeStartedUntilItIsClosed)
{
    TAssociation association(Associated, L"Zembra.RunEndDoc", Quoted(exe) + L" \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::wstring report;
    std::wstring list = ThreeEntries(Doc(L"a" + std::wstring(Associated)),
                                     Doc(L"b Ωμέγα Юникод 日本語" + std::wstring(Unassociated)), report);
    const Closing closings[] = {
        {"Close clicked", ClickClose}, {"Enter", PressEnter},    {"Space", PressSpace},
        {"Escape", PressEscape},       {"close box", CloseBox}, {"Alt+F4", AltF4},
    };
    const RECT during = RunWindowClient();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    bool first = true;
    for (const Closing& c : closings) {
        TRun run;
        StartRun(run, Kelvo(L"/W /F:0 /L:" + Quoted(list)));
        if (::testing::Test::HasFatalFailure())
            return;
        HWND dlg = run.window;
        // Cancel reads Close once the report is complete.
        ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_CANCEL) == L"Close"; })) << c.how;
        EXPECT_EQ(ItemTextW(dlg, IDC_TEXT), report) << c.how;
        DWORD code = 0;
        EXPECT_FALSE(run.kelvo.Wait(300, &code)) << c.how << ": the run ended with its report up";
        if (first) {
            first = false;
            EXPECT_EQ(ReadHelperLog(log).size(), 1u) << "the associated entry was not started once";
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_SKIP)));
            EXPECT_TRUE(FocusComesToClose(dlg)) << "the focus is not on Close";
            HWND bar = GetDlgItem(dlg, IDC_BAR);
            EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 3);
            EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 3) << "the bar is not at its end";
            EXPECT_NE(GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
            EXPECT_TRUE(IsWindowVisible(dlg));
            // Three lines fit: no scroll bar, and the report keeps the
            // window's size, with a sizing frame.
            EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg, IDC_TEXT), GWL_STYLE) & WS_VSCROLL, 0);
            RECT report = {};
            GetClientRect(dlg, &report);
            EXPECT_EQ(report.right, during.right);
            EXPECT_EQ(report.bottom, during.bottom);
            EXPECT_NE(GetWindowLongW(dlg, GWL_STYLE) & WS_THICKFRAME, 0) << "the report cannot be resized";
        }
        c.act(dlg);
        ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << c.how << ": the report did not close";
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.how;
    }
}

// A report of more than four lines opens taller, with room for all of
// them up to fifteen; one longer than that scrolls.
TEST_F(RunEndTest, ReportOfMoreThanFourLinesOpensTallerUpToFifteen)
{
    struct Case {
        int files;
        bool scrolls;
    };
    // The test folder's long names wrap: each entry takes two lines or more.
    const Case cases[] = {{3, false}, {20, true}};
    const RECT during = RunWindowClient();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (const Case& c : cases) {
        std::vector<std::wstring> entries;
        for (int i = 0; i < c.files; ++i)
            entries.push_back(Doc(L"tall " + std::to_wstring(i) + Unassociated));
        TRun run;
        StartRun(run, Kelvo(L"/W /F:0 /L:" + Quoted(ListW(entries))));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        HWND dlg = run.window;
        ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_CANCEL) == L"Close"; })) << c.files;
        HWND field = GetDlgItem(dlg, IDC_TEXT);
        RECT report = {}, inner = {};
        GetClientRect(dlg, &report);
        GetClientRect(field, &inner);
        EXPECT_EQ(report.right, during.right) << c.files;
        EXPECT_GT(report.bottom, during.bottom) << c.files << " files: the report did not open taller";
        EXPECT_EQ((GetWindowLongW(field, GWL_STYLE) & WS_VSCROLL) != 0, c.scrolls) << c.files;
        LRESULT lines = SendMessageW(field, EM_GETLINECOUNT, 0, 0);
        EXPECT_GT(lines, 4) << c.files;
        EXPECT_EQ(lines > 15, c.scrolls) << c.files << " files: " << lines << " lines";
        // Lines of the dialog font at 96 DPI are 13 pixels apart: room for
        // every line up to 15, and about 15 for a longer report.
        LONG shown = (lines < 15 ? static_cast<LONG>(lines) : 15) * 13;
        EXPECT_GE(inner.bottom, shown) << c.files;
        EXPECT_LT(inner.bottom, shown + 13) << c.files;
        Click(dlg, IDC_CANCEL);
        DWORD code = 0;
        ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << c.files;
    }
}

// A report longer than the field scrolls, starts at its top, and its text
// can be selected and copied; Close takes the focus, also from the field,
// which is made anew for its scroll bar.
TEST_F(RunEndTest, LongReportScrollsFromItsTopAndCanBeCopied)
{
    std::vector<std::wstring> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back(Doc(L"file " + std::to_wstring(i) + Unassociated));
    std::wstring list = ListW(entries);
    TRun run;
    // The pause after the first entry leaves time to put the focus in the field.
    StartRun(run, Kelvo(L"/W /F:3000 /L:" + Quoted(list)));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    HWND dlg = run.window;
    HWND oldField = GetDlgItem(dlg, IDC_TEXT);
    EXPECT_TRUE(WaitUntil([&] {
        SetForegroundWindow(dlg);
        PostMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(oldField), TRUE);
        Sleep(50);
        return FocusOf(dlg) == oldField;
    }, 2500)) << "the field took no focus";
    ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_CANCEL) == L"Close"; }));
    const std::wstring heading = L"20 of 20 files could not be started:";
    EXPECT_EQ(ItemTextW(dlg, IDC_TEXT).compare(0, heading.size(), heading), 0) << Utf8(ItemTextW(dlg, IDC_TEXT));
    EXPECT_TRUE(FocusComesToClose(dlg)) << "the focus is not on Close";
    HWND field = GetDlgItem(dlg, IDC_TEXT);
    std::wstring text = ItemTextW(dlg, IDC_TEXT);
    EXPECT_NE(GetWindowLongW(field, GWL_STYLE) & WS_VSCROLL, 0) << "no scroll bar";
    EXPECT_EQ(SendMessageW(field, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "not at the top";
    EXPECT_TRUE(IsWindowVisible(field));
    RECT fieldRect = {}, dlgRect = {};
    GetWindowRect(field, &fieldRect);
    GetClientRect(dlg, &dlgRect);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&fieldRect), 2);
    EXPECT_TRUE(fieldRect.left > 0 && fieldRect.top > 0 && fieldRect.right < dlgRect.right)
        << "the field left its place";

    SendMessageW(field, EM_SETSEL, 0, -1);
    SendMessageW(field, WM_COPY, 0, 0);
    std::wstring copied;
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(data))) {
                copied = p;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    EXPECT_EQ(copied, text) << "the report could not be copied";
    Click(dlg, IDC_CANCEL);
    DWORD code = 0;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code));
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_NO_ASSOCIATION));
}

// A character 0 inside an entry shows as its mark in the report, and
// every line after it stays: the report is handed to the field whole.
TEST_F(RunEndTest, ReportKeepsEveryLineAfterAnEntryWithACharacter0)
{
    const std::wstring first = Doc(L"after zero 1" + std::wstring(Unassociated));
    const std::wstring second = Doc(L"after zero 2" + std::wstring(Unassociated));
    // An ANSI list: the entry a, the byte 0, b; then the two files.
    std::string bytes("a\0b\r\n", 5);
    for (const std::wstring& name : {first, second})
        bytes += BytesIn(CP_ACP, name) + "\r\n";
    const std::wstring list = List(bytes);
    TRun run;
    StartRun(run, Kelvo(L"/W /F:0 /L:" + Quoted(list)));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    HWND dlg = run.window;
    ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_CANCEL) == L"Close"; })) << "no report";
    const std::wstring noAssociation = L": " + SystemMessage(ERROR_NO_ASSOCIATION) + L" (1155)";
    EXPECT_EQ(ItemTextW(dlg, IDC_TEXT), L"3 of 3 files could not be started:\r\n\"a\u2400b\": " +
                                            SystemMessage(ERROR_INVALID_NAME) + L" (123)\r\n" + Quoted(first) +
                                            noAssociation + L"\r\n" + Quoted(second) + noAssociation);
    Click(dlg, IDC_CANCEL);
    DWORD code = 0;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code));
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_NO_ASSOCIATION));
}

// A run that the user stops ends at once, whatever failed before it, with
// the code of that failure; the close box as soon as Cancel.
TEST_F(RunEndTest, CancelledRunEndsAtOnceWithoutAReport)
{
    TAssociation association(AssociatedToo, L"Zembra.RunEndDocToo", Quoted(exe) + L" \"%1\"");
    ASSERT_TRUE(association.Registered());
    // The second entry's program stays until it is closed, and /P waits for it.
    SetHelperMode("forever");
    std::wstring list = ListW({dir + L"missing" + AssociatedToo, Doc(L"b" + std::wstring(AssociatedToo))});
    struct Case {
        const char* how;
        void (*act)(HWND dlg);
    };
    const Case cases[] = {
        {"Cancel", ClickClose},
        {"close box", CloseBox},
        {"WM_CLOSE", [](HWND dlg) { PostMessageW(dlg, WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : cases) {
        DeleteFileW(log.c_str());
        TRun run;
        StartRun(run, Kelvo(L"/P /W /F:0 /L:" + Quoted(list)));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(WaitForHelperRecords(log, 1, BoundMs).size(), 1u) << c.how;
        DWORD start = GetTickCount();
        c.act(run.window);
        DWORD code = 0;
        ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << c.how << ": the run did not end";
        DWORD took = GetTickCount() - start;
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.how;
        // Ending the run is the behaviour: Cancel does it in milliseconds,
        // and a close that first hides the window waits 2 s under Wine.
        EXPECT_LT(took, CancelBoundMs) << c.how << " took " << took << " ms to end the run";
        KillImage(image);
    }
}

// /Q: the run ends at once with its code, with no report to close.
TEST_F(RunEndTest, QuietRunEndsAtOnceWithItsCode)
{
    std::wstring list = ListW({Doc(L"a" + std::wstring(Unassociated)), dir + L"missing.txt"});
    for (const wchar_t* quiet : {L"/Q", L"/q", L"-Q:anything"}) {
        EXPECT_EQ(RunAndWait(Kelvo(L"/W /F:0 " + std::wstring(quiet) + L" /L:" + Quoted(list)), BoundMs),
                  ERROR_FILE_NOT_FOUND)
            << Utf8(quiet);
    }
}

// One plain argument that cannot be started: a box tells why, and the
// program ends with the code once it is closed.
TEST_F(RunEndTest, SingleFileThatCannotBeStartedIsToldInABox)
{
    struct Case {
        const char* name;
        std::wstring arg;    // the argument as given
        std::wstring shown;  // the name as the box quotes it
        DWORD code;
    };
    std::wstring doc = Doc(L"Ωmega report" + std::wstring(Unassociated));
    const Case cases[] = {
        {"file with no association", Quoted(doc), Quoted(doc), ERROR_NO_ASSOCIATION},
        {"missing file", Quoted(dir + L"missing.txt"), Quoted(dir + L"missing.txt"), ERROR_FILE_NOT_FOUND},
        {"argument of quoted blanks", L"\"  \"", L"\"\"", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        TChild kelvo;
        ASSERT_TRUE(kelvo.Start(Kelvo(c.arg))) << c.name;
        HWND box = WaitForWindowW(kelvo.Pid(), L"#32770", L"Zembra", BoundMs);
        ASSERT_NE(box, nullptr) << c.name << ": no message box";
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(box) != FALSE; })) << c.name;
        EXPECT_EQ(ItemTextW(box, 0xFFFF),
                  c.shown + L": " + SystemMessage(c.code) + L" (" + std::to_wstring(c.code) + L")")
            << c.name;
        DWORD code = 0;
        EXPECT_FALSE(kelvo.Wait(300, &code)) << c.name << ": the program ended with its box up";
        Click(box, IDOK);
        ASSERT_TRUE(kelvo.Wait(BoundMs, &code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
}

// A list or a set of names with no entry: no window, a box that says so,
// 0 after its OK; with /Q no box and 0 at once. Nothing is started.
TEST_F(RunEndTest, EmptyRunIsToldInABoxAndEndsWithZero)
{
    struct Case {
        const char* name;
        std::wstring args;
        std::wstring told;  // the box's text
    };
    std::wstring empty = List("");
    std::wstring blanks = List("  \r\n\r\n\t \r\n");
    const Case cases[] = {
        {"a list of 0 bytes", L"/L:" + Quoted(empty), L"The list " + Quoted(empty) + L" holds no file names."},
        {"a list of blank lines", L"/L:" + Quoted(blanks), L"The list " + Quoted(blanks) + L" holds no file names."},
        {"names of blanks only", L"/W \"  \" \" \"", L"The command line holds no file names."},
    };
    for (const Case& c : cases) {
        TChild kelvo;
        ASSERT_TRUE(kelvo.Start(Kelvo(L"/X:" + Quoted(exe) + L" " + c.args))) << c.name;
        HWND box = WaitForWindowW(kelvo.Pid(), L"#32770", L"Zembra", BoundMs);
        ASSERT_NE(box, nullptr) << c.name << ": no box";
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(box) != FALSE; })) << c.name;
        EXPECT_EQ(GetDlgItem(box, IDC_BAR), nullptr) << c.name << ": the progress window, not a box";
        EXPECT_EQ(ItemTextW(box, 0xFFFF), c.told) << c.name;
        DWORD code = 1;
        EXPECT_FALSE(kelvo.Wait(300, &code)) << c.name << ": the program ended with its box up";
        Click(box, IDOK);
        ASSERT_TRUE(kelvo.Wait(BoundMs, &code)) << c.name << ": the program did not end after OK";
        EXPECT_EQ(code, 0u) << c.name;

        EXPECT_EQ(RunAndWait(Kelvo(L"/Q /X:" + Quoted(exe) + L" " + c.args), BoundMs), 0) << c.name << " with /Q";
    }
    EXPECT_TRUE(ReadHelperLog(log).empty()) << "something was started";
}

}
