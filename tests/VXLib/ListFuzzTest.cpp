// Generated list files through TvxStringList::LoadFromFile, read with the
// encoding found from the file and with each code page /C can give:
// whatever the bytes, the load ends and its entries are the lines of the
// file's text before the first U+001A, by the list file rules. The text is
// worked out here from the bytes, by the encoding rules, independently of
// the reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
    {"no zero bytes, high bytes", 3000, 10, 5, 1, 0, 10, 2, 50, 20, 0},
    {"past the first read block", 3 * ListBlockSize, 2, 2, 0, 1, 10, 1, 80, 8, 0},
    {"names with now and then a zero byte", 2000, 3, 3, 0, 1, 6, 0, 200, 12, 0},
    {"LF lines", 1500, 0, 20, 0, 0, 6, 1, 70, 6, 0},
};
const int FilesPerMix = 60;
const std::uint32_t BaseSeed = 0x5EED0001;

// Files written as text in an encoding: the units are made here, the bytes
// are what the encoding gives them; some files get one byte changed. CJK
// files are lists of names in CJK characters with their extensions.
struct TTextMix {
    const char* name;
    std::size_t maxUnits;
    const char* form;  // "LE", "BE" or "UTF-8"
    bool mark;
    bool corrupt;
    bool cjk = false;
};

const TTextMix TextMixes[] = {
    {"UTF-16 LE with mark", 3000, "LE", true, false},
    {"UTF-16 LE without mark", 3000, "LE", false, false},
    {"UTF-16 BE with mark", 3000, "BE", true, false},
    {"UTF-16 BE without mark", 3000, "BE", false, false},
    {"UTF-8 without mark", 3000, "UTF-8", false, false},
    {"UTF-8 with mark", 3000, "UTF-8", true, false},
    {"UTF-8 with one byte changed", 3000, "UTF-8", false, true},
    {"UTF-16 LE with one byte changed", 3000, "LE", false, true},
    {"UTF-16 LE past the first read block", 2 * ListBlockSize, "LE", true, false},
    {"UTF-8 past the first read block", ListBlockSize + 4000, "UTF-8", false, false},
    {"UTF-16 LE without mark, CJK names", 2000, "LE", false, false, true},
    {"UTF-16 BE without mark, CJK names", 2000, "BE", false, false, true},
    {"UTF-8 CJK names", 2000, "UTF-8", false, false, true},
};
const int FilesPerTextMix = 40;

// The encodings each file is read in: found from the file, or as /C sets it.
struct TReading {
    const char* name;
    int codePage;
};
const TReading Readings[] = {
    {"detected", DetectCodePage}, {"/C:0", 0}, {"/C:65001", 65001}, {"/C:1200", 1200}, {"/C:1201", 1201},
};

// The standard engines give the same numbers everywhere; the standard
// distributions need not, so the picking is done here.
std::uint32_t Below(std::mt19937& rng, std::uint32_t n) { return rng() % n; }

int Pick(std::mt19937& rng, const int* weights, int count)
{
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += weights[i];
    int pick = static_cast<int>(Below(rng, static_cast<std::uint32_t>(total)));
    int kind = 0;
    while (pick >= weights[kind])
        pick -= weights[kind++];
    return kind;
}

