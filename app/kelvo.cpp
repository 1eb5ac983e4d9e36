#include "app/kelvo.h"

#include <shellapi.h>

#include <memory>
#include <utility>

#include "app/ProgressWnd.h"
#include "app/Zuv_Utils.h"
#include "resources/version.h"
#include "runtime/Args.h"
#include "runtime/DynCalls.h"
#include "runtime/ListReader.h"
#include "runtime/Owners.h"
#include "runtime/System.h"
#include "runtime/Threads.h"
#include "VXLib/vxStringList.h"
#include "VXLib/vxStrings.h"

TRunSettings Settings;
std::wstring& ExeFile = Settings.ExeFile;
std::wstring& ListFile = Settings.ListFile;
std::wstring& BeforeParams = Settings.BeforeParams;
std::wstring& AfterParams = Settings.AfterParams;
int& FirstDelay = Settings.FirstDelay;
bool& WaitReady = Settings.WaitReady;
bool& WaitExit = Settings.WaitExit;
TLauncher& Launcher = Settings.Launcher;
bool& Quiet = Settings.Quiet;
bool& DetectEncoding = Settings.DetectEncoding;
UINT& ListCodePage = Settings.ListCodePage;

namespace {
// Values of the list run.
bool LookupExe = false;       // no executable given: look one up per entry
bool HaveBefore = false;
bool HaveAfter = false;
std::wstring CurrentFile;     // the entry in progress; quoted before it is started
std::wstring CommandTail;     // the parameter text handed to the launcher
bool Skipping = false;        // the last poll saw Skip (or Cancel)
bool Cancelled = false;       // the last poll saw Cancel or a closed window
std::unique_ptr<TvxStringList> FileList;  // the list file's entries, during the run
}

const TBatchOps RealBatchOps = {
    StartProgressWindow, ProgressSetText, ProgressSetPos, ProgressSetRange,
    FindAssociatedExe, FindRunningProcess,
    ::WaitForInputIdle, ::WaitForSingleObject, ::WaitForMultipleObjects,
    ::ResetEvent, ::Sleep, ::CloseHandle,
    ProgressShowReport, SystemMessage, ProgressSetState,
};
TBatchOps BatchOps = RealBatchOps;

namespace {
// Process creation flags of every direct start: the new process gets the
// system's error mode, not ours, and a process group of its own.
const DWORD CreationFlags = CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP;
static_assert(CreationFlags == 0x04000200, "the creation flags");
// Fixed waits of the run, in milliseconds.
const DWORD ReadyTimeout = 5000;
const DWORD ProbeInterval = 100;
// The pauses between the tries of a start that failed for a passing
// cause: the first, doubled at each try, and all of them together.
const DWORD FirstRetryPause = 50;
const DWORD RetryBudget = 2000;
}

// The first line names the list form, the second the form with the files
// as arguments (Send To, a drop, a file manager's argument placeholders).
const wchar_t* const UsageText =
    L"Usage: kelvo [/X:<exe-file>] [/B:<b-params>] /L:<filelist> [/E:<e-params>] "
    L"[/F:<milliseconds>] [/C:<code-page>] [/S] [/W] [/P] [/Q]\n"
    L"       kelvo [options] <file> [<file> ...]";
namespace {
const wchar_t* const UsageCaption = L"Zembra v" ZEMBRA_VERSION_SHORT;
const wchar_t* const ErrorCaption = L"Zembra";
}

namespace {

void ReleaseTexts()
{
    // Swapped for fresh settings, every text setting goes with the old ones.
    TRunSettings released;
    std::swap(Settings, released);
    std::wstring().swap(CurrentFile);
    std::wstring().swap(CommandTail);
}

// A text with one pair of enclosing double quotes removed; other texts as
// they are. The shell's lookup finds nothing for a quoted name.
std::wstring Unquoted(const std::wstring& text)
{
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        return text.substr(1, text.size() - 2);
    return text;
}

}

bool FitsTheShell(const std::wstring& name)
{
    std::size_t n = name.size();
    if (n >= 2 && name.front() == L'"' && name.back() == L'"')
        n -= 2;
    return n < MAX_PATH;
}

