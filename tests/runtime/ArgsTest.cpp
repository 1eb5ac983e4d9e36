#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Args.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::wstring> Split(const std::wstring& cmdline)
{
    std::vector<std::wstring> args;
    int n = ArgCountOf(cmdline.c_str());
    for (int i = 1; i <= n; ++i)
        args.push_back(ArgAtOf(cmdline.c_str(), i));
    return args;
}

struct SplitCase {
    const wchar_t* cmdline;
    std::vector<std::wstring> args;
};

TEST(ArgsTest, SplitsCommandLinesByTheProgramsRules)
{
    const SplitCase cases[] = {
        {L"kelvo.exe /L:\"my list.txt\" /F:500", {L"/L:my list.txt", L"/F:500"}},
        {L"\"C:\\Program Files\\kelvo.exe\" /S", {L"/S"}},
        {L"C:\\Program Files\\kelvo.exe /S", {L"Files\\kelvo.exe", L"/S"}},
        {L"kelvo.exe a \"\" b", {L"a", L"b"}},
        {L"kelvo.exe \"\"x", {L"x"}},
        {L"kelvo.exe \"\" \"\"\"\" \"\"y", {L"y"}},
        {L"kelvo.exe a\"b c\"d", {L"ab cd"}},
        {L"kelvo.exe a\"\"b", {L"ab"}},
        {L"kelvo.exe \"a\"\"b\"", {L"ab"}},
        {L"kelvo.exe \"C:\\Data\\\" next", {L"C:\\Data\\", L"next"}},
        {L"kelvo.exe \"abc def", {L"abc def"}},
        {L"kelvo.exe x\"", {L"x"}},
        {L"kelvo.exe \"", {}},
        {L"kelvo.exe a\tb\nc\x01" L"d", {L"a", L"b", L"c", L"d"}},
        // The list's end mark (26) and the last control code split here too.
        {L"kelvo.exe a\x1A" L"b\x1F" L"c\x20" L"d!", {L"a", L"b", L"c", L"d!"}},
        {L"kelvo.exe \u00e9t\u00e9 \u00ff", {L"\u00e9t\u00e9", L"\u00ff"}},
        {L"kelvo.exe   \t  ", {}},
        {L"kelvo.exe", {}},
        {L"", {}},
        // Words in any script split at the same blanks and quotes.
        {L"kelvo.exe Ωmega.txt Привет\tмир.txt \"日本語 文書.txt\" 😀.txt",
         {L"Ωmega.txt", L"Привет", L"мир.txt", L"日本語 文書.txt", L"😀.txt"}},
        {L"kelvo.exe /L:\"C:\\Ωμέγα φάκελος\\λίστα.lst\" 한국어\"😀 🎉\"x",
         {L"/L:C:\\Ωμέγα φάκελος\\λίστα.lst", L"한국어😀 🎉x"}},
        // Blanks are the units 1 to 32 only, and the quote is U+0022 only:
        // neither the no-break spaces nor a unit whose low byte is a blank
        // or a quote (U+0120, U+0109, U+0122) splits or quotes anything.
        {L"kelvo.exe a\u00a0b c\u3000d e\u2003f", {L"a\u00a0b", L"c\u3000d", L"e\u2003f"}},
        {L"kelvo.exe a\u0120b\u0109c \u0122d e\u0122", {L"a\u0120b\u0109c", L"\u0122d", L"e\u0122"}},
        {L"kelvo.exe \uff02a b\uff02", {L"\uff02a", L"b\uff02"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(Split(c.cmdline), c.args) << "command line: " << c.cmdline;
}

TEST(ArgsTest, ArgAtOutOfRangeGivesEmptyText)
{
    const wchar_t* line = L"kelvo.exe a b";
    EXPECT_EQ(ArgAtOf(line, 3), L"");
    EXPECT_EQ(ArgAtOf(line, -1), L"");
    EXPECT_EQ(ArgAtOf(line, 0), L"kelvo.exe");
}

TEST(ArgsTest, UnquotedWordIsCutAt4096Characters)
{
    std::wstring exact(4096, L'a');
    EXPECT_EQ(Split(L"k " + exact), std::vector<std::wstring>{exact});

    std::wstring longer = exact + L"b";
    EXPECT_EQ(Split(L"k " + longer), (std::vector<std::wstring>{exact, L"b"}));

    std::wstring word5000(5000, L'w');
    std::vector<std::wstring> two = Split(L"k " + word5000);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 4096u);
    EXPECT_EQ(two[1].size(), 904u);

    // The limit counts code units: 4096 Greek letters fit, one more does not.
    std::wstring greek(4096, L'ω');
    EXPECT_EQ(Split(L"k " + greek + L"Ω"), (std::vector<std::wstring>{greek, L"Ω"}));
}

TEST(ArgsTest, QuotedStretchPastTheLimitIsDroppedUpToItsClosingQuote)
{
    // The stretch holds a blank after the limit: it must not start an argument.
    std::wstring stretch = std::wstring(4100, L'q') + L" tail";
    std::vector<std::wstring> args = Split(L"k \"" + stretch + L"\" next");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], std::wstring(4096, L'q'));
    EXPECT_EQ(args[1], L"next");

    // An unclosed stretch past the limit reads nothing beyond the line's end.
    args = Split(L"k \"" + std::wstring(5000, L'z'));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].size(), 4096u);
}

