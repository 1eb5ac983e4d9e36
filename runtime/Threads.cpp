#include "runtime/Threads.h"

#include "runtime/System.h"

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

// The thread's information block, whose first field heads the thread's
// handler chain. Read through fs directly: the system header's reader trips a
// false array-bounds warning of GCC when optimising for size.
NT_TIB* ThreadInfoBlock()
{
    NT_TIB* tib;
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
    return tib;
}

struct TThreadStart {
    LPTHREAD_START_ROUTINE Body;
    LPVOID Parameter;
};

typedef EXCEPTION_DISPOSITION (__cdecl* THandler)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);

// An entry of the thread's handler chain (fs:0), the record the system
// walks when a fault is dispatched. A stack overflow's record and context
// are kept in it for the report.
struct TExceptionFrame {
    TExceptionFrame* Prev;
    THandler Handler;
    EXCEPTION_RECORD Record;
    CONTEXT Context;
};

// Reached from a stack overflow with esp just below the frame, where the
// stack has room again. The frames inside this one lie in the abandoned
// part of the stack. The fault cannot go on, whatever the filter says.
__attribute__((regparm(1), noreturn)) void StackOverflowLanding(TExceptionFrame* frame)
{
    ThreadInfoBlock()->ExceptionList =
        reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame);
    EXCEPTION_POINTERS pointers = {&frame->Record, &frame->Context};
    UnhandledExceptionFilter(&pointers);
    FatalExit(FaultExitCode(frame->Record.ExceptionCode));
}

EXCEPTION_DISPOSITION __cdecl TopLevelHandler(EXCEPTION_RECORD* record, void* establisher,
                                              CONTEXT* context, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    TExceptionFrame* frame = static_cast<TExceptionFrame*>(establisher);
    if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        // Too little stack is left here for the filter: go on in the landing,
        // on the stack below the frame, as if called from an aligned stack
        // (first argument in eax).
        frame->Record = *record;
        frame->Context = *context;
        context->Esp = ((reinterpret_cast<DWORD>(frame) - 64) & ~15u) - 4;
        context->Eip = reinterpret_cast<DWORD>(StackOverflowLanding);
        context->Eax = reinterpret_cast<DWORD>(frame);
        return ExceptionContinueExecution;
    }
    // The system's filter comes first: it may report the fault or hand it
    // to a debugger; only a fault it leaves to the program ends here.
    EXCEPTION_POINTERS pointers = {record, context};
    LONG action = UnhandledExceptionFilter(&pointers);
    if (action == EXCEPTION_CONTINUE_EXECUTION)
        return ExceptionContinueExecution;
    if (action != EXCEPTION_EXECUTE_HANDLER)
        return ExceptionContinueSearch;
    // Unwind the frames inside this one, so their clean-up runs, then end.
    RtlUnwind(frame, nullptr, record, nullptr);
    FatalExit(FaultExitCode(record->ExceptionCode));
}

DWORD WINAPI GuardedThread(LPVOID parameter)
{
    TThreadStart start = *static_cast<TThreadStart*>(parameter);
    delete static_cast<TThreadStart*>(parameter);

    // The frame is a local linked in by hand rather than with pushes from
    // inline assembly: the compiler addresses locals and outgoing arguments
    // relative to esp and would not know about such pushes.
    NT_TIB* tib = ThreadInfoBlock();
    TExceptionFrame frame;
    frame.Prev = reinterpret_cast<TExceptionFrame*>(tib->ExceptionList);
    frame.Handler = TopLevelHandler;
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&frame);

    DWORD result = start.Body(start.Parameter);

    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame.Prev);
    return result;
}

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
