#include "runtime/ListReader.h"

#include <cstdint>
#include <cstring>

#include "runtime/CharRules.h"
#include "runtime/System.h"

namespace {

// The code lives in a slot of the system's thread-local storage: the
// compiler's own thread_local would bring a threads library into the program.
// The slot is taken while the process starts, before a second thread exists;
// a new thread's slot starts as 0.
const DWORD IoErrorSlot = TlsAlloc();

// The end mark is a control character, but it ends the list: it is never
// skipped as a blank before an entry.
bool IsListBlank(wchar_t c) { return c != EndMark && IsBlankChar(c); }

enum { KindOther = 0, KindSingleByte = 1, KindUtf16 = 2, KindUtf8 = 8 };

bool StartsWith(const std::string& bytes, const char* mark)
{
    std::size_t n = std::strlen(mark);
    return bytes.size() >= n && bytes.compare(0, n, mark) == 0;
}

const char MarkUtf8[] = "\xEF\xBB\xBF";
const char MarkUtf16LE[] = "\xFF\xFE";
const char MarkUtf16BE[] = "\xFE\xFF";

// A strict UTF-8 check that carries its state from one block to the next.
// Overlong forms, encoded surrogates and values past U+10FFFF are invalid.
struct TUtf8Check {
    int need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    bool valid = true;
    bool anyHigh = false;
    bool ended = false;

    void Scan(const unsigned char* p, std::size_t n)
    {
        std::size_t i = 0;
        while (i < n && valid && !ended) {
            // Most of a list is ASCII: its runs go four bytes at a time,
            // as long as no byte is above 127 or the end mark.
            if (need == 0) {
                while (n - i >= 4) {
                    std::uint32_t w;
                    std::memcpy(&w, p + i, 4);
                    std::uint32_t x = w ^ 0x1A1A1A1Au;
                    if ((w | ((x - 0x01010101u) & ~x)) & 0x80808080u)
                        break;
                    i += 4;
                }
                while (i < n && p[i] < 0x80 && p[i] != EndMark)
                    ++i;
                if (i == n)
                    return;
            }
            unsigned char b = p[i++];
            if (need > 0) {
                if (b < low || b > high) {
                    valid = false;
                    return;
                }
                low = 0x80;
                high = 0xBF;
                --need;
                continue;
            }
            if (b == EndMark) {
                ended = true;
                return;
            }
            anyHigh = true;
            if (b >= 0xC2 && b <= 0xDF) {
                need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 2;
                if (b == 0xE0) low = 0xA0;
                if (b == 0xED) high = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 3;
                if (b == 0xF0) low = 0x90;
                if (b == 0xF4) high = 0x8F;
            } else {
                valid = false;
            }
        }
    }
    // Valid UTF-8 with at least one byte above 127 up to the end.
    bool IsUtf8() const { return valid && need == 0 && anyHigh; }
};

// True when zeros, the zero bytes at the second byte of the units (the odd
// offsets for little-endian), show UTF-16 among the sample's units: at
// least two of them, at least one unit in eight, and at least twice the
// zero bytes at the other offsets. No file name holds the character 0, but
// UTF-16 gives a zero byte for every unit below U+0100: CR, LF, "C:\",
// ".txt", Latin letters. Some worked examples, little-endian:
//   "C:\a.txt" CR LF per line: every unit, 10 of 10.
//   "東京旅行の写真一枚目" CR LF: only CR LF, 2 of 12 units (one in six);
//   the 一 (U+4E00) gives one zero byte at the other offsets: 2 >= 2 * 1.
//   "写真.jpg" CR LF: 6 of 8 units.
//   A one-entry list "a.txt" with no line end: 5 of 5 units.
// A stray zero byte in an ANSI or UTF-8 list is one, which is not enough,
// also in a file of a few bytes ("ab" NUL "cd.txt" CR LF: 1 of 6 units).
// Zero bytes at both offsets alike (padding, binary junk) are not UTF-16.
// A list of long CJK names with no extension, folder or ASCII at all has
// too few zero bytes (14 characters and CR LF is the most that one line in
// eight allows); it needs its byte-order mark or /C.
bool LooksLikeUtf16(std::size_t zeros, std::size_t others, std::size_t units)
{
    return zeros >= 2 && zeros * 8 >= units && zeros >= 2 * others;
}

}

