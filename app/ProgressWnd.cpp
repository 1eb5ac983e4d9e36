#include "app/ProgressWnd.h"

#include <commctrl.h>

#include <utility>

#include "resources/resource.h"
#include "runtime/CharRules.h"
#include "runtime/Owners.h"
#include "runtime/Threads.h"

// The events, hReadyMutex and WndLock are never closed or deleted: the
// progress thread may use them until the process ends. A new start makes new
// ones (only tests start twice).
HWND volatile hProgressWnd = nullptr;
HANDLE hSkipEvent = nullptr;
HANDLE hCancelEvent = nullptr;
HANDLE hReadyMutex = nullptr;
CRITICAL_SECTION WndLock;
TCreateEventProc ProgressCreateEvent = ::CreateEventW;

namespace {

// Private message: the run has new values for the window.
const UINT WM_PROGRESS_UPDATE = WM_APP + 1;
const UINT_PTR UpdateTimer = 1;

// The values the run last set and the flags that tell which are new; the
// window's thread takes them all at once.
struct TProgressValues {
    std::wstring Text;
    int Pos = 0;
    int Range = 0;
    bool TextSet = false;
    bool PosSet = false;
    bool RangeSet = false;
};

// What the run last asked the window to show, with the lock that guards it.
// The run never waits for the window: each setter takes the lock for one
// short step, and the window's thread takes the latest values when it next
// repaints. One message at a time is enough to tell the window.
class TProgressSync {
public:
    // window: where the window's handle is published; message: what it is
    // posted to tell it of new values.
    TProgressSync(HWND volatile& window, UINT message) : window(window), message(message)
    {
        InitializeCriticalSection(&lock);
    }
    TProgressSync(const TProgressSync&) = delete;
    TProgressSync& operator=(const TProgressSync&) = delete;

    void SetText(std::wstring text)
    {
        TScopedLock guard(lock);
        values.Text.swap(text);
        values.TextSet = true;
        RequestUpdate();
    }
    void SetPos(int position)
    {
        TScopedLock guard(lock);
        values.Pos = position;
        values.PosSet = true;
        RequestUpdate();
    }
    void SetRange(int maximum)
    {
        TScopedLock guard(lock);
        values.Range = maximum;
        values.RangeSet = true;
        RequestUpdate();
    }
    // The values set since the last Take; the next setter posts again.
    TProgressValues Take()
    {
        TProgressValues taken;
        TScopedLock guard(lock);
        std::swap(taken, values);
        updatePosted = false;
        return taken;
    }
    // Forgets what a window of an earlier start did not take.
    void Clear()
    {
        TScopedLock guard(lock);
        values = TProgressValues();
        updatePosted = false;
    }
    // True when the calling thread could take the lock now.
    bool LockFree()
    {
        TTryLock guard(lock);
        return guard.Held();
    }

private:
    // With the lock held: no message before the window exists.
    void RequestUpdate()
    {
        HWND wnd = window;
        if (!updatePosted && wnd)
            updatePosted = PostMessageW(wnd, message, 0, 0) != FALSE;
    }

    CRITICAL_SECTION lock;
    HWND volatile& window;
    const UINT message;
    TProgressValues values;
    bool updatePosted = false;
};

// Made before any code of the program runs, so that an update made when no
// window was ever started finds a working lock. The lock is never deleted:
// the window's thread may take from it until the process ends.
TProgressSync ProgressSync(hProgressWnd, WM_PROGRESS_UPDATE);

// What the window shows now; the window's thread alone uses these.
std::wstring ShownText;
int ShownPos = -1;
int ShownRange = -1;
DWORD LastPaint = 0;
bool Painted = false;
bool TimerSet = false;

// Signalled by the progress thread once the window exists. Each start makes
// a new one and closes the one before (only tests start twice).
THandleOwner WindowReady;

// Shows the latest values, skipping those the window already shows.
void ApplyPending(HWND wnd)
{
    TProgressValues taken = ProgressSync.Take();

    HWND bar = GetDlgItem(wnd, IDC_BAR);
    // The 32-bit range message: a maximum above 65535 keeps its proportion.
    if (taken.RangeSet && taken.Range != ShownRange) {
        SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(taken.Range));
        ShownRange = taken.Range;
        // The bar may have clamped its position to the new range: take the
        // one it holds, so that an unchanged position is not sent again.
        ShownPos = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
    }
    if (taken.PosSet && taken.Pos != ShownPos) {
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(taken.Pos), 0);
        ShownPos = taken.Pos;
    }
    if (taken.TextSet && taken.Text != ShownText) {
        SetDlgItemTextW(wnd, IDC_TEXT, taken.Text.c_str());
        HWND field = GetDlgItem(wnd, IDC_TEXT);
        // The end of a long entry (its file name) in view: the caret, with
        // no selection, goes to the end and the field scrolls to it.
        LPARAM end = static_cast<LPARAM>(taken.Text.size());
        SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(field, EM_SCROLLCARET, 0, 0);
        ShownText.swap(taken.Text);
    }
    LastPaint = GetTickCount();
    Painted = true;
}

