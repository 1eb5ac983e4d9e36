#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kelvo.h"
#include "resources/version.h"
#include "support/TestSupport.h"

namespace {

// The box shows the usage text, and the version in its caption.
const std::string ExpectedUsage =
    "Usage: kelvo [/X:<exe-file>] [/B:<b-params>] /L:<filelist> [/E:<e-params>] "
    "[/F:<milliseconds>] [/C:<code-page>] [/S] [/W] [/P] [/Q]";
const char* const ExpectedCaption = "Zembra v" ZEMBRA_VERSION_SHORT;
const DWORD BoundMs = 30000;

// What ReadOptions decided, one line per setting.
struct TSettings {
    const char* Outcome;
    std::string Exe;
    std::string List;
    std::string Before;
    std::string After;
    int Delay;
    bool Ready;
    bool ExitWait;
    bool Shell;
    std::string File;
    // "found" when the list's encoding is to be found from the file,
    // otherwise the code page given.
    std::string Encoding = "found";
    bool Quiet = false;
};

// The texts are kept as UTF-8.

std::string Describe(const TSettings& s)
{
    return std::string("outcome=") + s.Outcome + "\nexe=[" + s.Exe + "]\nlist=[" + s.List +
           "]\nbefore=[" + s.Before + "]\nafter=[" + s.After + "]\ndelay=" +
           std::to_string(s.Delay) + "\nready=" + (s.Ready ? "yes" : "no") +
           "\nexitwait=" + (s.ExitWait ? "yes" : "no") +
           "\nlauncher=" + (s.Shell ? "shell" : "direct") + "\nfile=[" + s.File + "]\nencoding=" +
           s.Encoding + "\nquiet=" + (s.Quiet ? "yes" : "no") + "\n";
}

const char* OutcomeName(TOutcome outcome)
{
    switch (outcome) {
    case OutcomeUsage: return "usage";
    case OutcomeSingleFile: return "single";
    case OutcomeList: return "list";
    }
    return "?";
}

struct OptionCase {
    const char* name;
    std::string tail;
    TSettings settings;
};

const char* const OptionsReportVar = "ZEMBRA_OPTIONS_REPORT";

// The test program starts itself with each row's command line; the child
// runs only this test (GTEST_FILTER), reads its own command line with
// ReadOptions and writes the settings to the report file.
TEST(ReadOptionsTest, ReadsTheProcessCommandLine)
{
    std::string reportPath = EnvText(OptionsReportVar);
    if (!reportPath.empty()) {
        std::wstring file;
        TOutcome outcome = ReadOptions(file);
        TSettings s = {OutcomeName(outcome), Utf8(ExeFile), Utf8(ListFile), Utf8(BeforeParams),
                       Utf8(AfterParams), FirstDelay, WaitReady, WaitExit, Launcher == LaunchShell,
                       Utf8(file), DetectEncoding ? "found" : std::to_string(ListCodePage), Quiet};
        WriteBytes(reportPath, Describe(s));
        return;
    }

    const OptionCase cases[] = {
        {"defaults", "/L:x.lst",
         {"list", "", "x.lst", "", "", 1000, true, false, false, ""}},
        {"upper-case letters", "/X:a.exe /B:-r /L:x.lst /E:-q /F:250 /S /W /P",
         {"list", "a.exe", "x.lst", "-r", "-q", 250, false, true, true, ""}},
        {"lower-case letters", "/x:a.exe /b:-r /l:x.lst /e:-q /f:250 /s /w /p",
         {"list", "a.exe", "x.lst", "-r", "-q", 250, false, true, true, ""}},
        {"dash instead of slash", "-L:x.lst -F:7 -s",
         {"list", "", "x.lst", "", "", 7, true, false, true, ""}},
        {"third character dropped", "/Llist.txt /X=tool.exe /F_300",
         {"list", "tool.exe", "ist.txt", "", "", 300, true, false, false, ""}},
        {"a value after a blank is a plain argument", "/L:x /F 300",
         {"usage", "", "x", "", "", 0, true, false, false, ""}},
        {"flag letters take any value", "/Wxyz /Pfoo /S:anything /L:x",
         {"list", "", "x", "", "", 1000, false, true, true, ""}},
        {"last one wins", "/X:a.exe /X:b.exe /L:x /F:5 /F:6 /L:y /B:1 /B:2",
         {"list", "b.exe", "y", "2", "", 6, true, false, false, ""}},
        {"unknown letters ignored", "/K:x /L:x.lst /Z /1:2 /?",
         {"list", "", "x.lst", "", "", 1000, true, false, false, ""}},
        {"lone slash and dash change nothing", "/ - /L:x",
         {"list", "", "x", "", "", 1000, true, false, false, ""}},
        {"quoted option with a blank", "\"/B:-a -b\" /E:\"-c d\" /L:x",
         {"list", "", "x", "-a -b", "-c d", 1000, true, false, false, ""}},
        {"quoted value of X", "/X:\"C:\\Program Files\\Viewer\\view.exe\" /L:x",
         {"list", "C:\\Program Files\\Viewer\\view.exe", "x", "", "", 1000, true, false, false,
          ""}},
        {"blanks around an option trimmed", "\" /L:x \" \"\t/X:y \"",
         {"list", "y", "x", "", "", 1000, true, false, false, ""}},
        {"negative pause means none", "/L:x /F:-5",
         {"list", "", "x", "", "", 0, true, false, false, ""}},
        {"minus one means no pause", "/L:x /F:-1",
         {"list", "", "x", "", "", 0, true, false, false, ""}},
        {"pause read up to the first non-digit", "/L:x /F:500ms",
         {"list", "", "x", "", "", 500, true, false, false, ""}},
        {"hexadecimal pause", "/L:x /F:$10",
         {"list", "", "x", "", "", 16, true, false, false, ""}},
        // Past the signed 32-bit range: below it no pause, above it the
        // largest one the setting holds, never a wrapped or an endless one.
        {"pause just below the range", "/L:x /F:-2147483649",
         {"list", "", "x", "", "", 0, true, false, false, ""}},
        {"pause far below the range", "/L:x /F:-3000000000",
         {"list", "", "x", "", "", 0, true, false, false, ""}},
        {"largest pause in the range", "/L:x /F:2147483647",
         {"list", "", "x", "", "", 2147483647, true, false, false, ""}},
        {"pause just above the range", "/L:x /F:2147483648",
         {"list", "", "x", "", "", 2147483647, true, false, false, ""}},
        {"pause of the endless wait's number", "/L:x /F:4294967295",
         {"list", "", "x", "", "", 2147483647, true, false, false, ""}},
        {"hexadecimal pause above the range", "/L:x /F:$FFFFFFFF",
         {"list", "", "x", "", "", 2147483647, true, false, false, ""}},
        {"pause of many digits", "/L:x /F:99999999999999999999999999",
         {"list", "", "x", "", "", 2147483647, true, false, false, ""}},
        {"empty pause value", "/L:x /F",
         {"list", "", "x", "", "", 0, true, false, false, ""}},
        {"options without a list", "/X:a.exe /F:5",
         {"usage", "a.exe", "", "", "", 5, true, false, false, ""}},
        {"list option without a value", "/L: /L",
         {"usage", "", "", "", "", 1000, true, false, false, ""}},
        {"single plain argument", "C:\\Docs\\report.txt",
         {"single", "", "", "", "", 1000, true, false, false, "C:\\Docs\\report.txt"}},
        {"single plain argument trimmed, not quoted", "\"  C:\\My Docs\\a.txt \"",
         {"single", "", "", "", "", 1000, true, false, false, "C:\\My Docs\\a.txt"}},
        {"single argument of quoted blanks is plain", "\"   \"",
         {"single", "", "", "", "", 1000, true, false, false, ""}},
        {"plain argument after an option", "/F:5 C:\\Docs\\report.txt",
         {"usage", "", "", "", "", 5, true, false, false, ""}},
        {"plain argument after a list", "/L:x.lst extra",
         {"usage", "", "x.lst", "", "", 1000, true, false, false, ""}},
        {"argument of quoted blanks among options is plain", "/L:x \" \"",
         {"usage", "", "x", "", "", 1000, true, false, false, ""}},
        {"reading stops at a plain argument", "/L:x plain /X:later /W",
         {"usage", "", "x", "", "", 1000, true, false, false, ""}},
        {"two plain arguments", "a b",
         {"usage", "", "", "", "", 1000, true, false, false, ""}},
        {"characters above 127 kept", "/L:\u00e4\u00f6\u00fc.lst /B:\u00a0x",
         {"list", "", "\u00e4\u00f6\u00fc.lst", "\u00a0x", "", 1000, true, false, false, ""}},
        {"any script, pairs and all", "\"/X:C:\\\u041F\u0440\u043E\u0433\\\u65E5\u672C.exe\" "
         "/L:\u03A9\u03BC\u03AD\u03B3\u03B1.lst \"/E:\U0001F600 \u00e9\"",
         {"list", "C:\\\u041F\u0440\u043E\u0433\\\u65E5\u672C.exe", "\u03A9\u03BC\u03AD\u03B3\u03B1.lst", "",
          "\U0001F600 \u00e9", 1000, true, false, false, ""}},
        // Only the units 1 to 32 are blanks: an ideographic space is text.
        {"ideographic space is no blank", "/L:a\u3000b",
         {"list", "", "a\u3000b", "", "", 1000, true, false, false, ""}},
        {"code page given", "/L:x /C:65001",
         {"list", "", "x", "", "", 1000, true, false, false, "", "65001"}},
        {"code page read as a number", "/c:$4B1 /L:x",
         {"list", "", "x", "", "", 1000, true, false, false, "", "1201"}},
        {"code page 0 is ANSI, not detection", "/L:x /C:0",
         {"list", "", "x", "", "", 1000, true, false, false, "", "0"}},
        {"empty code page value", "/L:x /C",
         {"list", "", "x", "", "", 1000, true, false, false, "", "0"}},
        // A code page past the range is held at its end, which no code
        // page has: the run refuses it. No wrap makes it another one.
        {"code page above the range", "/L:x /C:4294968496",
         {"list", "", "x", "", "", 1000, true, false, false, "", "2147483647"}},
        {"code page below the range", "/L:x /C:-4294966096",
         {"list", "", "x", "", "", 1000, true, false, false, "", "2147483648"}},
        {"last code page wins", "/C:437 /L:x /C:1200",
         {"list", "", "x", "", "", 1000, true, false, false, "", "1200"}},
        {"quiet", "/L:x /Q",
         {"list", "", "x", "", "", 1000, true, false, false, "", "found", true}},
        {"quiet in lower case, with any value", "/q:no /L:x",
         {"list", "", "x", "", "", 1000, true, false, false, "", "found", true}},
    };

    TTempDir temp;
    ASSERT_TRUE(temp.Make("options"));
    std::string dir = temp.Path();
    std::string report = dir + "settings.txt";
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableA(OptionsReportVar, report.c_str());
    SetEnvironmentVariableA("GTEST_FILTER", "ReadOptionsTest.ReadsTheProcessCommandLine");
    SetEnvironmentVariableA("GTEST_BRIEF", "1");
    for (const OptionCase& c : cases) {
        DeleteFileA(report.c_str());
        long code = RunAndWait(L"\"" + std::wstring(self) + L"\" " + Wide(c.tail), BoundMs);
        EXPECT_EQ(code, 0) << c.name;
        EXPECT_EQ(ReadBytes(report), Describe(c.settings)) << c.name << ": " << c.tail;
    }
    SetEnvironmentVariableA("GTEST_FILTER", nullptr);
    SetEnvironmentVariableA("GTEST_BRIEF", nullptr);
    SetEnvironmentVariableA(OptionsReportVar, nullptr);
}

TEST(ReadOptionsTest, StartsFromTheDefaultsEveryTime)
{
    ExeFile = L"left.exe";
    ListFile = L"left.lst";
    BeforeParams = L"b";
    AfterParams = L"e";
    FirstDelay = 7;
    WaitReady = false;
    WaitExit = true;
    Launcher = LaunchShell;
    DetectEncoding = false;
    ListCodePage = 437;
    // This test program's own command line holds only options that the
    // table ignores (--gtest_...), or none at all.
    std::wstring file;
    EXPECT_EQ(ReadOptions(file), OutcomeUsage);
    TSettings s = {"usage", Utf8(ExeFile), Utf8(ListFile), Utf8(BeforeParams), Utf8(AfterParams),
                   FirstDelay, WaitReady, WaitExit, Launcher == LaunchShell, Utf8(file),
                   DetectEncoding ? "found" : std::to_string(ListCodePage)};
    EXPECT_EQ(Describe(s), Describe({"usage", "", "", "", "", 1000, true, false, false, ""}));
}

// One run of the real kelvo.exe that should end in the usage box.
struct TUsageRun {
    bool Started;
    bool BoxFound;
    std::string Text;
    bool HasOkButton;
    bool Ended;
    DWORD ExitCode;
};

TUsageRun RunToUsageBox(const std::string& tail)
{
    TUsageRun run = {};
    TChild kelvo;
    run.Started = kelvo.Start(Quoted(KelvoPath()) + (tail.empty() ? "" : " " + tail));
    if (!run.Started)
        return run;
    HWND box = WaitForWindowW(kelvo.Pid(), L"#32770", Wide(ExpectedCaption).c_str(), BoundMs);
    if (box) {
        run.BoxFound = true;
        run.Text = Utf8(ItemTextW(box, 0xFFFF));
        HWND ok = GetDlgItem(box, IDOK);
        run.HasOkButton = ok != nullptr;
        if (ok)
            SendMessageA(ok, BM_CLICK, 0, 0);
        else
            PostMessageA(box, WM_CLOSE, 0, 0);
    }
    run.Ended = kelvo.Wait(BoundMs, &run.ExitCode);
    if (!run.Ended)
        kelvo.Kill();
    return run;
}

struct UsageCase {
    const char* name;
    std::string tail;
};

TEST(KelvoUsageTest, ShowsTheUsageBoxEndsWithZeroAndStartsNothing)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make("usage"));
    std::string dir = temp.Path();
    TAssociation assoc(".zbu", "Zembra.TestUsage", Quoted(HelperPath()) + " \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    std::string doc = dir + "doc.zbu";
    WriteBytes(doc, "doc");
    std::string list = dir + "files.lst";
    WriteBytes(list, doc + "\r\n");
    SetHelperMode(nullptr);

    // Anything started here would be the test helper, which logs its start.
    const UsageCase cases[] = {
        {"no arguments", ""},
        {"plain argument after a list", "/X:" + Quoted(HelperPath()) + " /L:" + Quoted(list) + " extra"},
        {"plain argument among several", Quoted(doc) + " " + Quoted(doc)},
        {"plain argument after an option", "/F:5 " + Quoted(doc)},
        {"options without a list", "/X:" + Quoted(HelperPath()) + " /W"},
    };
    for (const UsageCase& c : cases) {
        std::string log = UseHelperLog(dir);
        TUsageRun run = RunToUsageBox(c.tail);
        ASSERT_TRUE(run.Started) << c.name;
        EXPECT_TRUE(run.BoxFound) << c.name << ": no usage box";
        EXPECT_EQ(run.Text, ExpectedUsage) << c.name;
        EXPECT_TRUE(run.HasOkButton) << c.name;
        EXPECT_TRUE(run.Ended) << c.name << ": kelvo.exe did not end after OK";
        EXPECT_EQ(run.ExitCode, 0u) << c.name;
        EXPECT_TRUE(ReadHelperLog(log).empty()) << c.name << ": something was started";
    }
}