char RandomByte(std::mt19937& rng, const TByteMix& m)
{
    const int weights[] = {m.cr, m.lf, m.sub, m.nul, m.blank, m.control, m.printable, m.high, m.any};
    switch (Pick(rng, weights, 9)) {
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
    // offset of a read block.
    std::size_t length = Below(rng, static_cast<std::uint32_t>(m.maxLength + 1));
    std::string bytes;
    bytes.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes += RandomByte(rng, m);
    return bytes;
}

// Units of a list in any script: line ends, blanks, ASCII, units whose
// bytes look like line ends or blanks, surrogate pairs, now and then an
// unpaired half, a zero or an end mark.
std::wstring RandomText(std::mt19937& rng, std::size_t maxUnits)
{
    std::size_t length = Below(rng, static_cast<std::uint32_t>(maxUnits + 1));
    const int weights[] = {8, 4, 10, 40, 15, 6, 8, 1, 1, 1};
    std::wstring text;
    while (text.size() < length) {
        switch (Pick(rng, weights, 10)) {
        case 0: text += L"\r\n"; break;
        case 1: text += Below(rng, 2) ? L'\r' : L'\n'; break;
        case 2: text += static_cast<wchar_t>(Below(rng, 33)); break;
        case 3: text += static_cast<wchar_t>(33 + Below(rng, 94)); break;
        case 4: text += static_cast<wchar_t>(0x80 + Below(rng, 0xD800 - 0x80)); break;
        case 5: {
            const wchar_t low[] = {0x0D, 0x0A, 0x1A, 0x20, 0x00};
            text += static_cast<wchar_t>((1 + Below(rng, 0xD7)) << 8 | low[Below(rng, 5)]);
            break;
        }
        case 6: {
            std::uint32_t cp = 0x10000 + Below(rng, 0x100000);
            text += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            text += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            break;
        }
        case 7: text += static_cast<wchar_t>(0xD800 + Below(rng, 0x800)); break;
        case 8: text += L'\0'; break;
        default: text += L'\x1A'; break;
        }
    }
    return text;
}

// A list of CJK names: some in a folder of CJK characters, each with an
// extension, its lines ended by CR LF, LF or CR.
std::wstring RandomCjkNames(std::mt19937& rng, std::size_t maxUnits)
{
    std::size_t length = Below(rng, static_cast<std::uint32_t>(maxUnits + 1));
    const wchar_t* const extensions[] = {L".txt", L".jpg", L".pdf", L".docx"};
    const wchar_t* const ends[] = {L"\r\n", L"\n", L"\r"};
    auto cjk = [&rng](std::size_t n) {
        std::wstring t;
        for (std::size_t i = 0; i < n; ++i)
            t += static_cast<wchar_t>(0x4E00 + Below(rng, 0x9FFF - 0x4E00 + 1));
        return t;
    };
    std::wstring text;
    while (text.size() < length) {
        if (Below(rng, 3) == 0)
            text += L"C:\\" + cjk(1 + Below(rng, 4)) + L"\\";
        text += cjk(1 + Below(rng, 12)) + extensions[Below(rng, 4)] + ends[Below(rng, 3)];
    }
    return text;
}

std::string Encoded(const std::wstring& text, const TTextMix& m)
{
    std::string bytes;
    if (std::string(m.form) == "UTF-8") {
        bytes = m.mark ? "\xEF\xBB\xBF" : "";
        return bytes + Utf8(text);
    }
    bool big = std::string(m.form) == "BE";
    if (m.mark)
        bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t c : text) {
        char hi = static_cast<char>((c >> 8) & 0xFF), lo = static_cast<char>(c & 0xFF);
        bytes += big ? hi : lo;
        bytes += big ? lo : hi;
    }
    return bytes;
}

bool StartsWith(const std::string& bytes, const char* mark)
{
    return bytes.compare(0, std::strlen(mark), mark) == 0;
}

// The encoding of a file by the detection rules: the mark; UTF-16 when the
// zero bytes at odd (little-endian) or even (big-endian) offsets of the
// first 512 bytes are at least 2, at least one in eight of the units there
// and at least twice those at the other offsets; UTF-8 when all up to the
// first end mark is valid UTF-8 and one byte is above 127; else ANSI.
UINT DetectedCodePage(const std::string& bytes)
{
    if (StartsWith(bytes, "\xFF\xFE"))
        return 1200;
    if (StartsWith(bytes, "\xFE\xFF"))
        return 1201;
    if (StartsWith(bytes, "\xEF\xBB\xBF"))
        return CP_UTF8;
    std::size_t odd = 0, even = 0;
    std::size_t sample = bytes.size() < 512 ? bytes.size() : 512;
    for (std::size_t i = 0; i < sample; ++i)
        if (bytes[i] == '\0')
            ++(i % 2 ? odd : even);
    double units = (sample + 1) / 2;
    if (odd >= 2 && odd >= units / 8 && odd >= 2 * even)
        return 1200;
    if (even >= 2 && even >= units / 8 && even >= 2 * odd)
        return 1201;
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    bool high = false;
    for (char c : text)
        high = high || static_cast<unsigned char>(c) > 127;
    bool valid = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                     static_cast<int>(text.size()), nullptr, 0) > 0;
    return high && valid ? CP_UTF8 : CP_ACP;
}

// The text the list holds in codePage (or as found), up to its end mark.
std::wstring TextOf(const std::string& file, int codePage)
{
    UINT cp = codePage == DetectCodePage ? DetectedCodePage(file) : static_cast<UINT>(codePage);
    std::string bytes = file;
    const char* mark = cp == CP_UTF8 ? "\xEF\xBB\xBF" : cp == 1200 ? "\xFF\xFE" : cp == 1201 ? "\xFE\xFF" : "";
    if (*mark && StartsWith(bytes, mark))
        bytes.erase(0, std::strlen(mark));
    std::wstring text;
    if (cp == 1200 || cp == 1201) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            text += static_cast<wchar_t>(cp == 1201 ? a << 8 | b : b << 8 | a);
        }
    } else {
        text = WideIn(cp, bytes);
    }
    return text.substr(0, text.find(EndMark));
}

bool IsBlank(wchar_t c) { return c <= 32; }

std::string Shown(const std::wstring& text, std::size_t limit = 60)
{
    std::string s;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        unsigned c = static_cast<unsigned short>(text[i]);
        char hex[12];
        std::snprintf(hex, sizeof hex, c >= 32 && c < 127 && c != '\\' ? "%c" : "\\u%04X", c);
        s += hex;
    }
    return text.size() > limit ? s + "... (" + std::to_string(text.size()) + " units)" : s;
}

