// StartThread's fault handler on x86: a frame of the thread's handler chain
// (fs:0) around the body (RunGuarded).
#include "runtime/System.h"
#include "runtime/Threads.h"
#include "runtime/ThreadsArch.h"

#if defined(__i386__)

namespace {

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
// part of the stack and are not unwound. The fault cannot go on, whatever
// the filter says.
__attribute__((regparm(1), noreturn)) void StackOverflowLanding(TExceptionFrame* frame)
{
    ThreadInfoBlock()->ExceptionList =
        reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame);
    OfferToSystemFilter(&frame->Record, &frame->Context);
    FatalExit(FaultExitCode(frame->Record.ExceptionCode));
}

}

extern "C" EXCEPTION_DISPOSITION __cdecl GuardedThreadHandler(EXCEPTION_RECORD* record,
                                                              void* establisher,
                                                              CONTEXT* context, void*)
{
    TExceptionFrame* frame = static_cast<TExceptionFrame*>(establisher);
    if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW && !IsUnwindPass(record)) {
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
    TFaultAction action = DecideFault(record, context);
    if (action != FaultEndProcess)
        return DispositionOf(action);
    // Unwind the frames inside this one, so that their unwind handlers run,
    // then end.
    RtlUnwind(frame, nullptr, record, nullptr);
    FatalExit(FaultExitCode(record->ExceptionCode));
}

DWORD RunGuarded(LPTHREAD_START_ROUTINE body, LPVOID parameter)
{
    // The frame is a local linked in by hand rather than with pushes from
    // inline assembly: the compiler addresses locals and outgoing arguments
    // relative to esp and would not know about such pushes.
    NT_TIB* tib = ThreadInfoBlock();
    TExceptionFrame frame;
    frame.Prev = reinterpret_cast<TExceptionFrame*>(tib->ExceptionList);
    frame.Handler = GuardedThreadHandler;
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(&frame);
    int slot = EnterGuard();

    DWORD result = body(parameter);

    LeaveGuard(slot);
    tib->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(frame.Prev);
    return result;
}

bool FaultInsideCallback(const CONTEXT*)
{
    // ntdll's image: the callback dispatcher's frame is the only one of
    // ntdll's between a window procedure and RunGuarded's frame.
    const BYTE* ntdll = reinterpret_cast<const BYTE*>(GetModuleHandleW(L"ntdll.dll"));
    if (!ntdll)
        return false;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(ntdll);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(ntdll + dos->e_lfanew);
    const DWORD ntdllLow = reinterpret_cast<DWORD>(ntdll);
    const DWORD ntdllHigh = ntdllLow + nt->OptionalHeader.SizeOfImage;
    NT_TIB* tib = ThreadInfoBlock();
    const DWORD stackLow = reinterpret_cast<DWORD>(tib->StackLimit);
    const DWORD stackHigh = reinterpret_cast<DWORD>(tib->StackBase);
    const TExceptionFrame* frame = reinterpret_cast<const TExceptionFrame*>(tib->ExceptionList);
    for (int depth = 0; depth < 512; ++depth) {
        DWORD at = reinterpret_cast<DWORD>(frame);
        if (at < stackLow || at + 2 * sizeof(DWORD) > stackHigh)
            return false;
        if (frame->Handler == GuardedThreadHandler)
            return false;
        DWORD handler = reinterpret_cast<DWORD>(frame->Handler);
        if (handler >= ntdllLow && handler < ntdllHigh)
            return true;
        frame = frame->Prev;
    }
    return false;
}

#endif