// The program part of a command line that begins with a quoted program,
// and what follows its closing quote.
bool SplitQuotedProgram(const std::string& cmdline, std::string& program, std::string& rest)
{
    if (cmdline.empty() || cmdline[0] != '"')
        return false;
    std::size_t close = cmdline.find('"', 1);
    if (close == std::string::npos)
        return false;
    program = cmdline.substr(1, close - 1);
    rest = cmdline.substr(close + 1);
    return true;
}

TEST(KelvoSingleFileTest, OpensThePlainArgumentWithItsAssociatedProgramQuoted)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make("single"));
    std::string dir = temp.Path();
    TAssociation assoc(".zbs", "Zembra.TestSingle", Quoted(HelperPath()) + " \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    SetHelperMode(nullptr);
    struct Case {
        const char* name;
        std::string doc;
        std::string arg;  // as given on kelvo's command line
    };
    const Case cases[] = {
        {"plain name", dir + "report.zbs", dir + "report.zbs"},
        {"name with blanks", dir + "my doc two.zbs", Quoted(dir + "my doc two.zbs")},
        {"name with blanks, given with blanks around it", dir + "a b.zbs", Quoted("  " + dir + "a b.zbs ")},
    };
    for (const Case& c : cases) {
        WriteBytes(c.doc, "doc");
        std::string log = UseHelperLog(dir);
        std::string argvLog = UseHelperArgvLog(dir);
        // No usage box may appear: nobody would press its OK.
        EXPECT_EQ(RunAndWait(Quoted(KelvoPath()) + " " + c.arg, BoundMs), 0) << c.name;
        std::vector<THelperRecord> records = WaitForHelperRecords(log, 1, BoundMs);
        ASSERT_EQ(records.size(), 1u) << c.name << ": the associated program was not started once";

        // The quoted program, one blank and the file in double quotes, as
        // every list entry is given.
        std::string program, rest;
        ASSERT_TRUE(SplitQuotedProgram(records[0].CommandLine, program, rest)) << records[0].CommandLine;
        EXPECT_EQ(lstrcmpiA(program.c_str(), Utf8FromAnsi(HelperPath()).c_str()), 0) << program;
        EXPECT_EQ(rest, " " + Quoted(Utf8FromAnsi(c.doc))) << c.name;
        EXPECT_NE(records[0].Flags & STARTF_USESHOWWINDOW, 0u) << c.name;
        EXPECT_EQ(records[0].ShowWindow, static_cast<unsigned>(SW_SHOWNOACTIVATE)) << c.name;
        // A program that splits its command line gets the whole name as
        // one argument.
        std::vector<THelperArgs> args = WaitForHelperArgs(argvLog, 1, BoundMs);
        ASSERT_EQ(args.size(), 1u) << c.name;
        ASSERT_EQ(args[0].Args.size(), 2u) << c.name << ": " << records[0].CommandLine;
        EXPECT_EQ(args[0].Args[1], Utf8FromAnsi(c.doc)) << c.name;
    }
    SetEnvironmentVariableA("ZHELPER_ARGVLOG", nullptr);
}

}
