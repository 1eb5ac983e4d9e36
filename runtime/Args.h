// Splits the raw command line into arguments by the program's own rules:
// blanks (code units 1..32) separate, a double quote opens a stretch anywhere
// in an argument, "" at the start of an argument is skipped like a blank,
// there are no backslash escapes, and an argument holds at most 4096 code
// units (a cut never splits a surrogate pair).
#pragma once

#include <string>

const int MaxArgLength = 4096;

// Reads the next argument from pos into arg (empty at the end of the line)
// and returns the position just behind the consumed characters.
const wchar_t* NextArg(const wchar_t* pos, std::wstring& arg);

// Number of arguments after the program's own name.
int ArgCount();
// Argument index; 0 is the program's own full path (GetModuleFileNameW).
// Empty when there is no such argument.
std::wstring ArgAt(int index);

// The same over a given command line instead of the process's own one.
int ArgCountOf(const wchar_t* cmdline);
std::wstring ArgAtOf(const wchar_t* cmdline, int index);
