#include "runtime/DynCalls.h"

#include "runtime/Owners.h"

#define DYN_CALL_DEFINE(module, name) decltype(&::name) Dyn##name = nullptr;
DYN_CALLS(DYN_CALL_DEFINE)
#undef DYN_CALL_DEFINE

namespace {

template <typename TProc>
void SetProc(TProc& slot, FARPROC address)
{
    slot = reinterpret_cast<TProc>(reinterpret_cast<void (*)()>(address));
}

struct TDynCall {
    TDynModule Module;
    const char* Name;
    void (*Set)(FARPROC address);
};

#define DYN_CALL_ENTRY(module, name) \
    {Dyn##module, #name, [](FARPROC p) { SetProc(Dyn##name, p); }},

const TDynCall Calls[] = {DYN_CALLS(DYN_CALL_ENTRY)};

#undef DYN_CALL_ENTRY

bool Tried[DynModuleCount];
bool Found[DynModuleCount];
// Why the module could not be loaded, for every later ask too.
DWORD LoadError[DynModuleCount];
TShellCalls ShellTable;

// Never from a folder that the list or the current directory could supply.
HMODULE LoadFromSystemFolder(const wchar_t* name)
{
    wchar_t path[MAX_PATH + 16];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    path[n] = L'\\';
    lstrcpyW(path + n + 1, name);
    return LoadLibraryW(path);
}

}

namespace {

bool LoadModuleCalls(TDynModule module)
{
    if (Tried[module]) {
        if (!Found[module])
            SetLastError(LoadError[module]);
        return Found[module];
    }
    Tried[module] = true;
    // A loaded module stays for the rest of the process once the table
    // points into it; kernel32 is never loaded or freed here.
    static const wchar_t* const loadedNames[DynModuleCount] = {L"shell32.dll", nullptr, L"shlwapi.dll",
                                                               L"ole32.dll"};
    TModuleOwner loaded;
    HMODULE hModule;
    if (loadedNames[module]) {
        loaded.Reset(LoadFromSystemFolder(loadedNames[module]));
        hModule = loaded.Get();
    } else {
        hModule = GetModuleHandleW(L"kernel32.dll");
    }
    if (!hModule) {
        LoadError[module] = GetLastError();
        return false;
    }
    bool all = true;
    for (const TDynCall& call : Calls) {
        if (call.Module != module)
            continue;
        FARPROC address = GetProcAddress(hModule, call.Name);
        call.Set(address);
        all = all && address;
    }
    // With one function missing none is used, and the module can go.
    if (!all) {
        for (const TDynCall& call : Calls)
            if (call.Module == module)
                call.Set(nullptr);
        LoadError[module] = ERROR_PROC_NOT_FOUND;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    loaded.Release();
    Found[module] = true;
    return true;
}

// The run's thread asks for ole32 and the window's thread too: one at a
// time, so that neither sees a module tried but its table not yet filled.
SRWLOCK LoadLock = SRWLOCK_INIT;

}

bool LoadDynCalls(TDynModule module)
{
    TExclusiveLock lock(LoadLock);
    return LoadModuleCalls(module);
}

bool DynCallsTried(TDynModule module)
{
    TExclusiveLock lock(LoadLock);
    return Tried[module];
}

const TShellCalls* ShellCalls()
{
    if (!LoadDynCalls(DynShell32))
        return nullptr;
    ShellTable.FindExecutableW = DynFindExecutableW;
    ShellTable.ShellExecuteExW = DynShellExecuteExW;
    return &ShellTable;
}