std::wstring QuoteName(const std::wstring& text)
{
    std::wstring t = TrimBlanks(text);
    // The empty text has no first or last character to test.
    if (t.empty())
        return L"\"\"";
    if (t.front() != L'"')
        t.insert(t.begin(), L'"');
    if (t.back() != L'"')
        t.push_back(L'"');
    return t;
}

std::wstring QuoteArg(const std::wstring& text)
{
    std::wstring t = QuoteName(text);
    // A program that splits its command line as the C runtime and
    // CommandLineToArgvW do reads \" as a quote of the name, and 2n
    // backslashes before a quote as n: the run before the closing quote is
    // doubled, so that C:\Docs\ arrives as C:\Docs\ and not as C:\Docs".
    // Nothing else needs it: a name holds no quote of its own.
    if (t.size() < 2)
        return t;
    std::size_t close = t.size() - 1;
    std::size_t run = close;
    while (run > 0 && t[run - 1] == L'\\')
        --run;
    // The opening quote is never part of the run: run stops at it.
    t.insert(close, t, run, close - run);
    return t;
}

namespace {

// A command line is the quoted program, a blank and the parameters. Windows
// refuses a longer one than MaxCommandLine; Wine cuts one past 64 K to its
// length modulo 64 K, and its shell cuts a long one too: either would start
// the program with part of the entry.
bool CommandLineFits(std::size_t quotedExeLength, const std::wstring& paramText)
{
    return quotedExeLength + 1 + paramText.size() <= MaxCommandLine;
}

}

// The system error code of a failed association lookup, from the value
// FindExecutableW returned (an SE_ERR_ code, which shares its numbers with
// the system's codes but for "no association").
DWORD LookupError(UINT_PTR rc)
{
    if (rc == SE_ERR_NOASSOC)
        return ERROR_NO_ASSOCIATION;
    return rc == 0 ? ERROR_OUTOFMEMORY : static_cast<DWORD>(rc);
}

std::wstring FindAssociatedExe(const std::wstring& file)
{
    const TShellCalls* shell = ShellCalls();
    if (!shell)
        return std::wstring();
    wchar_t result[MAX_PATH + 1] = {};
    std::wstring name = Unquoted(file);
    // No file has the empty name (the single file "" of a command line),
    // and one too long for the lookup goes to it neither.
    DWORD refused = name.empty() ? ERROR_INVALID_NAME : !FitsTheShell(name) ? ERROR_FILENAME_EXCED_RANGE : 0;
    if (refused) {
        SetLastError(refused);
        return std::wstring();
    }
    std::wstring dir = ExtractDirPart(name);
    UINT_PTR rc = reinterpret_cast<UINT_PTR>(shell->FindExecutableW(name.c_str(), dir.c_str(), result));
    if (rc <= 32 || !result[0]) {
        SetLastError(rc <= 32 ? LookupError(rc) : ERROR_NO_ASSOCIATION);
        return std::wstring();
    }
    return std::wstring(result);
}

namespace {

TLaunch Failed(DWORD error)
{
    TLaunch launch;
    launch.Error = error ? error : ERROR_GEN_FAILURE;
    return launch;
}

// No file name holds the character 0, and a command line ends at the first
// one: the program would get part of the entry, its closing quote lost.
bool HoldsZero(const std::wstring& text)
{
    return text.find(L'\0') != std::wstring::npos;
}

// The system error code of a failed shell start. For a file with no
// associated program Windows sets 1155, Wine 193 with SE_ERR_NOASSOC.
DWORD ShellError(const SHELLEXECUTEINFOW& sei)
{
    UINT_PTR rc = reinterpret_cast<UINT_PTR>(sei.hInstApp);
    if (rc == SE_ERR_NOASSOC || rc == SE_ERR_ASSOCINCOMPLETE)
        return ERROR_NO_ASSOCIATION;
    DWORD error = GetLastError();
    if (error)
        return error;
    return rc > 0 && rc <= 32 ? static_cast<DWORD>(rc) : ERROR_GEN_FAILURE;
}

}

