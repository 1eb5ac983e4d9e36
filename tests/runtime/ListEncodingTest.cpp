// How the list reader turns a file's bytes into text: the byte-order marks,
// the zero bytes of UTF-16, the validity of UTF-8, the ANSI code page, a
// code page given by /C, and sequences that straddle the read blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

#include "VXLib/vxStringList.h"
#include "runtime/ListReader.h"
#include "support/TestSupport.h"

namespace {

const std::string LeMark = "\xFF\xFE", BeMark = "\xFE\xFF", U8Mark = "\xEF\xBB\xBF";
const std::string NUL(1, '\0'), SUB = "\x1A";
const std::size_t Block = ListBlockSize;

std::string Le(const std::wstring& text) { return Utf16LEBytes(text); }

std::string Be(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text) {
        bytes += static_cast<char>((c >> 8) & 0xFF);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}

std::string Ansi(const std::wstring& text) { return BytesIn(CP_ACP, text); }

std::string Fill(std::size_t n, char c = 'x') { return std::string(n, c); }
std::wstring WFill(std::size_t n, wchar_t c = L'x') { return std::wstring(n, c); }
std::wstring W(const wchar_t* text, std::size_t n) { return std::wstring(text, n); }
std::wstring Repeat(const std::wstring& text, std::size_t n)
{
    std::wstring result;
    for (std::size_t i = 0; i < n; ++i)
        result += text;
    return result;
}
const std::wstring NUL16(1, L'\0');

struct TDecodeCase {
    std::string name;
    std::string bytes;
    int codePage;  // DetectCodePage, or the /C value
    UINT chosen;
    std::vector<std::wstring> entries;
};

class ListEncodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.Make(L"encoding"));
        dir = temp.PathW();
        path = dir + L"list.lst";
    }
    // The code page the reader settles on for bytes.
    UINT ChosenCodePage(const std::string& bytes, int codePage)
    {
        WriteBytes(path, bytes);
        ListReader reader;
        reader.Open(path, codePage);
        EXPECT_EQ(IoError(), 0);
        UINT chosen = reader.CodePage();
        reader.Close();
        return chosen;
    }
    // The entries the string list loads from bytes.
    std::vector<std::wstring> Load(const std::string& bytes, int codePage)
    {
        WriteBytes(path, bytes);
        TvxStringList list;
        list.LoadFromFile(path, codePage);
        std::vector<std::wstring> entries;
        for (std::int32_t i = 0; i < list.Count; ++i)
            entries.push_back(list.GetString(i));
        return entries;
    }
    void ExpectDecodes(const TDecodeCase& c)
    {
        EXPECT_EQ(ChosenCodePage(c.bytes, c.codePage), c.chosen) << "row: " << c.name;
        EXPECT_EQ(Load(c.bytes, c.codePage), c.entries) << "row: " << c.name;
    }
    TTempDir temp;
    std::wstring dir;
    std::wstring path;
};

const int Detect = DetectCodePage;

const std::wstring Names = L"Ωmega.txt\r\nПривет мир.txt\r\n日本語.txt\r\n😀 party.txt\r\n";
const std::vector<std::wstring> NameEntries = {L"Ωmega.txt", L"Привет мир.txt", L"日本語.txt",
                                               L"😀 party.txt"};
// CJK names, whose characters give no zero byte (but 一, U+4E00, gives one
// at the other offset): only the line ends, the folder and the extension do.
const std::wstring CjkNames =
    L"東京旅行の写真一枚目\r\n写真.jpg\r\nC:\\文書\\報告書\r\n日本語\r\n";
const std::vector<std::wstring> CjkEntries = {L"東京旅行の写真一枚目", L"写真.jpg",
                                              L"C:\\文書\\報告書", L"日本語"};

