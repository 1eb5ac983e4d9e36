#include <gtest/gtest.h>

#include <windows.h>

#include "app/ProgressWnd.h"
#include "support/TestSupport.h"

namespace {

// The program makes its start-up settings before it starts the progress
// thread; so does this test program, in every child process too.
::testing::Environment* const StartupEnvironment = AddRuntimeStartupEnvironment();

int ThreadCount()
{
    int count = 0;
    for (const THREADENTRY32& entry : ThreadList())
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    return count;
}

// This test program carries no dialog resource, so the dialog cannot be
// created: the start still returns, the run goes on without a window, and
// the progress thread ends instead of polling.
TEST(ProgressWndNoDialogTest, StartReturnsWithoutWindowAndNothingSpins)
{
    const char* var = "ZEMBRA_PROGRESS_SCENARIO";
    if (EnvText(var).empty()) {
        long code = RunTestInChild(var, "no dialog");
        EXPECT_EQ(code, 0) << (code == -2 ? "StartProgressWindow did not return" : "see above");
        return;
    }
    ASSERT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(5)), nullptr);
    int threads = ThreadCount();
    ASSERT_GT(threads, 0);

    StartProgressWindow();
    EXPECT_EQ(hProgressWnd, nullptr);
    // The thread gave the lock back before it ended (not abandoned).
    EXPECT_EQ(WaitForSingleObject(hReadyMutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(hReadyMutex);
    ASSERT_NE(hCancelEvent, nullptr);
    EXPECT_NE(WaitForSingleObject(hCancelEvent, 0), WAIT_OBJECT_0) << "the run would stop";
    ProgressSetText(L"\"C:\\a.txt\"");
    ProgressSetPos(1);
    ProgressSetRange(2);

    DWORD start = GetTickCount();
    while (ThreadCount() > threads && GetTickCount() - start < 10000)
        Sleep(10);
    EXPECT_EQ(ThreadCount(), threads) << "the progress thread is still running";
}

}
