// The operating system calls of the plugin tests.
#include "systemcalls.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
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
  // The leading slash must be tested before the next line turns it: "/out/csvlist.dll" becomes
  // "Z:\out\csvlist.dll", while a relative name only has its slashes changed.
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

// MAKEINTRESOURCEA passes the number itself as the pointer value, which GetProcAddress takes as an
// ordinal when it fits in 16 bits.
void* LoadedModule::ByOrdinal(int ordinal) const {
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

// A step that fails sets error_ and returns, so IsRead is true only after all have passed; the
// fixed numbers are already filled in when just the translation is missing.
FileVersionInfo::FileVersionInfo(const std::string& file) {
  const std::string name = WindowsName(file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(name.c_str(), &ignored);
  if (size == 0) {
    error_ = "GetFileVersionInfoSize error " + std::to_string(GetLastError());
    return;
  }
  // VerQueryValueA hands out pointers into this buffer, and String searches it again later, so it
  // is kept as a member.
  data_.resize(size);
  if (!GetFileVersionInfoA(name.c_str(), 0, size, data_.data())) {
    error_ = "GetFileVersionInfo error " + std::to_string(GetLastError());
    return;
  }
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data_.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    error_ = "no fixed version information";
    return;
  }
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  numbers_[0] = fixed->dwFileVersionMS;
  numbers_[1] = fixed->dwFileVersionLS;
  numbers_[2] = fixed->dwProductVersionMS;
  numbers_[3] = fixed->dwProductVersionLS;
  numbers_[4] = fixed->dwFileType;
  if (!VerQueryValueA(data_.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) {
    error_ = "no translation";
    return;
  }
  const WORD* translation = static_cast<const WORD*>(value);
  language_ = translation[0];
  codePage_ = translation[1];
}

bool FileVersionInfo::String(const char* name, std::string& value) const {
  char block[64];
  // Language 0x409, code page 1200 and "FileVersion" give "\StringFileInfo\040904B0\FileVersion".
  // The part before the name takes 25 characters, which leaves 38 for the name before snprintf
  // cuts it.
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04X%04X\\%s",
                static_cast<unsigned>(language_), static_cast<unsigned>(codePage_), name);
  void* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data_.data(), block, &text, &length)) return false;
  value.assign(static_cast<const char*>(text));
  return true;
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
  // The open descriptor keeps the unlinked file alive, so nothing stays in /tmp even if the test
  // dies.
  unlink(name);
  // Text buffered so far belongs to the old target and must go out before descriptor 2 changes.
  std::fflush(stderr);
  saved_ = dup(2);
  dup2(file_, 2);
}

StderrCapture::~StderrCapture() {
  Finish();
}

std::string StderrCapture::Finish() {
  // A negative file_ marks a failed start as well as a finished capture, so the destructor may
  // call this again after the test did.
  if (file_ < 0) return {};
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  std::string text;
  char buffer[512];
  // Descriptor 2 shared this file's offset through dup2, so the writing left it at the end.
  lseek(file_, 0, SEEK_SET);
  for (ssize_t got; (got = read(file_, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(file_);
  file_ = -1;
  return text;
}

#endif

#if defined(_WIN32)
OemFileNames::OemFileNames() {
  SetFileApisToOEM();
}

OemFileNames::~OemFileNames() {
  SetFileApisToANSI();
}

namespace {

std::wstring Wide(const std::string& text, UINT codePage) {
  // UTF-16 never needs more units than the text has bytes; the extra one keeps the size above
  // zero, which would only ask for the length.
  std::wstring wide(text.size() + 1, L'\0');
  const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<size_t>(length));
  return wide;
}

}  // namespace

bool WriteFileOfUtf8Name(const std::string& dir, const std::string& relative,
                         const std::string& bytes) {
  std::wstring name = Wide(dir, CP_ACP);
  const std::wstring rest = Wide(relative, CP_UTF8);
  // For "a\b\c.txt" this makes dir\a, then dir\a\b, and leaves "c.txt" for the file.
  for (size_t at = 0, end; (end = rest.find(L'\\', at)) != std::wstring::npos; at = end + 1) {
    name += L"\\" + rest.substr(at, end - at);
    CreateDirectoryW(name.c_str(), nullptr);
  }
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken.
  name += L"\\" + rest.substr(rest.rfind(L'\\') + 1);
  FILE* file = _wfopen(name.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed after a short write too, and a failure of its
  // last flush counts.
  return std::fclose(file) == 0 && written;
}
#endif
