#include "support/TestSupport.h"

#include "runtime/System.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

std::wstring WideIn(UINT codePage, const std::string& bytes)
{
    if (bytes.empty())
        return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
    return text;
}

std::string BytesIn(UINT codePage, const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n,
                        nullptr, nullptr);
    return bytes;
}

std::wstring Wide(const std::string& utf8) { return WideIn(CP_UTF8, utf8); }
std::wstring WideFromAnsi(const std::string& ansi) { return WideIn(CP_ACP, ansi); }

std::string Utf8(const std::wstring& text) { return BytesIn(CP_UTF8, text); }

std::string Utf8FromAnsi(const std::string& ansi) { return Utf8(WideFromAnsi(ansi)); }

std::vector<std::string> SplitAsArgv(const std::wstring& cmdline)
{
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(cmdline.c_str(), &argc);
    for (int i = 0; argv && i < argc; ++i)
        args.push_back(Utf8(argv[i]));
    LocalFree(argv);
    return args;
}

std::string LoggedText(const std::wstring& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned c = static_cast<unsigned short>(text[i]);
        unsigned next = i + 1 < text.size() ? static_cast<unsigned short>(text[i + 1]) : 0;
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            bytes += Utf8(text.substr(i, 2));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += Utf8(text.substr(i, 1));
        }
    }
    return bytes;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

std::string BinDir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

std::string KelvoPath() { return BinDir() + "kelvo.exe"; }
std::string HelperPath() { return BinDir() + "zhelper.exe"; }

std::wstring BinDirW()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

std::wstring KelvoPathW() { return BinDirW() + L"kelvo.exe"; }
std::wstring HelperPathW() { return BinDirW() + L"zhelper.exe"; }

std::string ShownBytes(const std::string& bytes, std::size_t limit)
{
    std::string s;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 32 || c >= 127 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else {
            s += static_cast<char>(c);
        }
    }
    if (bytes.size() > limit)
        s += "... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

std::string MakeTempDir(const char* tag)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    static unsigned counter = 0;
    for (;;) {
        char name[MAX_PATH];
        std::snprintf(name, sizeof name, "%szembra-%s-%lu-%u\\", temp, tag,
                      GetCurrentProcessId(), ++counter);
        if (CreateDirectoryA(name, nullptr))
            return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
}

std::wstring MakeTempDirW(const std::wstring& tag)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    for (;;) {
        std::wstring name = std::wstring(temp) + L"zembra-" + tag + L"-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++counter) + L"\\";
        if (CreateDirectoryW(name.c_str(), nullptr))
            return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::wstring();
    }
}