TLaunch LaunchDirect(const std::wstring& exeText, const std::wstring& paramText, bool)
{
    if (HoldsZero(exeText) || HoldsZero(paramText))
        return Failed(ERROR_INVALID_NAME);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNOACTIVATE;
    PROCESS_INFORMATION pi = {};

    std::wstring exe = exeText;
    if (exe.empty())
        exe = FindAssociatedExe(paramText);
    // Without a program there is nothing safe to start: a command line that
    // begins with an empty quoted name could start something unintended.
    if (exe.empty())
        return Failed(GetLastError());

    // The program's name is read up to its closing quote, with no
    // backslash rules: it is quoted as it is.
    std::wstring quotedExe = QuoteName(exe);
    if (!CommandLineFits(quotedExe.size(), paramText))
        return Failed(ERROR_BUFFER_OVERFLOW);
    std::wstring commandLine = quotedExe + L" " + paramText;
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CreationFlags, nullptr,
                        nullptr, &si, &pi))
        return Failed(GetLastError());
    THandleOwner thread(pi.hThread);
    TLaunch launch;
    launch.Process.Reset(pi.hProcess);
    return launch;
}

TLaunch LaunchShell(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation)
{
    if (HoldsZero(exeText) || HoldsZero(paramText))
        return Failed(ERROR_INVALID_NAME);
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof sei;
    // No UI: a failed start must not stop the run behind the shell's own
    // error box.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    sei.nShow = SW_SHOWNOACTIVATE;
    // The shell quotes the program (or the file) itself.
    DWORD refused = byAssociation && !FitsTheShell(paramText) ? ERROR_FILENAME_EXCED_RANGE
                    : CommandLineFits(exeText.size() + 2, paramText) ? 0 : ERROR_BUFFER_OVERFLOW;
    if (refused)
        return Failed(refused);
    if (byAssociation) {
        sei.lpFile = paramText.c_str();
    } else {
        sei.lpFile = exeText.c_str();
        sei.lpParameters = paramText.c_str();
    }
    const TShellCalls* shell = ShellCalls();
    if (!shell)
        return Failed(GetLastError());
    SetLastError(0);
    if (!shell->ShellExecuteExW(&sei))
        return Failed(ShellError(sei));
    TLaunch launch;
    launch.Process.Reset(sei.hProcess);
    return launch;
}

namespace {

// True for a failed start that may pass by itself: the program file held
// for a moment (a scanner, a writer, a sync), the system short of memory or
// resources, or a new process that died in its start-up.
bool PassingStartError(DWORD code)
{
    switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_PAGEFILE_QUOTA:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_INTERNAL_ERROR:
        return true;
    default:
        return false;
    }
}

// A pause between two tries: Cancel or Skip ends it early (true). Without
// the progress window (the single file) nothing can be pressed: it sleeps.
bool RetryPauseInterrupted(DWORD ms)
{
    if (!hCancelEvent || !hSkipEvent) {
        BatchOps.Sleep(ms);
        return false;
    }
    const HANDLE events[2] = {hCancelEvent, hSkipEvent};
    DWORD rc = BatchOps.WaitForMultipleObjects(2, events, FALSE, ms);
    if (rc == WAIT_OBJECT_0) {
        Cancelled = true;
        Skipping = true;
        return true;
    }
    // A Skip that ends the pause is consumed by it, as by the exit wait.
    if (rc == WAIT_OBJECT_0 + 1)
        return true;
    // A failed wait must not turn the pauses into a spin.
    if (rc == WAIT_FAILED)
        BatchOps.Sleep(ms);
    return false;
}

}

TLaunch StartWithRetries(TLauncher launcher, const std::wstring& exeText,
                         const std::wstring& paramText, bool byAssociation,
                         const std::wstring* shown, int position)
{
    DWORD pause = FirstRetryPause;
    DWORD paused = 0;
    for (;;) {
        TLaunch launch = launcher(exeText, paramText, byAssociation);
        if (launch.Error == 0 || !PassingStartError(launch.Error) || paused >= RetryBudget)
            return launch;
        // Skip and Cancel in the pauses act on this entry: the window says so.
        if (shown && paused == 0) {
            BatchOps.ProgressSetText(*shown);
            BatchOps.ProgressSetPos(position);
            BatchOps.ProgressSetState(ProgressRetrying);
        }
        DWORD ms = pause < RetryBudget - paused ? pause : RetryBudget - paused;
        if (RetryPauseInterrupted(ms))
            return TLaunch();
        paused += ms;
        pause *= 2;
    }
}

