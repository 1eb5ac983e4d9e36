#include "app/kelvo.h"

#include <shellapi.h>

#include <memory>
#include <utility>

#include "app/ArgumentText.h"
#include "app/NoticeBox.h"
#include "app/ProgressWnd.h"
#include "app/Zuv_Utils.h"
#include "resources/version.h"
#include "runtime/Args.h"
#include "runtime/DynCalls.h"
#include "runtime/ListReader.h"
#include "runtime/Memory.h"
#include "runtime/Owners.h"
#include "runtime/System.h"
#include "runtime/Threads.h"
#include "VXLib/vxStringList.h"
#include "VXLib/vxStrings.h"

TRunSettings Settings;
// NOLINTNEXTLINE(bugprone-macro-parentheses): a type and a name, not values
#define ZEMBRA_SETTING_REFERENCE(type, name, initial) type& name = Settings.name;
ZEMBRA_RUN_SETTINGS(ZEMBRA_SETTING_REFERENCE)
#undef ZEMBRA_SETTING_REFERENCE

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
    ProgressShowReport, SystemMessage, ::MessageBoxW, ProgressSetState,
};
TBatchOps BatchOps = RealBatchOps;

namespace {
// Process creation flags of every direct start: the new process gets the
// system's error mode, not ours. No process group of its own: that would
// turn Ctrl+C off in a console program and its children.
const DWORD CreationFlags = CREATE_DEFAULT_ERROR_MODE;
static_assert(CreationFlags == 0x04000000, "the creation flags");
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
    L"Usage: kelvo [/X:<exe-file>] [/A:<arguments>] [/B:<b-params>] /L:<filelist> [/E:<e-params>] "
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

namespace {

// The thread that entered COM for the rest of the process: the first that
// called the shell (in the program, the main thread).
DWORD ApartmentThread = 0;

// COM entered on the calling thread before a shell call, as the shell asks
// (its handlers may be COM objects): apartment-threaded, OLE1 DDE off. The
// first thread keeps it until the process ends; on any other thread the
// call enters it for itself and ShellApartmentLeave leaves it after the
// call. True when there is such a leave to make.
bool ShellApartmentEnter()
{
    DWORD self = GetCurrentThreadId();
    if (self == ApartmentThread || !LoadDynCalls(DynOle32))
        return false;
    HRESULT hr = DynCoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr))
        return false;
    if (ApartmentThread == 0) {
        ApartmentThread = self;
        return false;
    }
    return true;
}

void ShellApartmentLeave(bool entered)
{
    if (entered)
        DynCoUninitialize();
}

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
    bool entered = ShellApartmentEnter();
    UINT_PTR rc = reinterpret_cast<UINT_PTR>(shell->FindExecutableW(name.c_str(), dir.c_str(), result));
    ShellApartmentLeave(entered);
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

// The file that a parameter text made by QuoteArg names: the enclosing
// quotes removed and the doubled backslashes before the closing one halved,
// as the started program's C runtime reads it. Other texts as they are.
std::wstring UnquoteArg(const std::wstring& text)
{
    if (text.size() < 2 || text.front() != L'"' || text.back() != L'"')
        return text;
    std::wstring name = text.substr(1, text.size() - 2);
    std::size_t run = name.size();
    while (run > 0 && name[run - 1] == L'\\')
        --run;
    std::size_t backslashes = name.size() - run;
    if (backslashes % 2 == 0)
        name.resize(name.size() - backslashes / 2);
    return name;
}

// One string of the association query for the type ext and its default
// verb into text, of at most size characters with its end: S_OK, or
// E_POINTER when it is longer. Not the "*" class of every file, nor the
// class of unknown types: a double-click on such a file starts no command
// of theirs either.
HRESULT QueryAssociation(ASSOCSTR what, const wchar_t* ext, wchar_t* text, DWORD size)
{
    return DynAssocQueryStringW(ASSOCF_NOTRUNCATE | ASSOCF_INIT_IGNOREUNKNOWN, what, ext, nullptr, text, &size);
}

