/*
 * Drives the module through one open handle and turns its raw structures into types the host can
 * use. Open gets the handle that Info, ReadItems and SetDirectory pass back, and Close gives it
 * up. Info copies its texts, while entries made by EntryOf only view the module's array. A
 * FoundItems filled by ReadItems keeps the session's handle for FreeFindData, so it has to be
 * released before the session closes.
 */
#include "host/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The file manager's service table; the module ignores it, so only its head is given.
struct PluginStartupInfo {
  int StructSize;
  char ModuleName[260];
  int ModuleNumber;
  const char* RootKey;
};

namespace {

// The file manager hands a plugin the first bytes of the file it offers.
constexpr size_t OfferedBytes = 128;

std::string Text(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// The capacity bounds the scan, so a name that fills its field with no terminating zero is still
// read correctly.
std::string_view FixedText(const char* text, size_t capacity) {
  return std::string_view(text, strnlen(text, capacity));
}

// The first bytes of a regular file, read without ever waiting: opened non-blocking, and
// read only when the open file is a regular one (it may have been replaced since).
std::string FileStart(const std::string& path) {
  std::string bytes;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return bytes;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    char buffer[OfferedBytes];
    ssize_t got;
    // A read interrupted by a signal is tried again; other errors leave bytes empty.
    while ((got = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (got > 0) bytes.assign(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return bytes;
}

}  // namespace

bool PluginSession::Open(const std::string& hostName, const std::string& path) {
  // An earlier listing is closed first, so after a refusal the session has no handle at all.
  Close();
  PluginStartupInfo startup{};
  startup.StructSize = sizeof startup;
  module_.SetStartupInfo(&startup);
  // The module gets a writable copy, which leaves hostName untouched.
  std::string name = hostName;
  const std::string data = FileStart(path);
  HANDLE handle =
      module_.OpenFilePlugin(name.data(), reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size()));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  handle_ = handle;
  return true;
}

PanelInfo PluginSession::Info() const {
  // Zeroed first, so a text the module leaves unset is null and becomes an empty string.
  OpenPluginInfo raw{};
  raw.StructSize = sizeof raw;
  module_.GetOpenPluginInfo(handle_, &raw);
  PanelInfo info;
  info.hostFile = Text(raw.HostFile);
  info.curDir = Text(raw.CurDir);
  info.format = Text(raw.Format);
  info.title = Text(raw.PanelTitle);
  info.flags = raw.Flags;
  return info;
}

PanelEntry EntryOf(const PluginPanelItem& item) {
  PanelEntry entry;
  entry.name = FixedText(item.FindData.cFileName, sizeof item.FindData.cFileName);
  entry.shortName =
      FixedText(item.FindData.cAlternateFileName, sizeof item.FindData.cAlternateFileName);
  const char* description = item.Description;
  // Keeps a missing description apart from an empty one, and the test below keeps a null pointer
  // out of the string_view.
  entry.hasDescription = description != nullptr;
  if (description != nullptr) entry.description = description;
  entry.attributes = item.FindData.dwFileAttributes;
  entry.size = item.FindData.nFileSizeLow;
  return entry;
}

// Frees the array held so far, then empties other, so that each array is given back once. Without
// the self-check, Release would free the very array being moved.
FoundItems& FoundItems::operator=(FoundItems&& other) noexcept {
  if (this == &other) return *this;
  Release();
  module_ = std::exchange(other.module_, nullptr);
  handle_ = std::exchange(other.handle_, nullptr);
  items_ = std::exchange(other.items_, nullptr);
  count_ = std::exchange(other.count_, 0);
  return *this;
}

void FoundItems::Release() {
  // module_ marks ownership, so a successful result with no items is given back too.
  if (module_ != nullptr) module_->FreeFindData(handle_, items_, static_cast<int>(count_));
  module_ = nullptr;
  handle_ = nullptr;
  items_ = nullptr;
  count_ = 0;
}

bool PluginSession::ReadItems(FoundItems& items, int opMode) const {
  // The old array goes before the new call, so items is left empty when the module refuses.
  items.Release();
  PluginPanelItem* array = nullptr;
  int count = 0;
  if (!module_.GetFindData(handle_, &array, &count, opMode)) return false;
  items.module_ = &module_;
  items.handle_ = handle_;
  items.items_ = array;
  // A negative count would turn into a huge size_t, so it is taken as 0.
  items.count_ = count > 0 ? static_cast<size_t>(count) : 0;
  return true;
}

bool PluginSession::SetDirectory(const std::string& request, int opMode) const {
  return module_.SetDirectory(handle_, request.c_str(), opMode) != 0;
}

void PluginSession::Close() {
  if (handle_ == nullptr) return;
  module_.ClosePlugin(handle_);
  handle_ = nullptr;
}

std::string NotAFileReason(const std::string& path) {
  struct stat status;
  // stat follows symbolic links, so a link to a FIFO is reported as a FIFO.
  if (stat(path.c_str(), &status) != 0) return std::string();
  if (S_ISFIFO(status.st_mode)) return "it is a named pipe (FIFO), not a file";
  if (S_ISSOCK(status.st_mode)) return "it is a socket, not a file";
  if (S_ISCHR(status.st_mode)) return "it is a character device, not a file";
  if (S_ISBLK(status.st_mode)) return "it is a block device, not a file";
  return std::string();
}

// With curDir "a\b" and name "c" the request is "\a\b\c\"; with curDir empty it is "\c\".
std::string FolderRequest(std::string_view curDir, std::string_view name) {
  std::string request = "\\";
  if (!curDir.empty()) (request += curDir) += '\\';
  return (request += name) += '\\';
}
