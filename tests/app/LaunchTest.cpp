#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include "app/kelvo.h"
#include "app/Zuv_Utils.h"
#include "support/TestSupport.h"

namespace {

const DWORD BoundMs = 30000;

// What one launch did: whether a process came back, the helper's record of
// it, and whether the returned handle was that helper's process.
struct TLaunchResult {
    DWORD Error;  // the launch's error code, 0 when it started
    bool GotProcess;
    bool Ended;
    bool HandleIsHelper;
    std::vector<THelperRecord> Records;
};

// Waits (bounded) for the launched process, closes its handle and reads the log.
TLaunchResult Finish(TLaunch launch, const std::wstring& log)
{
    TLaunchResult r = {};
    r.Error = launch.Error;
    HANDLE hProcess = launch.Process.Get();
    r.GotProcess = launch.Process.Valid();
    DWORD pid = 0;
    if (r.GotProcess) {
        pid = GetProcessId(hProcess);
        r.Ended = WaitForSingleObject(hProcess, BoundMs) == WAIT_OBJECT_0;
        if (!r.Ended)
            TerminateProcess(hProcess, 9999);
        launch.Process.Reset();
    }
    r.Records = ReadHelperLog(log);
    r.HandleIsHelper = r.Records.size() == 1 && pid != 0 && r.Records[0].Pid == pid;
    return r;
}

struct LaunchCase {
    const char* name;
    std::wstring exe;
    std::wstring params;
    bool byAssociation;
    std::wstring cmdline;
};

void ExpectStartedOnce(const TLaunchResult& r, const LaunchCase& c)
{
    ASSERT_TRUE(r.GotProcess) << c.name << ": no process came back";
    EXPECT_EQ(r.Error, 0u) << c.name;
    EXPECT_TRUE(r.Ended) << c.name << ": the helper did not end";
    ASSERT_EQ(r.Records.size(), 1u) << c.name;
    EXPECT_TRUE(r.HandleIsHelper) << c.name << ": the handle is not the helper's process";
    EXPECT_EQ(r.Records[0].CommandLine, Utf8(c.cmdline)) << c.name;
    EXPECT_NE(r.Records[0].Flags & STARTF_USESHOWWINDOW, 0u) << c.name;
    EXPECT_EQ(r.Records[0].ShowWindow, static_cast<unsigned>(SW_SHOWNOACTIVATE)) << c.name;
}

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.Make(L"launch"));
        dir = temp.PathW();
        SetHelperMode(nullptr);
        // A copy of the helper in a folder with a blank, so that its path needs quotes.
        std::wstring spaced = dir + L"tool dir\\";
        ASSERT_TRUE(MakeFolder(spaced));
        spacedHelper = spaced + L"zhelper.exe";
        ASSERT_TRUE(CopyFileW(HelperPathW().c_str(), spacedHelper.c_str(), FALSE));
        // And one whose folder and name no ANSI code page holds.
        std::wstring scripts = dir + L"программы 日本\\";
        ASSERT_TRUE(MakeFolder(scripts));
        unicodeHelper = scripts + L"Ωview.exe";
        ASSERT_TRUE(CopyFileW(HelperPathW().c_str(), unicodeHelper.c_str(), FALSE));
        docs = dir + L"my docs\\";
        ASSERT_TRUE(MakeFolder(docs));
        unassociated = docs + L"plain.zbq";
        WriteBytes(unassociated, "plain");
    }

    // A document named name plus the extension ext in a folder with a
    // blank. Tests run side by side in separate processes: each one uses
    // its own extension.
    std::wstring Doc(const wchar_t* ext, const wchar_t* name = L"a doc")
    {
        std::wstring doc = docs + name + ext;
        WriteBytes(doc, "doc");
        return doc;
    }

    TTempDir temp;
    std::wstring dir;
    std::wstring docs;
    std::wstring spacedHelper;
    std::wstring unicodeHelper;
    std::wstring unassociated;
};

TEST_F(LaunchTest, DirectCommandLineIsTheQuotedExecutableABlankAndTheParameters)
{
    const std::wstring helper = HelperPathW();
    const LaunchCase cases[] = {
        {"quoted file after an option", helper, L"-r \"C:\\a b\\c.txt\"", false,
         Quoted(helper) + L" -r \"C:\\a b\\c.txt\""},
        {"executable already quoted", Quoted(helper), L"x", false, Quoted(helper) + L" x"},
        {"blanks around the executable", L"  " + helper + L" ", L"x", false, Quoted(helper) + L" x"},
        {"parameter blanks kept", helper, L" a  b ", false, Quoted(helper) + L"  a  b "},
        {"empty parameters", helper, L"", false, Quoted(helper) + L" "},
        {"executable path with a blank", spacedHelper, L"p", false, Quoted(spacedHelper) + L" p"},
        {"by-association flag not used", helper, L"p", true, Quoted(helper) + L" p"},
        {"executable and parameters in other scripts", unicodeHelper,
         L"-r \"C:\\Привет мир\\Ωmega 日本語 😀.txt\"", false,
         Quoted(unicodeHelper) + L" -r \"C:\\Привет мир\\Ωmega 日本語 😀.txt\""},
    };
    for (const LaunchCase& c : cases) {
        std::wstring log = UseHelperLog(dir);
        ExpectStartedOnce(Finish(LaunchDirect(c.exe, c.params, c.byAssociation), log), c);
    }
}

