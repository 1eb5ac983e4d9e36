// What the tests share: paths of the built programs, starting and waiting
// for processes, the test helper's log, test file associations, windows,
// dialog 101's template, and the fixture of a run of the real program.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

// The ids of kelvo's progress window and its controls.
#include "resources/resource.h"
#include "runtime/Owners.h"

#include <string>
#include <vector>

// Text conversions: UTF-8 and the ANSI code page to and from UTF-16.
std::wstring WideIn(UINT codePage, const std::string& bytes);
std::string BytesIn(UINT codePage, const std::wstring& text);
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& text);
std::wstring WideFromAnsi(const std::string& ansi);
// The helper's record of a command line given in the ANSI code page.
std::string Utf8FromAnsi(const std::string& ansi);
// text as a helper record holds it: UTF-8, with each lone surrogate in its
// own three-byte form (the helper logs it as %uXXXX, which UTF-8 cannot hold).
std::string LoggedText(const std::wstring& text);
// A command line split as CommandLineToArgvW splits it (as a started
// program's C runtime does), the program's name first, in UTF-8.
std::vector<std::string> SplitAsArgv(const std::wstring& cmdline);

// text in double quotes, as a command line carries a name.
std::string Quoted(const std::string& text);
std::wstring Quoted(const std::wstring& text);

// Folder of the running test program, with a trailing backslash; kelvo.exe
// and zhelper.exe are built into the same folder.
std::string BinDir();
std::string KelvoPath();
std::string HelperPath();
// The same in Unicode (GetModuleFileNameW).
std::wstring BinDirW();
std::wstring KelvoPathW();
std::wstring HelperPathW();

// The start of a byte text for a failure message: bytes below 32, from 127
// up and the backslash as \xNN, then the full length when it is cut.
std::string ShownBytes(const std::string& bytes, std::size_t limit = 120);

// A new, empty folder for one test under the temp dir, named
// "zembra-<tag>-<pid>-<n>\\", removed with everything in it when the owner
// goes; cannot be copied. Whatever the test started must have ended by then
// (a running program's image cannot be deleted): a folder that cannot be
// removed is named in a warning line, and any record a test helper lost
// there (see ReadHelperLog) fails the test. Helper logs set to a file in
// the folder are unset with it.
class TTempDir {
public:
    TTempDir() = default;
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    ~TTempDir();
    // Makes the folder; false when it could not. The ANSI form keeps the
    // name in the ANSI code page, the Unicode one takes any character a file
    // name can hold. A death test's child gets its parent's folder.
    bool Make(const char* tag);
    bool Make(const std::wstring& tag);
    // The folder with its trailing backslash, ANSI and Unicode; empty until made.
    const std::string& Path() const { return path; }
    const std::wstring& PathW() const { return pathW; }
private:
    std::string path;
    std::wstring pathW;
    // The variable that names the folder to a death test's child; false
    // in such a child, which leaves the folder to its parent.
    std::wstring var;
    bool owned = false;
};

// The same folder without an owner: the caller removes it (RemoveTree).
std::string MakeTempDir(const char* tag);
std::wstring MakeTempDirW(const std::wstring& tag);
// Removes folder and everything in it, waiting up to waitMs for files that
// are still held; true when it is gone.
bool RemoveTree(const std::wstring& folder, DWORD waitMs = 10000);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Creates the folder path (its parent must exist); true when it is there.
bool MakeFolder(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
// The bytes of text in UTF-16 LE (no mark).
std::string Utf16LEBytes(const std::wstring& text);

// An owned process handle; closes itself, cannot be copied.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    // Starts cmdline (CreateProcessA, no application name); false on failure.
    bool Start(const std::string& cmdline);
    // The same with a Unicode command line (CreateProcessW).
    bool Start(const std::wstring& cmdline);
    // Waits up to timeoutMs; true and the exit code when the process ended.
    bool Wait(DWORD timeoutMs, DWORD* exitCode);
    void Kill();
    HANDLE Handle() const { return process.Get(); }
    DWORD Pid() const { return pid; }
private:
    void Adopt(const PROCESS_INFORMATION& pi);
    THandleOwner process;
    DWORD pid = 0;
};

// Polls cond every 10 ms until it holds (true) or timeoutMs have passed
// (false).
template <typename TCond>
bool WaitUntil(TCond cond, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(10);
    }
    return true;
}

// Runs cmdline and returns its exit code; -1 when it could not start, and
// -2 (after killing it) when it did not end within timeoutMs.
long RunAndWait(const std::string& cmdline, DWORD timeoutMs = 60000);
long RunAndWait(const std::wstring& cmdline, DWORD timeoutMs = 60000);

