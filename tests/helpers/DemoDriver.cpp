// The demo's hands: finds the windows that the demo's programs open, says
// what they show, and closes them. Every wait is bounded.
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
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ProcessHasImage(DWORD pid, const char* image)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    PROCESSENTRY32 pe;
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32First(snap, &pe); more && !found; more = Process32Next(snap, &pe))
        found = pe.th32ProcessID == pid && lstrcmpiA(pe.szExeFile, image) == 0;
    CloseHandle(snap);
    return found;
}

// Asked with WM_GETTEXT: GetWindowText does not ask a control of another
// process for its text.
std::string TextOf(HWND wnd)
{
    char text[4096];
    LRESULT n = SendMessageA(wnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct TSearch {
    const char* Image;
    const char* ClassName;
    const char* Caption;
    const char* CaptionPart;
    HWND Found;
};

BOOL CALLBACK MatchWindow(HWND wnd, LPARAM param)
{
    TSearch* s = reinterpret_cast<TSearch*>(param);
    if (!IsWindowVisible(wnd))
        return TRUE;
    char cls[256];
    GetClassNameA(wnd, cls, sizeof cls);
    if (s->ClassName && lstrcmpA(cls, s->ClassName) != 0)
        return TRUE;
    if (s->Caption && TextOf(wnd) != s->Caption)
        return TRUE;
    if (s->CaptionPart && TextOf(wnd).find(s->CaptionPart) == std::string::npos)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (!ProcessHasImage(pid, s->Image))
        return TRUE;
    s->Found = wnd;
    return FALSE;
}

HWND WaitForWindow(const char* image, const char* className, const char* caption,
                   const char* captionPart, DWORD ms)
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

int PressOk(const char* image, const char* caption, DWORD ms)
{
    HWND box = WaitForWindow(image, "#32770", caption, nullptr, ms);
    if (!box) {
        std::printf("no message box \"%s\" of %s within %lu ms\n", caption, image, ms);
        return 1;
    }
    HWND text = GetDlgItem(box, 0xFFFF);
    std::printf("message box \"%s\" of %s says:\n  %s\n", caption, image,
                text ? TextOf(text).c_str() : "");
    HWND ok = GetDlgItem(box, IDOK);
    if (ok)
        SendMessageA(ok, BM_CLICK, 0, 0);
    else
        PostMessageA(box, WM_CLOSE, 0, 0);
    std::printf("pressed OK\n");
    return 0;
}

int CloseWindowOf(const char* image, const char* captionPart, DWORD ms)
{
    // A program may show its window before the caption names the file.
    HWND wnd = WaitForWindow(image, nullptr, nullptr, captionPart, ms);
    if (!wnd) {
        std::printf("no window of %s naming \"%s\" within %lu ms\n", image, captionPart, ms);
        return 1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    std::printf("%s shows the window \"%s\"; closing it\n", image, TextOf(wnd).c_str());
    HANDLE hProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    PostMessageA(wnd, WM_CLOSE, 0, 0);
    int rc = 0;
    if (hProcess) {
        if (WaitForSingleObject(hProcess, ms) != WAIT_OBJECT_0) {
            std::printf("%s did not end within %lu ms; ending it\n", image, ms);
            TerminateProcess(hProcess, 1);
            rc = 1;
        }
        CloseHandle(hProcess);
    }
    return rc;
}

int ShowProgress(const char* expected, DWORD ms)
{
    HWND wnd = WaitForWindow("kelvo.exe", "#32770", "Zembra", nullptr, ms);
    if (!wnd) {
        std::printf("no progress window of kelvo.exe within %lu ms\n", ms);
        return 1;
    }
    HWND edit = GetDlgItem(wnd, 111);
    HWND bar = GetDlgItem(wnd, 2000);
    DWORD start = GetTickCount();
    while (TextOf(edit) != expected) {
        if (GetTickCount() - start > ms) {
            std::printf("the progress window shows \"%s\", not \"%s\"\n", TextOf(edit).c_str(),
                        expected);
            return 1;
        }
        Sleep(50);
    }
    // The bar's position is posted after the text is set: give it a moment.
    Sleep(200);
    std::printf("progress window \"%s\": %s, bar at %ld of %ld\n", TextOf(wnd).c_str(),
                TextOf(edit).c_str(), static_cast<long>(SendMessageA(bar, PBM_GETPOS, 0, 0)),
                static_cast<long>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0)));
    return 0;
}

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 5 && std::strcmp(argv[1], "box") == 0)
        return PressOk(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
    if (argc == 5 && std::strcmp(argv[1], "close") == 0)
        return CloseWindowOf(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
    if (argc == 4 && std::strcmp(argv[1], "progress") == 0)
        return ShowProgress(argv[2], std::strtoul(argv[3], nullptr, 10));
    std::printf("usage: zdriver box <image> <caption> <ms> | zdriver close <image> <part> <ms>"
                " | zdriver progress <text> <ms>\n");
    return 2;
}