namespace {
// Deletes what folder holds, then the folder; on the first thing that stays,
// its name and the system's code go to stuck and error. A link to a folder
// is removed, not followed.
bool RemoveTreeOnce(const std::wstring& folder, std::wstring& stuck, DWORD& error)
{
    bool removed = true;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring item = folder + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(item.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            bool gone;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                gone = DeleteFileW(item.c_str()) != FALSE;
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                gone = RemoveDirectoryW(item.c_str()) != FALSE;
            else
                gone = RemoveTreeOnce(item + L"\\", stuck, error);
            if (!gone && removed && stuck.empty()) {
                error = GetLastError();
                stuck = item;
            }
            removed = removed && gone;
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    if (!removed)
        return false;
    if (RemoveDirectoryW(folder.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
        GetLastError() == ERROR_PATH_NOT_FOUND)
        return true;
    error = GetLastError();
    stuck = folder;
    return false;
}

bool RemoveTreeWithin(const std::wstring& folder, DWORD waitMs, std::wstring& stuck, DWORD& error)
{
    std::wstring tree = folder;
    if (tree.empty())
        return true;
    if (tree.back() != L'\\')
        tree += L'\\';
    // A program that was just ended may hold its image and open files for a
    // moment longer.
    DWORD start = GetTickCount();
    for (;;) {
        stuck.clear();
        error = 0;
        if (RemoveTreeOnce(tree, stuck, error))
            return true;
        if (GetTickCount() - start >= waitMs)
            return false;
        Sleep(100);
    }
}
}

bool RemoveTree(const std::wstring& folder, DWORD waitMs)
{
    std::wstring stuck;
    DWORD error = 0;
    return RemoveTreeWithin(folder, waitMs, stuck, error);
}

namespace {
// A death test's child runs the test again up to its death statement and
// ends there, past every destructor. It takes the folder its parent made,
// named in the environment it inherited, and leaves it to the parent.
bool InDeathTestChild()
{
    return std::wcsstr(GetCommandLineW(), L"--gtest_internal_run_death_test") != nullptr;
}

std::wstring ParentFolderVar(const std::wstring& tag) { return L"ZEMBRA_TEST_DIR_" + tag; }
}

bool TTempDir::Make(const char* tag) { return Make(WideIn(CP_ACP, tag)); }

bool TTempDir::Make(const std::wstring& tag)
{
    var = ParentFolderVar(tag);
    owned = !InDeathTestChild();
    if (owned) {
        pathW = MakeTempDirW(tag);
        if (!pathW.empty())
            SetEnvironmentVariableW(var.c_str(), pathW.c_str());
    } else {
        wchar_t made[MAX_PATH];
        DWORD n = GetEnvironmentVariableW(var.c_str(), made, MAX_PATH);
        pathW = n > 0 && n < MAX_PATH ? std::wstring(made, n) : std::wstring();
    }
    path = BytesIn(CP_ACP, pathW);
    return !pathW.empty();
}

TTempDir::~TTempDir()
{
    if (!owned || pathW.empty())
        return;
    SetEnvironmentVariableW(var.c_str(), nullptr);
    // Helpers started later must not look for their logs in a folder that
    // is gone: they would wait for it and then end with an error.
    for (const wchar_t* log : {L"ZHELPER_LOG", L"ZHELPER_ARGVLOG", L"ZHELPER_EXITLOG"}) {
        wchar_t value[MAX_PATH];
        DWORD n = GetEnvironmentVariableW(log, value, MAX_PATH);
        if (n > 0 && n < MAX_PATH && std::wstring(value, n).compare(0, pathW.size(), pathW) == 0)
            SetEnvironmentVariableW(log, nullptr);
    }
    ExpectNoLostHelperRecords(pathW);
    std::wstring stuck;
    DWORD error = 0;
    if (!RemoveTreeWithin(pathW, 10000, stuck, error))
        std::fprintf(stderr, "warning: the test folder %s is left behind: %s could not be removed (error %lu)\n",
                     Utf8(pathW).c_str(), Utf8(stuck).c_str(), error);
}

bool MakeFolder(const std::wstring& path)
{
    if (CreateDirectoryW(path.c_str(), nullptr))
        return true;
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Utf16LEBytes(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

namespace {
void WriteTo(THandleOwner h, const std::string& bytes)
{
    if (!h.Valid())
        return;
    DWORD written = 0;
    WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string ReadFrom(THandleOwner h)
{
    if (!h.Valid())
        return std::string();
    std::string result;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        result.append(buffer, got);
    return result;
}
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    WriteTo(THandleOwner(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)), bytes);
}

std::string ReadBytes(const std::wstring& path)
{
    return ReadFrom(THandleOwner(CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    WriteTo(THandleOwner(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr)), bytes);
}

std::string ReadBytes(const std::string& path)
{
    return ReadFrom(THandleOwner(CreateFileA(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

bool TChild::Start(const std::string& cmdline)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<char> buffer(cmdline.begin(), cmdline.end());
    buffer.push_back('\0');
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return false;
    Adopt(pi);
    return true;
}

bool TChild::Start(const std::wstring& cmdline)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::vector<wchar_t> buffer(cmdline.begin(), cmdline.end());
    buffer.push_back(L'\0');
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return false;
    Adopt(pi);
    return true;
}

void TChild::Adopt(const PROCESS_INFORMATION& pi)
{
    // The thread's handle is not needed: closed on the way out.
    THandleOwner thread(pi.hThread);
    process.Reset(pi.hProcess);
    pid = pi.dwProcessId;
}

bool TChild::Wait(DWORD timeoutMs, DWORD* exitCode)
{
    if (!process.Valid() || WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode)
        GetExitCodeProcess(process.Get(), exitCode);
    return true;
}

void TChild::Kill()
{
    if (process.Valid()) {
        TerminateProcess(process.Get(), 9999);
        WaitForSingleObject(process.Get(), 5000);
    }
}

namespace {
template <typename TText>
long RunChild(const TText& cmdline, DWORD timeoutMs)
{
    TChild child;
    if (!child.Start(cmdline))
        return -1;
    DWORD code = 0;
    if (!child.Wait(timeoutMs, &code)) {
        child.Kill();
        return -2;
    }
    return static_cast<long>(code);
}
}

long RunAndWait(const std::string& cmdline, DWORD timeoutMs) { return RunChild(cmdline, timeoutMs); }
long RunAndWait(const std::wstring& cmdline, DWORD timeoutMs) { return RunChild(cmdline, timeoutMs); }

namespace {
// A fresh log file in dir, named for the helper through var.
std::wstring UseLog(const std::wstring& dir, const wchar_t* file, const wchar_t* var)
{
    std::wstring path = dir + file;
    DeleteFileW(path.c_str());
    SetEnvironmentVariableW(var, path.c_str());
    return path;
}

std::string UseLog(const std::string& dir, const wchar_t* file, const wchar_t* var)
{
    return BytesIn(CP_ACP, UseLog(WideIn(CP_ACP, dir), file, var));
}
}

std::string UseHelperLog(const std::string& dir) { return UseLog(dir, L"helper.log", L"ZHELPER_LOG"); }
std::wstring UseHelperLog(const std::wstring& dir) { return UseLog(dir, L"helper.log", L"ZHELPER_LOG"); }

void SetHelperMode(const char* mode)
{
    SetEnvironmentVariableA("ZHELPER_MODE", mode && *mode ? mode : nullptr);
}

namespace {
// A logged text with its %XX and %uXXXX escapes undone (a lone surrogate
// becomes its three-byte form, as LoggedText writes it).
std::string Unescaped(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 5 < text.size() && text[i + 1] == 'u') {
            unsigned long c = std::strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16);
            result += static_cast<char>(0xE0 | (c >> 12));
            result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (c & 0x3F));
            i += 5;
        } else if (text[i] == '%' && i + 2 < text.size()) {
            result += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::vector<THelperRecord> ParseHelperLog(const std::string& text)
{
    std::vector<THelperRecord> records;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        THelperRecord r = {};
        std::size_t a = line.find('|');
        std::size_t b = line.find('|', a + 1);
        std::size_t c = line.find('|', b + 1);
        std::size_t d = line.find('|', c + 1);
        if (d == std::string::npos)
            continue;
        r.Pid = std::strtoul(line.substr(0, a).c_str(), nullptr, 10);
        r.Created = std::strtoull(line.substr(a + 1, b - a - 1).c_str(), nullptr, 10);
        r.Flags = std::strtoul(line.substr(b + 1, c - b - 1).c_str(), nullptr, 10);
        r.ShowWindow = std::strtoul(line.substr(c + 1, d - c - 1).c_str(), nullptr, 10);
        r.CommandLine = Unescaped(line.substr(d + 1));
        records.push_back(r);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const THelperRecord& x, const THelperRecord& y) { return x.Created < y.Created; });
    return records;
}

std::vector<THelperArgs> ParseHelperArgs(const std::string& text)
{
    std::vector<THelperArgs> records;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // pid|argc|arg|arg...: the count tells a complete record.
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            std::size_t bar = line.find('|', start);
            fields.push_back(line.substr(start, bar == std::string::npos ? bar : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        if (fields.size() < 2)
            continue;
        THelperArgs r;
        r.Pid = std::strtoul(fields[0].c_str(), nullptr, 10);
        for (std::size_t i = 2; i < fields.size(); ++i)
            r.Args.push_back(Unescaped(fields[i]));
        if (std::strtoul(fields[1].c_str(), nullptr, 10) == r.Args.size())
            records.push_back(r);
    }
    return records;
}
}

namespace {
// Reports of lost records made so far in this process.
int LostRecordReports = 0;

std::wstring FolderOf(const std::wstring& path)
{
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring FolderOf(const std::string& path) { return FolderOf(WideIn(CP_ACP, path)); }
}

int ExpectNoLostHelperRecords(const std::wstring& folder)
{
    int reports = 0;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"zhelper-*.failed").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        std::wstring report = folder + found.cFileName;
        // "zhelper-<pid>.failed" holds "what|error|log".
        std::string pid = Utf8(found.cFileName).substr(8);
        pid = pid.substr(0, pid.find('.'));
        std::string text = ReadBytes(report);
        std::size_t a = text.find('|'), b = text.find('|', a + 1);
        std::string what = text.substr(0, a);
        std::string error = a == std::string::npos ? "?" : text.substr(a + 1, b - a - 1);
        std::string log = b == std::string::npos ? "?" : text.substr(b + 1);
        while (!log.empty() && (log.back() == '\n' || log.back() == '\r'))
            log.pop_back();
        ADD_FAILURE() << "test helper pid " << pid << " lost its record: " << what << " " << log
                      << ", Win32 error " << error;
        DeleteFileW(report.c_str());
        ++reports;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    LostRecordReports += reports;
    return reports;
}

std::vector<THelperRecord> ReadHelperLog(const std::string& logPath)
{
    ExpectNoLostHelperRecords(FolderOf(logPath));
    return ParseHelperLog(ReadBytes(logPath));
}

std::vector<THelperRecord> ReadHelperLog(const std::wstring& logPath)
{
    ExpectNoLostHelperRecords(FolderOf(logPath));
    return ParseHelperLog(ReadBytes(logPath));
}

void ExpectEachEndedBeforeTheNextStarted(const std::vector<THelperRecord>& starts,
                                         const std::string& exitLog)
{
    ExpectNoLostHelperRecords(FolderOf(exitLog));
    std::string ends = ReadBytes(exitLog);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        std::string key = std::to_string(starts[i].Pid) + "|";
        std::size_t at = ends.find(key);
        ASSERT_NE(at, std::string::npos) << "helper " << i << " did not end";
        unsigned long long ended = std::strtoull(ends.c_str() + at + key.size(), nullptr, 10);
        EXPECT_LT(ended, starts[i + 1].Created) << "helper " << i + 1 << " started too early";
    }
}

std::string UseHelperArgvLog(const std::string& dir) { return UseLog(dir, L"argv.log", L"ZHELPER_ARGVLOG"); }
std::wstring UseHelperArgvLog(const std::wstring& dir) { return UseLog(dir, L"argv.log", L"ZHELPER_ARGVLOG"); }

std::vector<THelperArgs> ReadHelperArgs(const std::string& logPath)
{
    ExpectNoLostHelperRecords(FolderOf(logPath));
    return ParseHelperArgs(ReadBytes(logPath));
}

std::vector<THelperArgs> ReadHelperArgs(const std::wstring& logPath)
{
    ExpectNoLostHelperRecords(FolderOf(logPath));
    return ParseHelperArgs(ReadBytes(logPath));
}

namespace {
bool SetDefaultValue(const std::wstring& key, const std::wstring& value)
{
    HKEY hKey;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS;
}

void DeleteTree(const std::wstring& key)
{
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
        return;
    wchar_t name[256];
    for (;;) {
        DWORD len = 256;
        if (RegEnumKeyExW(hKey, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DeleteTree(key + L"\\" + name);
    }
    RegCloseKey(hKey);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
}
}

// The ANSI forms convert as the registry's A functions do.
bool RegisterAssociation(const std::string& ext, const std::string& progId,
                         const std::string& command)
{
    return RegisterAssociation(WideFromAnsi(ext), WideFromAnsi(progId), WideFromAnsi(command));
}

void RemoveAssociation(const std::string& ext, const std::string& progId)
{
    RemoveAssociation(WideFromAnsi(ext), WideFromAnsi(progId));
}

bool RegisterAssociation(const std::wstring& ext, const std::wstring& progId,
                         const std::wstring& command)
{
    return SetDefaultValue(ext, progId) &&
           SetDefaultValue(progId + L"\\shell\\open\\command", command);
}

void RemoveAssociation(const std::wstring& ext, const std::wstring& progId)
{
    DeleteTree(ext);
    DeleteTree(progId);
}

TAssociation::TAssociation(const std::string& ext, const std::string& progId,
                           const std::string& command)
    : TAssociation(WideFromAnsi(ext), WideFromAnsi(progId), WideFromAnsi(command))
{
}

TAssociation::TAssociation(const std::wstring& ext, const std::wstring& progId,
                           const std::wstring& command)
    : ext(ext), progId(progId), registered(RegisterAssociation(ext, progId, command))
{
}

TAssociation::~TAssociation()
{
    RemoveAssociation(ext, progId);
}

namespace {
// Reads the log with read until it holds count records or timeoutMs passed.
template <typename TRecord, typename TText>
std::vector<TRecord> WaitForLog(std::vector<TRecord> (*read)(const TText&), const TText& logPath,
                                std::size_t count, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    int reports = LostRecordReports;
    for (;;) {
        std::vector<TRecord> records = read(logPath);
        // A record a helper lost never comes: no need to wait for it.
        if (records.size() >= count || LostRecordReports != reports ||
            GetTickCount() - start > timeoutMs)
            return records;
        Sleep(20);
    }
}
}

std::vector<THelperRecord> WaitForHelperRecords(const std::string& logPath, std::size_t count,
                                                DWORD timeoutMs)
{
    return WaitForLog<THelperRecord>(ReadHelperLog, logPath, count, timeoutMs);
}

std::vector<THelperRecord> WaitForHelperRecords(const std::wstring& logPath, std::size_t count,
                                                DWORD timeoutMs)
{
    return WaitForLog<THelperRecord>(ReadHelperLog, logPath, count, timeoutMs);
}

std::vector<THelperArgs> WaitForHelperArgs(const std::string& logPath, std::size_t count, DWORD timeoutMs)
{
    return WaitForLog<THelperArgs>(ReadHelperArgs, logPath, count, timeoutMs);
}

std::vector<THelperArgs> WaitForHelperArgs(const std::wstring& logPath, std::size_t count, DWORD timeoutMs)
{
    return WaitForLog<THelperArgs>(ReadHelperArgs, logPath, count, timeoutMs);
}

// The narrow forms: ANSI names and texts, through the wide ones.
namespace {
std::wstring WideOrEmpty(const char* text) { return text ? WideIn(CP_ACP, text) : std::wstring(); }
}

HWND WaitForWindow(DWORD pid, const char* className, const char* caption, DWORD timeoutMs)
{
    std::wstring wideClass = WideOrEmpty(className), wideCaption = WideOrEmpty(caption);
    return WaitForWindowW(pid, className ? wideClass.c_str() : nullptr, caption ? wideCaption.c_str() : nullptr,
                          timeoutMs);
}

std::string WindowText(HWND wnd) { return BytesIn(CP_ACP, WindowTextW(wnd)); }

std::string ItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? WindowText(item) : std::string();
}

namespace {
struct TWideWindowSearch {
    DWORD Pid;
    const wchar_t* ClassName;
    const wchar_t* Caption;
    HWND Found;
};

BOOL CALLBACK MatchWindowW(HWND wnd, LPARAM param)
{
    TWideWindowSearch* s = reinterpret_cast<TWideWindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid != s->Pid || !IsWindowVisible(wnd))
        return TRUE;
    wchar_t cls[256];
    GetClassNameW(wnd, cls, 256);
    if (s->ClassName && lstrcmpiW(cls, s->ClassName) != 0)
        return TRUE;
    if (s->Caption && WindowTextW(wnd) != s->Caption)
        return TRUE;
    s->Found = wnd;
    return FALSE;
}
}

HWND WaitForWindowW(DWORD pid, const wchar_t* className, const wchar_t* caption, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        TWideWindowSearch s = {pid, className, caption, nullptr};
        EnumWindows(MatchWindowW, reinterpret_cast<LPARAM>(&s));
        if (s.Found)
            return s.Found;
        if (GetTickCount() - start > timeoutMs)
            return nullptr;
        Sleep(20);
    }
}

namespace {
// A message sent to a window whose thread is stuck waits for good, under
// Wine also when it is sent with a timeout. The texts and clicks of the
// tests are therefore sent from a thread of their own and given up after
// this bound, with a failure that says so; the request is then left to that
// thread, which may still write into it.
const DWORD AnswerBoundMs = 15000;

struct TSendRequest {
    HWND Wnd;
    bool Click;
    std::wstring Text;
};

DWORD WINAPI SendRequest(LPVOID param)
{
    TSendRequest* r = static_cast<TSendRequest*>(param);
    if (r->Click) {
        SendMessageW(r->Wnd, BM_CLICK, 0, 0);
        return 0;
    }
    LRESULT length = SendMessageW(r->Wnd, WM_GETTEXTLENGTH, 0, 0);
    std::vector<wchar_t> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    LRESULT n = SendMessageW(r->Wnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    r->Text.assign(text.data(), static_cast<std::size_t>(n > 0 ? n : 0));
    return 0;
}

// True when the window answered within the bound.
bool SendWithinBound(TSendRequest* request)
{
    THandleOwner thread(CreateThread(nullptr, 0, SendRequest, request, 0, nullptr));
    if (!thread.Valid()) {
        SendRequest(request);
        return true;
    }
    bool answered = WaitForSingleObject(thread.Get(), AnswerBoundMs) == WAIT_OBJECT_0;
    thread.Reset();
    if (!answered) {
        char name[256] = {};
        GetClassNameA(request->Wnd, name, sizeof name);
        ADD_FAILURE() << "a " << name << " window did not answer "
                      << (request->Click ? "a click" : "WM_GETTEXT") << " within "
                      << AnswerBoundMs << " ms: its thread is stuck";
    }
    return answered;
}
}

std::wstring WindowTextW(HWND wnd)
{
    TSendRequest* request = new TSendRequest{wnd, false, std::wstring()};
    if (!SendWithinBound(request))
        return std::wstring();
    std::wstring text = std::move(request->Text);
    delete request;
    return text;
}

std::wstring ItemTextW(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? WindowTextW(item) : std::wstring();
}

void KillImage(const std::string& imageName) { KillImage(WideIn(CP_ACP, imageName)); }

void KillImage(const std::wstring& imageName)
{
    for (const PROCESSENTRY32W& pe : ProcessList()) {
        if (lstrcmpiW(pe.szExeFile, imageName.c_str()) == 0) {
            THandleOwner h(OpenProcess(PROCESS_TERMINATE, FALSE, pe.th32ProcessID));
            if (h.Valid())
                TerminateProcess(h.Get(), 9999);
        }
    }
}

namespace {
template <typename TEntry>
std::vector<TEntry> SnapshotList(DWORD flags, DWORD pid, BOOL(WINAPI* first)(HANDLE, TEntry*),
                                 BOOL(WINAPI* next)(HANDLE, TEntry*))
{
    std::vector<TEntry> entries;
    THandleOwner snapshot(CreateToolhelp32Snapshot(flags, pid));
    if (!snapshot.Valid())
        return entries;
    TEntry entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = first(snapshot.Get(), &entry); more; more = next(snapshot.Get(), &entry))
        entries.push_back(entry);
    return entries;
}
}

std::vector<PROCESSENTRY32W> ProcessList()
{
    return SnapshotList<PROCESSENTRY32W>(TH32CS_SNAPPROCESS, 0, Process32FirstW, Process32NextW);
}

std::vector<THREADENTRY32> ThreadList()
{
    return SnapshotList<THREADENTRY32>(TH32CS_SNAPTHREAD, 0, Thread32First, Thread32Next);
}

std::vector<MODULEENTRY32W> ModuleList(DWORD pid)
{
    return SnapshotList<MODULEENTRY32W>(TH32CS_SNAPMODULE, pid, Module32FirstW, Module32NextW);
}

namespace {
class TRuntimeStartupEnvironment : public ::testing::Environment {
public:
    void SetUp() override { RuntimeStartup(); }
};
}

::testing::Environment* AddRuntimeStartupEnvironment()
{
    return ::testing::AddGlobalTestEnvironment(new TRuntimeStartupEnvironment);
}

long RunTestInChild(const char* var, const std::string& value, DWORD timeoutMs)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string cmdline = "\"" + std::string(self, n) + "\" --gtest_filter=" +
                          info->test_suite_name() + "." + info->name();
    SetEnvironmentVariableA(var, value.c_str());
    long code = RunAndWait(cmdline, timeoutMs);
    SetEnvironmentVariableA(var, nullptr);
    return code;
}

std::string EnvText(const char* var)
{
    char text[4096];
    DWORD n = GetEnvironmentVariableA(var, text, sizeof text);
    return n > 0 && n < sizeof text ? std::string(text, n) : std::string();
}

void StartRun(TRun& run, const std::string& cmdline)
{
    ASSERT_TRUE(run.kelvo.Start(cmdline));
    run.window = WaitForWindow(run.kelvo.Pid(), "#32770", "Zembra", 30000);
    ASSERT_NE(run.window, nullptr) << "no progress window";
}

void StartRun(TRun& run, const std::wstring& cmdline)
{
    ASSERT_TRUE(run.kelvo.Start(cmdline));
    run.window = WaitForWindowW(run.kelvo.Pid(), L"#32770", L"Zembra", 30000);
    ASSERT_NE(run.window, nullptr) << "no progress window";
}

void Click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr);
    TSendRequest* request = new TSendRequest{button, true, std::wstring()};
    if (SendWithinBound(request))
        delete request;
}

