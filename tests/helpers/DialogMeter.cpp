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
// Then the same window as the report of a run whose files could not be
// started (longer than the report opens with room for, Cancel renamed
// Close), as it opens, resized bigger, and resized far below its smallest:
//   work_height <the height of the screen's work area>
//   report_client <width> <height>
//   report_control <id> ... as control, for Close, the field, Skip and the bar
//   report_scrollbar <1 when the field has its vertical scroll bar> <the bar's width>
//   resized_client, resized_control, resized_scrollbar: the same after
//     SetWindowPos made the window a third wider and a quarter taller
//   shrunk_client <width> <height>: after SetWindowPos asked for 60 x 40
// Exit code 0 when it measured the window, 1 when something was missing.
#include <windows.h>

#include <cstdio>
#include <initializer_list>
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

// One line per control: its rectangle in the dialog's client area, its
// inner size and the size of its text in the dialog font (selected in dc).
bool WriteControls(HWND dlg, HDC dc, const char* tag, std::initializer_list<int> ids, FILE* out)
{
    bool complete = true;
    for (int id : ids) {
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
        // The report's field holds many lines: its first one is measured.
        std::wstring text = WideText(item);
        text = text.substr(0, text.find(L'\r'));
        SIZE extent = {0, 0};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        std::fprintf(out, "%s %d %ld %ld %ld %ld %ld %ld %ld %ld\n", tag, id, r.left, r.top, r.right,
                     r.bottom, inner.right, inner.bottom, extent.cx, extent.cy);
    }
    return complete;
}

// The dialog font, 8-point MS Shell Dlg at the screen's DPI, in the screen's DC.
struct TDialogFont {
    TDialogFont()
    {
        screen = GetDC(nullptr);
        dpi = GetDeviceCaps(screen, LOGPIXELSY);
        font = CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg");
        old = SelectObject(screen, font);
    }
    ~TDialogFont()
    {
        SelectObject(screen, old);
        DeleteObject(font);
        ReleaseDC(nullptr, screen);
    }
    HDC screen;
    int dpi;
    HFONT font;
    HGDIOBJ old;
};

// The window as the report: its controls, the field's scroll bar and lines.
bool MeasureReport(HWND dlg, const char* tag, FILE* out)
{
    TDialogFont font;
    RECT client;
    GetClientRect(dlg, &client);
    std::fprintf(out, "%s_client %ld %ld\n", tag, client.right, client.bottom);
    std::string controls = std::string(tag) + "_control";
    bool complete = WriteControls(dlg, font.screen, controls.c_str(),
                                  {IDC_CANCEL, IDC_TEXT, IDC_SKIP, IDC_BAR, IDC_COUNT}, out);
    HWND field = GetDlgItem(dlg, IDC_TEXT);
    bool bar = field && (GetWindowLongW(field, GWL_STYLE) & WS_VSCROLL) != 0;
    std::fprintf(out, "%s_scrollbar %d %d\n", tag, bar ? 1 : 0, GetSystemMetrics(SM_CXVSCROLL));
    return complete;
}

