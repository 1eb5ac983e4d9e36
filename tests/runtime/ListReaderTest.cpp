#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

#include "VXLib/vxStringList.h"
#include "runtime/ListReader.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> Entries(const TvxStringList& list)
{
    std::vector<std::string> result;
    for (std::int32_t i = 0; i < list.Count; ++i)
        result.push_back(list.GetString(i));
    return result;
}

std::vector<std::string> LoadBytes(const std::string& path, const std::string& bytes)
{
    WriteBytes(path, bytes);
    TvxStringList list;
    list.LoadFromFile(path);
    return Entries(list);
}

// Joins parts, so that an escape such as \x1A cannot run into the hex
// digits of the text after it.
std::string B(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p;
    return s;
}

const std::string CR = "\r", LF = "\n", SUB = "\x1A", NUL(1, '\0');

struct TReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
};

// length copies of c: lines that reach a given offset of the 128-byte blocks.
std::string Fill(std::size_t length, char c = 'x')
{
    return std::string(length, c);
}

TEST(ListReaderTest, LinesBecomeEntriesByTheListFileRules)
{
    const std::string bom = "\xEF\xBB\xBF";
    const TReadCase cases[] = {
        {"CR LF after every line", "a.txt\r\nb.txt\r\n", {"a.txt", "b.txt"}},
        {"no break after the last line", "a.txt\r\nb.txt", {"a.txt", "b.txt"}},
        {"blanks, empty line and tab before entries", "  a.txt\r\n\r\n\tb.txt", {"a.txt", "b.txt"}},
        {"lone CR ends a line", "a.txt\rb.txt", {"a.txt", "b.txt"}},
        {"stray CR between lines", "a.txt\r\r\r\nb.txt\r\n", {"a.txt", "b.txt"}},
        {"lone LF stays inside the entry", "a.txt\nb.txt\n", {"a.txt\nb.txt\n"}},
        {"LF CR ends after the LF", "a\n\rb", {"a\n", "b"}},
        {"SUB ends the list mid-line", B({"a.txt", SUB, "b.txt"}), {"a.txt"}},
        {"SUB after a line break", B({"a.txt\r\n", SUB, "b.txt\r\n"}), {"a.txt"}},
        {"SUB right after CR", B({"a.txt", CR, SUB, "b.txt"}), {"a.txt"}},
        {"SUB at the start", B({SUB, "a.txt\r\n"}), {}},
        {"trailing blanks are kept", "a.txt   \r\n", {"a.txt   "}},
        {"blanks inside an entry are kept", "my file.txt\tx\r\n", {"my file.txt\tx"}},
        {"empty file", "", {}},
        {"file of blanks", B({"  \t\r\n\r\n \n\r", NUL, "\x01\x1F "}), {}},
        {"zero byte is a blank before an entry", B({NUL, NUL, "a.txt"}), {"a.txt"}},
        {"zero byte inside an entry is kept", B({"a", NUL, "b\r\n"}), {B({"a", NUL, "b"})}},
        {"control bytes before an entry are skipped", B({"\x01\x02\x1B\x1F", "a"}), {"a"}},
        {"UTF-8 byte-order mark stays in the first entry", bom + "a.txt\r\nb.txt", {bom + "a.txt", "b.txt"}},
        {"bytes above 127 taken as they are", "\xE9t\xE9.txt\r\n\xA0x\r\n\xFF", {"\xE9t\xE9.txt", "\xA0x", "\xFF"}},
        {"duplicates kept in file order", "b\r\na\r\nb\r\n", {"b", "a", "b"}},
        {"1000-character line", Fill(1000) + "\r\ny", {Fill(1000), "y"}},
        {"entry across three blocks", Fill(300, 'q'), {Fill(300, 'q')}},
        {"CR LF split across the block boundary", Fill(127) + "\r\nnext", {Fill(127), "next"}},
        {"CR LF just before the block boundary", Fill(126) + "\r\nnext", {Fill(126), "next"}},
        {"lone CR at the block boundary", Fill(127) + "\rnext", {Fill(127), "next"}},
        {"CR as the last byte of a full block", Fill(127) + "\r", {Fill(127)}},
        {"file of exactly one block", Fill(128), {Fill(128)}},
        {"entry starting in the second block", Fill(128, ' ') + "a.txt", {"a.txt"}},
        {"blanks across the block boundary", "a\r\n" + Fill(200, ' ') + "b", {"a", "b"}},
        {"SUB at the block boundary", B({Fill(128), SUB, "b"}), {Fill(128)}},
        {"SUB opening the second block", B({"a\r\n", Fill(125, ' '), SUB, "b"}), {"a"}},
    };
    std::string dir = MakeTempDir("reader");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "list.txt";
    for (const TReadCase& c : cases)
        EXPECT_EQ(LoadBytes(path, c.bytes), c.entries) << "row: " << c.name;
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(ListReaderTest, ManyLinesComeInFileOrder)
{
    std::string dir = MakeTempDir("order");
    ASSERT_FALSE(dir.empty());
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 700; ++i) {
        // Lines of varying length and ends, so that every offset of the
        // block is a line end somewhere.
        std::string line = "f" + std::to_string(i) + Fill(i % 37, 'z');
        expected.push_back(line);
        bytes += line + (i % 3 == 0 ? "\r" : "\r\n");
        if (i % 5 == 0)
            bytes += " \t\r\n";
    }
    std::string path = dir + "many.txt";
    EXPECT_EQ(LoadBytes(path, bytes), expected);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(ListReaderTest, EndMarkIsNeverConsumed)
{
    std::string dir = MakeTempDir("endmark");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "list.txt";
    WriteBytes(path, B({"ab", SUB, "cd"}));
    ListReader reader;
    reader.Open(path);
    ASSERT_EQ(IoError(), 0);
    EXPECT_FALSE(reader.SkipBlanksAtEnd());
    EXPECT_EQ(reader.ReadRest(), "ab");
    EXPECT_EQ(reader.ReadRest(), "");
    reader.NextLine();
    EXPECT_TRUE(reader.SkipBlanksAtEnd());
    EXPECT_TRUE(reader.SkipBlanksAtEnd());
    EXPECT_EQ(reader.ReadRest(), "");
    reader.Close();
    EXPECT_EQ(IoError(), 0);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
}

struct TPipeServer {
    HANDLE hPipe;
    std::string bytes;
};

DWORD WINAPI ServePipe(void* param)
{
    TPipeServer* server = static_cast<TPipeServer*>(param);
    if (ConnectNamedPipe(server->hPipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD written = 0;
        WriteFile(server->hPipe, server->bytes.data(), static_cast<DWORD>(server->bytes.size()),
                  &written, nullptr);
        FlushFileBuffers(server->hPipe);
    }
    CloseHandle(server->hPipe);
    return 0;
}

TEST(ListReaderTest, ClosedPipeCountsAsTheEndOfTheData)
{
    std::string name = "\\\\.\\pipe\\zembra-reader-" + std::to_string(GetCurrentProcessId());
    TPipeServer server;
    server.hPipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                    1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server.hPipe, INVALID_HANDLE_VALUE);
    server.bytes = "a.txt\r\n" + Fill(150, 'p') + "\r\nlast";
    HANDLE hThread = CreateThread(nullptr, 0, ServePipe, &server, 0, nullptr);
    ASSERT_NE(hThread, nullptr);

    TvxStringList list;
    list.LoadFromFile(name);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a.txt", Fill(150, 'p'), "last"}));
    EXPECT_EQ(IoError(), 0);
    EXPECT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
    CloseHandle(hThread);
}

DWORD WINAPI OpenMissingFile(void* param)
{
    ListReader reader;
    reader.Open(static_cast<const char*>(param));
    return static_cast<DWORD>(IoError());
}

TEST(ListReaderTest, IoErrorIsHeldPerThread)
{
    std::string dir = MakeTempDir("thread");
    ASSERT_FALSE(dir.empty());
    std::string missing = dir + "missing.txt";
    ASSERT_EQ(IoError(), 0);
    HANDLE hThread = CreateThread(nullptr, 0, OpenMissingFile, &missing[0], 0, nullptr);
    ASSERT_NE(hThread, nullptr);
    WaitForSingleObject(hThread, 10000);
    DWORD threadError = 0;
    GetExitCodeThread(hThread, &threadError);
    CloseHandle(hThread);
    EXPECT_EQ(threadError, 2u) << "the other thread saw its own failure";
    EXPECT_EQ(IoError(), 0) << "this thread's code is untouched";
    RemoveDirectoryA(dir.c_str());
}

TEST(ListReaderTest, FileOpenForWritingIsRefusedWith32)
{
    std::string dir = MakeTempDir("locked");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "list.txt";
    WriteBytes(path, "a.txt\r\n");
    HANDLE hWriter = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hWriter, INVALID_HANDLE_VALUE);

    ListReader reader;
    reader.Open(path);
    EXPECT_EQ(IoError(), 32);
    SetIoError(0);
    // The child of the death test runs with the parent's writer still open.
    EXPECT_EXIT(TvxStringList().LoadFromFile(path), ::testing::ExitedWithCode(32), "");
    CloseHandle(hWriter);

    // Other readers are welcome.
    HANDLE hOtherReader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hOtherReader, INVALID_HANDLE_VALUE);
    TvxStringList list;
    list.LoadFromFile(path);
    EXPECT_EQ(Entries(list), std::vector<std::string>{"a.txt"});
    CloseHandle(hOtherReader);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(ListReaderDeathTest, MissingFileEndsWith2AndMissingFolderWith3)
{
    std::string dir = MakeTempDir("missing");
    ASSERT_FALSE(dir.empty());
    std::string missingFile = dir + "none.txt";
    std::string missingFolder = dir + "nofolder\\none.txt";
    EXPECT_EXIT(TvxStringList().LoadFromFile(missingFile), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(TvxStringList().LoadFromFile(missingFolder), ::testing::ExitedWithCode(3), "");
    RemoveDirectoryA(dir.c_str());
}

TEST(ListReaderDeathTest, IoCheckEndsWithThePendingCode)
{
    auto check = [] {
        SetIoError(1234);
        IoCheck();
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(1234), "");
    IoCheck();
}

TEST(ListReaderDeathTest, LongNameIsNeverCutTo259Characters)
{
    std::string dir = MakeTempDir("long");
    ASSERT_FALSE(dir.empty());
    ASSERT_LT(dir.size(), 200u);
    // A file stands at the first 259 characters of the long name.
    std::string cut = dir + Fill(259 - dir.size(), 'n');
    std::string longName = cut + Fill(300 - cut.size(), 'm');
    ASSERT_EQ(cut.size(), 259u);
    WriteBytes(cut, "wrong.txt\r\n");
    ASSERT_NE(GetFileAttributesA(cut.c_str()), INVALID_FILE_ATTRIBUTES);

    // What the system itself says to the whole name.
    HANDLE h = CreateFileA(longName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD systemCode = GetLastError();
    ASSERT_EQ(h, INVALID_HANDLE_VALUE);
    ASSERT_NE(systemCode, 0u);

    ListReader reader;
    reader.Open(longName);
    EXPECT_EQ(IoError(), static_cast<long>(systemCode));
    SetIoError(0);
    EXPECT_EXIT(TvxStringList().LoadFromFile(longName),
                ::testing::ExitedWithCode(static_cast<int>(systemCode)), "");
    DeleteFileA(cut.c_str());
    RemoveDirectoryA(dir.c_str());
}

}
