#include "host/filesums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <new>
#include <system_error>

namespace {

// Big enough that a read costs little per byte, small enough for a cache of every core.
constexpr size_t ReadSize = 256 * 1024;
constexpr uint64_t SizeLimit = uint64_t{1} << 32;
constexpr size_t MostTaken = 16;

bool SameTime(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* bytes, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(bytes), length));
}

unsigned DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

ChecksumPool::ChecksumPool(int rootFd, unsigned threads, const std::atomic<bool>& stop)
    : rootFd_(rootFd), stop_(stop) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads; with none, Wait reads the files itself
    }
  }
}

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
  if (threads_.empty()) DoNext();
  std::unique_lock<std::mutex> lock(mutex_);
  const auto ready = [&] {
    return (index < slots_.size() && slots_[index].done) || (closed_ && index >= slots_.size());
  };
  waitingFor_ = index;
  jobDone_.wait_for(lock, wait, ready);
  finished = closed_ && index >= slots_.size();
  if (index < slots_.size() && slots_[index].done) return &slots_[index].job;
  return nullptr;
}

// The next few jobs no thread has taken: a share of those waiting, at most MostTaken, so
// that the threads meet at the lock seldom and still end together.
bool ChecksumPool::TakeJobs(size_t& first, size_t& count) {
  const size_t waiting = slots_.size() - next_;
  if (waiting == 0) return false;
  const size_t share = waiting / (threads_.size() + 1);
  count = share < 1 ? 1 : share > MostTaken ? MostTaken : share;
  first = next_;
  next_ += count;
  return true;
}

void ChecksumPool::Work() {
  std::vector<unsigned char> buffer(ReadSize);
  for (;;) {
    size_t first = 0;
    size_t count = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobAdded_.wait(lock, [&] { return next_ < slots_.size() || closed_; });
      if (!TakeJobs(first, count)) return;
    }
    Do(first, count, buffer);
  }
}

void ChecksumPool::DoNext() {
  size_t first = 0;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!TakeJobs(first, count)) return;
  }
  std::vector<unsigned char> buffer(ReadSize);
  Do(first, count, buffer);
}

// The slots stay where they are while others are added, so they are read and written
// outside the lock; only their done flags are the lock's.
void ChecksumPool::Do(size_t first, size_t count, std::vector<unsigned char>& buffer) {
  std::vector<Slot*> slots;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = first; i < first + count; ++i) slots.push_back(&slots_[i]);
  }
  for (Slot* slot : slots) {
    if (!slot->job.read) continue;
    ReadOne(slot->job, buffer);
    filesDone_ += 1;
  }
  bool awaited = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Slot* slot : slots) slot->done = true;
    awaited = waitingFor_ >= first && waitingFor_ < first + count;
  }
  if (awaited) jobDone_.notify_all();
}

void ChecksumPool::ReadOne(FileJob& job, std::vector<unsigned char>& buffer) {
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
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        job.error = errno;
        job.outcome = ReadOutcome::Failed;
        break;
      }
      if (got == 0) break;
      crc = Crc32(crc, buffer.data(), static_cast<size_t>(got));
      total += static_cast<uint64_t>(got);
      bytesDone_ += static_cast<uint64_t>(got);
    }
    struct stat after;
    if (job.outcome == ReadOutcome::Read &&
        (fstat(fd, &after) != 0 || total != size || static_cast<uint64_t>(after.st_size) != size ||
         !SameTime(before, after))) {
      job.outcome = ReadOutcome::Changed;
    }
    job.checksum = crc;
  }
  close(fd);
}
