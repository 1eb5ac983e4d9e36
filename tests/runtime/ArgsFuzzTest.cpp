// Generated command lines through NextArg: the walk always ends, every
// argument holds 1 to 4096 code units and no quote, and the arguments keep
// every other unit of the line in order (a cut at the limit falls before a
// surrogate pair, never between its halves). Each line sits right before a
// page that cannot be read, so a look past its end faults at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

#include "runtime/Args.h"
#include "support/TestSupport.h"

namespace {

// Weights of the kinds of unit a line is made of (never the zero unit,
// which ends the line): non-ASCII units outside the surrogates, and whole
// surrogate pairs.
struct TLineMix {
    const char* name;
    std::size_t maxLength;
    int quote, quotePair, space, control, printable, high, pair;
};

// Lines shorter than the argument limit: no quoted stretch can reach it,
// so no byte is dropped.
const TLineMix ShortMixes[] = {
    {"quotes and blanks", 4000, 8, 0, 12, 3, 70, 7, 0},
    {"pairs of quotes", 1500, 4, 10, 10, 2, 70, 4, 0},
    {"mostly quotes", 600, 40, 10, 20, 5, 25, 0, 0},
    {"scripts and emoji among quotes", 3000, 8, 2, 12, 2, 30, 30, 10},
    {"every unit value alike", 4000, 0, 0, 0, 0, 0, 0, 0},
};
// Words past the limit: only without quotes are the bytes all kept.
const TLineMix LongMixes[] = {
    {"long words", 30000, 0, 0, 1, 0, 400, 10, 0},
    {"long words and many blanks", 12000, 0, 0, 20, 10, 300, 10, 0},
    {"long words of surrogate pairs", 30000, 0, 0, 1, 0, 100, 10, 200},
    {"long words of pairs and single units", 20000, 0, 0, 3, 1, 50, 50, 50},
};
const int LinesPerMix = 50;
const std::uint32_t BaseSeed = 0xA7650001;

std::uint32_t Below(std::mt19937& rng, std::uint32_t n) { return rng() % n; }

// A printable ASCII character other than the quote.
wchar_t PlainChar(std::mt19937& rng) { return static_cast<wchar_t>(35 + Below(rng, 92)); }

// A unit above 127 that is no half of a surrogate pair; now and then one
// whose low byte is a blank or a quote.
wchar_t HighUnit(std::mt19937& rng)
{
    if (Below(rng, 8) == 0)
        return static_cast<wchar_t>(0x100 * (1 + Below(rng, 0xD7)) + (Below(rng, 2) ? 0x20 : 0x22));
    std::uint32_t u = 0x80 + Below(rng, 0xFFFE - 0x80 - 0x800);
    return static_cast<wchar_t>(u < 0xD800 ? u : u + 0x800);
}

// A character beyond U+FFFF as its two units.
std::wstring SurrogatePair(std::mt19937& rng)
{
    std::uint32_t cp = 0x10000 + Below(rng, 0x100000);
    return {static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)),
            static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
}

std::wstring RandomLine(std::mt19937& rng, const TLineMix& m)
{
    std::size_t length = Below(rng, static_cast<std::uint32_t>(m.maxLength + 1));
    const int weights[] = {m.quote, m.quotePair, m.space, m.control, m.printable, m.high, m.pair};
    int total = 0;
    for (int w : weights)
        total += w;
    std::wstring line;
    while (line.size() < length) {
        if (total == 0) {
            line += static_cast<wchar_t>(1 + Below(rng, 0xFFFF));
            continue;
        }
        int pick = static_cast<int>(Below(rng, static_cast<std::uint32_t>(total)));
        int kind = 0;
        while (pick >= weights[kind])
            pick -= weights[kind++];
        switch (kind) {
        case 0: line += L'"'; break;
        case 1: line += L"\"\""; break;
        case 2: line += L' '; break;
        case 3: line += static_cast<wchar_t>(1 + Below(rng, 31)); break;
        case 4: line += PlainChar(rng); break;
        case 5: line += HighUnit(rng); break;
        default: line += SurrogatePair(rng); break;
        }
    }
    return line;
}

bool IsBlank(wchar_t c) { return c >= 1 && c <= 32; }
bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Where a text of units running on in text from start is cut at the limit:
// before a pair whose halves would fall on both sides of it.
std::size_t CutAt(const std::wstring& text, std::size_t start)
{
    std::size_t cut = start + static_cast<std::size_t>(MaxArgLength);
    if (cut < text.size() && IsHigh(text[cut - 1]) && IsLow(text[cut]))
        --cut;
    return cut - start;
}

// The bytes of a text for a failure message.
std::string Shown(const std::wstring& text) { return ShownBytes(Utf8(text)); }