// The extension of path's file-name part, from its dot; null when none.
const wchar_t* ExtensionOf(const std::wstring& path)
{
    const wchar_t* dot = nullptr;
    for (const wchar_t* p = path.c_str(); *p; ++p) {
        if (*p == L'.')
            dot = p;
        else if (*p == L'\\' || *p == L'/' || *p == L':')
            dot = nullptr;
    }
    return dot && dot[1] ? dot : nullptr;
}

// The program of a command line: the quoted first word up to its closing
// quote, or the first word up to a blank.
std::wstring ProgramOf(const std::wstring& commandLine)
{
    if (!commandLine.empty() && commandLine[0] == L'"') {
        std::size_t close = commandLine.find(L'"', 1);
        return commandLine.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    }
    return commandLine.substr(0, commandLine.find_first_of(L" \t"));
}

// Creates the process of commandLine: program is the application name to
// start (a bare name found by FindProgramOnPath), or empty for the system
// to read it from the command line.
TLaunch StartProcess(const std::wstring& program, std::wstring& commandLine)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNOACTIVATE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), &commandLine[0], nullptr, nullptr,
                        FALSE, CreationFlags, nullptr, nullptr, &si, &pi))
        return Failed(GetLastError());
    THandleOwner thread(pi.hThread);
    TLaunch launch;
    launch.Process.Reset(pi.hProcess);
    launch.ProcessId = pi.dwProcessId;
    return launch;
}

// The application name for a program as given: a bare name found on the
// search path without the current folder (error 2 when it is nowhere),
// nothing for a name with a folder, which the system takes as it is.
bool ApplicationName(const std::wstring& program, std::wstring& application, DWORD& error)
{
    application.clear();
    if (!IsBareProgramName(program))
        return true;
    application = FindProgramOnPath(program);
    if (application.empty()) {
        error = GetLastError();
        return false;
    }
    return true;
}

// A start by association of the file that paramText names.
TLaunch LaunchAssociated(const std::wstring& paramText)
{
    std::wstring file = UnquoteArg(paramText);
    TAssociationStart how = FindAssociationStart(file);
    if (how.Error)
        return Failed(how.Error);
    if (how.ThroughShell)
        return LaunchShell(std::wstring(), paramText, true);
    std::wstring commandLine = ExpandAssociationCommand(how.Command, file);
    if (commandLine.size() > MaxCommandLine)
        return Failed(ERROR_BUFFER_OVERFLOW);
    std::wstring application;
    DWORD error = 0;
    if (!ApplicationName(ProgramOf(commandLine), application, error))
        return Failed(error);
    return StartProcess(application, commandLine);
}

}

TAssociationStart ChooseAssociationStart(bool haveCommand, const wchar_t* command, bool dde, bool delegate)
{
    TAssociationStart how;
    if (haveCommand && !dde && !delegate)
        how.Command = TrimBlanks(command);
    // A verb served by DDE or a COM handler may still name a program, which
    // started alone would wait for a conversation that never comes.
    how.ThroughShell = how.Command.empty();
    return how;
}

TAssociationStart FindAssociationStart(const std::wstring& file)
{
    TAssociationStart how;
    DWORD refused = file.empty() ? ERROR_INVALID_NAME : !FitsTheShell(file) ? ERROR_FILENAME_EXCED_RANGE : 0;
    DWORD attributes = refused ? 0 : GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        refused = GetLastError();
    if (refused) {
        how.Error = refused;
        return how;
    }
    // A folder, a name without an extension and a type that the query does
    // not know (Wine keeps some in win.ini) are the shell's to open; so is
    // everything when the query cannot be had.
    const wchar_t* ext = ExtensionOf(file);
    if (!ext || (attributes & FILE_ATTRIBUTE_DIRECTORY) || !LoadDynCalls(DynShlwapi)) {
        how.ThroughShell = true;
        return how;
    }
    // A command line is at most MaxCommandLine long: a longer command is
    // none that could be started.
    wchar_t* text = static_cast<wchar_t*>(GetMem((MaxCommandLine + 1) * sizeof(wchar_t)));
    bool entered = ShellApartmentEnter();
    // A DDE command or a COM handler's class is at least one character:
    // it does not fit in a text of none.
    bool dde = QueryAssociation(ASSOCSTR_DDECOMMAND, ext, text, 1) == E_POINTER;
    bool delegate = QueryAssociation(ASSOCSTR_DELEGATEEXECUTE, ext, text, 1) == E_POINTER;
    bool haveCommand = QueryAssociation(ASSOCSTR_COMMAND, ext, text, MaxCommandLine + 1) == S_OK;
    ShellApartmentLeave(entered);
    how = ChooseAssociationStart(haveCommand, haveCommand ? text : L"", dde, delegate);
    FreeMem(text);
    return how;
}

