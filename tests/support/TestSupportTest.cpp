// The test support's own promises: a test's folder goes with everything in
// it, and a record the test helper could not write fails the test that
// reads the log instead of vanishing.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const DWORD BoundMs = 60000;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(TTempDirTest, FolderGoesWithEverythingInIt)
{
    std::wstring folder;
    {
        TTempDir temp;
        ASSERT_TRUE(temp.Make(L"owner Ωμέγα"));
        folder = temp.PathW();
        ASSERT_TRUE(Exists(folder));
        ASSERT_EQ(folder.back(), L'\\');
        // Nested folders, an empty one, names in other scripts, a read-only
        // file and a copied program.
        ASSERT_TRUE(MakeFolder(folder + L"a"));
        ASSERT_TRUE(MakeFolder(folder + L"a\\папка 日本"));
        ASSERT_TRUE(MakeFolder(folder + L"empty"));
        WriteBytes(folder + L"a\\папка 日本\\deep 😀.txt", "deep");
        WriteBytes(folder + L"top.txt", "top");
        std::wstring readOnly = folder + L"a\\read only.txt";
        WriteBytes(readOnly, "fixed");
        ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(CopyFileW(HelperPathW().c_str(), (folder + L"copy.exe").c_str(), FALSE));
        UseHelperLog(folder);
    }
    EXPECT_FALSE(Exists(folder)) << Utf8(folder) << " is left behind";
    EXPECT_EQ(EnvText("ZHELPER_LOG"), "") << "the helpers' log still points into the folder";
}

TEST(TTempDirTest, AnsiFolderKeepsItsNameInBothForms)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make("ansi"));
    EXPECT_EQ(temp.PathW(), WideFromAnsi(temp.Path()));
    EXPECT_NE(temp.Path().find("zembra-ansi-" + std::to_string(GetCurrentProcessId()) + "-"),
              std::string::npos) << temp.Path();
    EXPECT_TRUE(Exists(temp.PathW()));
}

TEST(TTempDirTest, FolderThatIsHeldIsNamedInAWarningAndLeft)
{
    std::wstring folder, held;
    THandleOwner holder;
    testing::internal::CaptureStderr();
    {
        TTempDir temp;
        if (temp.Make(L"held")) {
            folder = temp.PathW();
            held = folder + L"held.txt";
            // Open with no sharing: the file cannot be deleted while held.
            holder.Reset(CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }
    std::string warning = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(holder.Valid());
    EXPECT_NE(warning.find("warning: the test folder " + Utf8(folder) + " is left behind"), std::string::npos)
        << warning;
    EXPECT_NE(warning.find(Utf8(held)), std::string::npos) << warning;
    EXPECT_TRUE(Exists(held));
    holder.Reset();
    EXPECT_TRUE(RemoveTree(folder));
    EXPECT_FALSE(Exists(folder));
}

TEST(TTempDirDeathTest, ChildOfADeathTestWorksInItsParentsFolder)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"death"));
    std::wstring mark = temp.PathW() + L"child.txt";
    // The child runs this test again up to here and ends inside the
    // statement, past every destructor.
    EXPECT_EXIT(
        {
            WriteBytes(mark, "child");
            ExitProcess(Exists(mark) ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(ReadBytes(mark), "child") << "the child wrote elsewhere";
}

class LostRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.Make("lost"));
        log = UseHelperLog(temp.Path());
        SetEnvironmentVariableA("ZHELPER_ARGVLOG", nullptr);
        SetEnvironmentVariableA("ZHELPER_EXITLOG", nullptr);
        SetHelperMode("exit");
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("ZHELPER_LOGWAIT", nullptr);
        SetHelperMode(nullptr);
    }
    TTempDir temp;
    std::string log;
};

TEST_F(LostRecordTest, HelperThatCannotGetItsLogReportsItAndEndsWithItsCode)
{
    // Held with no sharing, as a writer that never lets go would.
    THandleOwner holder(CreateFileA(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.Valid());
    SetEnvironmentVariableA("ZHELPER_LOGWAIT", "300");
    TChild helper;
    ASSERT_TRUE(helper.Start("\"" + HelperPath() + "\" x"));
    DWORD code = 0;
    ASSERT_TRUE(helper.Wait(BoundMs, &code)) << "the helper did not end";
    holder.Reset();
    EXPECT_EQ(code, 240u);

    const std::string message = "test helper pid " + std::to_string(helper.Pid()) +
                                " lost its record: cannot open " + log + ", Win32 error 32";
    std::vector<THelperRecord> records;
    // The record never comes: the wait ends on the report, long before its bound.
    DWORD start = GetTickCount();
    EXPECT_NONFATAL_FAILURE(records = WaitForHelperRecords(log, 1, 10 * BoundMs), message);
    EXPECT_LT(GetTickCount() - start, BoundMs);
    EXPECT_TRUE(records.empty());
    // Reported once: a later read is clean.
    EXPECT_TRUE(ReadHelperLog(log).empty());
}

TEST_F(LostRecordTest, ReportNotReadBeforeTheFolderGoesFailsTheTest)
{
    const std::string message = "test helper pid 4321 lost its record: short write C:\\x.log, Win32 error 29";
    EXPECT_NONFATAL_FAILURE(
        {
            TTempDir folder;
            if (folder.Make("report"))
                WriteBytes(folder.PathW() + L"zhelper-4321.failed", "short write|29|C:\\x.log\n");
        },
        message);
}

TEST_F(LostRecordTest, HelperThatGetsItsLogLeavesNoReport)
{
    TChild helper;
    ASSERT_TRUE(helper.Start("\"" + HelperPath() + "\" x"));
    DWORD code = 1;
    ASSERT_TRUE(helper.Wait(BoundMs, &code));
    EXPECT_EQ(code, 0u);
    std::vector<THelperRecord> records = ReadHelperLog(log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Pid, helper.Pid());
    EXPECT_EQ(ExpectNoLostHelperRecords(temp.PathW()), 0);
}

}
