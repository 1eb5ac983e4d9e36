// The real kelvo.exe under Wine with names in every script: list files in
// each encoding the file manager writes, in a folder whose name no ANSI code
// page holds, started with a program whose folder and name are not ANSI
// either (a copy of the test helper), by association and through the shell.
// The helper logs its command line as GetCommandLineW gives it, in UTF-8, so
// every check compares the exact Unicode text.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// A generous bound on every wait that is part of the behaviour.
const DWORD BoundMs = 60000;

// One name in each of Greek, Cyrillic, Chinese and Japanese, and one with
// an emoji (a surrogate pair); each is given the test's extension.
const wchar_t* const Names[] = {
    L"Ωmega ελληνικά", L"Привет мир", L"中文文件", L"日本語のファイル", L"smile 😀 emoji",
};

// The entries, each followed by the line end lineEnd.
std::wstring JoinedWide(const std::vector<std::wstring>& entries, const wchar_t* lineEnd = L"\r\n")
{
    std::wstring text;
    for (const std::wstring& e : entries)
        text += e + lineEnd;
    return text;
}

// A list as the file manager's %WL writes it: UTF-16 LE, with its mark.
std::string Utf16LEList(const std::vector<std::wstring>& entries, bool mark = true,
                        const wchar_t* lineEnd = L"\r\n")
{
    return (mark ? std::string("\xFF\xFE") : std::string()) + Utf16LEBytes(JoinedWide(entries, lineEnd));
}

std::string Utf16BEList(const std::vector<std::wstring>& entries, bool mark,
                        const wchar_t* lineEnd = L"\r\n")
{
    std::string le = Utf16LEBytes(JoinedWide(entries, lineEnd));
    for (std::size_t i = 0; i + 1 < le.size(); i += 2)
        std::swap(le[i], le[i + 1]);
    return (mark ? std::string("\xFE\xFF") : std::string()) + le;
}

std::string Utf8List(const std::vector<std::wstring>& entries, bool mark,
                     const wchar_t* lineEnd = L"\r\n")
{
    return (mark ? std::string("\xEF\xBB\xBF") : std::string()) + Utf8(JoinedWide(entries, lineEnd));
}

// The entries in code page codePage; empty when one does not fit it.
std::string CodePageList(UINT codePage, const std::vector<std::wstring>& entries,
                         const wchar_t* lineEnd = L"\r\n")
{
    std::wstring text = JoinedWide(entries, lineEnd);
    BOOL lost = FALSE;
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, &lost);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n,
                        nullptr, &lost);
    return lost ? std::string() : bytes;
}

// A command line split into its quoted program and the rest after the
// closing quote; false when it does not begin with a quoted program.
bool SplitProgram(const std::wstring& cmdline, std::wstring& program, std::wstring& rest)
{
    if (cmdline.empty() || cmdline[0] != L'"')
        return false;
    std::size_t close = cmdline.find(L'"', 1);
    if (close == std::wstring::npos)
        return false;
    program = cmdline.substr(1, close - 1);
    rest = cmdline.substr(close + 1);
    return true;
}

// The command lines of records, for a failure message.
std::string Listed(const std::vector<THelperRecord>& records)
{
    std::string s;
    for (const THelperRecord& r : records)
        s += "  " + r.CommandLine + "\n";
    return s;
}

class UnicodeRunTest : public TKelvoRunTest<std::wstring> {
protected:
    void SetUp() override
    {
        // The copy's folder and name are not ANSI, and the helper finds its
        // log under a Unicode name too.
        ASSERT_NO_FATAL_FAILURE(SetUpRun(L"unicode", L"Ωview", "exit", L"программы\\"));
        root = dir;
        programs = root + L"программы\\";
        docs = root + L"Φάκελος мир\\";
        ASSERT_TRUE(MakeFolder(docs));
        listFile = docs + L"список файлов.lst";
        upperExe = programs + L"ΩVIEW" + std::to_wstring(GetCurrentProcessId()) + L".EXE";
    }

