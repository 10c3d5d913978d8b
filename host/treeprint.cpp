#include "host/treeprint.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "core/fewbytes.h"
#include "host/text.h"

namespace {

// The item's bytes from offset on.
const char* BytesOf(const PluginPanelItem& item, size_t offset) {
  return reinterpret_cast<const char*>(&item) + offset;
}

constexpr size_t NameAt = offsetof(PluginPanelItem, FindData.cFileName);
constexpr size_t ShortNameAt = offsetof(PluginPanelItem, FindData.cAlternateFileName);
constexpr size_t NameBytes = sizeof PluginPanelItem::FindData.cFileName;
constexpr size_t ShortNameBytes = sizeof PluginPanelItem::FindData.cAlternateFileName;
constexpr size_t ShortNameCopied = 16;
static_assert(ShortNameAt + ShortNameCopied <= sizeof(PluginPanelItem) &&
              ShortNameCopied <= TreePrinter::CopiedPast && TreePrinter::CopiedPast <= NameBytes);

// The length of the text in a field of the item that ends at a NUL or fills the field. Eight
// bytes are read at a time, past the field's end at most to the item's next eight bytes.
size_t FieldLength(const PluginPanelItem& item, size_t offset, size_t capacity) {
  static_assert(std::endian::native == std::endian::little);
  for (size_t at = 0; at < capacity && offset + at + 8 <= sizeof item; at += 8) {
    uint64_t word;
    std::memcpy(&word, BytesOf(item, offset + at), 8);
    const uint64_t zero = ZeroBytes(word);
    if (zero != 0) return std::min(capacity, at + static_cast<size_t>(std::countr_zero(zero)) / 8);
  }
  return strnlen(BytesOf(item, offset), capacity);
}

// Bit i set when byte i of the Words words from offset on may be zero, the lowest set bit
// exactly the first zero byte (0 when none is), without a branch on where the text ends.
// The marks of each word are gathered into a byte by shifts (bit k of the byte from bit 8k,
// 7k places down): bytes past a text's NUL may never have been written, and shifts keep
// what such bytes leave unknown out of the bits before them (a multiplication would not, and
// valgrind would see the length hang on unwritten bytes).
template <size_t Words>
uint32_t ZeroByteMask(const PluginPanelItem& item, size_t offset) {
  static_assert(Words * 8 <= 32);
  uint32_t mask = 0;
  for (size_t i = 0; i < Words; ++i) {
    uint64_t word;
    std::memcpy(&word, BytesOf(item, offset + 8 * i), 8);
    uint64_t marks = ZeroBytes(word) >> 7;  // bit 8k for byte k
    marks |= marks >> 7;
    marks |= marks >> 14;
    marks |= marks >> 28;
    mask |= static_cast<uint32_t>(marks & 0xFF) << (8 * i);
  }
  return mask;
}

// The same lengths as FieldLength: a name mostly ends within its first 32 bytes, and a short
// name always within its 16.
size_t NameLength(const PluginPanelItem& item) {
  const uint32_t zeros = ZeroByteMask<TreePrinter::CopiedPast / 8>(item, NameAt);
  return zeros != 0 ? static_cast<size_t>(std::countr_zero(zeros))
                    : FieldLength(item, NameAt, NameBytes);
}

size_t ShortNameLength(const PluginPanelItem& item) {
  const uint32_t zeros =
      ZeroByteMask<ShortNameCopied / 8>(item, ShortNameAt) | 1u << ShortNameCopied;
  return std::min(ShortNameBytes, static_cast<size_t>(std::countr_zero(zeros)));
}

// The name and the short name are copied a fixed 32 and 16 bytes at a time from within the
// item (whose fields come one after another), into room that reaches CopiedPast beyond what
// is kept; the next item's head and texts overwrite what lies beyond. Returns where the
// item's bytes end.
char* KeepAt(char* at, const PluginPanelItem& item, size_t descriptionLength) {
  const size_t nameLength = NameLength(item);
  const size_t shortLength = ShortNameLength(item);
  const TreePrinter::KeptItem head{
      item.FindData.dwFileAttributes,           item.FindData.nFileSizeLow,
      static_cast<uint32_t>(descriptionLength), static_cast<uint16_t>(nameLength),
      static_cast<uint8_t>(shortLength),        item.Description != nullptr};
  std::memcpy(at, &head, sizeof head);
  at += sizeof head;
  std::memcpy(at, BytesOf(item, NameAt),
              nameLength <= TreePrinter::CopiedPast ? TreePrinter::CopiedPast : nameLength);
  at += nameLength;
  std::memcpy(at, BytesOf(item, ShortNameAt), ShortNameCopied);
  at += shortLength;
  CopyBytes(reinterpret_cast<unsigned char*>(at),
            reinterpret_cast<const unsigned char*>(item.Description),
            static_cast<unsigned>(descriptionLength));
  return at + descriptionLength;
}

size_t DescriptionLength(const PluginPanelItem& item) {
  return item.Description != nullptr ? std::strlen(item.Description) : 0;
}

// The longest an item's texts can be: both names filling their fields, and the description.
size_t TextBytesMost(size_t descriptionLength) {
  return sizeof PluginPanelItem::FindData.cFileName +
         sizeof PluginPanelItem::FindData.cAlternateFileName + descriptionLength;
}

}  // namespace

