// /A with the real kelvo.exe under Wine: what each started program received
// as its C runtime split its command line (the test helper's argument log),
// with /X and without, directly and through the shell, from a list and from
// names given as arguments, as a file manager passes the text on, and a
// command line past the system's limit.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// A generous bound on every wait that is part of the behaviour.
const DWORD BoundMs = 60000;

typedef std::vector<std::string> TArgs;

std::string Listed(const std::vector<TArgs>& starts)
{
    std::string s;
    for (const TArgs& args : starts) {
        s += " ";
        for (const std::string& a : args)
            s += " [" + a + "]";
        s += "\n";
    }
    return s;
}

// A list as the file managers' Unicode lists are: UTF-16 LE with its mark.
std::string Utf16List(const std::vector<std::wstring>& entries)
{
    std::wstring text;
    for (const std::wstring& e : entries)
        text += e + L"\r\n";
    return "\xFF\xFE" + Utf16LEBytes(text);
}

// text with every from replaced by to.
std::wstring Replaced(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class ArgumentsRunTest : public TKelvoRunTest<std::wstring> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpRun(L"arguments", L"zargs", "exit"));
        UseArgvLog();
        docs = dir + L"Φάκελος 日本\\";
        ASSERT_TRUE(MakeFolder(docs));
    }

    // Runs kelvo with args, which must end with code; /P lets every started
    // program write its logs before the next starts. The arguments each
    // started program received after its own name, in start order.
    std::vector<TArgs> Received(const std::wstring& args, long code = 0)
    {
        DeleteFileW(log.c_str());
        DeleteFileW(argvLog.c_str());
        EXPECT_EQ(RunAndWait(Kelvo(L"/P /W /F:0 " + args), BoundMs), code) << Utf8(args);
        std::vector<TArgs> starts;
        for (const THelperArgs& a : ReadHelperArgs(argvLog))
            starts.push_back(TArgs(a.Args.begin() + (a.Args.empty() ? 0 : 1), a.Args.end()));
        return starts;
    }

    std::wstring Doc(const std::wstring& name)
    {
        WriteBytes(docs + name, "document");
        return docs + name;
    }

    std::wstring docs;
};

// Every kind of entry against every placeholder, from a list: each entry's
// program gets the six parts as six arguments.
TEST_F(ArgumentsRunTest, EachPlaceholderReachesTheProgramForEveryKindOfEntry)
{
    const std::wstring d = docs;
    const std::wstring folderOf = d.substr(0, d.size() - 1);
    struct Row {
        std::wstring entry;
        // {} {.} {/} {//} {/.}
        std::wstring whole, noExtension, name, folder, nameNoExtension;
    };
    const Row rows[] = {
        {d + L"a.txt", d + L"a.txt", d + L"a", L"a.txt", folderOf, L"a"},
        {d + L"a b.txt", d + L"a b.txt", d + L"a b", L"a b.txt", folderOf, L"a b"},
        {d + L"README", d + L"README", d + L"README", L"README", folderOf, L"README"},
        {d + L".profile", d + L".profile", d + L".profile", L".profile", folderOf, L".profile"},
        {d + L"a.tar.gz", d + L"a.tar.gz", d + L"a.tar", L"a.tar.gz", folderOf, L"a.tar"},
        {d + L"My Folder\\", d + L"My Folder\\", d + L"My Folder", L"My Folder", folderOf, L"My Folder"},
        {L"C:\\a.txt", L"C:\\a.txt", L"C:\\a", L"a.txt", L"C:\\", L"a"},
        {d + L"Ωμέγα ελληνικά.txt", d + L"Ωμέγα ελληνικά.txt", d + L"Ωμέγα ελληνικά", L"Ωμέγα ελληνικά.txt",
         folderOf, L"Ωμέγα ελληνικά"},
        {d + L"写真 一.jpeg", d + L"写真 一.jpeg", d + L"写真 一", L"写真 一.jpeg", folderOf, L"写真 一"},
    };
    std::vector<std::wstring> entries;
    std::vector<TArgs> expected;
    for (const Row& r : rows) {
        entries.push_back(r.entry);
        expected.push_back({Utf8(r.whole), Utf8(r.noExtension), Utf8(r.name), Utf8(r.folder),
                            Utf8(r.nameNoExtension), std::to_string(expected.size() + 1)});
    }
    std::wstring list = List(Utf16List(entries));
    for (const wchar_t* launch : {L"", L"/S "}) {
        std::vector<TArgs> got =
            Received(launch + std::wstring(L"/X:") + Quoted(exe) + L" \"/A:{} {.} {/} {//} {/.} {#}\" /L:" +
                     Quoted(list));
        EXPECT_EQ(got, expected) << Utf8(launch) << "received:\n" << Listed(got);
    }
}