// Checks the entries against the text before the first end mark: each one
// is a non-blank piece of a line starting at its first unit above 32 and
// running to a CR, an LF or the end, in order, with nothing but blanks and
// line ends around them. Empty when all holds, else what is wrong.
std::string CheckEntries(const std::wstring& text, const TvxStringList& list)
{
    std::size_t at = 0;
    for (std::int32_t i = 0; i < list.Count; ++i) {
        std::wstring e = list.GetString(i);
        std::string where = "entry " + std::to_string(i) + " [" + Shown(e) + "]: ";
        if (e.empty())
            return where + "is empty";
        if (IsBlank(e[0]))
            return where + "begins with a blank";
        if (e.find(L'\r') != std::wstring::npos)
            return where + "holds a CR";
        if (e.find(L'\n') != std::wstring::npos)
            return where + "holds an LF";
        if (e.find(EndMark) != std::wstring::npos)
            return where + "holds the end mark";
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        if (text.compare(at, e.size(), e) != 0)
            return where + "is not the next line of the text (at unit " + std::to_string(at) + ": [" +
                   Shown(text.substr(at, 60)) + "])";
        at += e.size();
        if (at < text.size() && text[at] != L'\r' && text[at] != L'\n')
            return where + "does not run to the end of its line";
    }
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    if (at < text.size())
        return "the line at unit " + std::to_string(at) + " gave no entry";
    return std::string();
}

class ListFuzzTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.Make(L"listfuzz"));
        dir = temp.PathW();
        path = dir + L"random.lst";
    }
    // Loads bytes in every reading and checks the entries; false after the
    // first fault, which it reports.
    bool LoadsByTheRules(const std::string& bytes, const std::string& what)
    {
        WriteBytes(path, bytes);
        for (const TReading& r : Readings) {
            TvxStringList list;
            list.LoadFromFile(path, r.codePage);
            EXPECT_EQ(IoError(), 0) << what << ", " << r.name;
            std::string fault = CheckEntries(TextOf(bytes, r.codePage), list);
            EXPECT_EQ(fault, "") << what << ", read " << r.name << ", file " << ShownBytes(bytes);
            if (!fault.empty())
                return false;
            ++loads;
            entries += list.Count;
        }
        return true;
    }
    TTempDir temp;
    std::wstring dir;
    std::wstring path;
    int loads = 0;
    int entries = 0;
};

std::string Seeded(const char* name, std::uint32_t seed)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", seed);
    return std::string(name) + ", seed " + hex;
}

TEST_F(ListFuzzTest, RandomBytesGiveTheirLinesAsEntriesInEveryEncoding)
{
    for (std::size_t m = 0; m < sizeof Mixes / sizeof Mixes[0]; ++m) {
        int files = Mixes[m].maxLength > ListBlockSize ? 8 : FilesPerMix;
        for (int f = 0; f < files; ++f) {
            std::uint32_t seed = BaseSeed + static_cast<std::uint32_t>(m * 1000 + f);
            std::mt19937 rng(seed);
            if (!LoadsByTheRules(RandomFile(rng, Mixes[m]), Seeded(Mixes[m].name, seed)))
                return;
        }
    }
    // The generators must really have made entries for the checks to see.
    EXPECT_GT(entries, loads);
}

TEST_F(ListFuzzTest, RandomTextInEachEncodingGivesItsLinesAsEntries)
{
    int decodedAsWritten = 0;
    int cjkFiles = 0;
    int cjkAsWritten = 0;
    for (std::size_t m = 0; m < sizeof TextMixes / sizeof TextMixes[0]; ++m) {
        const TTextMix& mix = TextMixes[m];
        int files = mix.maxUnits > ListBlockSize / 2 ? 8 : FilesPerTextMix;
        for (int f = 0; f < files; ++f) {
            std::uint32_t seed = BaseSeed + 0x10000 + static_cast<std::uint32_t>(m * 1000 + f);
            std::mt19937 rng(seed);
            std::wstring text = mix.cjk ? RandomCjkNames(rng, mix.maxUnits) : RandomText(rng, mix.maxUnits);
            std::string bytes = Encoded(text, mix);
            if (mix.corrupt && !bytes.empty())
                bytes[Below(rng, static_cast<std::uint32_t>(bytes.size()))] = static_cast<char>(Below(rng, 256));
            if (!LoadsByTheRules(bytes, Seeded(mix.name, seed)))
                return;
            // A UTF-16 file with its mark is read as the text it was made from.
            if (mix.mark && !mix.corrupt && std::string(mix.form) != "UTF-8" &&
                TextOf(bytes, DetectCodePage) == text.substr(0, text.find(EndMark)))
                ++decodedAsWritten;
            // A list of CJK names is found to be in the encoding it was
            // written in, also without a mark.
            if (mix.cjk && !text.empty()) {
                ++cjkFiles;
                if (TextOf(bytes, DetectCodePage) == text)
                    ++cjkAsWritten;
            }
        }
    }
    EXPECT_GT(entries, loads);
    EXPECT_EQ(decodedAsWritten, 2 * FilesPerTextMix + 8) << "the reference decoding is off";
    EXPECT_GT(cjkFiles, 0);
    EXPECT_EQ(cjkAsWritten, cjkFiles) << "CJK lists not recognised in their encoding";
}

}
