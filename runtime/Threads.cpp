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