// One start of the test helper, as it recorded it.
struct THelperRecord {
    DWORD Pid;
    unsigned long long Created;
    DWORD Flags;
    unsigned ShowWindow;
    std::string CommandLine;
};
// Points the helpers started from now on at a fresh log file in dir.
std::string UseHelperLog(const std::string& dir);
// The records of a log, ordered by process creation time. A helper that
// could not append its record leaves a "zhelper-<pid>.failed" file in the
// log's folder instead and ends with a code of its own (see TestHelper.cpp);
// every read of a log (and the waits below) fails the test for each such
// file, once, with the helper's pid and the system's error code.
std::vector<THelperRecord> ReadHelperLog(const std::string& logPath);
// The same for a Unicode folder (ZHELPER_LOG set with SetEnvironmentVariableW).
std::wstring UseHelperLog(const std::wstring& dir);
std::vector<THelperRecord> ReadHelperLog(const std::wstring& logPath);
// Checks that each helper of starts (in start order) ended, as its exit log
// (ZHELPER_EXITLOG: "pid|time" lines) says, before the next one started.
void ExpectEachEndedBeforeTheNextStarted(const std::vector<THelperRecord>& starts,
                                         const std::string& exitLog);
// Sets the mode of helpers started without a --mode= word ("exit" when empty).
void SetHelperMode(const char* mode);

// The arguments a helper's C runtime split from its command line, program first.
struct THelperArgs {
    DWORD Pid;
    std::vector<std::string> Args;
};
// Points the helpers started from now on at a fresh argument log in dir.
std::string UseHelperArgvLog(const std::string& dir);
// The records of an argument log, in the order they were written.
std::vector<THelperArgs> ReadHelperArgs(const std::string& logPath);
std::wstring UseHelperArgvLog(const std::wstring& dir);
std::vector<THelperArgs> ReadHelperArgs(const std::wstring& logPath);

// Registers ext (".zbt") in HKCR so that opening it runs command, and removes it.
bool RegisterAssociation(const std::string& ext, const std::string& progId,
                         const std::string& command);
void RemoveAssociation(const std::string& ext, const std::string& progId);
// The same with Unicode texts (a command that names a program in any script).
bool RegisterAssociation(const std::wstring& ext, const std::wstring& progId,
                         const std::wstring& command);
void RemoveAssociation(const std::wstring& ext, const std::wstring& progId);

// An association registered for the life of the object.
class TAssociation {
public:
    // The texts are in the ANSI code page.
    TAssociation(const std::string& ext, const std::string& progId, const std::string& command);
    TAssociation(const std::wstring& ext, const std::wstring& progId, const std::wstring& command);
    TAssociation(const TAssociation&) = delete;
    TAssociation& operator=(const TAssociation&) = delete;
    ~TAssociation();
    bool Registered() const { return registered; }
private:
    std::wstring ext;
    std::wstring progId;
    bool registered;
};

// The records of a helper log once it holds at least count of them, or
// whatever it holds after timeoutMs or once a helper has reported a lost
// record.
std::vector<THelperRecord> WaitForHelperRecords(const std::string& logPath, std::size_t count,
                                                DWORD timeoutMs);
std::vector<THelperRecord> WaitForHelperRecords(const std::wstring& logPath, std::size_t count,
                                                DWORD timeoutMs);
// The same for an argument log.
std::vector<THelperArgs> WaitForHelperArgs(const std::string& logPath, std::size_t count, DWORD timeoutMs);
std::vector<THelperArgs> WaitForHelperArgs(const std::wstring& logPath, std::size_t count, DWORD timeoutMs);

// The first visible top-level window of process pid with the given class
// (and caption, unless null), waiting up to timeoutMs; null when none came.
HWND WaitForWindow(DWORD pid, const char* className, const char* caption, DWORD timeoutMs);
std::string WindowText(HWND wnd);
std::string ItemText(HWND dialog, int id);
// The same in Unicode: the texts are asked for with the W functions, so
// that they cross from another process unchanged.
HWND WaitForWindowW(DWORD pid, const wchar_t* className, const wchar_t* caption, DWORD timeoutMs);
std::wstring WindowTextW(HWND wnd);
std::wstring ItemTextW(HWND dialog, int id);