long IoError()
{
    return static_cast<long>(reinterpret_cast<INT_PTR>(TlsGetValue(IoErrorSlot)));
}

void SetIoError(long code)
{
    // The slot holds the code itself, never a pointer to follow.
    TlsSetValue(IoErrorSlot, reinterpret_cast<void*>(static_cast<INT_PTR>(code))); // NOLINT(performance-no-int-to-ptr)
}

namespace {
TIoFailureNotice IoFailureNotice = nullptr;
}

void SetIoFailureNotice(TIoFailureNotice notice)
{
    IoFailureNotice = notice;
}

void IoCheck()
{
    long code = IoError();
    if (code == 0)
        return;
    if (IoFailureNotice)
        IoFailureNotice(code);
    FatalExit(static_cast<unsigned>(code));
}

bool UsableCodePage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CodePageUtf16LE ||
           codePage == CodePageUtf16BE || IsValidCodePage(codePage);
}

void ListReader::Open(const std::wstring& name, int codePage)
{
    // The whole name goes to the system: a shortened name could open a
    // different file. Too long a name fails there with the system's code.
    this->name = name;
    atEof = false;
    raw.clear();
    units.assign(1, EndMark);
    position = 0;
    end = 0;
    handle.Reset(CreateFileW(this->name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.Valid()) {
        SetIoError(static_cast<long>(GetLastError()));
        return;
    }
    // Enough bytes for the marks and the look for zero bytes.
    DWORD code = 0;
    while (code == 0 && !atEof && raw.size() < SniffSize)
        code = ReadBlock();
    if (code == 0 && codePage == DetectCodePage)
        code = Detect();
    else if (code == 0)
        this->codePage = static_cast<UINT>(codePage);
    if (code != 0) {
        SetIoError(static_cast<long>(code));
        return;
    }
    // A mark of the encoding in use is no part of the first entry.
    const char* mark = nullptr;
    if (this->codePage == CP_UTF8)
        mark = MarkUtf8;
    else if (this->codePage == CodePageUtf16LE)
        mark = MarkUtf16LE;
    else if (this->codePage == CodePageUtf16BE)
        mark = MarkUtf16BE;
    if (mark && StartsWith(raw, mark))
        raw.erase(0, std::strlen(mark));

    if (this->codePage == CodePageUtf16LE || this->codePage == CodePageUtf16BE) {
        kind = KindUtf16;
    } else if (this->codePage == CP_UTF8) {
        kind = KindUtf8;
    } else {
        CPINFO info;
        kind = GetCPInfo(this->codePage, &info) && info.MaxCharSize == 1 ? KindSingleByte
                                                                          : KindOther;
    }
}

DWORD ListReader::Detect()
{
    if (StartsWith(raw, MarkUtf16LE)) {
        codePage = CodePageUtf16LE;
        return 0;
    }
    if (StartsWith(raw, MarkUtf16BE)) {
        codePage = CodePageUtf16BE;
        return 0;
    }
    if (StartsWith(raw, MarkUtf8)) {
        codePage = CP_UTF8;
        return 0;
    }
    std::size_t sample = raw.size() < SniffSize ? raw.size() : SniffSize;
    std::size_t odd = 0;
    std::size_t even = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        if (raw[i] == '\0')
            ++(i % 2 ? odd : even);
    }
    if (LooksLikeUtf16(odd, even, (sample + 1) / 2)) {
        codePage = CodePageUtf16LE;
        return 0;
    }
    if (LooksLikeUtf16(even, odd, (sample + 1) / 2)) {
        codePage = CodePageUtf16BE;
        return 0;
    }
    bool valid = false;
    bool anyHigh = false;
    DWORD code = ScanRestForUtf8(valid, anyHigh);
    codePage = valid && anyHigh ? CP_UTF8 : CP_ACP;
    return code;
}

