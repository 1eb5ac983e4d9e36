#include "app/kelvo.h"

#include <shellapi.h>

#include "app/ProgressWnd.h"
#include "app/Zuv_Utils.h"
#include "resources/version.h"
#include "runtime/Args.h"
#include "runtime/DynCalls.h"
#include "runtime/Owners.h"
#include "runtime/System.h"
#include "VXLib/vxGlobal.h"
#include "VXLib/vxStringList.h"
#include "VXLib/vxStrings.h"

std::wstring ExeFile;
std::wstring ListFile;
std::wstring BeforeParams;
std::wstring AfterParams;
int FirstDelay = 1000;
bool WaitReady = true;
bool WaitExit = false;
TLauncher Launcher = LaunchDirect;
bool DetectEncoding = true;
UINT ListCodePage = CP_ACP;

bool LookupExe = false;
bool HaveBefore = false;
bool HaveAfter = false;
std::wstring CurrentFile;
std::wstring CommandTail;
bool Skipping = false;
bool Cancelled = false;

namespace {
TvxStringList* FileList = nullptr;
}

const TBatchOps RealBatchOps = {
    StartProgressWindow, ProgressSetText, ProgressSetPos, ProgressSetRange,
    FindAssociatedExe, FindRunningProcess,
    ::WaitForInputIdle, ::WaitForSingleObject, ::WaitForMultipleObjects,
    ::ResetEvent, ::Sleep, ::CloseHandle,
};
TBatchOps BatchOps = RealBatchOps;

const wchar_t* const UsageText =
    L"Usage: kelvo [/X:<exe-file>] [/B:<b-params>] /L:<filelist> [/E:<e-params>] "
    L"[/F:<milliseconds>] [/C:<code-page>] [/S] [/W] [/P]";
const wchar_t* const UsageCaption = L"Zembra v" ZEMBRA_VERSION_SHORT;

