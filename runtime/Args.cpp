#include "runtime/Args.h"

#include <windows.h>

#include "runtime/CharRules.h"

// Examples (dq stands for a double quote):
//   a dq dq b              -> a | b
//   dq dq x                -> x
//   a dq b c dq d          -> ab cd
//   dq C:\Data\ dq next    -> C:\Data\ | next    (no backslash escapes)
//   dq abc def             -> abc def           (unclosed quote runs to the end)
//   x dq                   -> x
// A quoted stretch that would pass 4096 characters is cut at 4096; the rest
// of that stretch up to its closing quote is dropped, so a blank inside it
// never starts a new argument. A stretch that opens when the argument
// already holds 4096 is dropped whole to its closing quote:
//   <4096 x> dq abcde dq yyy  -> <4096 x> | yyy

namespace {
// The zero character ends the command line: it is never skipped as a blank.
bool IsArgBlank(wchar_t c) { return c != L'\0' && IsBlankChar(c); }
const wchar_t Quote = L'"';

// True when the unit at pos still fits behind len units: the last place
// never takes the first half of a pair, which would be cut from its second.
bool Fits(const wchar_t* pos, int len)
{
    if (len >= MaxArgLength)
        return false;
    return len < MaxArgLength - 1 || !(IsHighSurrogate(pos[0]) && IsLowSurrogate(pos[1]));
}
}

const wchar_t* NextArg(const wchar_t* pos, std::wstring& arg)
{
    arg.clear();
    for (;;) {
        while (IsArgBlank(*pos))
            ++pos;
        if (pos[0] == Quote && pos[1] == Quote)
            pos += 2;
        else
            break;
    }
    wchar_t buffer[MaxArgLength];
    int len = 0;
    bool full = false;
    // Up to the next blank or the end of the line (the zero character is
    // among the codes IsBlankChar takes in). A full argument still reads a
    // quoted stretch that opens right behind it, to drop it.
    while (!IsBlankChar(*pos) && !full && (len < MaxArgLength || *pos == Quote)) {
        if (*pos == Quote) {
            full = len >= MaxArgLength;
            ++pos;
            while (*pos != L'\0' && *pos != Quote) {
                if (!full && Fits(pos, len))
                    buffer[len++] = *pos;
                else
                    full = true;
                ++pos;
            }
            if (*pos == Quote)
                ++pos;
        } else if (Fits(pos, len)) {
            buffer[len++] = *pos++;
        } else {
            full = true;
        }
    }
    arg.assign(buffer, len);
    return pos;
}

int ArgCountOf(const wchar_t* cmdline)
{
    std::wstring arg;
    const wchar_t* pos = NextArg(cmdline, arg);
    int count = 0;
    for (;;) {
        pos = NextArg(pos, arg);
        if (arg.empty())
            return count;
        ++count;
    }
}

std::wstring ArgAtOf(const wchar_t* cmdline, int index)
{
    std::wstring arg;
    const wchar_t* pos = NextArg(cmdline, arg);
    int counter = index;
    while (counter != 0 && !arg.empty()) {
        --counter;
        pos = NextArg(pos, arg);
    }
    return arg;
}

int ArgCount()
{
    return ArgCountOf(GetCommandLineW());
}

std::wstring ArgAt(int index)
{
    if (index == 0) {
        // A path in the W form may pass MAX_PATH: grow until it fits.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            DWORD len = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
            if (len < path.size() || path.size() >= 32768) {
                path.resize(len);
                return path;
            }
            path.resize(path.size() * 2);
        }
    }
    return ArgAtOf(GetCommandLineW(), index);
}
