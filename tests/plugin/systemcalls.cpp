// The operating system calls of the plugin tests.
#include "systemcalls.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

#include <algorithm>

#if defined(_WIN32)

namespace {

// The build gives the module's POSIX path; under Wine the drive Z: stands for "/".
std::string WindowsName(std::string file) {
  if (!file.empty() && file.front() == '/') file = "Z:" + file;
  std::replace(file.begin(), file.end(), '/', '\\');
  return file;
}

}  // namespace

LoadedModule::LoadedModule(const std::string& file)
    : handle_(LoadLibraryA(WindowsName(file).c_str())) {
  if (handle_ == nullptr) error_ = "LoadLibrary error " + std::to_string(GetLastError());
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* LoadedModule::ByName(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* LoadedModule::ByOrdinal(int ordinal) const {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

#else

LoadedModule::LoadedModule(const std::string& file)
    : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) error_ = dlerror();
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedModule::ByName(const char* name) const {
  return dlsym(handle_, name);
}

void* LoadedModule::ByOrdinal(int /*ordinal*/) const {
  return nullptr;
}

StderrCapture::StderrCapture() {
  char name[] = "/tmp/csvlist-stderr-XXXXXX";
  file_ = mkstemp(name);
  if (file_ < 0) return;
  unlink(name);
  std::fflush(stderr);
  saved_ = dup(2);
  dup2(file_, 2);
}

StderrCapture::~StderrCapture() {
  Finish();
}

std::string StderrCapture::Finish() {
  if (file_ < 0) return {};
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  std::string text;
  char buffer[512];
  lseek(file_, 0, SEEK_SET);
  for (ssize_t got; (got = read(file_, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(file_);
  file_ = -1;
  return text;
}

#endif
