// The progress dialog (IDD_PROGRESS of the program that links kelvo.rc),
// shown as kelvo shows it: created with CreateDialogParamW and shown on a
// thread of its own that pumps its messages with GetMessageW, the starting
// thread blocked until the dialog is shown, the icons set in WM_INITDIALOG.
// Nothing ever updates it.
#pragma once

#include <windows.h>

// Starts the dialog's thread and returns once the dialog is shown: its
// handle, or null when it could not be created (within 30 s). The thread
// and the dialog stay until the process ends.
HWND StartStandInWindow();
