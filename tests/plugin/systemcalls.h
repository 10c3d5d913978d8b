// What the plugin tests need from the operating system, kept apart from the host records
// (plugin/hostapi.h declares names that <windows.h> declares too): loading a module and
// finding its exports, and catching standard error.
#pragma once

#include <cstdint>
#include <string>

// A loaded module; unloaded with the object.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& file);  // dlopen / LoadLibrary
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool IsLoaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }
  void* ByName(const char* name) const;  // dlsym / GetProcAddress
  void* ByOrdinal(int ordinal) const;    // GetProcAddress with an ordinal; null without Windows

 private:
  void* handle_;
  std::string error_;
};

#if defined(_WIN32)
// The process's file functions take names in the OEM code page, as the file manager sets
// them, from construction until the object goes, and then in the ANSI code page again.
class OemFileNames {
 public:
  OemFileNames();
  ~OemFileNames();
  OemFileNames(const OemFileNames&) = delete;
  OemFileNames& operator=(const OemFileNames&) = delete;
};

// Writes the bytes into a file whose name below the folder dir is given in UTF-8 ("\"
// between folders), making its folders; whether it worked.
bool WriteFileOfUtf8Name(const std::string& dir, const std::string& relative,
                         const std::string& bytes);

// The version resource of a file, read through the system's version calls as the file's
// properties read it: the fixed numbers, the first translation and the strings of its block.
class FileVersionInfo {
 public:
  explicit FileVersionInfo(const std::string& file);

  bool IsRead() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  uint32_t FileVersionHigh() const { return numbers_[0]; }  // major << 16 | minor
  uint32_t FileVersionLow() const { return numbers_[1]; }   // patch << 16 | build
  uint32_t ProductVersionHigh() const { return numbers_[2]; }
  uint32_t ProductVersionLow() const { return numbers_[3]; }
  uint32_t FileType() const { return numbers_[4]; }
  uint32_t Language() const { return language_; }
  uint32_t CodePage() const { return codePage_; }
  // The value of NAME in the string block of the first translation; false when there is none.
  bool String(const char* name, std::string& value) const;

 private:
  std::string data_;
  std::string error_;
  uint32_t numbers_[5] = {};
  uint32_t language_ = 0;
  uint32_t codePage_ = 0;
};
#else
// Sends standard error (descriptor 2) to a temporary file from construction to Finish.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Finish();  // what was written, and standard error back in place

 private:
  int saved_ = -1;
  int file_ = -1;
};
#endif
