// Case-insensitive text comparison by the user's default locale, and the
// two rules on single characters that the program shares: what a blank is
// and plain ASCII upper-casing.
#pragma once

#include <string>

// A blank is any code from 0 to 32: space, tab, the line ends, the zero
// character and every other control character. Where one of these means
// something else (the end of a zero-ended line, the list's end mark), the
// caller names that exception beside its own use.
inline bool IsBlankChar(wchar_t c) { return c <= 32; }

// c with "a".."z" mapped to "A".."Z"; every other character unchanged.
wchar_t UpCaseChar(wchar_t c);

// -1, 0 or 1 as a sorts before, equal to or after b (case ignored, user's
// default locale); -2 when the platform comparison fails.
int CompareTextCI(const std::wstring& a, const std::wstring& b);
// True when a and b compare equal by CompareTextCI's rules.
bool SameTextCI(const std::wstring& a, const std::wstring& b);
