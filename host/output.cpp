#include "host/output.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/text.h"

namespace {

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

Output::Output(int fd, Charset charset)
    : fd_(fd), toLocale_(charset == Charset::Locale && !LocaleIsUtf8()) {
  buffer_.reserve(2 * BufferSize);
}

Output::Output(std::string& text) : capture_(&text) {}

void Output::Raw(std::string_view bytes) {
  if (error_ != 0) return;  // the first failure ends the output
  if (capture_ != nullptr) {
    capture_->append(bytes);
    return;
  }
  if (buffer_.size() + bytes.size() > BufferSize) {
    Flush();
    if (bytes.size() >= BufferSize) {
      WriteOut(bytes.data(), bytes.size());
      return;
    }
  }
  buffer_.append(bytes);
}

void Output::Text(std::string_view utf8) {
  if (toLocale_) {
    Raw(Utf8ToLocale(utf8));
  } else {
    Raw(utf8);
  }
}

bool Output::Flush() {
  if (capture_ == nullptr && !buffer_.empty()) {
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  return error_ == 0;
}

void Output::WriteOut(const char* bytes, size_t size) {
  while (size > 0 && error_ == 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0) {
      if (errno != EINTR) error_ = errno;
      continue;
    }
    if (written == 0) {
      error_ = EIO;
      continue;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

void KeepStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, which is fd.
    const int standIn = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (standIn != fd && standIn >= 0) close(standIn);
  }
}

Output& StandardOutput() {
  static Output output(STDOUT_FILENO, Output::Charset::Locale);
  return output;
}

int FinishOutput(int status) {
  Output& output = StandardOutput();
  output.Flush();
  // What went through stdio (ncurses draws the panel through it) is checked the same way.
  int error = output.Error();
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (std::ferror(stdout) && error == 0) error = EIO;
  if (std::fclose(stdout) != 0 && error == 0 && errno != EBADF) error = errno;
  if (error == 0) return status;
  if (error == EPIPE) {
    // The reader has gone, as with "| head": end as a tool ends that SIGPIPE kills.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  // A program that a signal already ended keeps the status that says so.
  if (status > 128) return status;
  const std::string line = std::string("csvpanel: write error: ") + std::strerror(error) + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  return 1;
}