// Without /X the program associated with each entry gets the arguments,
// not its association's own ones; directly, through the shell, and for
// names given as arguments.
TEST_F(ArgumentsRunTest, WithoutAProgramTheAssociatedOneGetsTheArguments)
{
    // Only this test uses the extension: CTest runs the tests side by side.
    TAssociation association(L".zaa", L"Zembra.ArgumentsDoc", Quoted(exe) + L" /open \"%1\" --tail");
    ASSERT_TRUE(association.Registered());
    const std::wstring a = Doc(L"Ωμέγα one.zaa"), b = Doc(L"日本語 two.zaa");
    std::wstring list = List(Utf16List({a, b}));
    const std::wstring arguments = L"\"/A:-i {} -o {//}\\{/.}-small.png\"";
    const std::vector<TArgs> expected = {
        {"-i", Utf8(a), "-o", Utf8(docs + L"Ωμέγα one-small.png")},
        {"-i", Utf8(b), "-o", Utf8(docs + L"日本語 two-small.png")},
    };
    struct Row {
        const char* name;
        std::wstring args;
    };
    const Row rows[] = {
        {"direct", arguments + L" /L:" + Quoted(list)},
        {"through the shell", L"/S " + arguments + L" /L:" + Quoted(list)},
        {"names as arguments", Quoted(a) + L" " + arguments + L" " + Quoted(b)},
        {"names as arguments, through the shell", arguments + L" " + Quoted(a) + L" " + Quoted(b) + L" /S"},
    };
    for (const Row& r : rows) {
        std::vector<TArgs> got = Received(r.args);
        EXPECT_EQ(got, expected) << r.name << ", received:\n" << Listed(got);
    }
}

// The command line is the program, a blank and the argument text: past the
// system's limit the entry fails with 111 and the run goes on with the next.
TEST_F(ArgumentsRunTest, CommandLineTooLongFailsWith111AndTheRunGoesOn)
{
    std::wstring arguments;
    for (int i = 0; i < 100; ++i)
        arguments += L"{} ";
    const std::wstring first = Doc(L"first.txt"), last = Doc(L"Ωμέγα last.txt");
    // 100 quoted copies of a name of 400 characters pass 32,767.
    const std::wstring longName = docs + std::wstring(400 - docs.size(), L'n');
    std::wstring list = List(Utf16List({first, longName, last}));
    for (const wchar_t* launch : {L"", L"/S "}) {
        std::vector<TArgs> got = Received(launch + std::wstring(L"/Q /X:") + Quoted(exe) + L" \"/A:" +
                                              arguments + L"\" /L:" + Quoted(list),
                                          ERROR_BUFFER_OVERFLOW);
        ASSERT_EQ(got.size(), 2u) << Utf8(launch) << "received:\n" << Listed(got);
        EXPECT_EQ(got[0], TArgs(100, Utf8(first))) << Utf8(launch);
        EXPECT_EQ(got[1], TArgs(100, Utf8(last))) << Utf8(launch);
    }
}

// Each file manager's parameter field as a user writes /A in it, passed on
// to kelvo as that manager rewrites its own codes: its list code becomes
// the list's name, its doubled code character one character. Directory
// Opus reads every {...} as a code of its own: there the placeholders are
// written with [ ].
TEST_F(ArgumentsRunTest, EachFileManagerPassesTheArgumentsOn)
{
    const std::wstring doc = Doc(L"Ωμέγα 日本.wav");
    const std::string wav = Utf8(doc), mp3 = Utf8(docs + L"Ωμέγα 日本.mp3");
    std::wstring list = List(Utf16List({doc}));
    struct Row {
        const char* manager;
        std::wstring field;     // the parameter field as written there
        std::wstring listCode;  // what that manager replaces with the list's name
        std::wstring doubled;   // its code character doubled, which it passes on once
        TArgs received;
    };
    const std::wstring x = L" /X:" + Quoted(exe);
    const Row rows[] = {
        {"Total Commander", L"/L:\"%WL\"" + x + L" /A:\"-q 100%% {} {.}.mp3\"", L"%WL", L"%%",
         {"-q", "100%", wav, mp3}},
        {"Double Commander", L"/L:\"%LW\"" + x + L" /A:\"-q 100%% {} {.}.mp3\"", L"%LW", L"%%",
         {"-q", "100%", wav, mp3}},
        {"Far Manager", L"/L:\"!@UF!\"" + x + L" /A:\"-q Hi!! {} {.}.mp3\"", L"!@UF!", L"!!",
         {"-q", "Hi!", wav, mp3}},
        {"Directory Opus", L"/L:\"{allfilepath|filem|utf8}\"" + x + L" /A:\"-q 100% [] [.].mp3\"",
         L"{allfilepath|filem|utf8}", L"", {"-q", "100%", wav, mp3}},
    };
    for (const Row& r : rows) {
        std::wstring passed = Replaced(r.field, r.listCode, list);
        if (!r.doubled.empty())
            passed = Replaced(passed, r.doubled, r.doubled.substr(1));
        std::vector<TArgs> got = Received(passed);
        EXPECT_EQ(got, std::vector<TArgs>{r.received})
            << r.manager << ": " << Utf8(passed) << "\nreceived:\n" << Listed(got);
    }
}

}
