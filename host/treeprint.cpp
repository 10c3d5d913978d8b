#include "host/treeprint.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

bool TreePrinter::Batch::Full(size_t textBytes) const {
  return entries.size() == BatchItemsMost || textSize - textUsed < textBytes;
}

std::string_view TreePrinter::Batch::Keep(std::string_view bytes) {
  char* at = text.get() + textUsed;
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  textUsed += bytes.size();
  return {at, bytes.size()};
}

void TreePrinter::Batch::Clear() {
  parts.clear();
  entries.clear();
  textUsed = 0;
  formed.Clear();
}

TreePrinter::TreePrinter(Output& out, bool json, const std::string& hostName)
    : out_(out), json_(json), hostName_(hostName) {
  // Room for every batch, so that a forming thread never allocates to give one back.
  free_.reserve(BatchesMost);
  try {
    for (size_t i = 0; i < FormingThreads; ++i) threads_.emplace_back(&TreePrinter::Serve, this);
  } catch (const std::system_error&) {
    // Fewer threads, or none: then Take prints each batch itself.
  }
}

TreePrinter::~TreePrinter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void TreePrinter::Form(Batch& batch) const {
  TextBuffer& text = batch.formed;
  for (const Part& part : batch.parts) {
    const std::span<const PanelEntry> items(batch.entries.data() + part.first, part.count);
    if (json_) {
      if (part.opens) OpenTreeDirJson(text, part.info, hostName_, part.firstDir);
      AppendTreeItemsJson(text, items, part.index);
      if (part.closes) CloseTreeDirJson(text, part.index + part.count == 0);
    } else {
      if (part.opens) OpenTreeDirColumns(text, part.info, part.firstDir);
      AppendTreeItemColumns(text, items, part.widths);
    }
  }
}

void TreePrinter::Write(const Batch& batch) const {
  if (json_) {
    out_.Raw(batch.formed.View());
  } else {
    out_.Text(batch.formed.View());
  }
}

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
    if (!failed_) {
      lock.unlock();
      try {
        Form(*batch);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
      lock.lock();
    }
    turn_.wait(lock, [&] { return written_ == batch->number; });
    bool failed = failed_ || outOfMemory;
    if (!failed) {
      // Only the thread whose turn it is writes, so the output is the walk's order.
      lock.unlock();
      try {
        Write(*batch);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
      failed = out_.Failed() || outOfMemory;
      lock.lock();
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

// A batch with room for textBytes of texts at least: a free one, a new one while fewer than
// BatchesMost are made, or else the next that a forming thread gives back. False when the
// output has failed.
bool TreePrinter::NextBatch(size_t textBytes) {
  if (threads_.empty() && batch_ != nullptr) {
    batch_->Clear();
  } else if (threads_.empty() || batches_ < BatchesMost) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (failed_) return false;
    if (free_.empty() && batches_ < BatchesMost) {
      lock.unlock();
      auto batch = std::make_unique<Batch>();
      batch->parts.reserve(BatchPartsMost);
      batch->entries.reserve(BatchItemsMost);
      batch_ = std::move(batch);
      ++batches_;
    } else {
      batch_ = std::move(free_.back());
      free_.pop_back();
    }
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return !free_.empty() || failed_; });
    if (failed_) return false;
    batch_ = std::move(free_.back());
    free_.pop_back();
  }
  const size_t size = std::max(BatchTextBytes, textBytes);
  if (batch_->textSize < size) {
    batch_->text.reset(new char[size]);
    batch_->textSize = size;
  }
  return true;
}

// Hands the batch over to be printed (or prints it, without forming threads) and takes the
// next with room for textBytes.
bool TreePrinter::HandOver(size_t textBytes) {
  if (threads_.empty()) {
    Form(*batch_);
    Write(*batch_);
    if (out_.Failed()) return false;
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_->number = taken_++;
    queue_.push_back(std::move(batch_));
  }
  work_.notify_one();
  return NextBatch(textBytes);
}

bool TreePrinter::OpenPart(const PanelInfo* info, size_t index, const ColumnWidths& widths) {
  if (batch_->parts.size() == BatchPartsMost && !HandOver(0)) return false;
  Part& part = batch_->parts.emplace_back();
  part.opens = info != nullptr;
  if (info != nullptr) part.info = *info;
  part.firstDir = !anyDir_;
  part.index = index;
  part.first = batch_->entries.size();
  part.widths = widths;
  return true;
}

bool TreePrinter::Take(const DirSnapshot& dir) {
  const std::span<const PluginPanelItem> items = dir.items.Items();
  ColumnWidths widths;
  if (!json_) {
    for (const PluginPanelItem& item : items) widths.Add(EntryOf(item));
  }
  if (batch_ == nullptr && !NextBatch(0)) return false;
  if (!OpenPart(&dir.info, 0, widths)) return false;
  anyDir_ = true;
  for (size_t i = 0; i < items.size(); ++i) {
    PanelEntry entry = EntryOf(items[i]);
    const size_t textBytes = entry.name.size() + entry.shortName.size() + entry.description.size();
    if (batch_->Full(textBytes) && !(HandOver(textBytes) && OpenPart(nullptr, i, widths))) {
      return false;
    }
    entry.name = batch_->Keep(entry.name);
    entry.shortName = batch_->Keep(entry.shortName);
    entry.description = batch_->Keep(entry.description);
    batch_->entries.push_back(entry);
    ++batch_->parts.back().count;
  }
  batch_->parts.back().closes = true;
  return true;
}

bool TreePrinter::Finish(bool complete) {
  if (batch_ != nullptr && !batch_->parts.empty()) {
    if (threads_.empty()) {
      Form(*batch_);
      Write(*batch_);
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      batch_->number = taken_++;
      queue_.push_back(std::move(batch_));
      lock.unlock();
      work_.notify_one();
    }
  }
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