    // The documents of Names with extension ext, created in the folder
    // (the association lookup finds programs for existing files only).
    std::vector<std::wstring> Docs(const wchar_t* ext)
    {
        std::vector<std::wstring> paths;
        for (const wchar_t* name : Names) {
            paths.push_back(docs + name + ext);
            WriteBytes(paths.back(), "document");
        }
        return paths;
    }
    // The records once n have come (a run without /P ends before its last
    // programs log), and any that come a moment after them.
    std::vector<THelperRecord> StartsOfRun(std::size_t n)
    {
        WaitForHelperRecords(log, n, BoundMs);
        // Anything else started would be a helper copy too, and log itself.
        return WaitForHelperRecords(log, n + 1, 1000);
    }
    // The records of the run, which started expected.size() programs:
    // each command line exactly as expected, in list order.
    void ExpectCommandLines(const std::vector<std::wstring>& expected, const std::string& what)
    {
        std::vector<THelperRecord> got = StartsOfRun(expected.size());
        ASSERT_EQ(got.size(), expected.size()) << what << ", started:\n" << Listed(got);
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].CommandLine, LoggedText(expected[i])) << what << ", entry " << i;
    }
    // The same where the shell or its lookup writes the program: its path
    // in any case, the rest exactly.
    void ExpectProgramAndTails(const std::vector<std::wstring>& tails, const std::string& what)
    {
        std::vector<THelperRecord> got = StartsOfRun(tails.size());
        ASSERT_EQ(got.size(), tails.size()) << what << ", started:\n" << Listed(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            std::wstring program, rest;
            ASSERT_TRUE(SplitProgram(Wide(got[i].CommandLine), program, rest))
                << what << ", entry " << i << ": " << got[i].CommandLine;
            EXPECT_EQ(lstrcmpiW(program.c_str(), exe.c_str()), 0)
                << what << ", entry " << i << ": " << got[i].CommandLine;
            EXPECT_EQ(Utf8(rest), Utf8(tails[i])) << what << ", entry " << i;
        }
    }

    std::wstring root, docs, programs, upperExe;
};

TEST_F(UnicodeRunTest, Utf16ListWithAnExecutableStartsEveryNameInListOrder)
{
    std::vector<std::wstring> paths = Docs(L".zut");
    std::wstring list = List(Utf16LEList(paths));
    struct Case {
        const char* name;
        const char* helperMode;
        std::wstring exeText;  // as /X gives it
        std::wstring options;
    };
    // With the probe, /X spells the program in another case than its file:
    // the system reports the image under the file's own name, and the run
    // goes on only when the probe matches the two as the file system does.
    // A helper that stays with its window makes its image seen.
    const Case cases[] = {
        {"no readiness wait", "exit", exe, L"/W"},
        {"readiness probe, name in another case", "window:3000", upperExe, L""},
    };
    for (const Case& c : cases) {
        DeleteFileW(log.c_str());
        SetHelperMode(c.helperMode);
        EXPECT_EQ(RunAndWait(Kelvo(c.options + L" /F:0 /X:" + Quoted(c.exeText) + L" /L:" + Quoted(list)),
                             BoundMs), 0)
            << c.name << ": the run did not end (a probe that never matches waits for good)";
        std::vector<std::wstring> expected;
        for (const std::wstring& p : paths)
            expected.push_back(Quoted(c.exeText) + L" " + Quoted(p));
        ExpectCommandLines(expected, c.name);
        KillImage(image);
    }
}

TEST_F(UnicodeRunTest, BeforeAndAfterTextsInOtherScriptsFrameEveryEntry)
{
    std::vector<std::wstring> paths = Docs(L".zut");
    std::wstring list = List(Utf16LEList(paths));
    EXPECT_EQ(RunAndWait(Kelvo(L"/W /F:0 /X:" + Quoted(exe) + L" /B:-título:Ωμέγα /E:\"-ключ 日本 😀\" /L:" +
                               Quoted(list)),
                         BoundMs),
              0);
    std::vector<std::wstring> expected;
    for (const std::wstring& p : paths)
        expected.push_back(Quoted(exe) + L" -título:Ωμέγα " + Quoted(p) + L" -ключ 日本 😀");
    ExpectCommandLines(expected, "/B and /E");
}

