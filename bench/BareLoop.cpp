// The baselines of a list run: GUI programs that read a list file (CR LF
// lines) and start one process per entry as kelvo does for /X.
//   bareloop [/P] [/M:<MB>] <program> <list file>
// /P waits for each process to end before the next start; /M first fills
// that many megabytes of memory and keeps them (a process start under Wine
// costs more the more memory the starting process holds). Built three times:
//   bareloop.exe          kernel32 alone, no window
//   bareloop_imports.exe  the same, also loading user32 as kelvo.exe does
//   windowfloor.exe       the window floor: first shows kelvo's progress
//                         window as kelvo shows it (StandInWindow.h), and
//                         never updates it; imports what kelvo imports
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "Lists.h"
#ifdef BARE_WINDOW
#include "StandInWindow.h"
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int first = 1;
    bool waitExit = false;
    SIZE_T fill = 0;
    for (; first < __argc && __argv[first][0] == '/'; ++first) {
        if (std::strcmp(__argv[first], "/P") == 0)
            waitExit = true;
        else if (std::strncmp(__argv[first], "/M:", 3) == 0)
            fill = static_cast<SIZE_T>(std::atoi(__argv[first] + 3)) << 20;
    }
    if (__argc != first + 2)
        return 1;
    if (fill) {
        char* block = static_cast<char*>(VirtualAlloc(nullptr, fill, MEM_COMMIT, PAGE_READWRITE));
        for (SIZE_T i = 0; block && i < fill; i += 4096)
            block[i] = 1;
    }
#ifdef BARE_IMPORTS
    // Never true, but the compiler cannot know: the import stays.
    if (!GetCommandLineA())
        IsWindow(nullptr);
#endif
#ifdef BARE_WINDOW
    if (!StartStandInWindow())
        return 1;
#endif
    StartListEntries(__argv[first], __argv[first + 1], waitExit);
    // Ends as kelvo does, with the window's thread still running.
    ExitProcess(0);
}
