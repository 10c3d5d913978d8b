// Small helpers shared by the unit tests: ShortStr from and to std::string, and temporary
// files with given bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/shortstr.h"

inline ShortStr S(const std::string& text) { return StrFromBytes(text.data(), text.size()); }

inline std::string Std(const ShortStr& s) {
  return std::string(reinterpret_cast<const char*>(s.data + 1), StrLength(s));
}

// A file in a fresh temporary directory that is removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes, const std::string& fileName = "list.csv") {
    // Test programs run in parallel: a random part keeps their folders apart.
    static std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("csvtest-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / fileName;
    Write(bytes);
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(const std::string& bytes) const {
    FILE* file = std::fopen(path_.string().c_str(), "wb");
    if (file) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
  }
  // The name as the module's file services take it (native form of this platform).
  std::string Name() const { return path_.string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};