std::wstring SystemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", buffer ? n : 0);
    LocalFree(buffer);
    // The system's messages end with a line end (some with a blank before it).
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text.empty() ? L"Unknown error" : text;
}

namespace {

// A number in decimal digits; std::to_wstring would bring the C library's
// formatting into the program, a third of its size.
std::wstring DecimalText(unsigned long long n)
{
    wchar_t digits[24];
    wchar_t* p = digits + 24;
    do {
        *--p = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n);
    return std::wstring(p, digits + 24);
}

// "<entry>: <message> (<code>)", the entry as given (already quoted).
std::wstring FailureLine(const std::wstring& entry, DWORD code, std::wstring (*message)(DWORD))
{
    return entry + L": " + message(code) + L" (" + DecimalText(code) + L")";
}

// The run's failed starts, gathered as they happen for its report: the
// lines of the first MaxReportLines of them, and how many failed in all.
struct TFailures {
    std::wstring Lines;
    std::size_t Count = 0;
};

void AddFailure(TFailures& failures, const std::wstring& entry, DWORD code)
{
    if (failures.Count++ < MaxReportLines)
        failures.Lines += L"\r\n" + FailureLine(entry, code, BatchOps.SystemMessage);
}

// A heading line, the failed entries' lines, and the count of the rest.
// "1 of 1 file" for a list of one, "N of M files" for any other.
std::wstring ReportText(const TFailures& failures, int count)
{
    std::wstring text = DecimalText(failures.Count) + L" of " + DecimalText(static_cast<unsigned>(count)) +
                        (count == 1 ? L" file" : L" files") + L" could not be started:" + failures.Lines;
    if (failures.Count > MaxReportLines)
        text += L"\r\nand " + DecimalText(failures.Count - MaxReportLines) + L" more";
    return text;
}

void ShowUsage()
{
    MessageBoxW(nullptr, UsageText, UsageCaption, MB_OK | MB_ICONINFORMATION);
}

// The single file has no window: its failure is told in a box of its own.
// So is a list run's that ends before its window shows.
void ShowStartFailure(const std::wstring& entry, DWORD code)
{
    MessageBoxW(nullptr, FailureLine(entry, code, SystemMessage).c_str(), ErrorCaption,
                MB_OK | MB_ICONERROR);
}

// An option begins with "-" or "/"; any other argument is a name. An
// argument of quoted blanks only is empty after trimming: it is a name too.
bool IsOption(const std::wstring& arg)
{
    return !arg.empty() && (arg[0] == L'-' || arg[0] == L'/');
}

// A list run that cannot begin is told as the single file's failure is,
// unless /Q: a list file that cannot be read, named in quotes as the
// single file is, or a code page the system lacks, by its number as read
// (no code page is above the signed range, so a negative /C shows as the
// user wrote it).
void TellUnreadableList(long code)
{
    if (!Quiet)
        ShowStartFailure(QuoteName(ListFile), static_cast<DWORD>(code));
}

void TellUnusableCodePage(int codePage)
{
    std::wstring what = L"Code page ";
    if (codePage < 0)
        what += L'-';
    what += DecimalText(codePage < 0 ? 0u - static_cast<unsigned>(codePage) : static_cast<unsigned>(codePage));
    if (!Quiet)
        ShowStartFailure(what, ERROR_INVALID_PARAMETER);
}
}

