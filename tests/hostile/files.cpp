// Listings that are not what they seem: a file that is gone or locked when the loader opens
// it, a directory, a FIFO or a device under the listing's name, a file too long for the
// run-time library's 32-bit lengths, and a file that changes after it was loaded. Each is
// refused at once with the run-time library's error number, or, for the last, leaves the
// loaded tree as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/shortstr.h"
#include "filehold.h"
#include "hostile.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using hostile::Items;
using hostile::Load;
using hostile::ModuleName;
using hostile::ScratchDir;
using hostile::WriteFile;

const char* const Listing = "a.txt,1,00000001,\\,one\r\nb.txt,2,00000002,\\sub\\,two\r\n";

void ExpectRefused(const std::filesystem::path& path, int error) {
  const auto loaded = Load(path);
  EXPECT_FALSE(loaded.ok) << path;
  EXPECT_EQ(loaded.plugin->code, error) << path;
  EXPECT_EQ(Std(loaded.plugin->detail), Std(loaded.plugin->fileName)) << path;
  EXPECT_EQ(loaded.plugin->dirs.Count(), 1) << "the root alone";
  EXPECT_LT(loaded.seconds, 5.0) << path;
}

TEST(HostileFileTest, MissingFileIsRefusedWithItsErrorNumber) {
  ScratchDir dir;
  ExpectRefused(dir / "missing.csv", ENOENT);
  ExpectRefused(dir / "no-such-dir" / "list.csv", ENOENT);
}

TEST(HostileFileTest, ChangesAfterTheLoadDoNotShow) {
  // The loader reads the whole file and closes it: what happens to it later is not seen.
  ScratchDir dir;
  WriteFile(dir / "list.csv", Listing);
  const auto loaded = Load(dir / "list.csv");
  ASSERT_TRUE(loaded.ok) << loaded.plugin->code;
  ListingPlugin& plugin = *loaded.plugin;

  WriteFile(dir / "list.csv", "other.txt,9,00000009,\\,changed\r\n");
  auto root = Items(plugin);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0].name, "a.txt");
  EXPECT_EQ(root[0].description, "[00000001] one");

  std::filesystem::resize_file(dir / "list.csv", 0);
  std::filesystem::remove(dir / "list.csv");
  ASSERT_TRUE(plugin.ChangeDir(S("sub")));
  const auto sub = Items(plugin);
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub[0].description, "[00000002] two");
  EXPECT_STREQ(plugin.hostFileText, ModuleName(dir / "list.csv").c_str());
}

TEST(HostileFileTest, LockedFileIsRefused) {
  // The loader opens the listing so that nobody else may read or write it meanwhile, which
  // fails while another program has it open.
  ScratchDir dir;
  WriteFile(dir / "list.csv", Listing);
  for (bool exclusive : {false, true}) {
    const FileHold hold((dir / "list.csv").string(), exclusive);
    ASSERT_TRUE(hold.Holds());
    ExpectRefused(dir / "list.csv", EACCES);
  }
  EXPECT_TRUE(Load(dir / "list.csv").ok) << "loads once the file is free";
}

TEST(HostileFileTest, DirectoryIsRefused) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "folder.csv");
  ExpectRefused(dir / "folder.csv", EACCES);
}

#if !defined(_WIN32)

TEST(HostileFileTest, DanglingLinkIsAMissingFile) {
  // The file is gone between the host's name test and the load.
  ScratchDir dir;
  WriteFile(dir / "gone.txt", Listing);
  std::filesystem::create_symlink(dir / "gone.txt", dir / "list.csv");
  std::filesystem::remove(dir / "gone.txt");
  ExpectRefused(dir / "list.csv", ENOENT);
}

TEST(HostileFileTest, FifoAndDevicesAreRefusedWithoutWaiting) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.csv");
  std::filesystem::create_symlink("/dev/null", dir / "null.csv");
  for (const char* name : {"pipe.csv", "zero.csv", "null.csv"}) {
    ExpectRefused(dir / name, EACCES);
  }
  ExpectRefused("/dev/zero", EACCES);
  ExpectRefused("/dev/null", EACCES);
}

TEST(HostileFileTest, FileLongerThan2GiBIsRefused) {
  ScratchDir dir;
  WriteFile(dir / "huge.csv", Listing);
  // Sparse: no disk space is taken.
  std::filesystem::resize_file(dir / "huge.csv", 2147483648ull);
  ExpectRefused(dir / "huge.csv", EFBIG);
}

TEST(HostileFileTest, UnreadableFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  ScratchDir dir;
  WriteFile(dir / "list.csv", Listing);
  std::filesystem::permissions(dir / "list.csv", std::filesystem::perms::none);
  ExpectRefused(dir / "list.csv", EACCES);
}

#endif

}  // namespace
