#include "app/Zuv_Utils.h"

#include <cstdint>
#include <cstring>

#include "runtime/CharRules.h"
#include "runtime/DynCalls.h"
#include "runtime/Memory.h"
#include "runtime/Owners.h"
#include "runtime/System.h"
#include "VXLib/vxStrings.h"

std::wstring TrimBlanks(const std::wstring& text)
{
    std::size_t i = 0;
    std::size_t n = text.size();
    while (i < n && IsBlankChar(text[i]))
        ++i;
    if (i == n)
        return std::wstring();
    while (IsBlankChar(text[n - 1]))
        --n;
    return text.substr(i, n - i);
}

std::wstring UpperAscii(const std::wstring& text)
{
    std::wstring result(text);
    for (wchar_t& c : result)
        c = UpCaseChar(c);
    return result;
}

std::wstring ExtractDirPart(const std::wstring& path)
{
    std::size_t i = path.size();
    while (i > 0 && path[i - 1] != ':' && path[i - 1] != '\\')
        --i;
    return path.substr(0, i);
}

namespace {
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}
}

int TextToInt(const std::wstring& text)
{
    // A zero character inside the text ends it, as in a zero-ended string.
    std::size_t n = text.find(L'\0');
    if (n == std::wstring::npos)
        n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    if (i >= n)
        return 0;

    bool negative = false;
    bool hex = false;
    wchar_t first = text[i];
    if (first == '-') {
        negative = true;
        ++i;
    } else if (first == '+') {
        ++i;
    } else if (first == '$' || first == 'x' || first == 'X') {
        hex = true;
        ++i;
    } else if (first == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    // Digits past the signed 32-bit range are read on, and the result is
    // the range's end: a number never wraps round to one of the other sign
    // (or to the endless pause). A value above 0x0FFFFFFF with one more
    // digit is past the range in either base; it is held there.
    const std::uint32_t Max = 0x7FFFFFFFu;
    const int base = hex ? 16 : 10;
    std::uint32_t value = 0;
    for (; i < n; ++i) {
        int d = HexDigit(text[i]);
        if (d < 0 || d >= base)
            break;
        value = value > 0x0FFFFFFFu ? Max + 1
                                    : value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    // A number cut short by a character that does not fit loses its sign.
    if (negative && i >= n)
        return static_cast<int>(0u - (value > Max ? Max + 1 : value));
    return static_cast<int>(value > Max ? Max : value);
}

std::wstring DecimalText(unsigned long long n)
{
    wchar_t digits[24];
    wchar_t* p = digits + 24;
    do {
        *--p = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n);
    return std::wstring(p, digits + 24);
}

namespace {
// The Unicode process record of the Toolhelp walk: 556 bytes in a 32-bit
// program, 568 in a 64-bit one (two of its fields are pointer-sized).
static_assert(sizeof(PROCESSENTRY32W) == (sizeof(void*) == 8 ? 568 : 556),
              "PROCESSENTRY32W must be the system's record for this architecture");

// A null handle (not the invalid-handle value) when Toolhelp is missing;
// the walk then finds nothing.
HANDLE SnapshotProcesses()
{
    return LoadDynCalls(DynKernel32) ? DynCreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0) : nullptr;
}
}

std::wstring UpperFileName(const std::wstring& text)
{
    // The invariant locale's mapping is one unit for one unit and ignores
    // the user's language, as the file system's own upper-case table does.
    std::wstring result(text);
    if (!result.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                     &result[0], static_cast<int>(result.size()));
    return result;
}

bool IsPseudoProcessName(const std::wstring& name)
{
    static const wchar_t* const names[] = {L"System", L"Registry", L"Idle", L"Secure System",
                                           L"Memory Compression", L"[System Process]"};
    for (const wchar_t* pseudo : names)
        if (lstrcmpiW(name.c_str(), pseudo) == 0)
            return true;
    return false;
}

namespace {
// One process of the walk: its id, its parent's, whether its image name
// occurs in the path looked for, and whether it is the root or one of its
// descendants.
struct TProcessRow {
    DWORD Pid;
    DWORD Parent;
    bool Matches;
    bool InFamily;
};
}

DWORD FindRunningProcess(const std::wstring& path, DWORD rootPid)
{
    std::wstring target = UpperFileName(path);
    THandleOwner snapshot(SnapshotProcesses());
    VX_ASSERT_MSG(snapshot.Get() != INVALID_HANDLE_VALUE, "Can't Create Snapshot", "Zuv_Utils");

    TProcessRow* rows = nullptr;
    std::size_t count = 0, capacity = 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    BOOL more = snapshot.Valid() && DynProcess32FirstW(snapshot.Get(), &entry);
    while (more) {
        std::wstring name(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
        if (entry.th32ProcessID != 0 && !IsPseudoProcessName(name)) {
            if (count == capacity) {
                capacity = capacity ? capacity * 2 : 256;
                rows = static_cast<TProcessRow*>(ReallocMem(rows, capacity * sizeof(TProcessRow)));
            }
            TProcessRow& row = rows[count++];
            row.Pid = entry.th32ProcessID;
            row.Parent = entry.th32ParentProcessID;
            // The image name inside the path, not the other way round; an
            // empty name is found nowhere.
            row.Matches = !name.empty() && target.find(UpperFileName(name)) != std::wstring::npos;
            row.InFamily = rootPid != 0 && (row.Pid == rootPid || row.Parent == rootPid);
        }
        more = DynProcess32NextW(snapshot.Get(), &entry);
    }
    // The family grows from the root (which may have ended and still have
    // children) through the parent ids until a pass adds no one.
    for (bool grew = rootPid != 0; grew;) {
        grew = false;
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < count && !rows[i].InFamily; ++k) {
                if (rows[k].InFamily && rows[k].Pid == rows[i].Parent)
                    rows[i].InFamily = grew = true;
            }
        }
    }
    DWORD result = 0;
    for (std::size_t i = 0; i < count && result == 0; ++i)
        if (rows[i].InFamily && rows[i].Matches)
            result = rows[i].Pid;
    FreeMem(rows);
    return result;
}
