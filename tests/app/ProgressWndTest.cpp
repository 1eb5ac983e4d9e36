#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/ProgressWnd.h"
#include "resources/resource.h"
#include "support/TestSupport.h"

namespace {

// The program makes its start-up settings before it starts the progress
// thread; so does this test program, in every child process too.
::testing::Environment* const StartupEnvironment = AddRuntimeStartupEnvironment();

// The window is started once per process: each scenario runs in a fresh
// child process of this test program, which names it in this variable.
const char* const ScenarioVar = "ZEMBRA_PROGRESS_SCENARIO";

std::string Scenario() { return EnvText(ScenarioVar); }

void ExpectScenarioPasses(const std::string& name)
{
    long code = RunTestInChild(ScenarioVar, name);
    EXPECT_EQ(code, 0) << "scenario \"" << name << "\" failed in its child process"
                       << (code == -2 ? " (it did not end and was killed)" : " (output above)");
}

const DWORD Patience = 10000;

// The support's wait, bounded by Patience unless told otherwise.
template <typename TCond>
bool WaitUntil(TCond cond, DWORD timeoutMs = Patience)
{
    return ::WaitUntil(cond, timeoutMs);
}

bool IsSet(HANDLE hEvent) { return WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0; }

struct Control {
    int id;
    const char* className;
    const char* text;
    DWORD style;
};

// Dialog 101's controls in template order (their order of creation).
const Control Controls[] = {
    {IDC_CANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_SKIP, "Button", "Skip", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_BAR, "msctls_progress32", "", WS_CHILD | WS_VISIBLE},
    {IDC_COUNT, "Static", "", WS_CHILD | WS_VISIBLE | SS_NOPREFIX},
    {IDC_TEXT, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY},
};

const DWORD DialogExStyle = WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_NOPARENTNOTIFY;

// The layout that dialog 101 gives, in dialog units: the client size, then
// each control's position and size by id. The window must show exactly it;
// the template's own fields are checked in the resource tests.
struct TLayout {
    RECT Client;
    std::vector<std::pair<int, RECT>> Controls;
};

TLayout TemplateLayout()
{
    TLayout layout = {};
    const TDialogTemplate t =
        ReadDialogTemplate(ModuleResource(nullptr, MAKEINTRESOURCEA(IDD_PROGRESS), MAKEINTRESOURCEA(5)));
    layout.Client.right = t.Cx;
    layout.Client.bottom = t.Cy;
    for (const TDialogItem& item : t.Items)
        layout.Controls.push_back({static_cast<int>(item.Id), RECT{item.X, item.Y, item.Cx, item.Cy}});
    return layout;
}

// Starts the window and waits until a user could see it.
HWND StartAndWaitVisible()
{
    StartProgressWindow();
    return WaitForWindow(GetCurrentProcessId(), "#32770", "Zembra", Patience);
}

std::string ClassOf(HWND wnd)
{
    char name[256];
    int n = GetClassNameA(wnd, name, sizeof name);
    std::string s(name, n > 0 ? n : 0);
    // Classes redirected by the manifest may carry their assembly version.
    return s.substr(s.find('!') == std::string::npos ? 0 : s.find('!') + 1);
}

TEST(ProgressWndTest, StartReturnsWithTheVisibleTopmostDialog)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("start");
        return;
    }

    StartProgressWindow();
    ASSERT_NE(hProgressWnd, nullptr) << "returned before the window handle was set";
    ASSERT_NE(hSkipEvent, nullptr);
    ASSERT_NE(hCancelEvent, nullptr);
    EXPECT_FALSE(IsSet(hSkipEvent));
    EXPECT_FALSE(IsSet(hCancelEvent));
    HWND dlg = WaitForWindow(GetCurrentProcessId(), "#32770", "Zembra", Patience);
    ASSERT_EQ(dlg, hProgressWnd) << "no visible dialog \"Zembra\" of this process";

    EXPECT_EQ(GetWindowLongA(dlg, GWL_EXSTYLE) & DialogExStyle, DialogExStyle);
    DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    EXPECT_EQ(GetWindowLongA(dlg, GWL_STYLE) & frame, frame);
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(dlg, WM_GETICON, ICON_SMALL, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(dlg, WM_GETICON, ICON_BIG, 0)), icon);

    const TLayout layout = TemplateLayout();
    ASSERT_EQ(layout.Controls.size(), 5u) << "dialog 101's template";
    RECT client;
    GetClientRect(dlg, &client);
    RECT size = layout.Client;
    MapDialogRect(dlg, &size);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    RECT work, wnd;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dlg, &wnd);
    // Centred, or, where the windows of tests running beside this one
    // stand, cascaded from there by whole steps down and to the right.
    // A step is the caption's and the frame's height above the client area.
    POINT origin = {0, 0};
    ClientToScreen(dlg, &origin);
    const LONG step = origin.y - wnd.top;
    const LONG dx = (wnd.left + wnd.right) / 2 - (work.left + work.right) / 2;
    const LONG dy = (wnd.top + wnd.bottom) / 2 - (work.top + work.bottom) / 2;
    const LONG steps = (dx + step / 2) / step;
    EXPECT_GE(steps, 0) << "not centred: " << dx << "," << dy << " from the centre";
    EXPECT_NEAR(dx, steps * step, 1) << "not centred: " << dx << "," << dy << " from the centre";
    EXPECT_NEAR(dy, steps * step, 1) << "not centred: " << dx << "," << dy << " from the centre";

    std::vector<int> order;
    for (HWND child = GetWindow(dlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        order.push_back(GetDlgCtrlID(child));
    EXPECT_EQ(order, (std::vector<int>{IDC_CANCEL, IDC_SKIP, IDC_BAR, IDC_COUNT, IDC_TEXT})) << "creation order";

    for (const Control& c : Controls) {
        HWND item = GetDlgItem(dlg, c.id);
        ASSERT_NE(item, nullptr) << "no control " << c.id;
        EXPECT_EQ(lstrcmpiA(ClassOf(item).c_str(), c.className), 0) << c.id << ": " << ClassOf(item);
        EXPECT_EQ(WindowText(item), c.text) << "control " << c.id;
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(item, GWL_STYLE)) & c.style, c.style) << c.id;
        EXPECT_TRUE(IsWindowVisible(item)) << "control " << c.id;
    }
    for (const auto& control : layout.Controls) {
        HWND item = GetDlgItem(dlg, control.first);
        ASSERT_NE(item, nullptr) << "no control " << control.first;
        const int id = control.first;
        // Position and size are converted from dialog units separately.
        RECT expected = control.second;
        MapDialogRect(dlg, &expected);
        RECT actual;
        GetWindowRect(item, &actual);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left) << "control " << id;
        EXPECT_EQ(actual.top, expected.top) << "control " << id;
        EXPECT_EQ(actual.right - actual.left, expected.right) << "control " << id << " width";
        EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << "control " << id << " height";
    }
}

