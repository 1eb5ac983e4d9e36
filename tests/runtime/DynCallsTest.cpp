#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "runtime/DynCalls.h"

namespace {

// The folder a module was loaded from, upper-cased, with its backslash.
std::wstring FolderOf(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.rfind(L'\\') + 1);
    CharUpperW(&folder[0]);
    return folder;
}

TEST(DynCallsTest, FindsEachFunctionInItsModuleOnFirstUse)
{
    // Toolhelp comes from kernel32, as its own export.
    ASSERT_TRUE(LoadDynCalls(DynKernel32));
    EXPECT_TRUE(DynCallsTried(DynKernel32));
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const struct {
        const char* name;
        void* found;
    } toolhelp[] = {
        {"CreateToolhelp32Snapshot", reinterpret_cast<void*>(DynCreateToolhelp32Snapshot)},
        {"Process32FirstW", reinterpret_cast<void*>(DynProcess32FirstW)},
        {"Process32NextW", reinterpret_cast<void*>(DynProcess32NextW)},
    };
    for (const auto& f : toolhelp)
        EXPECT_EQ(f.found, reinterpret_cast<void*>(GetProcAddress(kernel32, f.name))) << f.name;

    // shell32 comes from the system folder, and a second call loads nothing new.
    ASSERT_TRUE(LoadDynCalls(DynShell32));
    EXPECT_TRUE(DynCallsTried(DynShell32));
    ASSERT_NE(DynFindExecutableW, nullptr);
    ASSERT_NE(DynShellExecuteExW, nullptr);
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    std::wstring expected = std::wstring(system, n) + L"\\";
    CharUpperW(&expected[0]);
    EXPECT_EQ(FolderOf(reinterpret_cast<void*>(DynFindExecutableW)), expected);
    auto before = DynFindExecutableW;
    EXPECT_TRUE(LoadDynCalls(DynShell32));
    EXPECT_EQ(DynFindExecutableW, before);
}

// ole32, for the taskbar button's progress, comes from the system folder
// too, each of its functions the module's own export.
TEST(DynCallsTest, FindsOle32sObjectCallsInTheSystemFolder)
{
    ASSERT_TRUE(LoadDynCalls(DynOle32));
    EXPECT_TRUE(DynCallsTried(DynOle32));
    HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
    ASSERT_NE(ole32, nullptr) << "ole32 is not loaded";
    const struct {
        const char* name;
        void* found;
    } calls[] = {
        {"CoInitializeEx", reinterpret_cast<void*>(DynCoInitializeEx)},
        {"CoCreateInstance", reinterpret_cast<void*>(DynCoCreateInstance)},
        {"CoUninitialize", reinterpret_cast<void*>(DynCoUninitialize)},
    };
    for (const auto& f : calls) {
        EXPECT_NE(f.found, nullptr) << f.name;
        EXPECT_EQ(f.found, reinterpret_cast<void*>(GetProcAddress(ole32, f.name))) << f.name;
    }
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    std::wstring expected = std::wstring(system, n) + L"\\";
    CharUpperW(&expected[0]);
    EXPECT_EQ(FolderOf(reinterpret_cast<void*>(DynCoCreateInstance)), expected);
}


// A caller reaches shell32 through ShellCalls alone, without loading it
// first: the first ask loads it (in a new process, where nothing has), and
// its functions work. The exit code names the step that failed.
TEST(DynCallsDeathTest, ShellCallsLoadShell32OnTheFirstAsk)
{
    auto firstAsk = [] {
        if (DynCallsTried(DynShell32))
            ExitProcess(1);
        const TShellCalls* shell = ShellCalls();
        if (!shell || !DynCallsTried(DynShell32))
            ExitProcess(2);
        if (shell->FindExecutableW != DynFindExecutableW ||
            shell->ShellExecuteExW != DynShellExecuteExW || ShellCalls() != shell)
            ExitProcess(3);
        // A program is its own executable.
        wchar_t self[MAX_PATH] = {};
        wchar_t found[MAX_PATH + 1] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        if (reinterpret_cast<UINT_PTR>(shell->FindExecutableW(self, nullptr, found)) <= 32 || !found[0])
            ExitProcess(4);
        ExitProcess(0);
    };
    EXPECT_EXIT(firstAsk(), ::testing::ExitedWithCode(0), "");
}

}