TEST_F(UnicodeRunTest, NamesOpenedByAssociationReachTheAssociatedProgram)
{
    // Only this test uses the extension: CTest runs the tests side by side.
    TAssociation association(L".zua", L"Zembra.UnicodeDoc", Quoted(exe) + L" \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::vector<std::wstring> paths = Docs(L".zua");
    std::wstring list = List(Utf16LEList(paths));
    struct Case {
        const char* name;
        std::wstring options;
        const char* helperMode;
        std::wstring before;  // what comes between the program and the entry
        std::wstring after;
    };
    // The association's command is used by the shell only; a direct start
    // looks the program up and builds its own command line.
    const Case cases[] = {
        {"direct", L"/W", "exit", L" ", L""},
        {"direct, looked up per entry with before", L"/W /B:-ρ", "exit", L" -ρ ", L""},
        // The probe then waits for the looked-up program's image.
        {"looked up per entry, before and after, readiness probe", L"/B:-ρ /E:-мир", "window:3000",
         L" -ρ ", L" -мир"},
        {"shell", L"/W /S", "exit", L" ", L""},
    };
    for (const Case& c : cases) {
        DeleteFileW(log.c_str());
        SetHelperMode(c.helperMode);
        EXPECT_EQ(RunAndWait(Kelvo(c.options + L" /F:0 /L:" + Quoted(list)), BoundMs), 0) << c.name;
        std::vector<std::wstring> tails;
        for (const std::wstring& p : paths)
            tails.push_back(c.before + Quoted(p) + c.after);
        ExpectProgramAndTails(tails, c.name);
        KillImage(image);
    }
}

TEST_F(UnicodeRunTest, EveryListEncodingStartsTheNamesItHolds)
{
    std::vector<std::wstring> paths = Docs(L".zut");
    // Plain ASCII but for one character: read as ANSI bytes this would be
    // "cafÃ©.txt".
    std::vector<std::wstring> withCafe = paths;
    withCafe.push_back(docs + L"café.txt");
    // Names that code pages 1251 and 866 hold.
    const std::vector<std::wstring> cyrillic = {L"Привет мир.txt", L"Ёлка и ёж.txt", L"plain.txt"};
    // Names that the ANSI code page (1252) holds, one not plain ASCII.
    const std::vector<std::wstring> western = {L"plain one.txt", L"café.txt", L"x"};
    // CJK names: in UTF-16 only the line ends and extensions give zero bytes.
    const std::vector<std::wstring> cjk = {L"東京旅行の写真一枚目.txt", L"写真 一.jpg", L"日本語"};
    const wchar_t* const LF = L"\n";
    struct Case {
        const char* name;
        std::wstring options;
        std::string bytes;
        std::vector<std::wstring> entries;
    };
    const Case cases[] = {
        {"UTF-16 LE with its mark", L"", Utf16LEList(withCafe, true), withCafe},
        {"UTF-16 LE without a mark", L"", Utf16LEList(withCafe, false), withCafe},
        {"UTF-16 BE with its mark", L"", Utf16BEList(withCafe, true), withCafe},
        {"UTF-16 BE without a mark", L"", Utf16BEList(withCafe, false), withCafe},
        {"UTF-8 with its mark", L"", Utf8List(withCafe, true), withCafe},
        {"UTF-8 without a mark", L"", Utf8List(withCafe, false), withCafe},
        {"UTF-8 by /C, without a mark", L"/C:65001", Utf8List(withCafe, false), withCafe},
        {"UTF-8 by /C, its mark dropped", L"/C:65001", Utf8List(withCafe, true), withCafe},
        {"UTF-16 LE by /C, its mark dropped", L"/C:1200", Utf16LEList(withCafe, true), withCafe},
        {"UTF-16 BE by /C, in hex", L"/C:$4B1", Utf16BEList(withCafe, false), withCafe},
        {"code page 1251 by /C", L"/C:1251", CodePageList(1251, cyrillic), cyrillic},
        {"code page 866 by /C", L"/C:866", CodePageList(866, cyrillic), cyrillic},
        {"UTF-16 LE without a mark, CJK names", L"", Utf16LEList(cjk, false), cjk},
        {"UTF-16 BE without a mark, CJK names", L"", Utf16BEList(cjk, false), cjk},
        {"UTF-16 LE with its mark, LF lines", L"", Utf16LEList(withCafe, true, LF), withCafe},
        {"UTF-16 LE without a mark, LF lines", L"", Utf16LEList(withCafe, false, LF), withCafe},
        {"UTF-16 BE without a mark, LF lines of CJK names", L"", Utf16BEList(cjk, false, LF), cjk},
        {"UTF-8 with its mark, LF lines", L"", Utf8List(withCafe, true, LF), withCafe},
        {"UTF-8 without a mark, LF lines", L"", Utf8List(withCafe, false, LF), withCafe},
        {"ANSI, LF lines", L"", CodePageList(CP_ACP, western, LF), western},
        {"code page 1251 by /C, LF lines", L"/C:1251", CodePageList(1251, cyrillic, LF), cyrillic},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name << ": the names do not fit the encoding";
        DeleteFileW(log.c_str());
        std::wstring list = List(c.bytes);
        EXPECT_EQ(RunAndWait(Kelvo(L"/W /F:0 " + c.options + L" /X:" + Quoted(exe) + L" /L:" + Quoted(list)),
                             BoundMs), 0)
            << c.name;
        std::vector<std::wstring> expected;
        for (const std::wstring& e : c.entries)
            expected.push_back(Quoted(exe) + L" " + Quoted(e));
        ExpectCommandLines(expected, c.name);
    }
}

TEST_F(UnicodeRunTest, Utf16ListFollowsTheListRules)
{
    // Blank lines and leading blanks give nothing, a lone CR and a lone LF
    // end a line, U+001A ends the list; trailing blanks go with the
    // quoting. U+3000 is no blank: it is above 32.
    std::wstring text = L"  Ωa.zbl\r\n\r\n\t \r\nб.zbl\rc\n日.zbl\r\n\u3000e.zbl  \x1a" L"f.zbl\r\n";
    std::wstring list = List("\xFF\xFE" + Utf16LEBytes(text));
    EXPECT_EQ(RunAndWait(Kelvo(L"/W /F:0 /X:" + Quoted(exe) + L" /L:" + Quoted(list)), BoundMs), 0);
    std::wstring q = Quoted(exe) + L" ";
    ExpectCommandLines({q + L"\"Ωa.zbl\"", q + L"\"б.zbl\"", q + L"\"c\"", q + L"\"日.zbl\"",
                        q + L"\"\u3000e.zbl\""},
                       "UTF-16 list");
}

TEST_F(UnicodeRunTest, UnpairedSurrogatesReachTheProgramAsTheyStand)
{
    // The file system can hold such a name; nothing on the way may mend it.
    const std::vector<std::wstring> entries = {L"high \xD83D alone.txt", L"\xDE00 low first.txt",
                                               L"pair 😀 kept.txt"};
    std::wstring list = List(Utf16LEList(entries));
    EXPECT_EQ(RunAndWait(Kelvo(L"/W /F:0 /X:" + Quoted(exe) + L" /L:" + Quoted(list)), BoundMs), 0);
    std::vector<std::wstring> expected;
    for (const std::wstring& e : entries)
        expected.push_back(Quoted(exe) + L" " + Quoted(e));
    ExpectCommandLines(expected, "unpaired surrogates");
}

TEST_F(UnicodeRunTest, SingleFileInAnyScriptOpensQuotedWithItsAssociatedProgram)
{
    TAssociation association(L".zus", L"Zembra.UnicodeSingle", Quoted(exe) + L" \"%1\"");
    ASSERT_TRUE(association.Registered());
    UseArgvLog();
    const wchar_t* const names[] = {L"Ωmega ελληνικά.zus", L"日本語 ファイル.zus", L"smile😀.zus"};
    for (const wchar_t* name : names) {
        std::wstring doc = docs + name;
        WriteBytes(doc, "document");
        DeleteFileW(log.c_str());
        DeleteFileW(argvLog.c_str());
        // No usage box may appear: nobody would press its OK.
        EXPECT_EQ(RunAndWait(Kelvo(Quoted(doc)), BoundMs), 0) << Utf8(name);
        // The quoted program, one blank and the file in double quotes.
        ExpectProgramAndTails({L" " + Quoted(doc)}, "single file " + Utf8(name));
        std::vector<THelperArgs> args = WaitForHelperArgs(argvLog, 1, BoundMs);
        ASSERT_EQ(args.size(), 1u) << Utf8(name);
        ASSERT_EQ(args[0].Args.size(), 2u) << Utf8(name);
        EXPECT_EQ(args[0].Args[1], Utf8(doc)) << Utf8(name);
    }
}

TEST_F(UnicodeRunTest, UnusableCodePageEndsWith87BeforeTheWindowOrAnyStart)
{
    std::wstring list = List(Utf16LEList(Docs(L".zut")));
    TChild kelvo;
    ASSERT_TRUE(kelvo.Start(Kelvo(L"/Q /W /C:12345 /X:" + Quoted(exe) + L" /L:" + Quoted(list))));
    DWORD code = 0;
    ASSERT_TRUE(kelvo.Wait(BoundMs, &code)) << "the run did not end";
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(WaitForStarts(1, 1000)) << "a program was started";
}

TEST_F(UnicodeRunTest, ProgressWindowShowsEachQuotedUnicodeEntry)
{
    // Each helper stays until its window is closed; /P waits for that, and
    // /W keeps the probe out (a helper closed before the probe saw it would
    // leave the run waiting for an image that never shows).
    std::vector<std::wstring> paths = Docs(L".zut");
    std::wstring list = List(Utf16LEList(paths));
    SetHelperMode("forever");
    TRun run;
    ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo(L"/P /W /X:" + Quoted(exe) + L" /L:" + Quoted(list))));
    for (std::size_t j = 0; j < paths.size(); ++j) {
        std::vector<THelperRecord> starts = WaitForHelperRecords(log, j + 1, BoundMs);
        ASSERT_EQ(starts.size(), j + 1) << "entry " << j;
        HWND helperWnd = WaitForWindow(starts[j].Pid, "ZembraTestHelper", nullptr, 30000);
        ASSERT_NE(helperWnd, nullptr) << "entry " << j;
        // The text follows the launch; give the post a moment.
        std::wstring shown;
        DWORD start = GetTickCount();
        do {
            shown = ItemTextW(run.window, IDC_TEXT);
            if (shown == Quoted(paths[j]))
                break;
            Sleep(20);
        } while (GetTickCount() - start < 10000);
        EXPECT_EQ(Utf8(shown), Utf8(Quoted(paths[j]))) << "entry " << j;
        // The control's own WM_GETTEXT, sent as W: the same text.
        EXPECT_EQ(Utf8(WindowTextW(GetDlgItem(run.window, IDC_TEXT))), Utf8(Quoted(paths[j])))
            << "entry " << j;
        PostMessageW(helperWnd, WM_CLOSE, 0, 0);
    }
    DWORD code = 1;
    ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << "the run did not end after its last program";
    EXPECT_EQ(code, 0u);
    std::vector<std::wstring> expected;
    for (const std::wstring& p : paths)
        expected.push_back(Quoted(exe) + L" " + Quoted(p));
    ExpectCommandLines(expected, "window run");
}