TEST_F(LaunchTest, DirectWithoutExecutableStartsTheAssociatedProgram)
{
    std::wstring doc = Doc(L".zbd");
    std::wstring greek = Doc(L".zbd", L"Ελληνικά έγγραφο");
    TAssociation assoc(L".zbd", L"Zembra.TestDirect", Quoted(spacedHelper) + L" \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    const std::wstring found = FindAssociatedExe(doc);
    ASSERT_EQ(lstrcmpiW(found.c_str(), spacedHelper.c_str()), 0) << Utf8(found);
    // The association's command, with the file in place of "%1": within
    // the command's own quotes, whether the file came quoted or not.
    const LaunchCase cases[] = {
        {"quoted entry", L"", Quoted(doc), false, Quoted(spacedHelper) + L" " + Quoted(doc)},
        {"plain argument", L"", doc, true, Quoted(spacedHelper) + L" " + Quoted(doc)},
        {"quoted entry in another script", L"", Quoted(greek), false,
         Quoted(spacedHelper) + L" " + Quoted(greek)},
    };
    for (const LaunchCase& c : cases) {
        std::wstring log = UseHelperLog(dir);
        ExpectStartedOnce(Finish(LaunchDirect(c.exe, c.params, c.byAssociation), log), c);
    }
}

struct NoStartCase {
    const char* name;
    std::wstring exe;
    std::wstring params;
    bool byAssociation;
    DWORD error;  // what the launch reports
};

// A zero inside a text would end the command line there.
const std::wstring WithZero(L"a\0b.txt", 7);

TEST_F(LaunchTest, DirectWithNothingToStartReturnsNullAndWhy)
{
    const NoStartCase cases[] = {
        {"no association", L"", unassociated, true, ERROR_NO_ASSOCIATION},
        {"no association, quoted", L"", Quoted(unassociated), false, ERROR_NO_ASSOCIATION},
        {"missing file", L"", dir + L"missing.txt", true, ERROR_FILE_NOT_FOUND},
        {"missing file in another script", L"", dir + L"нет файла.zbd", true, ERROR_FILE_NOT_FOUND},
        {"empty parameters", L"", L"", true, ERROR_INVALID_NAME},
        {"missing executable", dir + L"missing.exe", L"x", false, ERROR_FILE_NOT_FOUND},
        {"a file that is no program", unassociated, L"x", false, ERROR_BAD_EXE_FORMAT},
        {"a zero in the parameters", HelperPathW(), Quoted(WithZero), false, ERROR_INVALID_NAME},
        {"a zero in the program", WithZero, L"x", false, ERROR_INVALID_NAME},
    };
    for (const NoStartCase& c : cases) {
        std::wstring log = UseHelperLog(dir);
        TLaunchResult r = Finish(LaunchDirect(c.exe, c.params, c.byAssociation), log);
        EXPECT_FALSE(r.GotProcess) << c.name;
        EXPECT_EQ(r.Error, c.error) << c.name;
        EXPECT_TRUE(r.Records.empty()) << c.name;
    }
}

TEST_F(LaunchTest, ShellStartsTheExecutableWithTheParameters)
{
    const std::wstring helper = HelperPathW();
    const LaunchCase cases[] = {
        {"quoted file after an option", helper, L"-r \"C:\\a b\\c.txt\"", false,
         Quoted(helper) + L" -r \"C:\\a b\\c.txt\""},
        {"executable path with a blank, not quoted", spacedHelper, L"p", false,
         Quoted(spacedHelper) + L" p"},
        {"executable and parameters in other scripts", unicodeHelper, L"\"Привет мир 日本語 😀.txt\"",
         false, Quoted(unicodeHelper) + L" \"Привет мир 日本語 😀.txt\""},
    };
    for (const LaunchCase& c : cases) {
        std::wstring log = UseHelperLog(dir);
        ExpectStartedOnce(Finish(LaunchShell(c.exe, c.params, c.byAssociation), log), c);
    }
}

TEST_F(LaunchTest, ShellByAssociationOpensTheParameterTextAsTheFile)
{
    std::wstring doc = Doc(L".zbh");
    std::wstring cyrillic = Doc(L".zbh", L"Привет мир 😀");
    TAssociation assoc(L".zbh", L"Zembra.TestShell", Quoted(unicodeHelper) + L" \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    // The association's command runs, with the file in place of %1.
    const LaunchCase cases[] = {
        {"quoted file", L"", Quoted(doc), true, Quoted(unicodeHelper) + L" " + Quoted(doc)},
        {"executable text ignored", HelperPathW(), Quoted(doc), true,
         Quoted(unicodeHelper) + L" " + Quoted(doc)},
        {"file in another script", L"", Quoted(cyrillic), true,
         Quoted(unicodeHelper) + L" " + Quoted(cyrillic)},
    };
    for (const LaunchCase& c : cases) {
        std::wstring log = UseHelperLog(dir);
        ExpectStartedOnce(Finish(LaunchShell(c.exe, c.params, c.byAssociation), log), c);
    }
}

// An association whose command holds more than the program and "%1": a
// direct start and the shell both start its whole command.
TEST_F(LaunchTest, BothStrategiesKeepTheAssociationsOwnArguments)
{
    std::wstring doc = Doc(L".zba");
    TAssociation assoc(L".zba", L"Zembra.TestArguments", Quoted(spacedHelper) + L" /open \"%1\" /extra");
    ASSERT_TRUE(assoc.Registered());
    const std::wstring expected = Quoted(spacedHelper) + L" /open " + Quoted(doc) + L" /extra";
    for (bool shell : {false, true}) {
        const LaunchCase c = {shell ? "shell by association" : "direct by association", L"", Quoted(doc), true,
                              expected};
        std::wstring log = UseHelperLog(dir);
        TLaunch launch = shell ? LaunchShell(c.exe, c.params, c.byAssociation)
                               : LaunchDirect(c.exe, c.params, c.byAssociation);
        TLaunchResult r = Finish(std::move(launch), log);
        ASSERT_EQ(r.Records.size(), 1u) << c.name;
        // The shell may give the program's path in its own case.
        EXPECT_EQ(lstrcmpiW(Wide(r.Records[0].CommandLine).c_str(), expected.c_str()), 0)
            << c.name << ": " << r.Records[0].CommandLine;
        EXPECT_TRUE(r.HandleIsHelper) << c.name;
    }
}

TEST(AssociationCommandTest, ExpandsThePlaceholdersAsTheShellDoes)
{
    struct Case {
        const char* name;
        std::wstring command;
        std::wstring file;
        std::wstring line;
    };
    const std::wstring f = L"C:\\My Docs\\a.txt";
    const std::wstring folder = L"C:\\My Docs\\";
    const Case cases[] = {
        {"quoted %1 between arguments", L"\"C:\\v.exe\" /open \"%1\" --tail", f,
         L"\"C:\\v.exe\" /open \"C:\\My Docs\\a.txt\" --tail"},
        {"bare %1 is quoted", L"C:\\v.exe %1", f, L"C:\\v.exe \"C:\\My Docs\\a.txt\""},
        {"%L as %1", L"\"C:\\v.exe\" -l %L", f, L"\"C:\\v.exe\" -l \"C:\\My Docs\\a.txt\""},
        {"lower-case %l", L"\"C:\\v.exe\" \"%l\"", f, L"\"C:\\v.exe\" \"C:\\My Docs\\a.txt\""},
        {"%0 and %V", L"v.exe %0 %V", f, L"v.exe \"C:\\My Docs\\a.txt\" \"C:\\My Docs\\a.txt\""},
        {"%* and %2 are nothing", L"\"C:\\v.exe\" \"%1\" %* %2", f, L"\"C:\\v.exe\" \"C:\\My Docs\\a.txt\""},
        {"no %1: the file at the end", L"\"C:\\v.exe\" --first", f,
         L"\"C:\\v.exe\" --first \"C:\\My Docs\\a.txt\""},
        {"no %1, only %*", L"\"C:\\v.exe\" %*", f, L"\"C:\\v.exe\" \"C:\\My Docs\\a.txt\""},
        {"%% is one percent sign", L"v.exe 50%% \"%1\"", f, L"v.exe 50% \"C:\\My Docs\\a.txt\""},
        {"other placeholders stay", L"v.exe %I %1", f, L"v.exe %I \"C:\\My Docs\\a.txt\""},
        {"rundll32 style", L"rundll32.exe \"C:\\PV\\PhotoViewer.dll\", ImageView_Fullscreen %1", f,
         L"rundll32.exe \"C:\\PV\\PhotoViewer.dll\", ImageView_Fullscreen \"C:\\My Docs\\a.txt\""},
        {"a folder in the command's quotes", L"v.exe \"%1\"", folder, L"v.exe \"C:\\My Docs\\\\\""},
        {"a folder, bare %1", L"v.exe %1", folder, L"v.exe \"C:\\My Docs\\\\\""},
        {"a folder inside a longer quoted text", L"v.exe \"--in=%1 x\"", folder, L"v.exe \"--in=C:\\My Docs\\ x\""},
        {"a program's own type", L"\"%1\" %*", L"C:\\Tools\\run.exe", L"\"C:\\Tools\\run.exe\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(ExpandAssociationCommand(c.command, c.file)), Utf8(c.line)) << c.name;
    }
}

// What a started program receives is the file as one argument.
TEST(AssociationCommandTest, TheProgramReceivesTheFileAsOneArgument)
{
    for (const std::wstring file : {L"C:\\My Docs\\a.txt", L"C:\\My Docs\\", L"C:\\", L"D:\\Φάκελος 日本\\x y"}) {
        for (const std::wstring command : {L"\"C:\\v.exe\" \"%1\"", L"\"C:\\v.exe\" %1", L"\"C:\\v.exe\""}) {
            int argc = 0;
            wchar_t** argv = CommandLineToArgvW(ExpandAssociationCommand(command, file).c_str(), &argc);
            ASSERT_NE(argv, nullptr);
            EXPECT_EQ(argc, 2) << Utf8(command) << " " << Utf8(file);
            if (argc == 2) {
                EXPECT_EQ(Utf8(argv[1]), Utf8(file)) << Utf8(command);
            }
            LocalFree(argv);
        }
    }
}

// A verb served by DDE or a COM handler, or with no command, goes to the
// shell; a command line is started directly.
TEST(AssociationCommandTest, HandlersThatAreNoCommandLineGoToTheShell)
{
    struct Case {
        const char* name;
        bool haveCommand;
        std::wstring command;
        bool dde;
        bool delegate;
        bool shell;
    };
    const Case cases[] = {
        {"a command", true, L"\"C:\\v.exe\" \"%1\"", false, false, false},
        {"no command", false, L"", false, false, true},
        {"an empty command", true, L"  ", false, false, true},
        {"a command and DDE", true, L"\"C:\\w.exe\" /dde", true, false, true},
        {"a COM handler", true, L"", false, true, true},
        {"a command and a COM handler", true, L"C:\\x.exe", false, true, true},
    };
    for (const Case& c : cases) {
        TAssociationStart how = ChooseAssociationStart(c.haveCommand, c.command.c_str(), c.dde, c.delegate);
        EXPECT_EQ(how.ThroughShell, c.shell) << c.name;
        EXPECT_EQ(how.Error, 0u) << c.name;
        EXPECT_EQ(Utf8(how.Command), c.shell ? "" : Utf8(TrimBlanks(c.command))) << c.name;
    }
}

// Writes the default value of key under HKCR, creating it; and a named one.
bool SetClassValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY hKey;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS;
}

// The types registered in the prefix, as the association query answers
// for them here.
TEST_F(LaunchTest, FindAssociationStartReadsTheDefaultVerbOfTheType)
{
    struct Case {
        const char* name;
        const wchar_t* ext;
        const wchar_t* progId;
        std::vector<std::pair<std::wstring, std::wstring>> values;  // key under the class: default value
        bool shell;
        std::wstring command;
    };
    const std::wstring helper = Quoted(spacedHelper);
    const Case cases[] = {
        {"open", L".zco", L"Zembra.StartOpen", {{L"\\shell\\open\\command", helper + L" \"%1\""}}, false,
         helper + L" \"%1\""},
        {"another default verb", L".zcp", L"Zembra.StartPlay",
         {{L"\\shell", L"play"}, {L"\\shell\\play\\command", helper + L" /play \"%1\""},
          {L"\\shell\\edit\\command", helper + L" /edit \"%1\""}},
         false, helper + L" /play \"%1\""},
        {"DDE only", L".zcd", L"Zembra.StartDde",
         {{L"\\shell\\open\\ddeexec", L"[open(\"%1\")]"}, {L"\\shell\\open\\ddeexec\\application", L"zdde"}},
         true, L""},
        {"an empty command", L".zce", L"Zembra.StartEmpty", {{L"\\shell\\open\\command", L""}}, true, L""},
    };
    for (const Case& c : cases) {
        std::wstring doc = Doc(c.ext);
        ASSERT_TRUE(SetClassValue(c.ext, nullptr, c.progId)) << c.name;
        for (const auto& v : c.values)
            ASSERT_TRUE(SetClassValue(c.progId + v.first, nullptr, v.second)) << c.name;
        TAssociationStart how = FindAssociationStart(doc);
        RemoveAssociation(c.ext, c.progId);
        EXPECT_EQ(how.Error, 0u) << c.name;
        EXPECT_EQ(how.ThroughShell, c.shell) << c.name;
        EXPECT_EQ(Utf8(how.Command), Utf8(c.command)) << c.name;
    }
    // A file that is not there, a folder, and a type nothing here knows.
    EXPECT_EQ(FindAssociationStart(dir + L"missing.zco").Error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindAssociationStart(dir + L"no folder\\a.zco").Error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(FindAssociationStart(docs).ThroughShell);
    EXPECT_TRUE(FindAssociationStart(unassociated).ThroughShell);
    EXPECT_EQ(FindAssociationStart(L"").Error, static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST(ShellErrorTest, MapsTheShellsCodesToTheSystems)
{
    struct Case {
        const char* name;
        UINT_PTR hInstApp;
        DWORD lastError;
        DWORD code;
    };
    const Case cases[] = {
        {"no association, whatever the last error", SE_ERR_NOASSOC, ERROR_BAD_EXE_FORMAT, ERROR_NO_ASSOCIATION},
        {"an incomplete association", SE_ERR_ASSOCINCOMPLETE, 0, ERROR_NO_ASSOCIATION},
        {"the last error first", SE_ERR_DLLNOTFOUND, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {"a missing DLL is no sharing violation", SE_ERR_DLLNOTFOUND, 0, ERROR_DLL_NOT_FOUND},
        {"a sharing violation", SE_ERR_SHARE, 0, ERROR_SHARING_VIOLATION},
        {"a DDE time-out", SE_ERR_DDETIMEOUT, 0, ERROR_TIMEOUT},
        {"a DDE failure", SE_ERR_DDEFAIL, 0, ERROR_DDE_FAIL},
        {"DDE busy", SE_ERR_DDEBUSY, 0, ERROR_DDE_FAIL},
        {"file not found", SE_ERR_FNF, 0, ERROR_FILE_NOT_FOUND},
        {"path not found", SE_ERR_PNF, 0, ERROR_PATH_NOT_FOUND},
        {"access denied", SE_ERR_ACCESSDENIED, 0, ERROR_ACCESS_DENIED},
        {"out of memory", 0, 0, ERROR_OUTOFMEMORY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellErrorCode(c.hInstApp, c.lastError), c.code) << c.name;
}

// A bare program name is found as the system finds it, but never in the
// current folder; a name with a folder is no bare name.
TEST_F(LaunchTest, BareProgramNamesAreNotLookedForInTheCurrentFolder)
{
    struct NameCase {
        const wchar_t* name;
        bool bare;
    };
    const NameCase names[] = {{L"notepad.exe", true}, {L"notepad", true}, {L"tools\\v.exe", false},
                              {L"./v.exe", false},    {L"C:v.exe", false}, {L"", false}};
    for (const NameCase& c : names)
        EXPECT_EQ(IsBareProgramName(c.name), c.bare) << Utf8(c.name);

    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring image = L"zbare" + std::to_wstring(GetCurrentProcessId());
    const std::wstring inSystem = std::wstring(system) + L"\\" + image + L".exe";
    const std::wstring inCurrent = dir + image + L".exe";
    ASSERT_TRUE(CopyFileW(HelperPathW().c_str(), inCurrent.c_str(), FALSE));
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    // Only in the current folder: not found, by either strategy.
    SetLastError(0);
    EXPECT_EQ(Utf8(FindProgramOnPath(image)), "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    for (bool shell : {false, true}) {
        std::wstring log = UseHelperLog(temp.PathW());
        TLaunchResult r = Finish(shell ? LaunchShell(image + L".exe", L"x", false) : LaunchDirect(image, L"x", false), log);
        EXPECT_EQ(r.Error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << (shell ? "shell" : "direct");
        EXPECT_TRUE(r.Records.empty()) << (shell ? "shell" : "direct");
    }
    // In the system folder too: that copy, whatever the current folder holds.
    WriteBytes(inCurrent, "no program");
    ASSERT_TRUE(CopyFileW(HelperPathW().c_str(), inSystem.c_str(), FALSE));
    EXPECT_EQ(lstrcmpiW(FindProgramOnPath(image).c_str(), inSystem.c_str()), 0) << Utf8(FindProgramOnPath(image));
    for (bool shell : {false, true}) {
        std::wstring log = UseHelperLog(temp.PathW());
        const LaunchCase c = {shell ? "shell" : "direct", image + L".exe", L"x", false, Quoted(image + L".exe") + L" x"};
        TLaunchResult r = Finish(shell ? LaunchShell(c.exe, c.params, false) : LaunchDirect(c.exe, c.params, false), log);
        EXPECT_EQ(r.Error, 0u) << c.name;
        ASSERT_EQ(r.Records.size(), 1u) << c.name;
        EXPECT_TRUE(r.HandleIsHelper) << c.name;
    }
    SetCurrentDirectoryW(before);
    DeleteFileW(inSystem.c_str());
}

// The started program keeps Ctrl+C: no process group of its own, as its
// process parameters show, started directly and by association. The same
// reading of a program started in a group of its own shows the flag.
TEST_F(LaunchTest, StartedProgramsKeepCtrlC)
{
    std::wstring doc = Doc(L".zbk");
    TAssociation assoc(L".zbk", L"Zembra.TestConsole", Quoted(spacedHelper) + L" \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    const std::wstring consoleLog = dir + L"console.log";
    SetEnvironmentVariableW(L"ZHELPER_CONSOLELOG", consoleLog.c_str());
    auto flagsOf = [&](DWORD pid) {
        std::string bytes = ReadBytes(consoleLog);
        std::string prefix = std::to_string(pid) + "|";
        std::size_t at = bytes.find(prefix);
        return at == std::string::npos ? std::string("none")
                                       : bytes.substr(at + prefix.size(), bytes.find('\n', at) - at - prefix.size());
    };
    struct Case {
        const char* name;
        TLaunch (*start)(const std::wstring&);
        const char* flags;
    };
    static std::wstring program, file;
    program = HelperPathW();
    file = Quoted(doc);
    const Case cases[] = {
        {"direct", [](const std::wstring& f) { return LaunchDirect(program, f, false); }, "0"},
        {"by association", [](const std::wstring& f) { return LaunchDirect(L"", f, true); }, "0"},
        {"in a group of its own", [](const std::wstring& f) {
             STARTUPINFOW si = {};
             si.cb = sizeof si;
             PROCESS_INFORMATION pi = {};
             std::wstring line = Quoted(program) + L" " + f;
             TLaunch launch;
             if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                                nullptr, &si, &pi)) {
                 CloseHandle(pi.hThread);
                 launch.Process.Reset(pi.hProcess);
             }
             return launch;
         }, "1"},
    };
    for (const Case& c : cases) {
        std::wstring log = UseHelperLog(dir);
        TLaunchResult r = Finish(c.start(file), log);
        ASSERT_EQ(r.Records.size(), 1u) << c.name;
        EXPECT_EQ(flagsOf(r.Records[0].Pid), c.flags) << c.name;
    }
    SetEnvironmentVariableW(L"ZHELPER_CONSOLELOG", nullptr);
}

struct TShellCall {
    NoStartCase Case;
    TLaunch Result;
};

DWORD WINAPI CallLaunchShell(LPVOID param)
{
    TShellCall* call = static_cast<TShellCall*>(param);
    call->Result = LaunchShell(call->Case.exe, call->Case.params, call->Case.byAssociation);
    return 0;
}

TEST_F(LaunchTest, ShellFailureShowsNoMessageAndReturnsNull)
{
    const NoStartCase cases[] = {
        {"missing executable", dir + L"missing.exe", L"x", false, ERROR_FILE_NOT_FOUND},
        {"missing file by association", L"", Quoted(dir + L"missing.zbq"), true, ERROR_FILE_NOT_FOUND},
        {"no association", L"", Quoted(unassociated), true, ERROR_NO_ASSOCIATION},
        {"a zero in the file", L"", Quoted(WithZero), true, ERROR_INVALID_NAME},
    };
    for (const NoStartCase& c : cases) {
        // The call runs on a thread of its own: a message box would block it.
        TShellCall call = {c, TLaunch()};
        THandleOwner hThread(CreateThread(nullptr, 0, CallLaunchShell, &call, 0, nullptr));
        ASSERT_TRUE(hThread.Valid()) << c.name;
        std::wstring boxText;
        DWORD start = GetTickCount();
        bool returned = false;
        while (GetTickCount() - start < BoundMs) {
            if (WaitForSingleObject(hThread.Get(), 20) == WAIT_OBJECT_0) {
                returned = true;
                break;
            }
            HWND box = WaitForWindowW(GetCurrentProcessId(), L"#32770", nullptr, 0);
            if (box && boxText.empty()) {
                boxText = WindowTextW(box) + L": " + ItemTextW(box, 0xFFFF);
                PostMessageW(box, WM_CLOSE, 0, 0);
            }
        }
        if (!returned)
            returned = WaitForSingleObject(hThread.Get(), BoundMs) == WAIT_OBJECT_0;
        // A thread still blocked in the shell uses call: it cannot be left behind.
        if (!returned)
            TerminateThread(hThread.Get(), 1);
        hThread.Reset();
        EXPECT_TRUE(returned) << c.name << ": LaunchShell did not return";
        EXPECT_EQ(Utf8(boxText), "") << c.name << ": a message box was shown";
        EXPECT_FALSE(call.Result.Process.Valid()) << c.name;
        EXPECT_EQ(call.Result.Error, c.error) << c.name;
    }
}

struct TextCase {
    const char* name;
    std::wstring text;
    std::wstring result;
};

TEST(QuoteArgTest, EnclosesTheTrimmedTextInQuotes)
{
    const TextCase cases[] = {
        {"outer blanks", L"  C:\\a b\\x.txt ", L"\"C:\\a b\\x.txt\""},
        {"already quoted", L"\"C:\\a b\\x.txt\"", L"\"C:\\a b\\x.txt\""},
        {"quoted with outer blanks", L" \"x\"\t", L"\"x\""},
        {"only an opening quote", L"\"x", L"\"x\""},
        {"only a closing quote", L"x\"", L"\"x\""},
        {"empty", L"", L"\"\""},
        {"only blanks", L" \t ", L"\"\""},
        {"a lone quote is both ends", L"\"", L"\""},
        {"inner quotes kept", L"a\"b", L"\"a\"b\""},
        {"other scripts and a surrogate pair", L" Ωmega мир 日本 😀 ", L"\"Ωmega мир 日本 😀\""},
        // Units above 32 are no blanks, whatever the script calls them.
        {"no-break and ideographic spaces kept", L"\u00A0x\u3000", L"\"\u00A0x\u3000\""},
    };
    // None of these ends in a backslash: the name as shown and as a
    // command line carries it are the same.
    for (const TextCase& c : cases) {
        EXPECT_EQ(Utf8(QuoteName(c.text)), Utf8(c.result)) << c.name;
        EXPECT_EQ(Utf8(QuoteArg(c.text)), Utf8(c.result)) << c.name;
    }
}

// What a program receives as its one argument when its command line is the
// program, a blank and arg: CommandLineToArgvW splits by the C runtime's
// rules. "<argc N>" when it is not one argument.
std::wstring ReceivedArgument(const std::wstring& arg)
{
    std::wstring cmdline = L"\"C:\\Tools\\view.exe\" " + arg;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(cmdline.c_str(), &argc);
    if (!argv)
        return L"<failed>";
    std::wstring received = argc == 2 ? std::wstring(argv[1]) : L"<argc " + std::to_wstring(argc) + L">";
    LocalFree(argv);
    return received;
}

TEST(QuoteArgTest, DoublesTheBackslashesBeforeTheClosingQuote)
{
    struct Case {
        const char* name;
        std::wstring text;
        std::wstring arg;        // QuoteArg: as the command line carries it
        std::wstring shown;      // QuoteName: as the window shows it
        std::wstring received;   // what the program's argument is
    };
    const Case cases[] = {
        {"no backslash at the end", L"C:\\My Docs\\a.txt", L"\"C:\\My Docs\\a.txt\"",
         L"\"C:\\My Docs\\a.txt\"", L"C:\\My Docs\\a.txt"},
        {"a folder", L"C:\\Docs\\My Folder\\", L"\"C:\\Docs\\My Folder\\\\\"",
         L"\"C:\\Docs\\My Folder\\\"", L"C:\\Docs\\My Folder\\"},
        {"a drive", L"C:\\", L"\"C:\\\\\"", L"\"C:\\\"", L"C:\\"},
        {"two backslashes", L"C:\\x\\\\", L"\"C:\\x\\\\\\\\\"", L"\"C:\\x\\\\\"",
         L"C:\\x\\\\"},
        {"quoted, no backslash at the end", L"\"C:\\a b\"", L"\"C:\\a b\"", L"\"C:\\a b\"",
         L"C:\\a b"},
        {"quoted folder", L"\"C:\\Docs\\My Folder\\\"", L"\"C:\\Docs\\My Folder\\\\\"",
         L"\"C:\\Docs\\My Folder\\\"", L"C:\\Docs\\My Folder\\"},
        {"quoted, two backslashes", L"\"C:\\x\\\\\"", L"\"C:\\x\\\\\\\\\"",
         L"\"C:\\x\\\\\"", L"C:\\x\\\\"},
        {"only an opening quote", L"\"C:\\x\\", L"\"C:\\x\\\\\"", L"\"C:\\x\\\"", L"C:\\x\\"},
        {"blanks after the backslash", L" C:\\x\\ \t", L"\"C:\\x\\\\\"", L"\"C:\\x\\\"",
         L"C:\\x\\"},
        // Backslashes elsewhere are no escapes: only the run at the end.
        {"a server's share", L"\\\\srv\\share\\", L"\"\\\\srv\\share\\\\\"",
         L"\"\\\\srv\\share\\\"", L"\\\\srv\\share\\"},
        {"a lone backslash", L"\\", L"\"\\\\\"", L"\"\\\"", L"\\"},
        {"other scripts", L"D:\\Φάκελος 日本\\", L"\"D:\\Φάκελος 日本\\\\\"", L"\"D:\\Φάκελος 日本\\\"",
         L"D:\\Φάκελος 日本\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(QuoteArg(c.text)), Utf8(c.arg)) << c.name;
        EXPECT_EQ(Utf8(QuoteName(c.text)), Utf8(c.shown)) << c.name;
        EXPECT_EQ(Utf8(ReceivedArgument(QuoteArg(c.text))), Utf8(c.received)) << c.name;
    }
    // The form without the doubling is what the fault was: the closing
    // quote taken for part of the name.
    EXPECT_EQ(Utf8(ReceivedArgument(QuoteName(L"C:\\Docs\\"))), "C:\\Docs\"");
}

TEST_F(LaunchTest, FindAssociatedExeLooksUpTheFileWithoutItsEnclosingQuotes)
{
    std::wstring doc = Doc(L".zbf");
    std::wstring japanese = Doc(L".zbf", L"日本語の文書");
    TAssociation assoc(L".zbf", L"Zembra.TestFind", Quoted(unicodeHelper) + L" \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    const TextCase cases[] = {
        {"plain name", doc, unicodeHelper},
        {"quoted name", Quoted(doc), unicodeHelper},
        {"name in another script", japanese, unicodeHelper},
        {"quoted name in another script", Quoted(japanese), unicodeHelper},
        {"only an opening quote", L"\"" + doc, L""},
        {"missing file", dir + L"missing.zbf", L""},
        {"quoted missing file", Quoted(dir + L"missing.zbf"), L""},
        {"no association", Quoted(unassociated), L""},
        {"empty", L"", L""},
        {"a pair of quotes", L"\"\"", L""},
    };
    for (const TextCase& c : cases) {
        std::wstring found = FindAssociatedExe(c.text);
        EXPECT_EQ(lstrcmpiW(found.c_str(), c.result.c_str()), 0)
            << c.name << ": found [" << Utf8(found) << "]";
    }
}

// The lookup and the shell are given names shorter than MAX_PATH: one of
// 259 characters (enclosing quotes not counted) goes to them, one of 260
// goes to neither and fails as too long. Wine's own lookup and shell open
// names of up to 255 characters and fail with 2 and 3 from 256 on, which
// Windows opens. A program's parameter is no such name.
TEST_F(LaunchTest, NamesOfMaxPathOrMoreGoNeitherToTheLookupNorToTheShell)
{
    TAssociation assoc(L".zbm", L"Zembra.TestLongName", Quoted(unicodeHelper) + L" \"%1\"");
    ASSERT_TRUE(assoc.Registered());
    std::wstring folder = docs + std::wstring(150, L'f') + L"\\";
    ASSERT_TRUE(MakeFolder(folder));
    auto named = [&](std::size_t n) {
        std::wstring name = folder + std::wstring(n - folder.size() - 4, L'n') + L".zbm";
        WriteBytes(name, "doc");
        return name;
    };
    const std::wstring opens = named(255);
    const std::wstring fits = named(MAX_PATH - 1);
    const std::wstring tooLong = named(MAX_PATH);
    ASSERT_EQ(tooLong.size(), static_cast<std::size_t>(MAX_PATH));
    enum { Opens, GoesToThem, TooLong };
    struct Case {
        const char* name;
        std::wstring file;
        int expected;
    };
    const Case cases[] = {
        {"255 characters", opens, Opens},
        {"255 characters in quotes", Quoted(opens), Opens},
        {"259 characters", fits, GoesToThem},
        {"259 characters in quotes", Quoted(fits), GoesToThem},
        {"260 characters", tooLong, TooLong},
        {"260 characters in quotes", Quoted(tooLong), TooLong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitsTheShell(c.file), c.expected != TooLong) << c.name;
        SetLastError(0);
        std::wstring found = FindAssociatedExe(c.file);
        DWORD lookupError = GetLastError();
        if (c.expected == Opens) {
            EXPECT_EQ(lstrcmpiW(found.c_str(), unicodeHelper.c_str()), 0) << c.name << ": found [" << Utf8(found) << "]";
        } else if (c.expected == TooLong) {
            EXPECT_EQ(found, L"") << c.name;
            EXPECT_EQ(lookupError, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << c.name;
        } else if (found.empty()) {
            EXPECT_NE(lookupError, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << c.name;
        }
        for (bool shell : {false, true}) {
            std::wstring log = UseHelperLog(dir);
            // As the run hands it on: the name in quotes.
            std::wstring quoted = QuoteArg(c.file);
            TLaunch launch = shell ? LaunchShell(L"", quoted, true) : LaunchDirect(L"", quoted, true);
            TLaunchResult r = Finish(std::move(launch), log);
            const char* how = shell ? "shell" : "direct";
            if (c.expected == Opens) {
                EXPECT_EQ(r.Error, 0u) << c.name << ", " << how;
                EXPECT_EQ(r.Records.size(), 1u) << c.name << ", " << how;
            } else if (c.expected == TooLong) {
                EXPECT_EQ(r.Error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << c.name << ", " << how;
                EXPECT_TRUE(r.Records.empty()) << c.name << ", " << how;
            } else {
                EXPECT_NE(r.Error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << c.name << ", " << how;
            }
        }
    }
    // Named by the program, the long name is a parameter and starts.
    for (bool shell : {false, true}) {
        std::wstring log = UseHelperLog(dir);
        std::wstring params = Quoted(tooLong);
        TLaunchResult r = Finish(shell ? LaunchShell(HelperPathW(), params, false)
                                       : LaunchDirect(HelperPathW(), params, false),
                                 log);
        EXPECT_EQ(r.Error, 0u) << (shell ? "shell" : "direct");
        ASSERT_EQ(r.Records.size(), 1u) << (shell ? "shell" : "direct");
        EXPECT_NE(r.Records[0].CommandLine.find(Utf8(params)), std::string::npos) << (shell ? "shell" : "direct");
    }
}

}