TOutcome ReadOptions(std::wstring& singleFile)
{
    Settings = TRunSettings();

    int n = ArgCount();
    // The names among the arguments, and whether /L came, which a run of
    // names cannot have: the two would be two lists.
    int names = 0;
    bool listGiven = false;
    for (int i = 1; i <= n; ++i) {
        std::wstring a = TrimBlanks(ArgAt(i));
        if (!IsOption(a)) {
            // Alone, a name is the single file; among other arguments it is
            // an entry of the run (RunBatch reads them again), and options
            // may stand before and after it.
            if (n == 1) {
                singleFile = a;
                return OutcomeSingleFile;
            }
            ++names;
            continue;
        }
        if (a.size() < 2)
            continue;
        std::wstring value = a.size() > 3 ? a.substr(3) : std::wstring();
        switch (UpCaseChar(a[1])) {
        case 'B': BeforeParams = value; break;
        case 'C':
            DetectEncoding = false;
            ListCodePage = static_cast<UINT>(TextToInt(value));
            break;
        case 'E': AfterParams = value; break;
        case 'F': {
            // A negative pause would be an endless one: it means no pause.
            int ms = TextToInt(value);
            FirstDelay = ms < 0 ? 0 : ms;
            break;
        }
        case 'L':
            ListFile = value;
            listGiven = true;
            break;
        case 'P': WaitExit = true; break;
        case 'Q': Quiet = true; break;
        case 'S': Launcher = LaunchShell; break;
        case 'W': WaitReady = false; break;
        case 'X': ExeFile = value; break;
        default: break;
        }
    }
    if (names > 0)
        return listGiven ? OutcomeUsage : OutcomeList;
    return ListFile.empty() ? OutcomeUsage : OutcomeList;
}

unsigned ProgramEntry()
{
    AddCleanup(ReleaseTexts);
    std::wstring singleFile;
    switch (ReadOptions(singleFile)) {
    case OutcomeUsage:
        ShowUsage();
        return 0;
    case OutcomeSingleFile: {
        // Quoted as every list entry is, so that a name with blanks reaches
        // the program as one argument. The handle is closed at the end of
        // the process, which follows now.
        std::wstring quoted = QuoteArg(singleFile);
        DWORD error = StartWithRetries(LaunchDirect, std::wstring(), quoted, true).Error;
        if (error)
            ShowStartFailure(QuoteName(singleFile), error);
        return error;
    }
    case OutcomeList:
        return RunBatch();
    }
    return 0;
}

namespace {

// What the readiness probe looks for: exeFile, with ".exe" added when its
// file-name part (after the last "\", "/" or ":") has no dot, as the system
// adds it when it starts such a name. A name ending in a dot is left as it
// is: the system adds nothing to it either.
std::wstring ProbeTarget(const std::wstring& exeFile)
{
    // The program is started by its trimmed name (QuoteName trims it), so
    // ".exe" goes after the last character that is not a blank.
    std::wstring path = TrimBlanks(exeFile);
    std::size_t name = path.find_last_of(L"\\/:");
    name = name == std::wstring::npos ? 0 : name + 1;
    // Adding to the end keeps every match: a name found in the path is
    // found in the longer path too.
    if (name == path.size() || path.find(L'.', name) != std::wstring::npos)
        return exeFile;
    return path + L".exe";
}

// Samples the progress window's events into Cancelled and Skipping.
void PollSignals()
{
    Cancelled = BatchOps.WaitForSingleObject(hCancelEvent, 0) == WAIT_OBJECT_0;
    if (Cancelled) {
        Skipping = true;
        return;
    }
    // The skip event resets itself on this successful wait; the reset
    // makes sure a press is reported once.
    Skipping = BatchOps.WaitForSingleObject(hSkipEvent, 0) == WAIT_OBJECT_0;
    if (Skipping)
        BatchOps.ResetEvent(hSkipEvent);
}

// Blocks until the process ends or Skip or Cancel is pressed.
void WaitExitOrSignal(HANDLE process)
{
    const HANDLE objects[3] = {hCancelEvent, hSkipEvent, process};
    for (;;) {
        DWORD rc = BatchOps.WaitForMultipleObjects(3, objects, FALSE, INFINITE);
        if (rc < WAIT_OBJECT_0 + 3)
            return;
        if (rc == WAIT_FAILED)
            break;
    }
    // The wait itself failed (one of the handles is unusable): look at each
    // object in turn at the probe interval instead of spinning.
    for (;;) {
        for (HANDLE object : objects) {
            if (BatchOps.WaitForSingleObject(object, 0) == WAIT_OBJECT_0)
                return;
        }
        BatchOps.Sleep(ProbeInterval);
    }
}

// Fills FileList with the run's entries: those of ListFile or, when no list
// was named, the names among the arguments, in their order (ReadOptions
// lets a run have one or the other). A name of blanks only is no entry, as
// a blank line of a list is none.
void LoadEntries()
{
    FileList.reset(new TvxStringList);
    if (!ListFile.empty()) {
        FileList->LoadFromFile(ListFile, DetectEncoding ? DetectCodePage : static_cast<int>(ListCodePage));
        return;
    }
    const int n = ArgCount();
    for (int i = 1; i <= n; ++i) {
        std::wstring a = TrimBlanks(ArgAt(i));
        if (!a.empty() && !IsOption(a))
            FileList->AddString(std::move(a));
    }
}

}