// The dialog asks for MS Shell Dlg, which the system maps to Tahoma; the
// caption's close, minimise and maximise glyphs come from Marlett. A system
// without them draws the text in a stand-in face and the buttons as letters.
TEST(ProgressWndTest, DialogTextIsInTahomaAndTheCaptionGlyphsHaveMarlett)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("fonts");
        return;
    }

    EXPECT_TRUE(FontFamilyInstalled(L"Tahoma")) << "no font family Tahoma";
    EXPECT_TRUE(FontFamilyInstalled(L"Marlett")) << "no font family Marlett";

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << "the dialog has no font";
    for (int id : {IDC_TEXT, IDC_SKIP, IDC_CANCEL})
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dlg, id), WM_GETFONT, 0, 0)), font)
            << "control " << id << " does not use the dialog font";
    // The family of the font file the mapper chose (GetTextFaceW would give
    // the name asked for, MS Shell Dlg, whatever stands in for it).
    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<BYTE> metrics(GetOutlineTextMetricsW(dc, 0, nullptr) + sizeof(OUTLINETEXTMETRICW));
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(metrics.data());
    UINT got = GetOutlineTextMetricsW(dc, static_cast<UINT>(metrics.size()), otm);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
    ASSERT_GT(got, 0u) << "the dialog font is no outline font";
    const wchar_t* face = reinterpret_cast<const wchar_t*>(
        metrics.data() + reinterpret_cast<UINT_PTR>(otm->otmpFamilyName));
    char shown[LF_FACESIZE * 3] = {};
    WideCharToMultiByte(CP_UTF8, 0, face, -1, shown, sizeof shown, nullptr, nullptr);
    EXPECT_EQ(lstrcmpW(face, L"Tahoma"), 0) << "the dialog text is in " << shown;
}

// The field as drawn, pixel for pixel, with text alone in it.
std::vector<DWORD> DrawnField(HWND dlg, const std::wstring& text)
{
    ProgressSetText(text);
    std::vector<DWORD> pixels;
    if (!WaitUntil([&] { return ItemTextW(dlg, IDC_TEXT) == text; }))
        return pixels;
    HWND field = GetDlgItem(dlg, IDC_TEXT);
    RECT client;
    GetClientRect(field, &client);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc && bitmap) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SendMessageW(field, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        GdiFlush();
        const DWORD* p = static_cast<const DWORD*>(bits);
        pixels.assign(p, p + client.right * client.bottom);
        SelectObject(dc, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    return pixels;
}

// A character that no font has draws as the empty box; so does every
// character of a script that the fonts lack, all alike. Greek, Japanese
// and Chinese characters must each draw as a glyph of their own.
TEST(ProgressWndTest, GreekJapaneseAndChineseNamesDrawAsGlyphsNotBoxes)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("script glyphs");
        return;
    }

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    const std::vector<DWORD> box = DrawnField(dlg, L"\uFDD0");
    ASSERT_FALSE(box.empty()) << "the field could not be drawn";
    struct Sample {
        const char* name;
        const wchar_t* text;
    };
    const Sample samples[] = {
        {"U+65E5 (Japanese ni)", L"\u65E5"}, {"U+672C (Japanese hon)", L"\u672C"},
        {"U+8A9E (Japanese go)", L"\u8A9E"}, {"U+4E2D (Chinese zhong)", L"\u4E2D"},
        {"U+6587 (Chinese wen)", L"\u6587"}, {"U+3042 (hiragana a)", L"\u3042"},
        {"U+0395 (Greek Epsilon)", L"\u0395"}, {"U+03BB (Greek lambda)", L"\u03BB"},
        {"U+03AC (Greek alpha with tonos)", L"\u03AC"}, {"U+03A9 (Greek Omega)", L"\u03A9"},
    };
    std::vector<std::vector<DWORD>> drawn;
    for (const Sample& s : samples) {
        drawn.push_back(DrawnField(dlg, s.text));
        ASSERT_FALSE(drawn.back().empty()) << s.name << " did not reach the field";
        EXPECT_TRUE(drawn.back() != box) << s.name << " draws as the box of a missing glyph";
    }
    for (std::size_t i = 0; i < drawn.size(); ++i)
        for (std::size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_TRUE(drawn[i] != drawn[j]) << samples[i].name << " and " << samples[j].name
                                          << " draw alike: boxes, not glyphs";
}

// True when another thread can take the ready mutex, i.e. no window
// operation of this thread has kept it.
DWORD WINAPI TakeReadyMutex(LPVOID)
{
    DWORD r = WaitForSingleObject(hReadyMutex, 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED)
        ReleaseMutex(hReadyMutex);
    return r;
}

bool ReadyMutexIsFree()
{
    THandleOwner hThread(CreateThread(nullptr, 0, TakeReadyMutex, nullptr, 0, nullptr));
    DWORD r = WAIT_FAILED;
    if (hThread.Valid()) {
        WaitForSingleObject(hThread.Get(), Patience);
        GetExitCodeThread(hThread.Get(), &r);
    }
    return r == WAIT_OBJECT_0;
}

struct Shown {
    const char* what;
    std::wstring text;
    int maximum;
    int position;
    // What the count beside the bar shows.
    std::wstring count;
    // What the field shows: text itself when empty.
    std::wstring field = L"";
};

// Sets range, position and text as the run does, then reads them back
// from the controls.
void ShowAndReadBack(HWND dlg, const Shown& s)
{
    ProgressSetRange(s.maximum);
    ProgressSetPos(s.position);
    ProgressSetText(s.text);
    // The values are handed over: the window shows them when it next repaints.
    const std::wstring field = s.field.empty() ? s.text : s.field;
    EXPECT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_TEXT) == field; }))
        << s.what << ": the field shows [" << Utf8(ItemTextW(dlg, IDC_TEXT)) << "]";
    HWND bar = GetDlgItem(dlg, IDC_BAR);
    bool taken = WaitUntil([&] {
        return SendMessageA(bar, PBM_GETRANGE, FALSE, 0) == s.maximum &&
               SendMessageA(bar, PBM_GETPOS, 0, 0) == s.position;
    });
    EXPECT_TRUE(taken) << s.what << ": range " << SendMessageA(bar, PBM_GETRANGE, TRUE, 0) << ".."
                       << SendMessageA(bar, PBM_GETRANGE, FALSE, 0) << ", position "
                       << SendMessageA(bar, PBM_GETPOS, 0, 0) << " instead of 0.." << s.maximum
                       << ", " << s.position;
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0) << s.what << ": low end of the range";
    EXPECT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_COUNT) == s.count; }))
        << s.what << ": the count reads [" << Utf8(ItemTextW(dlg, IDC_COUNT)) << "]";
    EXPECT_TRUE(ReadyMutexIsFree()) << s.what;
}

