// kelvo.exe with parts of the list run switched off, to see where the time
// of a run goes. Same code, resources and command line as kelvo.exe; the
// part to leave out comes from the environment variable ZPARTS_MODE:
//   nowindow    no progress window at all (its Skip and Cancel events stay)
//   noupdates   the window is shown, but never given a text or a position
//   notext      the window is shown and its bar moves; its text is never set
//   nobar       the window is shown and its text is set; its bar never moves
//   (other)     nothing left out: the real list run
#include <windows.h>

#include <cstring>
#include <string>

#include "app/ProgressWnd.h"
#include "app/kelvo.h"
#include "runtime/System.h"

namespace {

// The events the window would make, so that the waits work as in a run.
void EventsOnly()
{
    hSkipEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    hCancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void NoText(const std::string&) {}
void NoNumber(int) {}

}

int main()
{
    char text[32] = {};
    GetEnvironmentVariableA("ZPARTS_MODE", text, sizeof text);
    std::string mode = text;
    if (mode == "nowindow")
        BatchOps.StartProgressWindow = EventsOnly;
    if (mode == "nowindow" || mode == "noupdates" || mode == "notext")
        BatchOps.ProgressSetText = NoText;
    if (mode == "nowindow" || mode == "noupdates" || mode == "nobar") {
        BatchOps.ProgressSetPos = NoNumber;
        BatchOps.ProgressSetRange = NoNumber;
    }
    ProgramEntry();
    FatalExit(0);
}
