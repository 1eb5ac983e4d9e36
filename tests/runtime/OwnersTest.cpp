#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/Owners.h"

namespace {

// The handles a counting owner closed, in order.
std::vector<HANDLE> Closed;
BOOL WINAPI CountingClose(HANDLE h)
{
    Closed.push_back(h);
    return TRUE;
}

HANDLE Fake(UINT_PTR n) { return reinterpret_cast<HANDLE>(0x1000 + n); }

bool IsOpen(HANDLE h)
{
    DWORD flags;
    return GetHandleInformation(h, &flags) != FALSE;
}

TEST(HandleOwnerTest, ClosesTheRealHandleItHoldsWhenItGoesOutOfScope)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    {
        THandleOwner owner(event);
        EXPECT_TRUE(owner.Valid());
        EXPECT_EQ(owner.Get(), event);
        EXPECT_TRUE(IsOpen(event));
    }
    EXPECT_FALSE(IsOpen(event)) << "the owner left its handle open";
}

TEST(HandleOwnerTest, NullAndTheInvalidHandleValueAreNoHandle)
{
    const HANDLE none[] = {nullptr, INVALID_HANDLE_VALUE};
    Closed.clear();
    for (HANDLE h : none) {
        THandleOwner owner(h, CountingClose);
        EXPECT_FALSE(owner.Valid()) << h;
        owner.Reset();
    }
    EXPECT_TRUE(Closed.empty()) << "a value meaning no handle was closed";
}

struct OwnerCase {
    const char* name;
    void (*act)();
    std::vector<HANDLE> closed;  // in order, Fake(n) standing for handle n
};

const OwnerCase OwnerCases[] = {
    {"destroyed: closes once", [] { THandleOwner owner(Fake(1), CountingClose); }, {Fake(1)}},
    {"released: closes nothing",
     [] {
         THandleOwner owner(Fake(1), CountingClose);
         EXPECT_EQ(owner.Release(), Fake(1));
         EXPECT_FALSE(owner.Valid());
     },
     {}},
    {"reset: closes the old handle, then the new one at the end",
     [] {
         THandleOwner owner(Fake(1), CountingClose);
         owner.Reset(Fake(2));
         EXPECT_EQ(Closed, std::vector<HANDLE>{Fake(1)});
     },
     {Fake(1), Fake(2)}},
    {"moved: only the new owner closes, once",
     [] {
         THandleOwner first(Fake(1), CountingClose);
         THandleOwner second(std::move(first));
         EXPECT_FALSE(first.Valid());
         EXPECT_EQ(second.Get(), Fake(1));
     },
     {Fake(1)}},
    {"move-assigned: the target's old handle is closed, the moved one once",
     [] {
         THandleOwner target(Fake(1), CountingClose);
         THandleOwner source(Fake(2), CountingClose);
         target = std::move(source);
         EXPECT_EQ(Closed, std::vector<HANDLE>{Fake(1)});
     },
     {Fake(1), Fake(2)}},
};

TEST(HandleOwnerTest, ClosesEachHandleOnceAtTheRightStep)
{
    for (const OwnerCase& c : OwnerCases) {
        Closed.clear();
        c.act();
        EXPECT_EQ(Closed, c.closed) << c.name;
    }
}