// The report resized as a user would drag its frame: bigger, then far
// smaller than it may be.
bool MeasureResized(HWND dlg, FILE* out)
{
    RECT win;
    GetWindowRect(dlg, &win);
    bool complete = GetWindowLongW(dlg, GWL_STYLE) & WS_THICKFRAME;
    if (!complete)
        std::fprintf(stderr, "zdialogmeter: the report has no sizing frame\n");
    LONG dx = (win.right - win.left) / 3;
    LONG dy = (win.bottom - win.top) / 4;
    SetWindowPos(dlg, nullptr, 0, 0, win.right - win.left + dx, win.bottom - win.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    complete = MeasureReport(dlg, "resized", out) && complete;
    SetWindowPos(dlg, nullptr, 0, 0, 60, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(dlg, &client);
    std::fprintf(out, "shrunk_client %ld %ld\n", client.right, client.bottom);
    return complete;
}

// The dialog asks for 8-point MS Shell Dlg; the text of its controls is
// measured in that font at the screen's DPI.
bool Measure(HWND dlg, FILE* out)
{
    TDialogFont font;
    TEXTMETRICW tm = {};
    GetTextMetricsW(font.screen, &tm);

    std::fprintf(out, "screen_dpi %d\n", font.dpi);
    std::fprintf(out, "window_dpi %u\n", WindowDpi(dlg));
    std::fprintf(out, "window_awareness %d\n", WindowAwareness(dlg));
    RECT client;
    GetClientRect(dlg, &client);
    std::fprintf(out, "client %ld %ld\n", client.right, client.bottom);
    std::fprintf(out, "font_height %ld\n", tm.tmHeight);
    WriteFont(font.screen, tm, out);
    // The count of a list of tens of thousands, in the dialog font.
    SIZE sample = {0, 0};
    GetTextExtentPoint32W(font.screen, L"88,888 of 88,888", 16, &sample);
    std::fprintf(out, "count_sample %ld\n", sample.cx);
    return WriteControls(dlg, font.screen, "control", {IDC_SKIP, IDC_CANCEL, IDC_TEXT, IDC_BAR, IDC_COUNT}, out);
}

}

// The report's files: more lines than the report opens with room for.
const int ReportFiles = 20;

// A run whose files are all missing ends as its report, longer than it
// opens with room for: measured as it opens and resized, then closed. Its
// lines go after those in outPath.
bool MeasureReportRun(const std::string& dir, const char* outPath)
{
    std::string list = dir + "missing.lst";
    std::string bytes;
    for (int i = 1; i <= ReportFiles; ++i)
        bytes += "C:\\Documents\\Reports 2024\\missing " + std::to_string(i) + ".txt\r\n";
    WriteBytes(list, bytes);
    TChild kelvo;
    if (!kelvo.Start("\"" + KelvoPath() + "\" /W /F:0 /L:\"" + list + "\"")) {
        std::fprintf(stderr, "zdialogmeter: cannot start %s\n", KelvoPath().c_str());
        return false;
    }
    HWND dlg = WaitForWindow(kelvo.Pid(), "#32770", "Zembra", 30000);
    // The report is complete once Cancel reads Close.
    DWORD start = GetTickCount();
    while (dlg && GetTickCount() - start < 30000 && ItemText(dlg, IDC_CANCEL) != "Close")
        Sleep(20);
    bool measured = false;
    const std::string heading = std::to_string(ReportFiles) + " of " + std::to_string(ReportFiles);
    if (!dlg || ItemText(dlg, IDC_TEXT).compare(0, heading.size(), heading) != 0) {
        std::fprintf(stderr, "zdialogmeter: no report; the field shows [%s]\n",
                     dlg ? ItemText(dlg, IDC_TEXT).c_str() : "no window");
    } else if (FILE* out = std::fopen(outPath, "ab")) {
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(dlg, MONITOR_DEFAULTTONEAREST), &monitor);
        std::fprintf(out, "work_height %ld\n", monitor.rcWork.bottom - monitor.rcWork.top);
        measured = MeasureReport(dlg, "report", out);
        measured = MeasureResized(dlg, out) && measured;
        std::fclose(out);
    }
    if (dlg)
        SendMessageA(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0);
    DWORD code = 0;
    if (!kelvo.Wait(30000, &code)) {
        std::fprintf(stderr, "zdialogmeter: the report did not close\n");
        kelvo.Kill();
        measured = false;
    }
    DeleteFileA(list.c_str());
    return measured;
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
    // The helper stays until it is ended (no log), and /P holds the run on
    // it until Cancel.
    SetEnvironmentVariableA("ZHELPER_LOG", nullptr);
    SetEnvironmentVariableA("ZHELPER_MODE", "forever");
    TChild kelvo;
    if (!kelvo.Start("\"" + KelvoPath() + "\" /W /P /F:0 /X:\"" + HelperPath() + "\" /L:\"" + list + "\"")) {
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
    bool ended = kelvo.Wait(30000, &code);
    // This prefix is the meter's own: no other helper runs in it.
    KillImage("zhelper.exe");
    SetEnvironmentVariableA("ZHELPER_MODE", nullptr);
    if (!ended) {
        std::fprintf(stderr, "zdialogmeter: the run did not end on Cancel\n");
        kelvo.Kill();
        return 1;
    }
    measured = MeasureReportRun(dir, argv[1]) && measured;
    DeleteFileA(list.c_str());
    RemoveDirectoryA(dir.c_str());
    return measured ? 0 : 1;
}
