#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "VXLib/vxGlobal.h"
#include "VXLib/vxStringList.h"
#include "runtime/Memory.h"
#include "support/TestSupport.h"

namespace {

// Items that write their text into Trace when destroyed.
std::wstring Trace;

class TTracedItem : public TvxStringListItem {
public:
    ~TTracedItem() override { Trace += Text; }
};

void AddTraced(TvxStringList& list, const wchar_t* text)
{
    TTracedItem* item = new TTracedItem;
    item->Text = text;
    list.Add(item);
}

std::wstring Texts(const TvxStringList& list)
{
    std::wstring result;
    for (std::int32_t i = 0; i < list.Count; ++i) {
        if (i > 0)
            result += L",";
        result += list.GetString(i);
    }
    return result;
}

void AddAll(TvxStringList& list, std::initializer_list<const wchar_t*> texts)
{
    for (const wchar_t* t : texts)
        list.AddString(t);
}

// Busy blocks of the process heap, where the local heap's blocks live.
int LiveHeapBlocks()
{
    HANDLE heap = GetProcessHeap();
    int count = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            ++count;
    HeapUnlock(heap);
    return count;
}

TEST(vxStringListTest, AddStringAndAddWithValue)
{
    TvxStringList list;
    EXPECT_FALSE(list.Sorted);
    EXPECT_FALSE(list.NeedSort);
    EXPECT_EQ(list.AddString(L"b"), 0);
    EXPECT_TRUE(list.NeedSort);
    EXPECT_EQ(list.AddWithValue(L"a", 7), 1);
    EXPECT_EQ(list.GetString(1), L"a");
    EXPECT_EQ(static_cast<TvxStringListItem*>(list.Get(1))->Value, 7);
    EXPECT_EQ(static_cast<TvxStringListItem*>(list.Get(0))->Value, 0);
    list.SetValue(0, -5);
    EXPECT_EQ(static_cast<TvxStringListItem*>(list.Get(0))->Value, -5);
}

TEST(vxStringListDeathTest, PositionsOutsideTheListEndWith227)
{
    auto getCount = [] {
        TvxStringList l;
        AddAll(l, {L"a", L"b"});
        l.GetString(l.Count);
    };
    auto setValueMinusOne = [] {
        TvxStringList l;
        AddAll(l, {L"a"});
        l.SetValue(-1, 1);
    };
    EXPECT_EXIT(getCount(), ::testing::ExitedWithCode(227), "");
    EXPECT_EXIT(setValueMinusOne(), ::testing::ExitedWithCode(227), "");
}

struct TFindCase {
    std::initializer_list<const wchar_t*> texts;
    const wchar_t* search;
    bool found;
    std::int32_t index;
};

TEST(vxStringListTest, FindLinearGivesTheFirstEqualTextOrCountMinusOne)
{
    const TFindCase cases[] = {
        {{L"a", L"readme", L"Readme"}, L"README", true, 1},
        {{L"a", L"readme", L"Readme"}, L"x", false, 2},
        {{L"a", L"readme", L"Readme"}, L"A", true, 0},
        {{}, L"a", false, -1},
        {{L"a", L"ωmega.txt", L"Ωmega.txt"}, L"ΩMEGA.TXT", true, 1},
        {{L"привет", L"Мир"}, L"мИР", true, 1},
        {{L"ω", L"о"}, L"ο", false, 1},
    };
    for (const TFindCase& c : cases) {
        TvxStringList list;
        AddAll(list, c.texts);
        std::wstring before = Texts(list);
        std::int32_t index = 99;
        EXPECT_EQ(list.FindLinear(c.search, index), c.found) << "search: " << c.search;
        EXPECT_EQ(index, c.index) << "search: " << c.search;
        EXPECT_EQ(Texts(list), before) << "search: " << c.search;
    }
}

TEST(vxStringListTest, FindSortedSortsFirstAndGivesTheInsertPosition)
{
    const TFindCase cases[] = {
        {{L"b", L"A", L"c"}, L"a", true, 0},
        {{L"b", L"A", L"c"}, L"bb", false, 2},
        {{L"b", L"A", L"c"}, L"z", false, 3},
        {{L"b", L"A", L"c"}, L"0", false, 0},
        {{L"b", L"a", L"B", L"A"}, L"b", true, 2},
        {{}, L"a", false, 0},
        {{L"β", L"Α", L"γ"}, L"α", true, 0},
        {{L"Б", L"а", L"в"}, L"б", true, 1},
        {{L"Б", L"а", L"в"}, L"аа", false, 1},
    };
    for (const TFindCase& c : cases) {
        TvxStringList list;
        AddAll(list, c.texts);
        std::int32_t index = 99;
        EXPECT_EQ(list.FindSorted(c.search, index), c.found) << "search: " << c.search;
        EXPECT_EQ(index, c.index) << "search: " << c.search;
        EXPECT_FALSE(list.NeedSort) << "search: " << c.search;
    }

    TvxStringList list;
    AddAll(list, {L"b", L"A", L"c"});
    std::int32_t index;
    list.FindSorted(L"a", index);
    EXPECT_EQ(Texts(list), L"A,b,c");

    TvxStringList cased;
    AddAll(cased, {L"b", L"a", L"B", L"A"});
    cased.FindSorted(L"b", index);
    EXPECT_EQ(Texts(cased), L"A,a,b,B");
}

TEST(vxStringListTest, FindFollowsSortedAndLinearNeverReorders)
{
    TvxStringList list;
    AddAll(list, {L"b", L"A", L"c"});
    std::int32_t index = 99;
    EXPECT_TRUE(list.Find(L"a", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find(L"bb", index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Texts(list), L"b,A,c");
    EXPECT_TRUE(list.NeedSort);

    list.Sorted = true;
    EXPECT_FALSE(list.Find(L"bb", index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Texts(list), L"A,b,c");
    EXPECT_FALSE(list.NeedSort);
}

TEST(vxStringListTest, SortByTextClearsNeedSortAndDeleteKeepsIt)
{
    TvxStringList list;
    AddAll(list, {L"Zeta", L"alpha", L"Beta"});
    list.SortByText();
    EXPECT_EQ(Texts(list), L"alpha,Beta,Zeta");
    TvxStringList scripts;
    AddAll(scripts, {L"ζήτα", L"Άλφα", L"βήτα", L"Яблоко", L"арбуз", L"Вишня"});
    scripts.SortByText();
    EXPECT_EQ(Texts(scripts), L"Άλφα,βήτα,ζήτα,арбуз,Вишня,Яблоко");
    EXPECT_FALSE(list.NeedSort);
    list.Delete(0);
    EXPECT_FALSE(list.NeedSort);
    list.AddString(L"x");
    EXPECT_TRUE(list.NeedSort);
}

TEST(vxStringListTest, ItemsThatLeaveTheListAreDestroyed)
{
    Trace.clear();
    {
        TvxStringList list;
        AddTraced(list, L"1");
        AddTraced(list, L"2");
        AddTraced(list, L"3");
        AddTraced(list, L"4");
        AddTraced(list, L"5");
        list.Delete(0);
        EXPECT_EQ(Trace, L"1");
        EXPECT_EQ(list.GetString(0), L"2");
        list.SetCount(2);
        EXPECT_EQ(Trace, L"154");
        list.Clear();
        EXPECT_EQ(Trace, L"15432");
        EXPECT_EQ(list.Items, nullptr);
    }
    EXPECT_EQ(Trace, L"15432");
}

TEST(vxStringListTest, DestroyingTheListDestroysItsItemsLastFirst)
{
    Trace.clear();
    TvxStringList* list = new TvxStringList;
    AddTraced(*list, L"a");
    AddTraced(*list, L"b");
    AddTraced(*list, L"c");
    // Through the base class, as any owner of a TvxList would.
    TvxList* base = list;
    delete base;
    EXPECT_EQ(Trace, L"cba");

    Trace.clear();
    TvxObject* object = new TvxStringList;
    AddTraced(*static_cast<TvxStringList*>(object), L"x");
    AddTraced(*static_cast<TvxStringList*>(object), L"y");
    FreeAndClear(object);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Trace, L"yx");
}

TEST(vxStringListTest, LoadFromFileReplacesEarlierContents)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"strlist"));
    std::wstring dir = temp.PathW();
    std::wstring path = dir + L"list.txt";
    WriteBytes(path, "a.txt\r\n\r\n  b.txt  \r\na.txt\r\n");

