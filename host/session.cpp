#include "host/session.h"

#include <cstdio>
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

std::string_view FixedText(const char* text, size_t capacity) {
  return std::string_view(text, strnlen(text, capacity));
}

std::string FileStart(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[OfferedBytes];
    bytes.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

bool PluginSession::Open(const std::string& hostName, const std::string& path) {
  Close();
  PluginStartupInfo startup{};
  startup.StructSize = sizeof startup;
  module_.SetStartupInfo(&startup);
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
  entry.hasDescription = description != nullptr;
  if (description != nullptr) entry.description = description;
  entry.attributes = item.FindData.dwFileAttributes;
  entry.size = item.FindData.nFileSizeLow;
  return entry;
}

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
  if (module_ != nullptr) module_->FreeFindData(handle_, items_, static_cast<int>(count_));
  module_ = nullptr;
  handle_ = nullptr;
  items_ = nullptr;
  count_ = 0;
}

bool PluginSession::ReadItems(FoundItems& items, int opMode) const {
  items.Release();
  PluginPanelItem* array = nullptr;
  int count = 0;
  if (!module_.GetFindData(handle_, &array, &count, opMode)) return false;
  items.module_ = &module_;
  items.handle_ = handle_;
  items.items_ = array;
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

std::string FolderRequest(std::string_view curDir, std::string_view name) {
  std::string request = "\\";
  if (!curDir.empty()) (request += curDir) += '\\';
  return (request += name) += '\\';
}
