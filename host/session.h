// One listing opened through the module, driven in the file manager's order of calls:
// SetStartupInfo once, OpenFilePlugin, then GetOpenPluginInfo, GetFindData with
// FreeFindData and SetDirectory as the user moves, and ClosePlugin at the end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/module.h"

// One item of GetFindData as the module gave it, seen through views into the module's
// array: valid while the FoundItems that it came from holds the array. Texts are the
// module's bytes (code page 866).
struct PanelEntry {
  std::string_view name;
  std::string_view shortName;
  std::string_view description;
  bool hasDescription = false;
  uint32_t attributes = 0;
  uint32_t size = 0;

  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

PanelEntry EntryOf(const PluginPanelItem& item);

// The array of one GetFindData call, held as the file manager holds it: the host reads it
// in place and gives it back with FreeFindData when this object goes (or on Release).
class FoundItems {
 public:
  FoundItems() = default;
  ~FoundItems() { Release(); }
  FoundItems(FoundItems&& other) noexcept { *this = std::move(other); }
  FoundItems& operator=(FoundItems&& other) noexcept;
  FoundItems(const FoundItems&) = delete;
  FoundItems& operator=(const FoundItems&) = delete;

  size_t Count() const { return count_; }
  PanelEntry operator[](size_t index) const { return EntryOf(items_[index]); }
  std::span<const PluginPanelItem> Items() const { return {items_, count_}; }
  void Release();

 private:
  friend class PluginSession;
  const PluginExports* module_ = nullptr;
  HANDLE handle_ = nullptr;
  PluginPanelItem* items_ = nullptr;
  size_t count_ = 0;
};

// The fields of OpenPluginInfo that csvpanel uses, copied.
struct PanelInfo {
  std::string hostFile;
  std::string curDir;
  std::string format;
  std::string title;
  uint32_t flags = 0;
};

class PluginSession {
 public:
  explicit PluginSession(const PluginExports& module) : module_(module) {}
  ~PluginSession() { Close(); }
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // SetStartupInfo and OpenFilePlugin with the name in the module's form and the first
  // bytes of the file as data. False when the module refuses the file.
  bool Open(const std::string& hostName, const std::string& path);
  bool IsOpen() const { return handle_ != nullptr; }
  PanelInfo Info() const;
  // GetFindData; the items stay the module's until FreeFindData. False when it refuses.
  bool ReadItems(FoundItems& items, int opMode) const;
  bool SetDirectory(const std::string& request, int opMode) const;
  void Close();

 private:
  const PluginExports& module_;
  HANDLE handle_ = nullptr;
};

// Why the path cannot be a listing although it exists: a FIFO, a socket or a device, which
// a reader could wait on forever or disturb. Empty for a regular file, and for a folder or
// a missing file, which the module refuses with reasons of its own.
std::string NotAFileReason(const std::string& path);

// The absolute request that enters the folder name of the directory curDir (as
// GetOpenPluginInfo reports it): "\" at the root, "\" + curDir + "\" elsewhere, then the
// name and "\". Being absolute, it reaches a folder named ".." or with an empty name too.
std::string FolderRequest(std::string_view curDir, std::string_view name);
