// What kelvo.exe loads before its first start: shell32 and shlwapi only
// when an association lookup or a shell start needs them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/TestSupport.h"

namespace {

// True when process pid has a module of the given name (case ignored).
bool HasModule(DWORD pid, const wchar_t* name)
{
    for (const MODULEENTRY32W& me : ModuleList(pid))
        if (lstrcmpiW(me.szModule, name) == 0)
            return true;
    return false;
}

// A module list that Toolhelp can read at all: kelvo always has user32.
// shell32 comes for a lookup or a shell start, shlwapi for a start by
// association; Wine's two load each other, so both are there for any of
// these, and neither for a direct start of a named program. (ole32 is no
// sign here: Wine loads it with the window.)
TEST(StartupTest, ShellIsLoadedOnlyWhenALookupOrAShellStartNeedsIt)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make("startup"));
    const std::string dir = temp.Path();
    std::string image = "zstart" + std::to_string(GetCurrentProcessId()) + ".exe";
    std::string exe = dir + image;
    ASSERT_TRUE(CopyFileA(HelperPath().c_str(), exe.c_str(), FALSE));
    TAssociation association(".zbsu", "Zembra.StartupDoc", "\"" + exe + "\" \"%1\"");
    ASSERT_TRUE(association.Registered());
    std::string doc = dir + "a.zbsu";
    WriteBytes(doc, "document");
    std::string list = dir + "files.lst";
    WriteBytes(list, doc + "\r\n");
    // The helper stays until it is ended, and /P keeps kelvo waiting for it.
    SetHelperMode("forever");

    struct Case {
        const char* name;
        std::string args;
        bool shell;
    };
    const Case cases[] = {
        {"program named, direct start", "/W /P /F:0 \"/X:" + exe + "\" \"/L:" + list + "\"", false},
        {"program named, shell start", "/W /P /F:0 /S \"/X:" + exe + "\" \"/L:" + list + "\"", true},
        {"by association", "/W /P /F:0 \"/L:" + list + "\"", true},
        {"lookup for /B", "/W /P /F:0 /B:-x \"/L:" + list + "\"", true},
    };
    for (const Case& c : cases) {
        std::string log = UseHelperLog(dir);
        TRun run;
        StartRun(run, "\"" + KelvoPath() + "\" " + c.args);
        ASSERT_EQ(WaitForHelperRecords(log, 1, 30000).size(), 1u) << c.name << ": no start";
        EXPECT_TRUE(HasModule(run.kelvo.Pid(), L"user32.dll")) << c.name << ": no module list";
        EXPECT_EQ(HasModule(run.kelvo.Pid(), L"shell32.dll"), c.shell) << c.name;
        EXPECT_EQ(HasModule(run.kelvo.Pid(), L"shlwapi.dll"), c.shell) << c.name;
        KillImage(image.c_str());
        DWORD code = 1;
        EXPECT_TRUE(run.kelvo.Wait(30000, &code)) << c.name << ": kelvo did not end";
        EXPECT_EQ(code, 0u) << c.name;
    }
    SetHelperMode(nullptr);
}

}
