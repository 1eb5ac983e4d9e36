#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

#include "VXLib/vxStringList.h"
#include "runtime/ListReader.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::wstring> Entries(const TvxStringList& list)
{
    std::vector<std::wstring> result;
    for (std::int32_t i = 0; i < list.Count; ++i)
        result.push_back(list.GetString(i));
    return result;
}

std::vector<std::wstring> LoadBytes(const std::wstring& path, const std::string& bytes,
                                    int codePage = DetectCodePage)
{
    WriteBytes(path, bytes);
    TvxStringList list;
    list.LoadFromFile(path, codePage);
    return Entries(list);
}

// The entries of the file read with SkipBlanksAtEnd, ReadRest and NextLine;
// from the entry first on, every second one is passed over with NextLine
// alone (first 2: none).
std::vector<std::wstring> ReadStepByStep(const std::wstring& path, int codePage, int first)
{
    std::vector<std::wstring> result;
    ListReader reader;
    reader.Open(path, codePage);
    for (int i = 0; !reader.SkipBlanksAtEnd(); ++i) {
        if (i % 2 != first)
            result.push_back(reader.ReadRest());
        reader.NextLine();
    }
    reader.Close();
    return result;
}

std::vector<std::wstring> EverySecond(const std::vector<std::wstring>& entries, int first)
{
    std::vector<std::wstring> result;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (static_cast<int>(i % 2) != first)
            result.push_back(entries[i]);
    return result;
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

// Rows with zero bytes are read as ANSI: zero bytes may be taken for the
// marks of UTF-16 (the encoding tests cover that).
struct TReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> entries;
    int codePage = DetectCodePage;
};

// length copies of c: lines that reach a given offset of the read blocks.
std::string Fill(std::size_t length, char c = 'x')
{
    return std::string(length, c);
}
std::wstring WFill(std::size_t length, wchar_t c = L'x')
{
    return std::wstring(length, c);
}
const std::size_t Block = ListBlockSize;

