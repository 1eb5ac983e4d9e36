// Generated command lines through NextArg: the walk always ends, every
// argument holds 1 to 4096 characters and no quote, and the arguments keep
// every other byte of the line in order. Each line sits right before a page
// that cannot be read, so a look past its end faults at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

#include "runtime/Args.h"
#include "support/TestSupport.h"

namespace {

// Weights of the kinds of byte a line is made of (never the zero byte,
// which ends the line).
struct TLineMix {
    const char* name;
    std::size_t maxLength;
    int quote, quotePair, space, control, printable, high;
};

// Lines shorter than the argument limit: no quoted stretch can reach it,
// so no byte is dropped.
const TLineMix ShortMixes[] = {
    {"quotes and blanks", 4000, 8, 0, 12, 3, 70, 7},
    {"pairs of quotes", 1500, 4, 10, 10, 2, 70, 4},
    {"mostly quotes", 600, 40, 10, 20, 5, 25, 0},
    {"every byte value alike", 4000, 0, 0, 0, 0, 0, 0},
};
// Words past the limit: only without quotes are the bytes all kept.
const TLineMix LongMixes[] = {
    {"long words", 30000, 0, 0, 1, 0, 400, 10},
    {"long words and many blanks", 12000, 0, 0, 20, 10, 300, 10},
};
const int LinesPerMix = 50;
const std::uint32_t BaseSeed = 0xA7650001;

std::uint32_t Below(std::mt19937& rng, std::uint32_t n) { return rng() % n; }

// A printable character other than the quote.
char PlainChar(std::mt19937& rng) { return static_cast<char>(35 + Below(rng, 92)); }

std::string RandomLine(std::mt19937& rng, const TLineMix& m)
{
    std::size_t length = Below(rng, static_cast<std::uint32_t>(m.maxLength + 1));
    const int weights[] = {m.quote, m.quotePair, m.space, m.control, m.printable, m.high};
    int total = 0;
    for (int w : weights)
        total += w;
    std::string line;
    while (line.size() < length) {
        if (total == 0) {
            line += static_cast<char>(1 + Below(rng, 255));
            continue;
        }
        int pick = static_cast<int>(Below(rng, static_cast<std::uint32_t>(total)));
        int kind = 0;
        while (pick >= weights[kind])
            pick -= weights[kind++];
        switch (kind) {
        case 0: line += '"'; break;
        case 1: line += "\"\""; break;
        case 2: line += ' '; break;
        case 3: line += static_cast<char>(1 + Below(rng, 31)); break;
        case 4: line += PlainChar(rng); break;
        default: line += static_cast<char>(128 + Below(rng, 128)); break;
        }
    }
    return line;
}

bool IsBlank(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// A copy of text whose terminating zero is the last readable byte: the
// next page is committed with no access. Released by FreeGuarded.
const char* PlaceGuarded(const std::string& text)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    std::size_t page = si.dwPageSize;
    std::size_t pages = (text.size() + 1 + page - 1) / page;
    char* base = static_cast<char*>(VirtualAlloc(nullptr, (pages + 1) * page, MEM_COMMIT | MEM_RESERVE,
                                                 PAGE_READWRITE));
    if (!base)
        return nullptr;
    DWORD old;
    VirtualProtect(base + pages * page, page, PAGE_NOACCESS, &old);
    char* start = base + pages * page - (text.size() + 1);
    text.copy(start, text.size());
    start[text.size()] = '\0';
    return start;
}

void FreeGuarded(const char* text)
{
    MEMORY_BASIC_INFORMATION info;
    if (text && VirtualQuery(text, &info, sizeof info))
        VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
}

// The arguments of a walk over the whole line, the program's name first.
// Empty text in fault when the walk kept its rules, else what broke.
std::vector<std::string> Walk(const std::string& line, std::string& fault)
{
    std::vector<std::string> args;
    const char* text = PlaceGuarded(line);
    if (!text) {
        fault = "no memory for the line";
        return args;
    }
    const char* pos = text;
    // Every argument consumes at least one byte.
    for (std::size_t steps = 0; fault.empty(); ++steps) {
        if (steps > line.size() + 1) {
            fault = "the walk does not end";
            break;
        }
        std::string arg;
        const char* next = NextArg(pos, arg);
        if (next < pos || next > text + line.size()) {
            fault = "position outside the line after argument " + std::to_string(args.size());
        } else if (arg.empty()) {
            if (*next != '\0')
                fault = "empty argument before the end, at byte " + std::to_string(next - text);
            break;
        } else if (arg.size() > static_cast<std::size_t>(MaxArgLength)) {
            fault = "argument " + std::to_string(args.size()) + " holds " + std::to_string(arg.size());
        } else if (arg.find('"') != std::string::npos) {
            fault = "argument " + std::to_string(args.size()) + " holds a quote";
        } else if (next == pos) {
            fault = "argument " + std::to_string(args.size()) + " consumed nothing";
        }
        args.push_back(arg);
        pos = next;
    }
    FreeGuarded(text);
    return args;
}

std::string WithoutBlanksAndQuotes(const std::string& text)
{
    std::string s;
    for (char c : text)
        if (!IsBlank(c) && c != '"')
            s += c;
    return s;
}

// The split of a line without quotes: words between blanks, cut into
// pieces of the argument limit.
std::vector<std::string> PlainSplit(const std::string& line)
{
    std::vector<std::string> args;
    std::string word;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || IsBlank(line[i]) || word.size() == static_cast<std::size_t>(MaxArgLength)) {
            if (!word.empty())
                args.push_back(word);
            word.clear();
        }
        if (i < line.size() && !IsBlank(line[i]))
            word += line[i];
    }
    return args;
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p;
    return s;
}