// A close that fails as the system's does for a handle it will not close.
BOOL WINAPI FailingClose(HANDLE h)
{
    Closed.push_back(h);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

TEST(HandleOwnerTest, CloseReportsAFailedCloseAndHoldsNoHandleAfter)
{
    struct Case {
        const char* name;
        HANDLE h;
        TCloseHandleProc close;
        bool closed;
        std::vector<HANDLE> calls;
    };
    const Case cases[] = {
        {"a close that succeeds", Fake(1), CountingClose, true, {Fake(1)}},
        {"a close that fails", Fake(2), FailingClose, false, {Fake(2)}},
        {"null: nothing to close", nullptr, FailingClose, true, {}},
        {"the invalid-handle value: nothing to close", INVALID_HANDLE_VALUE, FailingClose, true, {}},
    };
    for (const Case& c : cases) {
        Closed.clear();
        {
            THandleOwner owner(c.h, c.close);
            SetLastError(0);
            EXPECT_EQ(owner.Close(), c.closed) << c.name;
            if (!c.closed) {
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.name;
            }
            EXPECT_FALSE(owner.Valid()) << c.name << ": the owner still holds a handle";
        }
        EXPECT_EQ(Closed, c.calls) << c.name << " (closed again at the end?)";
    }
}

// A system module that this test program has not loaded by itself.
const wchar_t* SpareModule()
{
    static const wchar_t* const candidates[] = {L"hid.dll", L"msimg32.dll", L"wtsapi32.dll",
                                                 L"dciman32.dll"};
    for (const wchar_t* name : candidates)
        if (!GetModuleHandleW(name))
            return name;
    return nullptr;
}

TEST(ModuleOwnerTest, FreesTheModuleUnlessReleased)
{
    const wchar_t* const spare = SpareModule();
    ASSERT_NE(spare, nullptr) << "every candidate module is loaded already";
    {
        TModuleOwner owner(LoadLibraryW(spare));
        ASSERT_NE(owner.Get(), nullptr);
        EXPECT_NE(GetModuleHandleW(spare), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW(spare), nullptr) << "the owner did not free its module";

    HMODULE kept;
    {
        TModuleOwner owner(LoadLibraryW(spare));
        kept = owner.Release();
    }
    EXPECT_NE(GetModuleHandleW(spare), nullptr) << "a released module was freed";
    FreeLibrary(kept);
}

CRITICAL_SECTION Section;

DWORD WINAPI TryTheSection(LPVOID)
{
    if (!TryEnterCriticalSection(&Section))
        return 0;
    LeaveCriticalSection(&Section);
    return 1;
}

// The exit code of body run on a thread of its own; 2 when it did not run.
DWORD OnOtherThread(LPTHREAD_START_ROUTINE body)
{
    THandleOwner thread(CreateThread(nullptr, 0, body, nullptr, 0, nullptr));
    if (!thread.Valid())
        return 2;
    DWORD code = 2;
    if (WaitForSingleObject(thread.Get(), 10000) == WAIT_OBJECT_0)
        GetExitCodeThread(thread.Get(), &code);
    return code;
}

// 1 when another thread could take Section, 0 when it was held.
DWORD OtherThreadTakes() { return OnOtherThread(TryTheSection); }

TEST(ScopedLockTest, HoldsTheSectionForItsScopeOnly)
{
    InitializeCriticalSection(&Section);
    {
        TScopedLock lock(Section);
        EXPECT_EQ(OtherThreadTakes(), 0u) << "the section was not held inside the scope";
    }
    EXPECT_EQ(OtherThreadTakes(), 1u) << "the section was still held after the scope";
    DeleteCriticalSection(&Section);
}

DWORD WINAPI TryLockSection(LPVOID)
{
    TTryLock lock(Section);
    return lock.Held() ? 1 : 0;
}

// 1 when a TTryLock on another thread took Section, 0 when it found it held.
DWORD OtherThreadTryLocks() { return OnOtherThread(TryLockSection); }

TEST(TryLockTest, TakesAFreeSectionForItsScopeAndNeverWaits)
{
    InitializeCriticalSection(&Section);
    {
        TTryLock lock(Section);
        ASSERT_TRUE(lock.Held()) << "a free section was not taken";
        EXPECT_EQ(OtherThreadTakes(), 0u) << "the section was not held inside the scope";
        EXPECT_EQ(OtherThreadTryLocks(), 0u) << "a second holder took a held section";
    }
    EXPECT_EQ(OtherThreadTakes(), 1u) << "the section was still held after the scope";
    // Free again: another thread's holder takes it and gives it back.
    EXPECT_EQ(OtherThreadTryLocks(), 1u) << "a free section was not taken";
    EXPECT_EQ(OtherThreadTakes(), 1u) << "the other thread's holder kept the section";
    DeleteCriticalSection(&Section);
}

}
