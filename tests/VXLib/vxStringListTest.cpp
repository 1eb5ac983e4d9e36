#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "VXLib/vxGlobal.h"
#include "VXLib/vxStringList.h"
#include "runtime/Memory.h"
#include "support/TestSupport.h"

namespace {

// Items that write their text into Trace when destroyed.
std::string Trace;

class TTracedItem : public TvxStringListItem {
public:
    ~TTracedItem() override { Trace += Text; }
};

void AddTraced(TvxStringList& list, const char* text)
{
    TTracedItem* item = new TTracedItem;
    item->Text = text;
    list.Add(item);
}

std::string Texts(const TvxStringList& list)
{
    std::string result;
    for (std::int32_t i = 0; i < list.Count; ++i) {
        if (i > 0)
            result += ",";
        result += list.GetString(i);
    }
    return result;
}

void AddAll(TvxStringList& list, std::initializer_list<const char*> texts)
{
    for (const char* t : texts)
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
    EXPECT_EQ(list.AddString("b"), 0);
    EXPECT_TRUE(list.NeedSort);
    EXPECT_EQ(list.AddWithValue("a", 7), 1);
    EXPECT_EQ(list.GetString(1), "a");
    EXPECT_EQ(static_cast<TvxStringListItem*>(list.Get(1))->Value, 7);
    EXPECT_EQ(static_cast<TvxStringListItem*>(list.Get(0))->Value, 0);
    list.SetValue(0, -5);
    EXPECT_EQ(static_cast<TvxStringListItem*>(list.Get(0))->Value, -5);
}

TEST(vxStringListDeathTest, PositionsOutsideTheListEndWith227)
{
    auto getCount = [] {
        TvxStringList l;
        AddAll(l, {"a", "b"});
        l.GetString(l.Count);
    };
    auto setValueMinusOne = [] {
        TvxStringList l;
        AddAll(l, {"a"});
        l.SetValue(-1, 1);
    };
    EXPECT_EXIT(getCount(), ::testing::ExitedWithCode(227), "");
    EXPECT_EXIT(setValueMinusOne(), ::testing::ExitedWithCode(227), "");
}

struct TFindCase {
    std::initializer_list<const char*> texts;
    const char* search;
    bool found;
    std::int32_t index;
};

TEST(vxStringListTest, FindLinearGivesTheFirstEqualTextOrCountMinusOne)
{
    const TFindCase cases[] = {
        {{"a", "readme", "Readme"}, "README", true, 1},
        {{"a", "readme", "Readme"}, "x", false, 2},
        {{"a", "readme", "Readme"}, "A", true, 0},
        {{}, "a", false, -1},
    };
    for (const TFindCase& c : cases) {
        TvxStringList list;
        AddAll(list, c.texts);
        std::string before = Texts(list);
        std::int32_t index = 99;
        EXPECT_EQ(list.FindLinear(c.search, index), c.found) << "search: " << c.search;
        EXPECT_EQ(index, c.index) << "search: " << c.search;
        EXPECT_EQ(Texts(list), before) << "search: " << c.search;
    }
}

TEST(vxStringListTest, FindSortedSortsFirstAndGivesTheInsertPosition)
{
    const TFindCase cases[] = {
        {{"b", "A", "c"}, "a", true, 0},
        {{"b", "A", "c"}, "bb", false, 2},
        {{"b", "A", "c"}, "z", false, 3},
        {{"b", "A", "c"}, "0", false, 0},
        {{"b", "a", "B", "A"}, "b", true, 2},
        {{}, "a", false, 0},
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
    AddAll(list, {"b", "A", "c"});
    std::int32_t index;
    list.FindSorted("a", index);
    EXPECT_EQ(Texts(list), "A,b,c");

    TvxStringList cased;
    AddAll(cased, {"b", "a", "B", "A"});
    cased.FindSorted("b", index);
    EXPECT_EQ(Texts(cased), "A,a,b,B");
}

TEST(vxStringListTest, FindFollowsSortedAndLinearNeverReorders)
{
    TvxStringList list;
    AddAll(list, {"b", "A", "c"});
    std::int32_t index = 99;
    EXPECT_TRUE(list.Find("a", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("bb", index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Texts(list), "b,A,c");
    EXPECT_TRUE(list.NeedSort);

    list.Sorted = true;
    EXPECT_FALSE(list.Find("bb", index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Texts(list), "A,b,c");
    EXPECT_FALSE(list.NeedSort);
}

TEST(vxStringListTest, SortByTextClearsNeedSortAndDeleteKeepsIt)
{
    TvxStringList list;
    AddAll(list, {"Zeta", "alpha", "Beta"});
    list.SortByText();
    EXPECT_EQ(Texts(list), "alpha,Beta,Zeta");
    EXPECT_FALSE(list.NeedSort);
    list.Delete(0);
    EXPECT_FALSE(list.NeedSort);
    list.AddString("x");
    EXPECT_TRUE(list.NeedSort);
}

TEST(vxStringListTest, ItemsThatLeaveTheListAreDestroyed)
{
    Trace.clear();
    {
        TvxStringList list;
        AddTraced(list, "1");
        AddTraced(list, "2");
        AddTraced(list, "3");
        AddTraced(list, "4");
        AddTraced(list, "5");
        list.Delete(0);
        EXPECT_EQ(Trace, "1");
        EXPECT_EQ(list.GetString(0), "2");
        list.SetCount(2);
        EXPECT_EQ(Trace, "154");
        list.Clear();
        EXPECT_EQ(Trace, "15432");
        EXPECT_EQ(list.Items, nullptr);
    }
    EXPECT_EQ(Trace, "15432");
}

TEST(vxStringListTest, DestroyingTheListDestroysItsItemsLastFirst)
{
    Trace.clear();
    TvxStringList* list = new TvxStringList;
    AddTraced(*list, "a");
    AddTraced(*list, "b");
    AddTraced(*list, "c");
    // Through the base class, as any owner of a TvxList would.
    TvxList* base = list;
    delete base;
    EXPECT_EQ(Trace, "cba");

    Trace.clear();
    TvxObject* object = new TvxStringList;
    AddTraced(*static_cast<TvxStringList*>(object), "x");
    AddTraced(*static_cast<TvxStringList*>(object), "y");
    FreeAndClear(object);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Trace, "yx");
}

TvxObject* Watched;
bool ClearedBeforeDestruction;

class TWatchedObject : public TvxObject {
public:
    ~TWatchedObject() override { ClearedBeforeDestruction = Watched == nullptr; }
};

TEST(vxGlobalTest, FreeAndClearClearsTheVariableBeforeDestroying)
{
    Watched = new TWatchedObject;
    ClearedBeforeDestruction = false;
    FreeAndClear(Watched);
    EXPECT_EQ(Watched, nullptr);
    EXPECT_TRUE(ClearedBeforeDestruction);
    FreeAndClear(Watched);
    EXPECT_EQ(Watched, nullptr);
}

TEST(vxStringListTest, LoadFromFileReplacesEarlierContents)
{
    std::string dir = MakeTempDir("strlist");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "list.txt";
    WriteBytes(path, "a.txt\r\n\r\n  b.txt  \r\na.txt\r\n");

    Trace.clear();
    TvxStringList list;
    AddTraced(list, "old1");
    AddTraced(list, "old2");
    list.LoadFromFile(path);
    EXPECT_EQ(Trace, "old2old1");
    ASSERT_EQ(list.Count, 3);
    EXPECT_EQ(list.GetString(0), "a.txt");
    EXPECT_EQ(list.GetString(1), "b.txt  ");
    EXPECT_EQ(list.GetString(2), "a.txt");
    for (std::int32_t i = 0; i < list.Count; ++i)
        EXPECT_EQ(static_cast<TvxStringListItem*>(list.Get(i))->Value, 0) << "position " << i;

    list.LoadFromFile(path);
    EXPECT_EQ(list.Count, 3) << "a second load does not append";
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(vxStringListTest, LoadingAndDestroyingReturnsEveryHeapBlock)
{
    std::string dir = MakeTempDir("leak");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "big.txt";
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
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
}

}
