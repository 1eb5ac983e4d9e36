#include "runtime/ListReader.h"

#include "runtime/System.h"

namespace {

// The code lives in a slot of the system's thread-local storage: the
// compiler's own thread_local would bring a threads library into the program.
// The slot is taken while the process starts, before a second thread exists;
// a new thread's slot starts as 0.
const DWORD IoErrorSlot = TlsAlloc();

}

long IoError()
{
    return static_cast<long>(reinterpret_cast<INT_PTR>(TlsGetValue(IoErrorSlot)));
}

void SetIoError(long code)
{
    TlsSetValue(IoErrorSlot, reinterpret_cast<void*>(static_cast<INT_PTR>(code)));
}

void IoCheck()
{
    if (IoError() != 0)
        FatalExit(static_cast<unsigned>(IoError()));
}

ListReader::~ListReader()
{
    if (reading)
        CloseHandle(handle);
}

void ListReader::Open(const std::string& name)
{
    // The whole name goes to the system: a shortened name could open a
    // different file. Too long a name fails there with the system's code.
    this->name = name;
    reading = true;
    position = 0;
    end = 0;
    handle = CreateFileA(this->name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reading = false;
        SetIoError(static_cast<long>(GetLastError()));
    }
}

DWORD ListReader::Refill()
{
    position = 0;
    end = 0;
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
        DWORD code = GetLastError();
        // The writing end of a pipe was closed: that is the end of the data.
        if (code != ERROR_BROKEN_PIPE)
            return code;
        got = 0;
    }
    end = got;
    return 0;
}

unsigned char ListReader::NextChar()
{
    if (position >= end) {
        DWORD code = Refill();
        if (code != 0) {
            // Nothing is stored: the next call reads again.
            SetIoError(static_cast<long>(code));
            return EndMark;
        }
        if (end == 0) {
            buffer[0] = EndMark;
            end = 1;
            return EndMark;
        }
    }
    unsigned char c = buffer[position];
    // An end mark is never consumed: once reached, it is returned for good.
    if (c != EndMark)
        ++position;
    return c;
}

bool ListReader::SkipBlanksAtEnd()
{
    for (;;) {
        unsigned char c = NextChar();
        if (c == EndMark)
            return true;
        if (c > 32) {
            --position;
            return false;
        }
    }
}

std::string ListReader::ReadRest()
{
    std::string text;
    for (;;) {
        if (position >= end) {
            unsigned char c = NextChar();
            if (c == EndMark)
                break;
            --position;
        }
        DWORD start = position;
        while (position < end && buffer[position] != '\r' && buffer[position] != EndMark)
            ++position;
        text.append(reinterpret_cast<const char*>(buffer + start), position - start);
        // Stopped at a CR or the end mark, which stay unread.
        if (position < end)
            break;
    }
    return text;
}

void ListReader::NextLine()
{
    unsigned char c;
    do {
        c = NextChar();
        if (c == EndMark)
            return;
    } while (c != '\r');
    c = NextChar();
    if (c != '\n' && c != EndMark)
        --position;
}

void ListReader::Close()
{
    reading = false;
    if (!CloseHandle(handle))
        SetIoError(static_cast<long>(GetLastError()));
    handle = INVALID_HANDLE_VALUE;
}
