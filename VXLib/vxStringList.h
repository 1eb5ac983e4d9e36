// TvxStringList: an object list of owned text items (text and value) with
// case-insensitive search, sorting by text and loading of a list file.
#pragma once

#include <cstdint>
#include <string>

#include "VXLib/vxLists.h"

class TvxStringListItem : public TvxObject {
public:
    std::string Text;
    std::int32_t Value = 0;
};

class TvxStringList : public TvxList {
public:
    bool Sorted = false;
    bool NeedSort = false;

    // Destroys every item, the last entry first.
    ~TvxStringList() override;

    // The text is taken by value, so that a caller's temporary moves in.
    std::int32_t AddString(std::string text);
    std::int32_t AddWithValue(std::string text, std::int32_t value);
    std::string GetString(std::int32_t index) const;
    void SortByText();
    // Replaces the contents with the entries of the list file fileName;
    // a file that cannot be read ends the process with the system's code.
    void LoadFromFile(const std::string& fileName);

    void Notify(void* entry, int code) override;
    void Clear() override;
    virtual void SetValue(std::int32_t index, std::int32_t value);
    virtual bool FindSorted(const std::string& text, std::int32_t& index);
    virtual bool FindLinear(const std::string& text, std::int32_t& index);
    virtual bool Find(const std::string& text, std::int32_t& index);
    virtual void SpareA();
    virtual void SpareB();
};
