// The main program: run settings, option reading, the three outcomes
// (usage box, single file, list run), the launch strategies and the batch run.
#pragma once

#include <string>
#include <windows.h>

#include "app/ProgressWnd.h"
#include "runtime/Owners.h"

// What one launch gave: the new process (none when the start failed, or when
// the shell started no new process) and, for a start that failed, the system
// error code of the failure (0 when the start was made).
struct TLaunch {
    THandleOwner Process;
    DWORD Error = 0;
};

// A launch strategy: executable text, parameter text, by-association flag.
typedef TLaunch (*TLauncher)(const std::wstring& exeText, const std::wstring& paramText,
                             bool byAssociation);

// The two launch strategies: a direct start (CreateProcessW), the settings'
// default, and a start through the shell (ShellExecuteExW).
TLaunch LaunchDirect(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation);
TLaunch LaunchShell(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation);

// Run settings, set while the command line is read. They are one structure,
// its member initialisers the defaults, so that the reset before reading
// (Settings = TRunSettings()) and the release at the end reach every one.
struct TRunSettings {
    std::wstring ExeFile;
    std::wstring ListFile;
    std::wstring BeforeParams;
    std::wstring AfterParams;
    int FirstDelay = 1000;
    bool WaitReady = true;
    bool WaitExit = false;
    TLauncher Launcher = LaunchDirect;
    // /Q: no end-of-run report; the run ends at once with its code.
    bool Quiet = false;
    // The list's encoding: found from the file unless /C gave a code page.
    bool DetectEncoding = true;
    UINT ListCodePage = CP_ACP;
};
extern TRunSettings Settings;
// Each setting by its own name: references to the fields of Settings.
extern std::wstring& ExeFile;
extern std::wstring& ListFile;
extern std::wstring& BeforeParams;
extern std::wstring& AfterParams;
extern int& FirstDelay;
extern bool& WaitReady;
extern bool& WaitExit;
extern TLauncher& Launcher;
extern bool& Quiet;
extern bool& DetectEncoding;
extern UINT& ListCodePage;

// The longest command line the system starts, without its zero byte.
const std::size_t MaxCommandLine = 32766;

extern const wchar_t* const UsageText;

// True when name, without one pair of enclosing double quotes, is shorter
// than MAX_PATH: the longest file name that the association lookup and the
// shell take. A longer one goes to neither (Wine's lookup faults on names
// of about 1,020 characters) and fails with ERROR_FILENAME_EXCED_RANGE.
bool FitsTheShell(const std::wstring& name);
// Encloses the trimmed text in double quotes, adding only those missing:
// the name as the window and the report show it, and the program's name
// on a command line.
std::wstring QuoteName(const std::wstring& text);
// QuoteName with the backslashes before the closing quote doubled: the
// text as one argument of a command line that the started program splits
// by the C runtime's rules ("C:\Docs\" becomes "C:\Docs\\").
std::wstring QuoteArg(const std::wstring& text);
// The program the shell associates with file; empty when none, and then
// GetLastError says why (ERROR_NO_ASSOCIATION, or 2 for a missing file).
std::wstring FindAssociatedExe(const std::wstring& file);

// Starts through launcher, tried again after a pause while it fails for a
// passing cause (a sharing or lock violation, too little memory or
// resources, an internal error): pauses of 50 ms, doubled at each try, 2 s
// in all. With the progress window there, a pause ends early on Cancel
// (which ends the run) or Skip (which gives the entry up); either way the
// result counts as no failure. With shown, the window shows that text and
// position before the first pause, so that the user sees which entry the
// buttons act on.
TLaunch StartWithRetries(TLauncher launcher, const std::wstring& exeText,
                         const std::wstring& paramText, bool byAssociation,
                         const std::wstring* shown = nullptr, int position = 0);

enum TOutcome { OutcomeUsage, OutcomeSingleFile, OutcomeList };
// Sets the defaults and reads the command line (ArgCount/ArgAt) into the
// run settings; the single file's text goes to singleFile. Without /L, two
// or more names, or a name and an option, are a list run of those names.
TOutcome ReadOptions(std::wstring& singleFile);
// The whole program: reads the options and carries out the outcome. The
// result is the exit code: 0, or the system error code of the last start
// that failed.
unsigned ProgramEntry();

// The list run: every entry of ListFile (without one: every name among the
// arguments) started in turn, with progress, waits, Skip and Cancel. The
// result is 0 when every start was made (or given up by the user), else the
// error code of the last failed start.
// A run that reaches its end with failed starts shows the report of them
// first, unless /Q was given. A list file that cannot be read, or a /C code
// page the system lacks, ends the program with the system's code before
// the window shows, after a box that says why (none with /Q).
DWORD RunBatch();

// The system's message for code, its line end removed (FormatMessageW);
// "Unknown error" when the system has none.
std::wstring SystemMessage(DWORD code);

// At most this many failed entries are named in a report; a last line
// tells how many more there were.
const std::size_t MaxReportLines = 1000;

// The list run's window updates, lookups, probes, waits, sleeps and closes
// (the pauses between the tries of a start too) go through this table, so
// that tests can watch the order of those steps and press Skip or Cancel
// at any of them. The start itself goes through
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
    // The end-of-run report: shown in the window, returning once it is closed.
    void (*ProgressShowReport)(const std::wstring& text);
    // The system's message for an error code, in the user's language.
    std::wstring (*SystemMessage)(DWORD code);
    // The run's course for the taskbar button: tried again, failed, started.
    void (*ProgressSetState)(TProgressState state);
};
extern TBatchOps BatchOps;
extern const TBatchOps RealBatchOps;