// text in the ANSI code page, as GetCommandLineA gives a W command line.
std::string AnsiOf(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n, nullptr,
                        nullptr);
    return bytes;
}

class AnsiListTest : public TKelvoRunTest<std::string> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpRun("ansi", "zansi", "exit")); }
};

TEST_F(AnsiListTest, CafeListGivesTheProgramTheSameBytesAsBefore)
{
    // The ANSI code page of the test prefix: é is byte E9 there.
    ASSERT_EQ(GetACP(), 1252u);
    UseArgvLog();
    // Not UTF-8 (E9 before "."), so the list is ANSI: every byte is the
    // character the code page gives it, the unassigned 81 and 8D too.
    const std::vector<std::string> entries = {"caf\xE9.txt", "cr\xE8me br\xFBl\xE9" "e \x80 \xFF.txt",
                                              "\x81\x8D odd bytes.txt"};
    std::string list = ListOf(entries);
    // Started through the A function, as before; /P: every helper has
    // written both its logs before the run ends.
    EXPECT_EQ(RunAndWait(Kelvo("/P /W /X:\"" + exe + "\" /L:\"" + list + "\""), BoundMs), 0);
    std::vector<THelperRecord> starts = WaitForHelperRecords(log, entries.size() + 1, 1000);
    std::vector<THelperArgs> args = ReadHelperArgs(argvLog);
    ASSERT_EQ(starts.size(), entries.size());
    ASSERT_EQ(args.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The record is the UTF-8 of GetCommandLineW, whose ANSI form is
        // the bytes the list holds.
        std::string ansiLine = "\"" + exe + "\" \"" + entries[i] + "\"";
        EXPECT_EQ(starts[i].CommandLine, Utf8FromAnsi(ansiLine))
            << "entry " << i << ": " << ShownBytes(starts[i].CommandLine);
        EXPECT_EQ(ShownBytes(AnsiOf(Wide(starts[i].CommandLine)), 1000), ShownBytes(ansiLine, 1000))
            << "entry " << i;
        EXPECT_EQ(starts[i].Pid, args[i].Pid) << "entry " << i;
        ASSERT_EQ(args[i].Args.size(), 2u) << "entry " << i;
        EXPECT_EQ(args[i].Args[1], Utf8FromAnsi(entries[i])) << "entry " << i;
    }
}

}