TEST(ArgsFuzzTest, ShortRandomLinesKeepEveryByteButBlanksAndQuotes)
{
    for (const TLineMix& m : ShortMixes) {
        for (int n = 0; n < LinesPerMix; ++n) {
            std::uint32_t seed = BaseSeed + static_cast<std::uint32_t>((&m - ShortMixes) * 1000 + n);
            std::mt19937 rng(seed);
            std::string line = RandomLine(rng, m);
            ASSERT_LT(line.size(), static_cast<std::size_t>(MaxArgLength) + 2);
            std::string fault;
            std::vector<std::string> args = Walk(line, fault);
            ASSERT_EQ(fault, "") << m.name << ", seed 0x" << std::hex << seed << std::dec << ": " << ShownBytes(line);
            EXPECT_EQ(WithoutBlanksAndQuotes(Joined(args)), WithoutBlanksAndQuotes(line))
                << m.name << ", seed 0x" << std::hex << seed << std::dec << ": " << ShownBytes(line);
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
            EXPECT_EQ(ArgAtOf(line.c_str(), count + 1), "") << m.name << ", seed 0x" << std::hex << seed;
        }
    }
}

TEST(ArgsFuzzTest, LongWordsWithoutQuotesAreCutIntoPiecesOfTheLimit)
{
    for (const TLineMix& m : LongMixes) {
        for (int n = 0; n < LinesPerMix; ++n) {
            std::uint32_t seed = BaseSeed + 0x10000 + static_cast<std::uint32_t>((&m - LongMixes) * 1000 + n);
            std::mt19937 rng(seed);
            std::string line = RandomLine(rng, m);
            std::string fault;
            std::vector<std::string> args = Walk(line, fault);
            ASSERT_EQ(fault, "") << m.name << ", seed 0x" << std::hex << seed << std::dec << ": " << ShownBytes(line);
            EXPECT_EQ(args, PlainSplit(line)) << m.name << ", seed 0x" << std::hex << seed << std::dec << ": "
                                              << ShownBytes(line);
        }
    }
}

// A word, a quoted stretch and a tail word: the stretch passes the limit
// in most lines. Expected: the argument is cut at 4096, the rest of the
// stretch up to its closing quote is dropped, and what follows the quote
// starts the next argument.
TEST(ArgsFuzzTest, QuotedStretchPastTheLimitIsCutAndItsRestDropped)
{
    const std::size_t limit = static_cast<std::size_t>(MaxArgLength);
    for (int n = 0; n < 200; ++n) {
        std::uint32_t seed = BaseSeed + 0x20000 + static_cast<std::uint32_t>(n);
        std::mt19937 rng(seed);
        std::size_t p = Below(rng, limit);
        std::size_t s = 1 + (n % 5 == 0 ? Below(rng, limit - p + 40) : limit - p + Below(rng, 6000));
        bool closed = n % 7 != 3;
        std::string pre, stretch, post;
        for (std::size_t i = 0; i < p; ++i)
            pre += PlainChar(rng);
        for (std::size_t i = 0; i < s; ++i)
            stretch += Below(rng, 8) == 0 ? ' ' : PlainChar(rng);
        std::size_t postLength = Below(rng, 4) == 0 ? 0 : 1 + Below(rng, 30);
        for (std::size_t i = 0; i < postLength; ++i)
            post += PlainChar(rng);

        std::string line = "k " + pre + "\"" + stretch;
        std::vector<std::string> expected = {"k"};
        if (closed) {
            line += "\"" + post + " next";
            std::string whole = pre + stretch + post;
            expected.push_back(whole.substr(0, limit));
            // A stretch that reached the limit leaves the tail to the next
            // argument; one that did not lets the tail join up to the limit.
            std::string rest = p + s >= limit ? post : whole.substr(std::min(whole.size(), limit));
            if (!rest.empty())
                expected.push_back(rest);
            expected.push_back("next");
        } else {
            expected.push_back((pre + stretch).substr(0, limit));
        }
        std::string fault;
        std::vector<std::string> args = Walk(line, fault);
        ASSERT_EQ(fault, "") << "seed 0x" << std::hex << seed;
        ASSERT_EQ(args.size(), expected.size()) << "seed 0x" << std::hex << seed << std::dec << ", word " << p
                                                << ", stretch " << s << (closed ? "" : " (unclosed)");
        for (std::size_t i = 0; i < args.size(); ++i)
            EXPECT_EQ(args[i], expected[i]) << "seed 0x" << std::hex << seed << std::dec << ", argument " << i
                                            << ", word " << p << ", stretch " << s;
        if (p + s >= limit) {
            EXPECT_EQ(args[1].size(), limit) << "seed 0x" << std::hex << seed;
        }
    }
}

}
