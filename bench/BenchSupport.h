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

// Entry i as above, but every other entry has one more folder, named in
// Greek or Cyrillic: the entries of the UTF-8 and UTF-16 lists.
std::wstring WideListEntry(unsigned i);
enum TListEncoding { ListAnsi, ListUtf8, ListUtf16 };
// The first count entries, each followed by CR LF: ANSI writes ListEntry
// (the same bytes as WriteList), UTF-8 (no byte-order mark) and UTF-16 LE
// (with the mark FF FE) write WideListEntry. units gets the length of the
// text in UTF-16 code units, the mark left out.
bool WriteListAs(const std::string& path, unsigned count, TListEncoding encoding,
                 unsigned long long& units);

bool WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// The baselines' list run: one process per line of the list file (CR LF
// lines, empty ones left out), started with CreateProcessA and kelvo's
// command line for /X (the quoted program, one blank, the quoted entry),
// creation flags (0x04000200) and show state (SW_SHOWNOACTIVATE). With
// waitExit, each process is awaited before the next start.
void StartListEntries(const std::string& program, const std::string& listPath, bool waitExit);
