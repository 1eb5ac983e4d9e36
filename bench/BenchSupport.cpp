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
