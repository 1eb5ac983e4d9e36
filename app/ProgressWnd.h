// The progress window: an always-on-top dialog on its own thread with the
// current entry, a progress bar, Skip and Cancel, reported through events.
#pragma once

#include <string>
#include <windows.h>

extern HWND volatile hProgressWnd;
extern HANDLE hSkipEvent;    // auto-reset, set by Skip
extern HANDLE hCancelEvent;  // manual-reset, set by Cancel and by closing
extern HANDLE hReadyMutex;
extern CRITICAL_SECTION WndLock;

// Starts the progress thread; returns once the window exists (or the
// thread has found that it cannot be created).
void StartProgressWindow();
// The window is repainted at most once in this many milliseconds; the
// latest values always show within that time.
const DWORD RepaintInterval = 50;
// The run's updates return at once: the window shows the latest values
// when it next repaints, skipping values it already shows.
// Shows text in the window, its end in view; of a longer text, its last
// MaxShownText code units.
const std::size_t MaxShownText = 1024;
void ProgressSetText(const std::wstring& text);
void ProgressSetPos(int position);
void ProgressSetRange(int maximum);
