// Loads one list file and reports time and memory, in a process of its own
// so that the memory figures start from a fresh process:
//   listload read <list file> <result file> <block size>
//                                              ReadFile in blocks of that size, counting
//                                              CR bytes (the baseline)
//   listload read16 <list file> <result file> <block size>
//                                              the same, counting CR units of UTF-16
//   listload open <list file> <result file>    ListReader::Open alone: finding the encoding
//   listload reader <list file> <result file>  the loader's reading alone, each line dropped
//   listload texts <list file> <result file> <count> <units>
//                                              count texts of that many code units made and
//                                              dropped, the list not read: the heap's share
//                                              of the reading alone
//   listload load <list file> <result file>    TvxStringList::LoadFromFile
// Every mode but the first two finds the encoding from the file, as kelvo
// does without /C.
// Result: "<ms> <entries> <peak growth> <held growth> <requested> <blocks>"
// (bytes). Peak growth is the rise of the peak working set over the working
// set before loading, held growth the rise of the anonymous memory in use
// (Wine reports the kernel's VmHWM and RssAnon through these counters). For
// "load", requested is what the loaded list asked of the heap (its items,
// their texts' buffers, its array of items) and blocks how many blocks that
// took; 0 otherwise.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Lists.h"
#include "VXLib/vxStringList.h"
#include "runtime/ListReader.h"
#include "runtime/Owners.h"

namespace {

PROCESS_MEMORY_COUNTERS MemoryNow()
{
    PROCESS_MEMORY_COUNTERS m = {};
    m.cb = sizeof m;
    GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
    return m;
}

// The plain loop: the file in blocks of blockSize (even, at most the
// reader's), one count per CR byte, or per CR unit of two bytes.
long CountLines(const wchar_t* path, bool wide, DWORD blockSize)
{
    THandleOwner h(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid())
        return -1;
    static unsigned char buffer[ListBlockSize];
    long lines = 0;
    DWORD got = 0;
    while (ReadFile(h.Get(), buffer, blockSize, &got, nullptr) && got > 0) {
        if (wide) {
            // Blocks are even in size, so a unit never spans two of them.
            for (DWORD i = 0; i + 1 < got; i += 2)
                lines += buffer[i] == '\r' && buffer[i + 1] == 0;
        } else {
            for (DWORD i = 0; i < got; ++i)
                lines += buffer[i] == '\r';
        }
    }
    return lines;
}

// The reading steps of TvxStringList::LoadFromFile, each line dropped; with
// openOnly, only the opening, which settles the encoding.
long ReadEntries(const wchar_t* path, bool openOnly)
{
    long entries = 0;
    ListReader reader;
    reader.Open(path);
    IoCheck();
    std::wstring line;
    while (!openOnly && reader.ReadEntry(line)) {
        IoCheck();
        ++entries;
    }
    IoCheck();
    reader.Close();
    IoCheck();
    return entries;
}

// The heap blocks the loaded list holds, by the sizes it asked for.
void Requested(const TvxStringList& list, double& bytes, double& blocks)
{
    bytes = static_cast<double>(list.Capacity) * sizeof(void*);
    blocks = 1;
    for (std::int32_t i = 0; i < list.Count; ++i) {
        const TvxStringListItem* item = static_cast<const TvxStringListItem*>(list.Items[i]);
        bytes += sizeof(TvxStringListItem);
        blocks += 1;
        // A text longer than the string's own buffer has a block of its own.
        if (item->Text.capacity() > std::wstring().capacity()) {
            bytes += (item->Text.capacity() + 1) * sizeof(wchar_t);
            blocks += 1;
        }
    }
}

}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 1;
    const std::wstring mode = argv[1];
    const wchar_t* path = argv[2];
    PROCESS_MEMORY_COUNTERS before = MemoryNow();
    double t0 = NowMs();
    long entries = -1;
    TvxStringList* list = nullptr;
    // The list is left allocated: the figures are taken while it is loaded,
    // and the process ends right after.
    if (mode == L"load") {
        list = new TvxStringList;
        list->LoadFromFile(path);
        entries = list->Count;
    } else if ((mode == L"read" || mode == L"read16") && argc == 5) {
        DWORD blockSize = static_cast<DWORD>(_wtoi(argv[4]));
        if (blockSize < 2 || blockSize > ListBlockSize || blockSize % 2)
            return 1;
        entries = CountLines(path, mode == L"read16", blockSize);
    } else if (mode == L"texts" && argc == 6) {
        long count = _wtol(argv[4]);
        std::size_t units = static_cast<std::size_t>(_wtol(argv[5]));
        // One unit of each text is read back, so that none is left out.
        volatile wchar_t sink = 0;
        for (long i = 0; i < count; ++i) {
            std::wstring text(units, static_cast<wchar_t>(L'a' + i % 26));
            sink = sink + text[units / 2];
        }
        entries = count;
    } else if (mode == L"reader" || mode == L"open") {
        entries = ReadEntries(path, mode == L"open");
    }
    double ms = NowMs() - t0;
    PROCESS_MEMORY_COUNTERS after = MemoryNow();
    double requested = 0, blocks = 0;
    if (list)
        Requested(*list, requested, blocks);

    FILE* result = _wfopen(argv[3], L"w");
    if (!result)
        return 1;
    std::fprintf(result, "%.1f %ld %lu %lu %.0f %.0f\n", ms, entries,
                 static_cast<unsigned long>(after.PeakWorkingSetSize - before.WorkingSetSize),
                 static_cast<unsigned long>(after.PagefileUsage - before.PagefileUsage), requested, blocks);
    return std::fclose(result) == 0 ? 0 : 1;
}
