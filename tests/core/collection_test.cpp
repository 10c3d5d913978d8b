// Collection: positions, growth and its failures, ownership, ordered insertion and search.
#include "core/collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "support.h"

namespace {

// An item with a sort key and an id that tells equal keys apart; it writes its id into a
// log when it is destroyed.
class Item : public BaseObject {
 public:
  // The log defaults to null, so an item leaves a trace only when a test passes a vector. That
  // vector must outlive the item, which is why tests declare it before the collection that owns
  // the items.
  Item(int itemKey, int itemId, std::vector<int>* destroyed = nullptr)
      : key(itemKey), id(itemId), log(destroyed) {}
  ~Item() override {
    if (log) log->push_back(id);
  }
  ShortStr Text() const override { return S("item " + std::to_string(id)); }

  int key;
  int id;
  std::vector<int>* log;
};

// Shared by all tests that count comparisons; each sets it to 0 just before the call it measures,
// because earlier calls leave their total behind.
int comparisons = 0;

// Both arguments are cast without a check, so it suits only collections whose entries are non-null
// Items. Only the key counts: items with equal keys and different ids compare equal.
int CompareKeys(const BaseObject* a, const BaseObject* b) {
  ++comparisons;
  const int left = static_cast<const Item*>(a)->key;
  const int right = static_cast<const Item*>(b)->key;
  return left < right ? CompareLess : left == right ? CompareEqual : CompareGreater;
}

// The search passes the key through untyped; it must point to an int that lives as long as the
// call.
bool HasKey(const BaseObject* item, const void* key) {
  return static_cast<const Item*>(item)->key == *static_cast<const int*>(key);
}

// Positions count from 1 up to and including Count(). A stored null pointer would be dereferenced
// here, so use it only on collections without one.
std::vector<int> Ids(const Collection& c) {
  std::vector<int> ids;
  for (int32_t p = 1; p <= c.Count(); ++p) ids.push_back(static_cast<const Item*>(c.At(p))->id);
  return ids;
}

std::vector<int> Keys(const Collection& c) {
  std::vector<int> keys;
  for (int32_t p = 1; p <= c.Count(); ++p) {
    keys.push_back(static_cast<const Item*>(c.At(p))->key);
  }
  return keys;
}

class CollectionTest : public ::testing::Test {
 protected:
  // Turns off a failure that is still armed, so that a test ending early cannot make an allocation
  // of the next test fail.
  void TearDown() override { MemFailNth(0); }