namespace {
bool Among(const wchar_t* set, wchar_t c)
{
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}
}

std::wstring ExpandAssociationCommand(const std::wstring& command, const std::wstring& file)
{
    std::wstring out;
    bool inQuotes = false;
    bool named = false;
    for (const wchar_t* p = command.c_str(); *p; ++p) {
        if (*p == L'"')
            inQuotes = !inQuotes;
        if (*p != L'%' || !p[1]) {
            out += *p;
            continue;
        }
        wchar_t placeholder = *++p;
        if (Among(L"01LlVv", placeholder)) {
            named = true;
            if (!inQuotes) {
                out += QuoteArg(file);
                continue;
            }
            out += file;
            // Before the command's own closing quote, the trailing
            // backslashes are doubled as QuoteArg doubles them.
            for (std::size_t i = file.size(); p[1] == L'"' && i > 0 && file[i - 1] == L'\\'; --i)
                out += L'\\';
        } else if (!Among(L"*~23456789", placeholder)) {
            if (placeholder != L'%')
                out += L'%';
            out += placeholder;
        }
    }
    while (!out.empty() && out.back() == L' ')
        out.pop_back();
    if (!named) {
        out += L' ';
        out += QuoteArg(file);
    }
    return out;
}

bool IsBareProgramName(const std::wstring& name)
{
    return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos;
}

std::wstring FindProgramOnPath(const std::wstring& name)
{
    // The folder of kelvo.exe, then the system's folders and PATH as the
    // system's own search has them, without the current folder. Each part
    // is at most MaxCommandLine long, PATH included.
    const DWORD size = 2 * (MaxCommandLine + 1);
    wchar_t* path = static_cast<wchar_t*>(GetMem(3 * size * sizeof(wchar_t)));
    wchar_t* found = path + 2 * size;
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    while (n > 0 && path[n - 1] != L'\\')
        --n;
    path[n] = L';';
    DWORD expanded = ExpandEnvironmentStringsW(L"%SystemRoot%\\system32;%SystemRoot%\\System;%SystemRoot%;%PATH%",
                                               path + n + 1, 2 * size - n - 1);
    DWORD len = expanded > 0 && expanded <= 2 * size - n - 1
                    ? SearchPathW(path, name.c_str(), L".exe", size, found, nullptr)
                    : 0;
    // A folder of that name is no program.
    DWORD attributes = len > 0 && len < size ? GetFileAttributesW(found) : INVALID_FILE_ATTRIBUTES;
    std::wstring result;
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        result = found;
    FreeMem(path);
    if (result.empty())
        SetLastError(ERROR_FILE_NOT_FOUND);
    return result;
}

DWORD ShellErrorCode(UINT_PTR hInstApp, DWORD lastError)
{
    // For a file with no associated program Windows sets 1155, Wine 193
    // with SE_ERR_NOASSOC.
    if (hInstApp == SE_ERR_NOASSOC || hInstApp == SE_ERR_ASSOCINCOMPLETE)
        return ERROR_NO_ASSOCIATION;
    if (lastError)
        return lastError;
    switch (hInstApp) {
    case 0: return ERROR_OUTOFMEMORY;
    case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
    case SE_ERR_DDETIMEOUT: return ERROR_TIMEOUT;
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
    default:
        // The rest (file and path not found, access denied, out of memory,
        // a bad format) share their numbers with the system's codes.
        return hInstApp <= 32 ? static_cast<DWORD>(hInstApp) : ERROR_GEN_FAILURE;
    }
}

