#include "runtime/System.h"

#include <windows.h>

namespace {
const int MaxCleanups = 32;
TCleanupProc Cleanups[MaxCleanups];
int CleanupCount = 0;
}

TAssertInfo LastAssert;

void RuntimeStartup()
{
    // The C runtime's filter, which the system's filter calls, goes on after
    // some faults (array bounds and several floating-point ones on x64) as if
    // they had not happened.
    SetUnhandledExceptionFilter(nullptr);
}

void AddCleanup(TCleanupProc proc)
{
    if (CleanupCount < MaxCleanups)
        Cleanups[CleanupCount++] = proc;
}

void ModuleCleanup()
{
    // Each routine is taken off the table before it runs, so that a fatal
    // end from inside a clean-up routine does not run it again.
    while (CleanupCount > 0) {
        TCleanupProc proc = Cleanups[--CleanupCount];
        proc();
    }
}

void FatalExit(unsigned code)
{
    ModuleCleanup();
    ExitProcess(code);
}

void AssertFailed(const char* message, const char* module, int line)
{
    LastAssert.Message = message;
    LastAssert.Module = module;
    LastAssert.Line = line;
    FatalExit(AssertExitCode);
}
