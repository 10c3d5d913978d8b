// The platform's low-level file services: reading, share modes, names in Windows form, and
// the files that can't be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/textfile.h"
#include "platform/platform.h"
#include "support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <fcntl.h>
#include <share.h>
#include <sys/stat.h>

// The module declares the run-time library's flag values itself; on Windows they must be the
// library's own.
static_assert(OpenAccessMask == (_O_RDONLY | _O_WRONLY | _O_RDWR) && OpenWriteOnly == _O_WRONLY &&
              OpenReadWrite == _O_RDWR && _O_RDONLY == 0);
// These flags are combined bit by bit, so a value that differed from the library's would open
// files in another mode without any compile error.
static_assert(OpenAppend == _O_APPEND && OpenCreate == _O_CREAT && OpenTruncate == _O_TRUNC &&
              OpenExclusive == _O_EXCL && OpenBinary == _O_BINARY);
// The share modes go to the open call as plain numbers, so nothing but this check would notice a
// difference.
static_assert(ShareDenyReadWrite == _SH_DENYRW && ShareDenyWrite == _SH_DENYWR &&
              ShareDenyRead == _SH_DENYRD && ShareDenyNone == _SH_DENYNO);
static_assert(PermissionRead == _S_IREAD && PermissionWrite == _S_IWRITE);
#endif