  // An owning collection holding items with the given keys; ids count from 1.
  static void Fill(Collection& c, const std::vector<int>& keys, std::vector<int>* log = nullptr) {
    int id = 1;
    // A failed ASSERT returns from Fill only, not from the calling test. The collection must own
    // its items, as nobody else keeps the pointers.
    for (int key : keys) ASSERT_GT(c.Append(new (std::nothrow) Item(key, id++, log)), 0);
  }
};

TEST_F(CollectionTest, BaseObjectHasEmptyTextsAndComesFromTheSeam) {
  BaseObject plain;
  plain.Hook();
  EXPECT_EQ(StrLength(plain.Text()), 0);
  EXPECT_EQ(StrLength(plain.AltText()), 0);

  const size_t inUse = MemBytesInUse();
  Item* item = new (std::nothrow) Item(1, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_GE(MemBytesInUse(), inUse + sizeof(Item));
  delete item;
  EXPECT_EQ(MemBytesInUse(), inUse);

  std::vector<int> log;
  // When the nothrow operator new returns null, the language runs neither constructor nor
  // destructor, hence the empty log below.
  MemFailNth(1);
  EXPECT_EQ(new (std::nothrow) Item(1, 7, &log), nullptr);
  EXPECT_TRUE(log.empty());
}

// A capacity of 0 is valid and simply means no array yet, while a negative one or one above
// CollectionMaxSlots is reported through the status. In all cases the object is built, with its
// step and ownership set.
TEST_F(CollectionTest, ConstructionAllocatesTheCapacityAskedFor) {
  struct Case {
    int32_t capacity;
    int32_t limit;
    bool hasArray;
    int32_t status;
  } cases[] = {
      {10, 10, true, ErrNone},
      {0, 0, false, ErrNone},
      {-1, 0, false, ErrNoMemory},
      {CollectionMaxSlots + 1, 0, false, ErrNoMemory},
  };
  for (const Case& c : cases) {
    Collection collection(c.capacity, 5, true);
    EXPECT_EQ(collection.limit, c.limit) << c.capacity;
    EXPECT_EQ(collection.items != nullptr, c.hasArray) << c.capacity;
    EXPECT_EQ(collection.Count(), 0) << c.capacity;
    EXPECT_EQ(collection.Status(), c.status) << c.capacity;
    EXPECT_EQ(StrLength(collection.detail), 0) << c.capacity;
    EXPECT_EQ(collection.delta, 5);
    EXPECT_TRUE(collection.ownsItems);
  }
}

// The failed array leaves a limit of 0, which is a usable state: the first Append grows it from 0
// to 0 + 3 slots and clears the error.
TEST_F(CollectionTest, ConstructionWithoutAnArrayStillGrowsByItsStep) {
  MemFailNth(1);
  Collection c(10, 3, true);
  EXPECT_EQ(c.Status(), ErrNoMemory);
  EXPECT_EQ(c.items, nullptr);
  EXPECT_EQ(c.limit, 0);
  EXPECT_EQ(c.Append(new (std::nothrow) Item(1, 1)), 1);
  EXPECT_EQ(c.Status(), ErrNone);
  EXPECT_EQ(c.limit, 3);
}

TEST_F(CollectionTest, AtGivesNullOutsideTheItems) {
  Collection c(4, 4, true);
  Fill(c, {10, 20});
  // Position 3 lies within the capacity of 4 but past the count of 2, so it is the count that
  // bounds access, not the number of slots.
  for (int32_t position : {-1, 0, 3, 100}) EXPECT_EQ(c.At(position), nullptr) << position;
  EXPECT_EQ(static_cast<Item*>(c.At(1))->key, 10);
  EXPECT_EQ(static_cast<Item*>(c.At(2))->key, 20);
}

// Valid positions run from 1 to the count plus one. With three items, 4 appends, while 5 would
// leave a gap and is refused.
TEST_F(CollectionTest, InsertAtPlacesTheItemAtItsPositionOrRefusesABadOne) {
  struct Case {
    int32_t position;
    int32_t status;
    std::vector<int> ids;  // after inserting id 9 into ids 1, 2, 3
  } cases[] = {
      {1, ErrNone, {9, 1, 2, 3}},  {2, ErrNone, {1, 9, 2, 3}},  {4, ErrNone, {1, 2, 3, 9}},
      {5, ErrBadIndex, {1, 2, 3}}, {0, ErrBadIndex, {1, 2, 3}}, {-7, ErrBadIndex, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Collection collection(4, 4, true);
    Fill(collection, {1, 2, 3});
    Item* item = new (std::nothrow) Item(9, 9);
    collection.InsertAt(c.position, item);
    EXPECT_EQ(collection.Status(), c.status) << c.position;
    EXPECT_EQ(Ids(collection), c.ids) << c.position;
    // A refused item still belongs to the caller; an accepted one is destroyed with the
    // collection.
    if (c.status != ErrNone) delete item;
  }
}

// A stored null counts as an item. At(1) returns null here just as it does for a bad position, so
// only the count and the status tell the two apart.
TEST_F(CollectionTest, InsertAtTakesANullPointer) {
  Collection c(2, 2, true);
  c.InsertAt(1, nullptr);
  EXPECT_EQ(c.Status(), ErrNone);
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(c.At(1), nullptr);
  EXPECT_EQ(StrLength(c.ItemText(1)), 0);
}

// The limit changes only when an item finds no slot: the third append makes 2 + 3 = 5, the sixth 8
// and the ninth 11.
TEST_F(CollectionTest, AFullCollectionGrowsByItsStepNotByDoubling) {
  Collection c(2, 3, true);
  std::vector<int32_t> limits;
  for (int id = 1; id <= 9; ++id) {
    ASSERT_EQ(c.Append(new (std::nothrow) Item(id, id)), id);
    limits.push_back(c.limit);
  }
  EXPECT_EQ(limits, (std::vector<int32_t>{2, 2, 5, 5, 5, 8, 8, 8, 11}));
}

TEST_F(CollectionTest, AFullCollectionThatDoesNotGrowRefusesTheItem) {
  for (int32_t step : {0, -1}) {
    Collection c(2, step, true);
    Fill(c, {1, 2});
    // The item can live on the stack because a refused Append does not take ownership of it.
    Item item(3, 3);
    EXPECT_EQ(c.Append(&item), -1) << step;
    EXPECT_EQ(c.Status(), ErrNoMemory) << step;
    EXPECT_EQ(c.Count(), 2) << step;
    EXPECT_EQ(c.limit, 2) << step;
  }
}

TEST_F(CollectionTest, GrowthThatFailsKeepsTheOldArrayAndItsItems) {
  Collection c(2, 3, true);
  Fill(c, {1, 2});
  BaseObject** array = c.items;
  // A stack item uses no allocation, so the failure armed next hits the growth of the array. With
  // new, the item itself would have used it up.
  Item item(3, 3);
  MemFailNth(1);
  EXPECT_EQ(c.Append(&item), -1);
  EXPECT_EQ(c.Status(), ErrNoMemory);
  EXPECT_EQ(c.items, array);
  EXPECT_EQ(c.limit, 2);
  EXPECT_EQ(Ids(c), (std::vector<int>{1, 2}));
  // The next insertion succeeds and clears the status.
  EXPECT_EQ(c.Append(new (std::nothrow) Item(4, 4)), 3);
  EXPECT_EQ(c.Status(), ErrNone);
  EXPECT_EQ(c.limit, 5);
}

TEST_F(CollectionTest, SetCapacityResizesWithinItsBounds) {
  // Each case starts with limit 5 and three items. Requests below the count are raised to it, so 0
  // and 1 both give 3; requests out of range fail and leave the limit at 5.
  struct Case {
    int32_t slots;
    bool result;
    int32_t limit;
    int32_t status;
  } cases[] = {
      {8, true, 8, ErrNone},
      {5, true, 5, ErrNone},  // unchanged
      {3, true, 3, ErrNone},
      {1, true, 3, ErrNone},  // never below the count
      {0, true, 3, ErrNone},
      {-1, false, 5, ErrNoMemory},
      {INT32_MIN, false, 5, ErrNoMemory},
      {CollectionMaxSlots + 1, false, 5, ErrNoMemory},
  };
  for (const Case& c : cases) {
    Collection collection(5, 5, true);
    Fill(collection, {1, 2, 3});
    EXPECT_EQ(collection.SetCapacity(c.slots), c.result) << c.slots;
    EXPECT_EQ(collection.limit, c.limit) << c.slots;
    EXPECT_EQ(collection.Status(), c.status) << c.slots;
    EXPECT_EQ(Ids(collection), (std::vector<int>{1, 2, 3})) << c.slots;
  }
}

TEST_F(CollectionTest, SetCapacityToTheCurrentLimitAllocatesNothing) {
  Collection c(5, 5, true);
  // The counter also includes failed calls, so an equal value shows that no allocation was even
  // attempted.
  const uint64_t before = MemAllocationCount();
  EXPECT_TRUE(c.SetCapacity(5));
  EXPECT_EQ(MemAllocationCount(), before);
}

// A failed shrink loses nothing, since the larger array still holds every item; the limit
// therefore stays at 10 to match the real array.
TEST_F(CollectionTest, AShrinkThatFailsReportsSuccessAndKeepsTheArray) {
  Collection c(10, 5, true);
  Fill(c, {1, 2, 3});
  c.InsertAt(9, nullptr);  // leaves ErrBadIndex, which the shrink must not touch
  BaseObject** array = c.items;
  MemFailNth(1);
  EXPECT_TRUE(c.SetCapacity(4));
  EXPECT_EQ(c.items, array);
  EXPECT_EQ(c.limit, 10);
  EXPECT_EQ(c.Status(), ErrBadIndex);
  EXPECT_EQ(Ids(c), (std::vector<int>{1, 2, 3}));
}

// Unlike a failed shrink, this must be reported: the caller asked for 100 slots and has only 2.
TEST_F(CollectionTest, AGrowthBySetCapacityThatFailsReportsNoMemory) {
  Collection c(2, 5, true);
  Fill(c, {1, 2});
  MemFailNth(1);
  EXPECT_FALSE(c.SetCapacity(100));
  EXPECT_EQ(c.Status(), ErrNoMemory);
  EXPECT_EQ(c.limit, 2);
  EXPECT_EQ(Ids(c), (std::vector<int>{1, 2}));
}

TEST_F(CollectionTest, RemoveAtTakesThePointerOutWithoutDestroying) {
  std::vector<int> log;
  Collection c(4, 4, true);
  Fill(c, {1, 2, 3}, &log);
  // Fetched before the removal, because afterwards the collection no longer holds the pointer and
  // the test has to delete the item itself.
  BaseObject* second = c.At(2);
  c.RemoveAt(2);
  EXPECT_EQ(Ids(c), (std::vector<int>{1, 3}));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(c.Status(), ErrNone);
  for (int32_t position : {0, 3, -1}) {
    c.RemoveAt(position);
    EXPECT_EQ(c.Status(), ErrBadIndex) << position;
    EXPECT_EQ(c.Count(), 2) << position;
  }
  delete second;
  EXPECT_EQ(log, std::vector<int>{2});
}

TEST_F(CollectionTest, DisposeAtDestroysTheItemOrRefusesAnEmptyPosition) {
  std::vector<int> log;
  Collection c(4, 4, true);
  Fill(c, {1, 2, 3}, &log);
  // Once item 2 is disposed of, this null moves from position 4 to 3. It is then refused like an
  // empty position and stays counted.
  c.InsertAt(4, nullptr);
  c.DisposeAt(2);
  EXPECT_EQ(log, std::vector<int>{2});
  EXPECT_EQ(c.Count(), 3);
  for (int32_t position : {0, 3, 4, 9}) {  // 3 holds the null pointer now
    c.DisposeAt(position);
    EXPECT_EQ(c.Status(), ErrBadIndex) << position;
    EXPECT_EQ(c.Count(), 3) << position;
  }
  EXPECT_EQ(log, std::vector<int>{2});
}

TEST_F(CollectionTest, IndexOfFindsThatVeryPointer) {
  Collection c(4, 4, true);
  Fill(c, {5, 5});
  // Shifts the two items to positions 2 and 3. Searching for null still gives -1 below, although a
  // null is stored at 1.
  c.InsertAt(1, nullptr);
  // Same key and id as the first item but another address, which shows that neither is compared.
  Item lookalike(5, 1);
  EXPECT_EQ(c.IndexOf(c.At(3)), 3);
  EXPECT_EQ(c.IndexOf(c.At(2)), 2);
  EXPECT_EQ(c.IndexOf(&lookalike), -1);
  EXPECT_EQ(c.IndexOf(nullptr), -1);
}

// With three items and a limit of 3, the first item is destroyed and the others move down, so the
// new one lands at position 3 again. The step of 0 rules out growth.
TEST_F(CollectionTest, AppendBoundedDropsTheFirstItemOfAFullCollection) {
  std::vector<int> log;
  Collection c(3, 0, true);
  Fill(c, {1, 2, 3}, &log);
  EXPECT_EQ(c.AppendBounded(new (std::nothrow) Item(4, 4, &log)), 3);
  EXPECT_EQ(log, std::vector<int>{1});
  EXPECT_EQ(Ids(c), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(c.Count(), c.limit);
  // Below the limit nothing is dropped.
  c.DisposeAt(1);
  EXPECT_EQ(c.AppendBounded(new (std::nothrow) Item(5, 5, &log)), 3);
  EXPECT_EQ(Ids(c), (std::vector<int>{3, 4, 5}));
}

TEST_F(CollectionTest, ClearDestroysOwnedItemsFromTheLastAndLeavesNoArray) {
  for (bool owning : {true, false}) {
    std::vector<int> log;
    // Keeps the pointers for the non-owning round, where Clear destroys nothing and the test must
    // delete the items afterwards.
    std::vector<Item*> made;
    {
      Collection c(4, 4, owning);
      for (int id = 1; id <= 4; ++id) {
        made.push_back(new (std::nothrow) Item(id, id, &log));
        c.Append(made.back());
      }
      c.Clear();
      EXPECT_EQ(c.Count(), 0);
      EXPECT_EQ(c.items, nullptr);
      EXPECT_EQ(c.limit, 0);
      EXPECT_EQ(log, owning ? (std::vector<int>{4, 3, 2, 1}) : (std::vector<int>{}));
      // It can be filled again; the first insertion grows it by its step.
      Item again(9, 9);
      EXPECT_EQ(c.Append(&again), 1);
      EXPECT_EQ(c.limit, 4);
      // Takes the stack item out before the collection goes away; an owning collection would
      // otherwise delete an object that new did not create.
      c.RemoveAll();
    }
    if (!owning) {
      for (Item* item : made) delete item;
    }
  }
}

TEST_F(CollectionTest, DestructionDestroysOwnedItemsFromTheLast) {
  std::vector<int> log;
  {
    Collection c(2, 2, true);
    Fill(c, {1, 2, 3, 4, 5}, &log);
  }
  EXPECT_EQ(log, (std::vector<int>{5, 4, 3, 2, 1}));
  // Measured again around an empty collection, to show that its array of 50 slots is released even
  // when there are no items to destroy.
  const size_t inUse = MemBytesInUse();
  { Collection c(50, 50, true); }
  EXPECT_EQ(MemBytesInUse(), inUse);
}

TEST_F(CollectionTest, RemoveAllAndDisposeAllKeepTheCapacity) {
  std::vector<int> log;
  Collection c(6, 6, true);
  Fill(c, {1, 2, 3}, &log);
  c.DisposeAll();
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.limit, 6);
  Item kept(1, 1);
  c.Append(&kept);
  c.RemoveAll();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.limit, 6);
}

TEST_F(CollectionTest, FindFirstSearchesFromTheStartOn) {
  Collection c(8, 8, true);
  Fill(c, {7, 3, 7, 5});
  // A start below 1 searches from the first item. The start itself is included: key 7 from 1 gives
  // 1, from 2 gives 3, and from 4 nothing.
  struct Case {
    int key;
    int32_t start;
    int32_t position;
  } cases[] = {
      {7, 0, 1}, {7, -5, 1}, {7, 1, 1}, {7, 2, 3}, {7, 4, -1}, {5, 1, 4}, {5, 5, -1}, {9, 1, -1},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(c.FindFirst(HasKey, &t.key, t.start), t.position) << t.key << " " << t.start;
  }
}

TEST_F(CollectionTest, ItemTextIsTheTextOfTheItemOrEmpty) {
  Collection c(2, 2, true);
  Fill(c, {1});
  EXPECT_EQ(Std(c.ItemText(1)), "item 1");
  EXPECT_EQ(StrLength(c.ItemText(0)), 0);
  EXPECT_EQ(StrLength(c.ItemText(2)), 0);
}

// Inserting key 5 (id 9) into items of the keys given, ids from 1.
TEST_F(CollectionTest, InsertSortedPlacesEqualItemsAsDescribed) {
  // A comparison count of 0 means it is not checked. The checked counts show the order of work:
  // one comparison with the first item settles keys up to it, a second with the last settles keys
  // from it on, and only keys in between need halving.
  struct Case {
    std::vector<int> keys;
    int32_t position;
    std::vector<int> ids;
    int comparisons;
  } cases[] = {
      {{}, 1, {9}, 0},
      {{5, 6, 7}, 1, {9, 1, 2, 3}, 1},              // equal to the first: before it
      {{1, 2, 5}, 4, {1, 2, 3, 9}, 2},              // greater than the first, equal to the last
      {{1, 2, 3}, 4, {1, 2, 3, 9}, 2},              // after every item: two comparisons
      {{6, 7, 8}, 1, {9, 1, 2, 3}, 1},              // before every item
      {{1, 5, 5, 5, 8}, 2, {1, 9, 2, 3, 4, 5}, 0},  // before its equals
      {{1, 3, 4, 6, 8, 9}, 4, {1, 2, 3, 9, 4, 5, 6}, 0},
  };
  for (const Case& c : cases) {
    Collection collection(2, 4, true);
    Fill(collection, c.keys);
    comparisons = 0;
    EXPECT_EQ(collection.InsertSorted(new (std::nothrow) Item(5, 9), CompareKeys), c.position);
    EXPECT_EQ(Ids(collection), c.ids);
    if (c.comparisons > 0) {
      EXPECT_EQ(comparisons, c.comparisons);
    }
    EXPECT_EQ(collection.Status(), ErrNone);
  }
}

// The refused item stays with the caller and is not destroyed. The reported position is that of
// some equal item, not necessarily the first: among seven items with 5 at positions 2 to 6, it is
// the middle one, 4.
TEST_F(CollectionTest, InsertSortedRejectsADuplicateAndReportsItsPosition) {
  struct Case {
    std::vector<int> keys;
    int32_t duplicate;
  } cases[] = {
      {{5, 6, 7}, 1},
      {{1, 2, 5}, 3},
      {{1, 2, 5, 7, 9}, 3},
      {{1, 5, 5, 5, 5, 5, 9}, 4},  // one of the equals, found by halving
  };
  for (const Case& c : cases) {
    Collection collection(8, 8, true);
    Fill(collection, c.keys);
    std::vector<int> log;
    Item* item = new (std::nothrow) Item(5, 9, &log);
    int32_t duplicate = 0;
    EXPECT_EQ(collection.InsertSorted(item, CompareKeys, true, &duplicate), -1);
    EXPECT_EQ(duplicate, c.duplicate);
    EXPECT_EQ(collection.Status(), ErrDuplicateKey);
    EXPECT_EQ(Keys(collection), c.keys);
    EXPECT_EQ(collection.InsertSorted(item, CompareKeys, true), -1);  // no position wanted
    EXPECT_TRUE(log.empty());
    delete item;
  }
}

TEST_F(CollectionTest, InsertSortedWithoutDuplicatesInsertsNewKeys) {
  Collection c(8, 8, true);
  Fill(c, {1, 3, 9});
  EXPECT_EQ(c.InsertSorted(new (std::nothrow) Item(4, 4), CompareKeys, true), 3);
  EXPECT_EQ(Keys(c), (std::vector<int>{1, 3, 4, 9}));
}

// The place is found, but the full collection has a step of 0, so the failure of the insertion
// comes back as -1 with its status.
TEST_F(CollectionTest, InsertSortedFailsWhenTheInsertionFails) {
  Collection c(2, 0, true);
  Fill(c, {1, 2});
  Item item(3, 3);
  EXPECT_EQ(c.InsertSorted(&item, CompareKeys), -1);
  EXPECT_EQ(c.Status(), ErrNoMemory);
}

TEST_F(CollectionTest, FindSortedFindsEqualKeysWithFewComparisons) {
  Collection c(8, 8, true);
  Fill(c, {10, 20, 30, 40, 50, 60});
  struct Case {
    int key;
    int32_t position;
    int comparisons;  // 0: not checked
  } cases[] = {
      {10, 1, 1}, {60, 6, 2}, {5, -1, 1}, {70, -1, 2}, {20, 2, 0},
      {30, 3, 0}, {40, 4, 0}, {50, 5, 0}, {35, -1, 0}, {11, -1, 0},
  };
  for (const Case& t : cases) {
    // The probe only carries the key to compare; its id plays no part.
    Item key(t.key, 0);
    comparisons = 0;
    EXPECT_EQ(c.FindSorted(&key, CompareKeys), t.position) << t.key;
    if (t.comparisons > 0) {
      EXPECT_EQ(comparisons, t.comparisons) << t.key;
    }
  }
  Collection empty(0, 8, true);
  Item key(1, 0);
  comparisons = 0;
  EXPECT_EQ(empty.FindSorted(&key, CompareKeys), -1);
  EXPECT_EQ(comparisons, 0);
}

TEST_F(CollectionTest, ManyRandomInsertionsStaySortedAndAreFound) {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  Collection c(1000, 1000, true);
  std::vector<int> keys;
  for (int id = 1; id <= 5000; ++id) {
    const int key = static_cast<int>(random() % 20000);
    if (c.InsertSorted(new (std::nothrow) Item(key, id), CompareKeys, false) > 0) {
      keys.push_back(key);
    }
  }
  std::sort(keys.begin(), keys.end());
  // Comparing keys rather than ids leaves the order among equal keys open.
  EXPECT_EQ(Keys(c), keys);
  for (int key : keys) {
    Item probe(key, 0);
    const int32_t found = c.FindSorted(&probe, CompareKeys);
    ASSERT_GT(found, 0) << key;
    // Keys may repeat, so the search may return any of the equals; the key is checked instead of
    // the position.
    EXPECT_EQ(static_cast<Item*>(c.At(found))->key, key);
  }
}

// The operations call each other through the virtual operations, so a derived collection
// sees every step.
class WatchedCollection : public Collection {
 public:
  // Calls made while the base constructor runs cannot reach the overrides, so the initial capacity
  // of 4 does not appear in capacities.
  WatchedCollection() : Collection(4, 4, true) {}
  // In the base destructor virtual calls no longer reach this class, and its vectors are already
  // gone, so the items must be disposed of here to be seen.
  ~WatchedCollection() override {
    Shutdown();  // while the overrides still exist
  }
  void DisposeItem(BaseObject* item) override {
    // The id is read before the base call, which may destroy the item. A null is logged as 0,
    // which no filled item uses since their ids start at 1.
    disposed.push_back(item ? static_cast<Item*>(item)->id : 0);
    Collection::DisposeItem(item);
  }
  bool SetCapacity(int32_t slots) override {
    // Logs the number asked for, before the base class raises or refuses it.
    capacities.push_back(slots);
    return Collection::SetCapacity(slots);
  }
  std::vector<int> disposed;
  std::vector<int32_t> capacities;
};

// The fifth item grows 4 slots by 4, giving the 8. AppendBounded then finds four items in eight
// slots and drops none. Clear disposes of the rest from the last, 6, 5, 4, 3, 1, and gives the
// array up through SetCapacity(0).
TEST_F(CollectionTest, OperationsGoThroughTheVirtualOperations) {
  WatchedCollection c;
  Fill(c, {1, 2, 3, 4, 5});
  EXPECT_EQ(c.capacities, std::vector<int32_t>{8});
  c.DisposeAt(2);
  c.AppendBounded(new (std::nothrow) Item(6, 6));
  EXPECT_EQ(c.disposed, std::vector<int>{2});
  c.Clear();
  EXPECT_EQ(c.disposed, (std::vector<int>{2, 6, 5, 4, 3, 1}));
  EXPECT_EQ(c.capacities, (std::vector<int32_t>{8, 0}));
}

}  // namespace
