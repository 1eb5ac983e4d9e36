// The process's start-up settings and its orderly and fatal ends: clean-up
// routines, FatalExit and the assertion that ends the process with exit
// code 227.
#pragma once

// kernel32 declares a FatalExit(int) of its own, which a call with an int
// argument would pick over ours, skipping the clean-up. windows.h is read
// here first, so that the name below means the program's routine everywhere.
#include <windows.h>
#define FatalExit ProgramFatalExit

// The runtime's process-wide settings, made once at the start of the
// program before anything else runs: takes the C runtime's top-level fault
// filter out, so that a fault on a thread of StartThread is decided by the
// system's filter alone.
void RuntimeStartup();

typedef void (*TCleanupProc)();

// Registers a module's clean-up routine; routines run in reverse order of
// registration on every orderly end, normal or fatal.
void AddCleanup(TCleanupProc proc);
// Runs the registered clean-up routines once, the last registered first.
void ModuleCleanup();

// Ends the process at once with the given exit code, after ModuleCleanup,
// without unwinding the stack. The normal end goes the same way with 0.
[[noreturn]] void FatalExit(unsigned code);

const unsigned AssertExitCode = 227;

// A failed assertion: carries its message, module and line, shows nothing,
// and ends the process with exit code 227.
[[noreturn]] void AssertFailed(const char* message, const char* module, int line);

#define VX_ASSERT(cond, module) \
    do { if (!(cond)) AssertFailed("Assertion failure", module, __LINE__); } while (0)
#define VX_ASSERT_MSG(cond, message, module) \
    do { if (!(cond)) AssertFailed(message, module, __LINE__); } while (0)

// The last failed assertion, kept in memory only (for a debugger to read).
struct TAssertInfo {
    const char* Message;
    const char* Module;
    int Line;
};
extern TAssertInfo LastAssert;
