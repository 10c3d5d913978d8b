// Address space for the block pool: a PROT_NONE mapping that is made readable and writable
// in parts. Committed parts are marked for transparent huge pages while those come cheap, so
// that a large listing fills its records with a few hundred faults instead of a few hundred
// thousand.
//
// A large page is cheap when the system has one at hand: clearing 2 MiB of memory that was in
// use a moment ago takes a fraction of a millisecond, several times less than 512 small pages
// cost. Where it must first assemble the page from memory it has not used for a while (a
// virtual machine that handed that memory back to its host, a first use after boot), the
// same page costs some ten milliseconds, ten times the small pages, which mostly come from
// memory freed just before. Which of the two the system does cannot be asked beforehand, so
// the worker times the ranges it makes ready in large pages: when these cost more than small
// pages would have, on an average over the last ones, the ranges committed during the next
// second get small pages, and then large ones are tried again.
//
// What a thread commits itself, 2 MiB or more (the first chunk of a load, the steps of a
// growing array, the host's item array of a directory of a million entries, 366 MB), is made
// ready range by range on that thread, each range judged the same way: the first large page of
// a load is judged before the worker's, and where large pages turn dear halfway through a
// block, the rest of it gets small ones, where one block could take seconds otherwise.
//
// The kernel clears every fresh page before it is used, and for a big listing that is a
// large share of the load. Pages that the pool says it will commit soon are therefore made
// ready by a worker thread, beside the thread that fills the pages before them. The worker
// holds no state of the pool: it only commits and populates ranges handed to it, and any
// range that is decommitted or released is first taken out of its hands.
//
// Giving a large reservation back costs as much again as filling it, a walk over all its
// pages: the worker unmaps those too, beside the thread that gave them back (the notes that
// sorted a million entries, 43 MB, went back in some 6 ms on the loading thread). Until then
// the system keeps the room mapped, so that nothing else is placed there.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace {

struct Range {
  char* at;
  size_t bytes;
};

bool Overlap(const Range& range, const char* at, size_t bytes) {
  return range.at < at + bytes && at < range.at + range.bytes;
}

// The system puts a new mapping right below the lowest ones before it, so the room above a
// mapping is mostly taken, and the room below it goes to the next mapping. Reservations that
// are to follow each other at rising addresses start this far below the others.
constexpr uintptr_t RoomAbove = sizeof(void*) >= 8 ? uintptr_t{64} << 30 : 0;