DWORD RunBatch()
{
    DWORD startError = 0;
    TFailures failures;
    LookupExe = ExeFile.empty();
    HaveBefore = !BeforeParams.empty();
    HaveAfter = !AfterParams.empty();
    Skipping = false;
    Cancelled = false;

    // A code page the system cannot decode, or a list that cannot be read,
    // is told before the window shows or anything starts.
    if (!DetectEncoding && !UsableCodePage(ListCodePage)) {
        TellUnusableCodePage(static_cast<int>(ListCodePage));
        FatalExit(ERROR_INVALID_PARAMETER);
    }
    SetIoFailureNotice(TellUnreadableList);
    LoadEntries();
    SetIoFailureNotice(nullptr);
    BatchOps.StartProgressWindow();

    const int count = FileList->Count;
    BatchOps.ProgressSetRange(count);
    BatchOps.ProgressSetPos(0);
    BatchOps.ProgressSetText(std::wstring());
    PollSignals();

    for (int j = 0; j < count; ++j) {
        if (Cancelled)
            break;
        CurrentFile = FileList->GetString(j);
        // The lookup sees the entry as read, before it is quoted.
        DWORD lookupError = 0;
        if (LookupExe && (HaveBefore || HaveAfter)) {
            ExeFile = BatchOps.FindAssociatedExe(CurrentFile);
            if (ExeFile.empty())
                lookupError = GetLastError();
        }
        std::wstring tail = BeforeParams;
        tail += L' ';
        tail += QuoteArg(CurrentFile);
        tail += L' ';
        tail += AfterParams;
        CommandTail = TrimBlanks(tail);
        // The window and the report show the name as given, in quotes: the
        // doubled backslashes are only the command line's way to carry it.
        CurrentFile = QuoteName(CurrentFile);
        bool byAssociation = LookupExe && ExeFile.empty();
        TLaunch launch = StartWithRetries(Launcher, ExeFile, CommandTail, byAssociation, &CurrentFile, j);
        BatchOps.ProgressSetState(launch.Error ? ProgressFailed : ProgressStarting);
        // A start by association after a lookup that found nothing fails
        // for the lookup's reason (no association), whatever the launch says.
        if (launch.Error) {
            startError = lookupError ? lookupError : launch.Error;
            AddFailure(failures, ProgressShownText(CurrentFile), startError);
        }
        // Closed through BatchOps, so that tests see the close in its place.
        THandleOwner process(launch.Process.Release(), BatchOps.CloseHandle);

        BatchOps.ProgressSetText(CurrentFile);
        BatchOps.ProgressSetPos(j);
        PollSignals();

        if (process.Valid()) {
            if (WaitReady) {
                if (!Skipping)
                    BatchOps.WaitForInputIdle(process.Get(), ReadyTimeout);
                if (!ExeFile.empty()) {
                    const std::wstring target = ProbeTarget(ExeFile);
                    for (;;) {
                        if (BatchOps.FindRunningProcess(target) != 0)
                            break;
                        if (Skipping)
                            break;
                        PollSignals();
                        BatchOps.Sleep(ProbeInterval);
                    }
                }
                PollSignals();
            }
            if (WaitExit)
                WaitExitOrSignal(process.Get());
            process.Reset();
        }
        PollSignals();
        if (j == 0 && !Skipping && !WaitExit)
            BatchOps.Sleep(static_cast<DWORD>(FirstDelay));
    }

    FileList.reset();
    // A run the user cancelled ends at once: a Cancel after the last poll
    // counts too.
    if (failures.Count > 0 && !Quiet) {
        PollSignals();
        if (!Cancelled)
            BatchOps.ProgressShowReport(ReportText(failures, count));
    }
    return startError;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    RuntimeStartup();
    FatalExit(RunGuardedEntry(ProgramEntry));
}
