// Shows the progress window with an entry, the bar part-way and both
// buttons, for a picture of it: scripts/screenshot-progress starts it.
// Argument: how long to keep the window up, in milliseconds (default 5000).
#include <cstdlib>

#include "app/ProgressWnd.h"
#include "runtime/System.h"

int main(int argc, char** argv)
{
    DWORD ms = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 5000;
    RuntimeStartup();
    StartProgressWindow();
    ProgressSetRange(10);
    ProgressSetPos(4);
    ProgressSetText(L"\"C:\\Documents\\Reports 2024\\quarterly summary.txt\"");
    // Ends early when Cancel or the close box is pressed.
    WaitForSingleObject(hCancelEvent, ms);
    return 0;
}
