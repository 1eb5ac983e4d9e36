// The window floor: the least a program can do that shows kelvo's progress
// window and runs a list. It shows the same dialog as kelvo, from the same
// resources (IDD_PROGRESS of kelvo.rc, kelvo's manifest and icon), the same
// way (StandInWindow.h), then starts one process per entry exactly as the
// bare loop does (kelvo's CreateProcessW, command line, creation flags and
// show state for /X), and never updates the window. It imports what kelvo
// imports (kernel32, user32, msvcrt).
//   windowfloor [/P] <program> <list file>
// /P waits for each process to end before the next start.
#include <windows.h>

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
    if (!StartStandInWindow())
        return 1;
    StartListEntries(WideFromAnsi(__argv[first]), __argv[first + 1], waitExit);
    // Ends as kelvo does, with the window's thread still running.
    ExitProcess(0);
}