// Where the bytes and the count stand is kept in locals meanwhile: the copies write through
// pointers to char, which could be any of the batch's fields for all the compiler knows.
size_t TreePrinter::Batch::Keep(std::span<const PluginPanelItem> dirItems, size_t from,
                                bool fitsFirst) {
  char* at = bytes.get() + used;
  const char* const end = bytes.get() + size;
  size_t kept = items;
  size_t next = from;
  for (; next < dirItems.size() && kept < BatchItemsMost; ++next) {
    const PluginPanelItem& item = dirItems[next];
    const size_t descriptionLength = DescriptionLength(item);
    const size_t room = static_cast<size_t>(end - at);
    const bool fits = room >= sizeof(KeptItem) + TextBytesMost(descriptionLength) + CopiedPast;
    if (!fits && !(fitsFirst && next == from)) break;
    at = KeepAt(at, item, descriptionLength);
    ++kept;
  }
  used = static_cast<size_t>(at - bytes.get());
  items = kept;
  parts.back().count += next - from;
  return next;
}

void TreePrinter::Batch::Clear() {
  parts.clear();
  items = 0;
  used = 0;
  formed.Clear();
}

TreePrinter::TreePrinter(Output& out, bool json, const std::string& hostName)
    : out_(out), json_(json), hostName_(hostName) {
  // Room for every batch, so that a forming thread never allocates to give one back.
  free_.reserve(BatchesMost);
  threads_.reserve(FormingThreads);
  // Stacks of their own size rather than the system's default (8 MiB), since forming needs
  // little and the address space of the process may be limited (ulimit -v). Fewer threads,
  // or none, when they cannot be had: then Take prints each batch itself.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setstacksize(&attributes, FormingStackBytes);
  const auto serve = [](void* printer) -> void* {
    static_cast<TreePrinter*>(printer)->Serve();
    return nullptr;
  };
  for (size_t i = 0; i < FormingThreads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, serve, this) != 0) break;
    threads_.push_back(thread);
  }
  pthread_attr_destroy(&attributes);
}

TreePrinter::~TreePrinter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (pthread_t thread : threads_) pthread_join(thread, nullptr);
}

namespace {

// Items are taken back out of a batch this many at a time, into views of its bytes.
constexpr size_t ItemsInRun = 256;

}  // namespace

void TreePrinter::Form(Batch& batch) const {
  TextBuffer& text = batch.formed;
  const char* at = batch.bytes.get();
  PanelEntry run[ItemsInRun];
  for (const Part& part : batch.parts) {
    if (part.opens && json_) OpenTreeDirJson(text, part.info, hostName_, part.firstDir);
    if (part.opens && !json_) OpenTreeDirColumns(text, part.info, part.firstDir);
    for (size_t done = 0; done < part.count;) {
      const size_t count = std::min(ItemsInRun, part.count - done);
      for (size_t i = 0; i < count; ++i) {
        KeptItem head;
        std::memcpy(&head, at, sizeof head);
        at += sizeof head;
        PanelEntry& item = run[i];
        item.attributes = head.attributes;
        item.size = head.size;
        item.hasDescription = head.hasDescription;
        item.name = std::string_view(at, head.nameLength);
        at += head.nameLength;
        item.shortName = std::string_view(at, head.shortNameLength);
        at += head.shortNameLength;
        item.description = std::string_view(at, head.descriptionLength);
        at += head.descriptionLength;
      }
      const std::span<const PanelEntry> items(run, count);
      if (json_) {
        AppendTreeItemsJson(text, items, part.index + done);
      } else {
        AppendTreeItemColumns(text, items, part.widths);
      }
      done += count;
    }
    if (part.closes && json_) CloseTreeDirJson(text, part.index + part.count == 0);
  }
}

void TreePrinter::Write(const Batch& batch) const {
  if (json_) {
    out_.Raw(batch.formed.View());
  } else {
    out_.Text(batch.formed.View());
  }
}

namespace {

// Runs step with the lock released; false when memory ran out in it.
template <typename Step>
bool Unlocked(std::unique_lock<std::mutex>& lock, const Step& step) {
  lock.unlock();
  bool done = true;
  try {
    step();
  } catch (const std::bad_alloc&) {
    done = false;
  }
  lock.lock();
  return done;
}

}  // namespace

