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

void ChecksumPool::Add(FileJob job) {
  const bool toRead = job.read;
  const uint64_t bytes = job.sizeFound;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.push_back(Slot{std::move(job)});
  }
  if (toRead) {
    filesAdded_ += 1;
    bytesAdded_ += bytes;
  }
  jobAdded_.notify_one();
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
  jobDone_.wait_for(lock, wait, ready);
  finished = closed_ && index >= slots_.size();
  if (index < slots_.size() && slots_[index].done) return &slots_[index].job;
  return nullptr;
}

void ChecksumPool::Work() {
  std::vector<unsigned char> buffer;
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobAdded_.wait(lock, [&] { return next_ < slots_.size() || closed_; });
      if (next_ >= slots_.size()) return;
      slot = &slots_[next_++];
    }
    Do(*slot, buffer);
  }
}

void ChecksumPool::DoNext() {
  Slot* slot = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ >= slots_.size()) return;
    slot = &slots_[next_++];
  }
  std::vector<unsigned char> buffer;
  Do(*slot, buffer);
}

void ChecksumPool::Do(Slot& slot, std::vector<unsigned char>& buffer) {
  if (slot.job.read) {
    if (buffer.empty()) buffer.resize(ReadSize);
    ReadOne(slot.job, buffer);
    filesDone_ += 1;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.done = true;
  }
  jobDone_.notify_all();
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
