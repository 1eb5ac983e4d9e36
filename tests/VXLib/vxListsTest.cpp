#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VXLib/vxLists.h"

namespace {

// A list that records every notification with the list's state at that time.
struct TNote {
    void* entry;
    int code;
    std::int32_t count;
    void* first;
};

class TTraceList : public TvxList {
public:
    std::vector<TNote> Notes;
    void Notify(void* entry, int code) override
    {
        Notes.push_back({entry, code, Count, Count > 0 ? Items[0] : nullptr});
    }
};

int e0, e1, e2, e3;

TEST(vxListsTest, NewListIsEmptyWithNoStorage)
{
    TvxList list;
    EXPECT_EQ(list.Items, nullptr);
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(list.Capacity, 0);
}

TEST(vxListsTest, AddGrowsCapacityByTheGrowthRule)
{
    TvxList list;
    std::vector<std::int32_t> capacities;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(list.Add(&e0), i);
        if (capacities.empty() || capacities.back() != list.Capacity)
            capacities.push_back(list.Capacity);
    }
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    EXPECT_EQ(list.Count, 100);

    TvxList grown;
    std::vector<std::int32_t> steps;
    for (int i = 0; i < 12; ++i) {
        grown.Grow();
        steps.push_back(grown.Capacity);
    }
    EXPECT_EQ(steps, (std::vector<std::int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183, 228}));
    EXPECT_EQ(grown.Count, 0);
}

TEST(vxListsTest, FifthAddGrowsFromFourToEight)
{
    TvxList list;
    list.Add(&e0);
    EXPECT_EQ(list.Capacity, 4);
    for (int i = 0; i < 3; ++i)
        list.Add(&e1);
    EXPECT_EQ(list.Capacity, 4);
    list.Add(&e2);
    EXPECT_EQ(list.Capacity, 8);
    EXPECT_EQ(list.Get(4), &e2);
    EXPECT_EQ(list.Get(0), &e0);
}

TEST(vxListsTest, NullEntriesAreStoredButNotNotified)
{
    TTraceList list;
    EXPECT_EQ(list.Add(&e0), 0);
    EXPECT_EQ(list.Add(nullptr), 1);
    EXPECT_EQ(list.Count, 2);
    EXPECT_EQ(list.Get(1), nullptr);
    ASSERT_EQ(list.Notes.size(), 1u);
    EXPECT_EQ(list.Notes[0].entry, &e0);
    EXPECT_EQ(list.Notes[0].code, vxAdded);
    EXPECT_EQ(list.Notes[0].count, 1) << "added is notified after the entry is counted";

    list.Delete(1);
    EXPECT_EQ(list.Count, 1);
    EXPECT_EQ(list.Notes.size(), 1u) << "deleting a null entry notifies nothing";
}

TEST(vxListsTest, DeleteMovesTheTailThenNotifies)
{
    TTraceList list;
    list.Add(&e0);
    list.Add(&e1);
    list.Add(&e2);
    list.Notes.clear();
    list.Delete(0);
    EXPECT_EQ(list.Count, 2);
    EXPECT_EQ(list.Capacity, 4);
    EXPECT_EQ(list.Get(0), &e1);
    EXPECT_EQ(list.Get(1), &e2);
    ASSERT_EQ(list.Notes.size(), 1u);
    EXPECT_EQ(list.Notes[0].entry, &e0);
    EXPECT_EQ(list.Notes[0].code, vxDeleted);
    EXPECT_EQ(list.Notes[0].count, 2);
    EXPECT_EQ(list.Notes[0].first, &e1) << "the tail has moved before the notification";
}

TEST(vxListsTest, SetCountGrowsWithNullsAndShrinksFromTheEnd)
{
    TTraceList list;
    list.Add(&e0);
    list.Add(&e1);
    list.Add(&e2);
    list.Notes.clear();

    list.SetCount(list.Count + 3);
    EXPECT_EQ(list.Count, 6);
    EXPECT_EQ(list.Capacity, 6) << "grows to exactly the count, not by the growth rule";
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(list.Get(i), nullptr) << "position " << i;
    EXPECT_TRUE(list.Notes.empty());

    list.SetCount(0);
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(list.Capacity, 6) << "deleting never shrinks the storage";
    ASSERT_EQ(list.Notes.size(), 3u);
    void* expected[] = {&e2, &e1, &e0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.Notes[i].entry, expected[i]) << "notification " << i;
        EXPECT_EQ(list.Notes[i].code, vxDeleted) << "notification " << i;
        EXPECT_EQ(list.Notes[i].first, i < 2 ? &e0 : nullptr) << "nothing moves: " << i;
    }
}

