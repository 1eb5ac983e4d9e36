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
    void StartCopy(const std::wstring& imageName)
    {
        ASSERT_TRUE(temp.Make(L"probe"));
        dir = temp.PathW();
        image = dir + imageName;
        ASSERT_TRUE(CopyFileW(HelperPathW().c_str(), image.c_str(), FALSE));
        ASSERT_TRUE(child.Start(L"\"" + image + L"\" --mode=forever"));
        ASSERT_NE(WaitForInputIdle(child.Handle(), 30000), WAIT_FAILED);
    }
    void TearDown() override
    {
        child.Kill();
    }
    std::wstring Unique(const wchar_t* prefix)
    {
        return prefix + std::to_wstring(GetCurrentProcessId());
    }

    TTempDir temp;
    std::wstring dir;
    std::wstring image;
    TChild child;
};

std::wstring LowerAscii(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + 32);
    return text;
}

TEST_F(ProbeTest, FindsAStartedProgramByTheImageNameInItsPath)
{
    std::wstring name = Unique(L"ZProbe") + L".exe";
    StartCopy(name);
    struct Case {
        const char* what;
        std::wstring path;
    };
    const Case cases[] = {
        {"full path as started", image},
        {"upper case", UpperAscii(image)},
        {"lower case", LowerAscii(image)},
        {"another folder", L"D:\\Elsewhere\\" + name},
        {"bare name", name},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindRunningProcess(c.path, child.Pid()), child.Pid()) << c.what << ": " << Utf8(c.path);
}

TEST_F(ProbeTest, FindsAnImageNamedInAnyScriptWithCaseIgnoredAsTheFileSystemDoes)
{
    std::wstring name = Unique(L"\u03A9view\u65E5") + L".exe";
    StartCopy(name);
    struct Case {
        const char* what;
        std::wstring path;
        bool found;
    };
    const Case cases[] = {
        {"as started", image, true},
        {"Greek upper case", L"C:\\\u041F\u0440\u043E\u0433\\" + Unique(L"\u03A9VIEW\u65E5") + L".EXE", true},
        {"Greek lower case", L"D:\\" + Unique(L"\u03C9view\u65E5") + L".exe", true},
        {"another letter", L"D:\\" + Unique(L"\u03A8view\u65E5") + L".exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindRunningProcess(c.path, child.Pid()), c.found ? child.Pid() : 0u) << c.what << ": " << Utf8(c.path);
}

TEST_F(ProbeTest, ShortImageNameInsideALongerNameMatches)
{
    // The image name only has to occur in the path: TA<pid>.EXE is found in
    // ...\DATA<pid>.EXE.
    StartCopy(Unique(L"ta") + L".exe");
    EXPECT_EQ(FindRunningProcess(L"C:\\Programs\\" + Unique(L"DATA") + L".EXE", child.Pid()), child.Pid());
    // Not the other way round: a path shorter than the image name.
    EXPECT_EQ(FindRunningProcess(Unique(L"a") + L".exe", child.Pid()), 0u);
}

TEST_F(ProbeTest, EmptyPathAndPathOfNoRunningImageGiveZero)
{
    StartCopy(Unique(L"zprobe") + L".exe");
    EXPECT_EQ(FindRunningProcess(L"", child.Pid()), 0u);
    EXPECT_EQ(FindRunningProcess(L"C:\\nowhere\\" + Unique(L"zprobe-none") + L".com", child.Pid()), 0u);
    DWORD pid = child.Pid();
    child.Kill();
    EXPECT_EQ(FindRunningProcess(image, pid), 0u) << "the ended program is still found";
}

// Only what the run started counts: the process itself and those it
// started (also once it has ended), never a process of the same image that
// something else started.
TEST_F(ProbeTest, LooksOnlyAtTheStartedProcessAndWhatItStarted)
{
    std::wstring name = Unique(L"zfamily") + L".exe";
    StartCopy(name);
    // Another process, started beside the copy, not by it.
    std::wstring other = dir + Unique(L"zother") + L".exe";
    ASSERT_TRUE(CopyFileW(HelperPathW().c_str(), other.c_str(), FALSE));
    TChild stranger;
    ASSERT_TRUE(stranger.Start(L"\"" + other + L"\" --mode=forever"));
    // A command processor that starts a second copy: the copy is its
    // child, also once the command processor has ended.
    std::wstring second = dir + Unique(L"zgrandchild") + L".exe";
    ASSERT_TRUE(CopyFileW(HelperPathW().c_str(), second.c_str(), FALSE));
    TChild starter;
    ASSERT_TRUE(starter.Start(L"cmd.exe /c \"\"" + second + L"\" --mode=forever\""));
    DWORD grandchild = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (const PROCESSENTRY32W& p : ProcessList())
            if (lstrcmpiW(p.szExeFile, (Unique(L"zgrandchild") + L".exe").c_str()) == 0)
                grandchild = p.th32ProcessID;
        return grandchild != 0;
    }, 30000));
    struct Case {
        const char* what;
        std::wstring path;
        DWORD root;
        DWORD found;
    };
    const Case cases[] = {
        {"the started process", image, child.Pid(), child.Pid()},
        {"the same image, asked about another process", image, stranger.Pid(), 0},
        {"another image, asked about the copy", other, child.Pid(), 0},
        {"what a process started", second, starter.Pid(), grandchild},
        {"the starter's own image is not the path", second, stranger.Pid(), 0},
        {"no process", image, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindRunningProcess(c.path, c.root), c.found) << c.what;
    stranger.Kill();
    KillImage(Unique(L"zgrandchild") + L".exe");
}

TEST(ProbeNamesTest, PseudoProcessesAreKnownByName)
{
    struct Case {
        const wchar_t* name;
        bool pseudo;
    };
    const Case cases[] = {
        {L"System", true}, {L"SYSTEM", true}, {L"Registry", true}, {L"Idle", true},
        {L"Secure System", true}, {L"Memory Compression", true}, {L"[System Process]", true},
        {L"System.exe", false}, {L"notepad.exe", false}, {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPseudoProcessName(c.name), c.pseudo) << Utf8(c.name);
}

// The slot of the next handle the process opens: handles take the lowest
// free slot, so every handle left open pushes it up.
UINT_PTR NextHandleSlot()
{
    THandleOwner h(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return reinterpret_cast<UINT_PTR>(h.Get()) / 4;
}

TEST(ProbeHandlesTest, SnapshotHandlesDoNotLeak)
{
    // The measure must see handles left open, or the check below could not fail.
    UINT_PTR before = NextHandleSlot();
    THandleOwner events[50];
    for (THandleOwner& h : events)
        h.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_GE(NextHandleSlot(), before + 50) << "the measure does not see open handles";
    for (THandleOwner& h : events)
        h.Reset();

    const DWORD self = GetCurrentProcessId();
    FindRunningProcess(L"warm-up.exe", self);
    before = NextHandleSlot();
    for (int i = 0; i < 300; ++i) {
        FindRunningProcess(L"C:\\nowhere\\nothing-running.exe", self);
        FindRunningProcess(L"explorer.exe", self);
    }
    EXPECT_LT(NextHandleSlot(), before + 20) << "600 probes left handles open";
}

}
