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

// Each setting's value as its line shows it; a setting of a new type
// needs its own (the description below does not compile without it).
std::string Shown(const std::wstring& text) { return "[" + Utf8(text) + "]"; }
std::string Shown(int n) { return std::to_string(n); }
std::string Shown(UINT n) { return std::to_string(n); }
std::string Shown(bool b) { return b ? "yes" : "no"; }
std::string Shown(TLauncher launcher)
{
    return launcher == LaunchDirect ? "direct" : launcher == LaunchShell ? "shell" : "other";
}

// Every run setting as "Name=value", one a line, made from the one list
// of the settings (kelvo.h): a new setting is described, and so compared
// in every row, without a line of its own here.
std::string Describe(const TRunSettings& s)
{
    std::string text;
#define DESCRIBE_SETTING(type, name, initial) text += #name "=" + Shown(s.name) + "\n";
    ZEMBRA_RUN_SETTINGS(DESCRIBE_SETTING)
#undef DESCRIBE_SETTING
    return text;
}

#define REASON_NAME(name, line) #name,
const char* const ReasonNames[] = {ZEMBRA_USAGE_REASONS(REASON_NAME)};
#undef REASON_NAME

// What ReadOptions decided: the outcome, the single file, for the usage
// outcome the reason and its argument, then every setting.
std::string Decided(const char* outcome, const std::string& file, const std::string& why,
                    const TRunSettings& s)
{
    return std::string("outcome=") + outcome + "\nfile=[" + file + "]\nwhy=" + why + "\n" + Describe(s);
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

// A row gives the settings that differ from the defaults (none: nullptr);
// every other setting is expected at its default.
struct OptionCase {
    const char* name;
    std::string tail;
    const char* outcome;
    std::string file;  // the single file
    std::string why;   // the usage outcome's reason and, in brackets, its argument
    void (*set)(TRunSettings& s);
};

std::string Expected(const OptionCase& c)
{
    TRunSettings s;
    if (c.set)
        c.set(s);
    return Decided(c.outcome, c.file, c.why, s);
}

const char* const OptionsReportVar = "ZEMBRA_OPTIONS_REPORT";

// The test program starts itself with each row's command line; the child
// runs only this test (GTEST_FILTER), reads its own command line with
// ReadOptions and writes the settings to the report file.
TEST(ReadOptionsTest, ReadsTheProcessCommandLine)
{
    std::string reportPath = EnvText(OptionsReportVar);
    if (!reportPath.empty()) {
        std::wstring file;
        TUsageWhy why;
        TOutcome outcome = ReadOptions(file, &why);
        std::string whyText =
            outcome == OutcomeUsage ? std::string(ReasonNames[why.Reason]) + " [" + Utf8(why.Argument) + "]" : "";
        WriteBytes(reportPath, Decided(OutcomeName(outcome), Utf8(file), whyText, Settings));
        return;
    }

    const OptionCase cases[] = {
        {"defaults", "/L:x.lst", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x.lst"; }},
        {"upper-case letters", "/X:a.exe /B:-r /L:x.lst /E:-q /F:250 /S /W /P", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"a.exe"; s.ListFile = L"x.lst"; s.BeforeParams = L"-r"; s.AfterParams = L"-q"; s.FirstDelay = 250; s.WaitReady = false; s.WaitExit = true; s.Launcher = LaunchShell; }},
        {"lower-case letters", "/x:a.exe /b:-r /l:x.lst /e:-q /f:250 /s /w /p", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"a.exe"; s.ListFile = L"x.lst"; s.BeforeParams = L"-r"; s.AfterParams = L"-q"; s.FirstDelay = 250; s.WaitReady = false; s.WaitExit = true; s.Launcher = LaunchShell; }},
        {"dash instead of slash", "-L:x.lst -F:7 -s", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x.lst"; s.FirstDelay = 7; s.Launcher = LaunchShell; }},
        {"third character dropped", "/Llist.txt /X=tool.exe /F_300", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"tool.exe"; s.ListFile = L"ist.txt"; s.FirstDelay = 300; }},
        {"a value after a blank is a name, and a list with a name is no run", "/L:x /F 300", "usage", "", "UsageNameBesideList [300]",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 0; }},
        {"flag letters take any value", "/Wxyz /Pfoo /S:anything /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.WaitReady = false; s.WaitExit = true; s.Launcher = LaunchShell; }},
        {"last one wins", "/X:a.exe /X:b.exe /L:x /F:5 /F:6 /L:y /B:1 /B:2", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"b.exe"; s.ListFile = L"y"; s.BeforeParams = L"2"; s.FirstDelay = 6; }},
        {"unknown letters ignored", "/K:x /L:x.lst /Z /1:2 /?", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x.lst"; }},
        {"lone slash and dash change nothing", "/ - /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; }},
        {"quoted option with a blank", "\"/B:-a -b\" /E:\"-c d\" /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.BeforeParams = L"-a -b"; s.AfterParams = L"-c d"; }},
        {"quoted value of X", "/X:\"C:\\Program Files\\Viewer\\view.exe\" /L:x", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"C:\\Program Files\\Viewer\\view.exe"; s.ListFile = L"x"; }},
        {"blanks around an option trimmed", "\" /L:x \" \"\t/X:y \"", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"y"; s.ListFile = L"x"; }},
        {"negative pause means none", "/L:x /F:-5", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 0; }},
        {"minus one means no pause", "/L:x /F:-1", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 0; }},
        {"pause read up to the first non-digit", "/L:x /F:500ms", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 500; }},
        {"hexadecimal pause", "/L:x /F:$10", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 16; }},
        // Past the signed 32-bit range: below it no pause, above it the
        // largest one the setting holds, never a wrapped or an endless one.
        {"pause just below the range", "/L:x /F:-2147483649", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 0; }},
        {"pause far below the range", "/L:x /F:-3000000000", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 0; }},
        {"largest pause in the range", "/L:x /F:2147483647", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 2147483647; }},
        {"pause just above the range", "/L:x /F:2147483648", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 2147483647; }},
        {"pause of the endless wait's number", "/L:x /F:4294967295", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 2147483647; }},
        {"hexadecimal pause above the range", "/L:x /F:$FFFFFFFF", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 2147483647; }},
        {"pause of many digits", "/L:x /F:99999999999999999999999999", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 2147483647; }},
        {"empty pause value", "/L:x /F", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.FirstDelay = 0; }},
        {"options without a list", "/X:a.exe /F:5", "usage", "", "UsageNothingToRun []",
         [](TRunSettings& s) { s.ExeFile = L"a.exe"; s.FirstDelay = 5; }},
        {"list option without a value", "/L: /L", "usage", "", "UsageEmptyList [/L]",
         nullptr},
        {"no arguments", "", "usage", "", "UsageNoArguments []", nullptr},
        {"a list's name with a blank, unquoted", "/L:C:\\Temp Dir\\x.tmp", "usage", "",
         "UsageNameBesideList [Dir\\x.tmp]", [](TRunSettings& s) { s.ListFile = L"C:\\Temp"; }},
        {"the empty list last", "/L:x.lst /W -l:", "usage", "", "UsageEmptyList [-l:]",
         [](TRunSettings& s) { s.WaitReady = false; }},
        {"only unknown options", "/? /Z", "usage", "", "UsageNothingToRun []", nullptr},
        {"single plain argument", "C:\\Docs\\report.txt", "single", "C:\\Docs\\report.txt", "",
         nullptr},
        {"single plain argument trimmed, not quoted", "\"  C:\\My Docs\\a.txt \"", "single", "C:\\My Docs\\a.txt", "",
         nullptr},
        {"single argument of quoted blanks is plain", "\"   \"", "single", "", "",
         nullptr},
        // Names with options, or two or more names, are a run of those
        // names: no list file, and no single file.
        {"name after an option", "/F:5 C:\\Docs\\report.txt", "list", "", "",
         [](TRunSettings& s) { s.FirstDelay = 5; }},
        {"two names", "a b", "list", "", "",
         nullptr},
        {"options before and after the names", "/X:v.exe a \"b c\" /W d /F:7", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"v.exe"; s.FirstDelay = 7; s.WaitReady = false; }},
        {"argument of quoted blanks with an option", "/W \" \"", "list", "", "",
         [](TRunSettings& s) { s.WaitReady = false; }},
        // A list and names would be two lists: the usage box, the options
        // on either side read all the same.
        {"name after a list", "/L:x.lst extra", "usage", "", "UsageNameBesideList [extra]",
         [](TRunSettings& s) { s.ListFile = L"x.lst"; }},
        {"name before a list", "extra /L:x.lst", "usage", "", "UsageNameBesideList [extra]",
         [](TRunSettings& s) { s.ListFile = L"x.lst"; }},
        {"argument of quoted blanks with a list", "/L:x \" \"", "usage", "", "UsageNameBesideList []",
         [](TRunSettings& s) { s.ListFile = L"x"; }},
        {"options after a name and a list", "/L:x plain /X:later /W", "usage", "", "UsageNameBesideList [plain]",
         [](TRunSettings& s) { s.ExeFile = L"later"; s.ListFile = L"x"; s.WaitReady = false; }},
        {"an empty list option with names", "/L: a b", "usage", "", "UsageNameBesideList [a]",
         nullptr},
        {"characters above 127 kept", "/L:\u00e4\u00f6\u00fc.lst /B:\u00a0x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"\u00e4\u00f6\u00fc.lst"; s.BeforeParams = L"\u00a0x"; }},
        {"any script, pairs and all", "\"/X:C:\\\u041F\u0440\u043E\u0433\\\u65E5\u672C.exe\" " "/L:\u03A9\u03BC\u03AD\u03B3\u03B1.lst \"/E:\U0001F600 \u00e9\"", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"C:\\\u041F\u0440\u043E\u0433\\\u65E5\u672C.exe"; s.ListFile = L"\u03A9\u03BC\u03AD\u03B3\u03B1.lst"; s.AfterParams = L"\U0001F600 \u00e9"; }},
        // Only the units 1 to 32 are blanks: an ideographic space is text.
        {"ideographic space is no blank", "/L:a\u3000b", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"a\u3000b"; }},
        {"code page given", "/L:x /C:65001", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.DetectEncoding = false; s.ListCodePage = 65001; }},
        {"code page read as a number", "/c:$4B1 /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.DetectEncoding = false; s.ListCodePage = 1201; }},
        {"code page 0 is ANSI, not detection", "/L:x /C:0", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.DetectEncoding = false; }},
        {"empty code page value", "/L:x /C", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.DetectEncoding = false; }},
        // A code page past the range is held at its end, which no code
        // page has: the run refuses it. No wrap makes it another one.
        {"code page above the range", "/L:x /C:4294968496", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.DetectEncoding = false; s.ListCodePage = 2147483647; }},
        {"code page below the range", "/L:x /C:-4294966096", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.DetectEncoding = false; s.ListCodePage = 2147483648u; }},
        {"last code page wins", "/C:437 /L:x /C:1200", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.DetectEncoding = false; s.ListCodePage = 1200; }},
        {"arguments", "/A:--input={} /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.Arguments = L"--input={}"; }},
        {"arguments quoted, lower case, last one wins", "/a:-v \"/a:{} -o {/.}-small.png\" /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.Arguments = L"{} -o {/.}-small.png"; }},
        {"arguments in other scripts with names", "/X:v.exe \"/A:-τ {} 日本\" a b", "list", "", "",
         [](TRunSettings& s) { s.ExeFile = L"v.exe"; s.Arguments = L"-τ {} 日本"; }},
        // The arguments come from /A or from /B and /E: both is the usage box.
        {"arguments with before", "/A:{} /B:-r /L:x", "usage", "", "UsageArgumentsTwice [/B:-r]",
         [](TRunSettings& s) { s.ListFile = L"x"; s.BeforeParams = L"-r"; s.Arguments = L"{}"; }},
        {"arguments with after, and names", "/E:-q a.txt /A:{} b.txt", "usage", "", "UsageArgumentsTwice [/E:-q]",
         [](TRunSettings& s) { s.AfterParams = L"-q"; s.Arguments = L"{}"; }},
        {"an empty /A is none", "/A: /B:-r /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.BeforeParams = L"-r"; }},
        {"a /B emptied again leaves /A alone", "/B:-r /A:{} /B: /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.Arguments = L"{}"; }},
        {"quiet", "/L:x /Q", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.Quiet = true; }},
        {"quiet in lower case, with any value", "/q:no /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.Quiet = true; }},
        {"quiet with text right after the letter", "/Qnope /L:x", "list", "", "",
         [](TRunSettings& s) { s.ListFile = L"x"; s.Quiet = true; }},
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
        EXPECT_EQ(ReadBytes(report), Expected(c)) << c.name << ": " << c.tail;
    }
    SetEnvironmentVariableA("GTEST_FILTER", nullptr);
    SetEnvironmentVariableA("GTEST_BRIEF", nullptr);
    SetEnvironmentVariableA(OptionsReportVar, nullptr);
}

TEST(ReadOptionsTest, StartsFromTheDefaultsEveryTime)
{
    // Every setting away from its default, each by its own name.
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
    EXPECT_EQ(file, L"");
    EXPECT_EQ(Describe(Settings), Describe(TRunSettings()));
}

// One run of the real kelvo.exe that should end in the usage box.
struct TUsageRun {
    bool Started;
    bool BoxFound;
    std::string Text;
    std::string Broken;  // what of the text does not fit its field whole
    bool HasOkButton;
    bool Ended;
    DWORD ExitCode;
};

// The lines of text that the box's field cannot show whole, measured in
// the box's font (the dialog font, MS Shell Dlg of 8 points) against the
// field's own size; and a box that passes the work area. Empty when every
// line stands on one line.
std::string BrokenLines(HWND box, const std::wstring& text)
{
    HWND field = GetDlgItem(box, 0xFFFF);
    if (!field)
        return "no text field";
    RECT client = {}, frame = {}, work = {};
    GetClientRect(field, &client);
    GetWindowRect(box, &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HDC dc = GetDC(nullptr);
    LOGFONTW shape = {};
    shape.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    shape.lfCharSet = DEFAULT_CHARSET;
    lstrcpyW(shape.lfFaceName, L"MS Shell Dlg");
    HFONT font = CreateFontIndirectW(&shape);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    std::string broken;
    int lines = 0;
    for (std::size_t start = 0; start <= text.size(); ++lines) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        RECT r = {0, 0, 0, 0};
        DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &r,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
        if (r.right > client.right)
            broken += "line " + std::to_string(lines + 1) + " is " + std::to_string(r.right) +
                      " pixels wide, the field " + std::to_string(client.right) + "; ";
        start = end + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    // A line broken in two would make the field a line taller.
    if (client.bottom >= (lines + 1) * tm.tmHeight)
        broken += "the field holds more than " + std::to_string(lines) + " lines; ";
    if (frame.left < work.left || frame.top < work.top || frame.right > work.right || frame.bottom > work.bottom)
        broken += "the box passes the work area; ";
    return broken;
}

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
        std::wstring text = ItemTextW(box, 0xFFFF);
        run.Text = Utf8(text);
        run.Broken = BrokenLines(box, text);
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
    std::string why;  // the line below the usage text; none without arguments
    bool wide;        // that line is wider than the screen: it alone may break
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
    const std::string beside = "\" is a file name beside /L: put the list file's name in quotes";
    const UsageCase cases[] = {
        {"no arguments", "", "", false},
        {"name after a list", "/X:" + Quoted(HelperPath()) + " /L:" + Quoted(list) + " " + Quoted(doc),
         "\"" + Utf8FromAnsi(doc) + beside, false},
        {"name before a list", Quoted(doc) + " /W /L:" + Quoted(list), "\"" + Utf8FromAnsi(doc) + beside, false},
        {"list name with a blank, unquoted", "/L:C:\\Temp Dir\\x.tmp", "\"Dir\\x.tmp" + beside, false},
        {"an empty list", "/W /L:", "\"/L:\" names no list file: put its name right after /L:", false},
        {"options without a list", "/X:" + Quoted(HelperPath()) + " /W",
         "No list file (/L:<filelist>) and no file names were given: nothing to run", false},
        {"arguments with before", "/A:{} /B:-r /X:" + Quoted(HelperPath()) + " /L:" + Quoted(list),
         "\"/B:-r\" cannot stand beside /A: put the whole argument text in /A", false},
        {"arguments with after, names", "/E:-q " + Quoted(doc) + " /A:-v " + Quoted(doc),
         "\"/E:-q\" cannot stand beside /A: put the whole argument text in /A", false},
        // A name far wider than the screen: its line breaks, inside the
        // work area, and the usage lines stay whole.
        {"a long name beside a list", "/L:x " + std::string(600, 'n'), "\"" + std::string(600, 'n') + beside, true},
    };
    for (const UsageCase& c : cases) {
        std::string log = UseHelperLog(dir);
        TUsageRun run = RunToUsageBox(c.tail);
        ASSERT_TRUE(run.Started) << c.name;
        EXPECT_TRUE(run.BoxFound) << c.name << ": no usage box";
        std::string expected = ExpectedUsage;
        if (!c.why.empty())
            expected += "\n\n" + c.why;
        if (c.wide) {
            // Only the last line may break; the usage lines must stay whole.
            EXPECT_EQ(run.Broken.find("line 1 "), std::string::npos) << c.name << ": " << run.Broken;
            EXPECT_EQ(run.Broken.find("line 2 "), std::string::npos) << c.name << ": " << run.Broken;
            EXPECT_EQ(run.Broken.find("work area"), std::string::npos) << c.name << ": " << run.Broken;
        } else {
            EXPECT_EQ(run.Broken, "") << c.name;
        }
        EXPECT_EQ(run.Text, expected) << c.name;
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