TEST(vxListsTest, SetCapacityKeepsEntriesAndZeroReleasesTheStorage)
{
    TvxList list;
    list.SetCapacity(0);
    EXPECT_EQ(list.Items, nullptr);
    EXPECT_EQ(list.Capacity, 0);

    list.Add(&e0);
    list.Add(&e1);
    void** before = list.Items;
    list.SetCapacity(list.Capacity);
    EXPECT_EQ(list.Items, before) << "the same capacity changes nothing";

    list.SetCapacity(50000);
    EXPECT_EQ(list.Capacity, 50000);
    EXPECT_EQ(list.Get(0), &e0);
    EXPECT_EQ(list.Get(1), &e1);
    list.SetCapacity(2);
    EXPECT_EQ(list.Get(1), &e1);

    list.Delete(1);
    list.Delete(0);
    list.SetCapacity(0);
    EXPECT_EQ(list.Items, nullptr);
    EXPECT_EQ(list.Capacity, 0);
}

TEST(vxListsTest, ClearDeletesFromTheEndAndReleasesTheStorage)
{
    TTraceList list;
    list.Clear();
    EXPECT_TRUE(list.Notes.empty()) << "clearing an empty list notifies nothing";

    list.Add(&e0);
    list.Add(nullptr);
    list.Add(&e1);
    list.Add(&e2);
    list.Add(&e3);
    list.Notes.clear();
    list.Clear();
    EXPECT_EQ(list.Count, 0);
    EXPECT_EQ(list.Capacity, 0);
    EXPECT_EQ(list.Items, nullptr);
    ASSERT_EQ(list.Notes.size(), 4u);
    void* expected[] = {&e3, &e2, &e1, &e0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.Notes[i].entry, expected[i]) << "notification " << i;
}

struct TBoundCase {
    const char* name;
    void (*run)();
};

void FillThree(TvxList& list)
{
    list.Add(&e0);
    list.Add(&e1);
    list.Add(&e2);
}

TEST(vxListsDeathTest, EveryViolatedBoundEndsWith227)
{
    const TBoundCase cases[] = {
        {"Get(Count)", [] { TvxList l; FillThree(l); l.Get(l.Count); }},
        {"Get(-1)", [] { TvxList l; FillThree(l); l.Get(-1); }},
        {"Get(0) on an empty list", [] { TvxList l; l.Get(0); }},
        {"Delete(Count)", [] { TvxList l; FillThree(l); l.Delete(l.Count); }},
        {"Delete(-1)", [] { TvxList l; FillThree(l); l.Delete(-1); }},
        {"Delete(0) on an empty list", [] { TvxList l; l.Delete(0); }},
        {"SetCapacity(Count - 1)", [] { TvxList l; FillThree(l); l.SetCapacity(l.Count - 1); }},
        {"SetCapacity(-1) on an empty list", [] { TvxList l; l.SetCapacity(-1); }},
        {"SetCapacity above the limit", [] { TvxList l; l.SetCapacity(MaxListCapacity + 1); }},
        {"SetCount(-1)", [] { TvxList l; l.SetCount(-1); }},
        {"SetCount(MaxListCapacity)", [] { TvxList l; l.SetCount(MaxListCapacity); }},
        // The fields are set by hand to stand for a list that has grown to
        // near the limit; the check comes before any storage is touched.
        {"growth step past the limit", [] {
             TvxList l;
             l.Capacity = MaxListCapacity - 3;
             l.Count = l.Capacity;
             l.Add(&e0);
         }},
    };
    for (const TBoundCase& c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(227), "") << "row: " << c.name;
}

TEST(vxListsTest, LargestValidBoundsPass)
{
    TvxList list;
    FillThree(list);
    EXPECT_EQ(list.Get(2), &e2);
    list.SetCapacity(3);
    EXPECT_EQ(list.Capacity, 3);
    list.Delete(2);
    EXPECT_EQ(list.Count, 2);
}

