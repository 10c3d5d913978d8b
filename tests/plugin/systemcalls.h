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

#if !defined(_WIN32)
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
