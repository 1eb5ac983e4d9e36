// Where the progress window of the real kelvo.exe opens under Wine when
// other runs have theirs open: never on top of another, inside the work
// area, cascaded down and to the right from the centre.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "resources/resource.h"
#include "support/TestSupport.h"

namespace {

const DWORD BoundMs = 60000;

class WindowPlaceTest : public TKelvoRunTest<std::wstring> {
protected:
    void SetUp() override { SetUpRun(L"place", L"zplace", "exit"); }
};

// Two runs started at once, each waiting (/P) for a program that stays:
// both windows show, at different places, each inside the work area and
// a whole number of cascade steps down and to the right of the centre.
TEST_F(WindowPlaceTest, TwoRunsStartedAtOnceOpenTheirWindowsApart)
{
    const std::wstring doc = dir + L"stays.txt";
    WriteBytes(doc, "document");
    const std::wstring command = Kelvo(L"/P /X:" + Quoted(exe) + L" /B:--mode=forever " + Quoted(doc) + L" " +
                                       Quoted(doc));
    TRun runs[2];
    for (TRun& run : runs)
        ASSERT_TRUE(run.kelvo.Start(command));
    RECT places[2] = {};
    for (int i = 0; i < 2; ++i) {
        runs[i].window = WaitForWindowW(runs[i].kelvo.Pid(), L"#32770", L"Zembra", BoundMs);
        ASSERT_NE(runs[i].window, nullptr) << "run " << i << " showed no window";
        GetWindowRect(runs[i].window, &places[i]);
    }
    // A step is the caption's and the frame's height above the client area.
    POINT client = {0, 0};
    ClientToScreen(runs[0].window, &client);
    const LONG step = client.y - places[0].top;
    ASSERT_GT(step, 0);
    EXPECT_TRUE(labs(places[0].left - places[1].left) >= step / 2 || labs(places[0].top - places[1].top) >= step / 2)
        << "both windows at " << places[0].left << "," << places[0].top;
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    for (int i = 0; i < 2; ++i) {
        const RECT& p = places[i];
        EXPECT_TRUE(p.left >= work.left && p.top >= work.top && p.right <= work.right && p.bottom <= work.bottom)
            << "run " << i << ": (" << p.left << "," << p.top << ")-(" << p.right << "," << p.bottom
            << ") is not inside the work area";
        // Other tests' windows may stand at the first places: whole steps.
        const LONG dx = p.left - (work.left + work.right - (p.right - p.left)) / 2;
        const LONG dy = p.top - (work.top + work.bottom - (p.bottom - p.top)) / 2;
        const LONG steps = (dx + step / 2) / step;
        EXPECT_GE(steps, 0) << "run " << i << ": " << dx << "," << dy << " from the centred place";
        EXPECT_NEAR(dx, steps * step, 1) << "run " << i << ": " << dx << "," << dy << " from the centred place";
        EXPECT_NEAR(dy, steps * step, 1) << "run " << i << ": " << dx << "," << dy << " from the centred place";
    }
    for (TRun& run : runs) {
        Click(run.window, IDC_CANCEL);
        DWORD code = 1;
        EXPECT_TRUE(run.kelvo.Wait(BoundMs, &code)) << "a run did not end on Cancel";
        EXPECT_EQ(code, 0u);
    }
}

}
