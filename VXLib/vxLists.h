// TvxList: a growable, bounds-checked array of object references that tells
// the virtual Notify about every non-null entry added or deleted, and sorts
// in place with a quicksort and a caller-supplied comparison.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VXLib/vxGlobal.h"

// Negative when a belongs before b, zero when equal in order, positive after.
typedef std::int32_t (*TvxListCompare)(void* a, void* b);

// The storage block may span at most an eighth of what a pointer can address
// (512 MiB, 134217727 entries, in a 32-bit program). The count is a signed
// 32-bit number, and so is one past the limit.
constexpr std::int32_t ListCapacityLimit()
{
    return (SIZE_MAX / 8 / sizeof(void*) < static_cast<std::size_t>(INT32_MAX - 1))
               ? static_cast<std::int32_t>(SIZE_MAX / 8 / sizeof(void*))
               : INT32_MAX - 1;
}
const std::int32_t MaxListCapacity = ListCapacityLimit();

enum TvxListNotification { vxAdded = 0, vxDeleted = 2 };

class TvxList : public TvxObject {
public:
    void** Items = nullptr;
    std::int32_t Count = 0;
    std::int32_t Capacity = 0;

    // Clears the list. C++ reaches only TvxList's own Clear and Notify here:
    // a descendant whose Notify frees entries clears in its own destructor.
    ~TvxList() override;

    std::int32_t Add(void* entry);
    void Delete(std::int32_t index);
    void* Get(std::int32_t index) const;
    void SetCapacity(std::int32_t capacity);
    void SetCount(std::int32_t count);
    void Sort(TvxListCompare compare);

    virtual void Grow();
    virtual void Notify(void* entry, int code);
    virtual void Clear();
};
