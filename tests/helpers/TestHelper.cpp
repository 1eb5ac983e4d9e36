// A program for the tests to start: it appends one record of how it was
// started to the log file named by ZHELPER_LOG, then behaves as its mode says.
//
// Mode (from a "--mode=..." word on its command line, else ZHELPER_MODE):
//   exit        record and end at once (the default)
//   window:N    show a window, pump messages for N ms, then end
//   forever     show a window and pump messages until it is closed
//   stall:N     show a window, pump no messages for N ms (so it never becomes
//               idle in that time), then pump until it is closed
//   crash       record, then fault with an access violation
// Record: pid|creation time (100 ns units)|STARTUPINFO flags|show command|command line
// (the command line as GetCommandLineW gives it, written in UTF-8; bytes below
// 32 and "%" are written as %XX, so that a record is always one line; a lone
// surrogate, which UTF-8 cannot hold, is written as %uXXXX).
// When ZHELPER_EXITLOG names a file, the helper also appends "pid|time" to it
// just before it ends (time in the same units), so tests can order ends and starts.
// When ZHELPER_ARGVLOG names a file, the helper also appends "pid|argc|arg|arg..."
// with the arguments as its C runtime split them (same escapes, "|" too).
// When ZHELPER_CONSOLELOG names a file, the helper also appends
// "pid|ConsoleFlags" with that field of its process parameters (1: Ctrl+C
// is ignored, as in a process started in a process group of its own).
//
// A record is never dropped in silence. When a log cannot be opened within
// 20 s (or the milliseconds that ZHELPER_LOGWAIT gives), because another
// writer holds it or its name is too long, or when a write to it fails or
// is cut short, the helper writes "what|Win32 error|log name" to
// "zhelper-<pid>.failed" beside that log (a file no other process touches),
// ends at once, and its exit code says why:
//   0    it ran as its mode says
//   240  a log could not be opened (or its name was too long)
//   241  a write to a log failed or was short
// The tests' reads of the logs look for such files and fail with them.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

const UINT LogNotOpened = 240;
const UINT LogWriteFailed = 241;

// Leaves the report of a lost record beside the log and ends the helper.
[[noreturn]] void LoseRecord(const wchar_t* logName, const char* what, DWORD error, UINT exitCode)
{
    wchar_t report[MAX_PATH + 40] = L"";
    const wchar_t* slash = std::wcsrchr(logName, L'\\');
    std::size_t folder = slash ? static_cast<std::size_t>(slash - logName) + 1 : 0;
    if (folder < MAX_PATH) {
        std::wmemcpy(report, logName, folder);
        std::swprintf(report + folder, 40, L"zhelper-%lu.failed", GetCurrentProcessId());
        HANDLE h = CreateFileW(report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            char name[MAX_PATH * 3];
            int n = WideCharToMultiByte(CP_UTF8, 0, logName, -1, name, sizeof name, nullptr, nullptr);
            if (n == 0)
                std::strcpy(name, "?");
            char text[sizeof name + 100];
            int len = std::snprintf(text, sizeof text, "%s|%lu|%s\n", what, error, name);
            DWORD written = 0;
            WriteFile(h, text, static_cast<DWORD>(len), &written, nullptr);
            CloseHandle(h);
        }
    }
    ExitProcess(exitCode);
}

