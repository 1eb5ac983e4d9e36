// The progress window: an always-on-top dialog on its own thread with the
// current entry, a progress bar, Skip and Cancel, reported through events.
#pragma once

#include <string>
#include <windows.h>
#include <shobjidl.h>

extern HWND volatile hProgressWnd;
extern HANDLE hSkipEvent;    // auto-reset, set by Skip
extern HANDLE hCancelEvent;  // manual-reset, set by Cancel and by closing
// Guards nothing now that the run's updates go through the state lock, and
// nothing waits on it; it is still made, owned by the progress thread until
// the dialog has initialised (or has failed), so that another thread that
// takes it knows the window's start is over.
extern HANDLE hReadyMutex;
// Guards nothing from another thread: the progress thread alone enters it,
// around the window's set-up and each turn of its message loop, so holding
// it across GetMessageW blocks nobody. Still made, anew on every start, as
// the lock that the window's own steps run under.
extern CRITICAL_SECTION WndLock;

// Makes the window's events; CreateEventW unless a test puts a failing one
// in its place.
typedef HANDLE (WINAPI* TCreateEventProc)(LPSECURITY_ATTRIBUTES, BOOL manualReset,
                                          BOOL initialState, LPCWSTR name);
extern TCreateEventProc ProgressCreateEvent;

// Starts the progress thread; returns once the window exists (or the
// thread has found that it cannot be created).
void StartProgressWindow();
// The window is repainted at most once in this many milliseconds; the
// latest values always show within that time.
const DWORD RepaintInterval = 50;
// Of a longer entry the window shows its last MaxShownText code units.
const std::size_t MaxShownText = 1024;
// Stands for a character 0 of an entry in the window and the report: the
// edit control would end the text there.
const wchar_t ZeroMark = L'\u2400';

// The run's updates return at once: they hand the values over under the
// window's state lock, and the window shows the latest of them when it
// next repaints, skipping values it already shows.
void ProgressSetText(const std::wstring& text);
void ProgressSetPos(int position);
void ProgressSetRange(int maximum);
// What the run tells the window of its course, for the taskbar button's
// progress: an entry starts (normal), a start is tried again (paused), a
// start has failed (an error from then on).
enum TProgressState { ProgressStarting, ProgressRetrying, ProgressFailed };
void ProgressSetState(TProgressState state);
// The part of text the field shows, every character 0 as ZeroMark: all of
// it when, without one pair of enclosing double quotes, it is at most
// MaxShownText code units long; else its last MaxShownText units before the
// closing quote, with that quote, never starting with the second half of a
// surrogate pair.
std::wstring ProgressShownText(const std::wstring& text);
// The taskbar button's progress list, gotten once the shell has made the
// button: Open gives it ready to use (null where the system has none),
// Close lets it go; both on the window's thread. Tests put their own here.
struct TTaskbarCalls {
    ITaskbarList3* (*Open)();
    void (*Close)(ITaskbarList3* taskbar);
};
extern TTaskbarCalls ProgressTaskbar;
// Turns the window into the end-of-run report: the field shows text from
// its top (scrolling when it is longer than the field), Skip is disabled,
// Cancel reads Close and has the focus, the bar stands at its end. Returns
// once the window is closed (Close, Enter, Space, Escape, the close box),
// at once when there is no window.
void ProgressShowReport(const std::wstring& text);
// True when a font family of that name is installed for this process (a
// private one included).
bool FontFamilyInstalled(const wchar_t* family);
// True when the calling thread could take the state lock now (and has
// given it back); false while another thread holds it.
bool ProgressStateLockFree();
