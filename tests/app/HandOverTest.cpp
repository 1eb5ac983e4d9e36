// Every way a file manager or Explorer hands files to the real kelvo.exe
// under Wine: each list written byte for byte as that file manager writes
// it, the names given as arguments (Send To, a drop onto kelvo.exe, the
// managers' argument placeholders), and folders with their last backslash.
// Each check is what the started program received, as its C runtime split
// its command line (the test helper's argument log).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/kelvo.h"
#include "support/TestSupport.h"

namespace {

// A generous bound on every wait that is part of the behaviour.
const DWORD BoundMs = 60000;

enum TEncoding { InAnsi, InOem, InUtf8, InUtf16LE, InUtf16BE };

// A list file's bytes: the lines in the encoding, with its mark or not, CR
// LF after every line or only between them.
std::string ListBytes(TEncoding encoding, bool mark, bool endAfterLast, const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (endAfterLast || i + 1 < lines.size())
            text += L"\r\n";
    }
    switch (encoding) {
    case InAnsi: return BytesIn(CP_ACP, text);
    case InOem: return BytesIn(CP_OEMCP, text);
    case InUtf8: return (mark ? std::string("\xEF\xBB\xBF") : std::string()) + Utf8(text);
    case InUtf16LE: return (mark ? std::string("\xFF\xFE") : std::string()) + Utf16LEBytes(text);
    case InUtf16BE: {
        std::string le = Utf16LEBytes(text);
        for (std::size_t i = 0; i + 1 < le.size(); i += 2)
            std::swap(le[i], le[i + 1]);
        return (mark ? std::string("\xFE\xFF") : std::string()) + le;
    }
    }
    return std::string();
}

bool HasBlank(const std::wstring& name) { return name.find(L' ') != std::wstring::npos; }

// The names in quotes: all of them, or those with a blank.
std::vector<std::wstring> InQuotes(const std::vector<std::wstring>& names, bool all)
{
    std::vector<std::wstring> quoted;
    for (const std::wstring& n : names)
        quoted.push_back(all || HasBlank(n) ? Quoted(n) : n);
    return quoted;
}

// The names as a list in code page codePage gives them back: what a
// program gets when the file manager wrote them in that code page.
std::vector<std::wstring> ThroughCodePage(UINT codePage, const std::vector<std::wstring>& names)
{
    std::vector<std::wstring> kept;
    for (const std::wstring& n : names)
        kept.push_back(WideIn(codePage, BytesIn(codePage, n)));
    return kept;
}

// The names joined into a command-line tail, one blank between them.
std::wstring Joined(const std::vector<std::wstring>& names)
{
    std::wstring tail;
    for (const std::wstring& n : names)
        tail += (tail.empty() ? L"" : L" ") + n;
    return tail;
}

std::string Listed(const std::vector<std::string>& texts)
{
    std::string s;
    for (const std::string& t : texts)
        s += "  [" + t + "]\n";
    return s;
}

class HandOverTest : public TKelvoRunTest<std::wstring> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRun(L"handover", L"zhand", "exit"));
        UseArgvLog();
        // A folder whose name an ANSI or OEM list can hold, so that those
        // lists lose only what their names lack.
        docs = dir + L"Docs & Co\\";
        ASSERT_TRUE(MakeFolder(docs));
    }

    // The names that matter, made in the documents folder: a blank, Greek
    // and Japanese (which neither code page 1252 nor 437 holds), a letter
    // that both hold in other bytes, & % ^ and a comma, a plain name, and
    // a folder (its path without the last backslash).
    std::vector<std::wstring> Names(const wchar_t* ext = L".txt")
    {
        const wchar_t* const names[] = {L"a b", L"Ωμέγα ελληνικά", L"日本語 ファイル", L"café",
                                        L"R&D 100% ^up, down", L"plain"};
        std::vector<std::wstring> paths;
        for (const wchar_t* n : names) {
            paths.push_back(docs + n + ext);
            WriteBytes(paths.back(), "document");
        }
        folder = docs + L"My Folder";
        EXPECT_TRUE(MakeFolder(folder));
        paths.push_back(folder);
        return paths;
    }

    // Runs kelvo with args, which must end with code; /P lets every started
    // program write its logs before the run ends. The argument each
    // started program received, in start order; a start that received
    // other than one argument fails the test and gives its arguments.
    std::vector<std::string> Received(const std::wstring& args, long code = 0)
    {
        DeleteFileW(log.c_str());
        DeleteFileW(argvLog.c_str());
        EXPECT_EQ(RunAndWait(Kelvo(args), BoundMs), code) << Utf8(args);
        std::vector<std::string> received;
        for (const THelperArgs& a : ReadHelperArgs(argvLog)) {
            EXPECT_EQ(a.Args.size(), 2u) << "started with\n" << Listed(a.Args);
            received.push_back(a.Args.size() == 2 ? a.Args[1] : "<" + std::to_string(a.Args.size()) + " arguments>");
        }
        return received;
    }

    static std::vector<std::string> Utf8All(const std::vector<std::wstring>& texts)
    {
        std::vector<std::string> out;
        for (const std::wstring& t : texts)
            out.push_back(Utf8(t));
        return out;
    }

    std::wstring docs, folder;
};

