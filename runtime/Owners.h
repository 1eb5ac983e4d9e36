// Owners of what the system hands out: a kernel handle, a loaded module and
// a critical section held for a scope (waited for, or only if free). Each
// closes what it holds when it goes out of scope; none can be copied, so
// nothing is closed twice.
#pragma once

#include <windows.h>

// True unless h is one of the two values that mean "no handle": null and
// INVALID_HANDLE_VALUE (which file and snapshot calls return on failure).
inline bool IsHandle(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

typedef BOOL (WINAPI* TCloseHandleProc)(HANDLE object);

// A kernel handle, closed with close (CloseHandle unless told otherwise)
// when the owner is reset or destroyed.
class THandleOwner {
public:
    THandleOwner() = default;
    explicit THandleOwner(HANDLE h, TCloseHandleProc close = ::CloseHandle) : h(h), close(close) {}
    ~THandleOwner() { Reset(); }
    THandleOwner(const THandleOwner&) = delete;
    THandleOwner& operator=(const THandleOwner&) = delete;
    THandleOwner(THandleOwner&& other) noexcept : h(other.Release()), close(other.close) {}
    THandleOwner& operator=(THandleOwner&& other) noexcept;

    HANDLE Get() const { return h; }
    bool Valid() const { return IsHandle(h); }
    // Gives the handle up without closing it; the owner holds none after.
    HANDLE Release();
    // Closes the handle held, if any; the owner holds none after. False when
    // the close failed (GetLastError says why); true when it succeeded or
    // there was nothing to close.
    bool Close();
    // Closes the handle held, if any, and takes newHandle.
    void Reset(HANDLE newHandle = nullptr);

private:
    HANDLE h = nullptr;
    TCloseHandleProc close = ::CloseHandle;
};

// A module from LoadLibrary, freed when the owner is reset or destroyed.
class TModuleOwner {
public:
    TModuleOwner() = default;
    explicit TModuleOwner(HMODULE module) : module(module) {}
    ~TModuleOwner() { Reset(); }
    TModuleOwner(const TModuleOwner&) = delete;
    TModuleOwner& operator=(const TModuleOwner&) = delete;

    HMODULE Get() const { return module; }
    // Keeps the module loaded: the owner gives it up without freeing it.
    HMODULE Release();
    void Reset(HMODULE newModule = nullptr);

private:
    HMODULE module = nullptr;
};

// A critical section entered for the life of the holder.
class TScopedLock {
public:
    explicit TScopedLock(CRITICAL_SECTION& section) : section(section)
    {
        EnterCriticalSection(&section);
    }
    ~TScopedLock() { LeaveCriticalSection(&section); }
    TScopedLock(const TScopedLock&) = delete;
    TScopedLock& operator=(const TScopedLock&) = delete;

private:
    CRITICAL_SECTION& section;
};

// A slim reader/writer lock taken exclusively for the life of the holder;
// it needs no set-up, so a lock that start-up never reaches can use it.
class TExclusiveLock {
public:
    explicit TExclusiveLock(SRWLOCK& lock) : lock(lock) { AcquireSRWLockExclusive(&lock); }
    ~TExclusiveLock() { ReleaseSRWLockExclusive(&lock); }
    TExclusiveLock(const TExclusiveLock&) = delete;
    TExclusiveLock& operator=(const TExclusiveLock&) = delete;

private:
    SRWLOCK& lock;
};

// A critical section entered for the life of the holder if no other thread
// holds it now; Held tells whether it was.
class TTryLock {
public:
    explicit TTryLock(CRITICAL_SECTION& section)
        : section(section), held(TryEnterCriticalSection(&section) != FALSE)
    {
    }
    ~TTryLock()
    {
        if (held)
            LeaveCriticalSection(&section);
    }
    TTryLock(const TTryLock&) = delete;
    TTryLock& operator=(const TTryLock&) = delete;

    bool Held() const { return held; }

private:
    CRITICAL_SECTION& section;
    bool held;
};
