// Collection: a growable array of BaseObject pointers addressed from 1, owning or not, kept
// in insertion order or in the order of a comparison function. Failures go to its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/shortstr.h"
#include "core/status.h"

// The root class of every collection item. Objects are allocated through the module's
// allocation seam: create them with new (std::nothrow) and test for null.
class BaseObject {
 public:
  BaseObject() = default;
  virtual ~BaseObject();
  virtual void Hook();
  virtual ShortStr Text() const;
  virtual ShortStr AltText() const;

  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  // Only the nothrow form may be used.
  static void* operator new(size_t) = delete;
};

enum CompareResult : int { CompareLess = 0, CompareEqual = 1, CompareGreater = 2 };

using CompareFn = int (*)(const BaseObject* a, const BaseObject* b);
using MatchFn = bool (*)(const BaseObject* item, const void* argument);

constexpr int32_t CollectionMaxSlots = 536870908;  // 0x1FFFFFFC

class Collection : public virtual StatusObject {
 public:
  Collection(int32_t capacity, int32_t delta, bool ownsItems);
  ~Collection() override;

  virtual void Shutdown();
  virtual void Clear();
  virtual BaseObject* At(int32_t position) const;
  virtual int32_t IndexOf(const BaseObject* item) const;
  virtual int32_t Append(BaseObject* item);
  virtual int32_t AppendBounded(BaseObject* item);
  virtual bool SetCapacity(int32_t slots);
  virtual void DisposeItem(BaseObject* item);
  virtual ShortStr ItemText(int32_t position) const;

  int32_t Count() const { return count; }
  void InsertAt(int32_t position, BaseObject* item);
  void RemoveAt(int32_t position);
  void DisposeAt(int32_t position);
  void RemoveAll();
  void DisposeAll();
  int32_t FindFirst(MatchFn match, const void* argument, int32_t start) const;
  int32_t InsertSorted(BaseObject* item, CompareFn compare, bool rejectDuplicates = false,
                       int32_t* duplicatePosition = nullptr);
  int32_t FindSorted(const BaseObject* key, CompareFn compare) const;

  BaseObject** items;
  int32_t count;
  int32_t limit;
  int32_t delta;
  bool ownsItems;

 private:
  // Adds delta slots to a full array; false when the collection does not grow or can't.
  bool Grow();
  // The position at which item goes in compare order, or -1 after reporting a duplicate.
  int32_t SortedPosition(const BaseObject* item, CompareFn compare, bool rejectDuplicates,
                         int32_t* duplicatePosition);
  int32_t ReportDuplicate(int32_t position, int32_t* duplicatePosition);
};
