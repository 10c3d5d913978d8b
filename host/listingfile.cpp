/*
 * Writes a listing through a buffer, either to standard output or to a temporary file that takes
 * the target's place at the end. The order is Open, any number of Write calls, then Commit;
 * without a successful Commit, Discard removes the temporary file, and the destructor calls it
 * too. Standard output gets no such protection: what was flushed stays written.
 */
#include "host/listingfile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/text.h"

namespace {

constexpr size_t BufferSize = 1 << 20;

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The folder of a path and its last part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
// result is 0644.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool ListingFile::Open(const std::string& target, std::string& error) {
  if (target.empty()) {
    toStdout_ = true;
    fd_ = STDOUT_FILENO;
    return true;
  }
  target_ = target;
  const std::string shown = ShowUtf8(target);
  mode_t mode = NewFileMode();
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      error = "cannot write the listing " + shown + ": it exists and is not a file";
      return false;
    }
    targetExisted_ = true;
    targetDevice_ = existing.st_dev;
    targetInode_ = existing.st_ino;
    mode = existing.st_mode & 07777;
  }
  std::string folder;
  std::string name;
  SplitPath(target, folder, name);
  if (name.empty()) {
    error = "cannot write the listing " + shown + ": it names a folder";
    return false;
  }
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  temporary_ = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
  fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = SystemError("cannot write the listing " + shown);
    temporary_.clear();
    return false;
  }
  struct stat own;
  // mkostemp creates the file for its owner alone, so the replaced file's permissions, or those of
  // a new file, are set here.
  if (fchmod(fd_, mode) != 0 || fstat(fd_, &own) != 0) {
    // The message is made before Discard, whose calls may change errno.
    error = SystemError("cannot write the listing " + shown);
    Discard();
    return false;
  }
  device_ = own.st_dev;
  inode_ = own.st_ino;
  buffer_.reserve(BufferSize);
  return true;
}

bool ListingFile::Write(std::string_view bytes, std::string& error) {
  buffer_.append(bytes);
  return buffer_.size() < BufferSize || Flush(error);
}

// write may take only a part, so the loop goes on from at. After a failure the buffer still holds
// bytes already written; the listing must then be discarded, not flushed again.
bool ListingFile::Flush(std::string& error) {
  size_t at = 0;
  while (at < buffer_.size()) {
    const ssize_t written = write(fd_, buffer_.data() + at, buffer_.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = SystemError(toStdout_ ? "cannot write the listing to standard output"
                                    : "cannot write the listing " + ShowUtf8(target_));
      return false;
    }
    at += static_cast<size_t>(written);
  }
  buffer_.clear();
  return true;
}

bool ListingFile::Commit(std::string& error) {
  if (!Flush(error)) return false;
  if (toStdout_) return true;
  const std::string what = "cannot write the listing " + ShowUtf8(target_);
  if (fsync(fd_) != 0) {
    error = SystemError(what);
    return false;
  }
  const int fd = fd_;
  // Forgotten before close, so that Discard does not close the same number again when close or
  // rename fails. temporary_ is kept until the rename succeeds, so that Discard can still remove
  // the file.
  fd_ = -1;
  if (close(fd) != 0 || rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = SystemError(what);
    return false;
  }
  temporary_.clear();
  return true;
}

void ListingFile::Discard() {
  if (toStdout_) return;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool ListingFile::IsOwnFile(dev_t device, ino_t inode) const {
  if (toStdout_) return false;
  if (device == device_ && inode == inode_) return true;
  // The old target counts only if there was one; otherwise its numbers are mere zeros.
  return targetExisted_ && device == targetDevice_ && inode == targetInode_;
}
