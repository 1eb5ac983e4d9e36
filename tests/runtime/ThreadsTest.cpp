#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "runtime/System.h"
#include "runtime/Threads.h"
#include "support/TestSupport.h"

namespace {

// The program makes its start-up settings before it starts a thread; so
// does every test that starts one.
class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { RuntimeStartup(); }
};

// The child of a death test is a fresh process: the C runtime has put its
// top-level filter in before main, and no test has taken it out yet.
[[noreturn]] void ExitWithTheFiltersSeen()
{
    LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(before);
    RuntimeStartup();
    LPTOP_LEVEL_EXCEPTION_FILTER after = SetUnhandledExceptionFilter(nullptr);
    ExitProcess((before ? 1 : 0) | (after ? 2 : 0));
}

TEST(RuntimeStartupDeathTest, TakesTheCRuntimesFaultFilterOut)
{
    // 1: a filter was there before the start-up and none is after it.
    EXPECT_EXIT(ExitWithTheFiltersSeen(), ::testing::ExitedWithCode(1), "");
}

struct TRunRecord {
    LPVOID Parameter;
    DWORD ThreadId;
};

DWORD WINAPI RecordRun(LPVOID parameter)
{
    TRunRecord* record = static_cast<TRunRecord*>(parameter);
    record->Parameter = parameter;
    record->ThreadId = GetCurrentThreadId();
    return 4711;
}

TEST_F(ThreadsTest, BodyRunsWithItsParameterAndItsResultEndsTheThread)
{
    TRunRecord record = {};
    DWORD threadId = 0;
    THandleOwner hThread(StartThread(nullptr, 0, RecordRun, &record, CREATE_SUSPENDED, &threadId));
    ASSERT_TRUE(hThread.Valid());
    EXPECT_EQ(record.ThreadId, 0u) << "a suspended thread ran";
    ResumeThread(hThread.Get());
    ASSERT_EQ(WaitForSingleObject(hThread.Get(), 30000), WAIT_OBJECT_0) << "the thread did not end";
    DWORD code = 0;
    GetExitCodeThread(hThread.Get(), &code);
    EXPECT_EQ(code, 4711u);
    EXPECT_EQ(record.Parameter, &record);
    EXPECT_EQ(record.ThreadId, threadId);
    EXPECT_NE(threadId, GetCurrentThreadId());
}

// Under Wine the page at address 0 can be written: fault on a page that
// is committed without any access instead.
DWORD WINAPI AccessViolation(LPVOID)
{
    int* volatile p = static_cast<int*>(
        VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
    *p = 1;
    return 0;
}

DWORD WINAPI IntegerDivisionByZero(LPVOID)
{
    // Both operands unknown to the compiler, so that it emits a division.
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int result = dividend / zero;
    return static_cast<DWORD>(result);
}

DWORD WINAPI PrivilegedInstruction(LPVOID)
{
    __asm__ __volatile__("hlt");
    return 0;
}

DWORD WINAPI ArrayBoundsExceeded(LPVOID)
{
    RaiseException(EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 0, 0, nullptr);
    return 0;
}

DWORD WINAPI CodeOutsideTheTable(LPVOID)
{
    RaiseException(0xE0001234, 0, 0, nullptr);
    return 0;
}

volatile bool StopRecursion = false;

int Recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (StopRecursion)
        return frame[0];
    return Recurse(depth + 1) + frame[0];
}

DWORD WINAPI StackOverflow(LPVOID)
{
    return static_cast<DWORD>(Recurse(0));
}

// Written by a clean-up routine: shows whether the end went through
// FatalExit. A fixed name, as a death test's child computes its own paths.
// Each test has a marker of its own: CTest runs the tests side by side.
const char* MarkerTag = "thread";

std::string CleanupMarker()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "zembra-threads-cleanup-" + MarkerTag + ".txt";
}

void WriteCleanupMarker() { WriteBytes(CleanupMarker(), "cleanup ran"); }

class ThreadsDeathTest : public ThreadsTest {};

// Runs body on a thread started with StartThread and waits for it.
void FaultOnStartedThread(LPTHREAD_START_ROUTINE body)
{
    AddCleanup(WriteCleanupMarker);
    THandleOwner hThread(StartThread(nullptr, 0, body, nullptr, 0, nullptr));
    if (hThread.Valid())
        WaitForSingleObject(hThread.Get(), 30000);
}

