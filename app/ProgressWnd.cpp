#include "app/ProgressWnd.h"

#include <commctrl.h>

#include <utility>

#include "app/Zuv_Utils.h"
#include "resources/resource.h"
#include "runtime/CharRules.h"
#include "runtime/DynCalls.h"
#include "runtime/Owners.h"
#include "runtime/Threads.h"

// The events, hReadyMutex and WndLock are never closed or deleted: the
// progress thread may use them until the process ends. A new start makes new
// ones (only tests start twice).
HWND volatile hProgressWnd = nullptr;
HANDLE hSkipEvent = nullptr;
HANDLE hCancelEvent = nullptr;
HANDLE hReadyMutex = nullptr;
CRITICAL_SECTION WndLock;
TCreateEventProc ProgressCreateEvent = ::CreateEventW;

namespace {

// Private messages: the run has new values for the window; the run has
// ended and hands the window its report.
const UINT WM_PROGRESS_UPDATE = WM_APP + 1;
const UINT WM_PROGRESS_REPORT = WM_APP + 2;
const UINT_PTR UpdateTimer = 1;

// The values the run last set and the flags that tell which are new; the
// window's thread takes them all at once.
struct TProgressValues {
    std::wstring Text;
    int Pos = 0;
    int Range = 0;
    std::wstring Report;
    bool Failed = false;
    bool Retrying = false;
    bool TextSet = false;
    bool PosSet = false;
    bool RangeSet = false;
    bool StateSet = false;
    bool ReportSet = false;
};

// What the run last asked the window to show, with the lock that guards it.
// The run never waits for the window: each setter takes the lock for one
// short step, and the window's thread takes the latest values when it next
// repaints. One message at a time is enough to tell the window.
class TProgressSync {
public:
    // window: where the window's handle is published; message: what it is
    // posted to tell it of new values.
    // reportMessage: what tells it of the report.
    TProgressSync(HWND volatile& window, UINT message, UINT reportMessage)
        : window(window), message(message), reportMessage(reportMessage)
    {
        InitializeCriticalSection(&lock);
    }
    TProgressSync(const TProgressSync&) = delete;
    TProgressSync& operator=(const TProgressSync&) = delete;

    void SetText(std::wstring text)
    {
        TScopedLock guard(lock);
        values.Text.swap(text);
        values.TextSet = true;
        RequestUpdate();
    }
    void SetPos(int position)
    {
        TScopedLock guard(lock);
        values.Pos = position;
        values.PosSet = true;
        RequestUpdate();
    }
    void SetRange(int maximum)
    {
        TScopedLock guard(lock);
        values.Range = maximum;
        values.RangeSet = true;
        RequestUpdate();
    }
    // A failure stays told until it is taken, also when a start follows.
    void SetState(TProgressState state)
    {
        TScopedLock guard(lock);
        values.Failed = values.Failed || state == ProgressFailed;
        values.Retrying = state == ProgressRetrying;
        values.StateSet = true;
        RequestUpdate();
    }
    // The report is shown at once, not at the next repaint; false when
    // there is no window to tell.
    bool SetReport(std::wstring text)
    {
        TScopedLock guard(lock);
        values.Report.swap(text);
        values.ReportSet = true;
        HWND wnd = window;
        return wnd && PostMessageW(wnd, reportMessage, 0, 0) != FALSE;
    }
    // The values set since the last Take; the next setter posts again.
    TProgressValues Take()
    {
        TProgressValues taken;
        TScopedLock guard(lock);
        std::swap(taken, values);
        updatePosted = false;
        return taken;
    }
    // Forgets what a window of an earlier start did not take.
    void Clear()
    {
        TScopedLock guard(lock);
        values = TProgressValues();
        updatePosted = false;
    }
    // True when the calling thread could take the lock now.
    bool LockFree()
    {
        TTryLock guard(lock);
        return guard.Held();
    }

private:
    // With the lock held: no message before the window exists.
    void RequestUpdate()
    {
        HWND wnd = window;
        if (!updatePosted && wnd)
            updatePosted = PostMessageW(wnd, message, 0, 0) != FALSE;
    }

