// The window floor: the least a program can do that shows kelvo's progress
// window and runs a list. It shows the same dialog (resource 101 of kelvo.rc,
// with kelvo's manifest and icon) on a thread of its own, its starting thread
// blocked until the dialog exists, then starts one process per entry exactly
// as the bare loop does (kelvo's command line, creation flags and show state
// for /W), and never updates the window. It imports the DLLs kelvo imports.
//   windowfloor [/P] <program> <list file>
// /P waits for each process to end before the next start.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "BenchSupport.h"
#include "StandInWindow.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int first = 1;
    bool waitExit = false;
    for (; first < __argc && __argv[first][0] == '/'; ++first) {
        if (std::strcmp(__argv[first], "/P") == 0)
            waitExit = true;
    }
    if (__argc != first + 2)
        return 1;
    // Never true, but the compiler cannot know: shell32 stays imported.
    if (!GetCommandLineA())
        FindExecutableA("", "", nullptr);
    if (!StartStandInWindow())
        return 1;
    StartListEntries(__argv[first], __argv[first + 1], waitExit);
    // Ends as kelvo does, with the window's thread still running.
    ExitProcess(0);
}
