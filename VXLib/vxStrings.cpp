#include "VXLib/vxStrings.h"

#include <windows.h>

wchar_t UpCaseChar(wchar_t c)
{
    if (c >= L'a' && c <= L'z')
        return static_cast<wchar_t>(c - 32);
    return c;
}

namespace {
int CompareCI(const std::wstring& a, const std::wstring& b)
{
    // Lengths are passed explicitly: texts may hold zero characters.
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE,
                          a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size()));
}
}

int CompareTextCI(const std::wstring& a, const std::wstring& b)
{
    return CompareCI(a, b) - 2;
}

bool SameTextCI(const std::wstring& a, const std::wstring& b)
{
    return CompareCI(a, b) == CSTR_EQUAL;
}
