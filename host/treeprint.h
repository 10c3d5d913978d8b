// tree and tree --json: the directories of a walk formed and written on threads of their own,
// so that the module lists the next directories while the last ones are printed. The module
// is only ever called from the walk's thread, which copies the fields of each directory's
// items into a batch and gives the module's array back at once: the module then fills the
// next directory into memory that is still in its processor's cache, and the formatting
// threads read compact copies, one after another, instead of the module's wide items.
// A batch holds a few thousand items, of one directory or of many, a large directory in
// several batches; a few batches are in flight at most, so memory stays what the module
// holds plus a few megabytes. The batches are formed into text by FormingThreads threads
// at once, each a batch in turn, and written in the order they were taken.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/output.h"
#include "host/printing.h"
#include "host/walk.h"

class TreePrinter {
 public:
  // The room a batch keeps beyond an item's texts, for copies of fixed sizes (Batch::Keep).
  static constexpr size_t CopiedPast = 32;

  // What is kept of an item, one after another in a batch's bytes: this head, then the
  // name, the short name and the description.
  struct KeptItem {
    uint32_t attributes;
    uint32_t size;
    uint32_t descriptionLength;
    uint16_t nameLength;
    uint8_t shortNameLength;
    bool hasDescription;
  };

  TreePrinter(Output& out, bool json, const std::string& hostName);
  ~TreePrinter();
  TreePrinter(const TreePrinter&) = delete;
  TreePrinter& operator=(const TreePrinter&) = delete;

  // Copies what is printed of the directory, after those taken before; the items can go
  // back to the module as soon as it returns. False when the output has failed.
  bool Take(const DirSnapshot& dir);
  // Waits until everything taken is printed; closes the JSON document when the walk was
  // complete. False when the output has failed; std::bad_alloc when memory ran out while
  // printing.
  bool Finish(bool complete);

 private:
  static constexpr size_t FormingThreads = 2;
  static constexpr size_t FormingStackBytes = size_t{1} << 20;
  static constexpr size_t BatchItemsMost = 2048;
  static constexpr size_t BatchBytes = 96 * BatchItemsMost;
  static constexpr size_t BatchPartsMost = 512;
  static constexpr size_t BatchesMost = 2 * FormingThreads + 2;

  // The items of one directory that a batch holds, count of them in the batch's order.
  struct Part {
    PanelInfo info;     // when it opens the directory
    bool opens = true;  // the directory's first items (or none) are here
    bool closes = false;
    bool firstDir = false;  // the walk's first directory
    size_t index = 0;       // the index in the directory of the first of them
    size_t count = 0;
    ColumnWidths widths;  // of the whole directory
  };
  struct Batch {
    size_t number = 0;  // in the order taken
    std::vector<Part> parts;
    size_t items = 0;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    size_t used = 0;
    TextBuffer formed;

    // Copies the directory's items from from on while they fit (the first at least, when
    // fitsFirst) and the batch holds fewer than BatchItemsMost; the index of the first
    // item not copied.
    size_t Keep(std::span<const PluginPanelItem> dirItems, size_t from, bool fitsFirst);
    void Clear();
  };

  // A part of the directory whose info is given (the opening part), or of the one open.
  bool OpenPart(const PanelInfo* info, size_t index, const ColumnWidths& widths);
  static std::unique_ptr<Batch> NewBatch();
  bool NextBatch(size_t textBytes);
  bool Pass();
  // Pass, then the next batch with room for textBytes.
  bool HandOver(size_t textBytes);
  void Form(Batch& batch) const;
  void Write(const Batch& batch) const;
  void Serve();

  Output& out_;
  const bool json_;
  const std::string& hostName_;
  bool anyDir_ = false;
  size_t taken_ = 0;  // batches handed over
  std::unique_ptr<Batch> batch_;

  std::mutex mutex_;
  std::condition_variable work_;  // the forming threads wait for a batch
  std::condition_variable room_;  // the walk waits for a free batch, Finish for the last
  std::condition_variable turn_;  // a formed batch waits for its turn to be written
  std::deque<std::unique_ptr<Batch>> queue_;
  std::vector<std::unique_ptr<Batch>> free_;  // in the order given back
  size_t batches_ = 0;                        // made so far, at most BatchesMost
  size_t written_ = 0;  // batches written (or dropped after a failure), in order
  bool stop_ = false;
  bool failed_ = false;
  bool outOfMemory_ = false;
  std::vector<pthread_t> threads_;  // none when none could start: then the walk prints
};
