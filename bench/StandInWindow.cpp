#include "StandInWindow.h"

namespace {

// Set by the dialog's WM_INITDIALOG; the thread's parameter.
struct TStandIn {
    HANDLE ready;
    HWND wnd;
};

INT_PTR CALLBACK StandInDlgProc(HWND wnd, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        // The same icons as kelvo's window.
        HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
        SendMessageA(wnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageA(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        TStandIn* standIn = reinterpret_cast<TStandIn*>(lParam);
        standIn->wnd = wnd;
        SetEvent(standIn->ready);
    }
    return 0;
}

DWORD WINAPI StandInThread(LPVOID parameter)
{
    HWND wnd = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101), nullptr,
                                  StandInDlgProc, reinterpret_cast<LPARAM>(parameter));
    if (!wnd)
        return 1;
    ShowWindow(wnd, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

}

HWND StartStandInWindow()
{
    // It and its event live as long as the thread that uses them: to the
    // end of the process.
    static TStandIn standIn = {nullptr, nullptr};
    standIn.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!standIn.ready)
        return nullptr;
    HANDLE thread = CreateThread(nullptr, 0, StandInThread, &standIn, 0, nullptr);
    if (!thread)
        return nullptr;
    const HANDLE objects[2] = {standIn.ready, thread};
    bool shown = WaitForMultipleObjects(2, objects, FALSE, 30000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return shown ? standIn.wnd : nullptr;
}
