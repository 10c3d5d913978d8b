// One listing opened through the module, driven in the file manager's order of calls:
// SetStartupInfo once, OpenFilePlugin, then GetOpenPluginInfo, GetFindData with
// FreeFindData and SetDirectory as the user moves, and ClosePlugin at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/module.h"

// One item of GetFindData, copied out of the module's array. Texts are the module's bytes
// (code page 866).
struct PanelEntry {
  std::string name;
  std::string shortName;
  std::string description;
  bool hasDescription = false;
  uint32_t attributes = 0;
  uint32_t size = 0;

  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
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
  // GetFindData, the items copied, FreeFindData. False when GetFindData refuses.
  bool ReadItems(std::vector<PanelEntry>& items, int opMode) const;
  bool SetDirectory(const std::string& request, int opMode) const;
  void Close();

 private:
  const PluginExports& module_;
  HANDLE handle_ = nullptr;
};

// The absolute request that enters the folder name of the directory curDir (as
// GetOpenPluginInfo reports it): "\" at the root, "\" + curDir + "\" elsewhere, then the
// name and "\". Being absolute, it reaches a folder named ".." or with an empty name too.
std::string FolderRequest(const std::string& curDir, const std::string& name);
