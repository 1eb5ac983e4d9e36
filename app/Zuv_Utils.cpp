#include "app/Zuv_Utils.h"

#include <cstdint>

namespace {
bool IsBlank(unsigned char c) { return c <= 32; }
}

std::string TrimBlanks(const std::string& text)
{
    std::size_t i = 0;
    std::size_t n = text.size();
    while (i < n && IsBlank(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == n)
        return std::string();
    while (IsBlank(static_cast<unsigned char>(text[n - 1])))
        --n;
    return text.substr(i, n - i);
}

std::string UpperAscii(const std::string& text)
{
    std::string result(text);
    for (char& c : result) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'a' && u <= 'z')
            c = static_cast<char>(u - 32);
    }
    return result;
}

std::string ExtractDirPart(const std::string& path)
{
    std::size_t i = path.size();
    while (i > 0 && path[i - 1] != ':' && path[i - 1] != '\\')
        --i;
    return path.substr(0, i);
}

namespace {
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}

int TextToInt(const std::string& text)
{
    // A zero byte inside the text ends it, as in a zero-ended string.
    std::size_t n = text.find('\0');
    if (n == std::string::npos)
        n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    if (i >= n)
        return 0;

    bool negative = false;
    bool hex = false;
    char first = text[i];
    if (first == '-') {
        negative = true;
        ++i;
    } else if (first == '+') {
        ++i;
    } else if (first == '$' || first == 'x' || first == 'X') {
        hex = true;
        ++i;
    } else if (first == '0') {
        if (i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            hex = true;
            i += 2;
        } else if (i + 1 >= n) {
            return 0;
        }
    }
    if (i >= n)
        return 0;

    std::uint32_t value = 0;
    if (hex) {
        for (; i < n; ++i) {
            int d = HexDigit(text[i]);
            if (d < 0 || value > 0x0FFFFFFFu)
                return static_cast<int>(value);
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        return static_cast<int>(value);
    }
    for (; i < n; ++i) {
        char c = text[i];
        if (c < '0' || c > '9' || value > 214748364u)
            return static_cast<int>(value);
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (negative)
        return static_cast<int>(0u - value);
    return static_cast<int>(value);
}
