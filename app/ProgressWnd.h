// The progress window: an always-on-top dialog on its own thread with the
// current entry, a progress bar, Skip and Cancel, reported through events.
#pragma once

#include <string>
#include <windows.h>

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
// Of a longer text the window shows its last MaxShownText code units.
const std::size_t MaxShownText = 1024;

// The run's updates return at once: they hand the values over under the
// window's state lock, and the window shows the latest of them when it
// next repaints, skipping values it already shows.
void ProgressSetText(const std::wstring& text);
void ProgressSetPos(int position);
void ProgressSetRange(int maximum);
// The part of text the field shows: its last MaxShownText code units,
// never starting with the second half of a surrogate pair.
std::wstring ProgressShownText(const std::wstring& text);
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