    CRITICAL_SECTION lock;
    HWND volatile& window;
    const UINT message;
    const UINT reportMessage;
    TProgressValues values;
    bool updatePosted = false;
};

// Made before any code of the program runs, so that an update made when no
// window was ever started finds a working lock. The lock is never deleted:
// the window's thread may take from it until the process ends.
TProgressSync ProgressSync(hProgressWnd, WM_PROGRESS_UPDATE, WM_PROGRESS_REPORT);

// What the window shows now; the window's thread alone uses these.
std::wstring ShownText;
int ShownPos = -1;
int ShownRange = -1;
DWORD LastPaint = 0;
bool Painted = false;
bool TimerSet = false;
// The window has become the report: it takes no more updates, and the
// dialog keys (Tab, Enter, Escape) work.
bool ReportShown = false;
// The run's course as the taskbar button shows it.
bool FailedShown = false;
bool RetryingShown = false;
// The count as shown: the entry's number and the list's length.
int CountShown = -1;
int CountOfShown = -1;
// What the shell sends once the taskbar button exists, and the button's
// progress list, gotten then.
UINT TaskbarButtonCreated = 0;
ITaskbarList3* Taskbar = nullptr;
// The scale the window is laid out at.
int WindowDpi = 96;

// Signalled by the progress thread once the window exists. Each start makes
// a new one and closes the one before (only tests start twice).
THandleOwner WindowReady;
// The progress thread: the report waits for it too, in case the window
// ends without the cancel event (a failed GetMessageW).
THandleOwner WindowThread;

// Where the field may wrap a line: after a blank, before a backslash,
// and inside a stretch of more than LongWord characters without either.
// Wine's edit control wraps a word longer than the line wrongly (the line
// runs far past the field's edge and the end of the entry drops out of
// view); with a break near every place such a word never comes up.
const int LongWord = 24;

bool StandardBreak(const wchar_t* text, int i)
{
    return text[i - 1] == L' ' || text[i] == L'\\';
}

// Inside such a stretch a line may begin at every LongStep-th position:
// the field lays a line out again for each place it is offered, so one at
// every character would cost the square of the line's length.
const int LongStep = 8;

// True when a line may begin at position i (0 < i < count) of text. The
// searches for the stretch's ends stop after LongWord characters, so a call
// costs the same however long the text is.
bool MayBreakAt(const wchar_t* text, int i, int count)
{
    if (StandardBreak(text, i))
        return true;
    if (i % LongStep != 0)
        return false;
    int start = i - 1;
    while (start > 0 && i - start <= LongWord && !StandardBreak(text, start))
        --start;
    int end = i + 1;
    while (end < count && end - start <= LongWord && !StandardBreak(text, end))
        ++end;
    return end - start > LongWord;
}

int CALLBACK FieldWordBreak(LPWSTR text, int current, int count, int code)
{
    switch (code) {
    case WB_LEFT: {
        int i = current > 0 ? current - 1 : 0;
        while (i > 0 && !MayBreakAt(text, i, count))
            --i;
        return i;
    }
    case WB_RIGHT: {
        int i = current + 1;
        while (i < count && !MayBreakAt(text, i, count))
            ++i;
        return i < count ? i : count;
    }
    case WB_ISDELIMITER:
        return current >= 0 && current < count && text[current] == L' ';
    }
    return 0;
}

void SetFieldWordBreak(HWND field)
{
    SendMessageW(field, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(FieldWordBreak));
}

// The distance between two lines of field: its font's height.
LONG FieldLineHeight(HWND field)
{
    TEXTMETRICW tm = {};
    HDC dc = GetDC(field);
    // WM_GETFONT's result is the font's handle.
    HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(field, WM_GETFONT, 0, 0))); // NOLINT(performance-no-int-to-ptr)
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, font);
    ReleaseDC(field, dc);
    return tm.tmHeight > 0 ? tm.tmHeight : 1;
}

// The height of field's formatting rectangle, where its lines go.
LONG FieldTextHeight(HWND field)
{
    RECT rc = {};
    SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rc));
    return rc.bottom - rc.top;
}

LONG FieldLineCount(HWND field)
{
    return static_cast<LONG>(SendMessageW(field, EM_GETLINECOUNT, 0, 0));
}

// True when field holds more lines than it shows.
bool LongerThanShown(HWND field)
{
    return FieldLineCount(field) * FieldLineHeight(field) > FieldTextHeight(field);
}

// The rectangle of wnd's child in wnd's client area.
RECT ChildRect(HWND wnd, HWND child)
{
    RECT rc = {};
    GetWindowRect(child, &rc);
    MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// An edit control takes its scroll bar style only when it is made: the
// field is made anew in its place, with the bar, the same font and text;
// unless wraps, with a horizontal bar too and its lines not wrapped.
// Keeps the field as it is when the new one cannot be made.
HWND FieldWithScrollBar(HWND wnd, HWND field, const std::wstring& text, bool wraps)
{
    const RECT rc = ChildRect(wnd, field);
    DWORD style = static_cast<DWORD>(GetWindowLongW(field, GWL_STYLE)) | WS_VSCROLL |
                  (wraps ? 0 : WS_HSCROLL | ES_AUTOHSCROLL);
    DWORD exStyle = static_cast<DWORD>(GetWindowLongW(field, GWL_EXSTYLE));
    HWND scrolling = CreateWindowExW(exStyle, L"EDIT", nullptr, style, rc.left, rc.top,
                                     rc.right - rc.left, rc.bottom - rc.top, wnd,
                                     // A child's menu handle is its identifier.
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TEXT)), // NOLINT(performance-no-int-to-ptr)
                                     GetModuleHandleW(nullptr), nullptr);
    if (!scrolling)
        return field;
    SendMessageW(scrolling, WM_SETFONT, SendMessageW(field, WM_GETFONT, 0, 0), FALSE);
    SetFieldWordBreak(scrolling);
    // Its place in the tab order is the old field's.
    SetWindowPos(scrolling, field, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(field);
    SetWindowTextW(scrolling, text.c_str());
    return scrolling;
}