TEST(ListReaderTest, LinesBecomeEntriesByTheListFileRules)
{
    const std::string bom = "\xEF\xBB\xBF";
    const TReadCase cases[] = {
        {"CR LF after every line", "a.txt\r\nb.txt\r\n", {L"a.txt", L"b.txt"}},
        {"no break after the last line", "a.txt\r\nb.txt", {L"a.txt", L"b.txt"}},
        {"blanks, empty line and tab before entries", "  a.txt\r\n\r\n\tb.txt", {L"a.txt", L"b.txt"}},
        {"lone CR ends a line", "a.txt\rb.txt", {L"a.txt", L"b.txt"}},
        {"stray CR between lines", "a.txt\r\r\r\nb.txt\r\n", {L"a.txt", L"b.txt"}},
        {"lone LF ends a line", "a.txt\nb.txt\n", {L"a.txt", L"b.txt"}},
        {"LF lines, no break after the last", "a.txt\nb b.txt", {L"a.txt", L"b b.txt"}},
        {"LF CR is two line ends", "a\n\rb", {L"a", L"b"}},
        {"LF LF: the empty line gives nothing", "a\n\nb\n", {L"a", L"b"}},
        {"CR, LF and CR LF mixed", "a\rb\nc\r\nd\n\re", {L"a", L"b", L"c", L"d", L"e"}},
        {"blanks after an LF are skipped", "a.txt\n  \tb.txt", {L"a.txt", L"b.txt"}},
        {"trailing blanks before an LF are kept", "a.txt  \nb", {L"a.txt  ", L"b"}},
        {"SUB right after LF", B({"a.txt", LF, SUB, "b.txt"}), {L"a.txt"}},
        {"SUB ends the list mid-line", B({"a.txt", SUB, "b.txt"}), {L"a.txt"}},
        {"SUB after a line break", B({"a.txt\r\n", SUB, "b.txt\r\n"}), {L"a.txt"}},
        {"SUB right after CR", B({"a.txt", CR, SUB, "b.txt"}), {L"a.txt"}},
        {"SUB at the start", B({SUB, "a.txt\r\n"}), {}},
        {"trailing blanks are kept", "a.txt   \r\n", {L"a.txt   "}},
        {"blanks inside an entry are kept", "my file.txt\tx\r\n", {L"my file.txt\tx"}},
        {"empty file", "", {}},
        {"file of blanks (ANSI)", B({"  \t\r\n\r\n \n\r", NUL, "\x01\x1F "}), {}, CP_ACP},
        {"zero byte is a blank before an entry (ANSI)", B({NUL, NUL, "a.txt"}), {L"a.txt"}, CP_ACP},
        {"zero byte inside an entry is kept (ANSI)", B({"a", NUL, "b\r\n"}),
         {std::wstring(L"a\0b", 3)}, CP_ACP},
        {"control bytes before an entry are skipped", B({"\x01\x02\x1B\x1F", "a"}), {L"a"}},
        {"UTF-8 byte-order mark is no part of the first entry", bom + "a.txt\r\nb.txt",
         {L"a.txt", L"b.txt"}},
        {"bytes above 127 of no valid UTF-8 are ANSI", "\xE9t\xE9.txt\r\n\xA0x\r\n\xFF",
         {L"\u00E9t\u00E9.txt", L"\u00A0x", L"\u00FF"}},
        {"duplicates kept in file order", "b\r\na\r\nb\r\n", {L"b", L"a", L"b"}},
        {"1000-character line", Fill(1000) + "\r\ny", {WFill(1000), L"y"}},
        {"entry across three blocks", Fill(2 * Block + 300, 'q'), {WFill(2 * Block + 300, L'q')}},
        {"CR LF split across the block boundary", Fill(Block - 1) + "\r\nnext", {WFill(Block - 1), L"next"}},
        {"CR LF just before the block boundary", Fill(Block - 2) + "\r\nnext", {WFill(Block - 2), L"next"}},
        {"lone CR at the block boundary", Fill(Block - 1) + "\rnext", {WFill(Block - 1), L"next"}},
        {"CR as the last byte of a full block", Fill(Block - 1) + "\r", {WFill(Block - 1)}},
        {"lone LF at the block boundary", Fill(Block - 1) + "\nnext", {WFill(Block - 1), L"next"}},
        {"LF opening the second block", Fill(Block) + "\nnext", {WFill(Block), L"next"}},
        {"line passed over across the block boundary, then LF", B({"a\n", Fill(Block - 3, 'p'), "\nb"}),
         {L"a", WFill(Block - 3, L'p'), L"b"}},
        {"file of exactly one block", Fill(Block), {WFill(Block)}},
        {"entry starting in the second block", Fill(Block, ' ') + "a.txt", {L"a.txt"}},
        {"blanks across the block boundary", "a\r\n" + Fill(Block + 200, ' ') + "b", {L"a", L"b"}},
        {"SUB at the block boundary", B({Fill(Block), SUB, "b"}), {WFill(Block)}},
        {"SUB opening the second block", B({"a\r\n", Fill(Block - 3, ' '), SUB, "b"}), {L"a"}},
        {"line passed over across the block boundary, then CR LF across it",
         B({"a\r\n", Fill(Block - 4, 'p'), "\r\nb\r\n"}), {L"a", WFill(Block - 4, L'p'), L"b"}},
        {"blank run ending at the block boundary", "a\r\n" + Fill(Block - 3, ' ') + "b",
         {L"a", L"b"}},
        {"entry ending at the block boundary, CR opening the next",
         "a\r\n" + Fill(Block - 3, 'e') + "\rb", {L"a", WFill(Block - 3, L'e'), L"b"}},
    };
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"reader"));
    std::wstring dir = temp.PathW();
    std::wstring path = dir + L"list.txt";
    for (const TReadCase& c : cases) {
        EXPECT_EQ(LoadBytes(path, c.bytes, c.codePage), c.entries) << "row: " << c.name;
        // The reader's single steps give the same, also when a line is
        // passed over without being read.
        for (int first : {2, 0, 1})
            EXPECT_EQ(ReadStepByStep(path, c.codePage, first), EverySecond(c.entries, first))
                << "row: " << c.name << ", step by step, passing over from " << first;
    }
}

