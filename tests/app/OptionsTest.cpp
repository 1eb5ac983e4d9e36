#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kelvo.h"
#include "resources/version.h"
#include "support/TestSupport.h"

namespace {

// The box shows the usage text, and the version in its caption: the list
// form's line as scripts compare it, then the form with names.
const std::string ExpectedUsageLine =
    "Usage: kelvo [/X:<exe-file>] [/A:<arguments>] [/B:<b-params>] /L:<filelist> [/E:<e-params>] "
    "[/F:<milliseconds>] [/C:<code-page>] [/S] [/W] [/P] [/Q]";
const std::string ExpectedUsage = ExpectedUsageLine + "\n       kelvo [options] <file> [<file> ...]";
const char* const ExpectedCaption = "Zembra v" ZEMBRA_VERSION_SHORT;
const DWORD BoundMs = 30000;

// What ReadOptions decided, one line per setting. Every field is named
// where one is built (.Exe = ...), and a field left out is a compile error
// (-Werror=missing-field-initializers), so a new setting cannot be
// forgotten in a row.
struct TSettings {
    const char* Outcome;
    std::string Exe;
    std::string List;
    std::string Before;
    std::string After;
    std::string Args;
    int Delay;
    bool Ready;
    bool ExitWait;
    bool Shell;
    std::string File;
    // "found" when the list's encoding is to be found from the file,
    // otherwise the code page given.
    std::string Encoding;
    bool Quiet;
};

// The texts are kept as UTF-8.

std::string Describe(const TSettings& s)
{
    return std::string("outcome=") + s.Outcome + "\nexe=[" + s.Exe + "]\nlist=[" + s.List +
           "]\nbefore=[" + s.Before + "]\nafter=[" + s.After + "]\nargs=[" + s.Args + "]\ndelay=" +
           std::to_string(s.Delay) + "\nready=" + (s.Ready ? "yes" : "no") +
           "\nexitwait=" + (s.ExitWait ? "yes" : "no") +
           "\nlauncher=" + (s.Shell ? "shell" : "direct") + "\nfile=[" + s.File + "]\nencoding=" +
           s.Encoding + "\nquiet=" + (s.Quiet ? "yes" : "no") + "\n";
}

// The run settings as they stand, with the outcome and the single file.
TSettings CurrentSettings(const char* outcome, const std::wstring& file)
{
    return {.Outcome = outcome, .Exe = Utf8(ExeFile), .List = Utf8(ListFile),
            .Before = Utf8(BeforeParams), .After = Utf8(AfterParams), .Args = Utf8(Arguments), .Delay = FirstDelay,
            .Ready = WaitReady, .ExitWait = WaitExit, .Shell = Launcher == LaunchShell,
            .File = Utf8(file),
            .Encoding = DetectEncoding ? "found" : std::to_string(ListCodePage), .Quiet = Quiet};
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
        WriteBytes(reportPath, Describe(CurrentSettings(OutcomeName(outcome), file)));
        return;
    }

