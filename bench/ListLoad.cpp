// Loads one list file and reports time and memory, in a process of its own
// so that the memory figures start from a fresh process:
//   listload load <list file> <result file>   TvxStringList::LoadFromFile
//   listload read <list file> <result file>   ReadFile in 128-byte blocks, counting CRs
//   listload reader <list file> <result file> the loader's reading alone, nothing kept
// Result: "<ms> <entries> <peak growth> <held growth> <working set before>"
// (bytes). Peak growth is the rise of the peak working set over the working
// set before loading; held growth the rise of the anonymous memory in use
// (Wine reports the kernel's VmHWM and RssAnon through these counters).
// The loader and the reader take the list file's name as a narrow text and
// keep each line's bytes as they are; once they take a wide name and decode
// ANSI, UTF-8 and UTF-16 themselves, "load" and "reader" follow them.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "VXLib/vxStringList.h"
#include "runtime/ListReader.h"

namespace {

PROCESS_MEMORY_COUNTERS MemoryNow()
{
    PROCESS_MEMORY_COUNTERS m = {};
    m.cb = sizeof m;
    GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
    return m;
}

// The plain loop: the same file, the same block size, one count per CR.
long CountLines(const char* path)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    unsigned char buffer[128];
    long lines = 0;
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i)
            lines += buffer[i] == '\r';
    }
    CloseHandle(h);
    return lines;
}

// The reading steps of TvxStringList::LoadFromFile, each line dropped.
long ReadEntries(const char* path)
{
    long entries = 0;
    ListReader reader;
    reader.Open(path);
    IoCheck();
    for (;;) {
        bool atEnd = reader.SkipBlanksAtEnd();
        IoCheck();
        if (atEnd)
            break;
        std::string line = reader.ReadRest();
        reader.NextLine();
        IoCheck();
        ++entries;
    }
    reader.Close();
    IoCheck();
    return entries;
}

}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 1;
    const char* mode = argv[1];
    PROCESS_MEMORY_COUNTERS before = MemoryNow();
    double t0 = NowMs();
    long entries = -1;
    // The list is left allocated: the figures are taken while it is loaded,
    // and the process ends right after.
    if (std::strcmp(mode, "load") == 0) {
        TvxStringList* list = new TvxStringList;
        list->LoadFromFile(argv[2]);
        entries = list->Count;
    } else if (std::strcmp(mode, "read") == 0) {
        entries = CountLines(argv[2]);
    } else if (std::strcmp(mode, "reader") == 0) {
        entries = ReadEntries(argv[2]);
    }
    double ms = NowMs() - t0;
    PROCESS_MEMORY_COUNTERS after = MemoryNow();

    char line[200];
    std::snprintf(line, sizeof line, "%.1f %ld %lu %lu %lu\n", ms, entries,
                  static_cast<unsigned long>(after.PeakWorkingSetSize - before.WorkingSetSize),
                  static_cast<unsigned long>(after.PagefileUsage - before.PagefileUsage),
                  static_cast<unsigned long>(before.WorkingSetSize));
    return WriteBytes(argv[3], line) ? 0 : 1;
}