TEST(ProgressWndTest, TextPositionAndRangeShowInTheWindow)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("show");
        return;
    }

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    // The count groups digits as the user's locale does: the test prefix's
    // is English.
    wchar_t separator[4] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 4);
    ASSERT_EQ(std::wstring(separator), L",") << "the prefix's locale does not group digits with a comma";
    // The count names the entry shown, from 1 (the bar stands at the
    // entries before it); with no entry shown, the bar's position.
    const Shown rows[] = {
        {"first entry", L"\"C:\\Docs\\a.txt\"", 10, 1, L"2 of 10"},
        {"later entry", L"\"C:\\Program Files\\Some Tool\\data file.txt\"", 10, 7, L"8 of 10"},
        {"empty text clears the field", L"", 3, 3, L"3 of 3"},
        {"accents", L"\"C:\\\u00c4rger\\\u00e9t\u00e9.txt\"", 255, 254, L"255 of 255"},
        {"other scripts", L"\"C:\\\u03A9\u03BC\u03AD\u03B3\u03B1\\\u041F\u0440\u0438\u0432\u0435\u0442 "
                          L"\u65E5\u672C\u8A9E \U0001F600.txt\"", 255, 255, L"255 of 255"},
        {"long text", L"\"" + std::wstring(600, L'x') + L"\"", 65535, 65535, L"65,535 of 65,535"},
        {"thousands grouped", L"\"C:\\t.txt\"", 1234567, 1233, L"1,234 of 1,234,567"},
        // An entry of up to MaxShownText shows whole, with both quotes.
        {"an entry one short of the cut", L"\"" + std::wstring(MaxShownText - 1, L'e') + L"\"", 9, 0, L"1 of 9"},
        {"an entry as long as the cut", L"\"" + std::wstring(MaxShownText, L'e') + L"\"", 9, 1, L"2 of 9"},
        // Of a longer one, its end with the closing quote.
        {"an entry one past the cut", L"\"f" + std::wstring(MaxShownText, L'e') + L"\"", 9, 2, L"3 of 9",
         std::wstring(MaxShownText, L'e') + L"\""},
        // The end of a longer text shows: it holds the file name.
        {"text past the shown length keeps its end", std::wstring(50, L'a') + std::wstring(MaxShownText, L'\u0416'),
         5, 1, L"2 of 5", std::wstring(MaxShownText, L'\u0416')},
        // A pair across the cut is left out whole, not halved.
        {"no half pair at the cut", L"z\U0001F600" + std::wstring(MaxShownText - 1, L'y'), 5, 2, L"3 of 5",
         std::wstring(MaxShownText - 1, L'y')},
        {"a pair just inside the cut stays whole", L"z\U0001F600" + std::wstring(MaxShownText - 2, L'y'), 5, 3,
         L"4 of 5", L"\U0001F600" + std::wstring(MaxShownText - 2, L'y')},
        // A character 0 shows as its mark, and what follows it stays.
        {"a character 0 inside the entry", std::wstring(L"\"C:\\a\0b.txt\"", 12), 5, 4, L"5 of 5",
         L"\"C:\\a\u2400b.txt\""},
        {"position past the end shows full", L"\"C:\\z.txt\"", 20, 20, L"20 of 20"},
        {"a list of none shows no count", L"", 0, 0, L""},
    };
    for (const Shown& s : rows)
        ShowAndReadBack(dlg, s);
}

// The cut counts the entry, not the quotes the run put around it; a
// character 0 becomes the mark, which is one code unit as well.
TEST(ProgressWndTest, ShownTextCutsOnlyAnEntryLongerThanTheLimit)
{
    const std::size_t m = MaxShownText;
    struct Case {
        const char* what;
        std::wstring text;
        std::wstring shown;
    };
    const Case cases[] = {
        {"quoted, one short", L"\"" + std::wstring(m - 1, L'e') + L"\"", L"\"" + std::wstring(m - 1, L'e') + L"\""},
        {"quoted, at the limit", L"\"" + std::wstring(m, L'e') + L"\"", L"\"" + std::wstring(m, L'e') + L"\""},
        {"quoted, one past", L"\"a" + std::wstring(m, L'e') + L"\"", std::wstring(m, L'e') + L"\""},
        {"quoted, far past", L"\"" + std::wstring(3 * m, L'a') + std::wstring(m, L'e') + L"\"",
         std::wstring(m, L'e') + L"\""},
        {"quoted, a pair across the cut", L"\"\U0001F600" + std::wstring(m - 1, L'e') + L"\"",
         std::wstring(m - 1, L'e') + L"\""},
        {"unquoted, at the limit", std::wstring(m, L'e'), std::wstring(m, L'e')},
        {"unquoted, one past", L"a" + std::wstring(m, L'e'), std::wstring(m, L'e')},
        {"an opening quote alone counts", L"\"" + std::wstring(m, L'e'), std::wstring(m, L'e')},
        {"a character 0 inside", std::wstring(L"\"a\0b\0\"", 6), L"\"a\u2400b\u2400\""},
        {"a character 0 in a cut entry", L"\"a" + std::wstring(m - 1, L'e') + std::wstring(1, L'\0') + L"\"",
         std::wstring(m - 1, L'e') + L"\u2400\""},
        {"the quotes alone", L"\"\"", L"\"\""},
        {"empty", L"", L""},
    };
    for (const Case& c : cases) {
        std::wstring shown = ProgressShownText(c.text);
        EXPECT_EQ(shown.size(), c.shown.size()) << c.what;
        EXPECT_TRUE(shown == c.shown) << c.what << ": [" << Utf8(shown.substr(0, 40)) << "...]";
    }
}

// A deep path of about 600 characters: the field wraps it over many lines.
std::wstring DeepPath(const wchar_t* fileName)
{
    std::wstring path = L"\"C:\\";
    for (int i = 1; path.size() < 600; ++i)
        path += L"Folder number " + std::to_wstring(i) + L" of the archive\\";
    return path + fileName + L"\"";
}

// A path of folders whose names, with no blank, are longer than a line.
std::wstring PathOfLongFolders(std::initializer_list<int> lengths, const std::wstring& fileName)
{
    std::wstring path = L"\"C:\\docs\\";
    for (int n : lengths)
        path += std::wstring(static_cast<std::size_t>(n), L'd') + L"\\";
    return path + fileName + L"\"";
}

struct FieldView {
    int lines;
    int firstVisible;
    int shownLines;    // lines the field has room for
    int widestLine;    // the widest of its lines, in pixels, as laid out
    int formatWidth;   // the width lines are laid out in
    bool lastCharInView;
    bool emptySelectionAtEnd;
    HWND focus;  // of the window's thread; other tests' windows may take the activation
};