TLaunch LaunchDirect(const std::wstring& exeText, const std::wstring& paramText, bool)
{
    if (HoldsZero(exeText) || HoldsZero(paramText))
        return Failed(ERROR_INVALID_NAME);
    // Without a program the file opens as a double-click opens it.
    if (exeText.empty())
        return LaunchAssociated(paramText);

    // The program's name is read up to its closing quote, with no
    // backslash rules: it is quoted as it is.
    std::wstring quotedExe = QuoteName(exeText);
    if (!CommandLineFits(quotedExe.size(), paramText))
        return Failed(ERROR_BUFFER_OVERFLOW);
    std::wstring application;
    DWORD error = 0;
    if (!ApplicationName(Unquoted(TrimBlanks(exeText)), application, error))
        return Failed(error);
    std::wstring commandLine = quotedExe + L" " + paramText;
    return StartProcess(application, commandLine);
}

TLaunch LaunchShell(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation)
{
    if (HoldsZero(exeText) || HoldsZero(paramText))
        return Failed(ERROR_INVALID_NAME);
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof sei;
    // No UI: a failed start must not stop the run behind the shell's own
    // error box. No asynchronous start: the run may end right after the
    // call, and a DDE conversation is waited for before it returns.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_FLAG_DDEWAIT;
    sei.nShow = SW_SHOWNOACTIVATE;
    // The shell quotes the program (or the file) itself.
    DWORD refused = byAssociation && !FitsTheShell(paramText) ? ERROR_FILENAME_EXCED_RANGE
                    : CommandLineFits(exeText.size() + 2, paramText) ? 0 : ERROR_BUFFER_OVERFLOW;
    if (refused)
        return Failed(refused);
    std::wstring program;
    if (byAssociation) {
        sei.lpFile = paramText.c_str();
    } else {
        // A bare name is found here, so that the shell never looks in the
        // current folder for it.
        DWORD error = 0;
        if (!ApplicationName(Unquoted(TrimBlanks(exeText)), program, error))
            return Failed(error);
        sei.lpFile = program.empty() ? exeText.c_str() : program.c_str();
        sei.lpParameters = paramText.c_str();
    }
    const TShellCalls* shell = ShellCalls();
    if (!shell)
        return Failed(GetLastError());
    bool entered = ShellApartmentEnter();
    SetLastError(0);
    BOOL started = shell->ShellExecuteExW(&sei);
    DWORD error = started ? 0 : ShellErrorCode(reinterpret_cast<UINT_PTR>(sei.hInstApp), GetLastError());
    ShellApartmentLeave(entered);
    if (!started)
        return Failed(error);
    TLaunch launch;
    launch.Process.Reset(sei.hProcess);
    launch.ProcessId = sei.hProcess ? GetProcessId(sei.hProcess) : 0;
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

// A box of its own, as wide as its widest line: the system's box would
// break the usage line inside an option.
void ShowUsage(const TUsageWhy& why)
{
    ShowNoticeBox(UsageBoxText(why), UsageCaption);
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
    std::wstring text = L"Code page ";
    if (codePage < 0)
        text += L'-';
    text += DecimalText(codePage < 0 ? 0u - static_cast<unsigned>(codePage) : static_cast<unsigned>(codePage));
    text += L": not installed on this system (" + DecimalText(ERROR_INVALID_PARAMETER) + L")";
    if (!Quiet)
        MessageBoxW(nullptr, text.c_str(), ErrorCaption, MB_OK | MB_ICONERROR);
}

#define ZEMBRA_USAGE_REASON_LINE(name, line) line,
const wchar_t* const UsageReasonLines[] = {ZEMBRA_USAGE_REASONS(ZEMBRA_USAGE_REASON_LINE)};
#undef ZEMBRA_USAGE_REASON_LINE
}

std::wstring UsageBoxText(const TUsageWhy& why)
{
    std::wstring text = UsageText;
    const wchar_t* line = UsageReasonLines[why.Reason];
    if (*line)
        text += L"\n\n";
    for (; *line; ++line) {
        if (line[0] == L'%' && line[1] == L'1') {
            text += why.Argument;
            ++line;
        } else {
            text += *line;
        }
    }
    return text;
}