namespace {

void ReleaseTexts()
{
    std::wstring().swap(ExeFile);
    std::wstring().swap(ListFile);
    std::wstring().swap(BeforeParams);
    std::wstring().swap(AfterParams);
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

std::wstring QuoteArg(const std::wstring& text)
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

namespace {

// shell32 is loaded the first time a lookup or a shell start needs it: a
// run that names its program and starts it directly never pays for it.
bool LoadShell()
{
    return LoadDynCalls(DynShell32);
}

// A command line is the quoted program, a blank and the parameters. Windows
// refuses a longer one than MaxCommandLine; Wine cuts one past 64 K to its
// length modulo 64 K, and its shell cuts a long one too: either would start
// the program with part of the entry.
bool CommandLineFits(std::size_t quotedExeLength, const std::wstring& paramText)
{
    return quotedExeLength + 1 + paramText.size() <= MaxCommandLine;
}

}

bool ShellLoaded()
{
    return DynCallsTried(DynShell32);
}

std::wstring FindAssociatedExe(const std::wstring& file)
{
    if (!LoadShell())
        return std::wstring();
    wchar_t result[MAX_PATH + 1] = {};
    std::wstring name = Unquoted(file);
    std::wstring dir = ExtractDirPart(name);
    HINSTANCE rc = DynFindExecutableW(name.c_str(), dir.c_str(), result);
    if (reinterpret_cast<UINT_PTR>(rc) <= 32)
        return std::wstring();
    return std::wstring(result);
}

HANDLE LaunchDirect(const std::wstring& exeText, const std::wstring& paramText, bool)
{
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
        return nullptr;

    std::wstring quotedExe = QuoteArg(exe);
    if (!CommandLineFits(quotedExe.size(), paramText))
        return nullptr;
    std::wstring commandLine = quotedExe + L" " + paramText;
    CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CreationFlags, nullptr,
                   nullptr, &si, &pi);
    THandleOwner thread(pi.hThread);
    return pi.hProcess;
}

HANDLE LaunchShell(const std::wstring& exeText, const std::wstring& paramText, bool byAssociation)
{
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof sei;
    // No UI: a failed start must not stop the run behind the shell's own
    // error box.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    sei.nShow = SW_SHOWNOACTIVATE;
    // The shell quotes the program (or the file) itself.
    if (!CommandLineFits(exeText.size() + 2, paramText))
        return nullptr;
    if (byAssociation) {
        sei.lpFile = paramText.c_str();
    } else {
        sei.lpFile = exeText.c_str();
        sei.lpParameters = paramText.c_str();
    }
    if (!LoadShell() || !DynShellExecuteExW(&sei))
        return nullptr;
    return sei.hProcess;
}

void ShowUsage()
{
    MessageBoxW(nullptr, UsageText, UsageCaption, MB_OK | MB_ICONINFORMATION);
}

TOutcome ReadOptions(std::wstring& singleFile)
{
    Launcher = LaunchDirect;
    WaitExit = false;
    FirstDelay = 1000;
    WaitReady = true;
    ExeFile.clear();
    ListFile.clear();
    BeforeParams.clear();
    AfterParams.clear();
    DetectEncoding = true;
    ListCodePage = CP_ACP;

    int n = ArgCount();
    for (int i = 1; i <= n; ++i) {
        std::wstring a = TrimBlanks(ArgAt(i));
        // An argument of quoted blanks only is empty here: it is plain.
        if (a.empty() || (a[0] != L'-' && a[0] != L'/')) {
            if (n == 1) {
                singleFile = a;
                return OutcomeSingleFile;
            }
            return OutcomeUsage;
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
        case 'L': ListFile = value; break;
        case 'P': WaitExit = true; break;
        case 'S': Launcher = LaunchShell; break;
        case 'W': WaitReady = false; break;
        case 'X': ExeFile = value; break;
        default: break;
        }
    }
    return ListFile.empty() ? OutcomeUsage : OutcomeList;
}

void ProgramEntry()
{
    AddCleanup(ReleaseTexts);
    std::wstring singleFile;
    switch (ReadOptions(singleFile)) {
    case OutcomeUsage:
        ShowUsage();
        break;
    case OutcomeSingleFile:
        // Quoted as every list entry is, so that a name with blanks reaches
        // the program as one argument. The handle is left to the end of the
        // process, which follows now.
        LaunchDirect(std::wstring(), QuoteArg(singleFile), true);
        break;
    case OutcomeList:
        RunBatch();
        break;
    }
}

std::wstring ProbeTarget(const std::wstring& exeFile)
{
    // The program is started by its trimmed name (QuoteArg trims it), so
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

void RunBatch()
{
    LookupExe = ExeFile.empty();
    HaveBefore = !BeforeParams.empty();
    HaveAfter = !AfterParams.empty();
    Skipping = false;
    Cancelled = false;

    // A code page the system cannot decode is refused before anything shows.
    if (!DetectEncoding && !UsableCodePage(ListCodePage))
        FatalExit(ERROR_INVALID_PARAMETER);

    BatchOps.StartProgressWindow();
    FileList = new TvxStringList;
    FileList->LoadFromFile(ListFile, DetectEncoding ? DetectCodePage : static_cast<int>(ListCodePage));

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
        if (LookupExe && (HaveBefore || HaveAfter))
            ExeFile = BatchOps.FindAssociatedExe(CurrentFile);
        CurrentFile = QuoteArg(CurrentFile);
        std::wstring tail = BeforeParams;
        tail += L' ';
        tail += CurrentFile;
        tail += L' ';
        tail += AfterParams;
        CommandTail = TrimBlanks(tail);
        bool byAssociation = LookupExe && ExeFile.empty();
        // Closed through BatchOps, so that tests see the close in its place.
        THandleOwner process(Launcher(ExeFile, CommandTail, byAssociation), BatchOps.CloseHandle);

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

    FreeAndClear(FileList);
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    RuntimeStartup();
    ProgramEntry();
    FatalExit(0);
}
