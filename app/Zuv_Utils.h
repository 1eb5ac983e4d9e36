// Text helpers of the main program (trimming, ASCII upper-casing, the
// directory part of a path, number reading) and the process probe.
#pragma once

#include <string>
#include <windows.h>

// text without leading and trailing characters of codes 0..32.
std::string TrimBlanks(const std::string& text);
// text with "a".."z" mapped to "A".."Z"; no locale is consulted.
std::string UpperAscii(const std::string& text);
// The path up to and including its last ":" or "\"; empty when none.
std::string ExtractDirPart(const std::string& path);
// A decimal or hexadecimal ($, x, X, 0x) integer read from the start of
// text; never fails: stops at the first character that does not fit.
int TextToInt(const std::string& text);

// Id of the first running process whose image name occurs in path
// (ASCII case ignored); 0 when none does.
DWORD FindRunningProcess(const std::string& path);
