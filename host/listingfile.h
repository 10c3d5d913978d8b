// Where make writes a listing: standard output, or a file that is replaced only once the
// listing is complete (written to a temporary file beside it, then renamed over it).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

class ListingFile {
 public:
  ListingFile() = default;
  ~ListingFile() { Discard(); }
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  // target empty: standard output. False with the reason when it cannot be written.
  bool Open(const std::string& target, std::string& error);
  // Buffered; false (error set) when writing fails.
  bool Write(std::string_view bytes, std::string& error);
  // Everything written, synced, and the temporary file renamed to the target.
  bool Commit(std::string& error);
  // Removes the temporary file; the target stays as it was.
  void Discard();
  // Whether the file system object is the temporary file or the target as it was.
  bool IsOwnFile(dev_t device, ino_t inode) const;

 private:
  bool Flush(std::string& error);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool toStdout_ = false;
  std::string buffer_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool targetExisted_ = false;
  dev_t targetDevice_ = 0;
  ino_t targetInode_ = 0;
};
