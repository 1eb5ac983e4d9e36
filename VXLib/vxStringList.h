// TvxStringList: an object list of owned text items (text and value) with
// case-insensitive search, sorting by text and loading of a list file.
#pragma once

#include <cstdint>
#include <string>

#include "VXLib/vxLists.h"
#include "runtime/ListReader.h"

class TvxStringListItem : public TvxObject {
public:
    std::wstring Text;
    std::int32_t Value = 0;
};

class TvxStringList : public TvxList {
public:
    bool Sorted = false;
    bool NeedSort = false;

    // Destroys every item, the last entry first.
    ~TvxStringList() override;

    // The text is taken by value, so that a caller's temporary moves in.
    std::int32_t AddString(std::wstring text);
    std::int32_t AddWithValue(std::wstring text, std::int32_t value);
    std::wstring GetString(std::int32_t index) const;
    void SortByText();
    // Replaces the contents with the entries of the list file fileName, read
    // in codePage or, by default, in the encoding the file shows; a file that
    // cannot be read ends the process with the system's code.
    void LoadFromFile(const std::wstring& fileName, int codePage = DetectCodePage);

    void Notify(void* entry, int code) override;
    void Clear() override;
    virtual void SetValue(std::int32_t index, std::int32_t value);
    virtual bool FindSorted(const std::wstring& text, std::int32_t& index);
    virtual bool FindLinear(const std::wstring& text, std::int32_t& index);
    virtual bool Find(const std::wstring& text, std::int32_t& index);
    virtual void SpareA();
    virtual void SpareB();
};
