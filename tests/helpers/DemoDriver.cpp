// The demo's hands: finds the windows that the demo's programs open, says
// what they show, and closes them. Every wait is bounded. Texts are read and
// compared in UTF-16, as the windows hold them, and printed as UTF-8.
//
//   zdriver box <image> <caption> <ms>   read a message box of a process with
//                                        that image name and press its OK
//   zdriver close <image> <part> <ms>    close the first visible top-level
//                                        window of such a process whose
//                                        caption contains part, and wait for
//                                        the process to end
//   zdriver progress <text> <ms>         wait until kelvo's progress window
//                                        shows text in its edit field and
//                                        say what the window shows
// Exit code 0 when it was done, 1 when the window did not come in time.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

#include "support/TestSupport.h"

namespace {

// printf with %s arguments given in UTF-16; the bytes go out as UTF-8.
void Say(const wchar_t* format, ...)
{
    wchar_t text[8192];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(text, sizeof text / sizeof text[0] - 1, format, args);
    va_end(args);
    text[sizeof text / sizeof text[0] - 1] = 0;
    std::string out = Utf8(std::wstring(text, n >= 0 ? static_cast<std::size_t>(n) : wcslen(text)));
    std::fwrite(out.data(), 1, out.size(), stdout);
}

bool ProcessHasImage(DWORD pid, const wchar_t* image)
{
    for (const PROCESSENTRY32W& pe : ProcessList())
        if (pe.th32ProcessID == pid && lstrcmpiW(pe.szExeFile, image) == 0)
            return true;
    return false;
}

// Asked with WM_GETTEXT: GetWindowText does not ask a control of another
// process for its text.
std::wstring TextOf(HWND wnd)
{
    wchar_t text[4096];
    LRESULT n = SendMessageW(wnd, WM_GETTEXT, sizeof text / sizeof text[0],
                             reinterpret_cast<LPARAM>(text));
    return std::wstring(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct TSearch {
    const wchar_t* Image;
    const wchar_t* ClassName;
    const wchar_t* Caption;
    const wchar_t* CaptionPart;
    HWND Found;
};

BOOL CALLBACK MatchWindow(HWND wnd, LPARAM param)
{
    TSearch* s = reinterpret_cast<TSearch*>(param);
    if (!IsWindowVisible(wnd))
        return TRUE;
    wchar_t cls[256];
    GetClassNameW(wnd, cls, sizeof cls / sizeof cls[0]);
    if (s->ClassName && lstrcmpW(cls, s->ClassName) != 0)
        return TRUE;
    if (s->Caption && TextOf(wnd) != s->Caption)
        return TRUE;
    if (s->CaptionPart && TextOf(wnd).find(s->CaptionPart) == std::wstring::npos)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (!ProcessHasImage(pid, s->Image))
        return TRUE;
    s->Found = wnd;
    return FALSE;
}

HWND WaitForWindow(const wchar_t* image, const wchar_t* className, const wchar_t* caption,
                   const wchar_t* captionPart, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        TSearch s = {image, className, caption, captionPart, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&s));
        if (s.Found || GetTickCount() - start > ms)
            return s.Found;
        Sleep(50);
    }
}

int PressOk(const wchar_t* image, const wchar_t* caption, DWORD ms)
{
    HWND box = WaitForWindow(image, L"#32770", caption, nullptr, ms);
    if (!box) {
        Say(L"no message box \"%ls\" of %ls within %lu ms\n", caption, image, ms);
        return 1;
    }
    HWND text = GetDlgItem(box, 0xFFFF);
    Say(L"message box \"%ls\" of %ls says:\n  %ls\n", caption, image,
        text ? TextOf(text).c_str() : L"");
    HWND ok = GetDlgItem(box, IDOK);
    if (ok)
        SendMessageW(ok, BM_CLICK, 0, 0);
    else
        PostMessageW(box, WM_CLOSE, 0, 0);
    Say(L"pressed OK\n");
    return 0;
}

int CloseWindowOf(const wchar_t* image, const wchar_t* captionPart, DWORD ms)
{
    // A program may show its window before the caption names the file.
    HWND wnd = WaitForWindow(image, nullptr, nullptr, captionPart, ms);
    if (!wnd) {
        Say(L"no window of %ls naming \"%ls\" within %lu ms\n", image, captionPart, ms);
        return 1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    Say(L"%ls shows the window \"%ls\"; closing it\n", image, TextOf(wnd).c_str());
    THandleOwner hProcess(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    int rc = 0;
    if (hProcess.Valid() && WaitForSingleObject(hProcess.Get(), ms) != WAIT_OBJECT_0) {
        Say(L"%ls did not end within %lu ms; ending it\n", image, ms);
        TerminateProcess(hProcess.Get(), 1);
        rc = 1;
    }
    return rc;
}

int ShowProgress(const wchar_t* expected, DWORD ms)
{
    HWND wnd = WaitForWindow(L"kelvo.exe", L"#32770", L"Zembra", nullptr, ms);
    if (!wnd) {
        Say(L"no progress window of kelvo.exe within %lu ms\n", ms);
        return 1;
    }
    HWND edit = GetDlgItem(wnd, IDC_TEXT);
    HWND bar = GetDlgItem(wnd, IDC_BAR);
    DWORD start = GetTickCount();
    while (TextOf(edit) != expected) {
        if (GetTickCount() - start > ms) {
            Say(L"the progress window shows \"%ls\", not \"%ls\"\n", TextOf(edit).c_str(),
                expected);
            return 1;
        }
        Sleep(50);
    }
    // The bar's position is posted after the text is set: give it a moment.
    Sleep(200);
    Say(L"progress window \"%ls\": %ls, bar at %ld of %ld\n", TextOf(wnd).c_str(),
        TextOf(edit).c_str(), static_cast<long>(SendMessageW(bar, PBM_GETPOS, 0, 0)),
        static_cast<long>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)));
    return 0;
}

}

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The UTF-8 bytes go out as they are, with no CR put before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    // The arguments in UTF-16: the names the demo looks for are not ANSI.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int rc = 2;
    if (!argv)
        Say(L"zdriver: cannot read its command line\n");
    else if (argc == 5 && lstrcmpW(argv[1], L"box") == 0)
        rc = PressOk(argv[2], argv[3], wcstoul(argv[4], nullptr, 10));
    else if (argc == 5 && lstrcmpW(argv[1], L"close") == 0)
        rc = CloseWindowOf(argv[2], argv[3], wcstoul(argv[4], nullptr, 10));
    else if (argc == 4 && lstrcmpW(argv[1], L"progress") == 0)
        rc = ShowProgress(argv[2], wcstoul(argv[3], nullptr, 10));
    else
        Say(L"usage: zdriver box <image> <caption> <ms> | zdriver close <image> <part> <ms>"
            L" | zdriver progress <text> <ms>\n");
    LocalFree(argv);
    return rc;
}