// A stretch that opens when the argument already holds 4096 units is
// dropped up to its closing quote; what follows it starts the next
// argument. One unit short of the limit, the stretch gives that unit.
TEST(ArgsTest, QuotedStretchOpeningAtTheLimitIsDropped)
{
    const std::wstring x4095(4095, L'x'), x4096(4096, L'x');
    struct Case {
        const char* name;
        std::wstring tail;
        std::vector<std::wstring> args;
    };
    const Case cases[] = {
        {"stretch at the limit", x4096 + L"\"abcde\"yyy", {x4096, L"yyy"}},
        {"stretch at the limit, blank inside", x4096 + L"\"ab cd\"yyy z", {x4096, L"yyy", L"z"}},
        {"stretch at the limit, then a blank", x4096 + L"\"abcde\" next", {x4096, L"next"}},
        {"empty stretch at the limit", x4096 + L"\"\"yyy", {x4096, L"yyy"}},
        {"unclosed stretch at the limit", x4096 + L"\"ab cd", {x4096}},
        {"stretch one short of the limit", x4095 + L"\"abcde\"yyy", {x4095 + L"a", L"yyy"}},
        {"word at the limit, then a plain character", x4096 + L"yyy", {x4096, L"yyy"}},
        {"stretch filling the limit, then a stretch", L"\"" + x4096 + L"\"\"ab cd\"e", {x4096, L"e"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(L"k " + c.tail), c.args) << c.name;
}

// A surrogate pair whose halves would fall on both sides of the 4096-unit
// cut goes whole to what follows (an unquoted word: the next argument; a
// quoted stretch: dropped with the stretch's rest); a pair that ends at the
// limit fits, and so does an unpaired half.
TEST(ArgsTest, CutAtTheLimitNeverSplitsASurrogatePair)
{
    const std::wstring emoji = L"😀";
    ASSERT_EQ(emoji.size(), 2u);
    const std::wstring a4094(4094, L'a'), a4095(4095, L'a');
    struct Case {
        const char* name;
        std::wstring tail;
        std::vector<std::wstring> args;
    };
    const Case cases[] = {
        {"unquoted: pair at 4095..4096 moves to the next argument", a4095 + emoji + L"b",
         {a4095, emoji + L"b"}},
        {"unquoted: pair at 4094..4095 fits", a4094 + emoji + L"b", {a4094 + emoji, L"b"}},
        {"unquoted: lone high half at 4095 fits", a4095 + L"\xD83D" L"b",
         {a4095 + L"\xD83D", L"b"}},
        {"unquoted: lone low half at 4095 fits", a4095 + L"\xDE00" L"b",
         {a4095 + L"\xDE00", L"b"}},
        {"quoted: pair at 4095..4096 dropped with the stretch's rest",
         L"\"" + a4095 + emoji + L" tail\" next", {a4095, L"next"}},
        {"quoted: pair at 4094..4095 fits", L"\"" + a4094 + emoji + L"\" next",
         {a4094 + emoji, L"next"}},
        {"word then quoted stretch: pair across the limit dropped",
         std::wstring(2000, L'w') + L"\"" + std::wstring(2095, L'q') + emoji + L"x\"y",
         {std::wstring(2000, L'w') + std::wstring(2095, L'q'), L"y"}},
        {"unclosed stretch: pair across the limit dropped", L"\"" + a4095 + emoji + emoji,
         {a4095}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(L"k " + c.tail), c.args) << c.name;
}

TEST(ArgsTest, NextArgReturnsThePositionBehindTheArgument)
{
    const wchar_t* line = L"  ab  \"c d\"e";
    std::wstring arg;
    const wchar_t* pos = NextArg(line, arg);
    EXPECT_EQ(arg, L"ab");
    EXPECT_EQ(pos, line + 4);
    pos = NextArg(pos, arg);
    EXPECT_EQ(arg, L"c de");
    EXPECT_EQ(*pos, L'\0');
    pos = NextArg(pos, arg);
    EXPECT_EQ(arg, L"");
}

// A child started with a crafted command line reports what ArgCount and
// ArgAt give for its own process. The child is this test program itself.
struct ChildCase {
    const char* name;
    bool ansiStart;  // CreateProcessA with the line in the ANSI code page
    std::wstring args;
    std::vector<std::wstring> expected;
};

std::wstring ChildReportPath() { return Wide(EnvText("ZEMBRA_ARGS_REPORT")); }

std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(L'\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

TEST(ArgsTest, RealProcessCommandLines)
{
    if (!ChildReportPath().empty()) {
        // Running as the child: write the arguments, one a line, and stop.
        std::wstring report = std::to_wstring(ArgCount()) + L"\n" + ArgAt(0) + L"\n";
        for (int i = 1; i <= ArgCount(); ++i)
            report += ArgAt(i) + L"\n";
        WriteBytes(ChildReportPath(), Utf8(report));
        return;
    }
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"args"));
    std::wstring dir = temp.PathW();
    // Copies of this program in folders with a blank, so that the path needs
    // quotes: one the ANSI code page can name, one it cannot.
    std::wstring ansiFolder = dir + L"with blank\\";
    std::wstring unicodeFolder = dir + L"Ωμέγα φάκελος\\";
    ASSERT_TRUE(MakeFolder(ansiFolder));
    ASSERT_TRUE(MakeFolder(unicodeFolder));
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring ansiCopy = ansiFolder + L"args child.exe";
    std::wstring unicodeCopy = unicodeFolder + L"παιδί 子.exe";
    ASSERT_TRUE(CopyFileW(self, ansiCopy.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(self, unicodeCopy.c_str(), FALSE));

    std::wstring report = dir + L"report.txt";
    SetEnvironmentVariableW(L"ZEMBRA_ARGS_REPORT", report.c_str());
    const std::wstring filter = L"--gtest_filter=ArgsTest.RealProcessCommandLines";
    const ChildCase cases[] = {
        {"quoted path", true, L"/L:\"my list\"\t/F:5", {filter, L"/L:my list", L"/F:5"}},
        {"high bytes of the ANSI code page", true, L"\u00e4\u00f6\u00fc",
         {filter, L"\u00e4\u00f6\u00fc"}},
        {"4096", true, std::wstring(4096, L'x'), {filter, std::wstring(4096, L'x')}},
        {"4097", true, std::wstring(4097, L'x'), {filter, std::wstring(4096, L'x'), L"x"}},
        {"Greek, Cyrillic, CJK and emoji", false,
         L"/L:\"C:\\Ωμέγα\\Привет мир.lst\" 日本語.txt \"😀 🎉\"",
         {filter, L"/L:C:\\Ωμέγα\\Привет мир.lst", L"日本語.txt", L"😀 🎉"}},
        {"4095 units and a pair", false, std::wstring(4095, L'ж') + L"😀",
         {filter, std::wstring(4095, L'ж'), L"😀"}},
    };
    for (const ChildCase& c : cases) {
        DeleteFileW(report.c_str());
        const std::wstring& copy = c.ansiStart ? ansiCopy : unicodeCopy;
        std::wstring cmdline = L"\"" + copy + L"\" " + filter + L" " + c.args;
        long code = c.ansiStart ? RunAndWait(BytesIn(CP_ACP, cmdline)) : RunAndWait(cmdline);
        ASSERT_EQ(code, 0) << c.name;
        std::vector<std::wstring> lines = Lines(Wide(ReadBytes(report)));
        ASSERT_GE(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], std::to_wstring(c.expected.size())) << c.name;
        // Index 0 is the module's full path, not the name as typed.
        EXPECT_EQ(lstrcmpiW(lines[1].c_str(), copy.c_str()), 0) << c.name << ": " << lines[1];
        EXPECT_EQ(std::vector<std::wstring>(lines.begin() + 2, lines.end()), c.expected) << c.name;
    }

    SetEnvironmentVariableW(L"ZEMBRA_ARGS_REPORT", nullptr);
}

}