// An extended dialog template (DLGTEMPLATEEX) as its bytes hold it: the
// dialog, then its controls in their order of creation. Texts and class
// names are given as text; an ordinal as "#<number>", the predefined
// control classes by their names ("Button", "Edit").
struct TDialogItem {
    DWORD HelpId, ExStyle, Style;
    short X, Y, Cx, Cy;
    DWORD Id;
    std::string ClassName, Text;
    WORD ExtraCount;
};
struct TDialogTemplate {
    WORD Version, Signature;
    DWORD HelpId, ExStyle, Style;
    WORD ItemCount;
    short X, Y, Cx, Cy;
    std::string Menu, ClassName, Caption;
    // With DS_SETFONT only.
    WORD PointSize, Weight;
    BYTE Italic, Charset;
    std::string Font;
    std::vector<TDialogItem> Items;
    // False when the bytes end before the last control: every field past
    // their end reads as 0, and no control is begun there.
    bool Complete;
};
TDialogTemplate ReadDialogTemplate(const std::string& bytes);
// A resource of module (null: the running program), copied out; empty when
// it is missing.
std::string ModuleResource(HMODULE module, const char* name, const char* type);

// Fails the test for each record a helper reported lost in folder (each
// report once); the number of reports.
int ExpectNoLostHelperRecords(const std::wstring& folder);

// The entries of a Toolhelp snapshot: every process, every thread, the
// modules of process pid; empty when no snapshot could be taken.
std::vector<PROCESSENTRY32W> ProcessList();
std::vector<THREADENTRY32> ThreadList();
std::vector<MODULEENTRY32W> ModuleList(DWORD pid);

// Ends every process whose image name is imageName (case ignored).
void KillImage(const std::string& imageName);
void KillImage(const std::wstring& imageName);

// Runs the current test again in a new process of this test program, with
// the environment variable var set to value there (for state that exists
// once per process). The child's exit code, -2 when it did not end in time.
long RunTestInChild(const char* var, const std::string& value, DWORD timeoutMs = 60000);
// The value of an environment variable; empty when it is not set.
std::string EnvText(const char* var);
// Adds to the test program a test environment that makes the program's
// start-up settings (RuntimeStartup) before the first test, as kelvo.exe
// does before it starts the progress thread; every child process of the
// program makes them too. Called once per test program, at load.
::testing::Environment* AddRuntimeStartupEnvironment();


// A run of kelvo.exe with its progress window. A run that a failed check
// leaves waiting is ended, so that it does not hold the test's output.
struct TRun {
    TChild kelvo;
    HWND window = nullptr;
    ~TRun() { kelvo.Kill(); }
};

// Starts kelvo with cmdline and finds its progress window (fatal failure if none).
void StartRun(TRun& run, const std::string& cmdline);
void StartRun(TRun& run, const std::wstring& cmdline);
// Presses a button of a dialog of another process.
void Click(HWND dialog, int id);

// A test that runs the real kelvo.exe: a folder of the test's own, copies
// of the test helper there under image names that no other test runs (the
// readiness probe looks for any process of that name), the helper's logs,
// the list file, kelvo's command line and the command lines the copies
// recorded. At tear-down every copy still running is ended and the
// helper's settings are unset. TText is std::string (names in the ANSI
// code page, started through the A functions) or std::wstring (names in
// any script, through the W functions).
template <typename TText>
class TKelvoRunTest : public ::testing::Test {
protected:
    // Makes the folder (see TTempDir) and, unless imagePrefix is empty,
    // the copy image (<imagePrefix><pid>.exe) at exe, in the folder or in
    // its subfolder programs (made here); the helper's log goes beside the
    // copy, and helpers start in mode. A fatal failure when one of them
    // cannot be made.
    void SetUpRun(const TText& tag, const TText& imagePrefix, const char* mode,
                  const TText& programs = TText());
    void TearDown() override;
    // <prefix><pid>.exe, an image name of this test program's own.
    TText ImageName(const TText& prefix) const;
    // Copies the helper to path, ended at tear-down; false when it failed.
    bool CopyHelper(const TText& path);
    // Points the helpers' exit log (pid|time lines) at exitLog, name in
    // the folder, and their argument log at argvLog, beside the log.
    void UseExitLog(const TText& name);
    void UseArgvLog();
    // Writes bytes to the list file (files.lst in the folder unless the
    // test names another in listFile) and returns its name.
    TText List(const std::string& bytes);
    // The same for entries in the ANSI code page, each ending in CR LF.
    TText ListOf(const std::vector<std::string>& entries);
    // kelvo.exe's command line with args after it.
    TText Kelvo(const TText& args) const;
    // The command lines the helpers recorded, in the order of their starts.
    std::vector<std::string> CommandLines() const;
    // True once the helper log holds n records, within boundMs (or timeoutMs).
    bool WaitForStarts(std::size_t n) const { return WaitForStarts(n, boundMs); }
    bool WaitForStarts(std::size_t n, DWORD timeoutMs) const;

    TTempDir temp;
    // The folder, with its trailing backslash.
    TText dir;
    TText image, exe, log, exitLog, argvLog, listFile;
    DWORD boundMs = 60000;

private:
    std::vector<TText> images;
};
