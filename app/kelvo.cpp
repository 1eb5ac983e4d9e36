#include "app/kelvo.h"

#include <shellapi.h>

#include "app/ProgressWnd.h"
#include "app/Zuv_Utils.h"
#include "runtime/Args.h"
#include "runtime/System.h"
#include "VXLib/vxGlobal.h"
#include "VXLib/vxStringList.h"
#include "VXLib/vxStrings.h"

std::string ExeFile;
std::string ListFile;
std::string BeforeParams;
std::string AfterParams;
int FirstDelay = 1000;
bool WaitReady = true;
bool WaitExit = false;
TLauncher Launcher = LaunchDirect;

bool LookupExe = false;
bool HaveBefore = false;
bool HaveAfter = false;
std::string CurrentFile;
std::string CommandTail;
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

const char* const UsageText =
    "Usage: kelvo [/X:<exe-file>] [/B:<b-params>] /L:<filelist> [/E:<e-params>] "
    "[/F:<milliseconds>] [/S] [/W] [/P]";
const char* const UsageCaption = "Zembra v1.5";

namespace {

void ReleaseTexts()
{
    std::string().swap(ExeFile);
    std::string().swap(ListFile);
    std::string().swap(BeforeParams);
    std::string().swap(AfterParams);
    std::string().swap(CurrentFile);
    std::string().swap(CommandTail);
}

// A text with one pair of enclosing double quotes removed; other texts as
// they are. The shell's lookup finds nothing for a quoted name.
std::string Unquoted(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

}

std::string QuoteArg(const std::string& text)
{
    std::string t = TrimBlanks(text);
    // The empty text has no first or last character to test.
    if (t.empty())
        return "\"\"";
    if (t.front() != '"')
        t.insert(t.begin(), '"');
    if (t.back() != '"')
        t.push_back('"');
    return t;
}

std::string FindAssociatedExe(const std::string& file)
{
    char result[261] = {};
    std::string name = Unquoted(file);
    std::string dir = ExtractDirPart(name);
    HINSTANCE rc = FindExecutableA(name.c_str(), dir.c_str(), result);
    if (reinterpret_cast<UINT_PTR>(rc) <= 32)
        return std::string();
    return std::string(result);
}

HANDLE LaunchDirect(const std::string& exeText, const std::string& paramText, bool)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNOACTIVATE;
    PROCESS_INFORMATION pi = {};

    std::string exe = exeText;
    if (exe.empty())
        exe = FindAssociatedExe(paramText);
    // Without a program there is nothing safe to start: a command line that
    // begins with an empty quoted name could start something unintended.
    if (exe.empty())
        return nullptr;

    std::string commandLine = QuoteArg(exe) + " " + paramText;
    // Windows refuses a longer line; Wine cuts one past 64 K to its length
    // modulo 64 K and would start the program with part of the entry.
    if (commandLine.size() > MaxCommandLine)
        return nullptr;
    CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CreationFlags, nullptr,
                   nullptr, &si, &pi);
    if (pi.hThread)
        CloseHandle(pi.hThread);
    return pi.hProcess;
}

HANDLE LaunchShell(const std::string& exeText, const std::string& paramText, bool byAssociation)
{
    SHELLEXECUTEINFOA sei = {};
    sei.cbSize = sizeof sei;
    // No UI: a failed start must not stop the run behind the shell's own
    // error box.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    sei.nShow = SW_SHOWNOACTIVATE;
    // The command line the shell builds holds the quoted program, a blank
    // and the parameters, or at least the file: Wine's shell cuts a longer
    // one and starts the program with part of the entry.
    if (exeText.size() + 3 + paramText.size() > MaxCommandLine)
        return nullptr;
    if (byAssociation) {
        sei.lpFile = paramText.c_str();
    } else {
        sei.lpFile = exeText.c_str();
        sei.lpParameters = paramText.c_str();
    }
    if (!ShellExecuteExA(&sei))
        return nullptr;
    return sei.hProcess;
}

void ShowUsage()
{
    MessageBoxA(nullptr, UsageText, UsageCaption, MB_OK | MB_ICONINFORMATION);
}

TOutcome ReadOptions(std::string& singleFile)
{
    Launcher = LaunchDirect;
    WaitExit = false;
    FirstDelay = 1000;
    WaitReady = true;
    ExeFile.clear();
    ListFile.clear();
    BeforeParams.clear();
    AfterParams.clear();

    int n = ArgCount();
    for (int i = 1; i <= n; ++i) {
        std::string a = TrimBlanks(ArgAt(i));
        // An argument of quoted blanks only is empty here: it is plain.
        if (a.empty() || (a[0] != '-' && a[0] != '/')) {
            if (n == 1) {
                singleFile = a;
                return OutcomeSingleFile;
            }
            return OutcomeUsage;
        }
        if (a.size() < 2)
            continue;
        std::string value = a.size() > 3 ? a.substr(3) : std::string();
        switch (UpCaseChar(a[1])) {
        case 'B': BeforeParams = value; break;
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
    std::string singleFile;
    switch (ReadOptions(singleFile)) {
    case OutcomeUsage:
        ShowUsage();
        break;
    case OutcomeSingleFile:
        // The handle is left to the end of the process, which follows now.
        LaunchDirect(std::string(), singleFile, true);
        break;
    case OutcomeList:
        RunBatch();
        break;
    }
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

    BatchOps.StartProgressWindow();
    FileList = new TvxStringList;
    FileList->LoadFromFile(ListFile);

    const int count = FileList->Count;
    BatchOps.ProgressSetRange(count);
    BatchOps.ProgressSetPos(0);
    BatchOps.ProgressSetText(std::string());
    PollSignals();

    for (int j = 0; j < count; ++j) {
        if (Cancelled)
            break;
        CurrentFile = FileList->GetString(j);
        // The lookup sees the entry as read, before it is quoted.
        if (LookupExe && (HaveBefore || HaveAfter))
            ExeFile = BatchOps.FindAssociatedExe(CurrentFile);
        CurrentFile = QuoteArg(CurrentFile);
        CommandTail = TrimBlanks(BeforeParams + " " + CurrentFile + " " + AfterParams);
        bool byAssociation = LookupExe && ExeFile.empty();
        HANDLE process = Launcher(ExeFile, CommandTail, byAssociation);

        BatchOps.ProgressSetText(CurrentFile);
        BatchOps.ProgressSetPos(j);
        PollSignals();

        if (process) {
            if (WaitReady) {
                if (!Skipping)
                    BatchOps.WaitForInputIdle(process, ReadyTimeout);
                if (!ExeFile.empty()) {
                    for (;;) {
                        if (BatchOps.FindRunningProcess(ExeFile) != 0)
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
                WaitExitOrSignal(process);
            BatchOps.CloseHandle(process);
        }
        PollSignals();
        if (j == 0 && !Skipping && !WaitExit)
            BatchOps.Sleep(static_cast<DWORD>(FirstDelay));
    }

    FreeAndClear(FileList);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    ProgramEntry();
    FatalExit(0);
}
