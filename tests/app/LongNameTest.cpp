// Names of MAX_PATH characters or more with the real kelvo.exe under Wine:
// without /X they go neither to the association lookup nor to the shell
// (Wine's lookup faults on names of about 1,020 characters), so each fails
// with 206 in the report or the single file's box and the run goes on;
// with /X they are only a parameter and start. No run is left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ProgressWnd.h"
#include "app/kelvo.h"
#include "resources/resource.h"
#include "support/TestSupport.h"

namespace {

// A generous bound on every wait that is part of the behaviour.
const DWORD BoundMs = 60000;

class LongNameTest : public TKelvoRunTest<std::string> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpRun("longname", "zlong", "exit")); }
    // The names, of a type associated with the helper: ext is the test's
    // own, since the tests run side by side and each removes its own.
    void MakeNames(const std::string& ext)
    {
        Ext = ext;
        association.reset(new TAssociation(ext, "Zembra.LongNameDoc" + ext, Quoted(exe) + " \"%1\""));
        ASSERT_TRUE(association->Registered());
        first = Doc(dir + "first" + Ext);
        last = Doc(dir + "last" + Ext);
        // A real file of 300 characters: a folder of 150, then the name.
        std::string folder = dir + std::string(150, 's');
        ASSERT_TRUE(MakeFolder(WideFromAnsi(folder)));
        real = Doc(folder + "\\" + std::string(300 - folder.size() - 1 - 4, 'r') + Ext);
        ASSERT_EQ(real.size(), 300u);
        ASSERT_NE(GetFileAttributesW(WideFromAnsi(real).c_str()), INVALID_FILE_ATTRIBUTES);
        long1040 = Named(1040);
        long1100 = Named(1100);
    }
    void TearDown() override
    {
        association.reset();
        TKelvoRunTest<std::string>::TearDown();
    }
    std::string Doc(const std::string& name)
    {
        WriteBytes(WideFromAnsi(name), "document");
        return name;
    }
    // A name of exactly n characters in folders of the test's folder.
    std::string Named(std::size_t n) const
    {
        std::string name = dir;
        while (name.size() < n - 4)
            name += name.size() % 32 == 0 && name.back() != '\\' ? '\\' : 'n';
        return name + Ext;
    }
    std::vector<std::string> Entries() const { return {first, real, long1040, long1100, last}; }

    std::string Ext;
    std::unique_ptr<TAssociation> association;
    std::string first, last, real, long1040, long1100;
};

// The report line of a name that failed with 206, as the window shows it.
std::wstring TooLongLine(const std::string& name)
{
    return L"\r\n" + ProgressShownText(Quoted(WideFromAnsi(name))) + L": " +
           SystemMessage(ERROR_FILENAME_EXCED_RANGE) + L" (206)";
}

TEST_F(LongNameTest, WithoutAProgramLongNamesFailWith206AndTheRunGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(MakeNames(".zln"));
    std::wstring report = L"3 of 5 files could not be started:" + TooLongLine(real) + TooLongLine(long1040) +
                          TooLongLine(long1100);
    for (const char* options : {"", "/S ", "/B:-r "}) {
        DeleteFileA(log.c_str());
        std::string list = ListOf(Entries());
        TRun run;
        ASSERT_NO_FATAL_FAILURE(StartRun(run, Kelvo(std::string(options) + "/W /F:0 /L:" + Quoted(list))));
        HWND dlg = run.window;
        ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_CANCEL) == L"Close"; }, BoundMs))
            << options << "no report";
        EXPECT_EQ(ItemTextW(dlg, IDC_TEXT), report) << options;
        std::vector<std::string> got = CommandLines();
        ASSERT_EQ(got.size(), 2u) << options;
        EXPECT_NE(got[0].find(Quoted(first)), std::string::npos) << options << got[0];
        EXPECT_NE(got[1].find(Quoted(last)), std::string::npos) << options << got[1];
        Click(dlg, IDC_CANCEL);
        DWORD code = 0;
        ASSERT_TRUE(run.kelvo.Wait(BoundMs, &code)) << options << "the run was left behind";
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << options;
        EXPECT_FALSE(IsWindow(dlg)) << options << "a window was left behind";
    }
}

// With /X the name is only a parameter of the program: it starts.
TEST_F(LongNameTest, WithAProgramLongNamesStart)
{
    ASSERT_NO_FATAL_FAILURE(MakeNames(".zlm"));
    for (const char* options : {"", "/S "}) {
        DeleteFileA(log.c_str());
        std::string list = ListOf(Entries());
        EXPECT_EQ(RunAndWait(Kelvo(std::string(options) + "/P /W /F:0 /X:" + Quoted(exe) + " /L:" + Quoted(list)),
                             BoundMs),
                  0)
            << options;
        std::vector<std::string> got = CommandLines();
        std::vector<std::string> entries = Entries();
        ASSERT_EQ(got.size(), entries.size()) << options;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The shell may write the program's path in its own case: the
            // name is compared, after the program and one blank.
            std::string tail = " " + Quoted(entries[i]);
            ASSERT_GE(got[i].size(), tail.size()) << options << i;
            EXPECT_EQ(got[i].substr(got[i].size() - tail.size()), tail) << options << "start " << i;
        }
    }
}

TEST_F(LongNameTest, SingleLongFileIsToldInABoxWith206)
{
    ASSERT_NO_FATAL_FAILURE(MakeNames(".zlo"));
    for (const std::string& name : {real, long1040, long1100}) {
        TChild kelvo;
        ASSERT_TRUE(kelvo.Start(Kelvo(Quoted(name))));
        HWND box = WaitForWindowW(kelvo.Pid(), L"#32770", L"Zembra", BoundMs);
        ASSERT_NE(box, nullptr) << name.size() << ": no message box";
        EXPECT_EQ(ItemTextW(box, 0xFFFF), Quoted(WideFromAnsi(name)) + L": " +
                                              SystemMessage(ERROR_FILENAME_EXCED_RANGE) + L" (206)")
            << name.size();
        Click(box, IDOK);
        DWORD code = 0;
        ASSERT_TRUE(kelvo.Wait(BoundMs, &code)) << name.size() << ": the program was left behind";
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << name.size();
    }
    EXPECT_TRUE(CommandLines().empty()) << "a program was started";
}

}