// Appends line to the file named by the environment variable var, if set;
// a record it cannot append ends the helper (see LoseRecord). Several
// helpers may append at once: retry while another holds the file, for up
// to 20 s, since a loaded machine can keep a writer waiting long.
void AppendToLog(const char* var, const char* line, int len)
{
    wchar_t wideVar[64];
    MultiByteToWideChar(CP_ACP, 0, var, -1, wideVar, 64);
    wchar_t logName[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(wideVar, logName, MAX_PATH);
    if (n == 0 || len <= 0)
        return;
    if (n >= MAX_PATH) {
        // The name itself does not fit: no folder to report in either.
        ExitProcess(LogNotOpened);
    }
    DWORD patienceMs = 20000;
    char patience[16];
    DWORD got = GetEnvironmentVariableA("ZHELPER_LOGWAIT", patience, sizeof patience);
    if (got > 0 && got < sizeof patience)
        patienceMs = static_cast<DWORD>(std::strtoul(patience, nullptr, 10));
    DWORD error = 0;
    const DWORD attempts = patienceMs / 10 + 1;
    for (DWORD attempt = 0; attempt < attempts; ++attempt) {
        HANDLE h = CreateFileW(logName, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            BOOL wrote = WriteFile(h, line, static_cast<DWORD>(len), &written, nullptr);
            DWORD writeError = wrote ? ERROR_SUCCESS : GetLastError();
            CloseHandle(h);
            if (!wrote)
                LoseRecord(logName, "write failed", writeError, LogWriteFailed);
            if (written != static_cast<DWORD>(len))
                LoseRecord(logName, "short write", ERROR_WRITE_FAULT, LogWriteFailed);
            return;
        }
        error = GetLastError();
        Sleep(10);
    }
    LoseRecord(logName, "cannot open", error, LogNotOpened);
}

// Appends the UTF-8 form of text to out (at most limit bytes), with bytes
// below 32, "%" and the characters of extra as %XX and lone surrogates as
// %uXXXX.
std::size_t AppendEscaped(char* out, std::size_t len, std::size_t limit, const wchar_t* text,
                          const char* extra)
{
    for (; *text && len + 12 < limit; ++text) {
        unsigned c = static_cast<unsigned short>(*text);
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            unsigned cp = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(text[1]) - 0xDC00);
            ++text;
            out[len++] = static_cast<char>(0xF0 | (cp >> 18));
            out[len++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out[len++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[len++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            len += std::snprintf(out + len, 8, "%%u%04X", c);
        } else if (c < 32 || c == '%' || (c < 128 && std::strchr(extra, static_cast<int>(c)))) {
            len += std::snprintf(out + len, 4, "%%%02X", c);
        } else if (c < 0x80) {
            out[len++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[len++] = static_cast<char>(0xC0 | (c >> 6));
            out[len++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[len++] = static_cast<char>(0xE0 | (c >> 12));
            out[len++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[len++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return len;
}

unsigned long long Stamp(const FILETIME& t)
{
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

void AppendRecord()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    STARTUPINFOW si;
    GetStartupInfoW(&si);
    static char escaped[7 * 33000];
    std::size_t out = AppendEscaped(escaped, 0, sizeof escaped, GetCommandLineW(), "");
    escaped[out] = 0;
    static char line[sizeof escaped + 100];
    int len = std::snprintf(line, sizeof line, "%lu|%llu|%lu|%u|%s\n",
                            GetCurrentProcessId(), Stamp(created), si.dwFlags,
                            static_cast<unsigned>(si.wShowWindow), escaped);
    if (len < static_cast<int>(sizeof line))
        AppendToLog("ZHELPER_LOG", line, len);
}

// The C runtime's own split of the command line, as a program's main sees it.
void AppendArgvRecord()
{
    static char line[7 * 33000 + 100];
    std::size_t len = static_cast<std::size_t>(
        std::snprintf(line, sizeof line, "%lu|%d", GetCurrentProcessId(), __argc));
    for (int i = 0; i < __argc && len + 16 < sizeof line; ++i) {
        line[len++] = '|';
        len = AppendEscaped(line, len, sizeof line - 4, __wargv[i], "|");
    }
    line[len++] = '\n';
    AppendToLog("ZHELPER_ARGVLOG", line, static_cast<int>(len));
}

// The process parameters begin with four ULONGs, then the console handle
// and the console flags, each in a pointer-sized slot.
void AppendConsoleRecord()
{
    // GCC takes the TEB read of NtCurrentTeb for an access past an array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    const BYTE* params =
        reinterpret_cast<const BYTE*>(NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters);
#pragma GCC diagnostic pop
    ULONG flags = *reinterpret_cast<const ULONG*>(params + 4 * sizeof(ULONG) + sizeof(void*));
    char line[64];
    int len = std::snprintf(line, sizeof line, "%lu|%lu\n", GetCurrentProcessId(),
                            static_cast<unsigned long>(flags));
    AppendToLog("ZHELPER_CONSOLELOG", line, len);
}

void AppendExitRecord()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    char line[64];
    int len = std::snprintf(line, sizeof line, "%lu|%llu\n", GetCurrentProcessId(), Stamp(now));
    AppendToLog("ZHELPER_EXITLOG", line, len);
}

void ReadMode(char* mode, DWORD size)
{
    // The mode word is plain ASCII, which the A form keeps.
    const char* found = std::strstr(GetCommandLineA(), "--mode=");
    if (found) {
        found += 7;
        DWORD i = 0;
        while (found[i] && found[i] != ' ' && found[i] != '"' && i + 1 < size) {
            mode[i] = found[i];
            ++i;
        }
        mode[i] = 0;
        return;
    }
    DWORD n = GetEnvironmentVariableA("ZHELPER_MODE", mode, size);
    if (n == 0 || n >= size)
        std::strcpy(mode, "exit");
}

LRESULT CALLBACK HelperWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

void PumpWindow(DWORD ms, bool forever, DWORD stallMs = 0)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HelperWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZembraTestHelper";
    RegisterClassA(&wc);
    HWND wnd = CreateWindowExA(0, wc.lpszClassName, "Zembra test helper", WS_OVERLAPPEDWINDOW,
                               10, 10, 200, 80, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
    // Not a single look at the queue: the process is not idle meanwhile.
    if (stallMs > 0)
        Sleep(stallMs);
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (!forever && elapsed >= ms)
            break;
        DWORD wait = forever ? INFINITE : ms - elapsed;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    AppendRecord();
    AppendArgvRecord();
    AppendConsoleRecord();
    char mode[64];
    ReadMode(mode, sizeof mode);
    if (std::strncmp(mode, "window:", 7) == 0) {
        PumpWindow(static_cast<DWORD>(std::atoi(mode + 7)), false);
    } else if (std::strcmp(mode, "forever") == 0) {
        PumpWindow(0, true);
    } else if (std::strncmp(mode, "stall:", 6) == 0) {
        PumpWindow(0, true, static_cast<DWORD>(std::atoi(mode + 6)));
    } else if (std::strcmp(mode, "crash") == 0) {
        // Ends the process with the fault's code; no exit record follows.
        // A volatile store through a pointer the compiler cannot follow:
        // neither may be dropped.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }
    AppendExitRecord();
    return 0;
}
