#include "support/TestSupport.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
std::wstring WideIn(UINT codePage, const std::string& bytes)
{
    if (bytes.empty())
        return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
    return text;
}
}

std::wstring Wide(const std::string& utf8) { return WideIn(CP_UTF8, utf8); }
std::wstring WideFromAnsi(const std::string& ansi) { return WideIn(CP_ACP, ansi); }

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n,
                        nullptr, nullptr);
    return bytes;
}

std::string Utf8FromAnsi(const std::string& ansi) { return Utf8(WideFromAnsi(ansi)); }

std::string BinDir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

std::string KelvoPath() { return BinDir() + "kelvo.exe"; }
std::string HelperPath() { return BinDir() + "zhelper.exe"; }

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

void WriteBytes(const std::string& path, const std::string& bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

std::string ReadBytes(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    std::string result;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        result.append(buffer, got);
    CloseHandle(h);
    return result;
}

TChild::~TChild()
{
    if (hProcess)
        CloseHandle(hProcess);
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
    CloseHandle(pi.hThread);
    if (hProcess)
        CloseHandle(hProcess);
    hProcess = pi.hProcess;
    pid = pi.dwProcessId;
    return true;
}

bool TChild::Wait(DWORD timeoutMs, DWORD* exitCode)
{
    if (!hProcess || WaitForSingleObject(hProcess, timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode)
        GetExitCodeProcess(hProcess, exitCode);
    return true;
}

void TChild::Kill()
{
    if (hProcess) {
        TerminateProcess(hProcess, 9999);
        WaitForSingleObject(hProcess, 5000);
    }
}

long RunAndWait(const std::string& cmdline, DWORD timeoutMs)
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

std::string UseHelperLog(const std::string& dir)
{
    std::string path = dir + "helper.log";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("ZHELPER_LOG", path.c_str());
    return path;
}

void SetHelperMode(const char* mode)
{
    SetEnvironmentVariableA("ZHELPER_MODE", mode && *mode ? mode : nullptr);
}

namespace {
// A logged text with its %XX escapes undone.
std::string Unescaped(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            result += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}
}

std::vector<THelperRecord> ReadHelperLog(const std::string& logPath)
{
    std::vector<THelperRecord> records;
    std::string text = ReadBytes(logPath);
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

std::string UseHelperArgvLog(const std::string& dir)
{
    std::string path = dir + "argv.log";
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("ZHELPER_ARGVLOG", path.c_str());
    return path;
}

std::vector<THelperArgs> ReadHelperArgs(const std::string& logPath)
{
    std::vector<THelperArgs> records;
    std::string text = ReadBytes(logPath);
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

namespace {
bool SetDefaultValue(const std::string& key, const std::string& value)
{
    HKEY hKey;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1));
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS;
}

void DeleteTree(const std::string& key)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
        return;
    char name[256];
    for (;;) {
        DWORD len = sizeof name;
        if (RegEnumKeyExA(hKey, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DeleteTree(key + "\\" + name);
    }
    RegCloseKey(hKey);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
}
}

bool RegisterAssociation(const std::string& ext, const std::string& progId,
                         const std::string& command)
{
    return SetDefaultValue(ext, progId) &&
           SetDefaultValue(progId + "\\shell\\open\\command", command);
}

void RemoveAssociation(const std::string& ext, const std::string& progId)
{
    DeleteTree(ext);
    DeleteTree(progId);
}

TAssociation::TAssociation(const std::string& ext, const std::string& progId,
                           const std::string& command)
    : ext(ext), progId(progId), registered(RegisterAssociation(ext, progId, command))
{
}

TAssociation::~TAssociation()
{
    RemoveAssociation(ext, progId);
}

std::vector<THelperRecord> WaitForHelperRecords(const std::string& logPath, std::size_t count,
                                                DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<THelperRecord> records = ReadHelperLog(logPath);
        if (records.size() >= count || GetTickCount() - start > timeoutMs)
            return records;
        Sleep(20);
    }
}

namespace {
struct TWindowSearch {
    DWORD Pid;
    const char* ClassName;
    const char* Caption;
    HWND Found;
};

BOOL CALLBACK MatchWindow(HWND wnd, LPARAM param)
{
    TWindowSearch* s = reinterpret_cast<TWindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid != s->Pid || !IsWindowVisible(wnd))
        return TRUE;
    char cls[256];
    GetClassNameA(wnd, cls, sizeof cls);
    if (s->ClassName && lstrcmpiA(cls, s->ClassName) != 0)
        return TRUE;
    if (s->Caption && WindowText(wnd) != s->Caption)
        return TRUE;
    s->Found = wnd;
    return FALSE;
}
}

HWND WaitForWindow(DWORD pid, const char* className, const char* caption, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        TWindowSearch s = {pid, className, caption, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&s));
        if (s.Found)
            return s.Found;
        if (GetTickCount() - start > timeoutMs)
            return nullptr;
        Sleep(20);
    }
}

std::string WindowText(HWND wnd)
{
    static char text[8192];
    LRESULT n = SendMessageA(wnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return std::string(text, static_cast<std::size_t>(n));
}

std::string ItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? WindowText(item) : std::string();
}

void KillImage(const char* imageName)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 pe;
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe)) {
        if (lstrcmpiA(pe.szExeFile, imageName) == 0) {
            HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pe.th32ProcessID);
            if (h) {
                TerminateProcess(h, 9999);
                CloseHandle(h);
            }
        }
    }
    CloseHandle(snap);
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

void Click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr);
    SendMessageA(button, BM_CLICK, 0, 0);
}