// Each file manager's list form, as it writes the list (its encoding, mark,
// line ends, quotes, folders) and what the /L button line then starts.
TEST_F(HandOverTest, EachFileManagersListReachesTheProgramsWhole)
{
    const std::vector<std::wstring> paths = Names();
    std::vector<std::wstring> withSlash = paths;
    withSlash.back() += L"\\";
    // Total Commander's %D: the short names (in Wine's own form), as
    // GetShortPathNameW gives them.
    std::vector<std::wstring> shortPaths;
    for (const std::wstring& p : paths) {
        wchar_t buffer[MAX_PATH * 2];
        DWORD n = GetShortPathNameW(p.c_str(), buffer, MAX_PATH * 2);
        ASSERT_TRUE(n > 0 && n < MAX_PATH * 2) << Utf8(p);
        shortPaths.emplace_back(buffer, n);
    }
    struct Row {
        const char* form;
        std::wstring listName;  // the list's name, as the file manager names it
        std::wstring options;
        std::string bytes;
        std::vector<std::wstring> received;
    };
    const std::wstring tc = L"CMD5F1A.tmp", dc = L"Filelist~1.lst", farList = L"FAR2B7C.tmp", opus = L"dop3A9.tmp";
    const Row rows[] = {
        // Total Commander: full paths, CR LF lines.
        {"Total Commander %WL", tc, L"", ListBytes(InUtf16LE, true, true, withSlash), withSlash},
        {"Total Commander %UL", tc, L"", ListBytes(InUtf8, true, true, withSlash), withSlash},
        // What the ANSI code page lacks is lost before kelvo reads it.
        {"Total Commander %L", tc, L"", ListBytes(InAnsi, false, true, withSlash), ThroughCodePage(CP_ACP, withSlash)},
        {"Total Commander %D with /C:1", tc, L"/C:1", ListBytes(InOem, false, true, shortPaths),
         ThroughCodePage(CP_OEMCP, shortPaths)},
        // Double Commander: CR LF after every entry, folders without their
        // last backslash unless %/1 is given.
        {"Double Commander %LW", dc, L"", ListBytes(InUtf16LE, true, true, paths), paths},
        {"Double Commander %LW with %/1", dc, L"", ListBytes(InUtf16LE, true, true, withSlash), withSlash},
        {"Double Commander %LU", dc, L"", ListBytes(InUtf8, false, true, paths), paths},
        {"Double Commander %L", dc, L"", ListBytes(InAnsi, false, true, paths), ThroughCodePage(CP_ACP, paths)},
        // Far Manager: CR LF after each, never a mark; OEM by default.
        {"Far Manager !@F! with /C:1", farList, L"/C:1", ListBytes(InOem, false, true, paths),
         ThroughCodePage(CP_OEMCP, paths)},
        {"Far Manager !@UF!", farList, L"", ListBytes(InUtf8, false, true, paths), paths},
        {"Far Manager !@WF! with /C:1200", farList, L"/C:1200", ListBytes(InUtf16LE, false, true, paths), paths},
        {"Far Manager !@QUF!", farList, L"", ListBytes(InUtf8, false, true, InQuotes(paths, false)), paths},
        // Directory Opus: one name a line, in quotes when it holds a blank
        // (filemq: always), folders with their last backslash, CR LF
        // between the lines.
        {"Directory Opus {allfilepath|filem|utf8}", opus, L"",
         ListBytes(InUtf8, true, false, InQuotes(withSlash, false)), withSlash},
        {"Directory Opus {allfilepath|filem|ucsle}", opus, L"",
         ListBytes(InUtf16LE, true, false, InQuotes(withSlash, false)), withSlash},
        {"Directory Opus {allfilepath|filem|ucsle|nobom}", opus, L"",
         ListBytes(InUtf16LE, false, false, InQuotes(withSlash, false)), withSlash},
        {"Directory Opus {allfilepath|filemq|ucsbe}", opus, L"",
         ListBytes(InUtf16BE, true, false, InQuotes(withSlash, true)), withSlash},
        {"Directory Opus {allfilepath|filemq|utf8|nobom}", opus, L"",
         ListBytes(InUtf8, false, false, InQuotes(withSlash, true)), withSlash},
    };
    for (const Row& r : rows) {
        listFile = dir + r.listName;
        std::wstring list = List(r.bytes);
        std::vector<std::string> got =
            Received(L"/P /W /F:0 " + r.options + L" /X:" + Quoted(exe) + L" /L:" + Quoted(list));
        EXPECT_EQ(got, Utf8All(r.received)) << r.form << ", received:\n" << Listed(got);
    }
    // The short names reach the files they name.
    std::vector<std::wstring> oem = ThroughCodePage(CP_OEMCP, shortPaths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        wchar_t buffer[MAX_PATH * 2];
        DWORD n = GetLongPathNameW(oem[i].c_str(), buffer, MAX_PATH * 2);
        EXPECT_EQ(Utf8(std::wstring(buffer, n < MAX_PATH * 2 ? n : 0)), Utf8(paths[i]))
            << "the short name " << Utf8(oem[i]) << " in the OEM code page";
    }
}

