// The buffered, read-only reader of the list file. Every failure is kept in
// IoError; IoCheck ends the process with that code.
#pragma once

#include <string>
#include <windows.h>

// The pending input/output error of this thread; 0 when there is none.
long IoError();
void SetIoError(long code);
// Returns when IoError is 0; otherwise ends the process with IoError.
void IoCheck();

const unsigned char EndMark = 26;

class ListReader {
public:
    ListReader() = default;
    // Closes the file if it is still open.
    ~ListReader();
    ListReader(const ListReader&) = delete;
    ListReader& operator=(const ListReader&) = delete;

    void Open(const std::string& name);
    // Consumes blanks; true at the end mark, false before a byte above 32.
    bool SkipBlanksAtEnd();
    // The rest of the current line, without its end.
    std::string ReadRest();
    // Consumes the rest of the current line and its line end.
    void NextLine();
    void Close();

private:
    unsigned char NextChar();
    // The next block of the file into the buffer; 0, or the failed read's code.
    DWORD Refill();

    std::string name;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool reading = false;
    unsigned char buffer[128] = {};
    DWORD position = 0;
    DWORD end = 0;
};
