// StartThread's fault handler on x64, which has no handler chain: the
// handler is named in the unwind data of the thread's start function.
#include "runtime/System.h"
#include "runtime/Threads.h"
#include "runtime/ThreadsArch.h"

#if defined(__x86_64__)

// Named as the language handler in GuardedThread's unwind data: the system
// calls it for a fault anywhere in the thread body or below it. It ends the
// process without unwinding the frames inside.
extern "C" EXCEPTION_DISPOSITION __cdecl GuardedThreadHandler(EXCEPTION_RECORD* record, void*,
                                                              CONTEXT* context, void*)
{
    TFaultAction action = DecideFault(record, context);
    if (action != FaultEndProcess)
        return DispositionOf(action);
    FatalExit(FaultExitCode(record->ExceptionCode));
}

DWORD WINAPI GuardedThread(LPVOID parameter)
{
    // x64 has no handler chain: the handler is found through this
    // function's entry in the unwind tables.
    __asm__(".seh_handler GuardedThreadHandler, @except");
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

#endif