    Trace.clear();
    TvxStringList list;
    AddTraced(list, L"old1");
    AddTraced(list, L"old2");
    list.LoadFromFile(path);
    EXPECT_EQ(Trace, L"old2old1");
    ASSERT_EQ(list.Count, 3);
    EXPECT_EQ(list.GetString(0), L"a.txt");
    EXPECT_EQ(list.GetString(1), L"b.txt  ");
    EXPECT_EQ(list.GetString(2), L"a.txt");
    for (std::int32_t i = 0; i < list.Count; ++i)
        EXPECT_EQ(static_cast<TvxStringListItem*>(list.Get(i))->Value, 0) << "position " << i;

    list.LoadFromFile(path);
    EXPECT_EQ(list.Count, 3) << "a second load does not append";
}

TEST(vxStringListTest, LoadingAndDestroyingReturnsEveryHeapBlock)
{
    TTempDir temp;
    ASSERT_TRUE(temp.Make(L"leak"));
    std::wstring dir = temp.PathW();
    std::wstring path = dir + L"big.txt";
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "C:\\Some folder\\with a longer name than a short text\\file" +
                 std::to_string(i) + ".txt\r\n";
    WriteBytes(path, bytes);

    // A first round takes whatever the system sets up once on first use.
    TvxStringList* warm = new TvxStringList;
    warm->LoadFromFile(path);
    delete warm;

    int before = LiveHeapBlocks();
    void* probe = GetMem(64);
    int withProbe = LiveHeapBlocks();
    FreeMem(probe);
    TvxStringList* list = new TvxStringList;
    list->LoadFromFile(path);
    std::int32_t loaded = list->Count;
    int whileLoaded = LiveHeapBlocks();
    delete list;
    int after = LiveHeapBlocks();

    EXPECT_EQ(withProbe, before + 1) << "the count sees one block from GetMem";
    EXPECT_EQ(loaded, 5000);
    EXPECT_GE(whileLoaded, before + 5000) << "every item is a block of its own";
    EXPECT_EQ(after, before);
}

}
