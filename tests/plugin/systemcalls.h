// What the plugin tests need from the operating system, kept apart from the host records
// (plugin/hostapi.h declares names that <windows.h> declares too): loading a module and
// finding its exports, and catching standard error.
#pragma once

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