void* Reserve(void* wanted, size_t bytes) {
  void* at = mmap(wanted, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return at == MAP_FAILED ? nullptr : at;
}

// ---- Large or small pages

// What populating a MiB in small pages costs, in CPU time: where large pages cost more, they
// do not pay.
constexpr int64_t SmallPagesNanosPerMiB = 500000;
// Large pages are judged by the average cost of the last ranges made ready in them, in which
// the newest one weighs 1 / LargePagesWeight: a single dear page among cheap ones does not
// turn them off, a run of dear ones does.
constexpr int64_t LargePagesWeight = 16;
// How long small pages are used then: the system's stock of ready memory changes over
// seconds, not from one range to the next.
constexpr int64_t SmallPagesNanos = 1000000000;

std::atomic<int64_t> smallPagesUntil{0};  // on the monotonic clock, in nanoseconds
int64_t largePagesNanosPerMiB = 0;        // the average, under judgeLock
pthread_mutex_t judgeLock = PTHREAD_MUTEX_INITIALIZER;

int64_t Nanos(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool LargePagesPay() {
  return Nanos(CLOCK_MONOTONIC) >= smallPagesUntil.load(std::memory_order_relaxed);
}

// Called with the CPU time that making a range ready in large pages took.
void JudgeLargePages(size_t bytes, int64_t nanos) {
  const size_t mib = bytes >> 20;
  if (mib == 0) return;
  const int64_t perMiB = nanos / static_cast<int64_t>(mib);
  pthread_mutex_lock(&judgeLock);
  largePagesNanosPerMiB += (perMiB - largePagesNanosPerMiB) / LargePagesWeight;
  const bool dear = largePagesNanosPerMiB > SmallPagesNanosPerMiB;
  if (dear) largePagesNanosPerMiB = 0;  // judged afresh when they are tried again
  pthread_mutex_unlock(&judgeLock);
  if (dear) {
    smallPagesUntil.store(Nanos(CLOCK_MONOTONIC) + SmallPagesNanos, std::memory_order_relaxed);
  }
}

// The mark for large or small pages is only a hint. A range is marked either way, since a
// range committed again would otherwise keep the mark of its commit before.
void MarkPages(void* at, size_t bytes, bool large) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  madvise(at, bytes, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
}

bool Commit(void* at, size_t bytes, bool large) {
  if (mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) return false;
  MarkPages(at, bytes, large);
  return true;
}

// ---- The worker and what it shares with the thread that asks, under the lock

constexpr int QueueLength = 4;  // a request that finds no room is dropped: it is a hint

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t workQueued = PTHREAD_COND_INITIALIZER;  // or the worker is to stop
pthread_cond_t rangeDone = PTHREAD_COND_INITIALIZER;
Range queue[QueueLength];
int queued = 0;
// Ranges the worker has committed and not yet been asked to commit: committing one again
// would only wait for the address space lock that the worker holds while it populates.
Range committed[QueueLength];
int committedCount = 0;
// Reservations given back and not yet unmapped, in the order in which they came.
constexpr int ReleaseLength = 8;  // a release that finds no room is done by the caller
constexpr size_t LeastReleasedAside = size_t{1} << 20;
Range releasing[ReleaseLength];
int releasingCount = 0;
bool busy = false;  // the worker has a range in hand
Range inHand{};     // and that one
bool stopping = false;
bool running = false;
std::atomic<bool> populating{true};  // false once the system turns populating down
pthread_t worker;

// The lists of ranges, queue and committed, with the lock held.

// The position of the range in ranges[0..count), or -1.
int IndexOf(const Range* ranges, int count, const char* at, size_t bytes) {
  for (int i = 0; i < count; ++i) {
    if (ranges[i].at == at && ranges[i].bytes == bytes) return i;
  }
  return -1;
}

// Takes the range at index out; the ones after it keep their order.
Range RemoveAt(Range* ranges, int& count, int index) {
  const Range removed = ranges[index];
  for (int i = index + 1; i < count; ++i) ranges[i - 1] = ranges[i];
  --count;
  return removed;
}

// Takes the range out where it is there; whether it was.
bool Remove(Range* ranges, int& count, const char* at, size_t bytes) {
  const int found = IndexOf(ranges, count, at, bytes);
  if (found >= 0) RemoveAt(ranges, count, found);
  return found >= 0;
}

void DropOverlapping(Range* ranges, int& count, const char* at, size_t bytes) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (!Overlap(ranges[i], at, bytes)) ranges[kept++] = ranges[i];
  }
  count = kept;
}

void NoteCommitted(const Range& range) {
  pthread_mutex_lock(&lock);
  // The oldest is forgotten: it is committed again when asked, harmlessly.
  if (committedCount == QueueLength) RemoveAt(committed, committedCount, 0);
  committed[committedCount++] = range;
  pthread_mutex_unlock(&lock);
}

// With the lock held: whether the range is queued or made ready already. The pool asks for
// the chunks after each chunk it opens, so most ranges are asked for more than once.
bool AskedBefore(const char* at, size_t bytes) {
  return IndexOf(queue, queued, at, bytes) >= 0 ||
         IndexOf(committed, committedCount, at, bytes) >= 0;
}

