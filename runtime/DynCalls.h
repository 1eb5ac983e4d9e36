// Functions found at run time instead of imported: shell32's association
// lookup and shell start, shlwapi's association query, ole32's apartment
// calls and object creation (for the taskbar button's progress), and
// kernel32's Toolhelp process walk. Each pointer has the system header's
// own type and is null until its module is loaded (or when the module lacks
// it).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

enum TDynModule { DynShell32, DynKernel32, DynShlwapi, DynOle32, DynModuleCount };

// Every function of the table, once: X(module, name) gives the pointer
// Dyn<name>, of the type of the system's declaration of name, found in the
// module Dyn<module> under that name.
#define DYN_CALLS(X)                      \
    X(Shell32, FindExecutableW)           \
    X(Shell32, ShellExecuteExW)           \
    X(Kernel32, CreateToolhelp32Snapshot) \
    X(Kernel32, Process32FirstW)          \
    X(Kernel32, Process32NextW)           \
    X(Shlwapi, AssocQueryStringW)         \
    X(Ole32, CoInitializeEx)              \
    X(Ole32, CoCreateInstance)            \
    X(Ole32, CoUninitialize)

#define DYN_CALL_DECLARE(module, name) extern decltype(&::name) Dyn##name;
DYN_CALLS(DYN_CALL_DECLARE)
#undef DYN_CALL_DECLARE

// Looks up the module's functions the first time it is asked for; true when
// all of them were found. shell32, shlwapi and ole32 are loaded from the
// system folder by their full names; kernel32 is already in the process.
bool LoadDynCalls(TDynModule module);
// True once the module has been asked for.
bool DynCallsTried(TDynModule module);

// shell32's functions, as ShellCalls gives them.
struct TShellCalls {
    decltype(&::FindExecutableW) FindExecutableW;
    decltype(&::ShellExecuteExW) ShellExecuteExW;
};
// The way to shell32's functions: loads shell32 the first time it is asked
// for, so that a run that names its program and starts it directly never
// pays for it, and gives its functions; null when shell32 or one of them
// cannot be had, GetLastError saying why.
const TShellCalls* ShellCalls();
