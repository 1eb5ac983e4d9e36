#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "runtime/Owners.h"
#include "runtime/System.h"

namespace {

std::string CleanupTrace;
void FirstCleanup() { CleanupTrace += "1"; }
void SecondCleanup() { CleanupTrace += "2"; }

TEST(SystemTest, ModuleCleanupRunsRoutinesOnceInReverseOrder)
{
    CleanupTrace.clear();
    AddCleanup(FirstCleanup);
    AddCleanup(SecondCleanup);
    ModuleCleanup();
    ModuleCleanup();
    EXPECT_EQ(CleanupTrace, "21");
}

std::string MarkerPath;
void WriteMarker()
{
    THandleOwner marker(CreateFileA(MarkerPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(SystemDeathTest, FatalExitRunsTheCleanupsAndEndsWithItsCode)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The death test child runs this body again: the name must not depend on it.
    MarkerPath = std::string(temp) + "zembra-fatal-marker";
    DeleteFileA(MarkerPath.c_str());
    auto run = [] {
        AddCleanup(WriteMarker);
        FatalExit(5);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(5), "");
    EXPECT_NE(GetFileAttributesA(MarkerPath.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(MarkerPath.c_str());
}

TEST(SystemDeathTest, AssertionEndsWith227)
{
    EXPECT_EXIT(VX_ASSERT(1 + 1 == 3, "test"), ::testing::ExitedWithCode(227), "");
}

}
