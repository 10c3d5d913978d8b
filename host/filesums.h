// Files read and checksummed (CRC-32, as zlib computes it) on a number of threads, while
// the jobs are still being added; the results are taken in the order the jobs were added.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a reading thread found, besides the checksum.
enum class ReadOutcome {
  Read,        // size, checksum and mtime hold
  NotRead,     // the job asked for no reading
  Missing,     // no such file, or not a regular file any more
  Failed,      // open or read failed: error holds the error number
  TooLarge,    // 4 GiB or more: not read
  OtherSize,   // its size is not the one expected: not read
  Changed,     // its size or time changed while it was read
  Interrupted  // the stop flag was set
};

struct FileJob {
  std::string path;  // relative to the top folder
  bool read = true;  // false: a place in the order only, nothing to read
  bool hasExpectedSize = false;
  uint64_t expectedSize = 0;
  size_t nameAt = 0;       // where the file's name begins in path
  uint64_t sizeFound = 0;  // the size when it was found, for the count of bytes to read
  std::string note;        // for the caller: why it is not read, for instance
  int category = 0;        // for the caller

  ReadOutcome outcome = ReadOutcome::NotRead;
  int error = 0;
  uint64_t size = 0;
  uint32_t checksum = 0;
  int64_t mtime = 0;  // seconds since 1970
};

// The CRC-32 of the common kind (zip, PNG) as zlib's crc32_z computes it.
uint32_t Crc32(uint32_t crc, const void* bytes, size_t length);

class ChecksumPool {
 public:
  // Reads relative to rootFd, which must stay open while the pool lives.
  ChecksumPool(int rootFd, unsigned threads, const std::atomic<bool>& stop);
  ~ChecksumPool();
  ChecksumPool(const ChecksumPool&) = delete;
  ChecksumPool& operator=(const ChecksumPool&) = delete;

  // Adds the jobs, emptying the vector.
  void Add(std::vector<FileJob>& jobs);
  // No more jobs will be added.
  void Close();
  // The job at index once it is done; null when it is not done within the wait, or when
  // there is no such job and no more will come (finished is then set).
  const FileJob* Wait(size_t index, std::chrono::milliseconds wait, bool& finished);

  uint64_t FilesAdded() const { return filesAdded_.load(); }
  uint64_t BytesAdded() const { return bytesAdded_.load(); }
  uint64_t FilesDone() const { return filesDone_.load(); }
  uint64_t BytesDone() const { return bytesDone_.load(); }

 private:
  struct Slot {
    FileJob job;
    bool done = false;
  };
  static constexpr size_t MostTaken = 16;
  // Jobs that one thread took at once.
  struct Taken {
    size_t first = 0;
    size_t count = 0;
    Slot* slots[MostTaken];
  };
  // What a thread reads into: big enough that a read costs little per byte, small enough
  // for a cache of every core; a small one when memory is short.
  struct ReadBuffer {
    static constexpr size_t ReadSize = 256 * 1024;
    ReadBuffer();
    std::unique_ptr<unsigned char[]> owned;
    unsigned char fallback[4096];
    unsigned char* bytes;
    size_t size;
  };
  void Work();
  bool TakeJobs(Taken& taken);
  // Takes the next jobs that no thread has taken, if any, and does them.
  void DoNext();
  void Do(const Taken& taken, ReadBuffer& buffer);
  void ReadOne(FileJob& job, ReadBuffer& buffer);

  const int rootFd_;
  const std::atomic<bool>& stop_;
  std::mutex mutex_;
  std::condition_variable jobAdded_;
  std::condition_variable jobDone_;
  std::deque<Slot> slots_;  // grows at the end only: its elements stay where they are
  size_t next_ = 0;         // the first slot no thread has taken
  size_t waitingFor_ = 0;   // the slot whose end the caller of Wait waits for
  bool closed_ = false;
  std::atomic<uint64_t> filesAdded_{0};
  std::atomic<uint64_t> bytesAdded_{0};
  std::atomic<uint64_t> filesDone_{0};
  std::atomic<uint64_t> bytesDone_{0};
  std::vector<std::thread> threads_;
};

// The number of reading threads when none is asked for: the number of cores.
unsigned DefaultJobs();