// What the field shows of its text, read through the field itself.
FieldView ReadFieldView(HWND dlg)
{
    HWND field = GetDlgItem(dlg, IDC_TEXT);
    FieldView v = {};
    v.lines = static_cast<int>(SendMessageW(field, EM_GETLINECOUNT, 0, 0));
    v.firstVisible = static_cast<int>(SendMessageW(field, EM_GETFIRSTVISIBLELINE, 0, 0));
    int length = static_cast<int>(SendMessageW(field, WM_GETTEXTLENGTH, 0, 0));
    RECT format = {};
    SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(field);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(field, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    // Each line as the field broke the text, measured in the field's font.
    std::wstring text = ItemTextW(dlg, IDC_TEXT);
    for (int i = 0; i < v.lines; ++i) {
        LRESULT start = SendMessageW(field, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
        LRESULT n = SendMessageW(field, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
        if (start < 0 || static_cast<std::size_t>(start) > text.size())
            continue;
        std::wstring line = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n));
        SIZE size = {};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        if (size.cx > v.widestLine)
            v.widestLine = size.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(field, dc);
    v.formatWidth = format.right - format.left;
    v.shownLines = tm.tmHeight > 0 ? (format.bottom - format.top) / tm.tmHeight : 0;
    // The top of the last character, in the field's client coordinates.
    LRESULT pos = SendMessageW(field, EM_POSFROMCHAR, static_cast<WPARAM>(length > 0 ? length - 1 : 0), 0);
    int top = static_cast<short>(HIWORD(pos));
    v.lastCharInView = pos != -1 && top >= format.top && top + tm.tmHeight <= format.bottom;
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    v.emptySelectionAtEnd = selStart == selEnd && static_cast<int>(selEnd) == length;
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &gui);
    v.focus = gui.hwndFocus;
    return v;
}

TEST(ProgressWndTest, FieldShowsTheEndOfEachNewText)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("end in view");
        return;
    }

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    struct Row {
        const char* what;
        std::wstring text;
        std::wstring field;  // what the field holds: text itself when empty
        bool wraps;          // more lines than the field shows
    };
    const std::wstring longer = std::wstring(MaxShownText, L'x') + DeepPath(L"final name.txt");
    const Row rows[] = {
        {"deep path", DeepPath(L"report.txt"), L"", true},
        {"short entry after it", L"\"C:\\Docs\\a.txt\"", L"", false},
        {"another deep path", DeepPath(L"\u65E5\u672C\u8A9E.txt"), L"", true},
        {"entry past the shown length", longer, longer.substr(longer.size() - MaxShownText), true},
        // Wine's edit control wraps a word longer than a line past the
        // field's edge, and the entry's end drops out of view.
        {"folders of 100 letters", PathOfLongFolders({100, 100, 100, 100}, std::wstring(40, L'f')), L"", true},
        {"folders of 60 to 100 letters", PathOfLongFolders({60, 75, 90, 100}, std::wstring(36, L'f') + L".txt"),
         L"", true},
        {"a blank among long folders", PathOfLongFolders({90, 100, 100}, L"two words " + std::wstring(30, L'f')), L"",
         true},
    };
    for (const Row& r : rows) {
        ProgressSetText(r.text);
        const std::wstring field = r.field.empty() ? r.text : r.field;
        ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_TEXT) == field; }))
            << r.what << ": the field shows [" << Utf8(ItemTextW(dlg, IDC_TEXT)) << "]";
        FieldView v = ReadFieldView(dlg);
        EXPECT_LE(v.widestLine, v.formatWidth) << r.what << ": a line runs past the field's edge";
        if (r.wraps) {
            EXPECT_GT(v.lines, 3) << r.what << ": the text does not fill more than the field";
            EXPECT_GT(v.firstVisible, 0) << r.what << ": the field still shows its first line";
            // Scrolled as far as it goes: the last line at the bottom.
            EXPECT_EQ(v.firstVisible, v.lines - v.shownLines) << r.what << ": " << v.lines << " lines";
        } else {
            EXPECT_EQ(v.firstVisible, 0) << r.what << ": the field stayed scrolled";
        }
        EXPECT_TRUE(v.lastCharInView) << r.what << ": the last line is out of view (first visible line "
                                      << v.firstVisible << " of " << v.lines << ")";
        EXPECT_TRUE(v.emptySelectionAtEnd) << r.what << ": text selected in the field";
        EXPECT_NE(v.focus, GetDlgItem(dlg, IDC_TEXT)) << r.what << ": the field took the focus";
    }
}

TEST(ProgressWndTest, RangeAbove65535KeepsItsTrueProportion)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("large range");
        return;
    }

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    // A 16-bit range would read back as 34464 (100000 cut to 16 bits).
    const Shown rows[] = {
        {"100000 entries", L"\"C:\\list\\70000.txt\"", 100000, 70000, L"70,001 of 100,000"},
        {"65536 entries", L"\"C:\\list\\65536.txt\"", 65536, 32768, L"32,769 of 65,536"},
        {"2000000 entries", L"\"C:\\list\\1500000.txt\"", 2000000, 1500000, L"1,500,001 of 2,000,000"},
    };
    for (const Shown& s : rows)
        ShowAndReadBack(dlg, s);
}

// Counts what reaches the field and the bar, seen from inside the window's
// thread: the controls are subclassed from the test's thread.
WNDPROC OldEditProc = nullptr;
WNDPROC OldBarProc = nullptr;
volatile LONG TextsSet = 0;
volatile LONG PositionsSet = 0;
// While BlockEdits is set, the field's next WM_SETTEXT holds the window's
// thread until Released is set.
volatile bool BlockEdits = false;
HANDLE Blocked = nullptr;
HANDLE Released = nullptr;

LRESULT CALLBACK CountingEditProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETTEXT) {
        InterlockedIncrement(&TextsSet);
        if (BlockEdits) {
            BlockEdits = false;
            SetEvent(Blocked);
            WaitForSingleObject(Released, 60000);
        }
    }
    return CallWindowProcW(OldEditProc, wnd, msg, wParam, lParam);
}

LRESULT CALLBACK CountingBarProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == PBM_SETPOS)
        InterlockedIncrement(&PositionsSet);
    return CallWindowProcW(OldBarProc, wnd, msg, wParam, lParam);
}

void WatchControls(HWND dlg)
{
    OldEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        GetDlgItem(dlg, IDC_TEXT), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingEditProc)));
    OldBarProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        GetDlgItem(dlg, IDC_BAR), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingBarProc)));
}

bool Shows(HWND dlg, const std::wstring& text, int position)
{
    return ItemTextW(dlg, IDC_TEXT) == text &&
           SendMessageW(GetDlgItem(dlg, IDC_BAR), PBM_GETPOS, 0, 0) == position;
}

std::wstring EntryText(int i) { return L"\"C:\\\u03A9\\" + std::to_wstring(i) + L".txt\""; }

