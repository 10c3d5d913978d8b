/*
 * Swaps descriptor 2 for a temporary file and back; saved_ is non-negative only during a capture,
 * so a repeated Begin or End does nothing.
 */
#include "host/stderrcapture.h"

#include <unistd.h>

#include <cstdio>

bool StderrCapture::Begin() {
  if (saved_ >= 0) return true;
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return false;
  file_ = dup(fileno(file));
  // The duplicate keeps the file alive after its stream is closed.
  std::fclose(file);
  if (file_ < 0) return false;
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    close(file_);
    saved_ = file_ = -1;
    return false;
  }
  taken_ = 0;
  return true;
}

std::string StderrCapture::Take() {
  std::string text;
  if (file_ < 0) return text;
  std::fflush(stderr);
  char buffer[4096];
  for (;;) {
    // pread leaves the offset alone, which file_ shares with standard error; read would move where
    // the next write lands.
    const ssize_t got = pread(file_, buffer, sizeof buffer, taken_);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    taken_ += got;
  }
  return text;
}

void StderrCapture::End() {
  if (saved_ < 0) return;
  // Must come before file_ is closed.
  const std::string rest = Take();
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(file_);
  saved_ = file_ = -1;
  if (!rest.empty()) {
    std::fwrite(rest.data(), 1, rest.size(), stderr);
    std::fflush(stderr);
  }
}
