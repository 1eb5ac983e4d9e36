// The progress dialog (resource 101 of the program that links kelvo.rc),
// shown the way kelvo shows it, on a thread of its own that pumps its
// messages, but with the starting thread blocked until the dialog exists
// instead of polling for it. Nothing ever updates it.
#pragma once

#include <windows.h>

// Starts the dialog's thread and returns once the dialog exists: its
// handle, or null when it could not be created (within 30 s). The thread
// and the dialog stay until the process ends.
HWND StartStandInWindow();
