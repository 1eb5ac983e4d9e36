// The argument text of one start built from the /A text: the entry's name
// and its parts put in where the text's placeholders stand.
#pragma once

#include <string>

// The text of arguments with each placeholder replaced for entry, the
// position'th of the run (from 1). The parts are taken from the entry
// trimmed and without one pair of enclosing quotes; an entry that ends in
// "\" or "/" is a folder, whose parts are those of its path without that
// ending (a folder has no extension); a root (C:\, \\server\share\) is
// all of its own parts.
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
