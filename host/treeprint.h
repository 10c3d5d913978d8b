// tree and tree --json: the directories of a walk printed on a thread of their own, so that
// the module lists the next directories while the last ones are written. The module is
// only ever called from the walk's thread; the printing thread reads the items that the
// module handed over, and the walk's thread gives them back once they are printed. A few
// directories wait their turn at most (QueuedJobsMost, with QueuedItemsMost items in all),
// so memory stays what the module holds plus a little.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/output.h"
#include "host/printing.h"
#include "host/walk.h"

class TreePrinter {
 public:
  TreePrinter(Output& out, bool json, const std::string& hostName);
  ~TreePrinter();
  TreePrinter(const TreePrinter&) = delete;
  TreePrinter& operator=(const TreePrinter&) = delete;

  // Takes the directory's info and items to print after those taken before. False when the
  // output has failed.
  bool Take(DirSnapshot& dir);
  // Waits until everything taken is printed and given back; closes the JSON document when
  // the walk was complete. False when the output has failed; std::bad_alloc when memory ran
  // out while printing.
  bool Finish(bool complete);

 private:
  static constexpr size_t QueuedItemsMost = 32768;
  static constexpr size_t QueuedJobsMost = 64;
  struct Job {
    PanelInfo info;
    FoundItems items;
  };

  void Print(const Job& job);
  void Serve();
  void GiveBack(std::unique_lock<std::mutex>& lock);

  Output& out_;
  const bool json_;
  TreeJsonWriter tree_;
  bool first_ = true;

  std::mutex mutex_;
  std::condition_variable work_;  // the printing thread waits for a job
  std::condition_variable room_;  // the walk waits for room in the queue
  std::deque<Job> queue_;
  size_t queuedItems_ = 0;
  size_t busy_ = 0;                  // jobs taken but not yet printed
  std::vector<FoundItems> printed_;  // for the walk's thread to give back
  bool stop_ = false;
  bool failed_ = false;
  bool outOfMemory_ = false;
  std::thread thread_;  // not joinable when it could not start: then Take prints itself
};
