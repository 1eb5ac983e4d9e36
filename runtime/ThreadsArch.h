// What StartThread's fault handling shares between its two halves: the
// architecture's own handler and thread start (runtime/Threads_x86.cpp,
// runtime/Threads_x64.cpp) and the decision every handler takes in the same
// way (runtime/Threads.cpp).
//
// A fault that the system's filter leaves to the program ends the process
// through FatalExit with FaultExitCode, so the clean-up routines run. The
// x86 handler first unwinds the frames inside the thread body (RtlUnwind
// calls the unwind handler of each frame there that has one: the program's
// own frames have none, as it has no exceptions and registers no handlers;
// the system's may, around a callback such as a window procedure). The x64
// handler, and the x86 one after a stack overflow, end the process without
// unwinding them.
#pragma once

#include <windows.h>

// What StartThread hands its new thread: the body and its parameter.
struct TThreadStart {
    LPTHREAD_START_ROUTINE Body;
    LPVOID Parameter;
};

// The thread function that StartThread creates: takes and frees the
// TThreadStart in parameter and runs the body through RunGuarded.
DWORD WINAPI GuardedThread(LPVOID parameter);
// The architecture's handler of the faults in RunGuarded's body: a frame of
// the thread's handler chain on x86, the language handler named in
// RunGuarded's unwind data on x64 (by this name, hence extern "C").
extern "C" EXCEPTION_DISPOSITION __cdecl GuardedThreadHandler(EXCEPTION_RECORD* record,
                                                              void* establisher,
                                                              CONTEXT* context, void* dispatcher);

// What a thread's handler does with a fault the system hands it.
enum TFaultAction {
    // Not the handler's to decide: an unwinding pass, or the filter asks to
    // go on searching for a handler further out.
    FaultPassOn,
    // The filter has dealt with it: execution goes on where it stopped.
    FaultGoOn,
    // The filter leaves it to the program: the process ends.
    FaultEndProcess,
};

// Offers the fault to the system's filter, which comes first: it may report
// the fault or hand it to a debugger. Returns the filter's answer.
LONG OfferToSystemFilter(EXCEPTION_RECORD* record, CONTEXT* context);
// The decision both handlers take: an unwinding pass is passed on unasked,
// anything else is offered to the system's filter.
TFaultAction DecideFault(EXCEPTION_RECORD* record, CONTEXT* context);
// What the handler returns to the system for FaultPassOn and FaultGoOn.
EXCEPTION_DISPOSITION DispositionOf(TFaultAction action);
// RunGuarded's bracket around the body: marks the calling thread as one
// that runs inside the handler (and, the first time, adds the handler of
// faults inside callbacks); the result is handed back to LeaveGuard.
int EnterGuard();
void LeaveGuard(int slot);

// True when the fault was raised inside a window procedure (or another
// callback) that the system called from its own side, below RunGuarded's
// frame on this thread: Wine ends the search for a handler at the callback's
// edge and goes on as if nothing had happened, so the handler above is never
// asked. x64: the frames from the fault up to RunGuarded's are unwound until
// one is ntdll's KiUserCallbackDispatcher; x86: the thread's handler chain
// holds a frame of ntdll's (the callback dispatcher's) before RunGuarded's.
bool FaultInsideCallback(const CONTEXT* context);

// True in the passes that unwind the stack rather than look for a handler.
inline bool IsUnwindPass(const EXCEPTION_RECORD* record)
{
    return (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
}
