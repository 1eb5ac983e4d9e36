// Generated list files of random bytes through TvxStringList::LoadFromFile:
// whatever the bytes and the code page they are read in, the load ends and
// its entries are the lines of the file's text, decoded as a whole, before
// the first U+001A, by the list file rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

#include "VXLib/vxStringList.h"
#include "runtime/ListReader.h"
#include "support/TestSupport.h"

namespace {

// Weights of the kinds of byte a file is made of.
struct TByteMix {
    const char* name;
    std::size_t maxLength;
    int cr, lf, sub, nul, blank, control, printable, high, any;
};

const TByteMix Mixes[] = {
    {"line ends, blanks and zero bytes", 700, 14, 14, 2, 8, 14, 4, 40, 4, 0},
    {"stray CRs and LFs between short lines", 400, 30, 30, 1, 4, 10, 2, 20, 3, 0},
    {"long lines", 20000, 1, 2, 0, 1, 10, 1, 80, 5, 0},
    {"no line ends at all", 6000, 0, 4, 0, 3, 10, 3, 75, 5, 0},
    {"every byte value alike", 3000, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"end mark early", 900, 10, 10, 12, 4, 10, 2, 50, 2, 0},
    {"lines across the read blocks", 3 * ListBlockSize, 6, 6, 0, 0, 20, 1, 300, 30, 0},
};
const int FilesPerMix = 60;
const std::uint32_t BaseSeed = 0x5EED0001;

// The standard engines give the same numbers everywhere; the standard
// distributions need not, so the picking is done here.
std::uint32_t Below(std::mt19937& rng, std::uint32_t n) { return rng() % n; }

char RandomByte(std::mt19937& rng, const TByteMix& m)
{
    const int weights[] = {m.cr, m.lf, m.sub, m.nul, m.blank, m.control, m.printable, m.high, m.any};
    int total = 0;
    for (int w : weights)
        total += w;
    int pick = static_cast<int>(Below(rng, static_cast<std::uint32_t>(total)));
    int kind = 0;
    while (pick >= weights[kind])
        pick -= weights[kind++];
    switch (kind) {
    case 0: return '\r';
    case 1: return '\n';
    case 2: return '\x1A';
    case 3: return '\0';
    case 4: return Below(rng, 3) == 0 ? '\t' : ' ';
    case 5: return static_cast<char>(1 + Below(rng, 31));
    case 6: return static_cast<char>(33 + Below(rng, 94));
    case 7: return static_cast<char>(128 + Below(rng, 128));
    default: return static_cast<char>(Below(rng, 256));
    }
}

std::string RandomFile(std::mt19937& rng, const TByteMix& m)
{
    // Lengths spread over the whole range, so that files end at every
    // offset of the reader's blocks.
    std::size_t length = Below(rng, static_cast<std::uint32_t>(m.maxLength + 1));
    std::string bytes;
    bytes.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes += RandomByte(rng, m);
    return bytes;
}

// The code pages each file is read in: the detected one, ANSI, UTF-8,
// UTF-16 LE and BE, and a double-byte one.
const int CodePages[] = {DetectCodePage, 1252, 65001, 1200, 1201, 932};

// The whole file's text in codePage, decoded in one piece apart from the
// reader, without the mark of that encoding.
std::wstring DecodeWhole(std::string bytes, UINT codePage)
{
    const char* mark = codePage == CP_UTF8 ? "\xEF\xBB\xBF" : codePage == 1200 ? "\xFF\xFE"
                       : codePage == 1201 ? "\xFE\xFF" : "";
    if (*mark && bytes.compare(0, std::strlen(mark), mark) == 0)
        bytes.erase(0, std::strlen(mark));
    std::wstring text;
    if (codePage == 1200 || codePage == 1201) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            unsigned char a = static_cast<unsigned char>(bytes[i]);
            unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
            text += static_cast<wchar_t>(codePage == 1200 ? a | b << 8 : a << 8 | b);
        }
        return text;
    }
    if (bytes.empty())
        return text;
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    text.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
    return text;
}

bool IsBlank(wchar_t c) { return c <= 32; }

// Checks the entries against the text before the first end mark: each one
// is a non-blank piece of a line starting at its first unit above 32 and
// running to a CR or the end, in order, with nothing but blanks and line
// ends around them. Empty when all holds, else what is wrong.
std::string CheckEntries(const std::wstring& text, const TvxStringList& list)
{
    std::size_t at = 0;
    for (std::int32_t i = 0; i < list.Count; ++i) {
        std::wstring e = list.GetString(i);
        std::string where = "entry " + std::to_string(i) + " [" + ShownBytes(Utf8(e), 60) + "]: ";
        if (e.empty())
            return where + "is empty";
        if (IsBlank(e[0]))
            return where + "begins with a blank";
        if (e.find(L'\r') != std::wstring::npos)
            return where + "holds a CR";
        if (e.find(L'\x1A') != std::wstring::npos)
            return where + "holds the end mark";
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        if (text.compare(at, e.size(), e) != 0)
            return where + "is not the next line of the text (at byte " + std::to_string(at) + ")";
        at += e.size();
        if (at < text.size() && text[at] != L'\r')
            return where + "does not run to the end of its line";
    }
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    if (at < text.size())
        return "the line at byte " + std::to_string(at) + " gave no entry";
    return std::string();
}

TEST(ListFuzzTest, RandomFilesGiveTheirLinesAsEntries)
{
    std::wstring dir = MakeTempDirW(L"listfuzz");
    ASSERT_FALSE(dir.empty());
    std::wstring path = dir + L"random.lst";
    int files = 0, entries = 0;
    for (std::size_t m = 0; m < sizeof Mixes / sizeof Mixes[0]; ++m) {
        for (int f = 0; f < FilesPerMix; ++f) {
            std::uint32_t seed = BaseSeed + static_cast<std::uint32_t>(m * 1000 + f);
            std::mt19937 rng(seed);
            std::string bytes = RandomFile(rng, Mixes[m]);
            WriteBytes(path, bytes);
            for (int codePage : CodePages) {
                ListReader reader;
                reader.Open(path, codePage);
                ASSERT_EQ(IoError(), 0) << Mixes[m].name << ", seed 0x" << std::hex << seed;
                UINT used = reader.CodePage();
                reader.Close();
                TvxStringList list;
                list.LoadFromFile(path, codePage);
                ASSERT_EQ(IoError(), 0) << Mixes[m].name << ", seed 0x" << std::hex << seed;
                std::wstring text = DecodeWhole(bytes, used);
                text = text.substr(0, text.find(L'\x1A'));
                std::string fault = CheckEntries(text, list);
                EXPECT_EQ(fault, "") << Mixes[m].name << ", seed 0x" << std::hex << seed << std::dec
                                     << ", code page " << used << ", file " << ShownBytes(bytes);
                if (!fault.empty())
                    return;
                ++files;
                entries += list.Count;
            }
        }
    }
    // The generators must really have made entries for the checks to see.
    EXPECT_GT(entries, files);
    DeleteFileW(path.c_str());
    RemoveDirectoryW(dir.c_str());
}

}
