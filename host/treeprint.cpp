#include "host/treeprint.h"

#include <new>
#include <system_error>
#include <utility>

TreePrinter::TreePrinter(Output& out, bool json, const std::string& hostName)
    : out_(out), json_(json), tree_(out, hostName) {
  // Room for every job that can wait, so that the printing thread never allocates to give
  // one back.
  printed_.reserve(QueuedJobsMost);
  try {
    thread_ = std::thread(&TreePrinter::Serve, this);
  } catch (const std::system_error&) {
    // No thread to be had: Take prints each directory itself.
  }
}

TreePrinter::~TreePrinter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void TreePrinter::Print(const Job& job) {
  if (json_) {
    tree_.Dir(job.info, job.items.Items());
    return;
  }
  if (!first_) out_.Text("\n");
  first_ = false;
  WriteDirColumns(out_, job.info, job.items.Items());
}

// Runs on the walk's thread, with the lock held: the module is called here only.
void TreePrinter::GiveBack(std::unique_lock<std::mutex>& lock) {
  std::vector<FoundItems> done;
  done.reserve(QueuedJobsMost);
  done.swap(printed_);
  lock.unlock();
  done.clear();
  lock.lock();
}

bool TreePrinter::Take(DirSnapshot& dir) {
  Job job{dir.info, std::move(dir.items)};
  if (!thread_.joinable()) {
    Print(job);
    return !out_.Failed();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  GiveBack(lock);
  room_.wait(lock, [this] {
    return (queuedItems_ < QueuedItemsMost && busy_ < QueuedJobsMost) || failed_;
  });
  if (failed_) return false;  // the walk stops; Finish says why
  queuedItems_ += job.items.Count() + 1;
  ++busy_;
  queue_.push_back(std::move(job));
  lock.unlock();
  work_.notify_one();
  return true;
}

bool TreePrinter::Finish(bool complete) {
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return busy_ == 0; });
    GiveBack(lock);
  }
  // Memory that ran out on the printing thread runs out here too, where csvpanel reports it.
  if (outOfMemory_) throw std::bad_alloc();
  if (complete && json_ && !out_.Failed()) tree_.End();
  return !out_.Failed();
}

void TreePrinter::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !queue_.empty() || stop_; });
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    bool outOfMemory = false;
    try {
      if (!out_.Failed()) Print(job);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
    const bool failed = out_.Failed();
    lock.lock();
    failed_ = failed || outOfMemory;
    outOfMemory_ = outOfMemory_ || outOfMemory;
    queuedItems_ -= job.items.Count() + 1;
    --busy_;
    printed_.push_back(std::move(job.items));
    room_.notify_one();
  }
}
