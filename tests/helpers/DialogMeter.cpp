// Measures kelvo's progress window as the screen's DPI setting lays it out,
// for tests/app/DpiScalingTest.sh: starts a list run that keeps waiting (its
// one program ends at once, so the readiness probe never finds its image),
// writes what the window reports to the file named by its argument, then
// presses Cancel.
//
//   zdialogmeter <output file>
//
// Lines of the output file:
//   meter_aware <1 when this program itself reads unscaled pixels>
//   screen_dpi <GetDeviceCaps LOGPIXELSY of the screen>
//   window_dpi <GetDpiForWindow of the dialog, 0 when the system lacks it>
//   window_awareness <the dialog's DPI awareness: 0 unaware, 1 system, 2 per monitor; -1 unknown>
//   client <width> <height>                    the dialog's client area
//   font_height <tmHeight of MS Shell Dlg 8 at screen_dpi>
//   font <weight> <full name>        the font that MS Shell Dlg 8 is here
//   control <id> <left> <top> <right> <bottom> <inner width> <inner height> <text width> <text height>
//     (the rectangle in dialog client coordinates; the text measured in that font)
// Exit code 0 when it measured the window, 1 when something was missing.
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/TestSupport.h"

namespace {

// Reads the rectangles in real pixels: a DPI-unaware reader of a DPI-aware
// window would get them scaled back to 96 DPI on Windows.
bool BecomeDpiAware()
{
    using TSetContext = BOOL(WINAPI*)(HANDLE);
    HMODULE user = GetModuleHandleA("user32.dll");
    auto setContext = reinterpret_cast<TSetContext>(
        reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then PER_MONITOR_AWARE.
    if (setContext && (setContext(reinterpret_cast<HANDLE>(-4)) || setContext(reinterpret_cast<HANDLE>(-3))))
        return true;
    return SetProcessDPIAware() != FALSE;
}

UINT WindowDpi(HWND wnd)
{
    using TGetDpi = UINT(WINAPI*)(HWND);
    auto getDpi = reinterpret_cast<TGetDpi>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    return getDpi ? getDpi(wnd) : 0;
}

int WindowAwareness(HWND wnd)
{
    using TGetContext = HANDLE(WINAPI*)(HWND);
    using TGetAwareness = int(WINAPI*)(HANDLE);
    HMODULE user = GetModuleHandleA("user32.dll");
    auto getContext = reinterpret_cast<TGetContext>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetWindowDpiAwarenessContext")));
    auto getAwareness = reinterpret_cast<TGetAwareness>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
    if (!getContext || !getAwareness)
        return -1;
    return getAwareness(getContext(wnd));
}

std::string Utf8(const wchar_t* text)
{
    char out[256];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string("?");
}

// Names the font that MS Shell Dlg 8 comes out as in this prefix (the
// dialog's font, which another process cannot read through WM_GETFONT), so
// that a size that is off says whether another face or weight laid it out.
void WriteFont(HDC screen, const TEXTMETRICW& tm, FILE* out)
{
    std::string name = "unknown";
    UINT size = GetOutlineTextMetricsW(screen, 0, nullptr);
    std::string buffer(size, '\0');
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(&buffer[0]);
    if (size >= sizeof(OUTLINETEXTMETRICW) && GetOutlineTextMetricsW(screen, size, otm))
        name = Utf8(reinterpret_cast<const wchar_t*>(&buffer[0] + reinterpret_cast<std::size_t>(otm->otmpFullName)));
    std::fprintf(out, "font %ld %s\n", tm.tmWeight, name.c_str());
}

std::wstring WideText(HWND wnd)
{
    wchar_t text[2048];
    LRESULT n = SendMessageW(wnd, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text));
    return std::wstring(text, static_cast<std::size_t>(n));
}

// The dialog asks for 8-point MS Shell Dlg; the text of its controls is
// measured in that font at the screen's DPI.
bool Measure(HWND dlg, FILE* out)
{
    HDC screen = GetDC(nullptr);
    int screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
    HFONT font = CreateFontW(-MulDiv(8, screenDpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg");
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(screen, &tm);

    std::fprintf(out, "screen_dpi %d\n", screenDpi);
    std::fprintf(out, "window_dpi %u\n", WindowDpi(dlg));
    std::fprintf(out, "window_awareness %d\n", WindowAwareness(dlg));
    RECT client;
    GetClientRect(dlg, &client);
    std::fprintf(out, "client %ld %ld\n", client.right, client.bottom);
    std::fprintf(out, "font_height %ld\n", tm.tmHeight);
    WriteFont(screen, tm, out);

    bool complete = true;
    for (int id : {IDC_SKIP, IDC_CANCEL, IDC_TEXT, IDC_BAR}) {
        HWND item = GetDlgItem(dlg, id);
        if (!item) {
            std::fprintf(stderr, "zdialogmeter: no control %d\n", id);
            complete = false;
            continue;
        }
        RECT r, inner;
        GetWindowRect(item, &r);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
        GetClientRect(item, &inner);
        std::wstring text = WideText(item);
        SIZE extent = {0, 0};
        GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
        std::fprintf(out, "control %d %ld %ld %ld %ld %ld %ld %ld %ld\n", id, r.left, r.top, r.right,
                     r.bottom, inner.right, inner.bottom, extent.cx, extent.cy);
    }
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return complete;
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zdialogmeter <output file>\n");
        return 1;
    }
    bool aware = BecomeDpiAware();
    std::string dir = MakeTempDir("dpi");
    std::string list = dir + "files.lst";
    WriteBytes(list, "C:\\Documents\\Reports 2024\\quarterly summary.txt\r\n");
    // The helper ends at once (no log, no mode given): the run waits for
    // its image to show, which never happens, until Cancel.
    SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_MODE", nullptr);
    TChild kelvo;
    if (!kelvo.Start("\"" + KelvoPath() + "\" /F:0 /X:\"" + HelperPath() + "\" /L:\"" + list + "\"")) {
        std::fprintf(stderr, "zdialogmeter: cannot start %s\n", KelvoPath().c_str());
        return 1;
    }
    HWND dlg = WaitForWindow(kelvo.Pid(), "#32770", "Zembra", 30000);
    if (!dlg) {
        std::fprintf(stderr, "zdialogmeter: no progress window\n");
        kelvo.Kill();
        return 1;
    }
    // The entry is shown once the run has started it: the layout is final.
    DWORD start = GetTickCount();
    while (ItemText(dlg, IDC_TEXT).empty() && GetTickCount() - start < 30000)
        Sleep(20);

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "zdialogmeter: cannot write %s\n", argv[1]);
        kelvo.Kill();
        return 1;
    }
    std::fprintf(out, "meter_aware %d\n", aware ? 1 : 0);
    bool measured = Measure(dlg, out);
    std::fclose(out);

    SendMessageA(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0);
    DWORD code = 0;
    if (!kelvo.Wait(30000, &code)) {
        std::fprintf(stderr, "zdialogmeter: the run did not end on Cancel\n");
        kelvo.Kill();
        return 1;
    }
    DeleteFileA(list.c_str());
    RemoveDirectoryA(dir.c_str());
    return measured ? 0 : 1;
}