// Faults the committed range in, where the system can; what large pages cost is judged.
void PopulateCommitted(char* at, size_t bytes, bool large) {
#ifdef MADV_POPULATE_WRITE
  if (!populating.load(std::memory_order_relaxed)) return;
  const int64_t started = Nanos(CLOCK_THREAD_CPUTIME_ID);
  if (madvise(at, bytes, MADV_POPULATE_WRITE) != 0) {
    if (errno == EINVAL) populating.store(false, std::memory_order_relaxed);  // an older kernel
    return;
  }
  if (large) JudgeLargePages(bytes, Nanos(CLOCK_THREAD_CPUTIME_ID) - started);
#endif
}

void Populate(const Range& range) {
  const bool large = LargePagesPay();
  if (!Commit(range.at, range.bytes, large)) return;
  NoteCommitted(range);
  PopulateCommitted(range.at, range.bytes, large);
}

// Ranges to make ready go first: the thread that asked will soon write them. A worker that
// is to stop unmaps what it was given before it ends.
void* Work(void*) {
  pthread_mutex_lock(&lock);
  for (;;) {
    while (queued == 0 && releasingCount == 0 && !stopping) {
      pthread_cond_wait(&workQueued, &lock);
    }
    if (stopping && releasingCount == 0) break;
    const bool release = queued == 0 || stopping;
    const Range range =
        release ? RemoveAt(releasing, releasingCount, 0) : RemoveAt(queue, queued, 0);
    busy = true;
    inHand = range;
    pthread_mutex_unlock(&lock);
    if (release) {
      munmap(range.at, range.bytes);
    } else {
      Populate(range);
    }
    pthread_mutex_lock(&lock);
    busy = false;
    pthread_cond_broadcast(&rangeDone);
  }
  pthread_mutex_unlock(&lock);
  return nullptr;
}

// With the lock held: drops the queued ranges that overlap the given one and waits until the
// range that the worker has in hand does not, so that the caller can change the pages. A
// range elsewhere, of 43 MB perhaps, is not waited for.
void SettleLocked(const char* at, size_t bytes) {
  DropOverlapping(queue, queued, at, bytes);
  while (busy && Overlap(inHand, at, bytes)) pthread_cond_wait(&rangeDone, &lock);
  DropOverlapping(committed, committedCount, at, bytes);
}

void Settle(const char* at, size_t bytes) {
  pthread_mutex_lock(&lock);
  SettleLocked(at, bytes);
  pthread_mutex_unlock(&lock);
}

// A child process of fork has no worker; it starts its own when it needs one.
void LockForFork() {
  pthread_mutex_lock(&lock);
  pthread_mutex_lock(&judgeLock);
}

void UnlockAfterFork() {
  pthread_mutex_unlock(&judgeLock);
  pthread_mutex_unlock(&lock);
}

// The child has the reservations that were to be unmapped in the parent as well.
void ResetInChild() {
  for (int i = 0; i < releasingCount; ++i) munmap(releasing[i].at, releasing[i].bytes);
  releasingCount = 0;
  pthread_mutex_init(&lock, nullptr);
  pthread_mutex_init(&judgeLock, nullptr);
  pthread_cond_init(&workQueued, nullptr);
  pthread_cond_init(&rangeDone, nullptr);
  queued = 0;
  committedCount = 0;
  busy = false;
  stopping = false;
  running = false;
}