TEST(ProgressWndTest, UpdatesInQuickSuccessionShowTheLatestAndRepeatsAreNotResent)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("coalesce");
        return;
    }

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    ASSERT_TRUE(WaitUntil([&] { return Shows(dlg, L"", 0); }));
    WatchControls(dlg);
    const int count = 2000;
    ProgressSetRange(count);
    for (int i = 1; i <= count; ++i) {
        ProgressSetText(EntryText(i));
        ProgressSetPos(i);
    }
    EXPECT_TRUE(WaitUntil([&] { return Shows(dlg, EntryText(count), count); }))
        << "the last values did not show: [" << Utf8(ItemTextW(dlg, IDC_TEXT)) << "]";
    // The window takes the latest values and drops the ones it never showed.
    EXPECT_LT(TextsSet, count / 10) << "texts sent to the field";
    EXPECT_LT(PositionsSet, count / 10) << "positions sent to the bar";

    // The same values again change nothing on the screen, not even when a
    // wider range comes with the last of them. Once the range shows, the
    // repeats have been dealt with.
    LONG texts = TextsSet;
    LONG positions = PositionsSet;
    for (int i = 0; i < 20; ++i) {
        Sleep(RepaintInterval / 5);
        ProgressSetText(EntryText(count));
        ProgressSetPos(count);
    }
    ProgressSetRange(count + 1);
    HWND bar = GetDlgItem(dlg, IDC_BAR);
    EXPECT_TRUE(WaitUntil([&] { return SendMessageW(bar, PBM_GETRANGE, FALSE, 0) == count + 1; }));
    EXPECT_EQ(TextsSet, texts) << "an unchanged text was sent again";
    EXPECT_EQ(PositionsSet, positions) << "an unchanged position was sent again";
}

DWORD WINAPI ManyUpdates(LPVOID)
{
    ProgressSetRange(500);
    for (int i = 1; i <= 500; ++i) {
        ProgressSetText(EntryText(i));
        ProgressSetPos(i);
    }
    return 0;
}

TEST(ProgressWndTest, UpdatesReturnWhileTheWindowsThreadIsBusy)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("busy window");
        return;
    }

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    Blocked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WatchControls(dlg);
    BlockEdits = true;
    ProgressSetText(L"\"C:\\first.txt\"");
    ASSERT_EQ(WaitForSingleObject(Blocked, Patience), WAIT_OBJECT_0) << "the field never got the text";

    // The window's thread now waits inside the field; the run's updates
    // must not wait for it.
    THandleOwner updater(CreateThread(nullptr, 0, ManyUpdates, nullptr, 0, nullptr));
    ASSERT_TRUE(updater.Valid());
    bool returned = WaitForSingleObject(updater.Get(), Patience) == WAIT_OBJECT_0;
    SetEvent(Released);
    if (!returned)
        WaitForSingleObject(updater.Get(), Patience);
    EXPECT_TRUE(returned) << "the updates waited for the window's thread";
    EXPECT_TRUE(WaitUntil([&] { return Shows(dlg, EntryText(500), 500); }))
        << "the last values did not show: [" << Utf8(ItemTextW(dlg, IDC_TEXT)) << "]";
}

TEST(ProgressWndTest, SkipPressedTwiceBeforeAPollCountsOnce)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("skip");
        return;
    }

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    HWND skip = GetDlgItem(dlg, IDC_SKIP);
    SendMessageA(skip, BM_CLICK, 0, 0);
    SendMessageA(skip, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsSet(hSkipEvent)) << "Skip did not set the skip event";
    EXPECT_FALSE(IsSet(hSkipEvent)) << "two presses counted twice";
    EXPECT_FALSE(IsSet(hCancelEvent)) << "Skip cancelled the run";

    // Skip never ends the window: it still shows and counts the next press.
    ProgressSetText(L"\"C:\\after skip.txt\"");
    EXPECT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_TEXT) == L"\"C:\\after skip.txt\""; }));
    EXPECT_TRUE(IsWindowVisible(dlg));
    SendMessageA(skip, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsSet(hSkipEvent)) << "a press after the poll was lost";
}

// Ends the window as a user would, and checks that this counted as Cancel:
// the cancel event is set for good, the progress thread has left its loop
// and ended, and the window operations do nothing (and keep no lock).
struct Ending {
    const char* how;
    void (*act)(HWND dlg);
};

void ExpectEndedAsCancel(const Ending* rows, std::size_t count)
{
    const Ending* row = nullptr;
    for (std::size_t i = 0; i < count; ++i)
        if (Scenario() == rows[i].how)
            row = &rows[i];
    ASSERT_NE(row, nullptr) << "unknown scenario " << Scenario();

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    THandleOwner hThread(OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(dlg, nullptr)));
    ASSERT_TRUE(hThread.Valid());
    ProgressSetText(L"\"C:\\before.txt\"");

    row->act(dlg);
    EXPECT_TRUE(WaitUntil([] { return IsSet(hCancelEvent); })) << row->how << ": no cancel";
    bool ended = WaitForSingleObject(hThread.Get(), Patience) == WAIT_OBJECT_0;
    ASSERT_TRUE(ended) << row->how << ": the progress thread did not end";
    EXPECT_FALSE(IsWindow(dlg)) << row->how;

    ProgressSetText(L"\"C:\\after.txt\"");
    ProgressSetPos(5);
    ProgressSetRange(9);
    EXPECT_TRUE(ReadyMutexIsFree()) << row->how << ": a window operation kept the lock";
    EXPECT_TRUE(IsSet(hCancelEvent)) << row->how << ": the cancel event did not stay set";
    EXPECT_FALSE(IsSet(hSkipEvent)) << row->how;
}

void ClickCancel(HWND dlg) { PostMessageA(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0); }
void CancelCommand(HWND dlg) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0); }
void QuitThread(HWND dlg) { PostThreadMessageA(GetWindowThreadProcessId(dlg, nullptr), WM_QUIT, 0, 0); }
void SendClose(HWND dlg) { SendMessageA(dlg, WM_CLOSE, 0, 0); }
void PostClose(HWND dlg) { PostMessageA(dlg, WM_CLOSE, 0, 0); }
void SystemMenuClose(HWND dlg) { PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0); }

const Ending CancelRows[] = {
    {"Cancel button clicked", ClickCancel},
    {"Cancel command", CancelCommand},
    {"quit message to the thread", QuitThread},
};

const Ending CloseRows[] = {
    {"WM_CLOSE sent", SendClose},
    {"WM_CLOSE posted", PostClose},
    {"system menu Close", SystemMenuClose},
};

TEST(ProgressWndTest, CancelEndsTheLoopAndLaterWindowOperationsDoNothing)
{
    if (!Scenario().empty()) {
        ExpectEndedAsCancel(CancelRows, sizeof CancelRows / sizeof CancelRows[0]);
        return;
    }
    for (const Ending& row : CancelRows)
        ExpectScenarioPasses(row.how);
}

TEST(ProgressWndTest, CloseBoxCountsAsCancel)
{
    if (!Scenario().empty()) {
        ExpectEndedAsCancel(CloseRows, sizeof CloseRows / sizeof CloseRows[0]);
        return;
    }
    for (const Ending& row : CloseRows)
        ExpectScenarioPasses(row.how);
}

// A window operation that kept the state lock would stall the window's
// thread at its next repaint, and every later look at the window with it.
// Another thread must be able to take the lock within this bound.
const DWORD LockBoundMs = 3000;

DWORD WINAPI WaitForStateLock(LPVOID)
{
    DWORD start = GetTickCount();
    while (!ProgressStateLockFree()) {
        if (GetTickCount() - start > LockBoundMs)
            return 1;
        Sleep(5);
    }
    return 0;
}

