#include "VXLib/vxStrings.h"

#include <windows.h>

char UpCaseChar(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
        return static_cast<char>(u - 32);
    return c;
}

namespace {
int CompareCI(const std::string& a, const std::string& b)
{
    // Lengths are passed explicitly: texts may hold zero bytes.
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE,
                          a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size()));
}
}

int CompareTextCI(const std::string& a, const std::string& b)
{
    return CompareCI(a, b) - 2;
}

bool SameTextCI(const std::string& a, const std::string& b)
{
    return CompareCI(a, b) == CSTR_EQUAL;
}
