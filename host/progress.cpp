/*
 * Draws one status line on standard error and redraws it in place. Update drops calls that come
 * too soon after the last drawing, then forms the counts, the mean speed since construction and
 * the folder. Clear erases the line only if one is showing, so repeated calls and the destructor's
 * write nothing more.
 */
#include "host/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "host/text.h"

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr size_t FallbackWidth = 80;

size_t TerminalWidth() {
  // A width of zero counts as unknown too, so the result is at least 1 and width - 1 in Update
  // cannot wrap around.
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return FallbackWidth;
}

void WriteError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Units are powers of 1000: 1536 gives "1.5 kB", and 999 stays "999 B".
std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes >= 1000000000) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  } else if (bytes >= 1000000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 1000) {
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  }
  return text;
}

// Setting lastDrawn_ one interval back lets the first Update draw at once.
ProgressLine::ProgressLine(bool quiet)
    : enabled_(!quiet && isatty(STDERR_FILENO) == 1),
      started_(std::chrono::steady_clock::now()),
      lastDrawn_(started_ - RedrawInterval) {}

void ProgressLine::Update(const ProgressCounts& counts) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ < RedrawInterval) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%llu of %llu files, %s of %s, %.0f MB/s, ",
                static_cast<unsigned long long>(counts.filesDone),
                static_cast<unsigned long long>(counts.filesFound),
                SizeText(counts.bytesDone).c_str(), SizeText(counts.bytesFound).c_str(),
                seconds > 0 ? static_cast<double>(counts.bytesDone) / 1e6 / seconds : 0.0);
  // Cut to the width of the terminal, so that the line never wraps.
  std::u32string line = FromUtf8(numbers);
  line += Visible(FromUtf8(counts.folder.empty() ? "." : counts.folder));
  const size_t width = TerminalWidth();
  // The last column stays free: at width 80, a line of 80 or more is cut to 79.
  if (line.size() >= width) line.resize(width - 1);
  // The escape sequence erases what a longer earlier line left to the right.
  WriteError("\r" + ToUtf8(line) + "\x1b[K");
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  WriteError("\r\x1b[K");
  drawn_ = false;
}
