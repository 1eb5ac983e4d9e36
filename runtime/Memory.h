// Memory from the local heap as fixed blocks. A refused request ends the
// process with 203, a refused release with 204. The global operator new and
// operator delete use these routines.
#pragma once

#include <cstddef>

const unsigned OutOfMemoryExitCode = 203;
const unsigned BadReleaseExitCode = 204;

// A block of size bytes; no block (null) for 0 bytes.
void* GetMem(std::size_t size);
// Releases a block; releasing null does nothing.
void FreeMem(void* block);
// Resizes a block, in place when possible, keeping the smaller of the old
// and new sizes; a null block is allocated, a size of 0 releases it.
void* ReallocMem(void* block, std::size_t size);
