// What the benchmark programs share: a clock, timing a program from its
// start to its end, medians, generated list entries and files, and the
// baselines' loop of process starts. Kernel32 only: the bare loop links it
// and must import nothing more.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Milliseconds of the performance counter.
double NowMs();
// Folder of the running program, with a trailing backslash.
std::string BinDir();

// Starts cmdline (CreateProcessA, no application name) and waits for its
// end: the milliseconds from just before the start to the end, or -1 when
// it could not start or did not end within timeoutMs (it is then killed).
double TimeRun(const std::string& cmdline, DWORD timeoutMs, DWORD* exitCode);

// The ids of the running processes whose image name is image (case ignored).
std::vector<DWORD> ProcessesOf(const std::string& image);
// Waits until no process of image runs; kills those left after timeoutMs.
// True when none had to be killed.
bool WaitImageGone(const std::string& image, DWORD timeoutMs);

double Median(std::vector<double> values);

// Entry i of a generated list: an absolute path of the kind a file manager
// hands over (folders, a dated or numbered file name, an extension), about
// 58 characters on average. The same i always gives the same entry.
std::string ListEntry(unsigned i);
// The first count entries, each followed by CR LF, written in blocks.
bool WriteList(const std::string& path, unsigned count);

// The encodings of the generated lists: ASCII (WriteList's bytes), ANSI
// (code page 1252), UTF-8 without a byte-order mark, UTF-16 LE with one.
enum TListEncoding { ListAscii, ListAnsi, ListUtf8, ListUtf16 };
// Entry i as above; but for ASCII, every other entry has one more folder,
// named in the letters of code page 1252 for ANSI, in Greek or Cyrillic for
// UTF-8 and UTF-16.
std::wstring WideListEntry(unsigned i, TListEncoding encoding);
// The first count entries in that encoding, each followed by CR LF. units
// gets the length of the entries in UTF-16 code units (line ends and the
// mark left out).
bool WriteListAs(const std::string& path, unsigned count, TListEncoding encoding,
                 unsigned long long& units);

bool WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// text in the system's ANSI code page, as UTF-16.
std::wstring WideFromAnsi(const std::string& text);

// Starts entry as kelvo starts it for /X: CreateProcessW with no
// application name, the command line of the quoted program, one blank and
// the quoted entry, the creation flags 0x04000200 and the show state
// SW_SHOWNOACTIVATE. The process handle (the caller closes it), or null.
HANDLE StartEntry(const std::wstring& program, const std::wstring& entry);
// The baselines' list run: StartEntry for each line of the list file
// (ANSI, CR LF lines, empty ones left out). With waitExit, each process is
// awaited before the next start.
void StartListEntries(const std::wstring& program, const std::string& listPath, bool waitExit);
