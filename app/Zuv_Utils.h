// Text helpers of the main program (trimming, ASCII upper-casing, the
// directory part of a path, number reading) and the process probe.
#pragma once

#include <string>
#include <windows.h>

// text without leading and trailing characters of codes 0..32.
std::wstring TrimBlanks(const std::wstring& text);
// text with "a".."z" mapped to "A".."Z"; no locale is consulted.
std::wstring UpperAscii(const std::wstring& text);
// The path up to and including its last ":" or "\"; empty when none.
std::wstring ExtractDirPart(const std::wstring& path);
// A decimal or hexadecimal ($, x, X, 0x) integer read from the start of
// text; never fails: stops at the first character that does not fit. A
// number past the signed 32-bit range gives the range's end on its side.
int TextToInt(const std::wstring& text);
// n in decimal digits; std::to_wstring would bring the C library's
// formatting into the program, a third of its size.
std::wstring DecimalText(unsigned long long n);

// text in upper case as the file system compares names (every script's
// simple case mapping, no locale).
std::wstring UpperFileName(const std::wstring& text);

// Id of the first running process whose image name occurs in path (case
// ignored as the file system ignores it), among the process rootPid and
// the processes it started, and theirs; 0 when none does. The system's own
// pseudo-processes (System, Registry, Idle, ...) never count.
DWORD FindRunningProcess(const std::wstring& path, DWORD rootPid);
// True for the image name of one of the system's pseudo-processes.
bool IsPseudoProcessName(const std::wstring& name);
