// A list run of the real kelvo.exe under Wine that cannot begin: a list
// file that cannot be read, or a /C code page the system lacks, is told in
// a box captioned Zembra before any window of the run shows or anything
// starts, and the program ends with the system's code after OK; with /Q it
// ends at once with that code and shows nothing, as it does for arguments
// that would show the usage box.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/kelvo.h"
#include "resources/resource.h"
#include "runtime/Owners.h"
#include "support/TestSupport.h"

namespace {

// A generous bound on every wait that is part of the behaviour.
const DWORD BoundMs = 60000;

struct TFind {
    DWORD Pid;
    std::vector<HWND> Found;
};

BOOL CALLBACK CollectWindowOf(HWND wnd, LPARAM param)
{
    TFind* f = reinterpret_cast<TFind*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    if (owner == f->Pid)
        f->Found.push_back(wnd);
    return TRUE;
}

// The top-level windows of process pid, shown or not.
std::vector<HWND> WindowsOf(DWORD pid)
{
    TFind find = {pid, {}};
    EnumWindows(CollectWindowOf, reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

// True when one of the windows is the progress window (the dialog with
// the bar), which has the same caption as the box.
bool AnyProgressWindow(const std::vector<HWND>& windows)
{
    for (HWND wnd : windows) {
        if (GetDlgItem(wnd, IDC_BAR))
            return true;
    }
    return false;
}

class ListFailureTest : public TKelvoRunTest<std::wstring> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpRun(L"listfail", L"zlfail", "exit")); }
};

struct Case {
    const char* name;
    std::wstring options;  // the /L and /C options of the run
    std::wstring shown;    // what the box names: the list file, or the code page
    DWORD code;
    const wchar_t* why;    // what the box says of it; none: the system's message for code
};

TEST_F(ListFailureTest, ListThatCannotBeReadIsToldInABoxBeforeAnythingShows)
{
    const wchar_t* const NotInstalled = L"not installed on this system";
    std::wstring list = ListOf({"a.txt"});
    std::wstring folder = dir + L"a folder.lst";
    ASSERT_TRUE(MakeFolder(folder));
    std::wstring held = dir + L"held.lst";
    WriteBytes(held, "a.txt\r\n");
    // Held open for writing: kelvo's read-only open, which shares reading
    // only, is refused with a sharing violation.
    THandleOwner writer(CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer.Valid());
    std::wstring missing = dir + L"λίστα που λείπει.lst";
    std::wstring noFolder = dir + L"no such folder\\x.lst";
    const Case cases[] = {
        {"missing file", L"/L:" + Quoted(missing), Quoted(missing), ERROR_FILE_NOT_FOUND, nullptr},
        {"missing folder", L"/L:" + Quoted(noFolder), Quoted(noFolder), ERROR_PATH_NOT_FOUND, nullptr},
        {"a folder as the list", L"/L:" + Quoted(folder), Quoted(folder), ERROR_ACCESS_DENIED, nullptr},
        {"held open for writing", L"/L:" + Quoted(held), Quoted(held), ERROR_SHARING_VIOLATION, nullptr},
        {"code page the system lacks", L"/C:12345 /L:" + Quoted(list), L"Code page 12345",
         ERROR_INVALID_PARAMETER, NotInstalled},
        {"negative code page", L"/C:-5 /L:" + Quoted(list), L"Code page -5", ERROR_INVALID_PARAMETER,
         NotInstalled},
        {"code page past the range", L"/C:99999999999 /L:" + Quoted(list), L"Code page 2147483647",
         ERROR_INVALID_PARAMETER, NotInstalled},
    };
    for (const Case& c : cases) {
        TChild kelvo;
        ASSERT_TRUE(kelvo.Start(Kelvo(L"/W /F:0 /X:" + Quoted(exe) + L" " + c.options))) << c.name;
        HWND box = WaitForWindowW(kelvo.Pid(), L"#32770", L"Zembra", BoundMs);
        ASSERT_NE(box, nullptr) << c.name << ": no message box";
        EXPECT_EQ(GetDlgItem(box, IDC_BAR), nullptr) << c.name << ": the progress window, not a box";
        EXPECT_EQ(ItemTextW(box, 0xFFFF),
                  c.shown + L": " + (c.why ? c.why : SystemMessage(c.code)) + L" (" + std::to_wstring(c.code) + L")")
            << c.name;
        EXPECT_FALSE(AnyProgressWindow(WindowsOf(kelvo.Pid()))) << c.name << ": the window showed first";
        DWORD code = 0;
        EXPECT_FALSE(kelvo.Wait(300, &code)) << c.name << ": the program ended with its box up";
        Click(box, IDOK);
        ASSERT_TRUE(kelvo.Wait(BoundMs, &code)) << c.name << ": the program did not end after OK";
        EXPECT_EQ(code, c.code) << c.name;

        // /Q: the same end with no box; a box would hold the program.
        EXPECT_EQ(RunAndWait(Kelvo(L"/Q /W /F:0 /X:" + Quoted(exe) + L" " + c.options), BoundMs),
                  static_cast<long>(c.code))
            << c.name << " with /Q";
    }
    writer.Reset();
    EXPECT_TRUE(CommandLines().empty()) << "a program was started";
}

// With /Q a command line that would show the usage box shows nothing: the
// program ends at once, saying that the arguments are wrong. A box would
// hold it until the bound.
TEST_F(ListFailureTest, QuietRunWithWrongArgumentsShowsNoUsageBoxAndEndsWith160)
{
    struct UsageCase {
        const char* name;
        std::wstring args;
    };
    const UsageCase cases[] = {
        {"only /Q", L"/Q"},
        {"a list name with an unquoted blank", L"/Q /L:C:\\Temp Dir\\x.tmp"},
        {"options without a list", L"/Q /W /X:" + Quoted(exe)},
        {"a list and a name", L"/Q /L:" + Quoted(ListOf({"a.txt"})) + L" b.txt"},
    };
    for (const UsageCase& c : cases)
        EXPECT_EQ(RunAndWait(Kelvo(c.args), BoundMs), static_cast<long>(ERROR_BAD_ARGUMENTS)) << c.name;
    EXPECT_TRUE(CommandLines().empty()) << "a program was started";
}

}
