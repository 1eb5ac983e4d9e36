#include "app/NoticeBox.h"

#include <windows.h>

namespace {

const int TextId = 0xFFFF;
const int IconId = 0x0FFF;

struct TNotice {
    const std::wstring* Text;
    const wchar_t* Caption;
    HFONT Font;
};

// The dialog's frame around no controls: they are made and placed when it
// opens, sized by the text in the message font.
struct alignas(DWORD) TNoticeTemplate {
    DLGTEMPLATE Dialog;
    WORD Menu, Class, Title;
};

HWND MakeControl(HWND dlg, const wchar_t* cls, const wchar_t* text, DWORD style, int id, HFONT font)
{
    HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dlg,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void LayOut(HWND dlg, TNotice& notice)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    notice.Font = CreateFontIndirectW(&metrics.lfMessageFont);
    RECT work = {0, 0, 800, 600};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    SetWindowTextW(dlg, notice.Caption);

    const wchar_t* text = notice.Text->c_str();
    HWND icon = MakeControl(dlg, L"STATIC", nullptr, SS_ICON, IconId, notice.Font);
    // IDI_INFORMATION, which the headers give in the A form only here.
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(32516))), 0);
    HWND field = MakeControl(dlg, L"STATIC", text, SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, TextId, notice.Font);
    HWND ok = MakeControl(dlg, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, notice.Font);

    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, notice.Font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    const int margin = tm.tmHeight;
    const int iconSize = GetSystemMetrics(SM_CXICON);
    // Every line whole, unless the widest one passes the work area: only
    // then do lines break, at blanks, or inside a word longer than a line.
    const UINT format = DT_NOPREFIX | DT_EXPANDTABS;
    RECT whole = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &whole, DT_CALCRECT | format);
    const int room = (work.right - work.left) - 4 * margin - iconSize - 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const int width = whole.right < room ? whole.right : room > margin ? room : margin;
    RECT broken = {0, 0, width, 0};
    DrawTextW(dc, text, -1, &broken, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | format);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
    // A button of 50 by 14 dialog units, as the system's boxes have.
    const int buttonWidth = MulDiv(50, tm.tmAveCharWidth, 4);
    const int buttonHeight = MulDiv(14, tm.tmHeight, 8);
    const int textHeight = broken.bottom;
    const int body = textHeight > iconSize ? textHeight : iconSize;

    int clientWidth = 3 * margin + iconSize + broken.right;
    if (clientWidth < buttonWidth + 2 * margin)
        clientWidth = buttonWidth + 2 * margin;
    const int clientHeight = 3 * margin + body + buttonHeight;
    MoveWindow(icon, margin, margin, iconSize, iconSize, FALSE);
    MoveWindow(field, 2 * margin + iconSize, margin + (body - textHeight) / 2, broken.right, textHeight, FALSE);
    MoveWindow(ok, (clientWidth - buttonWidth) / 2, 2 * margin + body, buttonWidth, buttonHeight, FALSE);

    RECT frame = {0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_EXSTYLE)));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    int x = work.left + ((work.right - work.left) - w) / 2;
    int y = work.top + ((work.bottom - work.top) - h) / 2;
    SetWindowPos(dlg, nullptr, x < work.left ? work.left : x, y < work.top ? work.top : y, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(dlg, DM_SETDEFID, IDOK, 0);
    SetFocus(ok);
}

INT_PTR CALLBACK NoticeProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dlg, GWLP_USERDATA, lParam);
        LayOut(dlg, *reinterpret_cast<TNotice*>(lParam));
        // The focus is set: the system sets none.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (TNotice* notice = reinterpret_cast<TNotice*>(GetWindowLongPtrW(dlg, GWLP_USERDATA))) {
            DeleteObject(notice->Font);
            notice->Font = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}

void ShowNoticeBox(const std::wstring& text, const wchar_t* caption)
{
    TNoticeTemplate box = {};
    box.Dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    TNotice notice = {&text, caption, nullptr};
    MessageBeep(MB_ICONINFORMATION);
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &box.Dialog, nullptr, NoticeProc,
                            reinterpret_cast<LPARAM>(&notice));
}
