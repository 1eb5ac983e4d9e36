// Case-insensitive text comparison by the user's default locale, and plain
// ASCII upper-casing of single characters. What a blank is, the layers
// below share: runtime/CharRules.h.
#pragma once

#include <string>

// c with "a".."z" mapped to "A".."Z"; every other character unchanged.
wchar_t UpCaseChar(wchar_t c);

// -1, 0 or 1 as a sorts before, equal to or after b (case ignored, user's
// default locale); -2 when the platform comparison fails.
int CompareTextCI(const std::wstring& a, const std::wstring& b);
// True when a and b compare equal by CompareTextCI's rules.
bool SameTextCI(const std::wstring& a, const std::wstring& b);
