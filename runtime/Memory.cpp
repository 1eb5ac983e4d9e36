#include "runtime/Memory.h"

#include <new>
#include <windows.h>

#include "runtime/System.h"

void* GetMem(std::size_t size)
{
    if (size == 0)
        return nullptr;
    void* block = reinterpret_cast<void*>(LocalAlloc(LMEM_FIXED, size));
    if (!block)
        FatalExit(OutOfMemoryExitCode);
    return block;
}

void FreeMem(void* block)
{
    if (!block)
        return;
    if (LocalFree(reinterpret_cast<HLOCAL>(block)) != nullptr)
        FatalExit(BadReleaseExitCode);
}

void* ReallocMem(void* block, std::size_t size)
{
    if (!block)
        return GetMem(size);
    if (size == 0) {
        FreeMem(block);
        return nullptr;
    }
    // LMEM_MOVEABLE lets the heap move a fixed block when it cannot grow it
    // in place; the contents up to the smaller size are kept.
    HLOCAL moved = LocalReAlloc(reinterpret_cast<HLOCAL>(block), size, LMEM_MOVEABLE);
    if (!moved)
        FatalExit(OutOfMemoryExitCode);
    return reinterpret_cast<void*>(moved);
}

// C++ needs a distinct block even for a request of 0 bytes.
void* operator new(std::size_t size) { return GetMem(size ? size : 1); }
void* operator new[](std::size_t size) { return GetMem(size ? size : 1); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return GetMem(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return GetMem(size ? size : 1); }
void operator delete(void* block) noexcept { FreeMem(block); }
void operator delete[](void* block) noexcept { FreeMem(block); }
void operator delete(void* block, std::size_t) noexcept { FreeMem(block); }
void operator delete[](void* block, std::size_t) noexcept { FreeMem(block); }
