#include "app/ArgumentText.h"

#include "app/Zuv_Utils.h"
#include "app/kelvo.h"

#include <cwchar>

// Examples, for the entry C:\Docs\a b.txt as the 3rd of the run:
//   {} {.}.mp3       -> "C:\Docs\a b.txt" "C:\Docs\a b".mp3
//   --input={}       -> --input="C:\Docs\a b.txt"
//   D:\o\{/.}-{#}    -> D:\o\\"a b"-3
//   -v               -> -v "C:\Docs\a b.txt"
//   {{}} {}          -> {} "C:\Docs\a b.txt"
//   -t={q}x y{q} {}  -> -t="x y" "C:\Docs\a b.txt"
// and for the folder C:\Docs\My Folder\: {} "C:\Docs\My Folder\\",
// {.} "C:\Docs\My Folder", {/} "My Folder", {//} "C:\Docs".

namespace {

// A stretch of text, [Begin, End).
struct TRange {
    const wchar_t* Begin;
    const wchar_t* End;
};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the root of the path [p, end) ends, which no part goes below: after
// "C:\" or "C:", after "\\server\share\", after a leading "\", or at p for
// a relative path.
const wchar_t* RootEnd(const wchar_t* p, const wchar_t* end)
{
    const std::size_t n = static_cast<std::size_t>(end - p);
    if (n >= 2 && p[1] == L':')
        return p + (n > 2 && IsSeparator(p[2]) ? 3 : 2);
    if (n >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
        // The server's name, then the share's, each ended by a separator.
        const wchar_t* i = p + 2;
        for (int names = 0; names < 2; ++names) {
            while (i < end && !IsSeparator(*i))
                ++i;
            if (i == end)
                return end;
            ++i;
        }
        return i;
    }
    return n >= 1 && IsSeparator(p[0]) ? p + 1 : p;
}

enum TPlaceholder { WholeEntry, EntryNoExtension, FileName, FolderName, NameNoExtension, Position,
                    QuoteMark, NoPlaceholder };

// The parts of entry, by placeholder, from the entry trimmed and without
// one pair of enclosing quotes. An entry that ends in a separator is a
// folder: its parts are those of its path without that ending, and a
// folder has no extension. A root is all of its own parts. The extension
// runs from the last dot of a file's name, when that dot is neither the
// name's first character nor its last. A folder without a path is ".".
void SplitEntry(const std::wstring& entry, TRange (&parts)[NameNoExtension + 1])
{
    static const wchar_t Here[] = L".";
    const wchar_t* begin = entry.c_str();
    const wchar_t* end = begin + entry.size();
    while (begin < end && *begin <= L' ')
        ++begin;
    while (end > begin && end[-1] <= L' ')
        --end;
    if (begin < end && *begin == L'"')
        ++begin;
    if (end > begin && end[-1] == L'"')
        --end;
    const wchar_t* root = RootEnd(begin, end);
    const wchar_t* last = end;
    while (last > root && IsSeparator(last[-1]))
        --last;
    if (last <= root) {
        for (TRange& part : parts)
            part = {begin, end};
        return;
    }
    const wchar_t* name = last;
    while (name > root && !IsSeparator(name[-1]))
        --name;
    const wchar_t* stem = last;
    if (last == end) {
        const wchar_t* dot = last - 1;
        while (dot > name && *dot != L'.')
            --dot;
        if (dot > name && dot + 1 < last)
            stem = dot;
    }
    const wchar_t* folder = name;
    while (folder > root && IsSeparator(folder[-1]))
        --folder;
    parts[WholeEntry] = {begin, end};
    parts[EntryNoExtension] = {begin, stem};
    parts[FileName] = {name, last};
    parts[FolderName] = folder == begin ? TRange{Here, Here + 1} : TRange{begin, folder};
    parts[NameNoExtension] = {name, stem};
}

// Doubles the run of backslashes at the end of out: before a quote, 2n
// backslashes read as n, where n alone would escape the quote.
void DoubleBackslashRun(std::wstring& out)
{
    std::size_t run = out.size();
    while (run > 0 && out[run - 1] == L'\\')
        --run;
    out.append(out.size() - run, L'\\');
}

// Appends part in double quotes, as one argument of a command line that
// the started program splits by the C runtime's rules. The backslashes
// before each quote are doubled: the text's own before the opening one
// (D:\small\{/.} reads as D:\small\name), the part's before the closing one
// (C:\ reads as C:\).
void AppendQuoted(std::wstring& out, TRange part)
{
    DoubleBackslashRun(out);
    out += L'"';
    out.append(part.Begin, static_cast<std::size_t>(part.End - part.Begin));
    DoubleBackslashRun(out);
    out += L'"';
}

// The placeholder at p, which holds an opening brace or bracket, and its
// length; NoPlaceholder when its inner text and closing character are not
// one of the forms.
TPlaceholder PlaceholderAt(const wchar_t* p, const wchar_t* end, std::size_t& length)
{
    // In the order of TPlaceholder.
    static const wchar_t* const Inner[] = {L"", L".", L"/", L"//", L"/.", L"#", L"q"};
    const wchar_t close = *p == L'{' ? L'}' : L']';
    for (int kind = WholeEntry; kind < NoPlaceholder; ++kind) {
        const std::size_t n = wcslen(Inner[kind]);
        if (static_cast<std::size_t>(end - p) > n + 1 && p[n + 1] == close && wcsncmp(p + 1, Inner[kind], n) == 0) {
            length = n + 2;
            return static_cast<TPlaceholder>(kind);
        }
    }
    return NoPlaceholder;
}

}

std::wstring ExpandArguments(const std::wstring& arguments, const std::wstring& entry, int position)
{
    TRange parts[NameNoExtension + 1];
    SplitEntry(entry, parts);
    std::wstring out;
    bool placed = false;
    const wchar_t* p = arguments.c_str();
    const wchar_t* const end = p + arguments.size();
    while (p < end) {
        const wchar_t c = *p;
        const bool open = c == L'{' || c == L'[';
        if ((open || c == L'}' || c == L']') && p + 1 < end && p[1] == c) {
            out += c;
            p += 2;
            continue;
        }
        std::size_t length = 1;
        TPlaceholder kind = open ? PlaceholderAt(p, end, length) : NoPlaceholder;
        if (kind == NoPlaceholder) {
            out += c;
        } else if (kind == WholeEntry) {
            DoubleBackslashRun(out);
            out += QuoteArg(entry);
        } else if (kind == Position) {
            out += DecimalText(position > 0 ? static_cast<unsigned>(position) : 0u);
        } else if (kind == QuoteMark) {
            out += L'"';
        } else {
            AppendQuoted(out, parts[kind]);
        }
        placed = placed || kind < QuoteMark;
        p += length;
    }
    if (!placed) {
        out += L' ';
        out += QuoteArg(entry);
    }
    return out;
}