    const OptionCase cases[] = {
        {"defaults", "/L:x.lst",
         {.Outcome = "list", .Exe = "", .List = "x.lst", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"upper-case letters", "/X:a.exe /B:-r /L:x.lst /E:-q /F:250 /S /W /P",
         {.Outcome = "list", .Exe = "a.exe", .List = "x.lst", .Before = "-r", .After = "-q", .Args = "",
          .Delay = 250, .Ready = false, .ExitWait = true, .Shell = true, .File = "",
          .Encoding = "found", .Quiet = false}},
        {"lower-case letters", "/x:a.exe /b:-r /l:x.lst /e:-q /f:250 /s /w /p",
         {.Outcome = "list", .Exe = "a.exe", .List = "x.lst", .Before = "-r", .After = "-q", .Args = "",
          .Delay = 250, .Ready = false, .ExitWait = true, .Shell = true, .File = "",
          .Encoding = "found", .Quiet = false}},
        {"dash instead of slash", "-L:x.lst -F:7 -s",
         {.Outcome = "list", .Exe = "", .List = "x.lst", .Before = "", .After = "", .Args = "", .Delay = 7,
          .Ready = true, .ExitWait = false, .Shell = true, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"third character dropped", "/Llist.txt /X=tool.exe /F_300",
         {.Outcome = "list", .Exe = "tool.exe", .List = "ist.txt", .Before = "", .After = "", .Args = "",
          .Delay = 300, .Ready = true, .ExitWait = false, .Shell = false, .File = "",
          .Encoding = "found", .Quiet = false}},
        {"a value after a blank is a name, and a list with a name is no run", "/L:x /F 300",
         {.Outcome = "usage", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 0,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"flag letters take any value", "/Wxyz /Pfoo /S:anything /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = false, .ExitWait = true, .Shell = true, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"last one wins", "/X:a.exe /X:b.exe /L:x /F:5 /F:6 /L:y /B:1 /B:2",
         {.Outcome = "list", .Exe = "b.exe", .List = "y", .Before = "2", .After = "", .Args = "", .Delay = 6,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"unknown letters ignored", "/K:x /L:x.lst /Z /1:2 /?",
         {.Outcome = "list", .Exe = "", .List = "x.lst", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"lone slash and dash change nothing", "/ - /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"quoted option with a blank", "\"/B:-a -b\" /E:\"-c d\" /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "-a -b", .After = "-c d", .Args = "",
          .Delay = 1000, .Ready = true, .ExitWait = false, .Shell = false, .File = "",
          .Encoding = "found", .Quiet = false}},
        {"quoted value of X", "/X:\"C:\\Program Files\\Viewer\\view.exe\" /L:x",
         {.Outcome = "list", .Exe = "C:\\Program Files\\Viewer\\view.exe", .List = "x",
          .Before = "", .After = "", .Args = "", .Delay = 1000, .Ready = true, .ExitWait = false,
          .Shell = false, .File = "", .Encoding = "found", .Quiet = false}},
        {"blanks around an option trimmed", "\" /L:x \" \"\t/X:y \"",
         {.Outcome = "list", .Exe = "y", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"negative pause means none", "/L:x /F:-5",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 0,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"minus one means no pause", "/L:x /F:-1",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 0,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"pause read up to the first non-digit", "/L:x /F:500ms",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 500,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"hexadecimal pause", "/L:x /F:$10",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 16,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        // Past the signed 32-bit range: below it no pause, above it the
        // largest one the setting holds, never a wrapped or an endless one.
        {"pause just below the range", "/L:x /F:-2147483649",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 0,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"pause far below the range", "/L:x /F:-3000000000",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 0,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"largest pause in the range", "/L:x /F:2147483647",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 2147483647,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"pause just above the range", "/L:x /F:2147483648",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 2147483647,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"pause of the endless wait's number", "/L:x /F:4294967295",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 2147483647,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"hexadecimal pause above the range", "/L:x /F:$FFFFFFFF",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 2147483647,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"pause of many digits", "/L:x /F:99999999999999999999999999",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 2147483647,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"empty pause value", "/L:x /F",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 0,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"options without a list", "/X:a.exe /F:5",
         {.Outcome = "usage", .Exe = "a.exe", .List = "", .Before = "", .After = "", .Args = "", .Delay = 5,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"list option without a value", "/L: /L",
         {.Outcome = "usage", .Exe = "", .List = "", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"single plain argument", "C:\\Docs\\report.txt",
         {.Outcome = "single", .Exe = "", .List = "", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "C:\\Docs\\report.txt",
          .Encoding = "found", .Quiet = false}},
        {"single plain argument trimmed, not quoted", "\"  C:\\My Docs\\a.txt \"",
         {.Outcome = "single", .Exe = "", .List = "", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "C:\\My Docs\\a.txt",
          .Encoding = "found", .Quiet = false}},
        {"single argument of quoted blanks is plain", "\"   \"",
         {.Outcome = "single", .Exe = "", .List = "", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        // Names with options, or two or more names, are a run of those
        // names: no list file, and no single file.
        {"name after an option", "/F:5 C:\\Docs\\report.txt",
         {.Outcome = "list", .Exe = "", .List = "", .Before = "", .After = "", .Args = "", .Delay = 5,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"two names", "a b",
         {.Outcome = "list", .Exe = "", .List = "", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"options before and after the names", "/X:v.exe a \"b c\" /W d /F:7",
         {.Outcome = "list", .Exe = "v.exe", .List = "", .Before = "", .After = "", .Args = "", .Delay = 7,
          .Ready = false, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"argument of quoted blanks with an option", "/W \" \"",
         {.Outcome = "list", .Exe = "", .List = "", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = false, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        // A list and names would be two lists: the usage box, the options
        // on either side read all the same.
        {"name after a list", "/L:x.lst extra",
         {.Outcome = "usage", .Exe = "", .List = "x.lst", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"name before a list", "extra /L:x.lst",
         {.Outcome = "usage", .Exe = "", .List = "x.lst", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"argument of quoted blanks with a list", "/L:x \" \"",
         {.Outcome = "usage", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"options after a name and a list", "/L:x plain /X:later /W",
         {.Outcome = "usage", .Exe = "later", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = false, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"an empty list option with names", "/L: a b",
         {.Outcome = "usage", .Exe = "", .List = "", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"characters above 127 kept", "/L:\u00e4\u00f6\u00fc.lst /B:\u00a0x",
         {.Outcome = "list", .Exe = "", .List = "\u00e4\u00f6\u00fc.lst", .Before = "\u00a0x",
          .After = "", .Args = "", .Delay = 1000, .Ready = true, .ExitWait = false, .Shell = false, .File = "",
          .Encoding = "found", .Quiet = false}},
        {"any script, pairs and all", "\"/X:C:\\\u041F\u0440\u043E\u0433\\\u65E5\u672C.exe\" "
         "/L:\u03A9\u03BC\u03AD\u03B3\u03B1.lst \"/E:\U0001F600 \u00e9\"",
         {.Outcome = "list", .Exe = "C:\\\u041F\u0440\u043E\u0433\\\u65E5\u672C.exe",
          .List = "\u03A9\u03BC\u03AD\u03B3\u03B1.lst", .Before = "", .After = "\U0001F600 \u00e9", .Args = "",
          .Delay = 1000, .Ready = true, .ExitWait = false, .Shell = false, .File = "",
          .Encoding = "found", .Quiet = false}},
        // Only the units 1 to 32 are blanks: an ideographic space is text.
        {"ideographic space is no blank", "/L:a\u3000b",
         {.Outcome = "list", .Exe = "", .List = "a\u3000b", .Before = "", .After = "", .Args = "",
          .Delay = 1000, .Ready = true, .ExitWait = false, .Shell = false, .File = "",
          .Encoding = "found", .Quiet = false}},
        {"code page given", "/L:x /C:65001",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "65001",
          .Quiet = false}},
        {"code page read as a number", "/c:$4B1 /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "1201",
          .Quiet = false}},
        {"code page 0 is ANSI, not detection", "/L:x /C:0",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "0",
          .Quiet = false}},
        {"empty code page value", "/L:x /C",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "0",
          .Quiet = false}},
        // A code page past the range is held at its end, which no code
        // page has: the run refuses it. No wrap makes it another one.
        {"code page above the range", "/L:x /C:4294968496",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "2147483647",
          .Quiet = false}},
        {"code page below the range", "/L:x /C:-4294966096",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "2147483648",
          .Quiet = false}},
        {"last code page wins", "/C:437 /L:x /C:1200",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "1200",
          .Quiet = false}},
        {"arguments", "/A:--input={} /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "--input={}", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"arguments quoted, lower case, last one wins", "/a:-v \"/a:{} -o {/.}-small.png\" /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "{} -o {/.}-small.png",
          .Delay = 1000, .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"arguments in other scripts with names", "/X:v.exe \"/A:-τ {} 日本\" a b",
         {.Outcome = "list", .Exe = "v.exe", .List = "", .Before = "", .After = "", .Args = "-τ {} 日本",
          .Delay = 1000, .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        // The arguments come from /A or from /B and /E: both is the usage box.
        {"arguments with before", "/A:{} /B:-r /L:x",
         {.Outcome = "usage", .Exe = "", .List = "x", .Before = "-r", .After = "", .Args = "{}", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"arguments with after, and names", "/E:-q a.txt /A:{} b.txt",
         {.Outcome = "usage", .Exe = "", .List = "", .Before = "", .After = "-q", .Args = "{}", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"an empty /A is none", "/A: /B:-r /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "-r", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = false}},
        {"quiet", "/L:x /Q",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = true}},
        {"quiet in lower case, with any value", "/q:no /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = true}},
        {"quiet with text right after the letter", "/Qnope /L:x",
         {.Outcome = "list", .Exe = "", .List = "x", .Before = "", .After = "", .Args = "", .Delay = 1000,
          .Ready = true, .ExitWait = false, .Shell = false, .File = "", .Encoding = "found",
          .Quiet = true}},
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
    Arguments = L"a";
    FirstDelay = 7;
    WaitReady = false;
    WaitExit = true;
    Launcher = LaunchShell;
    DetectEncoding = false;
    ListCodePage = 437;
    Quiet = true;
    // This test program's own command line holds only options that the
    // table ignores (--gtest_...), or none at all.
    std::wstring file;
    EXPECT_EQ(ReadOptions(file), OutcomeUsage);
    EXPECT_EQ(Describe(CurrentSettings("usage", file)),
              Describe({.Outcome = "usage", .Exe = "", .List = "", .Before = "", .After = "", .Args = "",
                        .Delay = 1000, .Ready = true, .ExitWait = false, .Shell = false,
                        .File = "", .Encoding = "found", .Quiet = false}));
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
        {"name after a list", "/X:" + Quoted(HelperPath()) + " /L:" + Quoted(list) + " " + Quoted(doc)},
        {"name before a list", Quoted(doc) + " /W /L:" + Quoted(list)},
        {"options without a list", "/X:" + Quoted(HelperPath()) + " /W"},
        {"arguments with before", "/A:{} /B:-r /X:" + Quoted(HelperPath()) + " /L:" + Quoted(list)},
        {"arguments with after, names", "/E:-q " + Quoted(doc) + " /A:-v " + Quoted(doc)},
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
