#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "app/Zuv_Utils.h"
#include "support/TestSupport.h"

namespace {

// A copy of the test helper under an image name that no other process in
// the prefix uses, running until it is killed.
class ProbeTest : public ::testing::Test {
protected:
    void StartCopy(const std::string& imageName)
    {
        dir = MakeTempDir("probe");
        ASSERT_FALSE(dir.empty());
        image = dir + imageName;
        ASSERT_TRUE(CopyFileA(HelperPath().c_str(), image.c_str(), FALSE));
        ASSERT_TRUE(child.Start("\"" + image + "\" --mode=forever"));
        ASSERT_NE(WaitForInputIdle(child.Handle(), 30000), WAIT_FAILED);
    }
    void TearDown() override
    {
        child.Kill();
        DeleteFileA(image.c_str());
        RemoveDirectoryA(dir.c_str());
    }
    std::string Unique(const char* prefix)
    {
        return prefix + std::to_string(GetCurrentProcessId());
    }

    std::string dir;
    std::string image;
    TChild child;
};

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

TEST_F(ProbeTest, FindsAStartedProgramByTheImageNameInItsPath)
{
    std::string name = Unique("ZProbe") + ".exe";
    StartCopy(name);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"full path as started", image},
        {"upper case", UpperAscii(image)},
        {"lower case", LowerAscii(image)},
        {"another folder", "D:\\Elsewhere\\" + name},
        {"bare name", name},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindRunningProcess(c.path), child.Pid()) << c.what << ": " << c.path;
}

TEST_F(ProbeTest, ShortImageNameInsideALongerNameMatches)
{
    // The image name only has to occur in the path: TA<pid>.EXE is found in
    // ...\DATA<pid>.EXE.
    StartCopy(Unique("ta") + ".exe");
    EXPECT_EQ(FindRunningProcess("C:\\Programs\\" + Unique("DATA") + ".EXE"), child.Pid());
    // Not the other way round: a path shorter than the image name.
    EXPECT_EQ(FindRunningProcess(Unique("a") + ".exe"), 0u);
}

TEST_F(ProbeTest, EmptyPathAndPathOfNoRunningImageGiveZero)
{
    StartCopy(Unique("zprobe") + ".exe");
    EXPECT_EQ(FindRunningProcess(""), 0u);
    EXPECT_EQ(FindRunningProcess("C:\\nowhere\\" + Unique("zprobe-none") + ".com"), 0u);
    child.Kill();
    EXPECT_EQ(FindRunningProcess(image), 0u) << "the ended program is still found";
}

// The slot of the next handle the process opens: handles take the lowest
// free slot, so every handle left open pushes it up.
UINT_PTR NextHandleSlot()
{
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(h);
    return reinterpret_cast<UINT_PTR>(h) / 4;
}

TEST(ProbeHandlesTest, SnapshotHandlesDoNotLeak)
{
    // The measure must see handles left open, or the check below could not fail.
    UINT_PTR before = NextHandleSlot();
    HANDLE events[50];
    for (HANDLE& h : events)
        h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_GE(NextHandleSlot(), before + 50) << "the measure does not see open handles";
    for (HANDLE h : events)
        CloseHandle(h);

    FindRunningProcess("warm-up.exe");
    before = NextHandleSlot();
    for (int i = 0; i < 300; ++i) {
        FindRunningProcess("C:\\nowhere\\nothing-running.exe");
        FindRunningProcess("explorer.exe");
    }
    EXPECT_LT(NextHandleSlot(), before + 20) << "600 probes left handles open";
}

}
