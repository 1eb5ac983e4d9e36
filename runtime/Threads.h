// Thread creation with the program's top-level fault handler around the
// thread body, and the same handler around the main thread's body: a
// processor fault there, also one inside a window procedure that the system
// calls back from its own code, ends the process with an exit code chosen by
// the fault.
#pragma once

#include <windows.h>

// CreateThread with the body run inside the fault handler. The fault goes
// to the system's filter first: RuntimeStartup (runtime/System.h) must have
// taken the C runtime's filter out, or some faults on x64 go on unnoticed.
HANDLE StartThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                   LPTHREAD_START_ROUTINE body, LPVOID parameter, DWORD flags, LPDWORD threadId);

// Runs body(parameter) on the calling thread inside the same fault handler
// as StartThread's threads, and returns its result: the main thread's body.
DWORD RunGuarded(LPTHREAD_START_ROUTINE body, LPVOID parameter);
// The same for a program entry that takes nothing and returns its exit code.
unsigned RunGuardedEntry(unsigned (*entry)());

// The exit code for a fault's exception code (216 for an access violation,
// 255 for a code not in the table).
unsigned FaultExitCode(DWORD exceptionCode);