TEST_F(ThreadsDeathTest, FaultOnAStartedThreadEndsThroughFatalExitWithItsCode)
{
    struct Case {
        const char* fault;
        LPTHREAD_START_ROUTINE body;
        int exitCode;
    };
    const Case cases[] = {
        {"access violation", AccessViolation, 216},
        {"integer division by zero", IntegerDivisionByZero, 200},
        {"privileged instruction", PrivilegedInstruction, 218},
        {"array bounds exceeded", ArrayBoundsExceeded, 201},
        {"code outside the table", CodeOutsideTheTable, 255},
    };
    for (const Case& c : cases) {
        DeleteFileA(CleanupMarker().c_str());
        EXPECT_EXIT(FaultOnStartedThread(c.body), ::testing::ExitedWithCode(c.exitCode), "")
            << c.fault;
        EXPECT_EQ(ReadBytes(CleanupMarker()), "cleanup ran") << c.fault;
    }
    DeleteFileA(CleanupMarker().c_str());
}

DWORD RaisedCode = 0;

// Raised as continuable: a filter that swallowed it would let the thread
// end normally, and the process would not end with the code's exit code.
DWORD WINAPI RaiseTheCode(LPVOID)
{
    RaiseException(RaisedCode, 0, 0, nullptr);
    return 0;
}

// Every code of the table, and codes outside it: the exit code the program
// gives it, and the end of a process in which it is raised on a started
// thread. The C runtime's own filter on x64 goes on after array bounds,
// the floating-point stack check and integer overflow, and after the other
// floating-point faults once a signal handler is set: none may get past.
TEST_F(ThreadsDeathTest, EveryCodeOfTheTableRaisedOnAStartedThreadEndsWithItsExitCode)
{
    struct Case {
        DWORD exception;
        int exitCode;
        bool raised;  // false: checked in the table only (see the row)
    };
    const Case cases[] = {
        {EXCEPTION_ACCESS_VIOLATION, 216, true}, {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 201, true},
        {EXCEPTION_FLT_DENORMAL_OPERAND, 206, true}, {EXCEPTION_FLT_DIVIDE_BY_ZERO, 200, true},
        {EXCEPTION_FLT_INEXACT_RESULT, 207, true}, {EXCEPTION_FLT_INVALID_OPERATION, 207, true},
        {EXCEPTION_FLT_OVERFLOW, 205, true}, {EXCEPTION_FLT_STACK_CHECK, 207, true},
        {EXCEPTION_FLT_UNDERFLOW, 206, true}, {EXCEPTION_INT_DIVIDE_BY_ZERO, 200, true},
        {EXCEPTION_INT_OVERFLOW, 215, true}, {EXCEPTION_PRIV_INSTRUCTION, 218, true},
        // Only the code: a stack that really overflows has a test of its own.
        {EXCEPTION_STACK_OVERFLOW, 202, true},
        // Not raised: Wine's own filter ends the process with 1 for it
        // before the program's handler decides.
        {STATUS_CONTROL_C_EXIT, 217, false},
        // Codes outside the table.
        {EXCEPTION_ILLEGAL_INSTRUCTION, 255, true}, {EXCEPTION_BREAKPOINT, 255, true},
        {0xE0001234, 255, true}, {0, 255, true},
    };
    MarkerTag = "raised";
    for (const Case& c : cases) {
        EXPECT_EQ(FaultExitCode(c.exception), static_cast<unsigned>(c.exitCode))
            << std::hex << "code 0x" << c.exception;
        if (!c.raised)
            continue;
        RaisedCode = c.exception;
        DeleteFileA(CleanupMarker().c_str());
        EXPECT_EXIT(FaultOnStartedThread(RaiseTheCode), ::testing::ExitedWithCode(c.exitCode), "")
            << std::hex << "code 0x" << c.exception;
        EXPECT_EQ(ReadBytes(CleanupMarker()), "cleanup ran") << std::hex << "code 0x" << c.exception;
    }
    DeleteFileA(CleanupMarker().c_str());
}

// What the handler of a frame inside the thread body was called for, in
// order: "search" while the system looks for a handler, "unwind" when the
// stack is unwound past it. Kept in a file, as the death test's child ends.
std::string InnerCalls;

std::string InnerCallsFile()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "zembra-threads-inner-frame.txt";
}

extern "C" EXCEPTION_DISPOSITION ZembraTestInnerHandler(EXCEPTION_RECORD* record, void*,
                                                        CONTEXT*, void*)
{
    bool unwinding = record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND);
    InnerCalls += unwinding ? "unwind " : "search ";
    WriteBytes(InnerCallsFile(), InnerCalls);
    return ExceptionContinueSearch;
}

#if defined(__i386__)
struct TInnerFrame {
    TInnerFrame* Prev;
    void* Handler;
};
#endif

