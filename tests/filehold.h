// Another program holding a file open while a test runs: one that lets others read it but
// not write it, or one that keeps everybody else out. A share mode of the run-time library
// on Windows, a shared or exclusive flock elsewhere.
#pragma once

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <string>

class FileHold {
 public:
  explicit FileHold(const std::string& nativeName, bool exclusive = true) {
#if defined(_WIN32)
    handle_ = _sopen(nativeName.c_str(), _O_RDONLY | _O_BINARY, exclusive ? _SH_DENYRW : _SH_DENYWR,
                     _S_IREAD);
#else
    handle_ = open(nativeName.c_str(), O_RDONLY);
    if (handle_ >= 0 && flock(handle_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      close(handle_);
      handle_ = -1;
    }
#endif
  }
  ~FileHold() {
    Release();
  }
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

  bool Holds() const {
    return handle_ >= 0;
  }
  void Release() {
    if (handle_ < 0) return;
#if defined(_WIN32)
    _close(handle_);
#else
    close(handle_);
#endif
    handle_ = -1;
  }

 private:
  int handle_ = -1;
};
