#include "runtime/Threads.h"

#include "runtime/System.h"
#include "runtime/ThreadsArch.h"

#if !defined(__i386__) && !defined(__x86_64__)
#error "StartThread has a fault handler for x86 and x64 only"
#endif

namespace {

struct TFaultCode {
    DWORD Exception;
    unsigned ExitCode;
};

const TFaultCode FaultCodes[] = {
    {EXCEPTION_ACCESS_VIOLATION, 216},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 201},
    {EXCEPTION_FLT_DENORMAL_OPERAND, 206},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, 200},
    {EXCEPTION_FLT_INEXACT_RESULT, 207},
    {EXCEPTION_FLT_INVALID_OPERATION, 207},
    {EXCEPTION_FLT_OVERFLOW, 205},
    {EXCEPTION_FLT_STACK_CHECK, 207},
    {EXCEPTION_FLT_UNDERFLOW, 206},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, 200},
    {EXCEPTION_INT_OVERFLOW, 215},
    {EXCEPTION_PRIV_INSTRUCTION, 218},
    {EXCEPTION_STACK_OVERFLOW, 202},
    {STATUS_CONTROL_C_EXIT, 217},
};

const unsigned OtherFaultExitCode = 255;

// The threads that run inside RunGuarded now, by id (0: a free place). Two
// threads use it in the program; more places serve the tests.
const int MaxGuardedThreads = 16;
volatile LONG GuardedThreadIds[MaxGuardedThreads];
volatile LONG CallbackHandlerAdded = 0;

bool OnGuardedThread()
{
    LONG self = static_cast<LONG>(GetCurrentThreadId());
    for (volatile LONG& id : GuardedThreadIds)
        if (id == self)
            return true;
    return false;
}

// The processor faults that the handler of faults inside callbacks takes:
// those of the table, but for a stack overflow (too little stack is left to
// walk it) and control-C (no processor fault).
bool CallbackFault(DWORD code)
{
    return code != EXCEPTION_STACK_OVERFLOW && code != STATUS_CONTROL_C_EXIT &&
           FaultExitCode(code) != OtherFaultExitCode;
}

// A vectored handler, which the system asks before any frame's handler: it
// takes only a fault that Wine would otherwise end at a callback's edge and
// leave unreported (see FaultInsideCallback), on a thread inside RunGuarded,
// and decides it as RunGuarded's handler would. Every other fault goes on to
// the frames' handlers as before.
LONG CALLBACK CallbackFaultHandler(EXCEPTION_POINTERS* pointers)
{
    EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (!CallbackFault(record->ExceptionCode) || !OnGuardedThread() ||
        !FaultInsideCallback(pointers->ContextRecord))
        return EXCEPTION_CONTINUE_SEARCH;
    TFaultAction action = DecideFault(record, pointers->ContextRecord);
    if (action == FaultGoOn)
        return EXCEPTION_CONTINUE_EXECUTION;
    if (action != FaultEndProcess)
        return EXCEPTION_CONTINUE_SEARCH;
    FatalExit(FaultExitCode(record->ExceptionCode));
}

}

int EnterGuard()
{
    if (InterlockedCompareExchange(&CallbackHandlerAdded, 1, 0) == 0)
        AddVectoredExceptionHandler(0, CallbackFaultHandler);
    LONG self = static_cast<LONG>(GetCurrentThreadId());
    for (int i = 0; i < MaxGuardedThreads; ++i)
        if (InterlockedCompareExchange(&GuardedThreadIds[i], self, 0) == 0)
            return i;
    return -1;
}

void LeaveGuard(int slot)
{
    if (slot >= 0)
        InterlockedExchange(&GuardedThreadIds[slot], 0);
}

DWORD WINAPI GuardedThread(LPVOID parameter)
{
    TThreadStart start = *static_cast<TThreadStart*>(parameter);
    delete static_cast<TThreadStart*>(parameter);
    return RunGuarded(start.Body, start.Parameter);
}

namespace {

unsigned (*GuardedEntry)();

DWORD WINAPI RunEntry(LPVOID)
{
    return GuardedEntry();
}

}

unsigned RunGuardedEntry(unsigned (*entry)())
{
    GuardedEntry = entry;
    return RunGuarded(RunEntry, nullptr);
}

LONG OfferToSystemFilter(EXCEPTION_RECORD* record, CONTEXT* context)
{
    EXCEPTION_POINTERS pointers = {record, context};
    return UnhandledExceptionFilter(&pointers);
}

TFaultAction DecideFault(EXCEPTION_RECORD* record, CONTEXT* context)
{
    if (IsUnwindPass(record))
        return FaultPassOn;
    LONG action = OfferToSystemFilter(record, context);
    if (action == EXCEPTION_CONTINUE_EXECUTION)
        return FaultGoOn;
    if (action != EXCEPTION_EXECUTE_HANDLER)
        return FaultPassOn;
    return FaultEndProcess;
}

EXCEPTION_DISPOSITION DispositionOf(TFaultAction action)
{
    return action == FaultGoOn ? ExceptionContinueExecution : ExceptionContinueSearch;
}

unsigned FaultExitCode(DWORD exceptionCode)
{
    for (const TFaultCode& f : FaultCodes)
        if (f.Exception == exceptionCode)
            return f.ExitCode;
    return OtherFaultExitCode;
}

HANDLE StartThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                   LPTHREAD_START_ROUTINE body, LPVOID parameter, DWORD flags, LPDWORD threadId)
{
    TThreadStart* start = new TThreadStart{body, parameter};
    HANDLE hThread = CreateThread(security, stackSize, GuardedThread, start, flags, threadId);
    // Without a thread nobody else frees the start record.
    if (!hThread)
        delete start;
    return hThread;
}