TEST_F(ListEncodingTest, DetectionFollowsTheMarkTheZeroBytesAndTheValidityOfUtf8)
{
    const TDecodeCase cases[] = {
        {"mark FF FE: UTF-16 LE", LeMark + Le(Names), Detect, 1200, NameEntries},
        {"mark FE FF: UTF-16 BE", BeMark + Be(Names), Detect, 1201, NameEntries},
        {"mark EF BB BF: UTF-8", U8Mark + Utf8(Names), Detect, CP_UTF8, NameEntries},
        {"UTF-8 mark before ASCII only", U8Mark + "a.txt", Detect, CP_UTF8, {L"a.txt"}},
        {"mark, then a blank line", LeMark + Le(L"\r\n a.txt"), Detect, 1200, {L"a.txt"}},
        {"only the LE mark", LeMark, Detect, 1200, {}},
        {"only the BE mark", BeMark, Detect, 1201, {}},
        {"only the UTF-8 mark", U8Mark, Detect, CP_UTF8, {}},
        {"one mark is dropped, a second U+FEFF stays", LeMark + Le(L"\uFEFFa"), Detect, 1200,
         {L"\uFEFFa"}},
        {"UTF-8 mark twice", U8Mark + U8Mark + "a", Detect, CP_UTF8, {L"\uFEFFa"}},
        {"no mark, UTF-16 LE", Le(Names), Detect, 1200, NameEntries},
        {"no mark, UTF-16 BE", Be(Names), Detect, 1201, NameEntries},
        {"no mark, LE, first character U+0100", Le(L"\u0100x.txt\r\nb.txt"), Detect, 1200,
         {L"\u0100x.txt", L"b.txt"}},
        {"no mark, BE, first character U+0100", Be(L"\u0100x.txt\r\nb.txt"), Detect, 1201,
         {L"\u0100x.txt", L"b.txt"}},
        {"no mark, LE with zero bytes on both sides, most at odd offsets",
         Le(L"\u0100\u0101\u0102.txt"), Detect, 1200, {L"\u0100\u0101\u0102.txt"}},
        {"no mark, BE with zero bytes on both sides, most at even offsets",
         Be(L"\u0100\u0101\u0102.txt"), Detect, 1201, {L"\u0100\u0101\u0102.txt"}},
        // Three zero bytes at even offsets and one at an odd one: the
        // majority says big-endian, whatever the writer meant.
        {"the majority of the zero bytes decides", Le(L"\u0100\u0200\u0300a"), Detect, 1201,
         {L"\u6100"}},
        {"no mark, UTF-16 LE of CJK names", Le(CjkNames), Detect, 1200, CjkEntries},
        {"no mark, UTF-16 BE of CJK names", Be(CjkNames), Detect, 1201, CjkEntries},
        {"no mark, one long CJK name and CR LF, LE", Le(L"東京旅行の写真一枚目\r\n"), Detect, 1200,
         {L"東京旅行の写真一枚目"}},
        {"no mark, one long CJK name and CR LF, BE", Be(L"東京旅行の写真一枚目\r\n"), Detect, 1201,
         {L"東京旅行の写真一枚目"}},
        {"no mark, one entry without a line end, LE", Le(L"a.txt"), Detect, 1200, {L"a.txt"}},
        {"no mark, one entry without a line end, BE", Be(L"日本語.txt"), Detect, 1201, {L"日本語.txt"}},
        {"no mark, UTF-16 LE with LF lines", Le(L"a.txt\nб.txt\n"), Detect, 1200, {L"a.txt", L"б.txt"}},
        {"no mark, UTF-16 BE with LF lines", Be(L"日本.txt\nb.txt"), Detect, 1201, {L"日本.txt", L"b.txt"}},
        {"one zero byte in an ANSI list is no UTF-16", "a.txt\r\nb" + NUL + "b.txt\r\nc\xE9.txt",
         Detect, CP_ACP, {L"a.txt", W(L"b\0b.txt", 7), L"c\u00E9.txt"}},
        {"one zero byte in a UTF-8 list is no UTF-16", Utf8(L"café.txt\r\nb") + NUL + Utf8(L"b.txt\r\nΩ.txt"),
         Detect, CP_UTF8, {L"café.txt", W(L"b\0b.txt", 7), L"Ω.txt"}},
        {"one zero byte in a file of a few bytes", "ab" + NUL + "cd.txt\r\n", Detect, CP_ACP,
         {W(L"ab\0cd.txt", 9)}},
        {"one zero byte at byte 511", Fill(511, 'a') + NUL, Detect, CP_ACP, {WFill(511, L'a') + NUL16}},
        {"zero bytes at both offsets alike are no UTF-16", "a.txt\r\n" + std::string(8, '\0') + "b.txt",
         Detect, CP_ACP, {L"a.txt", L"b.txt"}},
        // 3 at even offsets, 2 at odd ones: not twice as many.
        {"zero bytes at one offset must be twice those at the other", Le(L"\u0100\u0200\u0300ab"),
         Detect, CP_ACP, {W(L"a\0b\0", 4)}},
        // 256 units in the first 512 bytes: 32 zero bytes are one in eight.
        {"zero bytes up to byte 511 count, one unit in eight is enough",
         Fill(448, 'a') + Le(WFill(32, L'b') + L"\r\nc"), Detect, 1200,
         {WFill(224, L'\u6161') + WFill(32, L'b'), L"c"}},
        {"31 zero bytes in 256 units are too few", Fill(450, 'a') + Le(WFill(31, L'b')) + "\r\nc", Detect,
         CP_ACP, {WFill(450, L'a') + Repeat(W(L"b\0", 2), 31), L"c"}},
        {"zero bytes only from byte 512 on: no UTF-16", Fill(512, 'a') + "\r\nb" + NUL + "c", Detect,
         CP_ACP, {WFill(512, L'a'), W(L"b\0c", 3)}},
        {"valid UTF-8 without a mark", Utf8(Names), Detect, CP_UTF8, NameEntries},
        {"valid UTF-8 whose first high byte is past the first block",
         Fill(Block + 10, 'a') + "\r\n" + Utf8(L"café"), Detect, CP_UTF8,
         {WFill(Block + 10, L'a'), L"café"}},
        {"invalid UTF-8 is ANSI", "caf\xE9.txt\r\n\xCE\xA9.txt", Detect, CP_ACP,
         {L"caf\u00E9.txt", L"\u00CE\u00A9.txt"}},
        {"ANSI bytes without a character keep their values", "\x80\x81\x8D\x8F\x90\x9D\x9F.txt",
         Detect, CP_ACP, {L"\u20AC\u0081\u008D\u008F\u0090\u009D\u0178.txt"}},
        {"an overlong form is no UTF-8", "\xC0\xAF.txt", Detect, CP_ACP, {L"\u00C0\u00AF.txt"}},
        {"an encoded surrogate is no UTF-8", "\xED\xA0\x80.txt", Detect, CP_ACP,
         {L"\u00ED\u00A0\u20AC.txt"}},
        {"a value past U+10FFFF is no UTF-8", "\xF4\x90\x80\x80", Detect, CP_ACP,
         {L"\u00F4\u0090\u20AC\u20AC"}},
        {"a sequence cut by the end of the file is no UTF-8", Utf8(L"café") + "\xC3", Detect, CP_ACP,
         {L"caf\u00C3\u00A9\u00C3"}},
        {"a sequence cut by the end mark is no UTF-8", "caf\xC3" + SUB + "\xA9", Detect, CP_ACP,
         {L"caf\u00C3"}},
        {"bytes after the end mark do not count", Utf8(L"café") + SUB + "\xFF", Detect, CP_UTF8,
         {L"café"}},
        {"pure ASCII is ANSI", "a.txt\r\nb.txt", Detect, CP_ACP, {L"a.txt", L"b.txt"}},
    };
    for (const TDecodeCase& c : cases)
        ExpectDecodes(c);
}

