#include "app/ProgressWnd.h"

#include <commctrl.h>

#include "resources/resource.h"
#include "runtime/Threads.h"

HWND volatile hProgressWnd = nullptr;
HANDLE hSkipEvent = nullptr;
HANDLE hCancelEvent = nullptr;
HANDLE hReadyMutex = nullptr;
CRITICAL_SECTION WndLock;

namespace {

INT_PTR CALLBACK ProgressDlgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG: {
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
        SendMessageW(wnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageW(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        hProgressWnd = wnd;
        ReleaseMutex(hReadyMutex);
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_SKIP)
            SetEvent(hSkipEvent);
        else if (LOWORD(wParam) == IDC_CANCEL)
            SetEvent(hCancelEvent);
        break;
    case WM_CLOSE:
        DestroyWindow(wnd);
        break;
    case WM_DESTROY:
        SetEvent(hCancelEvent);
        PostQuitMessage(0);
        break;
    }
    return 0;
}

void CreateProgressDialog()
{
    hProgressWnd = nullptr;
    EnterCriticalSection(&WndLock);
    // The events exist before the handle is published, so the main thread
    // never polls a handle that is not there yet.
    hSkipEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hCancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hProgressWnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS),
                                      nullptr, ProgressDlgProc, 0);
    if (hProgressWnd)
        ShowWindow(hProgressWnd, SW_SHOWNORMAL);
    LeaveCriticalSection(&WndLock);
}

DWORD WINAPI ProgressThread(LPVOID)
{
    bool quitSeen = false;
    hReadyMutex = CreateMutexW(nullptr, TRUE, nullptr);
    CreateProgressDialog();
    if (!hProgressWnd) {
        // No window: the run goes on without one; its operations do nothing.
        ReleaseMutex(hReadyMutex);
        return 0;
    }
    while (WaitForSingleObject(hCancelEvent, 0) != WAIT_OBJECT_0) {
        EnterCriticalSection(&WndLock);
        bool loopEnds = true;
        if (hProgressWnd && IsWindow(hProgressWnd)) {
            // No dialog keyboard handling: Tab, Enter and Escape mean nothing.
            MSG msg;
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) {
                SetEvent(hCancelEvent);
                quitSeen = true;
            } else if (got != -1) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                loopEnds = false;
            }
        }
        LeaveCriticalSection(&WndLock);
        // Also a GetMessageW error ends the loop, as it would fail again at
        // once: the window is ended and the run goes on without it.
        if (loopEnds)
            break;
    }
    if (!quitSeen)
        EndDialog(hProgressWnd, 0);
    return 0;
}

}

void StartProgressWindow()
{
    hProgressWnd = nullptr;
    InitializeCriticalSection(&WndLock);
    HANDLE hThread = StartThread(nullptr, 0, ProgressThread, nullptr, 0, nullptr);
    if (!hThread)
        return;
    // A thread that ends without publishing a window could not create it.
    while (!hProgressWnd && WaitForSingleObject(hThread, 0) == WAIT_TIMEOUT)
        Sleep(0);
    CloseHandle(hThread);
}

void ProgressSetText(const std::wstring& text)
{
    // The field shows three lines. The edit control lays out a long text in
    // time that grows with the square of its length (a 1 MB entry takes
    // hours under Wine), and meanwhile neither Skip nor Cancel is seen.
    // The cut never leaves the first half of a surrogate pair behind.
    std::size_t shownLength = text.size() < MaxShownText ? text.size() : MaxShownText;
    if (text.size() > MaxShownText && text[shownLength - 1] >= 0xD800 &&
        text[shownLength - 1] <= 0xDBFF)
        --shownLength;
    std::wstring shown = text.substr(0, shownLength);
    WaitForSingleObject(hReadyMutex, INFINITE);
    if (hProgressWnd && IsWindow(hProgressWnd))
        SetDlgItemTextW(hProgressWnd, IDC_TEXT, shown.c_str());
    ReleaseMutex(hReadyMutex);
}

void ProgressSetPos(int position)
{
    WaitForSingleObject(hReadyMutex, INFINITE);
    if (hProgressWnd && IsWindow(hProgressWnd))
        PostMessageW(GetDlgItem(hProgressWnd, IDC_BAR), PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ReleaseMutex(hReadyMutex);
}

void ProgressSetRange(int maximum)
{
    WaitForSingleObject(hReadyMutex, INFINITE);
    // The 32-bit range message: a maximum above 65535 keeps its proportion.
    if (hProgressWnd && IsWindow(hProgressWnd))
        PostMessageW(GetDlgItem(hProgressWnd, IDC_BAR), PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
    ReleaseMutex(hReadyMutex);
}
