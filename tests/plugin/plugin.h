// The plugin module as the file manager meets it: loaded from its file, reached only
// through its seven exports, with the records it fills read back byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "listingtext.h"
#include "plugin/exportnames.h"
#include "plugin/hostapi.h"
#include "support.h"
#include "systemcalls.h"

// A module file with its exports found by name; complete only when all seven are there.
class PluginModule {
 public:
  explicit PluginModule(const std::string& file);
  bool IsComplete() const;
  const LoadedModule& Module() const { return module_; }
  const PluginExports& Exports() const { return exports_; }

 private:
  LoadedModule module_;
  PluginExports exports_;
};

// The shipped module (csvlist.so or csvlist.dll), loaded once for the test program.
const PluginModule& ShippedModule();
const PluginExports& Plugin();

// A file name as the host passes it: the Windows name under Windows; elsewhere "C:" and
// the absolute POSIX name with "/" turned into "\", which the module's file service maps
// back.
std::string HostFileName(const std::filesystem::path& path);

// A listing file in a fresh temporary folder, with room for more files beside it.
class Listing {
 public:
  explicit Listing(const std::vector<std::string>& lines, const std::string& fileName = "list.csv")
      : file_(ListingText(lines), fileName) {}
  std::string HostName() const { return HostFileName(file_.Path()); }
  std::string NativeName() const { return file_.Name(); }
  std::filesystem::path Dir() const { return file_.Path().parent_path(); }
  // Writes a file at a relative name ("\" separates folders), making its folders; returns
  // its host name, or an empty text when it could not be written.
  std::string Add(const std::string& relative, const std::vector<std::string>& lines) const;

 private:
  TempFile file_;
};

// One PluginPanelItem read back at the byte offsets of the host's layout.
struct Item {
  uint32_t attributes;
  uint32_t times[6];  // creation, last access, last write: low and high halves
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved0;
  uint32_t reserved1;
  std::string name;          // cFileName up to its NUL
  bool nameTerminated;       // a NUL within the 260 characters
  std::string shortName;     // cAlternateFileName up to its NUL
  bool shortNameTerminated;  // a NUL within the 14 characters
  uint32_t packSizeHigh;
  uint32_t packSize;
  uint32_t flags;
  uint32_t numberOfLinks;
  const char* description;
  uintptr_t owner;
  uintptr_t customColumnData;
  int32_t customColumnNumber;
  uintptr_t userData;
  uint32_t crc32;
  uintptr_t reserved[2];
};

// The byte offsets of PluginPanelItem: those of the host's 32-bit layout, and on a 64-bit
// build the same packed fields with 8-byte pointers.
struct ItemLayout {
  size_t size, attributes, times, sizeHigh, sizeLow, reserved0, reserved1, name, shortName,
      packSizeHigh, packSize, flags, numberOfLinks, description, owner, customColumnData,
      customColumnNumber, userData, crc32, reserved;
};
extern const ItemLayout HostItemLayout;

Item DecodeItem(const unsigned char* bytes);

// The result of one GetFindData call, items decoded; the array goes back at once.
struct FindResult {
  int result = -1;
  int count = -1;
  std::vector<Item> items;
};

// A field of a packed record as a value of its own. Assertions take their operands by
// reference, and a reference must not bind to a field that stands misaligned (on a 64-bit
// build OpenPluginInfo::DescrFiles does).
template <typename Field>
Field Unpacked(Field field) {
  return field;
}

// One open listing (a host handle) from OpenFilePlugin until ClosePlugin.
class Session {
 public:
  explicit Session(const std::string& hostName, const PluginExports& plugin = Plugin());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return handle_; }
  OpenPluginInfo Info() const;  // compare its fields through Unpacked
  std::string CurDir() const { return Info().CurDir; }
  int Enter(const char* directory, int opMode = 0) const;
  FindResult Find(int opMode = 0) const;
  std::vector<std::string> Names() const;  // the items' names at the current directory

 private:
  const PluginExports& plugin_;
  HANDLE handle_;
};
