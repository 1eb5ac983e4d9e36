// The main program: run settings, option reading, the three outcomes
// (usage box, single file, list run), the launch strategies and the batch run.
#pragma once

#include <string>
#include <windows.h>

// A launch strategy: executable text, parameter text, by-association flag;
// returns the new process's handle (the caller owns it) or null.
typedef HANDLE (*TLauncher)(const std::wstring& exeText, const std::wstring& paramText,
                            bool byAssociation);

// Run settings, set while the command line is read.
extern std::wstring ExeFile;
extern std::wstring ListFile;
extern std::wstring BeforeParams;
extern std::wstring AfterParams;
extern int FirstDelay;
extern bool WaitReady;
extern bool WaitExit;
extern TLauncher Launcher;
// The list's encoding: found from the file unless /C gave a code page.
extern bool DetectEncoding;
extern UINT ListCodePage;

// Process creation flags of every direct start:
// CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP.
const DWORD CreationFlags = 0x04000200;
// The longest command line the system starts, without its zero byte.
const std::size_t MaxCommandLine = 32766;

extern const wchar_t* const UsageText;
extern const wchar_t* const UsageCaption;

// Encloses the trimmed text in double quotes, adding only those missing.
std::wstring QuoteArg(const std::wstring& text);
// True once shell32 has been asked for (it is loaded on first need only).
bool ShellLoaded();
// The program the shell associates with file; empty when none.
std::wstring FindAssociatedExe(const std::wstring& file);
HANDLE LaunchDirect(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation);
HANDLE LaunchShell(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation);

void ShowUsage();

enum TOutcome { OutcomeUsage, OutcomeSingleFile, OutcomeList };
// Sets the defaults and reads the command line (ArgCount/ArgAt) into the
// run settings; the single file's text goes to singleFile.
TOutcome ReadOptions(std::wstring& singleFile);
// The whole program: reads the options and carries out the outcome.
void ProgramEntry();

// Values of the list run.
extern bool LookupExe;       // no executable given: look one up per entry
extern bool HaveBefore;
extern bool HaveAfter;
extern std::wstring CurrentFile;  // the entry in progress, quoted once launched
extern std::wstring CommandTail;  // the parameter text handed to the launcher
extern bool Skipping;        // the last poll saw Skip (or Cancel)
extern bool Cancelled;       // the last poll saw Cancel or a closed window

// The list run: every entry of ListFile started in turn, with progress,
// waits, Skip and Cancel.
void RunBatch();
// What the readiness probe looks for: exeFile, with ".exe" added when its
// file-name part (after the last "\", "/" or ":") has no dot, as the system
// adds it when it starts such a name. A name ending in a dot is left as it
// is: the system adds nothing to it either.
std::wstring ProbeTarget(const std::wstring& exeFile);
// Samples the progress window's events into Cancelled and Skipping.
void PollSignals();
// Blocks until the process ends or Skip or Cancel is pressed.
void WaitExitOrSignal(HANDLE process);

// Fixed waits of the run, in milliseconds.
const DWORD ReadyTimeout = 5000;
const DWORD ProbeInterval = 100;

// The list run's window updates, lookups, probes, waits, sleeps and closes
// go through this table, so that tests can watch the order of those steps
// and press Skip or Cancel at any of them. The start itself goes through
// Launcher; the list is read by LoadFromFile, the events are the window's
// own, and a fatal error ends the process directly. The defaults are the
// real operations.
struct TBatchOps {
    void (*StartProgressWindow)();
    void (*ProgressSetText)(const std::wstring& text);
    void (*ProgressSetPos)(int position);
    void (*ProgressSetRange)(int maximum);
    std::wstring (*FindAssociatedExe)(const std::wstring& file);
    DWORD (*FindRunningProcess)(const std::wstring& path);
    DWORD (WINAPI* WaitForInputIdle)(HANDLE process, DWORD ms);
    DWORD (WINAPI* WaitForSingleObject)(HANDLE object, DWORD ms);
    DWORD (WINAPI* WaitForMultipleObjects)(DWORD count, const HANDLE* objects, BOOL all, DWORD ms);
    BOOL (WINAPI* ResetEvent)(HANDLE event);
    void (WINAPI* Sleep)(DWORD ms);
    BOOL (WINAPI* CloseHandle)(HANDLE object);
};
extern TBatchOps BatchOps;
extern const TBatchOps RealBatchOps;
