#include "runtime/DynCalls.h"

#include "runtime/Owners.h"

decltype(&::FindExecutableW) DynFindExecutableW = nullptr;
decltype(&::ShellExecuteExW) DynShellExecuteExW = nullptr;
decltype(&::CreateToolhelp32Snapshot) DynCreateToolhelp32Snapshot = nullptr;
decltype(&::Process32FirstW) DynProcess32FirstW = nullptr;
decltype(&::Process32NextW) DynProcess32NextW = nullptr;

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

#define DYN_CALL(module, name) {module, #name, [](FARPROC p) { SetProc(Dyn##name, p); }}

const TDynCall Calls[] = {
    DYN_CALL(DynShell32, FindExecutableW),
    DYN_CALL(DynShell32, ShellExecuteExW),
    DYN_CALL(DynKernel32, CreateToolhelp32Snapshot),
    DYN_CALL(DynKernel32, Process32FirstW),
    DYN_CALL(DynKernel32, Process32NextW),
};

#undef DYN_CALL

bool Tried[DynModuleCount];
bool Found[DynModuleCount];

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

bool LoadDynCalls(TDynModule module)
{
    if (Tried[module])
        return Found[module];
    Tried[module] = true;
    // A loaded shell32 stays for the rest of the process once the table
    // points into it; kernel32 is never loaded or freed here.
    TModuleOwner loaded;
    HMODULE hModule;
    if (module == DynShell32) {
        loaded.Reset(LoadFromSystemFolder(L"shell32.dll"));
        hModule = loaded.Get();
    } else {
        hModule = GetModuleHandleW(L"kernel32.dll");
    }
    if (!hModule)
        return false;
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
        return false;
    }
    loaded.Release();
    Found[module] = true;
    return true;
}

bool DynCallsTried(TDynModule module)
{
    return Tried[module];
}
