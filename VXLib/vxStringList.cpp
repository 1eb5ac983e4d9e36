#include "VXLib/vxStringList.h"

#include <utility>

#include "VXLib/vxStrings.h"
#include "runtime/ListReader.h"

namespace {

TvxStringListItem* ItemOf(void* entry)
{
    return static_cast<TvxStringListItem*>(entry);
}

std::int32_t CompareItemTexts(void* a, void* b)
{
    return CompareTextCI(ItemOf(a)->Text, ItemOf(b)->Text);
}

}

TvxStringList::~TvxStringList()
{
    // The list is still a TvxStringList here, so Clear's deletions reach
    // this class's Notify, which frees the items, the last entry first.
    // ~TvxList then finds the list empty.
    TvxStringList::Clear();
}

std::int32_t TvxStringList::AddString(std::wstring text)
{
    return AddWithValue(std::move(text), 0);
}

std::int32_t TvxStringList::AddWithValue(std::wstring text, std::int32_t value)
{
    TvxStringListItem* item = new TvxStringListItem;
    item->Text = std::move(text);
    item->Value = value;
    return Add(item);
}

std::wstring TvxStringList::GetString(std::int32_t index) const
{
    return ItemOf(Get(index))->Text;
}

void TvxStringList::SortByText()
{
    Sort(CompareItemTexts);
    NeedSort = false;
}

void TvxStringList::LoadFromFile(const std::wstring& fileName, int codePage)
{
    Clear();
    ListReader reader;
    reader.Open(fileName, codePage);
    IoCheck();
    // Each entry's text is one block of its own length, moved into its item.
    std::wstring line;
    while (reader.ReadEntry(line)) {
        IoCheck();
        AddString(std::move(line));
    }
    IoCheck();
    reader.Close();
    IoCheck();
}

void TvxStringList::Notify(void* entry, int code)
{
    if (code == vxAdded) {
        NeedSort = true;
    } else if (entry) {
        TvxObject* item = ItemOf(entry);
        FreeAndClear(item);
    }
}

void TvxStringList::Clear()
{
    TvxList::Clear();
}

void TvxStringList::SetValue(std::int32_t index, std::int32_t value)
{
    ItemOf(Get(index))->Value = value;
}

bool TvxStringList::FindSorted(const std::wstring& text, std::int32_t& index)
{
    if (NeedSort)
        SortByText();
    bool found = false;
    std::int32_t L = 0;
    std::int32_t H = Count - 1;
    while (L <= H) {
        std::int32_t I = (L + H) / 2;
        int c = CompareTextCI(ItemOf(Get(I))->Text, text);
        if (c < 0) {
            L = I + 1;
        } else {
            // Narrows to the left after an equal text: the first one wins.
            H = I - 1;
            if (c == 0)
                found = true;
        }
    }
    index = L;
    return found;
}

bool TvxStringList::FindLinear(const std::wstring& text, std::int32_t& index)
{
    index = 0;
    bool found = false;
    while (index < Count && !found) {
        found = SameTextCI(ItemOf(Get(index))->Text, text);
        ++index;
    }
    --index;
    return found;
}

bool TvxStringList::Find(const std::wstring& text, std::int32_t& index)
{
    if (Sorted)
        return FindSorted(text, index);
    return FindLinear(text, index);
}

void TvxStringList::SpareA()
{
}

void TvxStringList::SpareB()
{
}