bool StateLockFreeForOthers()
{
    THandleOwner thread(CreateThread(nullptr, 0, WaitForStateLock, nullptr, 0, nullptr));
    if (!thread.Valid())
        return false;
    DWORD code = 1;
    if (WaitForSingleObject(thread.Get(), 2 * LockBoundMs) == WAIT_OBJECT_0)
        GetExitCodeThread(thread.Get(), &code);
    return code == 0;
}

struct Operation {
    const char* name;
    void (*run)();
};

const Operation Operations[] = {
    {"ProgressSetRange", [] { ProgressSetRange(7); }},
    {"ProgressSetPos", [] { ProgressSetPos(3); }},
    {"ProgressSetText", [] { ProgressSetText(L"\"C:\\lock.txt\""); }},
};

TEST(ProgressWndTest, WindowOperationsGiveTheStateLockBack)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("state lock");
        return;
    }

    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    for (const Operation& op : Operations) {
        op.run();
        ASSERT_TRUE(StateLockFreeForOthers())
            << "StateLock is still held " << LockBoundMs << " ms after " << op.name << " returned";
    }
    EXPECT_TRUE(WaitUntil([&] { return Shows(dlg, L"\"C:\\lock.txt\"", 3); }))
        << "the values did not show: [" << Utf8(ItemTextW(dlg, IDC_TEXT)) << "]";
}

// The window's set-up with one of its events missing: the run goes on
// without a window, as when the dialog cannot be made.
int EventCalls = 0;
int FailingEventCall = 0;

HANDLE WINAPI CreateEventFailingOnce(LPSECURITY_ATTRIBUTES security, BOOL manualReset,
                                     BOOL initialState, LPCWSTR name)
{
    if (++EventCalls == FailingEventCall) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return CreateEventW(security, manualReset, initialState, name);
}

DWORD WINAPI StartWindow(LPVOID)
{
    StartProgressWindow();
    return 0;
}

struct MissingEvent {
    const char* name;
    int call;  // which of the set-up's event creations fails, from 1
};

const MissingEvent MissingEvents[] = {
    {"window-ready event missing", 1},
    {"skip event missing", 2},
    {"cancel event missing", 3},
};

TEST(ProgressWndTest, SetUpWithoutItsEventsGoesOnWithoutAWindow)
{
    if (Scenario().empty()) {
        for (const MissingEvent& row : MissingEvents)
            ExpectScenarioPasses(row.name);
        return;
    }
    const MissingEvent* row = nullptr;
    for (const MissingEvent& r : MissingEvents)
        if (Scenario() == r.name)
            row = &r;
    ASSERT_NE(row, nullptr) << "unknown scenario " << Scenario();

    ProgressCreateEvent = CreateEventFailingOnce;
    FailingEventCall = row->call;
    THandleOwner starter(CreateThread(nullptr, 0, StartWindow, nullptr, 0, nullptr));
    ASSERT_TRUE(starter.Valid());
    bool returned = WaitForSingleObject(starter.Get(), Patience) == WAIT_OBJECT_0;
    starter.Reset();
    ASSERT_TRUE(returned) << row->name << ": StartProgressWindow did not return";
    ASSERT_GE(EventCalls, row->call) << row->name << ": that event was never asked for";

    EXPECT_EQ(hProgressWnd, nullptr) << row->name;
    EXPECT_EQ(WaitForWindow(GetCurrentProcessId(), "#32770", "Zembra", 1000), nullptr)
        << row->name << ": a window showed";
    // The progress thread gave the ready mutex back before it ended.
    EXPECT_EQ(WaitForSingleObject(hReadyMutex, 0), WAIT_OBJECT_0) << row->name;
    ReleaseMutex(hReadyMutex);
    ProgressSetText(L"\"C:\\a.txt\"");
    ProgressSetPos(1);
    ProgressSetRange(2);
    EXPECT_TRUE(StateLockFreeForOthers()) << row->name << ": an update kept StateLock";
}

// The taskbar button's progress list as the window uses it: every call
// recorded, each answering with Result.
class TFakeTaskbar : public ITaskbarList3 {
public:
    TFakeTaskbar() { InitializeCriticalSection(&lock); }
    ~TFakeTaskbar() { DeleteCriticalSection(&lock); }
    HRESULT Result = S_OK;
    std::vector<std::string> Calls()
    {
        EnterCriticalSection(&lock);
        std::vector<std::string> copy = calls;
        LeaveCriticalSection(&lock);
        return copy;
    }
    void Note(const std::string& call)
    {
        EnterCriticalSection(&lock);
        calls.push_back(call);
        LeaveCriticalSection(&lock);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        Note("release");
        return 1;
    }
    HRESULT STDMETHODCALLTYPE HrInit() override { return Result; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return Result; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return Result; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return Result; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return Result; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return Result; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND wnd, ULONGLONG done, ULONGLONG total) override
    {
        Note((wnd == hProgressWnd ? "" : "other window ") + std::string("value ") + std::to_string(done) + "/" +
             std::to_string(total));
        return Result;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND wnd, TBPFLAG state) override
    {
        const char* name = state == TBPF_NOPROGRESS ? "none"
                           : state == TBPF_NORMAL   ? "normal"
                           : state == TBPF_PAUSED   ? "paused"
                           : state == TBPF_ERROR    ? "error"
                                                    : "other";
        Note((wnd == hProgressWnd ? "" : "other window ") + std::string(name));
        return Result;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return Result; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return Result; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return Result; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return Result; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return Result; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return Result; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return Result; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return Result; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return Result; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return Result; }

private:
    CRITICAL_SECTION lock;
    std::vector<std::string> calls;
};

TFakeTaskbar* FakeTaskbar = nullptr;
bool TaskbarAbsent = false;
volatile LONG TaskbarOpens = 0;
ITaskbarList3* OpenFakeTaskbar()
{
    InterlockedIncrement(&TaskbarOpens);
    return TaskbarAbsent ? nullptr : FakeTaskbar;
}
void CloseFakeTaskbar(ITaskbarList3* taskbar) { taskbar->Release(); }