// A long report opens with room for this many lines, where the screen has it.
const LONG TallReportLines = 15;
// A longer report than this many code units is shown a line to an entry,
// not wrapped: Wine's field takes about 0.07 ms for each line it wraps, and
// the report of 1,000 names of 1,000 characters wraps into 22,000 lines.
const std::size_t WrapLimit = 256 * 1024;

// The report's controls and the edges each one follows as the window is
// resized: every control keeps its distance from the right and bottom
// edges with its own right and bottom sides; the bar and the buttons with
// their tops too (they keep their height), the buttons with their left
// sides too (they keep their width). So the field grows with the window.
struct TReportControl {
    int Id;
    bool LeftFollows;
    bool TopFollows;
};
const TReportControl ReportControls[] = {
    {IDC_TEXT, false, false},
    {IDC_BAR, false, true},
    {IDC_COUNT, true, true},
    {IDC_SKIP, true, true},
    {IDC_CANCEL, true, true},
};
const int ReportControlCount = sizeof ReportControls / sizeof ReportControls[0];

// The report's layout as it opened, at its smallest size: the client area,
// the window and the controls' rectangles in the client area, in the
// window's scale now.
struct TReportLayout {
    bool Kept = false;
    SIZE Client = {};
    SIZE Window = {};
    RECT Controls[ReportControlCount] = {};
};
TReportLayout ReportLayout;

// n (not negative) at dpi instead of from, rounded to the nearest pixel.
LONG Scaled(LONG n, int dpi, int from)
{
    return (n * dpi + from / 2) / from;
}

RECT ScaledRect(const RECT& rc, int dpi, int from)
{
    return {Scaled(rc.left, dpi, from), Scaled(rc.top, dpi, from), Scaled(rc.right, dpi, from),
            Scaled(rc.bottom, dpi, from)};
}

// The controls' rectangles in wnd's client area.
void ReadControls(HWND wnd, RECT (&controls)[ReportControlCount])
{
    for (int i = 0; i < ReportControlCount; ++i)
        controls[i] = ChildRect(wnd, GetDlgItem(wnd, ReportControls[i].Id));
}

