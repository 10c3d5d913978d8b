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

struct DataLine;
struct DirKeyHashes;
struct DirProbe;
struct LinePath;
class DirIndex;
class EntryOrder;
class ListingReader;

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
  // The same entries as records, read in place (null after the last), for a caller that
  // copies their fields out itself.
  const ListEntry* FirstRecord();
  const ListEntry* NextRecord();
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
  // Reads the lines of the open file into the tree; the status tells how it ended.
  void ReadLines(ListingReader& reader);
  // Puts the directories and the entries in their final order.
  void FinishOrders(DirIndex& index, EntryOrder& order);
  // Adds the entry of a data line, in the directory of its path.
  bool AddLine(const DataLine& line);
  struct LinesAheadRing;
  void FetchDirectoriesAhead(ListingReader& reader, LinesAheadRing& ahead) const;
  bool TakeDirectoryOf(const LinePath& dir);
  bool FindOrAddDirectory(const ShortStr& path, const ShortStr& key, const DirKeyHashes& hashes);
  // A directory known while a key is looked up: its key is the key's first length bytes.
  struct DirLead {
    DirRecord* dir;
    int32_t position;
    uint8_t length;
  };
  DirLead LeadFromLastDir(const unsigned char* key, uint8_t length) const;
  bool MakeDirectory(const ShortStr& path, const ShortStr& key, uint8_t length,
                     const DirProbe& probe, const DirLead& lead, const DirProbe* parentProbe,
                     const DirRecord* below, DirRecord*& out, int32_t& position);
  // The lookup of the directory of a key (its bytes, or its hash): while Load runs, the probe
  // of the index, started before and taken by FindDirectory; the position in dirs and the
  // record, or -1 and null when there is none.
  DirProbe StartLookup(const unsigned char* key, uint8_t length) const;
  DirProbe StartLookupAt(uint32_t hash) const;
  int32_t FindDirectory(const unsigned char* key, uint8_t length, DirProbe& probe,
                        DirRecord*& found) const;
  // Insert a directory into dirs in CompareDirs order (its position, or -1), an entry into
  // entries in CompareEntries order (true, or false); on failure the status is set and the
  // record is still the caller's.
  int32_t InsertDirectory(DirRecord* dir, const DirProbe& probe);
  bool InsertEntry(ListEntry* entry);
  void TakeFailureOf(const Collection& collection);

  PoolSpace* records;        // the record space of the entries Load makes; null before
  EntryOrder* loadingOrder;  // the order of the entries while Load runs; null otherwise
  DirIndex* loadingDirs;     // the directories while Load runs; null otherwise
  int32_t lastDirPosition;   // of lastDir in dirs while Load runs
  // Copies the entry at cursor to the outputs of FirstEntry and NextEntry.
  void TakeEntry(bool& isFolder, uint32_t& size, ShortStr& name, const char*& description) const;
};
