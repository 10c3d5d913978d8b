// Helpers of the hostile-listing tests: a scratch folder, files written piece by piece
// (the big ones are made at test time, never kept), listings loaded into a ListingPlugin,
// and walks over the loaded tree.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/shortstr.h"
#include "listing/loader.h"
#include "support.h"

namespace hostile {

// The big cases run smaller under the sanitizers, which make every allocation and access
// several times dearer, and in the 32-bit Windows build, whose tests run under Wine.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr bool Reduced = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Reduced = true;
#else
constexpr bool Reduced = false;
#endif
#else
constexpr bool Reduced = false;
#endif

inline size_t Scaled(size_t full, size_t reduced) {
  return Reduced ? reduced : full;
}

class ScratchDir {
 public:
  ScratchDir() {
    static std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("csvhostile-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Writes a file from pieces: produce(write) calls write for each piece.
inline void WriteFile(
    const std::filesystem::path& path,
    const std::function<void(const std::function<void(const std::string&)>&)>& produce) {
  FILE* file = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::vector<char> buffer(1 << 20);
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  produce([file](const std::string& piece) { std::fwrite(piece.data(), 1, piece.size(), file); });
  std::fclose(file);
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  WriteFile(path, [&bytes](const auto& write) { write(bytes); });
}

// The name the module is given for a file, as the file manager passes it: a full name with
// a drive. On Linux the module's file services take C: as the root of the file system.
inline std::string ModuleName(const std::filesystem::path& path) {
#if defined(_WIN32)
  return std::filesystem::absolute(path).string();
#else
  std::string name = "C:" + std::filesystem::absolute(path).string();
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
#endif
}

struct Loaded {
  std::unique_ptr<ListingPlugin> plugin;
  bool ok = false;
  double seconds = 0;
  size_t peakBytes = 0;  // the most the module's heap held at once during the load
};

inline Loaded Load(const std::filesystem::path& path) {
  Loaded loaded;
  loaded.plugin = std::unique_ptr<ListingPlugin>(new (std::nothrow) ListingPlugin);
  const size_t before = MemBytesInUse();
  MemResetPeak();
  const auto start = std::chrono::steady_clock::now();
  loaded.ok = loaded.plugin->Load(S(ModuleName(path)));
  loaded.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  loaded.peakBytes = MemPeakBytes() - before;
  return loaded;
}

// The heap a loaded tree may take: its records (a directory with the bytes of its path and
// key behind it, an entry with the bytes of its name and description), the two arrays of
// pointers (grown in steps, so up to twice the slots while one is copied), and a read window
// of at most 64 KiB with room to spare.
inline size_t TreeBytesBound(const ListingPlugin& plugin) {
  const size_t dirs = static_cast<size_t>(plugin.dirs.Count());
  const size_t entries = static_cast<size_t>(plugin.entries.Count());
  size_t entryBytes = 0;
  for (int32_t position = 1; position <= plugin.entries.Count(); ++position) {
    const auto* entry = static_cast<const ListEntry*>(plugin.entries.At(position));
    entryBytes += sizeof(ListEntry) + entry->NameLength() + std::strlen(entry->description()) + 64;
  }
  size_t dirBytes = 0;
  for (int32_t position = 1; position <= plugin.dirs.Count(); ++position) {
    const auto* dir = static_cast<const DirRecord*>(plugin.dirs.At(position));
    dirBytes += sizeof(DirRecord) + 2 * size_t{dir->KeyLength()} + 64;
  }
  return dirBytes + entryBytes + 2 * (dirs + 50 + entries + 1000) * sizeof(void*) + (1 << 20);
}

struct Item {
  bool isFolder;
  uint32_t size;
  std::string name;
  std::string description;
};

// The entries of the current directory, in the order of the enumeration.
inline std::vector<Item> Items(ListingPlugin& plugin) {
  std::vector<Item> items;
  bool isFolder = false;
  uint32_t size = 0;
  ShortStr name;
  const char* description = nullptr;
  for (bool more = plugin.FirstEntry(isFolder, size, name, description); more;
       more = plugin.NextEntry(isFolder, size, name, description)) {
    items.push_back({isFolder, size, Std(name), description});
  }
  return items;
}

inline std::vector<Item> ItemsIn(ListingPlugin& plugin, const std::string& dir) {
  EXPECT_TRUE(plugin.ChangeDir(S(dir))) << dir;
  return Items(plugin);
}

}  // namespace hostile
