// StartThread's fault handler on x64, which has no handler chain: the
// handler is named in the unwind data of RunGuarded.
#include "runtime/System.h"
#include "runtime/Threads.h"
#include "runtime/ThreadsArch.h"

#if defined(__x86_64__)

// Named as the language handler in RunGuarded's unwind data: the system
// calls it for a fault anywhere in the body or below it. It ends the
// process without unwinding the frames inside. Only the .seh_handler
// directive names it, which the link-time optimiser does not see: "used"
// keeps it.
extern "C" __attribute__((used)) EXCEPTION_DISPOSITION __cdecl
GuardedThreadHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*)
{
    TFaultAction action = DecideFault(record, context);
    if (action != FaultEndProcess)
        return DispositionOf(action);
    FatalExit(FaultExitCode(record->ExceptionCode));
}

// Not inlined: the handler belongs to this function's own unwind entry.
__attribute__((noinline)) DWORD RunGuarded(LPTHREAD_START_ROUTINE body, LPVOID parameter)
{
    // x64 has no handler chain: the handler is found through this
    // function's entry in the unwind tables.
    __asm__(".seh_handler GuardedThreadHandler, @except");
    // After a stack overflow the handler runs on what is left of this
    // thread's stack: keep room there for the system's filter and the end
    // of the process (the x86 handler moves below its frame instead).
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    int slot = EnterGuard();
    DWORD result = body(parameter);
    LeaveGuard(slot);
    // An instruction between the last call and the epilogue: the system
    // takes a return address that points at an epilogue as a frame already
    // leaving, and calls no handler for it.
    __asm__ __volatile__("nop");
    return result;
}

namespace {

// The start of the function that holds code address pc, 0 when it has no
// unwind entry (a leaf function).
DWORD64 FunctionStart(DWORD64 pc)
{
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &imageBase, nullptr);
    return entry ? imageBase + entry->BeginAddress : 0;
}

}

bool FaultInsideCallback(const CONTEXT* context)
{
    FARPROC dispatcher = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "KiUserCallbackDispatcher");
    DWORD64 dispatcherStart = dispatcher ? FunctionStart(reinterpret_cast<DWORD64>(dispatcher)) : 0;
    DWORD64 guardStart = FunctionStart(reinterpret_cast<DWORD64>(&RunGuarded));
    if (!dispatcherStart || !guardStart)
        return false;
    // The thread's information block, read through gs directly: the system
    // header's reader trips a false array-bounds warning of GCC.
    const NT_TIB* tib;
    __asm__("movq %%gs:0x30, %0" : "=r"(tib));
    const DWORD64 stackLow = reinterpret_cast<DWORD64>(tib->StackLimit);
    const DWORD64 stackHigh = reinterpret_cast<DWORD64>(tib->StackBase);
    CONTEXT frame = *context;
    // A bound on the walk: a window procedure's depth is far below it.
    for (int depth = 0; depth < 512; ++depth) {
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(frame.Rip, &imageBase, nullptr);
        DWORD64 start = entry ? imageBase + entry->BeginAddress : 0;
        if (start == dispatcherStart)
            return true;
        if (start == guardStart)
            return false;
        if (frame.Rsp < stackLow || frame.Rsp + sizeof(DWORD64) > stackHigh)
            return false;
        if (entry) {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, frame.Rip, entry, &frame, &handlerData,
                             &establisher, nullptr);
        } else {
            // A leaf function: its return address is on top of the stack.
            frame.Rip = *reinterpret_cast<const DWORD64*>(frame.Rsp);
            frame.Rsp += sizeof(DWORD64);
        }
        if (!frame.Rip)
            return false;
    }
    return false;
}

#endif