// A copy of text whose terminating zero is the last readable unit: the
// next page is committed with no access. Released by FreeGuarded.
const wchar_t* PlaceGuarded(const std::wstring& text)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    std::size_t page = si.dwPageSize;
    std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    std::size_t pages = (bytes + page - 1) / page;
    char* base = static_cast<char*>(VirtualAlloc(nullptr, (pages + 1) * page, MEM_COMMIT | MEM_RESERVE,
                                                 PAGE_READWRITE));
    if (!base)
        return nullptr;
    DWORD old;
    VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old);
    wchar_t* start = reinterpret_cast<wchar_t*>(base + pages * page - bytes);
    text.copy(start, text.size());
    start[text.size()] = L'\0';
    return start;
}

void FreeGuarded(const wchar_t* text)
{
    MEMORY_BASIC_INFORMATION info;
    if (text && VirtualQuery(text, &info, sizeof info))
        VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
}

// The arguments of a walk over the whole line, the program's name first.
// Empty text in fault when the walk kept its rules, else what broke.
std::vector<std::wstring> Walk(const std::wstring& line, std::string& fault)
{
    std::vector<std::wstring> args;
    const wchar_t* text = PlaceGuarded(line);
    if (!text) {
        fault = "no memory for the line";
        return args;
    }
    const wchar_t* pos = text;
    // Every argument consumes at least one unit.
    for (std::size_t steps = 0; fault.empty(); ++steps) {
        if (steps > line.size() + 1) {
            fault = "the walk does not end";
            break;
        }
        std::wstring arg;
        const wchar_t* next = NextArg(pos, arg);
        if (next < pos || next > text + line.size()) {
            fault = "position outside the line after argument " + std::to_string(args.size());
        } else if (arg.empty()) {
            if (*next != L'\0')
                fault = "empty argument before the end, at unit " + std::to_string(next - text);
            break;
        } else if (arg.size() > static_cast<std::size_t>(MaxArgLength)) {
            fault = "argument " + std::to_string(args.size()) + " holds " + std::to_string(arg.size());
        } else if (arg.find(L'"') != std::wstring::npos) {
            fault = "argument " + std::to_string(args.size()) + " holds a quote";
        } else if (IsHigh(arg.back()) && IsLow(*next) && arg.size() == static_cast<std::size_t>(MaxArgLength)) {
            fault = "argument " + std::to_string(args.size()) + " ends inside a surrogate pair";
        } else if (next == pos) {
            fault = "argument " + std::to_string(args.size()) + " consumed nothing";
        }
        args.push_back(arg);
        pos = next;
    }
    FreeGuarded(text);
    return args;
}

std::wstring WithoutBlanksAndQuotes(const std::wstring& text)
{
    std::wstring s;
    for (wchar_t c : text)
        if (!IsBlank(c) && c != L'"')
            s += c;
    return s;
}

// The split of a line without quotes: words between blanks, cut into
// pieces of the argument limit, each cut before a pair it would split.
std::vector<std::wstring> PlainSplit(const std::wstring& line)
{
    std::vector<std::wstring> args;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        std::size_t end = i;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        // The word as the line holds it, so that the cut sees the unit after it.
        while (i < end) {
            std::size_t piece = std::min(end - i, CutAt(line, i));
            args.push_back(line.substr(i, piece));
            i += piece;
        }
    }
    return args;
}

std::wstring Joined(const std::vector<std::wstring>& parts)
{
    std::wstring s;
    for (const std::wstring& p : parts)
        s += p;
    return s;
}

TEST(ArgsFuzzTest, ShortRandomLinesKeepEveryUnitButBlanksAndQuotes)
{
    for (const TLineMix& m : ShortMixes) {
        for (int n = 0; n < LinesPerMix; ++n) {
            std::uint32_t seed = BaseSeed + static_cast<std::uint32_t>((&m - ShortMixes) * 1000 + n);
            std::mt19937 rng(seed);
            std::wstring line = RandomLine(rng, m);
            ASSERT_LT(line.size(), static_cast<std::size_t>(MaxArgLength) + 2);
            std::string fault;
            std::vector<std::wstring> args = Walk(line, fault);
            ASSERT_EQ(fault, "") << m.name << ", seed 0x" << std::hex << seed << std::dec << ": " << Shown(line);
            EXPECT_EQ(WithoutBlanksAndQuotes(Joined(args)), WithoutBlanksAndQuotes(line))
                << m.name << ", seed 0x" << std::hex << seed << std::dec << ": " << Shown(line);
            // The counting and indexed reads walk the same way.
            // The program's name comes first; a line of blanks has none.
            int count = ArgCountOf(line.c_str());
            EXPECT_EQ(count, args.empty() ? 0 : static_cast<int>(args.size()) - 1)
                << m.name << ", seed 0x" << std::hex << seed;
            for (int i : {1, count / 2, count}) {
                if (i >= 1 && i <= count) {
                    EXPECT_EQ(ArgAtOf(line.c_str(), i), args[i]) << m.name << ", seed 0x" << std::hex << seed
                                                                 << std::dec << ", index " << i;
                }
            }
            EXPECT_EQ(ArgAtOf(line.c_str(), count + 1), L"") << m.name << ", seed 0x" << std::hex << seed;
        }
    }
}