// With the lock held. The worker takes no signal: those are the host's business.
bool StartWorker() {
  static bool forkHandled = false;
  if (!forkHandled) {
    if (pthread_atfork(LockForFork, UnlockAfterFork, ResetInChild) != 0) return false;
    forkHandled = true;
  }
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  running = pthread_create(&worker, nullptr, Work, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return running;
}

// The worker ends before the module that holds its code is unloaded.
struct WorkerStop {
  ~WorkerStop() {
    pthread_mutex_lock(&lock);
    const bool wasRunning = running;
    stopping = true;
    pthread_cond_signal(&workQueued);
    pthread_mutex_unlock(&lock);
    if (wasRunning) pthread_join(worker, nullptr);
    running = false;  // and stopping stays: nothing starts a worker again
  }
} workerStop;

// ---- Ranges committed by the thread that asks

// The ranges of a judged commit, a large page each; a commit of one or more is judged.
constexpr size_t JudgedRangeBytes = size_t{2} << 20;

// Commits the block, then marks and makes ready its ranges one after another, each at a
// multiple of JudgedRangeBytes, where a large page can lie: in large pages, populated and
// judged, while those pay; else in small pages, which the caller's writes fault in.
bool CommitJudged(char* at, size_t bytes) {
  if (mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) return false;
  char* const end = at + bytes;
  for (char* range = at; range < end;) {
    const auto address = reinterpret_cast<uintptr_t>(range);
    char* next = range + (JudgedRangeBytes - address % JudgedRangeBytes);
    if (next > end) next = end;
    const size_t rangeBytes = static_cast<size_t>(next - range);
    const bool large = LargePagesPay();
    MarkPages(range, rangeBytes, large);
    if (large) PopulateCommitted(range, rangeBytes, true);
    range = next;
  }
  return true;
}

}  // namespace

void* PlatformReservePages(size_t bytes) {
  return Reserve(nullptr, bytes);
}

// The first reservation goes RoomAbove below where the system puts it by itself, since the
// room right above that place is taken; the wanted place is only a hint, which the system
// passes over where the room is not free.
void* PlatformReservePagesAfter(void* after, size_t bytes) {
  if (after != nullptr) return Reserve(after, bytes);
  void* chosen = Reserve(nullptr, bytes);
  if (chosen == nullptr || reinterpret_cast<uintptr_t>(chosen) < RoomAbove + bytes) return chosen;
  munmap(chosen, bytes);
  return Reserve(static_cast<char*>(chosen) - RoomAbove, bytes);
}

// A range the worker has not come to yet is taken out of its queue: it is committed here, and
// the caller's writes fault its pages in.
bool PlatformCommitPages(void* at, size_t bytes) {
  const auto* start = static_cast<const char*>(at);
  pthread_mutex_lock(&lock);
  const bool done = Remove(committed, committedCount, start, bytes);
  Remove(queue, queued, start, bytes);
  pthread_mutex_unlock(&lock);
  if (done) return true;
  if (bytes >= JudgedRangeBytes) return CommitJudged(static_cast<char*>(at), bytes);
  return Commit(at, bytes, LargePagesPay());
}

void PlatformPreparePages(void* at, size_t bytes) {
  pthread_mutex_lock(&lock);
  if (populating.load(std::memory_order_relaxed) && !stopping &&
      !AskedBefore(static_cast<const char*>(at), bytes) && (running || StartWorker()) &&
      queued < QueueLength) {
    queue[queued++] = Range{static_cast<char*>(at), bytes};
    pthread_cond_signal(&workQueued);
  }
  pthread_mutex_unlock(&lock);
}

// A range made ready by the worker afterwards is committed again there, harmlessly.
bool PlatformCommitPagesUnfilled(void* at, size_t bytes) {
  return Commit(at, bytes, LargePagesPay());
}

void PlatformDecommitPages(void* at, size_t bytes) {
  Settle(static_cast<const char*>(at), bytes);
  madvise(at, bytes, MADV_DONTNEED);
  mprotect(at, bytes, PROT_NONE);
}

void PlatformReleasePages(void* reservation, size_t bytes) {
  Settle(static_cast<const char*>(reservation), bytes);
  munmap(reservation, bytes);
}

// A large reservation is unmapped by the worker where it runs or can be started.
void PlatformReleasePagesAside(void* reservation, size_t bytes) {
  auto* at = static_cast<char*>(reservation);
  pthread_mutex_lock(&lock);
  SettleLocked(at, bytes);
  const bool aside = bytes >= LeastReleasedAside && !stopping && releasingCount < ReleaseLength &&
                     (running || StartWorker());
  if (aside) {
    releasing[releasingCount++] = Range{at, bytes};
    pthread_cond_signal(&workQueued);
  }
  pthread_mutex_unlock(&lock);
  if (!aside) munmap(reservation, bytes);
}
