#include "BenchSupport.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>

double NowMs()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

std::string BinDir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

double TimeRun(const std::string& cmdline, DWORD timeoutMs, DWORD* exitCode)
{
    std::string line = cmdline;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    double t0 = NowMs();
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    DWORD rc = WaitForSingleObject(pi.hProcess, timeoutMs);
    double elapsed = NowMs() - t0;
    if (rc != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
        elapsed = -1;
    }
    if (exitCode)
        GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return elapsed;
}

std::vector<DWORD> ProcessesOf(const std::string& image)
{
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, image.c_str()) == 0)
            ids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
}

bool WaitImageGone(const std::string& image, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!ProcessesOf(image).empty()) {
        if (GetTickCount() - start >= timeoutMs) {
            for (DWORD id : ProcessesOf(image)) {
                HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
                if (h) {
                    TerminateProcess(h, 1);
                    WaitForSingleObject(h, 5000);
                    CloseHandle(h);
                }
            }
            return false;
        }
        Sleep(20);
    }
    return true;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

// A well-mixed 32-bit value of i, so that neighbouring entries differ.
unsigned Mix(unsigned i)
{
    unsigned x = i * 0x9E3779B9u + 0x7F4A7C15u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

template <std::size_t N>
const char* Pick(const char* const (&table)[N], unsigned& bits)
{
    const char* s = table[bits % N];
    bits /= N;
    return s;
}

const char* const Roots[] = {
    "C:\\Users\\anna.berger\\Documents\\", "C:\\Users\\mk\\Pictures\\",
    "D:\\Projects\\Zembra-site\\", "D:\\Archive\\Scans 2010-2015\\", "C:\\Work\\Clients\\", "E:\\Media\\Music\\",
    "C:\\Users\\Public\\Downloads\\", "\\\\fileserver\\shared\\",
};
const char* const Folders[] = {
    "2019\\", "2023\\Q3\\", "Reports\\", "Holiday Spain\\", "scans\\", "invoices\\paid\\",
    "src\\lib\\", "Backup 2021-04\\", "Mueller & Sons\\", "raw\\", "", "drafts\\old\\",
};
const char* const Stems[] = {
    "IMG_", "report-", "Scan ", "track ", "invoice_", "notes ", "DSC0", "chapter",
    "meeting minutes ", "budget_v",
};
const char* const Exts[] = {
    ".jpg", ".pdf", ".txt", ".docx", ".mp3", ".png", ".cpp", ".xlsx", ".tar.gz", ".CR2",
};

}

std::string ListEntry(unsigned i)
{
    unsigned bits = Mix(i);
    std::string s = Pick(Roots, bits);
    s += Pick(Folders, bits);
    s += Pick(Folders, bits);
    s += Pick(Stems, bits);
    char number[16];
    std::snprintf(number, sizeof number, "%05u", i);
    s += number;
    s += Pick(Exts, bits);
    return s;
}

bool WriteList(const std::string& path, unsigned count)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    std::string block;
    for (unsigned i = 0; i < count && ok; ++i) {
        block += ListEntry(i);
        block += "\r\n";
        if (block.size() >= (1u << 20) || i + 1 == count) {
            DWORD written = 0;
            ok = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
                 written == block.size();
            block.clear();
        }
    }
    CloseHandle(h);
    return ok;
}

namespace {

// Folders in the letters of code page 1252, and in Cyrillic and Greek.
const wchar_t* const WesternFolders[] = {
    L"M\u00fcller & S\u00f6hne\\",          // Müller & Söhne
    L"Caf\u00e9 No\u00ebl\\",               // Café Noël
    L"Stra\u00dfe 5\\",                     // Straße 5
    L"\u00c5ngstr\u00f6m \u00e0 la carte\\", // Ångström à la carte
};
const wchar_t* const OtherFolders[] = {
    L"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b\\",            // Документы
    L"\u0424\u043e\u0442\u043e\u0433\u0440\u0430\u0444\u0438\u0438\\",      // Фотографии
    L"\u0388\u03b3\u03b3\u03c1\u03b1\u03c6\u03b1\\",                      // Έγγραφα
    L"\u039c\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae \u03a0\u03b1\u03bb\u03b9\u03ac\\", // Μουσική Παλιά
};

}

std::wstring WideListEntry(unsigned i, TListEncoding encoding)
{
    std::string ascii = ListEntry(i);
    std::wstring s(ascii.begin(), ascii.end());
    if (encoding != ListAscii && i % 2 == 1) {
        const wchar_t* const* folders = encoding == ListAnsi ? WesternFolders : OtherFolders;
        // After the root folder: the first backslash past the drive's.
        std::size_t at = s.find(L'\\', 3);
        s.insert(at == std::wstring::npos ? 0 : at + 1, folders[(i / 2) % 4]);
    }
    return s;
}

bool WriteListAs(const std::string& path, unsigned count, TListEncoding encoding,
                 unsigned long long& units)
{
    units = 0;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const UINT codePage = encoding == ListUtf8 ? CP_UTF8 : 1252;
    bool ok = true;
    std::string block;
    if (encoding == ListUtf16)
        block = "\xFF\xFE";
    for (unsigned i = 0; i < count && ok; ++i) {
        std::wstring entry = WideListEntry(i, encoding);
        units += entry.size();
        entry += L"\r\n";
        if (encoding == ListUtf16) {
            block.append(reinterpret_cast<const char*>(entry.data()), entry.size() * sizeof(wchar_t));
        } else {
            char bytes[1024];
            int n = WideCharToMultiByte(codePage, 0, entry.data(), static_cast<int>(entry.size()),
                                        bytes, sizeof bytes, nullptr, nullptr);
            ok = n > 0;
            block.append(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        if (block.size() >= (1u << 20) || i + 1 == count) {
            DWORD written = 0;
            ok = ok && WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
                 written == block.size();
            block.clear();
        }
    }
    CloseHandle(h);
    return ok;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

std::wstring WideFromAnsi(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

HANDLE StartEntry(const std::wstring& program, const std::wstring& entry)
{
    std::wstring cmdline = L"\"" + program + L"\" \"" + entry + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNOACTIVATE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmdline[0], nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

void StartListEntries(const std::wstring& program, const std::string& listPath, bool waitExit)
{
    std::wstring list = WideFromAnsi(ReadBytes(listPath));
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find(L"\r\n", pos);
        if (end == std::wstring::npos)
            end = list.size();
        if (end > pos) {
            HANDLE process = StartEntry(program, list.substr(pos, end - pos));
            if (process) {
                if (waitExit)
                    WaitForSingleObject(process, INFINITE);
                CloseHandle(process);
            }
        }
        pos = end + 2;
    }
}
