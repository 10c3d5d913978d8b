// A whole listing: the input bytes are written to a file, which is opened through the
// module's exports; every directory is walked depth-first with absolute SetDirectory
// requests and GetFindData, and what the host sees is checked against the rules of the
// panel. The file read in small chunks on threads opens to the same tree. Then the same file
// is opened once more with one allocation made to fail, chosen from the input, to run the
// failure paths. Every block taken by an opening is given back by
// ClosePlugin or by the failed opening itself: the records come from the block pool, which
// the leak checker does not see, so the seam's count of bytes in use is compared instead
// (AddressSanitizer reports the leaks of the heap).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz/fuzzsupport.h"
#include "fuzz/reference.h"
#include "listing/loader.h"
#include "listing/reader.h"
#include "plugin/exports.h"

// The tree invariants behind the exports, when the listing tests' checker is there.
#if __has_include("listing/treecheck.h")
#include "listing/treecheck.h"
#define CSV_FUZZ_TREECHECK 1
#endif

namespace {

struct Scratch {
  std::string file;        // the listing on disk
  std::string moduleName;  // the same as the module takes it: C: and backslashes
};

void RemoveScratch();

const Scratch& TheScratch() {
  // Never destroyed: RemoveScratch runs at exit, after static objects may be gone.
  static const Scratch& scratch = *[] {
    struct stat info {};
    const bool shm =
        stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0;
    const std::string dir =
        std::string(shm ? "/dev/shm" : "/tmp") + "/csvfuzz-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    auto* s = new Scratch;
    s->file = dir + "/list.csv";
    s->moduleName = "C:" + s->file;
    for (char& c : s->moduleName) {
      if (c == '/') c = '\\';
    }
    std::atexit(RemoveScratch);
    return s;
  }();
  return scratch;
}

void RemoveScratch() {
  const std::string& file = TheScratch().file;
  unlink(file.c_str());
  rmdir(file.substr(0, file.rfind('/')).c_str());
}

void WriteListing(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(TheScratch().file.c_str(), "wb");
  FUZZ_CHECK(file != nullptr, "cannot write " + TheScratch().file);
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

bool IsUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool HasFilePrefix(const char* description) {
  if (std::strlen(description) < 11 || description[0] != '[' || description[9] != ']' ||
      description[10] != ' ')
    return false;
  for (int i = 1; i <= 8; ++i) {
    if (!IsUpperHex(description[i])) return false;
  }
  return true;
}

// Checks the host's view of one open listing. lenient: an allocation may fail on purpose,
// so GetFindData may refuse.
class Walker {
 public:
  Walker(HANDLE plugin, bool lenient) : plugin_(plugin), lenient_(lenient) {}

  void Run() {
    CheckInfo("");
    Visit("\\");
    auto* instance = static_cast<ListingPlugin*>(plugin_);
    if (!lenient_) {
      FUZZ_CHECK(static_cast<int32_t>(visited_.size()) == instance->dirs.Count(),
                 "the walk reached " + std::to_string(visited_.size()) + " of " +
                     std::to_string(instance->dirs.Count()) + " directories");
      FUZZ_CHECK(items_ == instance->entries.Count(),
                 "the walk saw " + std::to_string(items_) + " of " +
                     std::to_string(instance->entries.Count()) + " entries");
    }
  }

 private:
  std::string Info(OpenPluginInfo& info) {
    std::memset(&info, 0, sizeof info);
    GetOpenPluginInfo(plugin_, &info);
    FUZZ_CHECK(info.CurDir != nullptr, "CurDir is null");
    return info.CurDir;
  }

  void CheckInfo(const std::string& expectedUpperCurDir) {
    OpenPluginInfo info;
    const std::string curDir = Info(info);
    FUZZ_CHECK(info.StructSize == OpenPluginInfoSize, "StructSize");
    FUZZ_CHECK(info.Flags == (OPIF_USEHIGHLIGHTING | OPIF_ADDDOTS | OPIF_COMPAREFATTIME), "Flags");
    FUZZ_CHECK(info.HostFile && TheScratch().moduleName == info.HostFile,
               std::string("HostFile ") + (info.HostFile ? info.HostFile : "null"));
    FUZZ_CHECK(ref::Upper866(curDir) == expectedUpperCurDir,
               "CurDir " + Shown(curDir) + " after entering " + Shown(expectedUpperCurDir));
    std::string title = " CSV:list.csv\\" + curDir;
    if (title.size() > 255) title.resize(255);
    FUZZ_CHECK(info.PanelTitle && title == info.PanelTitle,
               "PanelTitle " + Shown(info.PanelTitle ? info.PanelTitle : "null"));
  }

  // Lists the current directory, whose absolute request is dirPath; returns its folders.
  bool List(const std::string& dirPath, std::vector<std::string>& folders) {
    PluginPanelItem* items = nullptr;
    int count = -1;
    if (!GetFindData(plugin_, &items, &count, 0)) {
      FUZZ_CHECK(lenient_, "GetFindData failed in " + Shown(dirPath));
      return false;
    }
    FUZZ_CHECK(count >= 0 && (count == 0 || items != nullptr),
               "GetFindData gave " + std::to_string(count) + " items");
    bool inFolders = false;
    std::string previous;
    for (int i = 0; i < count; ++i) {
      const FindDataA& find = items[i].FindData;
      const size_t nameLength = strnlen(find.cFileName, sizeof find.cFileName);
      FUZZ_CHECK(nameLength <= 255, "a name of " + std::to_string(nameLength) + " bytes");
      const std::string name(find.cFileName, nameLength);
      const std::string where = "item " + Shown(name) + " in " + Shown(dirPath);
      FUZZ_CHECK(strnlen(find.cAlternateFileName, sizeof find.cAlternateFileName) <= 12,
                 "short name of " + where);
      FUZZ_CHECK(items[i].Description != nullptr && strnlen(items[i].Description, 256) <= 255,
                 "description of " + where);
      const bool folder =
          find.dwFileAttributes == (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
      FUZZ_CHECK(folder || find.dwFileAttributes == FILE_ATTRIBUTE_ARCHIVE,
                 "attributes " + std::to_string(find.dwFileAttributes) + " of " + where);
      const std::string upper = ref::Upper866(name);
      if (folder) {
        FUZZ_CHECK(find.nFileSizeLow == 0 && items[i].Description[0] == '\0',
                   "size or description of folder " + where);
        if (!inFolders) previous.clear();
        FUZZ_CHECK(!inFolders || !(upper < previous), "folders out of order at " + where);
        inFolders = true;
        folders.push_back(name);
      } else {
        FUZZ_CHECK(!inFolders, "file after a folder: " + where);
        FUZZ_CHECK(i == 0 || !(upper < previous), "files out of order at " + where);
        FUZZ_CHECK(HasFilePrefix(items[i].Description),
                   "description " + Shown(items[i].Description) + " of " + where);
      }
      previous = upper;
    }
    items_ += count;
    FreeFindData(plugin_, items, count);
    return true;
  }

  bool Enter(const std::string& request) {
    const bool entered = SetDirectory(plugin_, request.c_str(), 0) == 1;
    FUZZ_CHECK(entered, "SetDirectory(" + Shown(request) + ") failed");
    return entered;
  }

  // dirPath: the absolute request of the current directory.
  void Visit(const std::string& dirPath) {
    const std::string upperDir = ref::Upper866(dirPath);
    FUZZ_CHECK(visited_.insert(upperDir).second, "directory " + Shown(dirPath) + " reached twice");
    std::vector<std::string> folders;
    if (!List(dirPath, folders)) return;
    for (const std::string& folder : folders) {
      const std::string child = dirPath + folder + "\\";
      FUZZ_CHECK(child.size() <= 255, "the request for folder " + Shown(folder) + " in " +
                                          Shown(dirPath) + " is too long");
      if (!Enter(child)) continue;
      CheckInfo(ref::Upper866(child.substr(1, child.size() - 2)));
      // ".." leads back to this directory.
      FUZZ_CHECK(SetDirectory(plugin_, "..", 0) == 1, "\"..\" from " + Shown(child));
      CheckInfo(dirPath == "\\" ? "" : ref::Upper866(dirPath.substr(1, dirPath.size() - 2)));
      Enter(child);
      Visit(child);
    }
  }

  HANDLE plugin_;
  bool lenient_;
  std::set<std::string> visited_;
  int32_t items_ = 0;
};

uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// Opens and walks the listing; the number of allocations that the opening took.
uint64_t OpenAndWalk(bool lenient) {
  const size_t inUse = MemBytesInUse();
  const uint64_t before = MemAllocationCount();
  std::string name = TheScratch().moduleName;
  HANDLE plugin = OpenFilePlugin(name.data(), nullptr, 0);
  const uint64_t opening = MemAllocationCount() - before;
  if (plugin != INVALID_HANDLE_VALUE) {
    FUZZ_CHECK(plugin != nullptr, "OpenFilePlugin gave a null handle");
#ifdef CSV_FUZZ_TREECHECK
    const std::string problem = treecheck::CheckTree(*static_cast<ListingPlugin*>(plugin));
    FUZZ_CHECK(problem.empty(), "the loaded tree: " + problem);
#endif
    Walker(plugin, lenient).Run();
    ClosePlugin(plugin);
  }
  FUZZ_CHECK(MemBytesInUse() == inUse, "blocks left in use after the listing was closed: " +
                                           std::to_string(MemBytesInUse() - inUse) + " bytes");
  return opening;
}

#ifdef CSV_FUZZ_TREECHECK
// The tree of one opening, or why there is none.
std::string DumpOfOpening() {
  std::string name = TheScratch().moduleName;
  HANDLE plugin = OpenFilePlugin(name.data(), nullptr, 0);
  if (plugin == INVALID_HANDLE_VALUE) return "refused";
  const std::string dump = treecheck::DumpTree(*static_cast<ListingPlugin*>(plugin));
  ClosePlugin(plugin);
  return dump;
}

// The listing read in chunks of a few bytes, cut where the input says, opens to the same
// tree as read whole.
void CheckChunkedReading(uint64_t hash) {
  const std::string whole = DumpOfOpening();
  const ChunkedReadingHook chunks(0, static_cast<int32_t>(1 + hash % 97));
  FUZZ_CHECK(DumpOfOpening() == whole, "read in chunks, the listing opens to another tree");
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteListing(data, size);
#ifdef CSV_FUZZ_TREECHECK
  CheckChunkedReading(Hash(data, size));
#endif
  // The allocation to fail is one of the opening's or the first after it (the item array
  // of the root), which shows the out-of-memory message.
  const uint64_t allocations = OpenAndWalk(false);
  if (allocations > 0) {
    MemFailNth(1 + Hash(data, size) % (allocations + 1));
    OpenAndWalk(true);
    MemFailNth(0);
  }
  return 0;
}