// A UTF-8 sequence or a surrogate pair that the block boundary cuts is
// put together again; and the choice between UTF-8 and ANSI holds for the
// whole file, also when the deciding byte comes after the first block.
TEST_F(ListEncodingTest, SequencesAcrossTheReadBlocksAreWhole)
{
    std::vector<TDecodeCase> cases;
    for (const wchar_t* ch : {L"é", L"日", L"😀"}) {
        std::size_t length = Utf8(ch).size();
        for (std::size_t k = 1; k < length; ++k)
            cases.push_back({"UTF-8 " + Utf8(ch) + ", " + std::to_string(k) + " of " +
                                 std::to_string(length) + " bytes in the first block",
                             Fill(Block - k) + Utf8(ch) + ".txt", Detect, CP_UTF8,
                             {WFill(Block - k) + ch + L".txt"}});
    }
    // The mark takes one unit: unit i of the text stands at byte 2 + 2i.
    const std::wstring pairFirst = WFill(Block / 2 - 2) + L"😀.txt";
    const std::wstring pairNoMark = WFill(Block / 2 - 1) + L"😀.txt";
    cases.push_back({"UTF-16 LE pair across the blocks", LeMark + Le(pairFirst), Detect, 1200,
                     {pairFirst}});
    cases.push_back({"UTF-16 BE pair across the blocks", BeMark + Be(pairFirst), Detect, 1201,
                     {pairFirst}});
    cases.push_back({"UTF-16 LE without mark, pair across the blocks", Le(pairNoMark), Detect, 1200,
                     {pairNoMark}});
    // The first block holds Block / 2 - 1 units after the mark.
    const std::size_t units = Block / 2 - 1;
    cases.push_back({"UTF-16 LE CR in the first block, LF in the second",
                     LeMark + Le(WFill(units - 1) + L"\r\nnext"), Detect, 1200,
                     {WFill(units - 1), L"next"}});
    cases.push_back({"UTF-16 BE entry ending at the block boundary, CR opening the next",
                     BeMark + Be(WFill(units) + L"\rnext"), Detect, 1201, {WFill(units), L"next"}});
    cases.push_back({"UTF-16 LE blanks up to the block boundary", LeMark + Le(WFill(units, L' ') + L"a"),
                     Detect, 1200, {L"a"}});
    cases.push_back({"UTF-16 LE end mark opening the second block",
                     LeMark + Le(L"a\r" + WFill(units - 2, L' ') + L"\x1A" L"b"), Detect, 1200, {L"a"}});
    cases.push_back({"UTF-8 in the first block, an invalid byte in the second: all ANSI",
                     Utf8(L"café") + "\r\n" + Fill(Block) + "\r\n\xE9t\xE9", Detect, CP_ACP,
                     {L"caf\u00C3\u00A9", WFill(Block), L"\u00E9t\u00E9"}});
    cases.push_back({"a sequence across the blocks that is invalid: all ANSI",
                     Utf8(L"é") + Fill(Block - 3) + "\xC3(", Detect, CP_ACP,
                     {L"\u00C3\u00A9" + WFill(Block - 3) + L"\u00C3("}});
    cases.push_back({"/C:65001, an invalid sequence across the blocks", Fill(Block - 1) + "\xC3(",
                     65001, 65001, {WFill(Block - 1) + L"\uFFFD("}});
    cases.push_back({"UTF-16 LE LF as the first unit of the second block",
                     LeMark + Le(WFill(units) + L"\nnext"), Detect, 1200, {WFill(units), L"next"}});
    cases.push_back({"UTF-8 LF at the block boundary, then a sequence",
                     Fill(Block - 1) + "\n" + Utf8(L"é"), Detect, CP_UTF8, {WFill(Block - 1), L"é"}});
    cases.push_back({"/C:932, LF lines across the blocks",
                     Fill(Block - 2) + "\n\x93\xFA\nb", 932, 932, {WFill(Block - 2), L"日", L"b"}});
    cases.push_back({"/C:932, a double-byte character across the blocks",
                     Fill(Block - 1) + "\x93\xFA\r\nb", 932, 932, {WFill(Block - 1) + L"日", L"b"}});
    for (const TDecodeCase& c : cases)
        ExpectDecodes(c);
}

