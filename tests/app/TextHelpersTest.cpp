#include <gtest/gtest.h>

#include <string>

#include "app/Zuv_Utils.h"
#include "runtime/CharRules.h"
#include "VXLib/vxStrings.h"
#include "support/TestSupport.h"

namespace {

using namespace std::string_literals;

// Case texts as UTF-8, for the failure messages.
std::string Shown(const std::wstring& text) { return Utf8(text); }

struct IntCase {
    std::wstring text;
    int value;
};

TEST(TextToIntTest, ReadsDecimalAndHexadecimalNumbers)
{
    const IntCase cases[] = {
        {L"", 0},
        {L"   ", 0},
        {L"1000", 1000},
        {L"  250", 250},
        {L"\t250", 0},
        {L"+7", 7},
        {L"-5", -5},
        {L"-0", 0},
        {L"-", 0},
        {L"+", 0},
        {L"abc", 0},
        {L"500ms", 500},
        {L"-12a", 12},
        {L"1.5", 1},
        {L"250 ", 250},
        {L"007", 7},
        {L"0", 0},
        {L"$3E8", 1000},
        {L"$3e8", 1000},
        {L"x10", 16},
        {L"X10", 16},
        {L"0x10", 16},
        {L"0X10", 16},
        {L"0x", 0},
        {L"$", 0},
        // Past the signed 32-bit range a number is held at its end.
        {L"$FFFFFFFF", 2147483647},
        {L"$7fffffff", 2147483647},
        {L"$80000000", 2147483647},
        {L"$100000000", 2147483647},
        {L"$FFFFFFFFFFFFFFFFFFFF", 2147483647},
        {L"$1G", 1},
        {L"-$10", 0},
        {L"+$10", 0},
        {L"2147483647", 2147483647},
        {L"2147483648", 2147483647},
        {L"2147483649", 2147483647},
        {L"4294967295", 2147483647},
        {L"4294967296", 2147483647},
        {L"9999999999", 2147483647},
        {L"-2147483647", -2147483647},
        {L"-2147483648", -2147483647 - 1},
        {L"-2147483649", -2147483647 - 1},
        {L"-3000000000", -2147483647 - 1},
        {L"-4294967297", -2147483647 - 1},
        {L"-" + std::wstring(100, L'9'), -2147483647 - 1},
        {L"00000000000000000000000042", 42},
        {L"99999999999ms", 2147483647},
        {L"12\0" L"34"s, 12},
        {L"\0" L"5"s, 0},
        {L"\xb3" L"5", 0},
        {L"\u0663\u0664", 0},
        {L"\uFF11", 0},
        {L"12\u0663", 12},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << "text: [" << Shown(c.text) << "]";
}

struct TextCase {
    std::wstring text;
    std::wstring result;
};

TEST(TrimBlanksTest, RemovesCodesUpTo32AtBothEnds)
{
    const TextCase cases[] = {
        {L"", L""},
        {L" \t\r\n ", L""},
        {L"\0\x01\x1f"s, L""},
        {L"  a b  ", L"a b"},
        {L"a", L"a"},
        {L"\ta\r\n", L"a"},
        {L"\0x\0"s, L"x"},
        {L"\xa0" L"a" L"\xa0", L"\xa0" L"a" L"\xa0"},
        {L" \xff ", L"\xff"},
        {L"!x~", L"!x~"},
        {L"\u3000\u0391\u3000", L"\u3000\u0391\u3000"},
        {L"\r\n\u65E5\u672C \U0001F600\t", L"\u65E5\u672C \U0001F600"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(TrimBlanks(c.text), c.result) << "text: [" << Shown(c.text) << "]";
}

TEST(UpperAsciiTest, MapsOnlyTheAsciiLetters)
{
    const TextCase cases[] = {
        {L"", L""},
        {L"abc-xyz", L"ABC-XYZ"},
        {L"MiXeD 09 `{@[", L"MIXED 09 `{@["},
        {L"\xe9t\xe9", L"\xe9T\xe9"},
        {L"a\0b"s, L"A\0B"s},
        {L"\u03C9mega stra\u00DFe", L"\u03C9MEGA STRA\u00DFE"},
        {L"\u043F\u0440\u0438 v\U0001F600", L"\u043F\u0440\u0438 V\U0001F600"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(UpperAscii(c.text), c.result) << "text: [" << Shown(c.text) << "]";
}

TEST(UpCaseCharTest, MapsOnlyTheAsciiLetters)
{
    struct CharCase {
        wchar_t c;
        wchar_t result;
    };
    const CharCase cases[] = {
        {L'f', L'F'}, {L'a', L'A'}, {L'z', L'Z'}, {L'F', L'F'}, {L'1', L'1'}, {L'/', L'/'},
        {L'`', L'`'}, {L'{', L'{'}, {L'\xe9', L'\xe9'}, {L'\xfa', L'\xfa'}, {L'\0', L'\0'},
        {L'\u03C9', L'\u03C9'}, {L'\u0101', L'\u0101'}, {L'\uFF41', L'\uFF41'},
    };
    for (const CharCase& c : cases)
        EXPECT_EQ(UpCaseChar(c.c), c.result) << "code " << static_cast<int>(c.c);
}

// The one rule of a blank that trimming, the argument splitter and the list
// reader share: codes 0 to 32 and nothing above, also not the wider spaces.
TEST(IsBlankCharTest, TakesCodesFrom0To32Only)
{
    struct CharCase {
        wchar_t c;
        bool blank;
    };
    const CharCase cases[] = {
        {L'\0', true}, {L'\x01', true}, {L'\t', true}, {L'\n', true}, {L'\r', true},
        {L'\x1A', true}, {L'\x1F', true}, {L' ', true},
        {L'!', false}, {L'a', false}, {L'\x7F', false}, {L'\xA0', false}, {L'\u2003', false},
        {L'\u3000', false}, {L'\uFEFF', false}, {L'\xFFFF', false},
    };
    for (const CharCase& c : cases)
        EXPECT_EQ(IsBlankChar(c.c), c.blank) << "code " << static_cast<int>(c.c);
}

TEST(ExtractDirPartTest, KeepsThePathUpToItsLastColonOrBackslash)
{
    const TextCase cases[] = {
        {L"C:\\Tools\\app.exe", L"C:\\Tools\\"},
        {L"C:app.exe", L"C:"},
        {L"app.exe", L""},
        {L"", L""},
        {L"C:\\Tools\\", L"C:\\Tools\\"},
        {L"dir/app.exe", L""},
        {L"C:\\a b\\c/d.txt", L"C:\\a b\\"},
        {L"\"C:\\Docs\\a.txt\"", L"\"C:\\Docs\\"},
        {L"\\\\server\\share\\f", L"\\\\server\\share\\"},
        {L"x:y\\z:w", L"x:y\\z:"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ExtractDirPart(c.text), c.result) << "path: [" << Shown(c.text) << "]";
}

struct CompareCase {
    std::wstring a;
    std::wstring b;
    int order;
};

TEST(CompareTextCITest, OrdersByTheLocaleWithCaseIgnored)
{
    const CompareCase cases[] = {
        {L"abc", L"ABC", 0},
        {L"a", L"B", -1},
        {L"B", L"a", 1},
        {L"A", L"b", -1},
        {L"", L"", 0},
        {L"", L"a", -1},
        {L"a", L"", 1},
        {L"readme.txt", L"README.TXT", 0},
        {L"ab", L"abc", -1},
        {L"file2", L"FILE10", 1},
        {L"\u03C9mega", L"\u03A9MEGA", 0},
        {L"\u043F\u0440\u0438\u0432\u0435\u0442", L"\u041F\u0420\u0418\u0412\u0415\u0422", 0},
        {L"\u00E9t\u00E9", L"\u00C9T\u00C9", 0},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(CompareTextCI(c.a, c.b), c.order) << "[" << Shown(c.a) << "] vs [" << Shown(c.b) << "]";
}

TEST(CompareTextCITest, ComparesTheGivenLengthsOnly)
{
    // Texts are counted: a zero byte inside does not end them.
    EXPECT_NE(CompareTextCI(L"a\0b"s, L"a\0c"s), 0);
    EXPECT_EQ(CompareTextCI(L"a\0B"s, L"A\0b"s), 0);
}

TEST(SameTextCITest, IsTrueExactlyForEqualTexts)
{
    const CompareCase cases[] = {
        {L"Readme.TXT", L"README.txt", 0},
        {L"a", L"a ", 1},
        {L"", L"", 0},
        {L"", L" ", 1},
        {L"kelvo.exe", L"KELVO.EXE", 0},
        {L"kelvo.exe", L"kelvo.ex", 1},
        {L"a\0b"s, L"a\0c"s, 1},
        {L"\u65E5\u672C\u8A9E.txt", L"\u65E5\u672C\u8A9E.TXT", 0},
        {L"\u65E5\u672C\u8A9E", L"\u65E5\u672C", 1},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(SameTextCI(c.a, c.b), c.order == 0) << "[" << Shown(c.a) << "] vs [" << Shown(c.b) << "]";
}

TEST(UpperFileNameTest, MapsEveryScriptAsTheFileSystemDoes)
{
    const TextCase cases[] = {
        {L"", L""},
        {L"\u03A9view.exe", L"\u03A9VIEW.EXE"},
        {L"\u03C9view.exe", L"\u03A9VIEW.EXE"},
        {L"caf\u00E9.txt", L"CAF\u00C9.TXT"},
        {L"\u043F\u0440\u0438\u0432\u0435\u0442", L"\u041F\u0420\u0418\u0412\u0415\u0422"},
        // Simple mappings only, and no locale: no dotted I, no "SS".
        {L"stra\u00DFe", L"STRA\u00DFE"},
        {L"file", L"FILE"},
        {L"\u65E5\u672C\u8A9E \U0001F600.txt", L"\u65E5\u672C\u8A9E \U0001F600.TXT"},
        {L"a\0b"s, L"A\0B"s},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(UpperFileName(c.text), c.result) << "text: [" << Shown(c.text) << "]";
}

}