// What the shell sends the window once its taskbar button exists.
void TellTaskbarButtonMade(HWND dlg)
{
    PostMessageW(dlg, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
}

// Shows the report on a thread of its own (it returns once closed).
DWORD WINAPI ShowReportThread(LPVOID text)
{
    ProgressShowReport(*static_cast<const std::wstring*>(text));
    return 0;
}

// Waits until the window is the report of text.
bool WaitForReport(HWND dlg, THandleOwner& thread, const std::wstring* text)
{
    thread.Reset(CreateThread(nullptr, 0, ShowReportThread, const_cast<std::wstring*>(text), 0, nullptr));
    return thread.Valid() && WaitUntil([&] { return ItemTextW(dlg, IDC_CANCEL) == L"Close"; });
}

// The window's steps, each followed by the states the taskbar button then
// shows (none when nothing changes for it).
struct TaskbarStep {
    const char* what;
    void (*act)();
    std::vector<std::string> calls;
};
void SetPosOne() { ProgressSetPos(1); }
void SetPosTwo() { ProgressSetPos(2); }
void Retrying() { ProgressSetState(ProgressRetrying); }
void Starting() { ProgressSetState(ProgressStarting); }
void Failing() { ProgressSetState(ProgressFailed); }
void Nothing() {}

TEST(ProgressWndTest, TaskbarButtonShowsTheRunsProgressOnceTheShellHasMadeIt)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("taskbar");
        return;
    }
    TFakeTaskbar taskbar;
    FakeTaskbar = &taskbar;
    ProgressTaskbar = {OpenFakeTaskbar, CloseFakeTaskbar};
    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    ProgressSetRange(4);
    ProgressSetPos(0);
    ProgressSetText(L"\"C:\\a.txt\"");
    ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_COUNT) == L"1 of 4"; }));
    // Nothing goes to the taskbar before the shell says the button exists.
    EXPECT_TRUE(taskbar.Calls().empty());
    TellTaskbarButtonMade(dlg);
    ASSERT_TRUE(WaitUntil([&] { return taskbar.Calls().size() == 2; }));
    EXPECT_EQ(taskbar.Calls(), (std::vector<std::string>{"normal", "value 0/4"}));

    const TaskbarStep steps[] = {
        {"the bar moves", SetPosOne, {"normal", "value 1/4"}},
        {"a start is tried again", Retrying, {"paused", "value 1/4"}},
        {"it starts", Starting, {"normal", "value 1/4"}},
        {"the text alone changes", Nothing, {}},
        {"a start fails", Failing, {"error", "value 1/4"}},
        {"the next starts: still an error", Starting, {}},
        {"the bar moves on", SetPosTwo, {"error", "value 2/4"}},
        {"tried again after a failure", Retrying, {"paused", "value 2/4"}},
        {"started again after a failure", Starting, {"error", "value 2/4"}},
    };
    int n = 0;
    for (const TaskbarStep& step : steps) {
        const std::size_t before = taskbar.Calls().size();
        step.act();
        // Each step shows a text of its own, which the test waits for.
        const std::wstring text = L"\"C:\\" + std::to_wstring(++n) + L".txt\"";
        ProgressSetText(text);
        ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_TEXT) == text; })) << step.what;
        // Answered once the window's thread has shown what it took.
        SendMessageW(dlg, WM_NULL, 0, 0);
        std::vector<std::string> calls = taskbar.Calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(calls, step.calls) << step.what;
    }
    // The shell made anew sends the message again: the list is kept.
    TellTaskbarButtonMade(dlg);
    ASSERT_TRUE(WaitUntil([&] { return taskbar.Calls().back() == "value 2/4"; }));
    EXPECT_EQ(TaskbarOpens, 1) << "the list was gotten again";

    const std::wstring report = L"1 of 4 files could not be started:\r\n\"C:\\a.txt\": message 2 (2)";
    const std::size_t before = taskbar.Calls().size();
    THandleOwner thread;
    ASSERT_TRUE(WaitForReport(dlg, thread, &report));
    ASSERT_TRUE(WaitUntil([&] { return taskbar.Calls().size() > before; }));
    EXPECT_EQ(taskbar.Calls().back(), "none") << "the report shows progress";
    EXPECT_EQ(ItemTextW(dlg, IDC_COUNT), L"4 of 4");
    PostMessageA(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0);
    ASSERT_EQ(WaitForSingleObject(thread.Get(), Patience), WAIT_OBJECT_0) << "the report did not close";
    // The window's thread lets the list go when it ends.
    EXPECT_TRUE(WaitUntil([&] { return taskbar.Calls().back() == "release"; }));
}

// Where the system has no such list, or one whose every call fails, the
// window shows the run and the report as ever; so it does with the
// system's own (Wine's, if it has one) after the shell's message.
struct TaskbarKind {
    const char* what;
    bool fake;
    bool absent;
    HRESULT result;
};

TEST(ProgressWndTest, WindowWorksWithoutATaskbarListOrWithAFailingOne)
{
    const TaskbarKind kinds[] = {
        {"absent", true, true, S_OK},
        {"failing", true, false, E_FAIL},
        {"the system's", false, false, S_OK},
    };
    if (Scenario().empty()) {
        for (const TaskbarKind& k : kinds)
            ExpectScenarioPasses(std::string("no taskbar ") + k.what);
        return;
    }
    const TaskbarKind* kind = nullptr;
    for (const TaskbarKind& k : kinds)
        if (Scenario() == std::string("no taskbar ") + k.what)
            kind = &k;
    ASSERT_NE(kind, nullptr) << Scenario();
    TFakeTaskbar taskbar;
    taskbar.Result = kind->result;
    FakeTaskbar = &taskbar;
    TaskbarAbsent = kind->absent;
    if (kind->fake)
        ProgressTaskbar = {OpenFakeTaskbar, CloseFakeTaskbar};
    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    TellTaskbarButtonMade(dlg);
    ProgressSetRange(3);
    ProgressSetPos(1);
    ProgressSetState(ProgressFailed);
    ProgressSetText(L"\"C:\\b.txt\"");
    EXPECT_TRUE(WaitUntil([&] {
        return ItemTextW(dlg, IDC_TEXT) == L"\"C:\\b.txt\"" && ItemTextW(dlg, IDC_COUNT) == L"2 of 3" &&
               SendMessageA(GetDlgItem(dlg, IDC_BAR), PBM_GETPOS, 0, 0) == 1;
    })) << kind->what;
    const std::wstring report = L"1 of 3 files could not be started:\r\n\"C:\\b.txt\": message 2 (2)";
    THandleOwner thread;
    ASSERT_TRUE(WaitForReport(dlg, thread, &report)) << kind->what;
    EXPECT_EQ(ItemTextW(dlg, IDC_TEXT), report) << kind->what;
    PostMessageA(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), Patience), WAIT_OBJECT_0) << kind->what << ": the report did not close";
    if (kind->fake) {
        EXPECT_EQ(TaskbarOpens, 1) << kind->what;
    }
}

// The controls' rectangles in the dialog's client area and their fonts'
// heights, by id.
struct TControlPlace {
    int id;
    RECT rc;
    LONG fontHeight;
};

LONG FontHeight(HWND wnd)
{
    LOGFONTW lf = {};
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(wnd, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfHeight;
}

std::vector<TControlPlace> ControlPlaces(HWND dlg)
{
    std::vector<TControlPlace> places;
    for (int id : {IDC_CANCEL, IDC_SKIP, IDC_BAR, IDC_COUNT, IDC_TEXT}) {
        HWND item = GetDlgItem(dlg, id);
        RECT rc = {};
        GetWindowRect(item, &rc);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rc), 2);
        places.push_back({id, rc, FontHeight(item)});
    }
    return places;
}

RECT ScaledBy(const RECT& rc, int to, int from)
{
    return {MulDiv(rc.left, to, from), MulDiv(rc.top, to, from), MulDiv(rc.right, to, from),
            MulDiv(rc.bottom, to, from)};
}