// Raises a code outside the table from a frame that has a handler of its
// own, as the system's frames around a window procedure have.
DWORD WINAPI RaiseInsideAFrameWithAHandler(LPVOID)
{
#if defined(__i386__)
    NT_TIB* tib;
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
    TInnerFrame frame = {reinterpret_cast<TInnerFrame*>(tib->ExceptionList),
                         reinterpret_cast<void*>(ZembraTestInnerHandler)};
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&frame);
    RaiseException(0xE0001234, 0, 0, nullptr);
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame.Prev);
#else
    __asm__(".seh_handler ZembraTestInnerHandler, @unwind, @except");
    RaiseException(0xE0001234, 0, 0, nullptr);
    // Keeps the return address off the epilogue (see GuardedThread).
    __asm__ __volatile__("nop");
#endif
    return 0;
}

TEST_F(ThreadsDeathTest, FramesInsideAreUnwoundBeforeTheEndOnX86Only)
{
    MarkerTag = "inner";
    DeleteFileA(CleanupMarker().c_str());
    DeleteFileA(InnerCallsFile().c_str());
    EXPECT_EXIT(FaultOnStartedThread(RaiseInsideAFrameWithAHandler),
                ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadBytes(CleanupMarker()), "cleanup ran");
#if defined(__i386__)
    EXPECT_EQ(ReadBytes(InnerCallsFile()), "search unwind ");
#else
    EXPECT_EQ(ReadBytes(InnerCallsFile()), "search ");
#endif
    DeleteFileA(CleanupMarker().c_str());
    DeleteFileA(InnerCallsFile().c_str());
}

TEST_F(ThreadsDeathTest, StackOverflowOnAStartedThreadEndsWith202)
{
#if defined(__x86_64__)
    GTEST_SKIP() << "Wine's x64 ends a thread that overflows its stack before any handler "
                    "runs; only real Windows shows this case for the 64-bit program";
#endif
    MarkerTag = "overflow";
    DeleteFileA(CleanupMarker().c_str());
    EXPECT_EXIT(FaultOnStartedThread(StackOverflow), ::testing::ExitedWithCode(202), "");
    EXPECT_EQ(ReadBytes(CleanupMarker()), "cleanup ran");
    DeleteFileA(CleanupMarker().c_str());
}

// The main thread's body inside RunGuarded ends on a fault as a started
// thread's does, through FatalExit with the fault's code, also while a
// window of another thread is up (as the progress window is): the whole
// process goes, and the window with it.
const wchar_t* const MainFaultWindowTitle = L"Zembra threads test: main thread's fault";

DWORD WINAPI ShowWindowAndPump(LPVOID ready)
{
    HWND wnd = CreateWindowExW(0, L"STATIC", MainFaultWindowTitle, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, nullptr, nullptr, nullptr);
    SetEvent(static_cast<HANDLE>(ready));
    MSG msg;
    while (wnd && GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

LPTHREAD_START_ROUTINE MainBody = nullptr;

unsigned RunMainBody()
{
    return MainBody(nullptr);
}

void FaultOnTheMainThreadWithAWindowUp(LPTHREAD_START_ROUTINE body)
{
    AddCleanup(WriteCleanupMarker);
    THandleOwner ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    THandleOwner window(StartThread(nullptr, 0, ShowWindowAndPump, ready.Get(), 0, nullptr));
    WaitForSingleObject(ready.Get(), 30000);
    MainBody = body;
    ExitProcess(RunGuardedEntry(RunMainBody) + 1000);
}

TEST_F(ThreadsDeathTest, FaultOnTheMainThreadEndsTheProcessWithItsCodeAndTakesTheWindow)
{
    struct Case {
        const char* fault;
        LPTHREAD_START_ROUTINE body;
        int exitCode;
    };
    const Case cases[] = {
        {"access violation", AccessViolation, 216},
        {"integer division by zero", IntegerDivisionByZero, 200},
        {"array bounds exceeded", ArrayBoundsExceeded, 201},
        {"code outside the table", CodeOutsideTheTable, 255},
    };
    MarkerTag = "main";
    for (const Case& c : cases) {
        DeleteFileA(CleanupMarker().c_str());
        EXPECT_EXIT(FaultOnTheMainThreadWithAWindowUp(c.body), ::testing::ExitedWithCode(c.exitCode), "")
            << c.fault;
        EXPECT_EQ(ReadBytes(CleanupMarker()), "cleanup ran") << c.fault;
        EXPECT_EQ(FindWindowW(L"STATIC", MainFaultWindowTitle), nullptr) << c.fault << ": the window stayed";
    }
    DeleteFileA(CleanupMarker().c_str());
}

// A window procedure that faults on WM_APP, and on WM_SIZE once armed.
bool FaultOnSize = false;

LRESULT CALLBACK FaultingWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_APP || (msg == WM_SIZE && FaultOnSize))
        AccessViolation(nullptr);
    return DefWindowProcW(wnd, msg, wParam, lParam);
}