DWORD ListReader::ScanRestForUtf8(bool& valid, bool& anyHigh)
{
    TUtf8Check check;
    check.Scan(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    // Only a file that may still be UTF-8 is read on; a disk file is then
    // read again from behind the bytes already held, any other kind of
    // file (a pipe) keeps all it gave.
    if (!atEof && check.valid && !check.ended) {
        LARGE_INTEGER start;
        LARGE_INTEGER zero = {};
        bool seekable = GetFileType(handle.Get()) == FILE_TYPE_DISK &&
                        SetFilePointerEx(handle.Get(), zero, &start, FILE_CURRENT);
        std::size_t held = raw.size();
        while (!atEof && check.valid && !check.ended) {
            std::size_t from = seekable ? 0 : raw.size();
            if (seekable)
                raw.resize(held);
            DWORD code = ReadBlock();
            if (code != 0)
                return code;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data());
            if (seekable)
                check.Scan(p + held, raw.size() - held);
            else
                check.Scan(p + from, raw.size() - from);
        }
        if (seekable) {
            raw.resize(held);
            atEof = false;
            if (!SetFilePointerEx(handle.Get(), start, nullptr, FILE_BEGIN))
                return GetLastError();
        }
    }
    valid = check.valid && (check.ended || check.need == 0);
    anyHigh = check.anyHigh;
    return 0;
}

DWORD ListReader::ReadBlock()
{
    std::size_t held = raw.size();
    raw.resize(held + ListBlockSize);
    DWORD got = 0;
    if (!ReadFile(handle.Get(), &raw[held], ListBlockSize, &got, nullptr)) {
        DWORD code = GetLastError();
        // The writing end of a pipe was closed: that is the end of the data.
        if (code != ERROR_BROKEN_PIPE) {
            raw.resize(held);
            return code;
        }
        got = 0;
    }
    raw.resize(held + got);
    if (got == 0)
        atEof = true;
    return 0;
}

std::size_t ListReader::DecodableLength() const
{
    std::size_t n = raw.size();
    if (atEof)
        return n;
    if (kind == KindSingleByte)
        return n;
    if (kind == KindUtf16)
        return n & ~static_cast<std::size_t>(1);
    if (kind == KindUtf8) {
        // Keep a sequence whose last bytes are still to come.
        for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
            unsigned char b = static_cast<unsigned char>(raw[n - back]);
            if ((b & 0xC0) == 0x80)
                continue;
            std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return len > back ? n - back : n;
        }
        return n;
    }
    // Other multi-byte code pages: no byte below 0x30 is part of a
    // character there, so a line end is a safe place to cut.
    std::size_t i = n;
    while (i > 0 && raw[i - 1] != '\r' && raw[i - 1] != '\n')
        --i;
    return i;
}

void ListReader::Decode(std::size_t cut)
{
    if (cut == 0)
        return;
    if (kind == KindUtf16) {
        // An odd last byte of the file is dropped.
        std::size_t count = cut / 2;
        units.resize(end + count + 1);
        wchar_t* to = &units[end];
        // The machine is little-endian: LE units are the bytes as they are.
        std::memcpy(to, raw.data(), count * sizeof(wchar_t));
        if (codePage == CodePageUtf16BE) {
            for (std::size_t i = 0; i < count; ++i)
                to[i] = static_cast<wchar_t>((to[i] << 8) | (to[i] >> 8));
        }
        end += count;
    } else {
        // No code page gives more units than bytes for the same text.
        units.resize(end + cut + 1);
        int got = MultiByteToWideChar(codePage, 0, raw.data(), static_cast<int>(cut), &units[end],
                                      static_cast<int>(cut));
        if (got <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            int need = MultiByteToWideChar(codePage, 0, raw.data(), static_cast<int>(cut),
                                           nullptr, 0);
            units.resize(end + static_cast<std::size_t>(need) + 1);
            got = MultiByteToWideChar(codePage, 0, raw.data(), static_cast<int>(cut), &units[end],
                                      need);
        }
        if (got > 0)
            end += static_cast<std::size_t>(got);
    }
    units[end] = EndMark;
    raw.erase(0, cut);
}

