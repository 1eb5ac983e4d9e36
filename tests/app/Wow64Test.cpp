// The two programs side by side in a 64-bit prefix: the 32-bit kelvo.exe
// under WoW64, the 64-bit one starting a program that only the native
// System32 holds, and a file association of the 64-bit registry view.
// Built into the 64-bit tests only; the 32-bit program and helper come from
// the x86 build (ZEMBRA_X86_BIN, a Linux path).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const DWORD BoundMs = 60000;

// The Windows name of a Linux path, on Wine's drive Z:.
std::string WindowsPath(const std::string& linuxPath)
{
    std::string path = "Z:" + linuxPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string X86Bin() { return WindowsPath(ZEMBRA_X86_BIN) + "\\"; }

bool IsWow64(HANDLE hProcess)
{
    BOOL wow64 = FALSE;
    return IsWow64Process(hProcess, &wow64) && wow64;
}

class Wow64Test : public TKelvoRunTest<std::string> {
protected:
    void SetUp() override
    {
        x86Kelvo = X86Bin() + "kelvo.exe";
        ASSERT_NE(GetFileAttributesA(x86Kelvo.c_str()), INVALID_FILE_ATTRIBUTES)
            << x86Kelvo << " is missing: build the x86 suite first (scripts/test builds it)";
        // Each test makes the copies it runs.
        ASSERT_NO_FATAL_FAILURE(SetUpRun("wow64", "", nullptr));
        UseExitLog("exit.log");
    }
    void TearDown() override
    {
        TKelvoRunTest::TearDown();
        if (!nativeCopy.empty())
            DeleteFileA(nativeCopy.c_str());
    }
    // A copy of the 64-bit helper in the native System32, which a 32-bit
    // process cannot see: there it sees SysWOW64 instead.
    std::string NativeSystemHelper()
    {
        char system[MAX_PATH];
        UINT n = GetSystemDirectoryA(system, sizeof system);
        nativeCopy = std::string(system, n) + "\\" + ImageName("zsys64-");
        EXPECT_TRUE(CopyHelper(nativeCopy)) << nativeCopy;
        return nativeCopy;
    }
    std::string x86Kelvo, nativeCopy;
};

TEST_F(Wow64Test, The32BitProgramRunsAListUnderWow64)
{
    SetHelperMode("window:1500");
    // A 64-bit program: the 32-bit program's snapshot must list it too.
    std::string exe = dir + ImageName("zwow64-");
    ASSERT_TRUE(CopyHelper(exe));
    std::string list = List("a.txt\r\nb.txt\r\n");

    TChild kelvo;
    ASSERT_TRUE(kelvo.Start(Quoted(x86Kelvo) + " /F:0 /X:" + Quoted(exe) + " /L:" + Quoted(list)));
    EXPECT_TRUE(IsWow64(kelvo.Handle())) << "the 32-bit program does not run under WoW64";
    DWORD code = 0;
    // Its readiness wait ends only once the probe has seen the 64-bit
    // helper's image in the 32-bit process's snapshot.
    ASSERT_TRUE(kelvo.Wait(BoundMs, &code)) << "the run did not end";
    EXPECT_EQ(code, 0u);
    std::vector<std::string> expected = {Quoted(exe) + " \"a.txt\"", Quoted(exe) + " \"b.txt\""};
    EXPECT_EQ(CommandLines(), expected);
}

TEST_F(Wow64Test, The64BitProgramStartsAProgramOnlyTheNativeSystem32Holds)
{
    std::string exe = NativeSystemHelper();
    ASSERT_FALSE(HasFailure());
    std::string list = List("a.txt\r\nb.txt\r\nc.txt\r\n");
    std::vector<std::string> expected;
    for (const char* doc : {"a.txt", "b.txt", "c.txt"})
        expected.push_back(Quoted(exe) + " \"" + doc + "\"");

    // Ready waits: each helper pumps its window for 1.5 s; a probe that did
    // not find its image would wait past its end and never finish the run.
    SetHelperMode("window:1500");
    EXPECT_EQ(RunAndWait(Quoted(KelvoPath()) + " /F:0 /X:" + Quoted(exe) + " /L:" + Quoted(list),
                         BoundMs),
              0);
    EXPECT_EQ(CommandLines(), expected) << "with the ready waits";

    // /P: each helper's end comes before the next one's start.
    log = UseHelperLog(dir);
    UseExitLog("exit-p.log");
    SetHelperMode("window:1000");
    EXPECT_EQ(RunAndWait(Quoted(KelvoPath()) + " /P /X:" + Quoted(exe) + " /L:" + Quoted(list),
                         BoundMs),
              0);
    EXPECT_EQ(CommandLines(), expected) << "with /P";
    std::vector<THelperRecord> starts = ReadHelperLog(log);
    ExpectEachEndedBeforeTheNextStarted(starts, exitLog);
}

// Why the 64-bit program exists: the 32-bit one finds nothing under that
// name (every entry skipped, and the run ends with 2). Sysnative, which only 32-bit
// programs see, reaches the native folder from it.
TEST_F(Wow64Test, The32BitProgramReachesTheNativeSystem32OnlyThroughSysnative)
{
    std::string exe = NativeSystemHelper();
    ASSERT_FALSE(HasFailure());
    SetHelperMode("exit");
    std::string list = List("a.txt\r\n");
    EXPECT_EQ(RunAndWait(Quoted(x86Kelvo) + " /Q /W /F:0 /X:" + Quoted(exe) + " /L:" + Quoted(list),
                         BoundMs),
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(CommandLines().empty()) << "a 32-bit process started " << exe;

    char windows[MAX_PATH];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    std::string viaSysnative = std::string(windows, n) + "\\Sysnative\\" + ImageName("zsys64-");
    EXPECT_EQ(RunAndWait(Quoted(x86Kelvo) + " /W /F:0 /X:" + Quoted(viaSysnative) + " /L:" +
                             Quoted(list),
                         BoundMs),
              0);
    EXPECT_EQ(WaitForHelperRecords(log, 1, BoundMs).size(), 1u)
        << "not started through " << viaSysnative;
}

// The association is written by this 64-bit test, through the 64-bit view;
// each program opens a document with it (the single-file outcome).
TEST_F(Wow64Test, AnAssociationOfThe64BitViewIsFoundByBothPrograms)
{
    std::string exe = dir + ImageName("zassoc-");
    ASSERT_TRUE(CopyHelper(exe));
    TAssociation association(".zb64", "Zembra.Wow64Doc", Quoted(exe) + " \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::string doc = dir + "doc.zb64";
    WriteBytes(doc, "document");
    SetHelperMode("exit");

    struct Case {
        const char* program;
        std::string kelvo;
    };
    const Case cases[] = {{"64-bit", KelvoPath()}, {"32-bit", x86Kelvo}};
    std::size_t started = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(RunAndWait(Quoted(c.kelvo) + " " + Quoted(doc), BoundMs), 0) << c.program;
        ++started;
        std::vector<THelperRecord> records = WaitForHelperRecords(log, started, BoundMs);
        ASSERT_EQ(records.size(), started) << "the " << c.program << " program did not open it";
        EXPECT_NE(records.back().CommandLine.find("doc.zb64"), std::string::npos)
            << c.program << ": " << records.back().CommandLine;
    }
}

}