HWND FaultingWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FaultingWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZembraFaultingWindow";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

// The three ways the system reaches a window procedure: sent on the
// window's own thread, dispatched from the message loop, and called from
// the system's side while it moves the window (WM_SIZE of SetWindowPos),
// which Wine runs as a callback whose faults it would otherwise ignore.
DWORD WINAPI FaultInASentMessage(LPVOID)
{
    SendMessageW(FaultingWindow(), WM_APP, 0, 0);
    return 1;
}

DWORD WINAPI FaultInADispatchedMessage(LPVOID)
{
    PostMessageW(FaultingWindow(), WM_APP, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 1;
}

DWORD WINAPI FaultInASystemCallback(LPVOID)
{
    HWND wnd = FaultingWindow();
    FaultOnSize = true;
    SetWindowPos(wnd, nullptr, 0, 0, 120, 80, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
}

void FaultInsideAWindowProcedure(LPTHREAD_START_ROUTINE body, bool mainThread)
{
    if (mainThread) {
        AddCleanup(WriteCleanupMarker);
        MainBody = body;
        ExitProcess(RunGuardedEntry(RunMainBody) + 1000);
    }
    FaultOnStartedThread(body);
    ExitProcess(1000);
}

TEST_F(ThreadsDeathTest, FaultInsideAWindowProcedureEndsWithItsCodeOnEitherThread)
{
    struct Case {
        const char* how;
        LPTHREAD_START_ROUTINE body;
    };
    const Case cases[] = {
        {"SendMessageW", FaultInASentMessage},
        {"DispatchMessageW", FaultInADispatchedMessage},
        {"SetWindowPos's WM_SIZE", FaultInASystemCallback},
    };
    MarkerTag = "wndproc";
    for (const Case& c : cases) {
        for (bool mainThread : {true, false}) {
            DeleteFileA(CleanupMarker().c_str());
            EXPECT_EXIT(FaultInsideAWindowProcedure(c.body, mainThread), ::testing::ExitedWithCode(216), "")
                << c.how << (mainThread ? " on the main thread" : " on a started thread");
            EXPECT_EQ(ReadBytes(CleanupMarker()), "cleanup ran") << c.how;
        }
    }
    DeleteFileA(CleanupMarker().c_str());
}

// A handler of a frame inside the body that mends the fault: the page is
// made writable and the write done again.
extern "C" EXCEPTION_DISPOSITION ZembraTestMendingHandler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND) ||
        record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return ExceptionContinueSearch;
    DWORD old = 0;
    VirtualProtect(reinterpret_cast<void*>(record->ExceptionInformation[1]), 1, PAGE_READWRITE, &old);
    return ExceptionContinueExecution;
}

DWORD WINAPI FaultMendedInside(LPVOID)
{
    int* volatile p = static_cast<int*>(
        VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
#if defined(__i386__)
    NT_TIB* tib;
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
    TInnerFrame frame = {reinterpret_cast<TInnerFrame*>(tib->ExceptionList),
                         reinterpret_cast<void*>(ZembraTestMendingHandler)};
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&frame);
    // The frame stays linked around the write: without the barriers the
    // compiler may drop the link, as nothing it knows of reads it.
    __asm__ __volatile__("" ::: "memory");
    *p = 42;
    __asm__ __volatile__("" ::: "memory");
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame.Prev);
#else
    __asm__(".seh_handler ZembraTestMendingHandler, @except");
    *p = 42;
    __asm__ __volatile__("nop");
#endif
    return static_cast<DWORD>(*p);
}

// The handler of faults inside callbacks leaves every other fault to the
// frames: one that a frame inside the body mends goes on, on both threads.
TEST_F(ThreadsDeathTest, FaultThatAFrameInsideMendsGoesOn)
{
    MainBody = FaultMendedInside;
    EXPECT_EXIT(ExitProcess(RunGuardedEntry(RunMainBody)), ::testing::ExitedWithCode(42), "")
        << "on the main thread";
    EXPECT_EXIT(
        {
            THandleOwner hThread(StartThread(nullptr, 0, FaultMendedInside, nullptr, 0, nullptr));
            DWORD code = 0;
            if (hThread.Valid() && WaitForSingleObject(hThread.Get(), 30000) == WAIT_OBJECT_0)
                GetExitCodeThread(hThread.Get(), &code);
            ExitProcess(code);
        },
        ::testing::ExitedWithCode(42), "")
        << "on a started thread";
}

}