TEST(ListReaderTest, ManyLinesComeInFileOrder)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"order"));
    std::wstring dir = temp.PathW();
    std::string bytes;
    std::vector<std::wstring> expected;
    for (int i = 0; i < 700; ++i) {
        // Lines of varying length and ends, so that every offset of the
        // block is a line end somewhere.
        std::string line = "f" + std::to_string(i) + Fill(i % 37, 'z');
        expected.push_back(Wide(line));
        const char* ends[] = {"\r", "\r\n", "\n"};
        bytes += line + ends[i % 3];
        if (i % 5 == 0)
            bytes += " \t\r\n";
    }
    std::wstring path = dir + L"many.txt";
    EXPECT_EQ(LoadBytes(path, bytes), expected);
}

TEST(ListReaderTest, EndMarkIsNeverConsumed)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"endmark"));
    std::wstring dir = temp.PathW();
    std::wstring path = dir + L"list.txt";
    WriteBytes(path, B({"ab", SUB, "cd"}));
    ListReader reader;
    reader.Open(path);
    ASSERT_EQ(IoError(), 0);
    EXPECT_FALSE(reader.SkipBlanksAtEnd());
    EXPECT_EQ(reader.ReadRest(), L"ab");
    EXPECT_EQ(reader.ReadRest(), L"");
    reader.NextLine();
    EXPECT_TRUE(reader.SkipBlanksAtEnd());
    EXPECT_TRUE(reader.SkipBlanksAtEnd());
    EXPECT_EQ(reader.ReadRest(), L"");
    reader.Close();
    EXPECT_EQ(IoError(), 0);
}

TEST(ListReaderTest, ListInAFolderOfAnyScriptOpens)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"Ωμέγα 日本 папка"));
    std::wstring dir = temp.PathW();
    std::wstring path = dir + L"список 😀.lst";
    EXPECT_EQ(LoadBytes(path, "a.txt\r\nb.txt"), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
}

struct TPipeServer {
    HANDLE hPipe;
    std::string bytes;
    std::size_t chunk;  // bytes per write
};

DWORD WINAPI ServePipe(void* param)
{
    TPipeServer* server = static_cast<TPipeServer*>(param);
    if (ConnectNamedPipe(server->hPipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        for (std::size_t at = 0; at < server->bytes.size(); at += server->chunk) {
            DWORD n = static_cast<DWORD>(std::min(server->chunk, server->bytes.size() - at));
            DWORD written = 0;
            if (!WriteFile(server->hPipe, server->bytes.data() + at, n, &written, nullptr))
                break;
        }
        FlushFileBuffers(server->hPipe);
    }
    // The close is the end of the data that the reader must see.
    CloseHandle(server->hPipe);
    return 0;
}

// A pipe cannot be read twice: the reader keeps every byte it took while
// looking for the encoding, also past the first block, and decodes them.
TEST(ListReaderTest, ClosedPipeCountsAsTheEndOfTheData)
{
    const std::string beyond = Fill(ListBlockSize + 100, 'a');
    const std::wstring wideBeyond = WFill(ListBlockSize + 100, L'a');
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t chunk;
        std::vector<std::wstring> entries;
    };
    const Case cases[] = {
        {"ANSI, one write", "a.txt\r\n" + Fill(150, 'p') + "\r\nlast", 1 << 20,
         {L"a.txt", WFill(150, L'p'), L"last"}},
        {"UTF-8 whose first high byte comes after the first block",
         beyond + "\r\n" + Utf8(L"café Ωμέγα.txt") + "\r\nlast", 4096, {wideBeyond, L"café Ωμέγα.txt", L"last"}},
        {"UTF-8 in the first block, an invalid byte after it: all ANSI",
         Utf8(L"café.txt") + "\r\n" + beyond + "\r\nna\xEFve.txt", 4096,
         {L"caf\u00C3\u00A9.txt", wideBeyond, L"na\u00EFve.txt"}},
        {"UTF-16 LE with its mark, odd pieces", "\xFF\xFE" + Utf16LEBytes(wideBeyond + L"\r\nΩμέγα 😀.txt"),
         1001, {wideBeyond, L"Ωμέγα 😀.txt"}},
    };
    for (const Case& c : cases) {
        std::wstring name = L"\\\\.\\pipe\\zembra-reader-" + std::to_wstring(GetCurrentProcessId());
        TPipeServer server;
        server.hPipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                        1, 4096, 4096, 0, nullptr);
        ASSERT_NE(server.hPipe, INVALID_HANDLE_VALUE) << c.name;
        server.bytes = c.bytes;
        server.chunk = c.chunk;
        THandleOwner hThread(CreateThread(nullptr, 0, ServePipe, &server, 0, nullptr));
        ASSERT_TRUE(hThread.Valid());

        TvxStringList list;
        list.LoadFromFile(name);
        EXPECT_EQ(Entries(list), c.entries) << c.name;
        EXPECT_EQ(IoError(), 0) << c.name;
        EXPECT_EQ(WaitForSingleObject(hThread.Get(), 10000), WAIT_OBJECT_0) << c.name;
    }
}