// The validity of UTF-8 is judged on every byte wherever it stands: a high
// byte, an invalid byte or the end mark at any offset in a run of ASCII.
TEST_F(ListEncodingTest, Utf8CheckSeesEveryByteOfAsciiRuns)
{
    std::vector<TDecodeCase> cases;
    for (std::size_t k = 0; k < 9; ++k) {
        std::string at = ", after " + std::to_string(k) + " ASCII bytes";
        cases.push_back({"a sequence" + at, Fill(k, 'a') + Utf8(L"é") + Fill(9, 'b'), Detect, CP_UTF8,
                         {WFill(k, L'a') + L"é" + WFill(9, L'b')}});
        cases.push_back({"an invalid byte" + at, Fill(k, 'a') + "\xE9" + Fill(9, 'b'), Detect, CP_ACP,
                         {WFill(k, L'a') + L"\u00E9" + WFill(9, L'b')}});
        cases.push_back({"the end mark" + at, Utf8(L"é") + Fill(k, 'a') + SUB + Fill(9, 'b') + "\xFF",
                         Detect, CP_UTF8, {L"é" + WFill(k, L'a')}});
    }
    for (const TDecodeCase& c : cases)
        ExpectDecodes(c);
}

// The list rules on UTF-16 code units: CR, LF and CR LF end a line, the
// units 0 to 32 before an entry are skipped, U+001A ends the list; only the
// whole unit counts, never one of its bytes.
TEST_F(ListEncodingTest, ListRulesApplyToTheCodeUnitsOfUtf16)
{
    std::wstring blanks;
    for (wchar_t u = 0; u <= 32; ++u)
        if (u != 26)
            blanks += u;
    // Units with a byte that alone would be a CR, LF, end mark or blank.
    const std::wstring lookalikes = L"\u0120\u011A\u010D\u010A\u1A00\u0D00\u0A00\u2000.txt";
    const TDecodeCase cases[] = {
        {"U+001A ends the list", LeMark + Le(L"a\x1A b\r\nc"), Detect, 1200, {L"a"}},
        {"U+001A ends a BE list", BeMark + Be(L"a\r\n\x1A" L"b"), Detect, 1201, {L"a"}},
        {"the units 0 to 32 before an entry are skipped", LeMark + Le(blanks + L"x"), Detect, 1200,
         {L"x"}},
        {"CR, CR LF and a lone LF", LeMark + Le(L"a\nb\r\nc\rd\r\r\ne\n\rf\n\ng"), Detect, 1200,
         {L"a", L"b", L"c", L"d", L"e", L"f", L"g"}},
        {"CR, CR LF and a lone LF in BE", BeMark + Be(L"a\nb\r\nc\rd"), Detect, 1201,
         {L"a", L"b", L"c", L"d"}},
        {"trailing blanks before an LF are kept", LeMark + Le(L"a \t\nb"), Detect, 1200, {L"a \t", L"b"}},
        {"units whose bytes look like line ends or blanks, LE", LeMark + Le(lookalikes), Detect, 1200,
         {lookalikes}},
        {"units whose bytes look like line ends or blanks, BE", BeMark + Be(lookalikes), Detect, 1201,
         {lookalikes}},
        {"U+0000 inside an entry is kept", LeMark + Le(W(L"a\0b\r\n", 5)), Detect, 1200,
         {W(L"a\0b", 3)}},
        {"unpaired surrogates pass as they stand", LeMark + Le(L"a\xD800" L"b\r\n\xDC00z\r\n\xDBFF"),
         Detect, 1200, {L"a\xD800" L"b", L"\xDC00z", L"\xDBFF"}},
        {"odd last byte of LE dropped", LeMark + Le(L"a.txt") + "b", Detect, 1200, {L"a.txt"}},
        {"odd last byte of LE without mark dropped", Le(L"a.txt\r\nb") + "c", Detect, 1200,
         {L"a.txt", L"b"}},
        {"odd last byte of BE dropped", BeMark + Be(L"a.txt") + "b", Detect, 1201, {L"a.txt"}},
        {"odd last byte after a CR dropped", LeMark + Le(L"a\r") + "\x0D", Detect, 1200, {L"a"}},
    };
    for (const TDecodeCase& c : cases)
        ExpectDecodes(c);
}

