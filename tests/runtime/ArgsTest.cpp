#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Args.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> Split(const std::string& cmdline)
{
    std::vector<std::string> args;
    int n = ArgCountOf(cmdline.c_str());
    for (int i = 1; i <= n; ++i)
        args.push_back(ArgAtOf(cmdline.c_str(), i));
    return args;
}

struct SplitCase {
    const char* cmdline;
    std::vector<std::string> args;
};

TEST(ArgsTest, SplitsCommandLinesByTheProgramsRules)
{
    const SplitCase cases[] = {
        {"kelvo.exe /L:\"my list.txt\" /F:500", {"/L:my list.txt", "/F:500"}},
        {"\"C:\\Program Files\\kelvo.exe\" /S", {"/S"}},
        {"C:\\Program Files\\kelvo.exe /S", {"Files\\kelvo.exe", "/S"}},
        {"kelvo.exe a \"\" b", {"a", "b"}},
        {"kelvo.exe \"\"x", {"x"}},
        {"kelvo.exe \"\" \"\"\"\" \"\"y", {"y"}},
        {"kelvo.exe a\"b c\"d", {"ab cd"}},
        {"kelvo.exe a\"\"b", {"ab"}},
        {"kelvo.exe \"a\"\"b\"", {"ab"}},
        {"kelvo.exe \"C:\\Data\\\" next", {"C:\\Data\\", "next"}},
        {"kelvo.exe \"abc def", {"abc def"}},
        {"kelvo.exe x\"", {"x"}},
        {"kelvo.exe \"", {}},
        {"kelvo.exe a\tb\nc\x01" "d", {"a", "b", "c", "d"}},
        {"kelvo.exe \xe9t\xe9 \xff", {"\xe9t\xe9", "\xff"}},
        {"kelvo.exe   \t  ", {}},
        {"kelvo.exe", {}},
        {"", {}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(Split(c.cmdline), c.args) << "command line: " << c.cmdline;
}

TEST(ArgsTest, ArgAtOutOfRangeGivesEmptyText)
{
    const char* line = "kelvo.exe a b";
    EXPECT_EQ(ArgAtOf(line, 3), "");
    EXPECT_EQ(ArgAtOf(line, -1), "");
    EXPECT_EQ(ArgAtOf(line, 0), "kelvo.exe");
}

TEST(ArgsTest, UnquotedWordIsCutAt4096Characters)
{
    std::string exact(4096, 'a');
    EXPECT_EQ(Split("k " + exact), std::vector<std::string>{exact});

    std::string longer = exact + "b";
    EXPECT_EQ(Split("k " + longer), (std::vector<std::string>{exact, "b"}));

    std::string word5000(5000, 'w');
    std::vector<std::string> two = Split("k " + word5000);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), 4096u);
    EXPECT_EQ(two[1].size(), 904u);
}

TEST(ArgsTest, QuotedStretchPastTheLimitIsDroppedUpToItsClosingQuote)
{
    // The stretch holds a blank after the limit: it must not start an argument.
    std::string stretch = std::string(4100, 'q') + " tail";
    std::vector<std::string> args = Split("k \"" + stretch + "\" next");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], std::string(4096, 'q'));
    EXPECT_EQ(args[1], "next");

    // An unclosed stretch past the limit reads nothing beyond the line's end.
    args = Split("k \"" + std::string(5000, 'z'));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].size(), 4096u);
}

TEST(ArgsTest, NextArgReturnsThePositionBehindTheArgument)
{
    const char* line = "  ab  \"c d\"e";
    std::string arg;
    const char* pos = NextArg(line, arg);
    EXPECT_EQ(arg, "ab");
    EXPECT_EQ(pos, line + 4);
    pos = NextArg(pos, arg);
    EXPECT_EQ(arg, "c de");
    EXPECT_EQ(*pos, '\0');
    pos = NextArg(pos, arg);
    EXPECT_EQ(arg, "");
}

// A child started with a crafted command line reports what ArgCount and
// ArgAt give for its own process. The child is this test program itself.
struct ChildCase {
    const char* name;
    std::string tail;
    std::vector<std::string> args;
};

std::string ChildReportPath() { return EnvText("ZEMBRA_ARGS_REPORT"); }

TEST(ArgsTest, RealProcessCommandLines)
{
    if (!ChildReportPath().empty()) {
        // Running as the child: write the arguments, one a line, and stop.
        std::string report = std::to_string(ArgCount()) + "\n" + ArgAt(0) + "\n";
        for (int i = 1; i <= ArgCount(); ++i)
            report += ArgAt(i) + "\n";
        WriteBytes(ChildReportPath(), report);
        return;
    }
    std::string dir = MakeTempDir("args");
    ASSERT_FALSE(dir.empty());
    // Copy this program to a folder with a blank, so the path needs quotes.
    std::string spaced = dir + "with blank\\";
    ASSERT_TRUE(CreateDirectoryA(spaced.c_str(), nullptr));
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string copy = spaced + "args child.exe";
    ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));

    std::string report = dir + "report.txt";
    SetEnvironmentVariableA("ZEMBRA_ARGS_REPORT", report.c_str());
    const std::string filter = " --gtest_filter=ArgsTest.RealProcessCommandLines";
    const ChildCase cases[] = {
        {"quoted path", "\"" + copy + "\"" + filter + " /L:\"my list\"\t/F:5",
         {filter.substr(1), "/L:my list", "/F:5"}},
        {"high bytes", "\"" + copy + "\"" + filter + " \xe4\xf6\xfc",
         {filter.substr(1), "\xe4\xf6\xfc"}},
        {"4096", "\"" + copy + "\"" + filter + " " + std::string(4096, 'x'),
         {filter.substr(1), std::string(4096, 'x')}},
        {"4097", "\"" + copy + "\"" + filter + " " + std::string(4097, 'x'),
         {filter.substr(1), std::string(4096, 'x'), "x"}},
    };
    for (const ChildCase& c : cases) {
        DeleteFileA(report.c_str());
        ASSERT_EQ(RunAndWait(c.tail), 0) << c.name;
        std::string text = ReadBytes(report);
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 1;
        }
        ASSERT_GE(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], std::to_string(c.args.size())) << c.name;
        // Index 0 is the module's full path, not the name as typed.
        EXPECT_EQ(lstrcmpiA(lines[1].c_str(), copy.c_str()), 0) << c.name << ": " << lines[1];
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.args) << c.name;
    }

    SetEnvironmentVariableA("ZEMBRA_ARGS_REPORT", nullptr);
}

}
