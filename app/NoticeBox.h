// A message box of the program's own, made wide enough for its widest
// line: a line breaks only when it is wider than the screen's work area,
// never where a system message box would break it.
#pragma once

#include <string>

// Shows text with the information icon and an OK button, captioned
// caption, with no owner window; returns when the user closes it. The
// text is the dialog's control 0xFFFF, the button IDOK, as in a box of
// MessageBoxW.
void ShowNoticeBox(const std::wstring& text, const wchar_t* caption);