// The controls placed for a client area of width by height.
void LayOutReport(HWND wnd, LONG width, LONG height)
{
    if (!ReportLayout.Kept)
        return;
    LONG dx = width - ReportLayout.Client.cx;
    LONG dy = height - ReportLayout.Client.cy;
    for (int i = 0; i < ReportControlCount; ++i) {
        RECT rc = ReportLayout.Controls[i];
        rc.left += ReportControls[i].LeftFollows ? dx : 0;
        rc.top += ReportControls[i].TopFollows ? dy : 0;
        SetWindowPos(GetDlgItem(wnd, ReportControls[i].Id), nullptr, rc.left, rc.top,
                     rc.right + dx - rc.left, rc.bottom + dy - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Gives the window a sizing frame around the client area it has, and keeps
// the layout as the smallest one.
void MakeResizable(HWND wnd)
{
    RECT client = {};
    GetClientRect(wnd, &client);
    LONG style = GetWindowLongW(wnd, GWL_STYLE);
    SetWindowLongW(wnd, GWL_STYLE, style | WS_THICKFRAME);
    SetWindowPos(wnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // The frame took its width from the client area: the window grows by it.
    RECT framed = {};
    GetClientRect(wnd, &framed);
    RECT win = {};
    GetWindowRect(wnd, &win);
    SetWindowPos(wnd, nullptr, 0, 0, win.right - win.left + client.right - framed.right,
                 win.bottom - win.top + client.bottom - framed.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(wnd, &client);
    GetWindowRect(wnd, &win);
    ReportLayout.Client = {client.right, client.bottom};
    ReportLayout.Window = {win.right - win.left, win.bottom - win.top};
    ReadControls(wnd, ReportLayout.Controls);
    ReportLayout.Kept = true;
}

// The controls' font at dpi: its point size kept, its height made anew.
// Close's font is the one all the controls have now (the dialog keeps
// telling the one it was made with).
HFONT ScaledFont(HWND wnd, int dpi)
{
    LOGFONTW lf = {};
    HWND close = GetDlgItem(wnd, IDC_CANCEL);
    // WM_GETFONT's result is the font's handle.
    if (!GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(close, WM_GETFONT, 0, 0)), sizeof lf, &lf)) // NOLINT(performance-no-int-to-ptr)
        return nullptr;
    LONG points = Scaled(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 72, WindowDpi);
    lf.lfHeight = -Scaled(points, dpi, 72);
    return CreateFontIndirectW(&lf);
}

// The font that a change of scale made; the dialog's own goes with it.
HFONT ChangedFont = nullptr;

// Lays the window out again at dpi in the rectangle the system suggests:
// every control in the font of that scale, at its place there, and the
// report's smallest size in that scale.
void ChangeScale(HWND wnd, int dpi, const RECT& suggested)
{
    if (dpi <= 0 || dpi == WindowDpi)
        return;
    HFONT font = ScaledFont(wnd, dpi);
    // The run's controls keep their places in the new scale; the report's
    // are placed again from its layout below.
    RECT controls[ReportControlCount];
    ReadControls(wnd, controls);
    for (int i = 0; i < ReportControlCount; ++i) {
        HWND child = GetDlgItem(wnd, ReportControls[i].Id);
        if (font)
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        RECT rc = ScaledRect(controls[i], dpi, WindowDpi);
        SetWindowPos(child, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (font) {
        if (ChangedFont)
            DeleteObject(ChangedFont);
        ChangedFont = font;
    }
    const int from = WindowDpi;
    WindowDpi = dpi;
    TReportLayout& r = ReportLayout;
    r.Client = {Scaled(r.Client.cx, dpi, from), Scaled(r.Client.cy, dpi, from)};
    r.Window = {Scaled(r.Window.cx, dpi, from), Scaled(r.Window.cy, dpi, from)};
    for (RECT& rc : r.Controls)
        rc = ScaledRect(rc, dpi, from);
    SetWindowPos(wnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client = {};
    GetClientRect(wnd, &client);
    LayOutReport(wnd, client.right, client.bottom);
}

// Writes n (not negative) at out, in decimal digits with the user's digit
// grouping and separator; returns the end of what it wrote. out has room
// for CountDigitsRoom characters.
const int CountDigitsRoom = 24;
wchar_t* PutGroupedNumber(wchar_t* out, int n)
{
    const std::wstring digits = DecimalText(static_cast<unsigned>(n));
    // The locale's grouping ("3;0", "3;2;0") is a number for NUMBERFMTW
    // (3, 32): a last 0 means that the last group repeats, and without it
    // the digits past the groups stand together. No decimals.
    wchar_t grouping[16];
    wchar_t thousand[8];
    grouping[0] = thousand[0] = 0;
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SGROUPING, grouping, 16);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, 8);
    NUMBERFMTW format = {};
    UINT last = 1;
    for (const wchar_t* g = grouping; *g; ++g) {
        if (*g >= L'0' && *g <= L'9') {
            last = static_cast<UINT>(*g - L'0');
            format.Grouping = format.Grouping * 10 + last;
        }
    }
    format.Grouping = last == 0 ? format.Grouping / 10 : format.Grouping * 10;
    format.lpDecimalSep = thousand;
    format.lpThousandSep = thousand;
    int len = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits.c_str(), &format, out, CountDigitsRoom);
    if (len > 0)
        return out + len - 1;
    lstrcpyW(out, digits.c_str());
    return out + digits.size();
}

// "2 of 3" beside the bar: the entry shown and the list's length; nothing
// for a list of none.
void ShowCount(HWND wnd, int number, int of)
{
    if (number == CountShown && of == CountOfShown)
        return;
    CountShown = number;
    CountOfShown = of;
    wchar_t text[2 * CountDigitsRoom + 4];
    text[0] = 0;
    if (of > 0) {
        wchar_t* p = PutGroupedNumber(text, number < 0 ? 0 : number);
        lstrcpyW(p, L" of ");
        PutGroupedNumber(p + 4, of);
    }
    SetDlgItemTextW(wnd, IDC_COUNT, text);
}

// The taskbar button shows the bar's progress: paused while a start is
// tried again, red once one failed, none as the report. What the list's
// calls return changes nothing.
void ShowTaskbarProgress(HWND wnd)
{
    if (!Taskbar)
        return;
    TBPFLAG state = ReportShown      ? TBPF_NOPROGRESS
                    : RetryingShown ? TBPF_PAUSED
                    : FailedShown   ? TBPF_ERROR
                                    : TBPF_NORMAL;
    Taskbar->SetProgressState(wnd, state);
    if (state != TBPF_NOPROGRESS && ShownRange > 0 && ShownPos >= 0)
        Taskbar->SetProgressValue(wnd, static_cast<ULONGLONG>(ShownPos), static_cast<ULONGLONG>(ShownRange));
}

// A report longer than the field shows opens taller, with room for up to
// TallReportLines lines, about its old middle and inside the work area of
// its screen.
void OpenTaller(HWND wnd, HWND field, LONG lines)
{
    LONG lineHeight = FieldLineHeight(field);
    LONG wanted = (lines < TallReportLines ? lines : TallReportLines) * lineHeight;
    LONG extra = wanted - FieldTextHeight(field);
    if (extra <= 0)
        return;
    RECT win = {};
    GetWindowRect(wnd, &win);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    LONG height = win.bottom - win.top;
    LONG taller = height + extra;
    if (taller > work.bottom - work.top)
        taller = work.bottom - work.top;
    if (taller <= height)
        return;
    LONG top = win.top - (taller - height) / 2;
    if (top + taller > work.bottom)
        top = work.bottom - taller;
    if (top < work.top)
        top = work.top;
    SetWindowPos(wnd, nullptr, win.left, top, win.right - win.left, taller, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window becomes the report of the run's failed starts.
void ShowReport(HWND wnd, std::wstring& text)
{
    ReportShown = true;
    KillTimer(wnd, UpdateTimer);
    TimerSet = false;
    HWND bar = GetDlgItem(wnd, IDC_BAR);
    LRESULT high = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(high), 0);
    ShownPos = static_cast<int>(high);
    ShowCount(wnd, ShownPos, ShownPos);
    ShowTaskbarProgress(wnd);

    // The field would end the text at a character 0: the whole of it shows.
    for (wchar_t& c : text)
        if (c == L'\0')
            c = ZeroMark;
    // The field lays its whole text out again at each change of its size
    // and to tell its lines: a report of more lines than the tall window
    // shows (each entry takes one at least) goes to the field with the
    // scroll bar alone, once the window has grown; a shorter one is laid
    // out once in the run's field, to tell how tall the window grows.
    HWND field = GetDlgItem(wnd, IDC_TEXT);
    MakeResizable(wnd);
    const bool wraps = text.size() <= WrapLimit;
    LONG lines = 1;
    for (wchar_t c : text)
        lines += c == L'\n';
    bool scrolls = lines > TallReportLines || !wraps;
    if (!scrolls) {
        SetWindowTextW(field, text.c_str());
        lines = FieldLineCount(field);
        scrolls = lines > TallReportLines;
        if (scrolls)
            SetWindowTextW(field, L"");
    }
    OpenTaller(wnd, field, lines);
    if (scrolls || LongerThanShown(field))
        field = FieldWithScrollBar(wnd, field, text, wraps);
    ShownText.swap(text);
    // From the top, nothing selected.
    SendMessageW(field, EM_SETSEL, 0, 0);
    SendMessageW(field, EM_SCROLLCARET, 0, 0);

    EnableWindow(GetDlgItem(wnd, IDC_SKIP), FALSE);
    HWND close = GetDlgItem(wnd, IDC_CANCEL);
    SetWindowTextW(close, L"Close");
    SendMessageW(wnd, DM_SETDEFID, IDC_CANCEL, 0);
    // The run's programs were started without the focus, but some take it
    // and cover the window: the report comes to the front and asks for the
    // focus, so that it is seen and Enter or Escape closes it.
    SetWindowPos(wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // The system may keep the foreground with the program that has it: the
    // report then flashes its caption and taskbar button until it is
    // activated.
    if (!SetForegroundWindow(wnd) || GetForegroundWindow() != wnd) {
        FLASHWINFO flash = {};
        flash.cbSize = sizeof flash;
        flash.hwnd = wnd;
        flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
        FlashWindowEx(&flash);
    }
    SendMessageW(wnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(close), TRUE);
}

// Shows the latest values, skipping those the window already shows.
void ApplyPending(HWND wnd)
{
    TProgressValues taken = ProgressSync.Take();
    if (ReportShown)
        return;

    HWND bar = GetDlgItem(wnd, IDC_BAR);
    const int posBefore = ShownPos;
    const int rangeBefore = ShownRange;
    const bool failedBefore = FailedShown;
    const bool retryingBefore = RetryingShown;
    if (taken.StateSet) {
        FailedShown = FailedShown || taken.Failed;
        RetryingShown = taken.Retrying;
    }
    // The 32-bit range message: a maximum above 65535 keeps its proportion.
    if (taken.RangeSet && taken.Range != ShownRange) {
        SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(taken.Range));
        ShownRange = taken.Range;
        // The bar may have clamped its position to the new range: take the
        // one it holds, so that an unchanged position is not sent again.
        ShownPos = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
    }
    if (taken.PosSet && taken.Pos != ShownPos) {
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(taken.Pos), 0);
        ShownPos = taken.Pos;
    }
    if (taken.TextSet && taken.Text != ShownText) {
        SetDlgItemTextW(wnd, IDC_TEXT, taken.Text.c_str());
        HWND field = GetDlgItem(wnd, IDC_TEXT);
        // The end of a long entry (its file name) in view: the caret, with
        // no selection, goes to the end and the field scrolls to it.
        LPARAM end = static_cast<LPARAM>(taken.Text.size());
        SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(field, EM_SCROLLCARET, 0, 0);
        ShownText.swap(taken.Text);
    }
    // The count names the entry shown, from 1; before the first one, 0.
    if (ShownRange >= 0) {
        int number = ShownPos + (ShownText.empty() ? 0 : 1);
        ShowCount(wnd, number < ShownRange ? number : ShownRange, ShownRange);
    }
    if (ShownPos != posBefore || ShownRange != rangeBefore || FailedShown != failedBefore ||
        RetryingShown != retryingBefore)
        ShowTaskbarProgress(wnd);
    LastPaint = GetTickCount();
    Painted = true;
    if (taken.ReportSet)
        ShowReport(wnd, taken.Report);
}

// An update within RepaintInterval of the last one waits for the timer,
// which then shows whatever is latest.
void OnUpdate(HWND wnd, bool fromTimer)
{
    if (fromTimer) {
        KillTimer(wnd, UpdateTimer);
        TimerSet = false;
    } else if (Painted) {
        DWORD since = GetTickCount() - LastPaint;
        if (since < RepaintInterval) {
            if (!TimerSet)
                TimerSet = SetTimer(wnd, UpdateTimer, RepaintInterval - since, nullptr) != 0;
            if (TimerSet)
                return;
        }
    }
    ApplyPending(wnd);
}

// The shell's taskbar list object (no library brings it: libuuid's one
// object of every identifier would come with it).
const CLSID TaskbarListClass = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};

ITaskbarList3* OpenTaskbarList()
{
    // The button's list is an object of the shell's, made on this thread,
    // which COM then serves as a window's thread (single-threaded).
    if (!LoadDynCalls(DynOle32) || FAILED(DynCoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return nullptr;
    void* made = nullptr;
    if (SUCCEEDED(DynCoCreateInstance(TaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskbarList3), &made))) {
        ITaskbarList3* taskbar = static_cast<ITaskbarList3*>(made);
        if (SUCCEEDED(taskbar->HrInit()))
            return taskbar;
        taskbar->Release();
    }
    DynCoUninitialize();
    return nullptr;
}

void CloseTaskbarList(ITaskbarList3* taskbar)
{
    taskbar->Release();
    DynCoUninitialize();
}

INT_PTR CALLBACK ProgressDlgProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Sent again when the shell starts anew; the list is kept.
    if (msg == TaskbarButtonCreated && msg != 0) {
        if (!Taskbar)
            Taskbar = ProgressTaskbar.Open();
        ShowTaskbarProgress(wnd);
        return 0;
    }
    switch (msg) {
    case WM_INITDIALOG: {
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
        SendMessageW(wnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageW(wnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SetFieldWordBreak(GetDlgItem(wnd, IDC_TEXT));
        HDC dc = GetDC(wnd);
        WindowDpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(wnd, dc);
        hProgressWnd = wnd;
        ReleaseMutex(hReadyMutex);
        break;
    }
    case WM_PROGRESS_UPDATE:
        OnUpdate(wnd, false);
        break;
    case WM_PROGRESS_REPORT:
        ApplyPending(wnd);
        break;
    case WM_TIMER:
        if (wParam == UpdateTimer)
            OnUpdate(wnd, true);
        break;
    case WM_SIZE:
        // Only the report lays its controls out anew (LayOutReport knows).
        LayOutReport(wnd, LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_DPICHANGED:
        // The new scale in the high word (both words alike); lParam points
        // at the suggested window rectangle. Handled here, so the dialog
        // manager does not scale the window a second time.
        ChangeScale(wnd, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); // NOLINT(performance-no-int-to-ptr)
        return TRUE;
    case WM_GETMINMAXINFO:
        // The report is never smaller than it opened at first, in the
        // window's scale now.
        if (ReportLayout.Kept) {
            // The message's lParam points at the structure to fill.
            MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam); // NOLINT(performance-no-int-to-ptr)
            info->ptMinTrackSize.x = ReportLayout.Window.cx;
            info->ptMinTrackSize.y = ReportLayout.Window.cy;
        }
        break;
    case WM_COMMAND:
        // The report also closes on Enter (with the focus in the field) and
        // Escape.
        if (LOWORD(wParam) == IDC_SKIP)
            SetEvent(hSkipEvent);
        else if (LOWORD(wParam) == IDC_CANCEL ||
                 (ReportShown && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)))
            SetEvent(hCancelEvent);
        break;
    case WM_CLOSE:
        // The close box counts as Cancel, and the window is then ended once,
        // by the loop, as after Cancel. Destroying it here would hide it
        // first, and Wine without a window manager waits 2 s for a hide it
        // is never told of before the run could see the cancel.
        SetEvent(hCancelEvent);
        break;
    case WM_DESTROY:
        SetEvent(hCancelEvent);
        PostQuitMessage(0);
        break;
    }
    return 0;
}

int CALLBACK FamilyFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    // The enumeration's lParam is the caller's flag.
    *reinterpret_cast<bool*>(found) = true; // NOLINT(performance-no-int-to-ptr)
    return 0;
}

}

bool FontFamilyInstalled(const wchar_t* family)
{
    LOGFONTW want = {};
    want.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(want.lfFaceName, family, LF_FACESIZE);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &want, FamilyFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

namespace {

// The dialog's font, MS Shell Dlg, is Tahoma under Wine. A prefix without
// Tahoma (a user's own prefix with Debian's Wine, which does not find its own
// fonts) gives the dialog the system's sans font instead, DejaVu Sans, in
// which Wine 8's 64-bit text layout faults on a spacing modifier letter
// (U+02B1 to U+02F7) after a blank, a backslash or a digit. Wine's own
// Tahoma, from its data folder, is then added for this process alone, before
// the dialog is made. Windows always has Tahoma: nothing happens there.
void AddWineTahomaIfMissing()
{
    if (FontFamilyInstalled(L"Tahoma"))
        return;
    const wchar_t font[] = L"\\fonts\\tahoma.ttf";
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"WINEDATADIR", path, MAX_PATH);
    if (n == 0 || n + sizeof font / sizeof font[0] > MAX_PATH)
        return;
    lstrcatW(path, font);
    // Wine names the folder in the system's own form: \??\Z:\usr\share\wine.
    const wchar_t* file = path;
    if (file[0] == L'\\' && file[1] == L'?' && file[2] == L'?' && file[3] == L'\\')
        file += 4;
    AddFontResourceExW(file, FR_PRIVATE, nullptr);
}

// A window that would open where another Zembra window is (its top left
// corner within half a step) opens a caption's height lower and to the
// right, again while that place is taken too, and at the work area's top
// left corner where it would leave the work area, as the system cascades
// windows.
void CascadeFromOthers(HWND wnd)
{
    RECT win = {};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(wnd, &win) || !GetMonitorInfoW(MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    // The step is the height of the caption and the frame above the
    // client area.
    POINT client = {0, 0};
    MapWindowPoints(wnd, nullptr, &client, 1);
    const LONG step = client.y - win.top;
    POINT at = {win.left, win.top};
    for (int tries = 0; tries < 64; ++tries) {
        bool taken = false;
        for (HWND other = nullptr; !taken && (other = FindWindowExW(nullptr, other, L"#32770", L"Zembra")) != nullptr;) {
            RECT rc = {};
            taken = other != wnd && (GetWindowLongW(other, GWL_STYLE) & WS_VISIBLE) && GetWindowRect(other, &rc) &&
                    2 * labs(rc.left - at.x) < step && 2 * labs(rc.top - at.y) < step;
        }
        if (!taken)
            break;
        at.x += step;
        at.y += step;
        if (at.x + win.right - win.left > work.right || at.y + win.bottom - win.top > work.bottom)
            at = {work.left, work.top};
    }
    if (at.x != win.left || at.y != win.top)
        SetWindowPos(wnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CreateProgressDialog()
{
    hProgressWnd = nullptr;
    ShownText.clear();
    ShownPos = -1;
    ShownRange = -1;
    Painted = false;
    TimerSet = false;
    ReportShown = false;
    FailedShown = false;
    RetryingShown = false;
    CountShown = -1;
    CountOfShown = -1;
    // The rest of the layout is set with Kept.
    ReportLayout.Kept = false;
    TaskbarButtonCreated = RegisterWindowMessageW(L"TaskbarButtonCreated");
    TScopedLock lock(WndLock);
    // The events exist before the handle is published, so the main thread
    // never polls a handle that is not there yet. Without them (or without
    // the ready event the start waits on) no window is made, as when the
    // dialog itself fails: the run goes on without one.
    hSkipEvent = ProgressCreateEvent(nullptr, FALSE, FALSE, nullptr);
    hCancelEvent = ProgressCreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!hSkipEvent || !hCancelEvent || !WindowReady.Valid())
        return;
    AddWineTahomaIfMissing();
    hProgressWnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS),
                                      nullptr, ProgressDlgProc, 0);
    if (!hProgressWnd)
        return;
    // Runs that start together place and show their windows one at a time,
    // so that each sees where the others are.
    THandleOwner placing(CreateMutexW(nullptr, FALSE, L"ZembraWindowPlacement"));
    DWORD held = placing.Valid() ? WaitForSingleObject(placing.Get(), 2000) : WAIT_FAILED;
    CascadeFromOthers(hProgressWnd);
    ShowWindow(hProgressWnd, SW_SHOWNORMAL);
    if (held == WAIT_OBJECT_0 || held == WAIT_ABANDONED)
        ReleaseMutex(placing.Get());
}

DWORD WINAPI ProgressThread(LPVOID)
{
    bool quitSeen = false;
    hReadyMutex = CreateMutexW(nullptr, TRUE, nullptr);
    CreateProgressDialog();
    if (!hProgressWnd) {
        // No window: the run goes on without one; its operations do nothing.
        // The start returns when this thread has ended, its lock given back.
        ReleaseMutex(hReadyMutex);
        return 0;
    }
    SetEvent(WindowReady.Get());
    while (WaitForSingleObject(hCancelEvent, 0) != WAIT_OBJECT_0) {
        bool loopEnds = true;
        // Held across GetMessageW: the main thread never takes it.
        TScopedLock lock(WndLock);
        if (hProgressWnd && IsWindow(hProgressWnd)) {
            // No dialog keyboard handling while the run goes on: Tab, Enter
            // and Escape mean nothing there. The report takes them.
            MSG msg;
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) {
                SetEvent(hCancelEvent);
                quitSeen = true;
            } else if (got != -1) {
                if (!ReportShown || !IsDialogMessageW(hProgressWnd, &msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                loopEnds = false;
            }
        }
        // Also a GetMessageW error ends the loop, as it would fail again at
        // once: the window is ended and the run goes on without it.
        if (loopEnds)
            break;
    }
    // A window destroyed some other way has ended already (its WM_DESTROY
    // set the cancel event): only a live one is ended.
    if (!quitSeen && IsWindow(hProgressWnd))
        EndDialog(hProgressWnd, 0);
    if (Taskbar)
        ProgressTaskbar.Close(Taskbar);
    Taskbar = nullptr;
    return 0;
}

}

void StartProgressWindow()
{
    hProgressWnd = nullptr;
    InitializeCriticalSection(&WndLock);
    ProgressSync.Clear();
    WindowReady.Reset(ProgressCreateEvent(nullptr, TRUE, FALSE, nullptr));
    // The thread runs on until the window ends; its handle is kept for the
    // wait below and for the report's wait at the run's end.
    WindowThread.Reset(StartThread(nullptr, 0, ProgressThread, nullptr, 0, nullptr));
    if (!WindowThread.Valid())
        return;
    // Blocks until the window exists, or the thread has ended without one
    // (which it does when the ready event is missing).
    const HANDLE objects[2] = {WindowThread.Get(), WindowReady.Get()};
    WaitForMultipleObjects(WindowReady.Valid() ? 2 : 1, objects, FALSE, INFINITE);
}

TTaskbarCalls ProgressTaskbar = {OpenTaskbarList, CloseTaskbarList};

std::wstring ProgressShownText(const std::wstring& text)
{
    // The field shows four lines. The edit control lays out a long text in
    // time that grows with the square of its length (a 1 MB entry takes
    // hours under Wine), and meanwhile neither Skip nor Cancel is seen.
    // The end is kept, as it holds the file name; the cut never leaves the
    // second half of a surrogate pair at the start. The quotes around an
    // entry are not counted.
    const std::size_t n = text.size();
    const bool quoted = n >= 2 && text.front() == L'"' && text.back() == L'"';
    const std::size_t kept = MaxShownText + (quoted ? 1 : 0);
    std::size_t start = n > kept + (quoted ? 1 : 0) ? n - kept : 0;
    if (start > 0 && IsLowSurrogate(text[start]) && IsHighSurrogate(text[start - 1]))
        ++start;
    std::wstring shown = text.substr(start);
    for (wchar_t& c : shown)
        if (c == L'\0')
            c = ZeroMark;
    return shown;
}

void ProgressSetState(TProgressState state)
{
    ProgressSync.SetState(state);
}

void ProgressSetText(const std::wstring& text)
{
    ProgressSync.SetText(ProgressShownText(text));
}

void ProgressShowReport(const std::wstring& text)
{
    if (!hCancelEvent || !ProgressSync.SetReport(text))
        return;
    const HANDLE objects[2] = {hCancelEvent, WindowThread.Get()};
    WaitForMultipleObjects(WindowThread.Valid() ? 2 : 1, objects, FALSE, INFINITE);
}

void ProgressSetPos(int position)
{
    ProgressSync.SetPos(position);
}

void ProgressSetRange(int maximum)
{
    ProgressSync.SetRange(maximum);
}

bool ProgressStateLockFree()
{
    return ProgressSync.LockFree();
}
