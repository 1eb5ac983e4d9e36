#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/ArgumentText.h"
#include "support/TestSupport.h"

namespace {

// What a started program's C runtime makes of the argument text: the
// command line is a program, a blank and the text, split as
// CommandLineToArgvW splits it; the arguments after the program, in UTF-8.
std::vector<std::string> Received(const std::wstring& text)
{
    std::vector<std::string> args = SplitAsArgv(L"\"C:\\Tools\\view.exe\" " + text);
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

std::string Listed(const std::vector<std::string>& args)
{
    std::string s;
    for (const std::string& a : args)
        s += "[" + a + "] ";
    return s;
}

// Each kind of entry against each placeholder: what the program receives
// for the placeholder alone, and for all of them in one text.
TEST(ExpandArgumentsTest, EachPlaceholderGivesItsPartOfEveryKindOfEntry)
{
    struct Row {
        const char* name;
        std::wstring entry;
        // {} {.} {/} {//} {/.}
        std::wstring whole, noExtension, fileName, folder, nameNoExtension;
    };
    const Row rows[] = {
        {"plain name", L"C:\\Docs\\a.txt", L"C:\\Docs\\a.txt", L"C:\\Docs\\a", L"a.txt", L"C:\\Docs", L"a"},
        {"blanks in the name and the folder", L"C:\\My Docs\\a b.txt", L"C:\\My Docs\\a b.txt",
         L"C:\\My Docs\\a b", L"a b.txt", L"C:\\My Docs", L"a b"},
        {"no extension", L"C:\\Docs\\README", L"C:\\Docs\\README", L"C:\\Docs\\README", L"README",
         L"C:\\Docs", L"README"},
        {"a dot first is no extension", L"C:\\Docs\\.profile", L"C:\\Docs\\.profile", L"C:\\Docs\\.profile",
         L".profile", L"C:\\Docs", L".profile"},
        {"two dots: the last one's", L"C:\\Docs\\a.tar.gz", L"C:\\Docs\\a.tar.gz", L"C:\\Docs\\a.tar",
         L"a.tar.gz", L"C:\\Docs", L"a.tar"},
        {"a dot last is no extension", L"C:\\Docs\\a.", L"C:\\Docs\\a.", L"C:\\Docs\\a.", L"a.", L"C:\\Docs",
         L"a."},
        {"a folder ending in a backslash", L"C:\\Docs\\My Folder\\", L"C:\\Docs\\My Folder\\",
         L"C:\\Docs\\My Folder", L"My Folder", L"C:\\Docs", L"My Folder"},
        {"a folder has no extension", L"C:\\Docs\\v1.2\\\\", L"C:\\Docs\\v1.2\\\\", L"C:\\Docs\\v1.2", L"v1.2",
         L"C:\\Docs", L"v1.2"},
        {"a file in the root", L"C:\\a.txt", L"C:\\a.txt", L"C:\\a", L"a.txt", L"C:\\", L"a"},
        {"the root is all its parts", L"C:\\", L"C:\\", L"C:\\", L"C:\\", L"C:\\", L"C:\\"},
        {"a share's file", L"\\\\srv\\share\\x.doc", L"\\\\srv\\share\\x.doc", L"\\\\srv\\share\\x",
         L"x.doc", L"\\\\srv\\share\\", L"x"},
        {"a share is its own root", L"\\\\srv\\share\\", L"\\\\srv\\share\\", L"\\\\srv\\share\\",
         L"\\\\srv\\share\\", L"\\\\srv\\share\\", L"\\\\srv\\share\\"},
        {"a name without a folder", L"a b.txt", L"a b.txt", L"a b", L"a b.txt", L".", L"a b"},
        {"forward slashes", L"C:/Docs/a.txt", L"C:/Docs/a.txt", L"C:/Docs/a", L"a.txt", L"C:/Docs", L"a"},
        {"in quotes, with blanks around", L" \"C:\\My Docs\\a b.txt\" ", L"C:\\My Docs\\a b.txt",
         L"C:\\My Docs\\a b", L"a b.txt", L"C:\\My Docs", L"a b"},
        {"Greek", L"C:\\Φάκελος\\Ωμέγα ελληνικά.txt", L"C:\\Φάκελος\\Ωμέγα ελληνικά.txt",
         L"C:\\Φάκελος\\Ωμέγα ελληνικά", L"Ωμέγα ελληνικά.txt", L"C:\\Φάκελος", L"Ωμέγα ελληνικά"},
        {"Japanese", L"D:\\日本語 フォルダ\\写真 一.jpeg", L"D:\\日本語 フォルダ\\写真 一.jpeg",
         L"D:\\日本語 フォルダ\\写真 一", L"写真 一.jpeg", L"D:\\日本語 フォルダ", L"写真 一"},
    };
    for (const Row& r : rows) {
        const std::wstring parts[] = {r.whole, r.noExtension, r.fileName, r.folder, r.nameNoExtension};
        const wchar_t* const placeholders[] = {L"{}", L"{.}", L"{/}", L"{//}", L"{/.}"};
        std::vector<std::string> all;
        for (int p = 0; p < 5; ++p) {
            std::wstring text = ExpandArguments(placeholders[p], r.entry, 7);
            EXPECT_EQ(Received(text), std::vector<std::string>{Utf8(parts[p])})
                << r.name << ", " << Utf8(placeholders[p]) << ": " << Utf8(text);
            all.push_back(Utf8(parts[p]));
        }
        all.push_back("7");
        std::wstring text = ExpandArguments(L"{} {.} {/} {//} {/.} {#}", r.entry, 7);
        std::vector<std::string> got = Received(text);
        EXPECT_EQ(got, all) << r.name << ": " << Utf8(text) << "\nreceived " << Listed(got);
    }
}

// The text as it stands around and between the placeholders, the text
// without any, the literal braces and quote, the second spelling.
TEST(ExpandArgumentsTest, TextAroundThePlaceholdersIsPassedAsItStands)
{
    const std::wstring entry = L"C:\\My Docs\\a b.wav";
    struct Row {
        const char* name;
        std::wstring arguments;
        std::wstring text;                   // the argument text exactly
        std::vector<std::string> received;   // and what the program makes of it
    };
    const Row rows[] = {
        {"no placeholder: the entry after it", L"-v", L"-v \"C:\\My Docs\\a b.wav\"", {"-v", "C:\\My Docs\\a b.wav"}},
        {"a conversion next to the file", L"{} {.}.mp3", L"\"C:\\My Docs\\a b.wav\" \"C:\\My Docs\\a b\".mp3",
         {"C:\\My Docs\\a b.wav", "C:\\My Docs\\a b.mp3"}},
        {"inside an argument", L"--input={}", L"--input=\"C:\\My Docs\\a b.wav\"", {"--input=C:\\My Docs\\a b.wav"}},
        {"behind a folder of the text", L"{} -resize 50% D:\\small\\{/.}-small.png",
         L"\"C:\\My Docs\\a b.wav\" -resize 50% D:\\small\\\\\"a b\"-small.png",
         {"C:\\My Docs\\a b.wav", "-resize", "50%", "D:\\small\\a b-small.png"}},
        {"a zip per file", L"a {.}.zip {}", L"a \"C:\\My Docs\\a b\".zip \"C:\\My Docs\\a b.wav\"",
         {"a", "C:\\My Docs\\a b.zip", "C:\\My Docs\\a b.wav"}},
        {"between placeholders", L"{//}|{#}|{/}", L"\"C:\\My Docs\"|3|\"a b.wav\"", {"C:\\My Docs|3|a b.wav"}},
        {"the position alone is a placeholder", L"-n {#}", L"-n 3", {"-n", "3"}},
        {"doubled braces are braces", L"{{}} {{.}} {}", L"{} {.} \"C:\\My Docs\\a b.wav\"",
         {"{}", "{.}", "C:\\My Docs\\a b.wav"}},
        {"doubled braces are no placeholder", L"x{{}}", L"x{} \"C:\\My Docs\\a b.wav\"",
         {"x{}", "C:\\My Docs\\a b.wav"}},
        {"other braces are text", L"{x} { } {/./} {", L"{x} { } {/./} { \"C:\\My Docs\\a b.wav\"",
         {"{x}", "{", "}", "{/./}", "{", "C:\\My Docs\\a b.wav"}},
        {"a quote", L"-t={q}x y{q} {}", L"-t=\"x y\" \"C:\\My Docs\\a b.wav\"", {"-t=x y", "C:\\My Docs\\a b.wav"}},
        {"a quote alone is no placeholder", L"{q}a b{q}", L"\"a b\" \"C:\\My Docs\\a b.wav\"",
         {"a b", "C:\\My Docs\\a b.wav"}},
        {"brackets for braces", L"[] [.].mp3 [/] [//] [/.] [#]",
         L"\"C:\\My Docs\\a b.wav\" \"C:\\My Docs\\a b\".mp3 \"a b.wav\" \"C:\\My Docs\" \"a b\" 3",
         {"C:\\My Docs\\a b.wav", "C:\\My Docs\\a b.mp3", "a b.wav", "C:\\My Docs", "a b", "3"}},
        {"doubled brackets are brackets", L"[[]] [[x]] [q]a[q] []", L"[] [x] \"a\" \"C:\\My Docs\\a b.wav\"",
         {"[]", "[x]", "a", "C:\\My Docs\\a b.wav"}},
        {"the two spellings do not mix", L"{] [}", L"{] [} \"C:\\My Docs\\a b.wav\"",
         {"{]", "[}", "C:\\My Docs\\a b.wav"}},
        {"text in other scripts", L"-τίτλος={/.} 日本", L"-τίτλος=\"a b\" 日本", {"-τίτλος=a b", "日本"}},
    };
    for (const Row& r : rows) {
        std::wstring text = ExpandArguments(r.arguments, entry, 3);
        EXPECT_EQ(Utf8(text), Utf8(r.text)) << r.name;
        std::vector<std::string> got = Received(text);
        EXPECT_EQ(got, r.received) << r.name << ": " << Utf8(text) << "\nreceived " << Listed(got);
    }
}

// A folder's last backslash stays in {} and in a part that is a root,
// read back as given; backslashes of the text before a part stay too.
TEST(ExpandArgumentsTest, BackslashesBeforeAQuoteAreDoubled)
{
    struct Row {
        const char* name;
        std::wstring arguments, entry, text;
        std::vector<std::string> received;
    };
    const Row rows[] = {
        {"a folder's last backslash", L"{}", L"C:\\Docs\\", L"\"C:\\Docs\\\\\"", {"C:\\Docs\\"}},
        {"two of them", L"{}", L"C:\\Docs\\\\", L"\"C:\\Docs\\\\\\\\\"", {"C:\\Docs\\\\"}},
        {"the root as the folder", L"{//}", L"C:\\a.txt", L"\"C:\\\\\"", {"C:\\"}},
        {"two backslashes of the text", L"x\\\\{/}", L"C:\\a.txt", L"x\\\\\\\\\"a.txt\"", {"x\\\\a.txt"}},
        // {q} is the user's own quote: a backslash before it escapes it.
        {"a backslash of the text before a quote", L"\\{q}", L"C:\\a.txt", L"\\\" \"C:\\a.txt\"",
         {"\"", "C:\\a.txt"}},
    };
    for (const Row& r : rows) {
        std::wstring text = ExpandArguments(r.arguments, r.entry, 1);
        EXPECT_EQ(Utf8(text), Utf8(r.text)) << r.name;
        EXPECT_EQ(Received(text), r.received) << r.name << ": " << Utf8(text);
    }
}

}
