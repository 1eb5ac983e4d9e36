// Functions found at run time instead of imported: shell32's association
// lookup and shell start, and kernel32's Toolhelp process walk. Each pointer
// has the system header's own type and is null until its module is loaded
// (or when the module lacks it).
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

extern decltype(&::FindExecutableW) DynFindExecutableW;
extern decltype(&::ShellExecuteExW) DynShellExecuteExW;
extern decltype(&::CreateToolhelp32Snapshot) DynCreateToolhelp32Snapshot;
extern decltype(&::Process32FirstW) DynProcess32FirstW;
extern decltype(&::Process32NextW) DynProcess32NextW;

enum TDynModule { DynShell32, DynKernel32, DynModuleCount };

// Looks up the module's functions the first time it is asked for; true when
// all of them were found. shell32 is loaded from the system folder by its
// full name; kernel32 is already in the process.
bool LoadDynCalls(TDynModule module);
// True once the module has been asked for.
bool DynCallsTried(TDynModule module);