// /C sets the code page and turns detection off; a matching mark is
// dropped, any other mark is text.
TEST_F(ListEncodingTest, GivenCodePageDecidesAndDropsOnlyItsOwnMark)
{
    const TDecodeCase cases[] = {
        {"/C:0 on UTF-8", Utf8(L"café.txt"), 0, 0, {L"caf\u00C3\u00A9.txt"}},
        {"/C:0 keeps the UTF-8 mark as text", U8Mark + "a.txt", 0, 0, {L"\u00EF\u00BB\u00BFa.txt"}},
        {"/C:0 on UTF-16: bytes and mark as ANSI", LeMark + Le(L"a"), 0, 0, {W(L"\u00FF\u00FEa\0", 4)}},
        {"/C:1 is the OEM code page (437)", "\x82t\x82 \x81" "ber.txt", 1, 1, {L"été über.txt"}},
        {"/C:437", "\x82t\x82 \x81" "ber.txt", 437, 437, {L"été über.txt"}},
        {"/C:866", "\x8F\xE0\xA8\xA2\xA5\xE2.txt", 866, 866, {L"Привет.txt"}},
        {"/C:1252", "\x80 \xE9.txt", 1252, 1252, {L"€ é.txt"}},
        {"/C:932", "\x93\xFA\x96\x7B.txt\r\nb", 932, 932, {L"日本.txt", L"b"}},
        {"/C:932 with LF lines", "\x93\xFA\x96\x7B.txt\nb\n\x96\x7B", 932, 932, {L"日本.txt", L"b", L"本"}},
        {"/C:866 with LF lines", "\x8F\xE0\xA8\xA2\xA5\xE2\n.txt", 866, 866, {L"Привет", L".txt"}},
        {"/C:65001 with LF lines", Utf8(L"Ω.txt\nb"), 65001, 65001, {L"Ω.txt", L"b"}},
        {"/C:1200 with LF lines", Le(L"a\nb"), 1200, 1200, {L"a", L"b"}},
        {"/C:65001", Utf8(Names), 65001, 65001, NameEntries},
        {"/C:65001 drops the UTF-8 mark", U8Mark + Utf8(L"Ω.txt"), 65001, 65001, {L"Ω.txt"}},
        {"/C:65001, an invalid byte is U+FFFD", "caf\xE9.txt\r\nb", 65001, 65001,
         {L"caf\uFFFD.txt", L"b"}},
        {"/C:65001, a sequence cut by the end of the file is U+FFFD", "caf\xC3", 65001, 65001,
         {L"caf\uFFFD"}},
        {"/C:1200 without mark", Le(Names), 1200, 1200, NameEntries},
        {"/C:1200 drops the LE mark", LeMark + Le(Names), 1200, 1200, NameEntries},
        {"/C:1200 on bytes that look big-endian", Be(L"ab"), 1200, 1200, {L"\u6100\u6200"}},
        {"/C:1200 on bytes without zero bytes", "abcd", 1200, 1200, {L"\u6261\u6463"}},
        {"/C:1201 without mark", Be(Names), 1201, 1201, NameEntries},
        {"/C:1201 drops the BE mark", BeMark + Be(Names), 1201, 1201, NameEntries},
        {"/C:1201 keeps an LE mark as the unit it reads as", LeMark + Be(L"a.txt"), 1201, 1201,
         {L"\uFFFEa.txt"}},
    };
    for (const TDecodeCase& c : cases)
        ExpectDecodes(c);
}