// Tells the window that it is now on a screen of scale to (from the scale
// from), with a window rectangle whose client area is scaled. The system
// would scale the frame too; here only the message tells of the change,
// and the frame keeps its size.
RECT ChangeScale(HWND dlg, int to, int from)
{
    RECT wnd = {}, client = {};
    GetWindowRect(dlg, &wnd);
    GetClientRect(dlg, &client);
    RECT suggested = {wnd.left, wnd.top,
                      wnd.right - client.right + MulDiv(client.right, to, from),
                      wnd.bottom - client.bottom + MulDiv(client.bottom, to, from)};
    SendMessageW(dlg, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
    return suggested;
}

// Each control's edges at the new scale: within tolerance of the old ones
// scaled, and its font of the dialog's point size at that scale.
void ExpectScaled(HWND dlg, const std::vector<TControlPlace>& before, int to, int from, LONG tolerance,
                  const char* what)
{
    const std::vector<TControlPlace> after = ControlPlaces(dlg);
    const LONG fontHeight = -MulDiv(8, to, 72);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const RECT want = ScaledBy(before[i].rc, to, from);
        const RECT& got = after[i].rc;
        EXPECT_NEAR(got.left, want.left, tolerance) << what << ": control " << before[i].id << " left";
        EXPECT_NEAR(got.top, want.top, tolerance) << what << ": control " << before[i].id << " top";
        EXPECT_NEAR(got.right, want.right, tolerance) << what << ": control " << before[i].id << " right";
        EXPECT_NEAR(got.bottom, want.bottom, tolerance) << what << ": control " << before[i].id << " bottom";
        EXPECT_EQ(after[i].fontHeight, fontHeight) << what << ": control " << before[i].id << "'s font";
    }
}

// The window moved to a screen of another scale lays itself out again in
// the rectangle suggested; so does the report, whose smallest size follows
// the scale, and its field made anew for the scroll bar takes the font.
TEST(ProgressWndTest, ChangeOfScaleLaysTheWindowAndTheReportOutAgain)
{
    if (Scenario().empty()) {
        ExpectScenarioPasses("scale");
        return;
    }
    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    HDC dc = GetDC(dlg);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(dlg, dc);
    const int larger = dpi * 3 / 2;
    ProgressSetRange(20);
    ProgressSetText(L"\"C:\\a.txt\"");
    ASSERT_TRUE(WaitUntil([&] { return ItemTextW(dlg, IDC_TEXT) == L"\"C:\\a.txt\""; }));

    std::vector<TControlPlace> before = ControlPlaces(dlg);
    RECT suggested = ChangeScale(dlg, larger, dpi);
    RECT wnd = {};
    GetWindowRect(dlg, &wnd);
    EXPECT_TRUE(EqualRect(&wnd, &suggested)) << "the window is not at the suggested rectangle";
    ExpectScaled(dlg, before, larger, dpi, 1, "the run's window");

    // The report of 20 lines opens taller with a scroll bar, at this scale.
    std::wstring report = L"20 of 20 files could not be started:";
    for (int i = 0; i < 20; ++i)
        report += L"\r\n\"C:\\file " + std::to_wstring(i) + L".txt\": message 2 (2)";
    THandleOwner thread;
    ASSERT_TRUE(WaitForReport(dlg, thread, &report));
    EXPECT_NE(GetWindowLongW(GetDlgItem(dlg, IDC_TEXT), GWL_STYLE) & WS_VSCROLL, 0) << "no scroll bar";
    EXPECT_EQ(FontHeight(GetDlgItem(dlg, IDC_TEXT)), -MulDiv(8, larger, 72))
        << "the field made anew took another font";
    MINMAXINFO least = {};
    SendMessageW(dlg, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&least));

    // Back to the first scale: the report's controls keep their edges in
    // proportion, and its least size is the one of that scale.
    before = ControlPlaces(dlg);
    suggested = ChangeScale(dlg, dpi, larger);
    GetWindowRect(dlg, &wnd);
    EXPECT_TRUE(EqualRect(&wnd, &suggested)) << "the report is not at the suggested rectangle";
    ExpectScaled(dlg, before, dpi, larger, 1, "the report");
    MINMAXINFO now = {};
    SendMessageW(dlg, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&now));
    EXPECT_NEAR(now.ptMinTrackSize.x, MulDiv(least.ptMinTrackSize.x, dpi, larger), 1);
    EXPECT_NEAR(now.ptMinTrackSize.y, MulDiv(least.ptMinTrackSize.y, dpi, larger), 1);
    PostMessageA(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), Patience), WAIT_OBJECT_0) << "the report did not close";
}

// A report that would wrap into tens of thousands of lines shows one line
// to an entry with a horizontal scroll bar; a shorter one wraps. Both show
// whole, from the top.
struct ReportSize {
    const char* what;
    int entries;
    std::size_t nameLength;
    bool wraps;
};
const ReportSize ReportSizes[] = {
    {"long names under the limit", 20, 1000, true},
    {"long names past the limit", 300, 1000, false},
};

TEST(ProgressWndTest, ReportPastTheWrapLimitShowsALineToAnEntry)
{
    if (Scenario().empty()) {
        for (const ReportSize& r : ReportSizes)
            ExpectScenarioPasses(std::string("report size ") + r.what);
        return;
    }
    const ReportSize* size = nullptr;
    for (const ReportSize& r : ReportSizes)
        if (Scenario() == std::string("report size ") + r.what)
            size = &r;
    ASSERT_NE(size, nullptr) << Scenario();
    HWND dlg = StartAndWaitVisible();
    ASSERT_NE(dlg, nullptr) << "no visible progress window";
    std::wstring report = std::to_wstring(size->entries) + L" of " + std::to_wstring(size->entries) +
                          L" files could not be started:";
    for (int i = 0; i < size->entries; ++i) {
        std::wstring name = L"\"C:\\" + std::to_wstring(i) + L"\\";
        while (name.size() + 5 < size->nameLength)
            name += name.size() % 41 == 40 ? L'\\' : L'd';
        report += L"\r\n" + name + L".txt\": message 206 (206)";
    }
    THandleOwner thread;
    ASSERT_TRUE(WaitForReport(dlg, thread, &report)) << size->what;
    HWND field = GetDlgItem(dlg, IDC_TEXT);
    EXPECT_TRUE(ItemTextW(dlg, IDC_TEXT) == report) << size->what << ": the report is not whole";
    const LONG_PTR style = GetWindowLongPtrW(field, GWL_STYLE);
    EXPECT_NE(style & WS_VSCROLL, 0) << size->what;
    EXPECT_EQ((style & WS_HSCROLL) == 0, size->wraps) << size->what;
    const LRESULT lines = SendMessageW(field, EM_GETLINECOUNT, 0, 0);
    if (size->wraps)
        EXPECT_GT(lines, size->entries + 1) << size->what << ": not wrapped";
    else
        EXPECT_EQ(lines, size->entries + 1) << size->what;
    EXPECT_EQ(SendMessageW(field, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << size->what << ": not at the top";
    PostMessageA(GetDlgItem(dlg, IDC_CANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(WaitForSingleObject(thread.Get(), Patience), WAIT_OBJECT_0) << size->what << ": the report did not close";
}

}
