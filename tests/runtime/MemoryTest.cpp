#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <windows.h>

#include "runtime/Memory.h"

namespace {

TEST(MemoryTest, ZeroBytesGiveNoBlockAndReleasingNothingDoesNothing)
{
    EXPECT_EQ(GetMem(0), nullptr);
    FreeMem(nullptr);
    EXPECT_EQ(ReallocMem(nullptr, 0), nullptr);
}

TEST(MemoryTest, BlocksComeFromTheLocalHeap)
{
    void* block = GetMem(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LocalSize(reinterpret_cast<HLOCAL>(block)), 100u);
    FreeMem(block);

    // operator new goes the same way, and a 0-byte new still gives a block.
    char* p = new char[0];
    ASSERT_NE(p, nullptr);
    EXPECT_GE(LocalSize(reinterpret_cast<HLOCAL>(p)), 1u);
    delete[] p;
}

TEST(MemoryTest, ResizeKeepsTheSmallerOfOldAndNewSize)
{
    char* block = static_cast<char*>(GetMem(16));
    std::memcpy(block, "0123456789abcdef", 16);
    block = static_cast<char*>(ReallocMem(block, 100000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
    block = static_cast<char*>(ReallocMem(block, 4));
    EXPECT_EQ(std::memcmp(block, "0123", 4), 0);
    EXPECT_EQ(ReallocMem(block, 0), nullptr);
}

TEST(MemoryDeathTest, RefusedRequestEndsWith203)
{
    // Larger than any address space: a 64-bit process may well get 4 GiB.
    EXPECT_EXIT(GetMem(SIZE_MAX - 15), ::testing::ExitedWithCode(203), "");
}

TEST(MemoryDeathTest, RefusedReleaseEndsWith204)
{
    static char notFromTheHeap[64];
    EXPECT_EXIT(FreeMem(notFromTheHeap + 8), ::testing::ExitedWithCode(204), "");
}

}
