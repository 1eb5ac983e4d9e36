// Splits the raw command line into arguments by the program's own rules:
// blanks (codes 1..32) separate, a double quote opens a stretch anywhere in
// an argument, "" at the start of an argument is skipped like a blank,
// there are no backslash escapes, and an argument holds at most 4096 chars.
#pragma once

#include <string>

const int MaxArgLength = 4096;

// Reads the next argument from pos into arg (empty at the end of the line)
// and returns the position just behind the consumed characters.
const char* NextArg(const char* pos, std::string& arg);

// Number of arguments after the program's own name.
int ArgCount();
// Argument index; 0 is the program's own full path (GetModuleFileNameA).
// Empty when there is no such argument.
std::string ArgAt(int index);

// The same over a given command line instead of the process's own one.
int ArgCountOf(const char* cmdline);
std::string ArgAtOf(const char* cmdline, int index);
