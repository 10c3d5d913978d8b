/*
 * Reads files on several threads and computes their CRC-32. Add appends jobs to the slots, the
 * threads take short runs of them in Work, and Wait hands out results by index. One mutex guards
 * the queue and the done flags; a job's own fields belong to the thread that took it until done is
 * set. Close must follow the last Add, because the threads end once the queue is closed and empty.
 */
#include "host/filesums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <new>
#include <system_error>

namespace {

// 4294967296 bytes; the largest size still read is one less, the most that 32 bits can count.
constexpr uint64_t SizeLimit = uint64_t{1} << 32;

bool SameTime(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

// The members are set in the order of their declaration, so owned is ready when bytes and size are
// chosen from it. bytes may point at fallback inside the object itself, so a buffer is passed by
// reference and must not be moved.
ChecksumPool::ReadBuffer::ReadBuffer()
    : owned(new (std::nothrow) unsigned char[ReadSize]),
      bytes(owned ? owned.get() : fallback),
      size(owned ? ReadSize : sizeof fallback) {}

uint32_t Crc32(uint32_t crc, const void* bytes, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(bytes), length));
}

unsigned DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

ChecksumPool::ChecksumPool(int rootFd, unsigned threads, const std::atomic<bool>& stop)
    : rootFd_(rootFd), stop_(stop) {
  // threads_ is declared last, so the mutex, the conditions and the queue already exist when the
  // first thread starts.
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads; with none, Wait reads the files itself
    }
  }
}

// Closing does not drop waiting jobs: the threads still work off the queue before join returns.
// With the stop flag set, the reads end early as Interrupted.
ChecksumPool::~ChecksumPool() {
  Close();
  for (std::thread& thread : threads_) thread.join();
}

void ChecksumPool::Add(std::vector<FileJob>& jobs) {
  uint64_t files = 0;
  uint64_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (FileJob& job : jobs) {
      if (job.read) {
        ++files;
        bytes += job.sizeFound;
      }
      slots_.push_back(Slot{std::move(job)});
    }
  }
  jobs.clear();
  filesAdded_ += files;
  bytesAdded_ += bytes;
  jobAdded_.notify_all();
}

void ChecksumPool::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  jobAdded_.notify_all();
  jobDone_.notify_all();
}

const FileJob* ChecksumPool::Wait(size_t index, std::chrono::milliseconds wait, bool& finished) {
  // Without threads the caller does the work here, and this may take longer than the wait it asked
  // for.
  if (threads_.empty()) DoNext();
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ready = [&] {
    return (index < slots_.size() && slots_[index].done) || (closed_ && index >= slots_.size());
  };
  // Do notifies only when this slot is in the run it finished, so one caller at a time may wait.
  // It is set under the lock before the test of ready, so an ending in between is not missed.
  waitingFor_ = index;
  jobDone_.wait_for(lock, wait, ready);
  finished = closed_ && index >= slots_.size();
  if (index < slots_.size() && slots_[index].done) return &slots_[index].job;
  return nullptr;
}

// The next few jobs no thread has taken: a share of those waiting, at most MostTaken, so
// that the threads meet at the lock seldom and still end together.
// The next few jobs no thread has taken: a share of those waiting, at most MostTaken, so
// that the threads meet at the lock seldom and still end together.
bool ChecksumPool::TakeJobs(Taken& taken) {
  const size_t waiting = slots_.size() - next_;
  if (waiting == 0) return false;
  const size_t share = waiting / (threads_.size() + 1);
  // With 4 threads, 40 waiting jobs give a share of 40 / 5 = 8, 200 give 40, cut to 16, and 3 give
  // 0, raised to 1.
  taken.count = share < 1 ? 1 : share > MostTaken ? MostTaken : share;
  taken.first = next_;
  for (size_t i = 0; i < taken.count; ++i) taken.slots[i] = &slots_[next_ + i];
  next_ += taken.count;
  return true;
}

void ChecksumPool::Work() {
  ReadBuffer buffer;
  for (;;) {
    Taken taken;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobAdded_.wait(lock, [&] { return next_ < slots_.size() || closed_; });
      // The wait ended with jobs to take or with the queue closed, so finding none here means
      // there is no more work.
      if (!TakeJobs(taken)) return;
    }
    Do(taken, buffer);
  }
}

void ChecksumPool::DoNext() {
  Taken taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!TakeJobs(taken)) return;
  }
  ReadBuffer buffer;
  Do(taken, buffer);
}

// The slots stay where they are while others are added, so they are read and written
// outside the lock; only their done flags are the lock's.
void ChecksumPool::Do(const Taken& taken, ReadBuffer& buffer) {
  for (size_t i = 0; i < taken.count; ++i) {
    FileJob& job = taken.slots[i]->job;
    if (!job.read) continue;
    ReadOne(job, buffer);
    filesDone_ += 1;
  }
  bool awaited = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting done under the lock also makes the results, written outside it, visible to the
    // caller of Wait.
    for (size_t i = 0; i < taken.count; ++i) taken.slots[i]->done = true;
    awaited = waitingFor_ >= taken.first && waitingFor_ < taken.first + taken.count;
  }
  if (awaited) jobDone_.notify_all();
}

void ChecksumPool::ReadOne(FileJob& job, ReadBuffer& buffer) {
  // The path may have changed since it was found: O_NOFOLLOW refuses a link in its last part with
  // ELOOP, and O_NONBLOCK keeps a FIFO from blocking the open until fstat shows that it is no
  // regular file.
  const int fd =
      openat(rootFd_, job.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    job.error = errno;
    job.outcome = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? ReadOutcome::Missing
                                                                        : ReadOutcome::Failed;
    return;
  }
  struct stat before;
  if (fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
    job.outcome = ReadOutcome::Missing;
    close(fd);
    return;
  }
  const uint64_t size = static_cast<uint64_t>(before.st_size);
  job.size = size;
  job.mtime = before.st_mtim.tv_sec;
  if (job.hasExpectedSize && size != job.expectedSize) {
    job.outcome = ReadOutcome::OtherSize;
  } else if (size >= SizeLimit) {
    job.outcome = ReadOutcome::TooLarge;
  } else {
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    uint32_t crc = Crc32(0, nullptr, 0);
    uint64_t total = 0;
    job.outcome = ReadOutcome::Read;
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) {
        job.outcome = ReadOutcome::Interrupted;
        break;
      }
      const ssize_t got = read(fd, buffer.bytes, buffer.size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        job.error = errno;
        job.outcome = ReadOutcome::Failed;
        break;
      }
      if (got == 0) break;
      crc = Crc32(crc, buffer.bytes, static_cast<size_t>(got));
      total += static_cast<uint64_t>(got);
      bytesDone_ += static_cast<uint64_t>(got);
    }
    struct stat after;
    // Three signs of a change: the bytes read differ from the first size, the size differs now, or
    // the modification time moved. Failed and Interrupted keep their own outcome.
    if (job.outcome == ReadOutcome::Read &&
        (fstat(fd, &after) != 0 || total != size || static_cast<uint64_t>(after.st_size) != size ||
         !SameTime(before, after))) {
      job.outcome = ReadOutcome::Changed;
    }
    // After any outcome but Read this may cover only a part of the file.
    job.checksum = crc;
  }
  close(fd);
}
