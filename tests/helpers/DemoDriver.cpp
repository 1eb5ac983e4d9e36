// The demo's hands: finds the windows that the demo's programs open, says
// what they show, and closes them. Every wait is bounded. Texts are read and
// compared in UTF-16, as the windows hold them, and printed as UTF-8.
//
//   zdriver box <image> <caption> <ms>   read a message box of a process with
//                                        that image name and press its OK
//   zdriver close <image> <part> <ms>    close the first visible top-level
//                                        window of such a process whose
//                                        caption contains part, and wait for
//                                        the process to end
//   zdriver progress <text> <ms>         wait until kelvo's progress window
//                                        shows text in its edit field, check
//                                        that every character of it draws as
//                                        a glyph, and say what the window shows
//   zdriver report <first line> <ms>     wait until kelvo's window is the report
//                                        of the files it could not start, say
//                                        what it shows, check its first line
//                                        and its glyphs; the report stays up
//   zdriver run <code> <ms> <program> [<argument>...]
//                                        start the program with the arguments,
//                                        each in double quotes, wait for its
//                                        end and say its exit code whole (a
//                                        Linux shell sees only 8 bits of it)
// Exit code 0 when it was done, 1 when the window did not come in time or
// the field draws a character as the box of a missing glyph, or when the
// program run did not end in time (it is then ended) or ended with another
// code than <code>.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <usp10.h>

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// printf with %s arguments given in UTF-16; the bytes go out as UTF-8.
void Say(const wchar_t* format, ...)
{
    wchar_t text[8192];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(text, sizeof text / sizeof text[0] - 1, format, args);
    va_end(args);
    text[sizeof text / sizeof text[0] - 1] = 0;
    std::string out = Utf8(std::wstring(text, n >= 0 ? static_cast<std::size_t>(n) : wcslen(text)));
    std::fwrite(out.data(), 1, out.size(), stdout);
}

bool ProcessHasImage(DWORD pid, const wchar_t* image)
{
    for (const PROCESSENTRY32W& pe : ProcessList())
        if (pe.th32ProcessID == pid && lstrcmpiW(pe.szExeFile, image) == 0)
            return true;
    return false;
}

// Asked with WM_GETTEXT: GetWindowText does not ask a control of another
// process for its text.
std::wstring TextOf(HWND wnd)
{
    wchar_t text[4096];
    LRESULT n = SendMessageW(wnd, WM_GETTEXT, sizeof text / sizeof text[0],
                             reinterpret_cast<LPARAM>(text));
    return std::wstring(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct TSearch {
    const wchar_t* Image;
    const wchar_t* ClassName;
    const wchar_t* Caption;
    const wchar_t* CaptionPart;
    HWND Found;
};

BOOL CALLBACK MatchWindow(HWND wnd, LPARAM param)
{
    TSearch* s = reinterpret_cast<TSearch*>(param);
    if (!IsWindowVisible(wnd))
        return TRUE;
    wchar_t cls[256];
    GetClassNameW(wnd, cls, sizeof cls / sizeof cls[0]);
    if (s->ClassName && lstrcmpW(cls, s->ClassName) != 0)
        return TRUE;
    if (s->Caption && TextOf(wnd) != s->Caption)
        return TRUE;
    if (s->CaptionPart && TextOf(wnd).find(s->CaptionPart) == std::wstring::npos)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (!ProcessHasImage(pid, s->Image))
        return TRUE;
    s->Found = wnd;
    return FALSE;
}

HWND WaitForWindow(const wchar_t* image, const wchar_t* className, const wchar_t* caption,
                   const wchar_t* captionPart, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        TSearch s = {image, className, caption, captionPart, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&s));
        if (s.Found || GetTickCount() - start > ms)
            return s.Found;
        Sleep(50);
    }
}

int PressOk(const wchar_t* image, const wchar_t* caption, DWORD ms)
{
    HWND box = WaitForWindow(image, L"#32770", caption, nullptr, ms);
    if (!box) {
        Say(L"no message box \"%ls\" of %ls within %lu ms\n", caption, image, ms);
        return 1;
    }
    HWND text = GetDlgItem(box, 0xFFFF);
    Say(L"message box \"%ls\" of %ls says:\n  %ls\n", caption, image,
        text ? TextOf(text).c_str() : L"");
    HWND ok = GetDlgItem(box, IDOK);
    if (ok)
        SendMessageW(ok, BM_CLICK, 0, 0);
    else
        PostMessageW(box, WM_CLOSE, 0, 0);
    Say(L"pressed OK\n");
    return 0;
}