// The names as arguments, as Explorer's Send To and a drop onto kelvo.exe
// give them, and as the file managers' argument placeholders (Total
// Commander %P%S, Double Commander %p, Far !&, FreeCommander %ActivSel%)
// write them: in order, options before, after and between them.
TEST_F(HandOverTest, NamesAsArgumentsRunInTheirOrder)
{
    // Only this test uses the extension: CTest runs the tests side by side.
    TAssociation association(L".zho", L"Zembra.HandOverDoc", Quoted(exe) + L" \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::vector<std::wstring> paths = Names();
    std::vector<std::wstring> docsOnly = Names(L".zho");
    docsOnly.pop_back();
    std::vector<std::wstring> withSlash = paths;
    withSlash.back() += L"\\";
    const std::wstring x = L"/X:" + Quoted(exe);
    const std::wstring blankQuoted = Joined(InQuotes(paths, false));
    std::vector<std::wstring> firstTwice = {paths[0]};
    firstTwice.insert(firstTwice.end(), paths.begin(), paths.end());
    struct Row {
        const char* name;
        std::wstring args;
        std::vector<std::wstring> received;
    };
    const Row rows[] = {
        {"options before, names quoted when they hold a blank", L"/P /W /F:0 " + x + L" " + blankQuoted, paths},
        {"options after", blankQuoted + L" " + x + L" /P /W /F:0", paths},
        // Every name quoted; a name given twice is started twice.
        {"options between", Quoted(paths[0]) + L" /P " + Joined(InQuotes(paths, true)) + L" " + x + L" /W /F:0",
         firstTwice},
        {"every name quoted, a folder with its last backslash", L"/P /W /F:0 " + x + L" " +
                                                                 Joined(InQuotes(withSlash, true)),
         withSlash},
        // An argument of blanks only is no entry, as a blank line of a list.
        {"an argument of blanks among the names", L"/P /W /F:0 " + x + L" " + Quoted(paths[0]) + L" \"  \" " +
                                                      Quoted(paths[5]),
         {paths[0], paths[5]}},
        {"by association", L"/P /W /F:0 " + Joined(InQuotes(docsOnly, false)), docsOnly},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got = Received(r.args);
        EXPECT_EQ(got, Utf8All(r.received)) << r.name << ", received:\n" << Listed(got);
    }
}

// One name and one option: a list run with its window, the name opened by
// its association, not the single file.
TEST_F(HandOverTest, OneNameWithOneOptionRunsWithTheWindow)
{
    TAssociation association(L".zhw", L"Zembra.HandOverWindow", Quoted(exe) + L" \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::wstring doc = docs + L"Ωμέγα report.zhw";
    WriteBytes(doc, "document");
    // The program stays until its window is closed, and /P waits for it.
    SetHelperMode("forever");
    TRun run;
    ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo(L"/P " + Quoted(doc))));
    std::vector<THelperRecord> starts = WaitForHelperRecords(log, 1, BoundMs);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return ItemTextW(run.window, IDC_TEXT) == Quoted(doc); }, 10000))
        << Utf8(ItemTextW(run.window, IDC_TEXT));
    HWND bar = GetDlgItem(run.window, IDC_BAR);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 1);
    HWND helperWnd = WaitForWindow(starts[0].Pid, "ZembraTestHelper", nullptr, 30000);
    ASSERT_NE(helperWnd, nullptr);
    EXPECT_FALSE(run.kelvo.Wait(300, nullptr)) << "the run did not wait for the program's end";
    PostMessageW(helperWnd, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code));
    EXPECT_EQ(code, 0u);
    std::vector<THelperArgs> args = ReadHelperArgs(argvLog);
    ASSERT_EQ(args.size(), 1u);
    ASSERT_EQ(args[0].Args.size(), 2u);
    EXPECT_EQ(args[0].Args[1], Utf8(doc));
}

