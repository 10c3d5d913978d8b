// The progress line of make and check on a terminal: files and bytes done of those found,
// the speed and the current folder, redrawn at most ten times a second on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct ProgressCounts {
  uint64_t filesDone = 0;
  uint64_t filesFound = 0;
  uint64_t bytesDone = 0;
  uint64_t bytesFound = 0;
  std::string folder;  // UTF-8
};

class ProgressLine {
 public:
  // Shown only when standard error is a terminal and quiet is not set.
  explicit ProgressLine(bool quiet);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool Shown() const { return enabled_; }
  // Redraws the line unless it was drawn less than a tenth of a second ago.
  void Update(const ProgressCounts& counts);
  // Removes the line, so that a message can be written on standard error.
  void Clear();

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDrawn_;
};

// "1.5 GB", "20.0 MB", "512 B": sizes for people.
std::string SizeText(uint64_t bytes);
