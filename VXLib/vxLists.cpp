#include "VXLib/vxLists.h"

#include <cstring>

#include "runtime/Memory.h"
#include "runtime/System.h"

namespace {

const char* const ModuleName = "vxLists";

// Quicksort over list[L..R]. The pivot is the entry taken at the start of a
// pass; the left part is sorted by recursion, the right one by the loop.
void SortRange(void** list, std::int32_t L, std::int32_t R, TvxListCompare compare)
{
    std::int32_t I;
    do {
        I = L;
        std::int32_t J = R;
        void* P = list[(L + R) / 2];
        do {
            while (compare(list[I], P) < 0)
                ++I;
            while (compare(list[J], P) > 0)
                --J;
            if (I <= J) {
                void* swap = list[I];
                list[I] = list[J];
                list[J] = swap;
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J)
            SortRange(list, L, J, compare);
        L = I;
    } while (I < R);
}

}

TvxList::~TvxList()
{
    // Reaches only TvxList's own Clear and Notify; a descendant that frees
    // its entries clears the list in its own destructor first.
    TvxList::Clear();
}

std::int32_t TvxList::Add(void* entry)
{
    std::int32_t index = Count;
    if (Count == Capacity)
        Grow();
    Items[index] = entry;
    ++Count;
    if (entry)
        Notify(entry, vxAdded);
    return index;
}

void TvxList::Delete(std::int32_t index)
{
    VX_ASSERT(index >= 0 && index < Count, ModuleName);
    void* entry = Get(index);
    --Count;
    if (index < Count)
        std::memmove(&Items[index], &Items[index + 1],
                     static_cast<std::size_t>(Count - index) * sizeof(void*));
    // From a destructor's Clear this reaches the Notify of the class being
    // destroyed, which is what the destructors rely on.
    if (entry)
        Notify(entry, vxDeleted); // NOLINT(clang-analyzer-optin.cplusplus.VirtualCall)
}

void* TvxList::Get(std::int32_t index) const
{
    VX_ASSERT(index >= 0 && index < Count, ModuleName);
    return Items[index];
}

void TvxList::SetCapacity(std::int32_t capacity)
{
    VX_ASSERT(capacity >= Count && capacity <= MaxListCapacity, ModuleName);
    if (capacity == Capacity)
        return;
    // A size of 0 releases the block and gives null; a refused resize ends
    // the process with 203 inside ReallocMem.
    Items = static_cast<void**>(
        ReallocMem(Items, static_cast<std::size_t>(capacity) * sizeof(void*)));
    Capacity = capacity;
}

void TvxList::SetCount(std::int32_t count)
{
    VX_ASSERT(count >= 0 && count <= MaxListCapacity - 1, ModuleName);
    if (count > Capacity)
        SetCapacity(count);
    if (count > Count) {
        for (std::int32_t i = Count; i < count; ++i)
            Items[i] = nullptr;
    } else {
        for (std::int32_t i = Count - 1; i >= count; --i)
            Delete(i);
    }
    Count = count;
}

void TvxList::Sort(TvxListCompare compare)
{
    if (Items && Count > 0)
        SortRange(Items, 0, Count - 1, compare);
}

void TvxList::Grow()
{
    std::int32_t c = Capacity;
    std::int32_t delta;
    if (c > 64)
        delta = c / 4;
    else if (c > 8)
        delta = 16;
    else
        delta = 4;
    SetCapacity(c + delta);
}

void TvxList::Notify(void*, int)
{
}

void TvxList::Clear()
{
    SetCount(0);
    SetCapacity(0);
}