TEST(ArgsFuzzTest, LongWordsWithoutQuotesAreCutIntoPiecesOfTheLimit)
{
    for (const TLineMix& m : LongMixes) {
        for (int n = 0; n < LinesPerMix; ++n) {
            std::uint32_t seed = BaseSeed + 0x10000 + static_cast<std::uint32_t>((&m - LongMixes) * 1000 + n);
            std::mt19937 rng(seed);
            std::wstring line = RandomLine(rng, m);
            std::string fault;
            std::vector<std::wstring> args = Walk(line, fault);
            ASSERT_EQ(fault, "") << m.name << ", seed 0x" << std::hex << seed << std::dec << ": " << Shown(line);
            EXPECT_EQ(args, PlainSplit(line)) << m.name << ", seed 0x" << std::hex << seed << std::dec << ": "
                                              << Shown(line);
        }
    }
}

// A word, a quoted stretch and a tail word: the stretch passes the limit
// in most lines (opens at it in some), and now and then holds characters
// beyond U+FFFF.
// Expected: the argument is cut at 4096 units (4095 before a pair that
// would be split), the rest of the stretch up to its closing quote is
// dropped, and what follows the quote starts the next argument.
TEST(ArgsFuzzTest, QuotedStretchPastTheLimitIsCutAndItsRestDropped)
{
    const std::size_t limit = static_cast<std::size_t>(MaxArgLength);
    for (int n = 0; n < 200; ++n) {
        std::uint32_t seed = BaseSeed + 0x20000 + static_cast<std::uint32_t>(n);
        std::mt19937 rng(seed);
        // Now and then the word alone fills the argument: the whole stretch
        // is dropped.
        std::size_t p = n % 11 == 5 ? limit : Below(rng, limit);
        std::size_t s = 1 + (n % 5 == 0 ? Below(rng, limit - p + 40) : limit - p + Below(rng, 6000));
        bool closed = n % 7 != 3;
        bool pairs = n % 3 == 1;
        // Units of a part: plain characters, in some lines pairs among them
        // (never split by the part's own end).
        auto part = [&](std::wstring& text, std::size_t length, bool blanks) {
            while (text.size() < length) {
                if (pairs && Below(rng, 4) == 0 && text.size() + 2 <= length)
                    text += SurrogatePair(rng);
                else if (blanks && Below(rng, 8) == 0)
                    text += L' ';
                else
                    text += PlainChar(rng);
            }
        };
        std::wstring pre, stretch, post;
        part(pre, p, false);
        part(stretch, s, true);
        part(post, Below(rng, 4) == 0 ? 0 : 1 + Below(rng, 30), false);

        std::wstring line = L"k " + pre + L"\"" + stretch;
        std::vector<std::wstring> expected = {L"k"};
        if (closed) {
            line += L"\"" + post + L" next";
            std::wstring whole = pre + stretch + post;
            std::size_t cut = CutAt(whole, 0);
            expected.push_back(whole.substr(0, cut));
            // A stretch that reached the limit leaves the tail to the next
            // argument; one that did not lets the tail join up to the limit.
            std::wstring rest = p + s >= limit ? post : whole.substr(std::min(whole.size(), cut));
            if (!rest.empty())
                expected.push_back(rest);
            expected.push_back(L"next");
        } else {
            std::wstring whole = pre + stretch;
            expected.push_back(whole.substr(0, CutAt(whole, 0)));
        }
        std::string fault;
        std::vector<std::wstring> args = Walk(line, fault);
        ASSERT_EQ(fault, "") << "seed 0x" << std::hex << seed;
        ASSERT_EQ(args.size(), expected.size()) << "seed 0x" << std::hex << seed << std::dec << ", word " << p
                                                << ", stretch " << s << (closed ? "" : " (unclosed)");
        for (std::size_t i = 0; i < args.size(); ++i)
            EXPECT_EQ(args[i], expected[i]) << "seed 0x" << std::hex << seed << std::dec << ", argument " << i
                                            << ", word " << p << ", stretch " << s;
        if (p + s >= limit) {
            // Full, or one short where a pair would have been split.
            std::wstring text = pre + stretch;
            std::size_t full = IsHigh(text[limit - 1]) && limit < text.size() && IsLow(text[limit]) ? limit - 1 : limit;
            EXPECT_EQ(args[1].size(), full) << "seed 0x" << std::hex << seed;
        }
    }
}

}
