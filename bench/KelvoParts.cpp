// kelvo.exe with parts of the list run switched off, to see where the time
// of a run goes. Same code, resources, build options and command line as
// kelvo.exe; the part to leave out comes from the environment variable
// ZPARTS_MODE:
//   nowindow    no progress window at all (its Skip and Cancel events stay)
//   noupdates   the window is shown, but never given a text, a range or a position
//   (other)     nothing left out: the real list run
#include <windows.h>

#include <string>

#include "app/ProgressWnd.h"
#include "app/kelvo.h"
#include "runtime/System.h"

namespace {

// The events the window would make, so that the waits work as in a run.
void EventsOnly()
{
    hSkipEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    hCancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void NoText(const std::wstring&) {}
void NoNumber(int) {}

}

// wmain, which the C runtime calls first: kelvo's own wWinMain, which the
// default wmain would call, is left out.
int wmain()
{
    wchar_t text[32] = {};
    GetEnvironmentVariableW(L"ZPARTS_MODE", text, 32);
    std::wstring mode = text;
    if (mode == L"nowindow")
        BatchOps.StartProgressWindow = EventsOnly;
    if (mode == L"nowindow" || mode == L"noupdates") {
        BatchOps.ProgressSetText = NoText;
        BatchOps.ProgressSetPos = NoNumber;
        BatchOps.ProgressSetRange = NoNumber;
    }
    FatalExit(ProgramEntry());
}