namespace {

// Converted to int once here, so that the tables and loops below can hold them without a cast at
// each use.
constexpr int ReadOnly = static_cast<int>(OpenReadOnlyBinary);
constexpr int DenyReadWrite = static_cast<int>(ShareDenyReadWrite);
constexpr int DenyWrite = static_cast<int>(ShareDenyWrite);
constexpr int DenyNone = static_cast<int>(ShareDenyNone);
constexpr int Permission = static_cast<int>(PermissionReadWrite);

// Gives a handle that the caller must close, or a negative number, with the reason in
// PlatformErrno.
int OpenShared(const std::string& name, int share) {
  return PlatformOpen(name.c_str(), ReadOnly, share, Permission);
}

// The reads continue from the file position: after 5 bytes it is 5, and the seek to 6 skips the
// blank. Asking for 16 bytes there gives the 5 that are left, and the next read gives 0 for the
// end of the file.
TEST(PlatformFilesTest, ReadsSeeksAndMeasuresAFile) {
  TempFile temp("hello world");
  const int handle = OpenShared(temp.Name(), DenyWrite);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(PlatformFileLength(handle), 11);
  char text[16] = {};
  EXPECT_EQ(PlatformRead(handle, text, 5), 5);
  EXPECT_EQ(std::string(text, 5), "hello");
  EXPECT_EQ(PlatformSeek(handle, 6), 6);
  EXPECT_EQ(PlatformRead(handle, text, sizeof text), 5);
  EXPECT_EQ(std::string(text, 5), "world");
  EXPECT_EQ(PlatformRead(handle, text, sizeof text), 0);
  // Reaching the end isn't final: after a seek back the handle reads again.
  EXPECT_EQ(PlatformSeek(handle, 0), 0);
  EXPECT_EQ(PlatformRead(handle, text, 1), 1);
  EXPECT_EQ(text[0], 'h');
  EXPECT_EQ(PlatformClose(handle), 0);
}

// Reads at an offset give the bytes from there, fewer at the end of the file, none beyond it.
TEST(PlatformFilesTest, ReadsAtAnOffset) {
  TempFile temp("hello world");
  const int handle = OpenShared(temp.Name(), DenyWrite);
  ASSERT_GE(handle, 0);
  char text[16] = {};
  EXPECT_EQ(PlatformReadAt(handle, 6, text, 3), 3);
  EXPECT_EQ(std::string(text, 3), "wor");
  // Going back to 0 after a read at 6 shows that the offset given decides, not where the last read
  // stopped.
  EXPECT_EQ(PlatformReadAt(handle, 0, text, 5), 5);
  EXPECT_EQ(std::string(text, 5), "hello");
  // The file has 11 bytes, so 3 remain from offset 8 although 16 are asked for.
  EXPECT_EQ(PlatformReadAt(handle, 8, text, sizeof text), 3);
  EXPECT_EQ(std::string(text, 3), "rld");
  EXPECT_EQ(PlatformReadAt(handle, 11, text, sizeof text), 0);
  EXPECT_EQ(PlatformReadAt(handle, 40, text, sizeof text), 0);
  EXPECT_EQ(PlatformClose(handle), 0);
}

TEST(PlatformFilesTest, AMissingFileFailsWithNoEntry) {
  TempFile temp("x");
  // One name is missing in a directory that exists, the other lies in a directory that doesn't
  // exist; both must give the same error.
  const std::string missing[] = {temp.Name() + ".missing",
                                 (temp.Path().parent_path() / "missing" / "list.csv").string()};
  for (const std::string& name : missing) {
    EXPECT_LT(OpenShared(name, DenyWrite), 0) << name;
    // Read right after the failed open, before another call can change it.
    EXPECT_EQ(PlatformErrno(), PlatformErrNoEntry) << name;
  }
  // OpenRead returns 0 for success, so an error code has to differ from 0.
  EXPECT_GT(PlatformErrNoEntry, 0);
}

TEST(PlatformFilesTest, ShareModesExcludeEachOther) {
  const struct {
    int first;
    int second;
    bool secondOpens;
  } cases[] = {
      {DenyWrite, DenyWrite, true},          {DenyNone, DenyNone, true},
      {DenyReadWrite, DenyWrite, false},     {DenyWrite, DenyReadWrite, false},
      {DenyReadWrite, DenyReadWrite, false},
#ifdef _WIN32
      {DenyReadWrite, DenyNone, false},  // without a deny mode of its own: only on Windows
#endif
  };
  TempFile temp("shared");
  for (const auto& c : cases) {
    const int first = OpenShared(temp.Name(), c.first);
    ASSERT_GE(first, 0);
    // Both handles belong to this one process, so the modes must exclude each other even there and
    // not just between programs.
    const int second = OpenShared(temp.Name(), c.second);
    EXPECT_EQ(second >= 0, c.secondOpens) << c.first << " " << c.second;
    if (second >= 0) {
      PlatformClose(second);
    } else {
      EXPECT_EQ(PlatformErrno(), PlatformErrAccess) << c.first << " " << c.second;
    }
    PlatformClose(first);
    // The second mode must work once the first handle is closed, also where it was refused before;
    // a lock left behind would show here.
    const int again = OpenShared(temp.Name(), c.second);  // the first one let go
    EXPECT_GE(again, 0);
    PlatformClose(again);
  }
}

// OpenRead returns the error code itself, with 0 for success. Bind alone doesn't touch the file's
// lock: the second object is bound while the first is open, and only its OpenRead fails.
TEST(PlatformFilesTest, AnOpenReadTextFileKeepsOthersOut) {
  TempFile temp("line\r\n");
  TextFile file;
  file.Bind(S(temp.Name()));
  ASSERT_EQ(file.OpenRead(LineEndCRLF), 0);
  TextFile other;
  other.Bind(S(temp.Name()));
  EXPECT_EQ(other.OpenRead(LineEndCRLF), PlatformErrAccess);
  EXPECT_GT(PlatformErrAccess, 0);
  // A refused open leaves no handle behind, and the same object can be opened later without
  // another Bind.
  EXPECT_EQ(other.handle, -1);
  file.Close();
  EXPECT_EQ(other.OpenRead(LineEndCRLF), 0);
  other.Close();
}

TEST(PlatformFilesTest, ADirectoryIsRefusedWithAccessDenied) {
  TempFile temp("x");
  const std::string directory = temp.Path().parent_path().string();
  // POSIX lets a directory be opened for reading, so there the refusal has to come from
  // PlatformOpen itself, whatever the share mode.
  for (int share : {DenyReadWrite, DenyWrite, DenyNone}) {
    EXPECT_LT(OpenShared(directory, share), 0);
    EXPECT_EQ(PlatformErrno(), PlatformErrAccess);
  }
}

#ifndef _WIN32
// Windows form of a POSIX path: backslashes, optionally behind a drive.
std::string Backslashed(const std::string& path, const std::string& drive) {
  std::string text = drive + path;
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

// C: in either case stands for the whole file system, and any other drive holds no files, so its
// names fail with ENOENT. A plain POSIX path still works unchanged.
TEST(PlatformFilesTest, WindowsNamesMapToPosixPaths) {
  TempFile temp("abc");
  const std::string path = temp.Name();
  const struct {
    std::string name;
    int error;  // 0: opens
  } cases[] = {
      {path, 0},
      {Backslashed(path, ""), 0},
      {Backslashed(path, "C:"), 0},
      {Backslashed(path, "c:"), 0},
      {Backslashed(path, "D:"), ENOENT},
      {Backslashed(path, "z:"), ENOENT},
      {Backslashed(path + "x", "C:"), ENOENT},
  };
  for (const auto& c : cases) {
    const int handle = OpenShared(c.name, DenyWrite);
    if (c.error == 0) {
      EXPECT_GE(handle, 0) << c.name;
      // The length of 3 shows that the name led to the right file and not merely to one that
      // opens.
      EXPECT_EQ(PlatformFileLength(handle), 3) << c.name;
      PlatformClose(handle);
    } else {
      EXPECT_LT(handle, 0) << c.name;
      EXPECT_EQ(PlatformErrno(), c.error) << c.name;
    }
  }
}

TEST(PlatformFilesTest, AnExclusiveOpenExcludesAnotherLockHolder) {
  TempFile temp("abc");
  const int exclusive = OpenShared(temp.Name(), DenyReadWrite);
  ASSERT_GE(exclusive, 0);
  // Opened directly, past the platform layer, so this handle starts without a lock. A flock
  // belongs to the open file and not to the process, which is why the two handles can conflict
  // within one test.
  const int mine = open(temp.Name().c_str(), O_RDONLY);
  ASSERT_GE(mine, 0);
  // LOCK_NB makes a conflict fail at once; without it the call would wait for a handle that this
  // same thread holds.
  EXPECT_NE(flock(mine, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  PlatformClose(exclusive);
  // Now the test holds a shared lock: a reader that denies writing may share it, an
  // exclusive one may not.
  ASSERT_EQ(flock(mine, LOCK_SH | LOCK_NB), 0);
  EXPECT_LT(OpenShared(temp.Name(), DenyReadWrite), 0);
  // The lock conflict must arrive as EACCES, the code for a refused share mode, and not as the
  // EWOULDBLOCK that flock gives.
  EXPECT_EQ(PlatformErrno(), EACCES);
  const int reader = OpenShared(temp.Name(), DenyWrite);
  EXPECT_GE(reader, 0);
  PlatformClose(reader);
  close(mine);
}

TEST(PlatformFilesTest, AFifoIsRefusedWithoutWaiting) {
  TempFile temp("x");
  const std::string fifo = (temp.Path().parent_path() / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A plain open of a FIFO for reading waits until a writer comes. There is none here, so an open
  // that waited would hang the test instead of failing it.
  for (int flags : {ReadOnly, static_cast<int>(OpenReadWriteBinary), 0x8001}) {
    EXPECT_LT(PlatformOpen(fifo.c_str(), flags, DenyWrite, Permission), 0);
    EXPECT_EQ(PlatformErrno(), EACCES);
  }
}

TEST(PlatformFilesTest, AFileBeyondTwoGigabytesIsTooLarge) {
  TempFile temp("");
  const struct {
    off_t length;
    int error;
  } cases[] = {{INT32_MAX, 0}, {static_cast<off_t>(INT32_MAX) + 1, EFBIG}};
  // 2147483647 is the largest length that a 32-bit int can report, so a file one byte longer is
  // refused when it is opened. The table casts to off_t before adding 1, since the sum would
  // overflow an int.
  for (const auto& c : cases) {
    // truncate makes the file longer without writing data, so this costs almost no space where
    // sparse files exist; where it fails, the test is skipped.
    if (truncate(temp.Name().c_str(), c.length) != 0) GTEST_SKIP() << "no sparse files here";
    const int handle = OpenShared(temp.Name(), DenyWrite);
    if (c.error == 0) {
      ASSERT_GE(handle, 0);
      EXPECT_EQ(PlatformFileLength(handle), INT32_MAX);
      PlatformClose(handle);
    } else {
      EXPECT_LT(handle, 0);
      EXPECT_EQ(PlatformErrno(), c.error);
    }
  }
}
#endif

}  // namespace