DWORD WINAPI OpenMissingFile(void* param)
{
    ListReader reader;
    reader.Open(static_cast<const wchar_t*>(param));
    return static_cast<DWORD>(IoError());
}

TEST(ListReaderTest, IoErrorIsHeldPerThread)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"thread"));
    std::wstring dir = temp.PathW();
    std::wstring missing = dir + L"missing.txt";
    ASSERT_EQ(IoError(), 0);
    THandleOwner hThread(CreateThread(nullptr, 0, OpenMissingFile, &missing[0], 0, nullptr));
    ASSERT_TRUE(hThread.Valid());
    WaitForSingleObject(hThread.Get(), 10000);
    DWORD threadError = 0;
    GetExitCodeThread(hThread.Get(), &threadError);
    EXPECT_EQ(threadError, 2u) << "the other thread saw its own failure";
    EXPECT_EQ(IoError(), 0) << "this thread's code is untouched";
}

TEST(ListReaderTest, FileOpenForWritingIsRefusedWith32)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"locked"));
    std::wstring dir = temp.PathW();
    std::wstring path = dir + L"list.txt";
    WriteBytes(path, "a.txt\r\n");
    THandleOwner hWriter(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(hWriter.Valid());

    ListReader reader;
    reader.Open(path);
    EXPECT_EQ(IoError(), 32);
    SetIoError(0);
    // The child of the death test runs with the parent's writer still open.
    EXPECT_EXIT(TvxStringList().LoadFromFile(path), ::testing::ExitedWithCode(32), "");
    hWriter.Reset();

    // Other readers are welcome.
    THandleOwner hOtherReader(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(hOtherReader.Valid());
    TvxStringList list;
    list.LoadFromFile(path);
    EXPECT_EQ(Entries(list), std::vector<std::wstring>{L"a.txt"});
}

// The handle of this process, other than mine, that opens the same file as
// mine; null when there is none.
HANDLE OtherHandleOfTheFile(HANDLE mine)
{
    BY_HANDLE_FILE_INFORMATION want;
    if (!GetFileInformationByHandle(mine, &want))
        return nullptr;
    for (UINT_PTR value = 4; value < 0x10000; value += 4) {
        HANDLE h = reinterpret_cast<HANDLE>(value);
        DWORD flags;
        BY_HANDLE_FILE_INFORMATION info;
        if (h == mine || !GetHandleInformation(h, &flags) || GetFileType(h) != FILE_TYPE_DISK ||
            !GetFileInformationByHandle(h, &info))
            continue;
        if (info.dwVolumeSerialNumber == want.dwVolumeSerialNumber &&
            info.nFileIndexHigh == want.nFileIndexHigh && info.nFileIndexLow == want.nFileIndexLow)
            return h;
    }
    return nullptr;
}

// Opens the list, protects the reader's handle of it from being closed and
// closes the reader, which keeps the failed close in IoError. Returns that
// handle, still protected and open, or null when it was not found.
HANDLE CloseWithItsHandleProtected(const std::wstring& path)
{
    THandleOwner mine(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ListReader reader;
    reader.Open(path);
    HANDLE its = mine.Valid() && IoError() == 0 ? OtherHandleOfTheFile(mine.Get()) : nullptr;
    if (its && !SetHandleInformation(its, HANDLE_FLAG_PROTECT_FROM_CLOSE,
                                     HANDLE_FLAG_PROTECT_FROM_CLOSE))
        its = nullptr;
    reader.Close();
    return its;
}

TEST(ListReaderTest, AFailedCloseIsTheListsErrorAndIoCheckEndsWithIt)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"close"));
    std::wstring path = temp.PathW() + L"list.txt";
    WriteBytes(path, "a.txt\r\n");
    // What the system says when asked to close a handle protected from it.
    THandleOwner probe(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(probe.Valid());
    ASSERT_TRUE(SetHandleInformation(probe.Get(), HANDLE_FLAG_PROTECT_FROM_CLOSE,
                                     HANDLE_FLAG_PROTECT_FROM_CLOSE));
    ASSERT_FALSE(CloseHandle(probe.Get())) << "a handle protected from closing was closed";
    const long refused = static_cast<long>(GetLastError());
    ASSERT_NE(refused, 0);
    SetHandleInformation(probe.Get(), HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);

    HANDLE its = CloseWithItsHandleProtected(path);
    ASSERT_NE(its, nullptr) << "the reader's handle of the list was not found";
    EXPECT_EQ(IoError(), refused);
    SetIoError(0);
    // The reader gave the handle up with the failed close.
    SetHandleInformation(its, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    EXPECT_TRUE(CloseHandle(its));
    // A reader with no file open has nothing to close.
    ListReader().Close();
    EXPECT_EQ(IoError(), 0);

    auto closeAndCheck = [&path] {
        CloseWithItsHandleProtected(path);
        IoCheck();
    };
    EXPECT_EXIT(closeAndCheck(), ::testing::ExitedWithCode(static_cast<int>(refused)), "");
}

TEST(ListReaderDeathTest, MissingFileEndsWith2AndMissingFolderWith3)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"missing"));
    std::wstring dir = temp.PathW();
    const std::wstring missingFiles[] = {dir + L"none.txt", dir + L"κανένα 😀.txt"};
    const std::wstring missingFolders[] = {dir + L"nofolder\\none.txt", dir + L"φάκελος\\κανένα.txt"};
    for (const std::wstring& name : missingFiles)
        EXPECT_EXIT(TvxStringList().LoadFromFile(name), ::testing::ExitedWithCode(2), "") << name;
    for (const std::wstring& name : missingFolders)
        EXPECT_EXIT(TvxStringList().LoadFromFile(name), ::testing::ExitedWithCode(3), "") << name;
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

// The notice gets the pending code, and the end follows it.
void NoticeToStderr(long code)
{
    std::fprintf(stderr, "notice of %ld\n", code);
    std::fflush(stderr);
}

TEST(ListReaderDeathTest, IoCheckGivesTheNoticeTheCodeThenEnds)
{
    auto check = [] {
        SetIoFailureNotice(NoticeToStderr);
        TvxStringList().LoadFromFile(L"C:\\no such folder\\x.lst");
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(3), "notice of 3");
}

TEST(ListReaderDeathTest, LongNameIsNeverCutTo259Characters)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"long"));
    std::wstring dir = temp.PathW();
    ASSERT_LT(dir.size(), 200u);
    // A file stands at the first 259 characters of the long name.
    std::wstring cut = dir + WFill(259 - dir.size(), L'n');
    std::wstring longName = cut + WFill(300 - cut.size(), L'm');
    ASSERT_EQ(cut.size(), 259u);
    WriteBytes(cut, "wrong.txt\r\n");
    ASSERT_NE(GetFileAttributesW(cut.c_str()), INVALID_FILE_ATTRIBUTES);

    // What the system itself says to the whole name.
    HANDLE h = CreateFileW(longName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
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
}

}