int CloseWindowOf(const wchar_t* image, const wchar_t* captionPart, DWORD ms)
{
    // A program may show its window before the caption names the file.
    HWND wnd = WaitForWindow(image, nullptr, nullptr, captionPart, ms);
    if (!wnd) {
        Say(L"no window of %ls naming \"%ls\" within %lu ms\n", image, captionPart, ms);
        return 1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    Say(L"%ls shows the window \"%ls\"; closing it\n", image, TextOf(wnd).c_str());
    THandleOwner hProcess(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    PostMessageW(wnd, WM_CLOSE, 0, 0);
    int rc = 0;
    if (hProcess.Valid() && WaitForSingleObject(hProcess.Get(), ms) != WAIT_OBJECT_0) {
        Say(L"%ls did not end within %lu ms; ending it\n", image, ms);
        TerminateProcess(hProcess.Get(), 1);
        rc = 1;
    }
    return rc;
}

// The progress window's font, made as the dialog manager makes it from
// dialog 101 of the program that shows the window. Which glyphs a text
// gets, and which fallback fonts it needs, depend on the face, not the size.
HFONT CreateDialogFont(HWND dialog)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    THandleOwner hProcess(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    bool named = hProcess.Valid() && QueryFullProcessImageNameW(hProcess.Get(), 0, path, &size);
    HMODULE module = named ? LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
    if (!module)
        return nullptr;
    std::string bytes = ModuleResource(module, MAKEINTRESOURCEA(IDD_PROGRESS), MAKEINTRESOURCEA(5));
    FreeLibrary(module);
    TDialogTemplate t = ReadDialogTemplate(bytes);
    if (!t.Complete || t.Font.empty())
        return nullptr;
    std::wstring face = Wide(t.Font);
    HDC screen = GetDC(nullptr);
    int height = -MulDiv(t.PointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontW(height, 0, 0, 0, t.Weight, t.Italic, FALSE, FALSE, t.Charset, 0, 0,
                       PROOF_QUALITY, FF_DONTCARE, face.c_str());
}

// One text output of a metafile: the font selected for it and what it
// drew, glyph indices or characters.
struct TDrawnRun {
    LOGFONTW Font;
    bool Glyphs;
    std::wstring Units;
};

struct TMetafileState {
    std::map<DWORD, LOGFONTW> Fonts;
    LOGFONTW Current;
    std::vector<TDrawnRun> Runs;
};

int CALLBACK NoteRecord(HDC, HANDLETABLE*, const ENHMETARECORD* record, int, LPARAM param)
{
    TMetafileState* s = reinterpret_cast<TMetafileState*>(param);
    if (record->iType == EMR_EXTCREATEFONTINDIRECTW) {
        const auto* r = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(record);
        s->Fonts[r->ihFont] = r->elfw.elfLogFont;
    } else if (record->iType == EMR_SELECTOBJECT) {
        const auto* r = reinterpret_cast<const EMRSELECTOBJECT*>(record);
        auto font = s->Fonts.find(r->ihObject);
        if (font != s->Fonts.end())
            s->Current = font->second;
    } else if (record->iType == EMR_EXTTEXTOUTW) {
        const auto* r = reinterpret_cast<const EMREXTTEXTOUTW*>(record);
        const wchar_t* units = reinterpret_cast<const wchar_t*>(
            reinterpret_cast<const BYTE*>(record) + r->emrtext.offString);
        s->Runs.push_back({s->Current, (r->emrtext.fOptions & ETO_GLYPH_INDEX) != 0,
                           std::wstring(units, r->emrtext.nChars)});
    }
    return 1;
}

// What the edit field draws of its text: each line as the field broke it,
// analysed by Uniscribe as Wine's edit control analyses it (fallback fonts,
// glyph indices, font links) and drawn into a metafile, whose records name
// the fonts that really drew each run. False when a line could not be drawn.
bool DrawField(HWND edit, HFONT font, std::vector<TDrawnRun>& runs)
{
    const std::wstring text = TextOf(edit);
    HDC screen = GetDC(nullptr);
    HDC meta = CreateEnhMetaFileW(screen, nullptr, nullptr, nullptr);
    ReleaseDC(nullptr, screen);
    if (!meta)
        return false;
    HGDIOBJ old = SelectObject(meta, font);
    bool drawn = true;
    LRESULT lines = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
    for (LRESULT line = 0; line < lines && drawn; ++line) {
        LRESULT start = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
        LRESULT length = SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
        if (length <= 0)
            continue;
        if (start < 0 || static_cast<std::size_t>(start + length) > text.size()) {
            drawn = false;
            break;
        }
        int n = static_cast<int>(length);
        SCRIPT_STRING_ANALYSIS ssa = nullptr;
        drawn = SUCCEEDED(ScriptStringAnalyse(meta, text.data() + start, n, n * 3 / 2 + 16, -1,
                                              SSA_LINK | SSA_FALLBACK | SSA_GLYPHS, -1, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, &ssa)) &&
                SUCCEEDED(ScriptStringOut(ssa, 0, static_cast<int>(line) * 20, 0, nullptr, 0, 0,
                                          FALSE));
        if (ssa)
            ScriptStringFree(&ssa);
    }
    SelectObject(meta, old);
    HENHMETAFILE picture = CloseEnhMetaFile(meta);
    if (!picture)
        return false;
    TMetafileState state = {};
    EnumEnhMetaFile(nullptr, picture, NoteRecord, &state, nullptr);
    DeleteEnhMetaFile(picture);
    runs = state.Runs;
    return drawn;
}

// The face of the font file that the font mapper chose for the font in dc
// (GetTextFaceW gives the name asked for, and under a font replacement the
// family name is the replaced one too).
std::wstring DrawnFace(HDC dc)
{
    UINT size = GetOutlineTextMetricsW(dc, 0, nullptr);
    if (size == 0)
        return L"a font without outlines";
    std::vector<BYTE> metrics(size);
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICW*>(metrics.data());
    if (GetOutlineTextMetricsW(dc, size, otm) == 0)
        return L"an unknown font";
    return reinterpret_cast<const wchar_t*>(metrics.data() +
                                            reinterpret_cast<UINT_PTR>(otm->otmpFaceName));
}

// True when every character of the field draws as a glyph of the font that
// draws it; faces lists those fonts. A glyph index 0 (.notdef, drawn as
// the empty box) is a box; where characters go out as they are, one that
// the font lacks is a box (GDI's font links are not followed there).
bool FieldDrawsGlyphs(HWND dialog, HWND edit, std::wstring& faces)
{
    HFONT font = CreateDialogFont(dialog);
    if (!font) {
        Say(L"cannot make the progress window's font from its dialog template\n");
        return false;
    }
    std::vector<TDrawnRun> runs;
    bool drawn = DrawField(edit, font, runs);
    DeleteObject(font);
    if (!drawn || runs.empty()) {
        Say(L"the field's text could not be drawn with Uniscribe\n");
        return false;
    }
    bool glyphs = true;
    HDC dc = CreateCompatibleDC(nullptr);
    for (const TDrawnRun& run : runs) {
        HFONT runFont = CreateFontIndirectW(&run.Font);
        HGDIOBJ old = SelectObject(dc, runFont);
        std::wstring face = DrawnFace(dc);
        int n = static_cast<int>(run.Units.size());
        int boxes = 0;
        std::wstring lacked;
        if (run.Glyphs) {
            for (wchar_t glyph : run.Units)
                boxes += glyph == 0;
        } else {
            std::vector<WORD> index(run.Units.size());
            if (GetGlyphIndicesW(dc, run.Units.data(), n, index.data(),
                                 GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
                index.assign(run.Units.size(), 0xFFFF);
            for (int i = 0; i < n; ++i)
                if (index[i] == 0xFFFF)
                    lacked += run.Units[i];
            boxes = static_cast<int>(lacked.size());
        }
        SelectObject(dc, old);
        DeleteObject(runFont);
        if ((L", " + faces + L", ").find(L", " + face + L", ") == std::wstring::npos)
            faces += (faces.empty() ? L"" : L", ") + face;
        if (boxes > 0) {
            Say(L"the field draws %d of %d %ls as boxes in %ls (asked for as \"%ls\")%ls%ls\n",
                boxes, n, run.Glyphs ? L"glyphs" : L"characters", face.c_str(),
                run.Font.lfFaceName, lacked.empty() ? L"" : L": ", lacked.c_str());
            glyphs = false;
        }
    }
    DeleteDC(dc);
    return glyphs;
}

int ShowProgress(const wchar_t* expected, DWORD ms)
{
    HWND wnd = WaitForWindow(L"kelvo.exe", L"#32770", L"Zembra", nullptr, ms);
    if (!wnd) {
        Say(L"no progress window of kelvo.exe within %lu ms\n", ms);
        return 1;
    }
    HWND edit = GetDlgItem(wnd, IDC_TEXT);
    HWND bar = GetDlgItem(wnd, IDC_BAR);
    DWORD start = GetTickCount();
    while (TextOf(edit) != expected) {
        if (GetTickCount() - start > ms) {
            Say(L"the progress window shows \"%ls\", not \"%ls\"\n", TextOf(edit).c_str(),
                expected);
            return 1;
        }
        Sleep(50);
    }
    // The bar's position is posted after the text is set: give it a moment.
    Sleep(200);
    std::wstring faces;
    bool glyphs = FieldDrawsGlyphs(wnd, edit, faces);
    Say(L"progress window \"%ls\": %ls, bar at %ld of %ld, drawn in %ls\n", TextOf(wnd).c_str(),
        TextOf(edit).c_str(), static_cast<long>(SendMessageW(bar, PBM_GETPOS, 0, 0)),
        static_cast<long>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)),
        faces.empty() ? L"no font" : faces.c_str());
    return glyphs ? 0 : 1;
}

// Waits for kelvo's window to become the report of the files it could not
// start (Cancel reads Close), says what it shows, and checks that its first
// line is heading and that it draws in glyphs. The report stays up.
int ShowReport(const wchar_t* heading, DWORD ms)
{
    HWND wnd = WaitForWindow(L"kelvo.exe", L"#32770", L"Zembra", nullptr, ms);
    HWND close = wnd ? GetDlgItem(wnd, IDC_CANCEL) : nullptr;
    DWORD start = GetTickCount();
    while (close && TextOf(close) != L"Close" && GetTickCount() - start < ms)
        Sleep(50);
    if (!close || TextOf(close) != L"Close") {
        Say(L"kelvo.exe showed no report within %lu ms\n", ms);
        return 1;
    }
    HWND edit = GetDlgItem(wnd, IDC_TEXT);
    std::wstring text = TextOf(edit);
    std::wstring first = text.substr(0, text.find(L'\r'));
    std::wstring faces;
    bool glyphs = FieldDrawsGlyphs(wnd, edit, faces);
    Say(L"the report, drawn in %ls, Skip %ls:\n%ls\n", faces.empty() ? L"no font" : faces.c_str(),
        IsWindowEnabled(GetDlgItem(wnd, IDC_SKIP)) ? L"enabled" : L"disabled", text.c_str());
    if (first != heading) {
        Say(L"its first line is not \"%ls\"\n", heading);
        return 1;
    }
    return glyphs ? 0 : 1;
}

// The program of argv[0] with the arguments argv[1] to argv[count - 1].
int RunProgram(DWORD expected, DWORD ms, int count, wchar_t** argv)
{
    std::wstring cmdline;
    for (int i = 0; i < count; ++i)
        cmdline += (i ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    const wchar_t* name = wcsrchr(argv[0], L'\\');
    name = name ? name + 1 : argv[0];
    TChild child;
    if (!child.Start(cmdline)) {
        Say(L"cannot start %ls (error %lu)\n", argv[0], GetLastError());
        return 1;
    }
    DWORD code = 0;
    if (!child.Wait(ms, &code)) {
        child.Kill();
        Say(L"%ls did not end within %lu ms; ended it\n", name, ms);
        return 1;
    }
    Say(L"%ls ended with exit code %lu\n", name, code);
    return code == expected ? 0 : 1;
}

}

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The UTF-8 bytes go out as they are, with no CR put before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    // The arguments in UTF-16: the names the demo looks for are not ANSI.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int rc = 2;
    if (!argv)
        Say(L"zdriver: cannot read its command line\n");
    else if (argc == 5 && lstrcmpW(argv[1], L"box") == 0)
        rc = PressOk(argv[2], argv[3], wcstoul(argv[4], nullptr, 10));
    else if (argc == 5 && lstrcmpW(argv[1], L"close") == 0)
        rc = CloseWindowOf(argv[2], argv[3], wcstoul(argv[4], nullptr, 10));
    else if (argc == 4 && lstrcmpW(argv[1], L"progress") == 0)
        rc = ShowProgress(argv[2], wcstoul(argv[3], nullptr, 10));
    else if (argc == 4 && lstrcmpW(argv[1], L"report") == 0)
        rc = ShowReport(argv[2], wcstoul(argv[3], nullptr, 10));
    else if (argc >= 5 && lstrcmpW(argv[1], L"run") == 0)
        rc = RunProgram(wcstoul(argv[2], nullptr, 10), wcstoul(argv[3], nullptr, 10), argc - 4, argv + 4);
    else
        Say(L"usage: zdriver box <image> <caption> <ms> | zdriver close <image> <part> <ms>"
            L" | zdriver progress <text> <ms> | zdriver report <first line> <ms>"
            L" | zdriver run <code> <ms> <program> [<argument>...]\n");
    LocalFree(argv);
    return rc;
}
