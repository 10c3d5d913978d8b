// ListingPlugin: the plugin instance for one panel showing one listing file. The loader
// builds its tree of directories and entries; navigation moves about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/collection.h"
#include "core/shortstr.h"
#include "core/status.h"
#include "listing/records.h"

struct TextFile;

class ListingPlugin : public StatusObject {
 public:
  ListingPlugin();
  ~ListingPlugin() override;

  // Instances come from the module's allocation seam, like every other block: create them
  // with new (std::nothrow) and test for null.
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  static void* operator new(size_t) = delete;

  // Building the tree (loader).
  bool Load(const ShortStr& name);
  bool AddDataLine(const ShortStr& line);
  bool AddDirectory(const ShortStr& dirPath, DirRecord*& out);
  void UpdateCurDirText();

  // Moving about it (navigation).
  bool ChangeDir(const ShortStr& request);
  int32_t DirEntryCount() const;
  bool FirstEntry(bool& isFolder, uint32_t& size, ShortStr& name, const char*& description);
  bool NextEntry(bool& isFolder, uint32_t& size, ShortStr& name, const char*& description);
  ShortStr PanelFileName() const;

  ShortStr fileName;
  char hostFileText[256];
  Collection dirs;
  Collection entries;
  bool hasPathColumn;
  ShortStr lastDirKey;
  DirRecord* lastDir;
  DirRecord* currentDir;
  char curDirText[256];
  int32_t cursor;

 private:
  // Reads the open file line by line into the tree; the status tells how it ended.
  void ReadLines(TextFile& file);
  // Copies the entry at cursor to the outputs of FirstEntry and NextEntry.
  void TakeEntry(bool& isFolder, uint32_t& size, ShortStr& name, const char*& description) const;
};
