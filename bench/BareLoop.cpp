// The baseline of a list run: a GUI program that reads a list file (CR LF
// lines) and starts one process per entry as kelvo does for /X
// (StartListEntries). No window, no waits but the optional one.
//   bareloop [/P] [/M:<MB>] <program> <list file>
// /P waits for each process to end before the next start; /M first fills
// that many megabytes of memory and keeps them (a process start under Wine
// costs more the more memory the starting process holds).
// Built a second time with BARE_KELVO_IMPORTS: the same loop in a program
// that also loads the system DLL kelvo.exe imports beyond kernel32 (user32).
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "BenchSupport.h"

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
#ifdef BARE_KELVO_IMPORTS
    // Never true, but the compiler cannot know: the import stays.
    if (!GetCommandLineA())
        IsWindow(nullptr);
#endif
    StartListEntries(WideFromAnsi(__argv[first]), __argv[first + 1], waitExit);
    return 0;
}