DWORD ListReader::Refill(std::size_t from)
{
    std::size_t kept = end - from;
    if (kept > 0 && from > 0)
        std::memmove(&units[0], &units[from], kept * sizeof(wchar_t));
    position = 0;
    end = kept;
    units[end] = EndMark;
    for (;;) {
        std::size_t cut = DecodableLength();
        if (cut > 0 || (atEof && !raw.empty())) {
            Decode(cut);
            if (atEof)
                raw.clear();
            if (end > kept)
                return 0;
        }
        if (atEof)
            return 0;
        DWORD code = ReadBlock();
        if (code != 0)
            return code;
    }
}

bool ListReader::Fill()
{
    DWORD code = Refill(end);
    if (code != 0) {
        // Nothing is stored: the next call reads again.
        SetIoError(static_cast<long>(code));
        return false;
    }
    if (end == 0) {
        // The end of the data stands as an end mark that is never consumed.
        units.assign(2, EndMark);
        end = 1;
    }
    return true;
}

wchar_t ListReader::PeekChar()
{
    if (position == end && !Fill())
        return EndMark;
    return units[position];
}

bool ListReader::SkipBlanksAtEnd()
{
    for (;;) {
        const wchar_t* p = units.data() + position;
        while (IsListBlank(*p))
            ++p;
        position = static_cast<std::size_t>(p - units.data());
        if (position < end)
            return *p == EndMark;
        if (!Fill())
            return true;
    }
}

void ListReader::FindLineEnd(std::size_t* start)
{
    for (;;) {
        const wchar_t* p = units.data() + position;
        // Above the end mark is neither CR, LF nor end mark: one test per
        // unit.
        for (;;) {
            while (*p > EndMark)
                ++p;
            if (*p == L'\r' || *p == L'\n' || *p == EndMark)
                break;
            ++p;
        }
        position = static_cast<std::size_t>(p - units.data());
        if (position < end)
            return;
        // The block ended inside the line.
        std::size_t from = start ? *start : end;
        std::size_t scanned = end - from;
        DWORD code = Refill(from);
        if (start)
            *start = 0;
        position = scanned;
        if (code != 0) {
            SetIoError(static_cast<long>(code));
            return;
        }
        if (end == scanned)
            return;
    }
}

void ListReader::SkipLineEnd()
{
    if (position >= end)
        return;
    if (units[position] == L'\n') {
        ++position;
    } else if (units[position] == L'\r') {
        ++position;
        if (PeekChar() == L'\n')
            ++position;
    }
}

std::wstring ListReader::ReadRest()
{
    std::size_t start = position;
    FindLineEnd(&start);
    return std::wstring(units.data() + start, position - start);
}

void ListReader::NextLine()
{
    FindLineEnd(nullptr);
    SkipLineEnd();
}

bool ListReader::ReadEntry(std::wstring& text)
{
    if (SkipBlanksAtEnd()) {
        text.clear();
        return false;
    }
    std::size_t start = position;
    FindLineEnd(&start);
    // A new text of the entry's own length: one block, never grown.
    text = std::wstring(units.data() + start, position - start);
    SkipLineEnd();
    return true;
}

void ListReader::Close()
{
    // A failed close is the list's error, as a failed read is. With no file
    // open there is nothing to close and no error.
    if (!handle.Close())
        SetIoError(static_cast<long>(GetLastError()));
}
