// The rules on single UTF-16 code units that every layer shares: what a
// blank is, and the two halves of a surrogate pair. Here, at the bottom, so
// that the argument splitter and the list reader need nothing above them.
#pragma once

// A blank is any code from 0 to 32: space, tab, the line ends, the zero
// character and every other control character. Where one of these means
// something else (the end of a zero-ended line, the list's end mark), the
// caller names that exception beside its own use.
inline bool IsBlankChar(wchar_t c) { return c <= 32; }

// The two halves of a UTF-16 surrogate pair. A text cut to a length keeps
// its pairs whole: an argument, the progress window's field.
inline bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
