#include "app/Zuv_Utils.h"

#include <tlhelp32.h>

#include <cstdint>
#include <cstring>

#include "runtime/System.h"

namespace {
bool IsBlank(unsigned char c) { return c <= 32; }
}

std::string TrimBlanks(const std::string& text)
{
    std::size_t i = 0;
    std::size_t n = text.size();
    while (i < n && IsBlank(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == n)
        return std::string();
    while (IsBlank(static_cast<unsigned char>(text[n - 1])))
        --n;
    return text.substr(i, n - i);
}

std::string UpperAscii(const std::string& text)
{
    std::string result(text);
    for (char& c : result) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'a' && u <= 'z')
            c = static_cast<char>(u - 32);
    }
    return result;
}

std::string ExtractDirPart(const std::string& path)
{
    std::size_t i = path.size();
    while (i > 0 && path[i - 1] != ':' && path[i - 1] != '\\')
        --i;
    return path.substr(0, i);
}

namespace {
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}

int TextToInt(const std::string& text)
{
    // A zero byte inside the text ends it, as in a zero-ended string.
    std::size_t n = text.find('\0');
    if (n == std::string::npos)
        n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    if (i >= n)
        return 0;

    bool negative = false;
    bool hex = false;
    char first = text[i];
    if (first == '-') {
        negative = true;
        ++i;
    } else if (first == '+') {
        ++i;
    } else if (first == '$' || first == 'x' || first == 'X') {
        hex = true;
        ++i;
    } else if (first == '0') {
        if (i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            hex = true;
            i += 2;
        } else if (i + 1 >= n) {
            return 0;
        }
    }
    if (i >= n)
        return 0;

    std::uint32_t value = 0;
    if (hex) {
        for (; i < n; ++i) {
            int d = HexDigit(text[i]);
            if (d < 0 || value > 0x0FFFFFFFu)
                return static_cast<int>(value);
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        return static_cast<int>(value);
    }
    for (; i < n; ++i) {
        char c = text[i];
        if (c < '0' || c > '9' || value > 214748364u)
            return static_cast<int>(value);
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (negative)
        return static_cast<int>(0u - value);
    return static_cast<int>(value);
}

namespace {
// The single-byte process record of the Toolhelp walk.
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 must be the 296-byte ANSI record");

typedef HANDLE (WINAPI* TCreateSnapshot)(DWORD flags, DWORD processId);
typedef BOOL (WINAPI* TProcessWalk)(HANDLE snapshot, PROCESSENTRY32* entry);

// Looked up by name on first use: Toolhelp is not linked statically.
HMODULE hKernel32 = nullptr;
TCreateSnapshot CreateSnapshotProc = nullptr;
TProcessWalk FirstProcessProc = nullptr;
TProcessWalk NextProcessProc = nullptr;

// The three entry points, looked up the first time a walk needs them.
void LoadToolhelp()
{
    if (!hKernel32)
        hKernel32 = GetModuleHandleA("kernel32.dll");
    if (!hKernel32 || CreateSnapshotProc)
        return;
    CreateSnapshotProc = reinterpret_cast<TCreateSnapshot>(
        reinterpret_cast<void (*)()>(GetProcAddress(hKernel32, "CreateToolhelp32Snapshot")));
    FirstProcessProc = reinterpret_cast<TProcessWalk>(
        reinterpret_cast<void (*)()>(GetProcAddress(hKernel32, "Process32First")));
    NextProcessProc = reinterpret_cast<TProcessWalk>(
        reinterpret_cast<void (*)()>(GetProcAddress(hKernel32, "Process32Next")));
}

// A null handle (not the invalid-handle value) when Toolhelp is missing;
// the walk then finds nothing.
HANDLE SnapshotProcesses()
{
    LoadToolhelp();
    return CreateSnapshotProc ? CreateSnapshotProc(TH32CS_SNAPPROCESS, 0) : nullptr;
}

BOOL WalkProcesses(TProcessWalk walk, HANDLE snapshot, PROCESSENTRY32* entry)
{
    return walk ? walk(snapshot, entry) : FALSE;
}
}

DWORD FindRunningProcess(const std::string& path)
{
    std::string target = UpperAscii(path);
    HANDLE snapshot = SnapshotProcesses();
    VX_ASSERT_MSG(snapshot != INVALID_HANDLE_VALUE, "Can't Create Snapshot", "Zuv_Utils");

    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD result = 0;
    BOOL more = WalkProcesses(FirstProcessProc, snapshot, &entry);
    while (result == 0 && more) {
        std::string name(entry.szExeFile, strnlen(entry.szExeFile, MAX_PATH));
        // The image name inside the path, not the other way round; an empty
        // name is found nowhere.
        if (!name.empty() && target.find(UpperAscii(name)) != std::string::npos)
            result = entry.th32ProcessID;
        more = WalkProcesses(NextProcessProc, snapshot, &entry);
    }
    if (snapshot)
        CloseHandle(snapshot);
    return result;
}
