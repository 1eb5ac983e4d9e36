// The argument text of one start built from the /A text: the entry's name
// and its parts put in where the text's placeholders stand.
#pragma once

#include <string>

// The parts of an entry, each without quotes: the name as given (one pair
// of enclosing quotes and the outer blanks removed), the name without its
// extension, the file's name, its folder, and the file's name without its
// extension. An entry that ends in "\" or "/" is a folder: its parts are
// those of the folder's path without that ending, and a folder has no
// extension. A root (C:\, \\server\share\) is all of its own parts.
struct TEntryParts {
    std::wstring Path;
    std::wstring NoExtension;
    std::wstring Name;
    std::wstring Folder;
    std::wstring NameNoExtension;
};
TEntryParts SplitEntry(const std::wstring& entry);

// The text of arguments with each placeholder replaced for entry, the
// position'th of the run (from 1):
//   {}    the entry quoted as QuoteArg quotes it
//   {.}   the entry without its extension      {/}  the file's name
//   {//}  the folder ("." when there is none)  {/.} the name without extension
//   {#}   the position, a bare number           {q}  a double quote
// Each part but {#} and {q} goes in quoted, its trailing backslashes doubled,
// so that a part with a blank stays one argument wherever it stands, and
// the backslashes of the text right before it doubled, which would escape
// its opening quote otherwise (D:\out\{/} reads as D:\out\name). "{{"
// and "}}" give one brace; any other brace is text. Every placeholder may
// be written with [ ] instead of { } (the same rules, "[[" and "]]" one
// bracket each), for a file manager that takes braces for its own codes.
// Text without any of the six placeholders ({q} is none) gets " {}" at its
// end.
std::wstring ExpandArguments(const std::wstring& arguments, const std::wstring& entry, int position);
