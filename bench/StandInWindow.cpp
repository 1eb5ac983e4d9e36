#include "StandInWindow.h"

#include "resources/resource.h"

namespace {

// The thread's parameter: the dialog, and the event set once it is shown.
struct TStandIn {
    HANDLE ready;
    HWND wnd;
};

INT_PTR CALLBACK StandInDlgProc(HWND wnd, UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_INITDIALOG) {
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
        SendMessageW(wnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageW(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    return 0;
}

DWORD WINAPI StandInThread(LPVOID parameter)
{
    TStandIn* standIn = static_cast<TStandIn*>(parameter);
    standIn->wnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS),
                                      nullptr, StandInDlgProc, 0);
    if (standIn->wnd)
        ShowWindow(standIn->wnd, SW_SHOWNORMAL);
    SetEvent(standIn->ready);
    if (!standIn->wnd)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

}

HWND StartStandInWindow()
{
    // It and its event live as long as the thread that uses them: to the
    // end of the process.
    static TStandIn standIn = {nullptr, nullptr};
    standIn.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
