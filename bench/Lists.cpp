#include "Lists.h"

#include <cstdio>

double NowMs()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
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
const wchar_t* Pick(const wchar_t* const (&table)[N], unsigned& bits)
{
    const wchar_t* s = table[bits % N];
    bits /= N;
    return s;
}

const wchar_t* const Roots[] = {
    L"C:\\Users\\anna.berger\\Documents\\", L"C:\\Users\\mk\\Pictures\\",
    L"D:\\Projects\\Zembra-site\\", L"D:\\Archive\\Scans 2010-2015\\", L"C:\\Work\\Clients\\",
    L"E:\\Media\\Music\\", L"C:\\Users\\Public\\Downloads\\", L"\\\\fileserver\\shared\\",
};
const wchar_t* const Folders[] = {
    L"2019\\", L"2023\\Q3\\", L"Reports\\", L"Holiday Spain\\", L"scans\\", L"invoices\\paid\\",
    L"src\\lib\\", L"Backup 2021-04\\", L"Mueller & Sons\\", L"raw\\", L"", L"drafts\\old\\",
};
const wchar_t* const Stems[] = {
    L"IMG_", L"report-", L"Scan ", L"track ", L"invoice_", L"notes ", L"DSC0", L"chapter",
    L"meeting minutes ", L"budget_v",
};
const wchar_t* const Exts[] = {
    L".jpg", L".pdf", L".txt", L".docx", L".mp3", L".png", L".cpp", L".xlsx", L".tar.gz", L".CR2",
};
// Folders in the letters of code page 1252, and in Cyrillic and Greek.
const wchar_t* const WesternFolders[] = {
    L"M\u00fcller & S\u00f6hne\\", L"Caf\u00e9 No\u00ebl\\", L"Stra\u00dfe 5\\",
    L"\u00c5ngstr\u00f6m \u00e0 la carte\\",
};
const wchar_t* const OtherFolders[] = {
    L"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b\\",
    L"\u0424\u043e\u0442\u043e\u0433\u0440\u0430\u0444\u0438\u0438\\",
    L"\u0388\u03b3\u03b3\u03c1\u03b1\u03c6\u03b1\\",
    L"\u039c\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae \u03a0\u03b1\u03bb\u03b9\u03ac\\",
};

std::wstring WideFromAnsi(const std::string& bytes)
{
    std::wstring text(bytes.size(), L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0],
                                static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

std::wstring ReadAnsi(const std::string& path)
{
    std::string bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::wstring();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(h);
    return WideFromAnsi(bytes);
}

}

std::wstring ListEntry(unsigned i, TListEncoding encoding)
{
    unsigned bits = Mix(i);
    std::wstring s = Pick(Roots, bits);
    s += Pick(Folders, bits);
    s += Pick(Folders, bits);
    s += Pick(Stems, bits);
    wchar_t number[16];
    std::swprintf(number, 16, L"%05u", i);
    s += number;
    s += Pick(Exts, bits);
    if (encoding != ListAscii && i % 2 == 1) {
        const wchar_t* const* folders = encoding == ListAnsi ? WesternFolders : OtherFolders;
        // After the root folder: the first backslash past the drive's.
        std::size_t at = s.find(L'\\', 3);
        s.insert(at == std::wstring::npos ? 0 : at + 1, folders[(i / 2) % 4]);
    }
    return s;
}

bool WriteList(const std::string& path, unsigned count, TListEncoding encoding, unsigned long long* units)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const UINT codePage = encoding == ListUtf8 ? CP_UTF8 : 1252;
    bool ok = true;
    std::string block = encoding == ListUtf16 ? "\xFF\xFE" : "";
    if (units)
        *units = 0;
    for (unsigned i = 0; i < count && ok; ++i) {
        std::wstring entry = ListEntry(i, encoding);
        if (units)
            *units += entry.size();
        entry += L"\r\n";
        if (encoding == ListUtf16) {
            block.append(reinterpret_cast<const char*>(entry.data()), entry.size() * sizeof(wchar_t));
        } else {
            char bytes[1024];
            int n = WideCharToMultiByte(codePage, 0, entry.data(), static_cast<int>(entry.size()), bytes,
                                        sizeof bytes, nullptr, nullptr);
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

HANDLE StartEntry(const std::wstring& program, const std::wstring& entry)
{
    std::wstring cmdline = L"\"" + program + L"\" \"" + entry + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNOACTIVATE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmdline[0], nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                        nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

void StartListEntries(const std::string& program, const std::string& listPath, bool waitExit)
{
    std::wstring wideProgram = WideFromAnsi(program), list = ReadAnsi(listPath);
    for (std::size_t pos = 0; pos < list.size();) {
        std::size_t end = list.find(L"\r\n", pos);
        if (end == std::wstring::npos)
            end = list.size();
        HANDLE process = end > pos ? StartEntry(wideProgram, list.substr(pos, end - pos)) : nullptr;
        if (process) {
            if (waitExit)
                WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
        pos = end + 2;
    }
}
