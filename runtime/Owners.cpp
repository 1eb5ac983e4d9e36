#include "runtime/Owners.h"

THandleOwner& THandleOwner::operator=(THandleOwner&& other) noexcept
{
    if (this != &other) {
        TCloseHandleProc otherClose = other.close;
        Reset(other.Release());
        close = otherClose;
    }
    return *this;
}

HANDLE THandleOwner::Release()
{
    HANDLE held = h;
    h = nullptr;
    return held;
}

bool THandleOwner::Close()
{
    HANDLE old = Release();
    return !IsHandle(old) || close(old) != FALSE;
}

void THandleOwner::Reset(HANDLE newHandle)
{
    Close();
    h = newHandle;
}

HMODULE TModuleOwner::Release()
{
    HMODULE held = module;
    module = nullptr;
    return held;
}

void TModuleOwner::Reset(HMODULE newModule)
{
    HMODULE old = module;
    module = newModule;
    if (old)
        FreeLibrary(old);
}
