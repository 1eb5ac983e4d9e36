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

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// How much of path is its root, which no part goes below: "C:\" or "C:",
// "\\server\share\", a leading "\", or nothing for a relative path.
std::size_t RootLength(const std::wstring& path)
{
    const std::size_t n = path.size();
    if (n >= 2 && path[1] == L':')
        return n > 2 && IsSeparator(path[2]) ? 3 : 2;
    if (n >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // The server's name, then the share's, each ended by a separator.
        std::size_t i = 2;
        for (int names = 0; names < 2; ++names) {
            while (i < n && !IsSeparator(path[i]))
                ++i;
            if (i == n)
                return n;
            ++i;
        }
        return i;
    }
    return n >= 1 && IsSeparator(path[0]) ? 1 : 0;
}

// The name with its extension removed: the part from the last dot on, when
// that dot is neither the name's first character nor its last.
std::wstring WithoutExtension(const std::wstring& name)
{
    std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0 || dot + 1 == name.size())
        return name;
    return name.substr(0, dot);
}

// part in double quotes, as one argument of a command line that the
// started program splits by the C runtime's rules: the backslashes before
// the closing quote are doubled, so that "C:\" reads as C:\.
std::wstring QuotedPart(const std::wstring& part)
{
    std::size_t run = part.size();
    while (run > 0 && part[run - 1] == L'\\')
        --run;
    std::wstring quoted = L"\"" + part;
    quoted.append(part, run, std::wstring::npos);
    quoted += L'"';
    return quoted;
}

// Appends a quoted part to out. Backslashes of the text right before its
// opening quote would escape that quote: they are doubled, so that
// D:\small\{/.} reads as D:\small\name.
void AppendQuoted(std::wstring& out, const std::wstring& quoted)
{
    std::size_t run = out.size();
    while (run > 0 && out[run - 1] == L'\\')
        --run;
    out.append(out.size() - run, L'\\');
    out += quoted;
}

std::wstring DecimalText(unsigned n)
{
    wchar_t digits[12];
    wchar_t* p = digits + 12;
    do {
        *--p = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n);
    return std::wstring(p, digits + 12);
}

enum TPlaceholder { NoPlaceholder, WholeEntry, EntryNoExtension, FileName, FolderName, NameNoExtension,
                    Position, QuoteMark };

// The placeholder whose inner text stands between open and close at pos
// (open at pos itself), and its length; NoPlaceholder when there is none.
TPlaceholder PlaceholderAt(const std::wstring& text, std::size_t pos, wchar_t close, std::size_t& length)
{
    static const struct {
        const wchar_t* Inner;
        TPlaceholder Kind;
    } forms[] = {
        {L"", WholeEntry},      {L".", EntryNoExtension}, {L"/", FileName}, {L"//", FolderName},
        {L"/.", NameNoExtension}, {L"#", Position},       {L"q", QuoteMark},
    };
    for (const auto& form : forms) {
        std::size_t inner = wcslen(form.Inner);
        std::size_t end = pos + 1 + inner;
        if (end < text.size() && text[end] == close && text.compare(pos + 1, inner, form.Inner) == 0) {
            length = inner + 2;
            return form.Kind;
        }
    }
    return NoPlaceholder;
}

}

TEntryParts SplitEntry(const std::wstring& entry)
{
    TEntryParts parts;
    std::wstring path = TrimBlanks(entry);
    if (!path.empty() && path.front() == L'"')
        path.erase(0, 1);
    if (!path.empty() && path.back() == L'"')
        path.pop_back();
    parts.Path = path;

    const std::size_t root = RootLength(path);
    std::size_t end = path.size();
    while (end > root && IsSeparator(path[end - 1]))
        --end;
    const bool folder = end < path.size();
    if (end <= root) {
        parts.NoExtension = parts.Name = parts.Folder = parts.NameNoExtension = path;
        return parts;
    }
    std::size_t nameStart = end;
    while (nameStart > root && !IsSeparator(path[nameStart - 1]))
        --nameStart;
    parts.Name = path.substr(nameStart, end - nameStart);
    parts.NameNoExtension = folder ? parts.Name : WithoutExtension(parts.Name);
    parts.NoExtension = path.substr(0, nameStart) + parts.NameNoExtension;
    std::size_t folderEnd = nameStart;
    while (folderEnd > root && IsSeparator(path[folderEnd - 1]))
        --folderEnd;
    parts.Folder = folderEnd == 0 ? std::wstring(L".") : path.substr(0, folderEnd);
    return parts;
}

std::wstring ExpandArguments(const std::wstring& arguments, const std::wstring& entry, int position)
{
    const TEntryParts parts = SplitEntry(entry);
    std::wstring out;
    bool placed = false;
    std::size_t i = 0;
    while (i < arguments.size()) {
        const wchar_t c = arguments[i];
        const bool open = c == L'{' || c == L'[';
        const bool close = c == L'}' || c == L']';
        if ((open || close) && i + 1 < arguments.size() && arguments[i + 1] == c) {
            out += c;
            i += 2;
            continue;
        }
        std::size_t length = 0;
        TPlaceholder kind = open ? PlaceholderAt(arguments, i, c == L'{' ? L'}' : L']', length) : NoPlaceholder;
        switch (kind) {
        case NoPlaceholder: out += c; ++i; continue;
        case WholeEntry: AppendQuoted(out, QuoteArg(entry)); break;
        case EntryNoExtension: AppendQuoted(out, QuotedPart(parts.NoExtension)); break;
        case FileName: AppendQuoted(out, QuotedPart(parts.Name)); break;
        case FolderName: AppendQuoted(out, QuotedPart(parts.Folder)); break;
        case NameNoExtension: AppendQuoted(out, QuotedPart(parts.NameNoExtension)); break;
        case Position: out += DecimalText(position > 0 ? static_cast<unsigned>(position) : 0u); break;
        case QuoteMark: out += L'"'; break;
        }
        placed = placed || kind != QuoteMark;
        i += length;
    }
    if (!placed) {
        out += L' ';
        AppendQuoted(out, QuoteArg(entry));
    }
    return out;
}
