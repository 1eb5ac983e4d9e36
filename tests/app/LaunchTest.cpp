#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kelvo.h"
#include "support/TestSupport.h"

namespace {

const DWORD BoundMs = 30000;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// What one launch did: whether a process came back, the helper's record of
// it, and whether the returned handle was that helper's process.
struct TLaunchResult {
    bool GotProcess;
    bool Ended;
    bool HandleIsHelper;
    std::vector<THelperRecord> Records;
};

// Waits (bounded) for the launched process, closes its handle and reads the log.
TLaunchResult Finish(HANDLE hProcess, const std::string& log)
{
    TLaunchResult r = {};
    r.GotProcess = hProcess != nullptr;
    DWORD pid = 0;
    if (hProcess) {
        pid = GetProcessId(hProcess);
        r.Ended = WaitForSingleObject(hProcess, BoundMs) == WAIT_OBJECT_0;
        if (!r.Ended)
            TerminateProcess(hProcess, 9999);
        CloseHandle(hProcess);
    }
    r.Records = ReadHelperLog(log);
    r.HandleIsHelper = r.Records.size() == 1 && pid != 0 && r.Records[0].Pid == pid;
    return r;
}

struct LaunchCase {
    const char* name;
    std::string exe;
    std::string params;
    bool byAssociation;
    std::string cmdline;
};

void ExpectStartedOnce(const TLaunchResult& r, const LaunchCase& c)
{
    ASSERT_TRUE(r.GotProcess) << c.name << ": no process came back";
    EXPECT_TRUE(r.Ended) << c.name << ": the helper did not end";
    ASSERT_EQ(r.Records.size(), 1u) << c.name;
    EXPECT_TRUE(r.HandleIsHelper) << c.name << ": the handle is not the helper's process";
    EXPECT_EQ(r.Records[0].CommandLine, c.cmdline) << c.name;
    EXPECT_NE(r.Records[0].Flags & STARTF_USESHOWWINDOW, 0u) << c.name;
    EXPECT_EQ(r.Records[0].ShowWindow, static_cast<unsigned>(SW_SHOWNOACTIVATE)) << c.name;
}

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MakeTempDir("launch");
        ASSERT_FALSE(dir.empty());
        SetHelperMode(nullptr);
        // A copy of the helper in a folder with a blank, so that its path needs quotes.
        std::string spaced = dir + "tool dir\\";
        ASSERT_TRUE(CreateDirectoryA(spaced.c_str(), nullptr));
        spacedHelper = spaced + "zhelper.exe";
        ASSERT_TRUE(CopyFileA(HelperPath().c_str(), spacedHelper.c_str(), FALSE));
        docs = dir + "my docs\\";
        ASSERT_TRUE(CreateDirectoryA(docs.c_str(), nullptr));
        unassociated = docs + "plain.zbq";
        WriteBytes(unassociated, "plain");
    }

    // A document with the extension ext in a folder with a blank. Tests run
    // side by side in separate processes: each one uses its own extension.
    std::string Doc(const char* ext)
    {
        std::string doc = docs + "a doc" + ext;
        WriteBytes(doc, "doc");
        return doc;
    }

    std::string dir;
    std::string docs;
    std::string spacedHelper;
    std::string unassociated;
};

TEST_F(LaunchTest, DirectCommandLineIsTheQuotedExecutableABlankAndTheParameters)
{
    const std::string helper = HelperPath();
    const LaunchCase cases[] = {
        {"quoted file after an option", helper, "-r \"C:\\a b\\c.txt\"", false,
         Quoted(helper) + " -r \"C:\\a b\\c.txt\""},
        {"executable already quoted", Quoted(helper), "x", false, Quoted(helper) + " x"},
        {"blanks around the executable", "  " + helper + " ", "x", false, Quoted(helper) + " x"},
        {"parameter blanks kept", helper, " a  b ", false, Quoted(helper) + "  a  b "},
        {"empty parameters", helper, "", false, Quoted(helper) + " "},
        {"executable path with a blank", spacedHelper, "p", false, Quoted(spacedHelper) + " p"},
        {"by-association flag not used", helper, "p", true, Quoted(helper) + " p"},
    };
    for (const LaunchCase& c : cases) {
        std::string log = UseHelperLog(dir);
        ExpectStartedOnce(Finish(LaunchDirect(c.exe, c.params, c.byAssociation), log), c);
    }
}

