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
    // The new process's id, for the readiness probe; 0 without a process.
    DWORD ProcessId = 0;
};

// A launch strategy: executable text, parameter text, by-association flag.
typedef TLaunch (*TLauncher)(const std::wstring& exeText, const std::wstring& paramText,
                             bool byAssociation);

// The two launch strategies: a direct start (CreateProcessW), the settings'
// default, and a start through the shell (ShellExecuteExW).
TLaunch LaunchDirect(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation);
TLaunch LaunchShell(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation);

// Run settings, set while the command line is read, each declared once in
// this list as X(type, name, default): the structure (its member
// initialisers the defaults), the references by name and the tests'
// describing and comparing are all made from it, so that the reset before
// reading (Settings = TRunSettings()), the release at the end and the
// tests reach every setting without a line of their own.
//   Arguments       /A: the whole argument text of every start, with
//                   placeholders for the entry and its parts (see
//                   ExpandArguments); empty when not given.
//   Quiet           /Q: no end-of-run report; the run ends at once with its code.
//   DetectEncoding  the list's encoding is found from the file unless /C
//                   gave a code page (ListCodePage).
#define ZEMBRA_RUN_SETTINGS(X)         \
    X(std::wstring, ExeFile, {})       \
    X(std::wstring, ListFile, {})      \
    X(std::wstring, BeforeParams, {})  \
    X(std::wstring, AfterParams, {})   \
    X(std::wstring, Arguments, {})     \
    X(int, FirstDelay, 1000)           \
    X(bool, WaitReady, true)           \
    X(bool, WaitExit, false)           \
    X(TLauncher, Launcher, LaunchDirect) \
    X(bool, Quiet, false)              \
    X(bool, DetectEncoding, true)      \
    X(UINT, ListCodePage, CP_ACP)

#define ZEMBRA_SETTING_FIELD(type, name, initial) type name = initial;
struct TRunSettings {
    ZEMBRA_RUN_SETTINGS(ZEMBRA_SETTING_FIELD)
};
#undef ZEMBRA_SETTING_FIELD
extern TRunSettings Settings;
// Each setting by its own name: references to the fields of Settings.
// NOLINTNEXTLINE(bugprone-macro-parentheses): a type and a name, not values
#define ZEMBRA_SETTING_REFERENCE(type, name, initial) extern type& name;
ZEMBRA_RUN_SETTINGS(ZEMBRA_SETTING_REFERENCE)
#undef ZEMBRA_SETTING_REFERENCE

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

// How a start by association opens a file: with the command line of its
// type's default verb, or, where the type's handler is no command line that
// a direct start can run (a DDE server, a COM handler, an app registered
// without a command) or its type is not known here, through the shell with
// the default verb. Error is set for a file that cannot be opened at all
// (missing: 2 or 3; a name too long or empty).
struct TAssociationStart {
    std::wstring Command;  // the verb's command, placeholders unexpanded
    bool ThroughShell = false;
    DWORD Error = 0;
};
TAssociationStart FindAssociationStart(const std::wstring& file);
// The choice for what the association query answered: the verb's command
// (or none), and whether the verb is served by DDE or by a COM handler.
TAssociationStart ChooseAssociationStart(bool haveCommand, const wchar_t* command, bool dde, bool delegate);
// The command line that command starts for file, as the shell builds it:
// %1, %0, %L and %V are the file, %* %~ and %2 to %9 nothing, %% one
// percent sign; any other placeholder stays as written. The file goes in as
// one argument by the C runtime's rules: quoted with QuoteArg, or, where
// the command has put the placeholder inside quotes of its own, as it is,
// its trailing backslashes doubled when the closing quote follows. A
// command without a placeholder of the file gets it at its end.
//   "C:\v.exe" /open "%1" --tail  ->  "C:\v.exe" /open "C:\a b.txt" --tail
//   C:\v.exe %1 %*                ->  C:\v.exe "C:\a b.txt"
//   "C:\v.exe"                    ->  "C:\v.exe" "C:\a b.txt"
std::wstring ExpandAssociationCommand(const std::wstring& command, const std::wstring& file);

// True when name is a program's name without a folder (no "\", "/" or
// ":"): the system would look for it in the current folder too.
bool IsBareProgramName(const std::wstring& name);
// Where a bare program name is found without the current folder: the
// folder of kelvo.exe, the system folder, the Windows folder's System, the
// Windows folder and PATH, in that order, ".exe" added to a name without an
// extension. Empty with ERROR_FILE_NOT_FOUND set when it is in none.
std::wstring FindProgramOnPath(const std::wstring& name);

// The system error code of a failed shell start, from the SE_ERR_ value the
// shell left in hInstApp and the last error it set: "no association" (and
// an incomplete one) is 1155 whatever the last error says; otherwise the
// last error when there is one; otherwise the SE_ERR_ value in the
// system's terms (SE_ERR_SHARE a sharing violation, the DDE failures and a
// missing DLL their own codes, never the disk errors 26 to 31 or 32 that
// share their numbers).
DWORD ShellErrorCode(UINT_PTR hInstApp, DWORD lastError);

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

// Why a command line cannot be run, each as X(name, line): the line that
// the usage box shows below the usage text, "%1" standing for the argument
// as given. A new reason is one line here and its test in ReadOptions.
#define ZEMBRA_USAGE_REASONS(X)                                                                         \
    X(UsageNoArguments, L"")                                                                            \
    X(UsageNameBesideList, L"\"%1\" is a file name beside /L: put the list file's name in quotes")     \
    X(UsageEmptyList, L"\"%1\" names no list file: put its name right after /L:")                      \
    X(UsageNothingToRun, L"No list file (/L:<filelist>) and no file names were given: nothing to run") \
    X(UsageArgumentsTwice, L"\"%1\" cannot stand beside /A: put the whole argument text in /A")

#define ZEMBRA_USAGE_REASON_NAME(name, line) name,
enum TUsageReason { ZEMBRA_USAGE_REASONS(ZEMBRA_USAGE_REASON_NAME) };
#undef ZEMBRA_USAGE_REASON_NAME
struct TUsageWhy {
    TUsageReason Reason = UsageNoArguments;
    std::wstring Argument;  // the argument as given, trimmed
};
// The usage text and, below it after an empty line, the line of why's
// reason (none when no argument was given).
std::wstring UsageBoxText(const TUsageWhy& why);

// Sets the defaults and reads the command line, split in one walk
// (NextArg), into the run settings; the names among the arguments are kept
// as the run's entries. The single file's text goes to singleFile, and for
// the usage outcome why says what made the command line unusable. Without
// /L, two or more names, or a name and an option, are a list run of those
// names. /A with /B or /E is the usage outcome: one way to give the arguments.
TOutcome ReadOptions(std::wstring& singleFile, TUsageWhy* why = nullptr);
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
// the window shows, after a box that says why (none with /Q). A run with
// no entries ends with 0 before the window shows, after a box that says
// so (none with /Q).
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
    DWORD (*FindRunningProcess)(const std::wstring& path, DWORD rootPid);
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
    // The box that tells of a run with no entries.
    int (WINAPI* MessageBoxW)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
    // The run's course for the taskbar button: tried again, failed, started.
    void (*ProgressSetState)(TProgressState state);
};
extern TBatchOps BatchOps;
extern const TBatchOps RealBatchOps;
