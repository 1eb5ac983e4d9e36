#include "runtime/Args.h"

#include <windows.h>

// Examples (dq stands for a double quote):
//   a dq dq b              -> a | b
//   dq dq x                -> x
//   a dq b c dq d          -> ab cd
//   dq C:\Data\ dq next    -> C:\Data\ | next    (no backslash escapes)
//   dq abc def             -> abc def           (unclosed quote runs to the end)
//   x dq                   -> x
// A quoted stretch that would pass 4096 characters is cut at 4096; the rest
// of that stretch up to its closing quote is dropped, so a blank inside it
// never starts a new argument.

namespace {
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }
const char Quote = '"';
}

const char* NextArg(const char* pos, std::string& arg)
{
    arg.clear();
    for (;;) {
        while (IsBlank(static_cast<unsigned char>(*pos)))
            ++pos;
        if (pos[0] == Quote && pos[1] == Quote)
            pos += 2;
        else
            break;
    }
    char buffer[MaxArgLength];
    int len = 0;
    while (static_cast<unsigned char>(*pos) > 32 && len < MaxArgLength) {
        if (*pos == Quote) {
            ++pos;
            while (*pos != '\0' && *pos != Quote) {
                if (len < MaxArgLength)
                    buffer[len++] = *pos;
                ++pos;
            }
            if (*pos == Quote)
                ++pos;
        } else {
            buffer[len++] = *pos++;
        }
    }
    arg.assign(buffer, len);
    return pos;
}

int ArgCountOf(const char* cmdline)
{
    std::string arg;
    const char* pos = NextArg(cmdline, arg);
    int count = 0;
    for (;;) {
        pos = NextArg(pos, arg);
        if (arg.empty())
            return count;
        ++count;
    }
}

std::string ArgAtOf(const char* cmdline, int index)
{
    std::string arg;
    const char* pos = NextArg(cmdline, arg);
    int counter = index;
    while (counter != 0 && !arg.empty()) {
        --counter;
        pos = NextArg(pos, arg);
    }
    return arg;
}

int ArgCount()
{
    return ArgCountOf(GetCommandLineA());
}

std::string ArgAt(int index)
{
    if (index == 0) {
        char path[261];
        DWORD len = GetModuleFileNameA(nullptr, path, sizeof path);
        return std::string(path, len);
    }
    return ArgAtOf(GetCommandLineA(), index);
}