namespace {
// Reads a dialog template field by field; past the end of its bytes every
// field reads as 0.
class TTemplateReader {
public:
    explicit TTemplateReader(const std::string& bytes) : bytes(bytes) {}
    template <typename T> T Field()
    {
        T value = 0;
        if (at + sizeof value <= bytes.size())
            std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
    void Skip(std::size_t n) { at += n; }
    void AlignDword() { at = (at + 3) & ~static_cast<std::size_t>(3); }
    // A text or an ordinal; the predefined control classes by their names.
    std::string NameOrOrdinal()
    {
        WORD first = Field<WORD>();
        if (first == 0xFFFF) {
            WORD ordinal = Field<WORD>();
            if (ordinal == 0x0080) return "Button";
            if (ordinal == 0x0081) return "Edit";
            return "#" + std::to_string(ordinal);
        }
        std::string text;
        for (WORD c = first; c != 0 && at < bytes.size(); c = Field<WORD>())
            text += static_cast<char>(c);
        return text;
    }
    bool Past() const { return at > bytes.size(); }
private:
    const std::string& bytes;
    std::size_t at = 0;
};
}

TDialogTemplate ReadDialogTemplate(const std::string& bytes)
{
    TTemplateReader r(bytes);
    TDialogTemplate t = {};
    t.Version = r.Field<WORD>();
    t.Signature = r.Field<WORD>();
    t.HelpId = r.Field<DWORD>();
    t.ExStyle = r.Field<DWORD>();
    t.Style = r.Field<DWORD>();
    t.ItemCount = r.Field<WORD>();
    t.X = r.Field<short>();
    t.Y = r.Field<short>();
    t.Cx = r.Field<short>();
    t.Cy = r.Field<short>();
    t.Menu = r.NameOrOrdinal();
    t.ClassName = r.NameOrOrdinal();
    t.Caption = r.NameOrOrdinal();
    if (t.Style & DS_SETFONT) {
        t.PointSize = r.Field<WORD>();
        t.Weight = r.Field<WORD>();
        t.Italic = r.Field<BYTE>();
        t.Charset = r.Field<BYTE>();
        t.Font = r.NameOrOrdinal();
    }
    for (WORD i = 0; i < t.ItemCount && !r.Past(); ++i) {
        TDialogItem item = {};
        r.AlignDword();
        item.HelpId = r.Field<DWORD>();
        item.ExStyle = r.Field<DWORD>();
        item.Style = r.Field<DWORD>();
        item.X = r.Field<short>();
        item.Y = r.Field<short>();
        item.Cx = r.Field<short>();
        item.Cy = r.Field<short>();
        item.Id = r.Field<DWORD>();
        item.ClassName = r.NameOrOrdinal();
        item.Text = r.NameOrOrdinal();
        item.ExtraCount = r.Field<WORD>();
        r.Skip(item.ExtraCount);
        t.Items.push_back(item);
    }
    t.Complete = !r.Past() && t.Items.size() == t.ItemCount;
    return t;
}

std::string ModuleResource(HMODULE module, const char* name, const char* type)
{
    if (!module)
        module = GetModuleHandleA(nullptr);
    HRSRC res = FindResourceA(module, name, type);
    HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return std::string();
    return std::string(static_cast<const char*>(data), SizeofResource(module, res));
}

namespace {
// The form of a text (ANSI or Unicode) that TText holds.
template <typename TText> TText Form(const std::string& ansi, const std::wstring& wide);
template <> std::string Form<std::string>(const std::string& ansi, const std::wstring&) { return ansi; }
template <> std::wstring Form<std::wstring>(const std::string&, const std::wstring& wide) { return wide; }

bool MakeTemp(TTempDir& temp, const std::string& tag) { return temp.Make(tag.c_str()); }
bool MakeTemp(TTempDir& temp, const std::wstring& tag) { return temp.Make(tag); }
bool MakeFolder(const std::string& path) { return ::MakeFolder(WideFromAnsi(path)); }
bool CopyTo(const std::string& from, const std::string& to) { return CopyFileA(from.c_str(), to.c_str(), FALSE); }
bool CopyTo(const std::wstring& from, const std::wstring& to) { return CopyFileW(from.c_str(), to.c_str(), FALSE); }
void SetVar(const char* var, const std::string& value) { SetEnvironmentVariableA(var, value.c_str()); }
void SetVar(const char* var, const std::wstring& value) { SetEnvironmentVariableW(Wide(var).c_str(), value.c_str()); }
}

template <typename TText>
void TKelvoRunTest<TText>::SetUpRun(const TText& tag, const TText& imagePrefix, const char* mode,
                                    const TText& programs)
{
    ASSERT_TRUE(MakeTemp(temp, tag));
    dir = Form<TText>(temp.Path(), temp.PathW());
    listFile = dir + Form<TText>("files.lst", L"files.lst");
    TText folder = dir + programs;
    if (!programs.empty()) {
        ASSERT_TRUE(MakeFolder(folder));
    }
    if (!imagePrefix.empty()) {
        image = ImageName(imagePrefix);
        exe = folder + image;
        ASSERT_TRUE(CopyHelper(exe));
    }
    log = UseHelperLog(folder);
    SetHelperMode(mode);
}

template <typename TText>
void TKelvoRunTest<TText>::TearDown()
{
    for (const TText& name : images)
        KillImage(name);
    SetEnvironmentVariableA("ZHELPER_EXITLOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_ARGVLOG", nullptr);
    SetHelperMode(nullptr);
}

template <typename TText>
TText TKelvoRunTest<TText>::ImageName(const TText& prefix) const
{
    DWORD pid = GetCurrentProcessId();
    return prefix + Form<TText>(std::to_string(pid) + ".exe", std::to_wstring(pid) + L".exe");
}

template <typename TText>
bool TKelvoRunTest<TText>::CopyHelper(const TText& path)
{
    images.push_back(path.substr(path.find_last_of('\\') + 1));
    return CopyTo(Form<TText>(HelperPath(), HelperPathW()), path);
}

template <typename TText>
void TKelvoRunTest<TText>::UseExitLog(const TText& name)
{
    exitLog = dir + name;
    SetVar("ZHELPER_EXITLOG", exitLog);
}

template <typename TText>
void TKelvoRunTest<TText>::UseArgvLog()
{
    argvLog = UseHelperArgvLog(log.substr(0, log.find_last_of('\\') + 1));
}

template <typename TText>
TText TKelvoRunTest<TText>::List(const std::string& bytes)
{
    WriteBytes(listFile, bytes);
    return listFile;
}

template <typename TText>
TText TKelvoRunTest<TText>::ListOf(const std::vector<std::string>& entries)
{
    std::string bytes;
    for (const std::string& e : entries)
        bytes += e + "\r\n";
    return List(bytes);
}

template <typename TText>
TText TKelvoRunTest<TText>::Kelvo(const TText& args) const
{
    return Form<TText>(Quoted(KelvoPath()) + " ", Quoted(KelvoPathW()) + L" ") + args;
}

template <typename TText>
std::vector<std::string> TKelvoRunTest<TText>::CommandLines() const
{
    std::vector<std::string> lines;
    for (const THelperRecord& r : ReadHelperLog(log))
        lines.push_back(r.CommandLine);
    return lines;
}

template <typename TText>
bool TKelvoRunTest<TText>::WaitForStarts(std::size_t n, DWORD timeoutMs) const
{
    return WaitForHelperRecords(log, n, timeoutMs).size() >= n;
}

template class TKelvoRunTest<std::string>;
template class TKelvoRunTest<std::wstring>;