// A batch that memory or the output failed is dropped with every one after it: the output
// ends where the failure came.
void TreePrinter::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !queue_.empty() || stop_; });
    if (queue_.empty()) return;
    std::unique_ptr<Batch> batch = std::move(queue_.front());
    queue_.pop_front();
    bool outOfMemory = false;
    if (!failed_) outOfMemory = !Unlocked(lock, [&] { Form(*batch); });
    turn_.wait(lock, [&] { return written_ == batch->number; });
    bool failed = failed_ || outOfMemory;
    if (!failed) {
      // Only the thread whose turn it is writes (and asks how the output fared), so the
      // output is the walk's order.
      bool outputFailed = false;
      outOfMemory = !Unlocked(lock, [&] {
        Write(*batch);
        outputFailed = out_.Failed();
      });
      failed = outputFailed || outOfMemory;
    }
    failed_ = failed_ || failed;
    outOfMemory_ = outOfMemory_ || outOfMemory;
    ++written_;
    batch->Clear();
    free_.push_back(std::move(batch));
    turn_.notify_all();
    room_.notify_all();
  }
}

std::unique_ptr<TreePrinter::Batch> TreePrinter::NewBatch() {
  auto batch = std::make_unique<Batch>();
  batch->parts.reserve(BatchPartsMost);
  return batch;
}

// A batch with room for textBytes of texts at least: a new one while fewer than BatchesMost
// are made, or else the one given back the longest ago (whose bytes have had the most time
// to leave the cache of the thread that formed them). False when the output has failed.
bool TreePrinter::NextBatch(size_t textBytes) {
  if (threads_.empty()) {
    if (batch_ == nullptr) batch_ = NewBatch();
    batch_->Clear();
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    if (failed_) return false;
    if (free_.empty() && batches_ < BatchesMost) {
      ++batches_;
      lock.unlock();
      batch_ = NewBatch();
    } else {
      room_.wait(lock, [this] { return !free_.empty() || failed_; });
      if (failed_) return false;
      batch_ = std::move(free_.front());
      free_.erase(free_.begin());
    }
  }
  const size_t size = std::max(BatchBytes, sizeof(KeptItem) + textBytes);
  if (batch_->size < size) {
    batch_->bytes.reset(new char[size]);
    batch_->size = size;
  }
  return true;
}

// Prints the batch taken so far: hands it over to the forming threads, or forms and writes
// it here when there are none. False when the output has failed.
bool TreePrinter::Pass() {
  if (threads_.empty()) {
    Form(*batch_);
    Write(*batch_);
    return !out_.Failed();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_->number = taken_++;
    queue_.push_back(std::move(batch_));
  }
  work_.notify_one();
  return true;
}

bool TreePrinter::HandOver(size_t textBytes) {
  return Pass() && NextBatch(textBytes);
}

bool TreePrinter::OpenPart(const PanelInfo* info, size_t index, const ColumnWidths& widths) {
  if (batch_->parts.size() == BatchPartsMost && !HandOver(0)) return false;
  Part& part = batch_->parts.emplace_back();
  part.opens = info != nullptr;
  if (info != nullptr) part.info = *info;
  part.firstDir = !anyDir_;
  part.index = index;
  part.widths = widths;
  return true;
}

bool TreePrinter::Take(const DirSnapshot& dir) {
  const std::span<const PluginPanelItem> items = dir.items.Items();
  ColumnWidths widths;
  if (!json_) {
    for (const PluginPanelItem& item : items) widths.Add(item);
  }
  if (batch_ == nullptr && !NextBatch(0)) return false;
  if (!OpenPart(&dir.info, 0, widths)) return false;
  anyDir_ = true;
  // An item that did not fit goes first into the next batch, which has room for it.
  for (size_t next = batch_->Keep(items, 0, false); next < items.size();) {
    if (!(HandOver(TextBytesMost(DescriptionLength(items[next]))) &&
          OpenPart(nullptr, next, widths))) {
      return false;
    }
    next = batch_->Keep(items, next, true);
  }
  batch_->parts.back().closes = true;
  return true;
}

bool TreePrinter::Finish(bool complete) {
  if (batch_ != nullptr && !batch_->parts.empty()) Pass();
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [this] { return written_ == taken_; });
  // Memory that ran out on a forming thread runs out here too, where csvpanel reports it.
  if (outOfMemory_) throw std::bad_alloc();
  if (complete && json_ && !out_.Failed()) {
    TextBuffer end;
    EndTreeJson(end, !anyDir_);
    out_.Raw(end.View());
  }
  return !out_.Failed();
}
