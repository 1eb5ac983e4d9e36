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

struct TThreadStart {
    LPTHREAD_START_ROUTINE Body;
    LPVOID Parameter;
};

// The system's filter comes first: it may report the fault or hand it to a
// debugger. Tells what the handler does next.
LONG OfferToSystemFilter(EXCEPTION_RECORD* record, CONTEXT* context)
{
    EXCEPTION_POINTERS pointers = {record, context};
    return UnhandledExceptionFilter(&pointers);
}

#if defined(__i386__)

// The thread's information block, whose first field heads the thread's
// handler chain. Read through fs directly: the system header's reader trips a
// false array-bounds warning of GCC when optimising for size.
NT_TIB* ThreadInfoBlock()
{
    NT_TIB* tib;
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
    return tib;
}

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
    OfferToSystemFilter(&frame->Record, &frame->Context);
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
    LONG action = OfferToSystemFilter(record, context);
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

#elif defined(__x86_64__)

// Named as the language handler in GuardedThread's unwind data: the system
// calls it for a fault anywhere in the thread body or below it. The frames
// inside hold no clean-up of their own (the program has no exceptions and
// no handlers), so the process ends from here.
extern "C" EXCEPTION_DISPOSITION ZembraThreadHandler(EXCEPTION_RECORD* record, void*,
                                                     CONTEXT* context, void*)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    LONG action = OfferToSystemFilter(record, context);
    if (action == EXCEPTION_CONTINUE_EXECUTION)
        return ExceptionContinueExecution;
    if (action != EXCEPTION_EXECUTE_HANDLER)
        return ExceptionContinueSearch;
    FatalExit(FaultExitCode(record->ExceptionCode));
}

DWORD WINAPI GuardedThread(LPVOID parameter)
{
    // x64 has no handler chain: the handler is found through this
    // function's entry in the unwind tables.
    __asm__(".seh_handler ZembraThreadHandler, @except");
    // After a stack overflow the handler runs on what is left of this
    // thread's stack: keep room there for the system's filter and the end
    // of the process (the x86 handler moves below its frame instead).
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    TThreadStart start = *static_cast<TThreadStart*>(parameter);
    delete static_cast<TThreadStart*>(parameter);

    DWORD result = start.Body(start.Parameter);
    // An instruction between the call and the epilogue: the system takes a
    // return address that points at an epilogue as a frame already leaving,
    // and calls no handler for it. It also keeps the call from becoming a
    // jump that takes this frame off the stack.
    __asm__ __volatile__("nop");
    return result;
}

#else
#error "StartThread has a fault handler for x86 and x64 only"
#endif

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
    // The C runtime's top-level filter, which the system's filter calls,
    // goes on after some faults (array bounds and several floating-point
    // ones on x64) as if they had not happened: the system's own handling
    // decides instead.
    SetUnhandledExceptionFilter(nullptr);
    TThreadStart* start = new TThreadStart{body, parameter};
    HANDLE hThread = CreateThread(security, stackSize, GuardedThread, start, flags, threadId);
    // Without a thread nobody else frees the start record.
    if (!hThread)
        delete start;
    return hThread;
}
