#include <gtest/gtest.h>

#include <string>

#include "app/Zuv_Utils.h"
#include "VXLib/vxStrings.h"

namespace {

using namespace std::string_literals;

struct IntCase {
    std::string text;
    int value;
};

TEST(TextToIntTest, ReadsDecimalAndHexadecimalNumbers)
{
    const IntCase cases[] = {
        {"", 0},
        {"   ", 0},
        {"1000", 1000},
        {"  250", 250},
        {"\t250", 0},
        {"+7", 7},
        {"-5", -5},
        {"-0", 0},
        {"-", 0},
        {"+", 0},
        {"abc", 0},
        {"500ms", 500},
        {"-12a", 12},
        {"1.5", 1},
        {"250 ", 250},
        {"007", 7},
        {"0", 0},
        {"$3E8", 1000},
        {"$3e8", 1000},
        {"x10", 16},
        {"X10", 16},
        {"0x10", 16},
        {"0X10", 16},
        {"0x", 0},
        {"$", 0},
        {"$FFFFFFFF", -1},
        {"$7fffffff", 2147483647},
        {"$80000000", -2147483647 - 1},
        {"$100000000", 268435456},
        {"$1G", 1},
        {"-$10", 0},
        {"+$10", 0},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},
        {"2147483649", -2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", 2147483647},
        {"2147483650", 214748365},
        {"-2147483650", 214748365},
        {"9999999999", 999999999},
        {"12\0" "34"s, 12},
        {"\0" "5"s, 0},
        {"\xb3" "5", 0},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << "text: [" << c.text << "]";
}

struct TextCase {
    std::string text;
    std::string result;
};

TEST(TrimBlanksTest, RemovesCodesUpTo32AtBothEnds)
{
    const TextCase cases[] = {
        {"", ""},
        {" \t\r\n ", ""},
        {"\0\x01\x1f"s, ""},
        {"  a b  ", "a b"},
        {"a", "a"},
        {"\ta\r\n", "a"},
        {"\0x\0"s, "x"},
        {"\xa0" "a" "\xa0", "\xa0" "a" "\xa0"},
        {" \xff ", "\xff"},
        {"!x~", "!x~"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(TrimBlanks(c.text), c.result) << "text: [" << c.text << "]";
}

TEST(UpperAsciiTest, MapsOnlyTheAsciiLetters)
{
    const TextCase cases[] = {
        {"", ""},
        {"abc-xyz", "ABC-XYZ"},
        {"MiXeD 09 `{@[", "MIXED 09 `{@["},
        {"\xe9t\xe9", "\xe9T\xe9"},
        {"a\0b"s, "A\0B"s},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(UpperAscii(c.text), c.result) << "text: [" << c.text << "]";
}

TEST(UpCaseCharTest, MapsOnlyTheAsciiLetters)
{
    struct CharCase {
        char c;
        char result;
    };
    const CharCase cases[] = {
        {'f', 'F'}, {'a', 'A'}, {'z', 'Z'}, {'F', 'F'}, {'1', '1'}, {'/', '/'},
        {'`', '`'}, {'{', '{'}, {'\xe9', '\xe9'}, {'\xfa', '\xfa'}, {'\0', '\0'},
    };
    for (const CharCase& c : cases)
        EXPECT_EQ(UpCaseChar(c.c), c.result) << "code " << static_cast<int>(static_cast<unsigned char>(c.c));
}

TEST(ExtractDirPartTest, KeepsThePathUpToItsLastColonOrBackslash)
{
    const TextCase cases[] = {
        {"C:\\Tools\\app.exe", "C:\\Tools\\"},
        {"C:app.exe", "C:"},
        {"app.exe", ""},
        {"", ""},
        {"C:\\Tools\\", "C:\\Tools\\"},
        {"dir/app.exe", ""},
        {"C:\\a b\\c/d.txt", "C:\\a b\\"},
        {"\"C:\\Docs\\a.txt\"", "\"C:\\Docs\\"},
        {"\\\\server\\share\\f", "\\\\server\\share\\"},
        {"x:y\\z:w", "x:y\\z:"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ExtractDirPart(c.text), c.result) << "path: [" << c.text << "]";
}

struct CompareCase {
    std::string a;
    std::string b;
    int order;
};

TEST(CompareTextCITest, OrdersByTheLocaleWithCaseIgnored)
{
    const CompareCase cases[] = {
        {"abc", "ABC", 0},
        {"a", "B", -1},
        {"B", "a", 1},
        {"A", "b", -1},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"readme.txt", "README.TXT", 0},
        {"ab", "abc", -1},
        {"file2", "FILE10", 1},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(CompareTextCI(c.a, c.b), c.order) << "[" << c.a << "] vs [" << c.b << "]";
}

TEST(CompareTextCITest, ComparesTheGivenLengthsOnly)
{
    // Texts are counted: a zero byte inside does not end them.
    EXPECT_NE(CompareTextCI("a\0b"s, "a\0c"s), 0);
    EXPECT_EQ(CompareTextCI("a\0B"s, "A\0b"s), 0);
}

TEST(SameTextCITest, IsTrueExactlyForEqualTexts)
{
    const CompareCase cases[] = {
        {"Readme.TXT", "README.txt", 0},
        {"a", "a ", 1},
        {"", "", 0},
        {"", " ", 1},
        {"kelvo.exe", "KELVO.EXE", 0},
        {"kelvo.exe", "kelvo.ex", 1},
        {"a\0b"s, "a\0c"s, 1},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(SameTextCI(c.a, c.b), c.order == 0) << "[" << c.a << "] vs [" << c.b << "]";
}

}