TOutcome ReadOptions(std::wstring& singleFile, TUsageWhy* why)
{
    Settings = TRunSettings();
    // The names among the arguments are the run's entries when no list is
    // named: kept as they are read, so that the command line is split once,
    // in this one walk.
    FileList.reset(new TvxStringList);

    // The arguments, the names among them, and whether /L came, which a
    // run of names cannot have: the two would be two lists. The first name
    // and the last /L, as given, say why a command line cannot run.
    int n = 0;
    int names = 0;
    bool listGiven = false;
    std::wstring firstName, lastList, lastBefore, lastAfter;
    std::wstring arg;
    // The program's own name comes first.
    const wchar_t* pos = NextArg(GetCommandLineW(), arg);
    while ((pos = NextArg(pos, arg)), !arg.empty()) {
        ++n;
        std::wstring a = TrimBlanks(arg);
        if (!IsOption(a)) {
            // Options may stand before and after a name. A name of blanks
            // only is no entry, as a blank line of a list is none.
            if (names++ == 0)
                firstName = a;
            if (!a.empty())
                FileList->AddString(std::move(a));
            continue;
        }
        if (a.size() < 2)
            continue;
        std::wstring value = a.size() > 3 ? a.substr(3) : std::wstring();
        switch (UpCaseChar(a[1])) {
        case 'A': Arguments = value; break;
        case 'B':
            BeforeParams = value;
            lastBefore = a;
            break;
        case 'C':
            DetectEncoding = false;
            ListCodePage = static_cast<UINT>(TextToInt(value));
            break;
        case 'E':
            AfterParams = value;
            lastAfter = a;
            break;
        case 'F': {
            // A negative pause would be an endless one: it means no pause.
            int ms = TextToInt(value);
            FirstDelay = ms < 0 ? 0 : ms;
            break;
        }
        case 'L':
            ListFile = value;
            listGiven = true;
            lastList = a;
            break;
        case 'P': WaitExit = true; break;
        case 'Q': Quiet = true; break;
        case 'S': Launcher = LaunchShell; break;
        case 'W': WaitReady = false; break;
        case 'X': ExeFile = value; break;
        default: break;
        }
    }
    // The arguments come from /A or from /B and /E, never from both.
    if (!Arguments.empty() && (!BeforeParams.empty() || !AfterParams.empty())) {
        if (why)
            *why = {UsageArgumentsTwice, BeforeParams.empty() ? lastAfter : lastBefore};
        return OutcomeUsage;
    }
    // Alone, a name is the single file; among other arguments it is an
    // entry of the run.
    if (n == 1 && names == 1) {
        singleFile = firstName;
        return OutcomeSingleFile;
    }
    if (names > 0 ? !listGiven : !ListFile.empty())
        return OutcomeList;
    if (why) {
        why->Reason = n == 0      ? UsageNoArguments
                      : names > 0 ? UsageNameBesideList
                      : listGiven ? UsageEmptyList
                                  : UsageNothingToRun;
        why->Argument = names > 0 ? firstName : lastList;
    }
    return OutcomeUsage;
}