// Names that cannot be started are named in the report, as a list's are;
// /Q ends the run at once with the code of the last failure.
TEST_F(HandOverTest, NamesThatCannotBeStartedAreReportedOrEndedByQuiet)
{
    TAssociation association(L".zhf", L"Zembra.HandOverFail", Quoted(exe) + L" \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::wstring good = docs + L"good one.zhf";
    WriteBytes(good, "document");
    std::wstring unassociated = docs + L"Ωμέγα.zhx";
    WriteBytes(unassociated, "document");
    std::wstring missing = docs + L"missing.zhf";
    const std::wstring names = Quoted(missing) + L" " + Quoted(good) + L" " + Quoted(unassociated);
    const std::wstring report = L"2 of 3 files could not be started:\r\n" + Quoted(missing) + L": " +
                                SystemMessage(ERROR_FILE_NOT_FOUND) + L" (2)\r\n" + Quoted(unassociated) +
                                L": " + SystemMessage(ERROR_NO_ASSOCIATION) + L" (1155)";
    {
        // /P: the program started has written its logs before the report
        // shows, so that none of its records lands in the quiet run's logs.
        TRun run;
        ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo(L"/P /W /F:0 " + names)));
        ASSERT_TRUE(WaitUntil([&] { return ItemTextW(run.window, IDC_CANCEL) == L"Close"; }, BoundMs));
        EXPECT_EQ(Utf8(ItemTextW(run.window, IDC_TEXT)), Utf8(report));
        Click(run.window, IDC_CANCEL);
        DWORD code = 0;
        ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << "the report did not close";
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_NO_ASSOCIATION));
    }
    EXPECT_EQ(Received(names + L" /Q /P /W /F:0", ERROR_NO_ASSOCIATION), std::vector<std::string>{Utf8(good)});
}

// A folder entry keeps its last backslashes, however many, quoted or not,
// started directly, through the shell and from the arguments.
TEST_F(HandOverTest, FoldersReachTheProgramWithTheirLastBackslashes)
{
    Names();
    const std::wstring f = folder;
    const std::vector<std::wstring> given = {f, f + L"\\", f + L"\\\\", Quoted(f), Quoted(f + L"\\"),
                                             Quoted(f + L"\\\\"), L"C:\\"};
    const std::vector<std::wstring> received = {f, f + L"\\", f + L"\\\\", f, f + L"\\", f + L"\\\\", L"C:\\"};
    std::wstring list = List(ListBytes(InUtf16LE, true, true, given));
    struct Case {
        const char* name;
        std::wstring args;
    };
    const Case cases[] = {
        {"direct", L"/X:" + Quoted(exe) + L" /L:" + Quoted(list)},
        {"through the shell", L"/S /X:" + Quoted(exe) + L" /L:" + Quoted(list)},
        // kelvo's own splitting has no backslash rules: "C:\x\" is C:\x\.
        {"from the arguments", L"/X:" + Quoted(exe) + L" " + Joined(InQuotes(received, false))},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got = Received(L"/P /W /F:0 " + c.args);
        EXPECT_EQ(got, Utf8All(received)) << c.name << ", received:\n" << Listed(got);
        // The recorded command line, split as CommandLineToArgvW splits it.
        std::vector<THelperRecord> records = ReadHelperLog(log);
        ASSERT_EQ(records.size(), received.size()) << c.name;
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::vector<std::string> split = SplitAsArgv(Wide(records[i].CommandLine));
            ASSERT_EQ(split.size(), 2u) << c.name << ": " << records[i].CommandLine;
            EXPECT_EQ(split[1], Utf8(received[i])) << c.name << ": " << records[i].CommandLine;
        }
    }
    // A program that cannot start is named once, as given, with the count
    // of entries not started.
    std::wstring report = Quoted(dir + L"missing.exe") + L": " + SystemMessage(ERROR_FILE_NOT_FOUND) +
                          L" (2)\r\n7 of 7 files were not started.";
    TRun run;
    ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo(L"/W /F:0 /X:" + Quoted(dir + L"missing.exe") + L" /L:" +
                                                Quoted(list))));
    ASSERT_TRUE(WaitUntil([&] { return ItemTextW(run.window, IDC_CANCEL) == L"Close"; }, BoundMs));
    EXPECT_EQ(Utf8(ItemTextW(run.window, IDC_TEXT)), Utf8(report));
    Click(run.window, IDC_CANCEL);
    DWORD code = 0;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code));
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}
