// The buffered, read-only reader of the list file. It decodes the file's
// bytes into UTF-16 block by block, in the encoding that the byte-order mark
// or the contents show, or in a given code page. Every failure is kept in
// IoError; IoCheck ends the process with that code.
#pragma once

#include <string>
#include <windows.h>

#include "runtime/Owners.h"

// The pending input/output error of this thread; 0 when there is none.
long IoError();
void SetIoError(long code);
// Returns when IoError is 0; otherwise ends the process with IoError,
// after the failure notice (if one is set) has been given the code.
void IoCheck();
// What the program does with a list that cannot be read before IoCheck
// ends it (tell the user); null for nothing.
typedef void (*TIoFailureNotice)(long code);
void SetIoFailureNotice(TIoFailureNotice notice);

const wchar_t EndMark = 26;

// Bytes asked of the system per read.
const DWORD ListBlockSize = 65536;
// How many of the first bytes are looked at for the zero bytes of UTF-16.
const DWORD SniffSize = 512;

// Code pages of the list besides those the system installs: CP_ACP (0) and
// CP_OEMCP (1) stand for the system's own, and UTF-16 is decoded here.
const UINT CodePageUtf16LE = 1200;
const UINT CodePageUtf16BE = 1201;
// Open's code page when the encoding is to be found from the file itself.
const int DetectCodePage = -1;

// True for a code page that a list can be read in.
bool UsableCodePage(UINT codePage);

class ListReader {
public:
    // The file, if still open, is closed with the reader.
    ListReader() = default;
    ListReader(const ListReader&) = delete;
    ListReader& operator=(const ListReader&) = delete;

    // Opens the file and settles its encoding: codePage, or with
    // DetectCodePage the byte-order mark, the zero bytes of UTF-16 or the
    // validity of UTF-8, else the system's ANSI code page.
    void Open(const std::wstring& name, int codePage = DetectCodePage);
    // The code page the file is read in, once open.
    UINT CodePage() const { return codePage; }
    // Consumes blanks; true at the end mark, false before a unit above 32.
    bool SkipBlanksAtEnd();
    // The rest of the current line, without its end.
    std::wstring ReadRest();
    // Consumes the rest of the current line and its line end.
    void NextLine();
    // SkipBlanksAtEnd, ReadRest and NextLine in one: false at the end mark,
    // else the entry in text, made anew with exactly its length.
    bool ReadEntry(std::wstring& text);
    void Close();

private:
    // The unit at the position, refilling when the buffer is used up.
    wchar_t PeekChar();
    // Refills a used-up buffer; false when the read failed (kept in IoError).
    bool Fill();
    // Moves the position to the CR, LF or end mark after it, or to the end of
    // the data. With start, the units from *start on are kept in one piece
    // across refills and *start follows them.
    void FindLineEnd(std::size_t* start);
    // Consumes the line end at the position: CR LF, a lone CR or a lone LF.
    void SkipLineEnd();
    // Keeps units[from..end) at the front of the buffer and decodes the next
    // units after them; 0, or the failed read's code.
    DWORD Refill(std::size_t from);
    // Appends up to one block of the file to the raw bytes; 0 or the code.
    DWORD ReadBlock();
    DWORD Detect();
    DWORD ScanRestForUtf8(bool& valid, bool& anyHigh);
    // Decodes raw[0..cut) into units after end and keeps the bytes from cut on.
    void Decode(std::size_t cut);
    std::size_t DecodableLength() const;

    std::wstring name;
    THandleOwner handle;
    bool atEof = false;
    UINT codePage = CP_ACP;
    // 1 for a single-byte code page, 2 for UTF-16, 8 for UTF-8, 0 otherwise.
    int kind = 1;
    std::string raw;
    // The decoded units; units[end] is always an end mark, which stops the
    // scans at the end of the block without a bounds test per unit.
    std::wstring units = std::wstring(1, EndMark);
    std::size_t position = 0;
    std::size_t end = 0;
};