unsigned ProgramEntry()
{
    AddCleanup(ReleaseTexts);
    std::wstring singleFile;
    TUsageWhy why;
    switch (ReadOptions(singleFile, &why)) {
    case OutcomeUsage:
        // A quiet run waits for no one: it ends at once, saying that the
        // arguments are wrong.
        if (Quiet)
            return ERROR_BAD_ARGUMENTS;
        ShowUsage(why);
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

// What ended a wait of the run.
enum TWaitEnd { WaitTimedOut, WaitProcessEnded, WaitSkipped, WaitCancelled };

TWaitEnd WaitEndOf(std::size_t object)
{
    if (object == 0) {
        Cancelled = true;
        Skipping = true;
        return WaitCancelled;
    }
    if (object == 1) {
        Skipping = true;
        return WaitSkipped;
    }
    return WaitProcessEnded;
}

// Looks at each object in turn at the probe interval, for ms in all (no
// end with INFINITE): the wait of a run whose wait on them failed (one of
// the handles is unusable), which must not turn into a spin.
TWaitEnd PolledWait(const HANDLE* objects, std::size_t count, DWORD ms)
{
    for (DWORD waited = 0;;) {
        for (std::size_t i = 0; i < count; ++i) {
            if (BatchOps.WaitForSingleObject(objects[i], 0) == WAIT_OBJECT_0)
                return WaitEndOf(i);
        }
        if (ms != INFINITE && waited >= ms)
            return WaitTimedOut;
        DWORD slice = ms == INFINITE || ms - waited > ProbeInterval ? ProbeInterval : ms - waited;
        BatchOps.Sleep(slice);
        waited += slice;
    }
}

// Waits up to ms (INFINITE: no limit) for Cancel, Skip or, when process is
// given, its end. Cancel sets Cancelled and Skipping; a Skip that ends the
// wait is consumed by it and sets Skipping.
TWaitEnd WaitForSignals(HANDLE process, DWORD ms)
{
    const HANDLE objects[3] = {hCancelEvent, hSkipEvent, process};
    const DWORD count = process ? 3 : 2;
    DWORD rc = BatchOps.WaitForMultipleObjects(count, objects, FALSE, ms);
    if (rc < WAIT_OBJECT_0 + count)
        return WaitEndOf(rc - WAIT_OBJECT_0);
    if (rc == WAIT_FAILED)
        return PolledWait(objects, count, ms);
    return WaitTimedOut;
}

// The readiness wait of a started program: until it is idle (at most
// ReadyTimeout), then, when the program is known, until its image runs
// among the processes it started. It ends at once when the process ends
// or Skip or Cancel is pressed, and looks at them at the probe interval
// while the system waits for the idle state.
void WaitUntilReady(HANDLE process, DWORD pid)
{
    for (DWORD waited = 0; waited < ReadyTimeout; waited += ProbeInterval) {
        // Idle, or a program that never will be (a console program, one
        // that has ended): the idle wait is over.
        if (BatchOps.WaitForInputIdle(process, ProbeInterval) != WAIT_TIMEOUT)
            break;
        if (WaitForSignals(process, 0) != WaitTimedOut)
            return;
    }
    if (ExeFile.empty())
        return;
    const std::wstring target = ProbeTarget(ExeFile);
    while (BatchOps.FindRunningProcess(target, pid) == 0) {
        if (WaitForSignals(process, ProbeInterval) != WaitTimedOut)
            return;
    }
}

// True once Cancel has been pressed, or the window closed: looked at right
// before every start, so that nothing starts after it.
bool CancelPressed()
{
    if (!Cancelled && BatchOps.WaitForSingleObject(hCancelEvent, 0) == WAIT_OBJECT_0) {
        Cancelled = true;
        Skipping = true;
    }
    return Cancelled;
}

// True for a start of the program given with /X that failed for a reason
// of the program's own, which every other entry would meet too: it is
// missing, its folder is, it is no program (or none for this system), it
// needs elevation, access to it is refused.
const DWORD ElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED, missing from MinGW's headers

bool ProgramsOwnFailure(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_FORMAT:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ElevationRequired:
        return true;
    default:
        return false;
    }
}

// The report of a run stopped by its program: the program as given, why it
// failed, and how many of the count entries were not started; then the
// lines of the entries that failed before it.
std::wstring ProgramReportText(DWORD code, std::size_t notStarted, int count, const TFailures& failures)
{
    return FailureLine(QuoteName(ExeFile), code, BatchOps.SystemMessage) + L"\r\n" +
           DecimalText(notStarted) + L" of " + DecimalText(static_cast<unsigned>(count)) +
           (count == 1 ? L" file was" : L" files were") + L" not started." + failures.Lines;
}

// Fills FileList with the run's entries: those of ListFile or, when no list
// was named, the names among the arguments, in their order, which
// ReadOptions kept (it lets a run have one or the other).
void LoadEntries()
{
    if (!ListFile.empty() || !FileList)
        FileList.reset(new TvxStringList);
    if (!ListFile.empty())
        FileList->LoadFromFile(ListFile, DetectEncoding ? DetectCodePage : static_cast<int>(ListCodePage));
}

// A run with nothing to start says so, unless /Q: from a button or a
// file manager's menu, a run that shows nothing looks like no run at all.
void TellEmptyRun()
{
    if (Quiet)
        return;
    std::wstring text = ListFile.empty() ? std::wstring(L"The command line holds no file names.")
                                         : L"The list " + QuoteName(ListFile) + L" holds no file names.";
    BatchOps.MessageBoxW(nullptr, text.c_str(), ErrorCaption, MB_OK | MB_ICONINFORMATION);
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
    if (FileList->Count == 0) {
        FileList.reset();
        TellEmptyRun();
        return 0;
    }
    BatchOps.StartProgressWindow();

    const int count = FileList->Count;
    BatchOps.ProgressSetRange(count);
    BatchOps.ProgressSetPos(0);
    BatchOps.ProgressSetText(std::wstring());

    // The program's own failure, which ends the run: its code, and the
    // entry it met first.
    DWORD programError = 0;
    int programFailedAt = 0;
    for (int j = 0; j < count; ++j) {
        if (CancelPressed())
            break;
        CurrentFile = FileList->GetString(j);
        // The lookup sees the entry as read, before it is quoted.
        DWORD lookupError = 0;
        if (LookupExe && (HaveBefore || HaveAfter || !Arguments.empty())) {
            ExeFile = BatchOps.FindAssociatedExe(CurrentFile);
            if (ExeFile.empty())
                lookupError = GetLastError();
        }
        if (!Arguments.empty()) {
            CommandTail = ExpandArguments(Arguments, CurrentFile, j + 1);
        } else {
            std::wstring tail = BeforeParams;
            tail += L' ';
            tail += QuoteArg(CurrentFile);
            tail += L' ';
            tail += AfterParams;
            CommandTail = TrimBlanks(tail);
        }
        // The window and the report show the name as given, in quotes: the
        // doubled backslashes are only the command line's way to carry it.
        CurrentFile = QuoteName(CurrentFile);
        bool byAssociation = LookupExe && ExeFile.empty();
        TLaunch launch = StartWithRetries(Launcher, ExeFile, CommandTail, byAssociation, &CurrentFile, j);
        BatchOps.ProgressSetState(launch.Error ? ProgressFailed : ProgressStarting);
        // A program given with /X that cannot be started for a reason of
        // its own fails the same way for every entry: the run stops there.
        if (launch.Error && !LookupExe && ProgramsOwnFailure(launch.Error)) {
            programError = launch.Error;
            programFailedAt = j;
            break;
        }
        // A start by association after a lookup that found nothing fails
        // for the lookup's reason (no association), whatever the launch says.
        if (launch.Error) {
            startError = lookupError ? lookupError : launch.Error;
            AddFailure(failures, ProgressShownText(CurrentFile), startError);
        }
        const DWORD pid = launch.ProcessId;
        // Closed through BatchOps, so that tests see the close in its place.
        THandleOwner process(launch.Process.Release(), BatchOps.CloseHandle);

        BatchOps.ProgressSetText(CurrentFile);
        BatchOps.ProgressSetPos(j);
        // A press while the entry was being started acts on its waits.
        PollSignals();

        // Skip ends the waits of the entry in progress; Cancel those and
        // the run.
        if (process.Valid() && !Skipping) {
            if (WaitReady)
                WaitUntilReady(process.Get(), pid);
            if (WaitExit && !Skipping)
                WaitForSignals(process.Get(), INFINITE);
        }
        process.Reset();
        if (j == 0 && !Skipping && !WaitExit)
            WaitForSignals(nullptr, static_cast<DWORD>(FirstDelay));
    }

    FileList.reset();
    if (programError) {
        if (!Quiet && !CancelPressed())
            BatchOps.ProgressShowReport(ProgramReportText(
                programError, failures.Count + static_cast<std::size_t>(count - programFailedAt), count, failures));
        return programError;
    }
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