TEST_F(LaunchTest, DirectWithoutExecutableStartsTheAssociatedProgram)
{
    std::string doc = Doc(".zbd");
    TAssociation assoc(".zbd", "Zembra.TestDirect", Quoted(spacedHelper) + " \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    const std::string found = FindAssociatedExe(doc);
    ASSERT_EQ(lstrcmpiA(found.c_str(), spacedHelper.c_str()), 0) << found;
    // The association's own command is not used: the program found gets the
    // parameter text after one blank.
    const LaunchCase cases[] = {
        {"quoted entry", "", Quoted(doc), false, Quoted(found) + " " + Quoted(doc)},
        {"plain argument", "", doc, true, Quoted(found) + " " + doc},
    };
    for (const LaunchCase& c : cases) {
        std::string log = UseHelperLog(dir);
        ExpectStartedOnce(Finish(LaunchDirect(c.exe, c.params, c.byAssociation), log), c);
    }
}

struct NoStartCase {
    const char* name;
    std::string exe;
    std::string params;
    bool byAssociation;
};

TEST_F(LaunchTest, DirectWithNothingToStartReturnsNull)
{
    const NoStartCase cases[] = {
        {"no association", "", unassociated, true},
        {"no association, quoted", "", Quoted(unassociated), false},
        {"missing file", "", dir + "missing.txt", true},
        {"empty parameters", "", "", true},
        {"missing executable", dir + "missing.exe", "x", false},
    };
    for (const NoStartCase& c : cases) {
        std::string log = UseHelperLog(dir);
        TLaunchResult r = Finish(LaunchDirect(c.exe, c.params, c.byAssociation), log);
        EXPECT_FALSE(r.GotProcess) << c.name;
        EXPECT_TRUE(r.Records.empty()) << c.name;
    }
}

TEST_F(LaunchTest, ShellStartsTheExecutableWithTheParameters)
{
    const std::string helper = HelperPath();
    const LaunchCase cases[] = {
        {"quoted file after an option", helper, "-r \"C:\\a b\\c.txt\"", false,
         Quoted(helper) + " -r \"C:\\a b\\c.txt\""},
        {"executable path with a blank, not quoted", spacedHelper, "p", false,
         Quoted(spacedHelper) + " p"},
    };
    for (const LaunchCase& c : cases) {
        std::string log = UseHelperLog(dir);
        ExpectStartedOnce(Finish(LaunchShell(c.exe, c.params, c.byAssociation), log), c);
    }
}

TEST_F(LaunchTest, ShellByAssociationOpensTheParameterTextAsTheFile)
{
    std::string doc = Doc(".zbh");
    TAssociation assoc(".zbh", "Zembra.TestShell", Quoted(spacedHelper) + " \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    // The association's command runs, with the file in place of %1.
    const LaunchCase cases[] = {
        {"quoted file", "", Quoted(doc), true, Quoted(spacedHelper) + " " + Quoted(doc)},
        {"executable text ignored", HelperPath(), Quoted(doc), true,
         Quoted(spacedHelper) + " " + Quoted(doc)},
    };
    for (const LaunchCase& c : cases) {
        std::string log = UseHelperLog(dir);
        ExpectStartedOnce(Finish(LaunchShell(c.exe, c.params, c.byAssociation), log), c);
    }
}

struct TShellCall {
    NoStartCase Case;
    HANDLE Result;
};

DWORD WINAPI CallLaunchShell(LPVOID param)
{
    TShellCall* call = static_cast<TShellCall*>(param);
    call->Result = LaunchShell(call->Case.exe, call->Case.params, call->Case.byAssociation);
    return 0;
}

TEST_F(LaunchTest, ShellFailureShowsNoMessageAndReturnsNull)
{
    const NoStartCase cases[] = {
        {"missing executable", dir + "missing.exe", "x", false},
        {"missing file by association", "", Quoted(dir + "missing.zbq"), true},
        {"no association", "", Quoted(unassociated), true},
    };
    for (const NoStartCase& c : cases) {
        // The call runs on a thread of its own: a message box would block it.
        TShellCall call = {c, nullptr};
        HANDLE hThread = CreateThread(nullptr, 0, CallLaunchShell, &call, 0, nullptr);
        ASSERT_NE(hThread, nullptr) << c.name;
        std::string boxText;
        DWORD start = GetTickCount();
        bool returned = false;
        while (GetTickCount() - start < BoundMs) {
            if (WaitForSingleObject(hThread, 20) == WAIT_OBJECT_0) {
                returned = true;
                break;
            }
            HWND box = WaitForWindow(GetCurrentProcessId(), "#32770", nullptr, 0);
            if (box && boxText.empty()) {
                boxText = WindowText(box) + ": " + ItemText(box, 0xFFFF);
                PostMessageA(box, WM_CLOSE, 0, 0);
            }
        }
        if (!returned)
            returned = WaitForSingleObject(hThread, BoundMs) == WAIT_OBJECT_0;
        // A thread still blocked in the shell uses call: it cannot be left behind.
        if (!returned)
            TerminateThread(hThread, 1);
        CloseHandle(hThread);
        EXPECT_TRUE(returned) << c.name << ": LaunchShell did not return";
        EXPECT_EQ(boxText, "") << c.name << ": a message box was shown";
        EXPECT_EQ(call.Result, nullptr) << c.name;
        if (call.Result)
            CloseHandle(call.Result);
    }
}

struct TextCase {
    const char* name;
    std::string text;
    std::string result;
};

TEST(QuoteArgTest, EnclosesTheTrimmedTextInQuotes)
{
    const TextCase cases[] = {
        {"outer blanks", "  C:\\a b\\x.txt ", "\"C:\\a b\\x.txt\""},
        {"already quoted", "\"C:\\a b\\x.txt\"", "\"C:\\a b\\x.txt\""},
        {"quoted with outer blanks", " \"x\"\t", "\"x\""},
        {"only an opening quote", "\"x", "\"x\""},
        {"only a closing quote", "x\"", "\"x\""},
        {"empty", "", "\"\""},
        {"only blanks", " \t ", "\"\""},
        {"a lone quote is both ends", "\"", "\""},
        {"inner quotes kept", "a\"b", "\"a\"b\""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(QuoteArg(c.text), c.result) << c.name;
}

TEST_F(LaunchTest, FindAssociatedExeLooksUpTheFileWithoutItsEnclosingQuotes)
{
    std::string doc = Doc(".zbf");
    TAssociation assoc(".zbf", "Zembra.TestFind", Quoted(spacedHelper) + " \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    const TextCase cases[] = {
        {"plain name", doc, spacedHelper},
        {"quoted name", Quoted(doc), spacedHelper},
        {"only an opening quote", "\"" + doc, ""},
        {"missing file", dir + "missing.zbf", ""},
        {"quoted missing file", Quoted(dir + "missing.zbf"), ""},
        {"no association", Quoted(unassociated), ""},
        {"empty", "", ""},
        {"a pair of quotes", "\"\"", ""},
    };
    for (const TextCase& c : cases) {
        std::string found = FindAssociatedExe(c.text);
        EXPECT_EQ(lstrcmpiA(found.c_str(), c.result.c_str()), 0)
            << c.name << ": found [" << found << "]";
    }
}

}
