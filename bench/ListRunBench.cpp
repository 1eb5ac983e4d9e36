// Measures a list run of kelvo.exe against a bare loop of the same process
// starts, in the same run: the run's own cost is the difference.
//   listrun_bench [entries]
// Prints milliseconds for: one start of an empty program, a bare loop of
// CreateProcess + wait for exit, and kelvo /P /W /F:0 over a list of the
// same length (which also waits for every program to end).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string BinDir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

bool RunToEnd(std::string cmdline)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmdline[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

}

int main(int argc, char** argv)
{
    int entries = argc > 1 ? std::atoi(argv[1]) : 20;
    std::string helper = "\"" + BinDir() + "zhelper.exe\"";
    std::string kelvo = "\"" + BinDir() + "kelvo.exe\"";
    SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_MODE", "exit");

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string list = std::string(temp) + "zembra-bench.lst";
    std::string bytes;
    for (int i = 0; i < entries; ++i)
        bytes += "C:\\bench\\file" + std::to_string(i) + ".txt\r\n";
    HANDLE h = CreateFileA(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);

    RunToEnd(helper);  // warm the caches once
    double t0 = Now();
    RunToEnd(helper);
    double single = Now() - t0;

    t0 = Now();
    for (int i = 0; i < entries; ++i)
        RunToEnd(helper + " \"C:\\bench\\file" + std::to_string(i) + ".txt\"");
    double bare = Now() - t0;

    t0 = Now();
    RunToEnd(kelvo + " /P /W /F:0 /X:" + helper + " /L:\"" + list + "\"");
    double run = Now() - t0;

    std::printf("entries                          %d\n", entries);
    std::printf("empty program start-up           %8.1f ms\n", single);
    std::printf("bare loop of starts              %8.1f ms  (%.1f ms per start)\n", bare, bare / entries);
    std::printf("kelvo list run (/P /W /F:0)      %8.1f ms  (%.1f ms per entry)\n", run, run / entries);
    std::printf("list run over the bare loop      %8.1f ms  (%.1f ms per entry)\n", run - bare,
                (run - bare) / entries);
    DeleteFileA(list.c_str());
    return 0;
}
