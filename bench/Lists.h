// Generated list files and the starts every list run of the bench makes.
// Kernel32 only: the bare loop links it and must import nothing more.
#pragma once

#include <windows.h>

#include <string>

// Milliseconds of the performance counter.
double NowMs();

// The encodings of the generated lists: ASCII, ANSI (code page 1252),
// UTF-8 without a byte-order mark, UTF-16 LE with one.
enum TListEncoding { ListAscii, ListAnsi, ListUtf8, ListUtf16 };

// Entry i: an absolute path of the kind a file manager hands over, about 58
// characters on average, always the same for the same i. But for ASCII,
// every other entry has one more folder, named in the letters of code page
// 1252 for ANSI, in Greek or Cyrillic for UTF-8 and UTF-16.
std::wstring ListEntry(unsigned i, TListEncoding encoding = ListAscii);
// The first count entries in that encoding, each followed by CR LF. units
// (when given) gets their length in UTF-16 code units, line ends left out.
bool WriteList(const std::string& path, unsigned count, TListEncoding encoding = ListAscii,
               unsigned long long* units = nullptr);

// Starts entry as kelvo starts it for /X with a folder: CreateProcessW
// with no application name, the quoted program, one blank and the quoted
// entry, creation flags CREATE_DEFAULT_ERROR_MODE, show state
// SW_SHOWNOACTIVATE. The process handle (the caller closes it), or null.
HANDLE StartEntry(const std::wstring& program, const std::wstring& entry);
// The baselines' list run: StartEntry for each line of the list file, the
// program and the file in ANSI (CR LF lines, empty ones left out); with
// waitExit, each process is awaited before the next start.
void StartListEntries(const std::string& program, const std::string& listPath, bool waitExit);
