#include "app/NoticeBox.h"

#include <windows.h>

namespace {

const int TextId = 0xFFFF;
const int IconId = 0x0FFF;

struct TNotice {
    const std::wstring* Text;
    const wchar_t* Caption;
};

// The dialog's frame and font as a template in words: the style (two
// words), the extended style (two), no controls, its place and size (four,
// set when it opens), no menu, the standard class, no title, then the font:
// its size in points and its name. The controls are made and placed when
// it opens, sized by the text in the dialog's font.
const DWORD NoticeStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
struct alignas(DWORD) TNoticeTemplate {
    WORD Words[26];
};
const TNoticeTemplate NoticeTemplate = {{LOWORD(NoticeStyle), HIWORD(NoticeStyle), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         8, L'M', L'S', L' ', L'S', L'h', L'e', L'l', L'l', L' ', L'D', L'l',
                                         L'g', 0}};

HWND MakeControl(HWND dlg, const wchar_t* cls, const wchar_t* text, DWORD style, int id)
{
    HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dlg,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr); // NOLINT(performance-no-int-to-ptr)
    SendMessageW(control, WM_SETFONT, SendMessageW(dlg, WM_GETFONT, 0, 0), FALSE);
    return control;
}

inline void Place(HWND control, int x, int y, int w, int h)
{
    SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void LayOut(HWND dlg, const TNotice& notice)
{
    SetWindowTextW(dlg, notice.Caption);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(dlg, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;

    const wchar_t* text = notice.Text->c_str();
    HWND icon = MakeControl(dlg, L"STATIC", nullptr, SS_ICON, IconId);
    // IDI_INFORMATION, which the headers give in the A form only here. The
    // control takes the icon's size.
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(32516))), 0);
    HWND field = MakeControl(dlg, L"STATIC", text, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, TextId);
    HWND ok = MakeControl(dlg, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK);

    RECT iconRect, client, frame;
    GetClientRect(icon, &iconRect);
    GetClientRect(dlg, &client);
    GetWindowRect(dlg, &frame);
    const int iconSize = iconRect.bottom;
    const int frameWidth = (frame.right - frame.left) - client.right;
    const int frameHeight = (frame.bottom - frame.top) - client.bottom;

    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dlg, WM_GETFONT, 0, 0))); // NOLINT(performance-no-int-to-ptr)
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    const int margin = tm.tmHeight;
    // Every line whole, unless the widest one passes the work area: only
    // then do lines break, at blanks, or inside a word longer than a line.
    const UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
    RECT whole = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &whole, format);
    const int room = (work.right - work.left) - frameWidth - 3 * margin - iconSize;
    RECT broken = {0, 0, whole.right < room ? whole.right : room > margin ? room : margin, 0};
    DrawTextW(dc, text, -1, &broken, format | DT_WORDBREAK | DT_EDITCONTROL);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);

    // A button of 50 by 14 dialog units, as the system's boxes have.
    const int buttonWidth = 50 * tm.tmAveCharWidth / 4;
    const int buttonHeight = 14 * tm.tmHeight / 8;
    const int textHeight = broken.bottom;
    const int body = textHeight > iconSize ? textHeight : iconSize;
    int width = 3 * margin + iconSize + broken.right;
    if (width < buttonWidth + 2 * margin)
        width = buttonWidth + 2 * margin;
    const int height = 3 * margin + body + buttonHeight;
    Place(icon, margin, margin, iconSize, iconSize);
    Place(field, 2 * margin + iconSize, margin + (body - textHeight) / 2, broken.right, textHeight);
    Place(ok, (width - buttonWidth) / 2, 2 * margin + body, buttonWidth, buttonHeight);

    const int w = width + frameWidth, h = height + frameHeight;
    const int x = work.left + ((work.right - work.left) - w) / 2;
    const int y = work.top + ((work.bottom - work.top) - h) / 2;
    Place(dlg, x < work.left ? work.left : x, y < work.top ? work.top : y, w, h);
}

INT_PTR CALLBACK NoticeProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        LayOut(dlg, *reinterpret_cast<const TNotice*>(lParam)); // NOLINT(performance-no-int-to-ptr)
        // The dialog gives the focus to its first tab stop, OK.
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dlg, IDOK);
        return TRUE;
    }
    return FALSE;
}

}

void ShowNoticeBox(const std::wstring& text, const wchar_t* caption)
{
    TNotice notice = {&text, caption};
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(NoticeTemplate.Words),
                            nullptr, NoticeProc, reinterpret_cast<LPARAM>(&notice));
}