// An update within RepaintInterval of the last one waits for the timer,
// which then shows whatever is latest.
void OnUpdate(HWND wnd, bool fromTimer)
{
    if (fromTimer) {
        KillTimer(wnd, UpdateTimer);
        TimerSet = false;
    } else if (Painted) {
        DWORD since = GetTickCount() - LastPaint;
        if (since < RepaintInterval) {
            if (!TimerSet)
                TimerSet = SetTimer(wnd, UpdateTimer, RepaintInterval - since, nullptr) != 0;
            if (TimerSet)
                return;
        }
    }
    ApplyPending(wnd);
}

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
    case WM_PROGRESS_UPDATE:
        OnUpdate(wnd, false);
        break;
    case WM_TIMER:
        if (wParam == UpdateTimer)
            OnUpdate(wnd, true);
        break;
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
    ShownText.clear();
    ShownPos = -1;
    ShownRange = -1;
    Painted = false;
    TimerSet = false;
    TScopedLock lock(WndLock);
    // The events exist before the handle is published, so the main thread
    // never polls a handle that is not there yet. Without them (or without
    // the ready event the start waits on) no window is made, as when the
    // dialog itself fails: the run goes on without one.
    hSkipEvent = ProgressCreateEvent(nullptr, FALSE, FALSE, nullptr);
    hCancelEvent = ProgressCreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!hSkipEvent || !hCancelEvent || !WindowReady.Valid())
        return;
    hProgressWnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS),
                                      nullptr, ProgressDlgProc, 0);
    if (hProgressWnd)
        ShowWindow(hProgressWnd, SW_SHOWNORMAL);
}

DWORD WINAPI ProgressThread(LPVOID)
{
    bool quitSeen = false;
    hReadyMutex = CreateMutexW(nullptr, TRUE, nullptr);
    CreateProgressDialog();
    if (!hProgressWnd) {
        // No window: the run goes on without one; its operations do nothing.
        // The start returns when this thread has ended, its lock given back.
        ReleaseMutex(hReadyMutex);
        return 0;
    }
    SetEvent(WindowReady.Get());
    while (WaitForSingleObject(hCancelEvent, 0) != WAIT_OBJECT_0) {
        bool loopEnds = true;
        // Held across GetMessageW: the main thread never takes it.
        TScopedLock lock(WndLock);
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
    ProgressSync.Clear();
    WindowReady.Reset(ProgressCreateEvent(nullptr, TRUE, FALSE, nullptr));
    // The thread runs on until the window ends; its handle is needed only
    // for the wait below.
    THandleOwner thread(StartThread(nullptr, 0, ProgressThread, nullptr, 0, nullptr));
    if (!thread.Valid())
        return;
    // Blocks until the window exists, or the thread has ended without one
    // (which it does when the ready event is missing).
    const HANDLE objects[2] = {thread.Get(), WindowReady.Get()};
    WaitForMultipleObjects(WindowReady.Valid() ? 2 : 1, objects, FALSE, INFINITE);
}

void ProgressSetText(const std::wstring& text)
{
    // The field shows three lines. The edit control lays out a long text in
    // time that grows with the square of its length (a 1 MB entry takes
    // hours under Wine), and meanwhile neither Skip nor Cancel is seen.
    // The end is kept, as it holds the file name; the cut never leaves the
    // second half of a surrogate pair at the start.
    std::size_t start = text.size() > MaxShownText ? text.size() - MaxShownText : 0;
    if (start > 0 && IsLowSurrogate(text[start]) && IsHighSurrogate(text[start - 1]))
        ++start;
    ProgressSync.SetText(text.substr(start));
}

void ProgressSetPos(int position)
{
    ProgressSync.SetPos(position);
}

void ProgressSetRange(int maximum)
{
    ProgressSync.SetRange(maximum);
}

bool ProgressStateLockFree()
{
    return ProgressSync.LockFree();
}