// Lines of varying length and ends (CR, CR LF, LF) in every encoding, spread over several
// read blocks, come back whole and in order.
TEST_F(ListEncodingTest, ManyLinesInEachEncodingComeInFileOrder)
{
    struct Encoding {
        const char* name;
        int codePage;
        UINT chosen;
        const wchar_t* extra;
        std::string (*bytes)(const std::wstring&);
    };
    const Encoding encodings[] = {
        {"ANSI", Detect, CP_ACP, L"é", Ansi},
        {"UTF-8", Detect, CP_UTF8, L"Ωé日😀", Utf8},
        {"UTF-8 with mark", Detect, CP_UTF8, L"Ωé日😀", [](const std::wstring& t) { return U8Mark + Utf8(t); }},
        {"UTF-16 LE with mark", Detect, 1200, L"Ωé日😀", [](const std::wstring& t) { return LeMark + Le(t); }},
        {"UTF-16 LE", Detect, 1200, L"Ωé日😀", Le},
        {"UTF-16 BE with mark", Detect, 1201, L"Ωé日😀", [](const std::wstring& t) { return BeMark + Be(t); }},
        {"UTF-16 BE", Detect, 1201, L"Ωé日😀", Be},
        {"/C:1201", 1201, 1201, L"Ωé日😀", Be},
        {"/C:932", 932, 932, L"日本", [](const std::wstring& t) { return BytesIn(932, t); }},
    };
    for (const Encoding& e : encodings) {
        std::wstring text;
        std::vector<std::wstring> expected;
        for (int i = 0; i < 3000; ++i) {
            std::wstring line = L"f" + std::to_wstring(i) + WFill(i % 37, L'z') +
                                (i % 4 == 0 ? std::wstring(e.extra) : std::wstring());
            expected.push_back(line);
            const wchar_t* ends[] = {L"\r", L"\r\n", L"\n"};
            text += line + ends[i % 3];
            if (i % 5 == 0)
                text += L" \t\r\n";
        }
        std::string bytes = e.bytes(text);
        ASSERT_GT(bytes.size(), Block) << e.name;
        EXPECT_EQ(ChosenCodePage(bytes, e.codePage), e.chosen) << e.name;
        EXPECT_EQ(Load(bytes, e.codePage), expected) << e.name;
    }
}

TEST(UsableCodePageTest, TheProgramsOwnFourAndWhatTheSystemInstalls)
{
    struct Case {
        UINT codePage;
        bool usable;
    };
    const Case cases[] = {
        {0, true}, {1, true}, {1200, true}, {1201, true}, {65001, true}, {437, true},
        {1252, true}, {866, true}, {932, true},
        {12345, false}, {2, false}, {1202, false}, {0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsableCodePage(c.codePage), c.usable) << "code page " << c.codePage;
}

}