// The limit follows the address space: the storage of 134217727 entries is
// 512 MiB in a 32-bit program, and one entry more ends it; a 64-bit program
// takes a storage of 1 GiB for that many (reserved, never written here).
TEST(vxListsDeathTest, CapacityLimitFollowsThePointerSize)
{
    const std::int32_t past32BitLimit = 134217728;
    if (sizeof(void*) == 4) {
        EXPECT_EQ(MaxListCapacity, past32BitLimit - 1);
        EXPECT_EXIT(
            {
                TvxList l;
                l.SetCapacity(past32BitLimit);
            },
            ::testing::ExitedWithCode(227), "");
    } else {
        EXPECT_GT(MaxListCapacity, past32BitLimit);
        TvxList list;
        list.SetCapacity(past32BitLimit);
        EXPECT_EQ(list.Capacity, past32BitLimit);
        EXPECT_NE(list.Items, nullptr);
    }
}

// Entries that sort by their letter only; the digit tells equal ones apart.
struct TKey {
    char letter;
    const char* name;
};

int CompareCalls;
std::vector<std::pair<void*, void*>> CompareArgs;

std::int32_t CompareLetters(void* a, void* b)
{
    ++CompareCalls;
    CompareArgs.push_back({a, b});
    return static_cast<TKey*>(a)->letter - static_cast<TKey*>(b)->letter;
}

std::string SortNames(std::vector<TKey>& keys)
{
    TvxList list;
    for (TKey& k : keys)
        list.Add(&k);
    list.Sort(CompareLetters);
    std::string result;
    for (std::int32_t i = 0; i < list.Count; ++i) {
        if (i > 0)
            result += ",";
        result += static_cast<TKey*>(list.Get(i))->name;
    }
    return result;
}

struct TSortCase {
    std::vector<TKey> keys;
    const char* expected;
};

TEST(vxListsTest, SortOrdersEqualEntriesAsTheQuicksortGives)
{
    TSortCase cases[] = {
        {{{'c', "c"}, {'b', "b"}, {'a', "a"}}, "a,b,c"},
        {{{'a', "a1"}, {'a', "a2"}, {'a', "a3"}}, "a3,a2,a1"},
        {{{'k', "k1"}, {'k', "k2"}, {'k', "k3"}, {'k', "k4"}, {'k', "k5"}}, "k4,k5,k3,k1,k2"},
        {{{'b', "b1"}, {'a', "a1"}, {'b', "b2"}, {'a', "a2"}}, "a2,a1,b1,b2"},
        {{{'d', "d"}, {'a', "a"}, {'e', "e"}, {'b', "b"}, {'c', "c"}, {'f', "f"}}, "a,b,c,d,e,f"},
    };
    for (TSortCase& c : cases) {
        std::string input;
        for (const TKey& k : c.keys)
            input += std::string(k.name) + " ";
        EXPECT_EQ(SortNames(c.keys), c.expected) << "row: " << input;
    }
}

TEST(vxListsTest, SortCallsCompareWithAnEntryAndThePivot)
{
    TvxList empty;
    CompareCalls = 0;
    empty.Sort(CompareLetters);
    EXPECT_EQ(CompareCalls, 0) << "no storage";
    empty.Add(nullptr);
    empty.Delete(0);
    empty.Sort(CompareLetters);
    EXPECT_EQ(CompareCalls, 0) << "storage but no entries";

    TKey only{'x', "x"};
    TvxList one;
    one.Add(&only);
    CompareCalls = 0;
    CompareArgs.clear();
    one.Sort(CompareLetters);
    EXPECT_EQ(CompareCalls, 2);
    for (const auto& args : CompareArgs) {
        EXPECT_EQ(args.first, &only);
        EXPECT_EQ(args.second, &only);
    }

    // The pivot stays the entry taken at the start, even after it moved.
    TKey a1{'a', "a1"}, a2{'a', "a2"}, a3{'a', "a3"};
    TvxList three;
    three.Add(&a1);
    three.Add(&a2);
    three.Add(&a3);
    CompareArgs.clear();
    three.Sort(CompareLetters);
    ASSERT_FALSE(CompareArgs.empty());
    for (const auto& args : CompareArgs)
        EXPECT_EQ(args.second, &a2);
}

}
