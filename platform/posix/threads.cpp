// Threads and semaphores: POSIX threads and unnamed semaphores.
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <cstring>

#include "platform/platform.h"

namespace {

static_assert(sizeof(pthread_t) <= sizeof PlatformThread::system, "room for pthread_t");
static_assert(sizeof(sem_t) <= sizeof PlatformSemaphore::system, "room for sem_t");
static_assert(alignof(sem_t) <= 8, "alignment of sem_t");

// Reads run and argument from the caller's record on the new thread, so the record must stay in
// place until then.
void* Run(void* record) {
  auto* thread = static_cast<PlatformThread*>(record);
  thread->run(thread->argument);
  return nullptr;
}

// The semaphore lives in the record's own bytes, so a record in use must not be copied or moved.
sem_t* SystemSemaphore(PlatformSemaphore& semaphore) {
  return reinterpret_cast<sem_t*>(semaphore.system);
}

}  // namespace

bool PlatformStartThread(PlatformThread& thread, void (*run)(void*), void* argument) {
  thread.run = run;
  thread.argument = argument;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  // Blocked before pthread_create, since blocking inside Run would leave a moment for a signal to
  // arrive there.
  pthread_sigmask(SIG_SETMASK, &all, &before);  // the new thread starts with this mask
  pthread_t id;
  const bool started = pthread_create(&id, nullptr, Run, &thread) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // The new thread may already be running, so its function must not rely on system; after a
  // failure there is no id to join.
  if (started) std::memcpy(thread.system, &id, sizeof id);
  return started;
}

void PlatformJoinThread(PlatformThread& thread) {
  pthread_t id;
  std::memcpy(&id, thread.system, sizeof id);
  pthread_join(id, nullptr);
}

bool PlatformCreateSemaphore(PlatformSemaphore& semaphore, unsigned count) {
  return sem_init(SystemSemaphore(semaphore), 0, count) == 0;
}

void PlatformDestroySemaphore(PlatformSemaphore& semaphore) {
  sem_destroy(SystemSemaphore(semaphore));
}

void PlatformWaitSemaphore(PlatformSemaphore& semaphore) {
  // A signal handler can interrupt the wait before a count is taken; only EINTR waits again,
  // another error returns.
  while (sem_wait(SystemSemaphore(semaphore)) != 0 && errno == EINTR) {
  }
}

void PlatformPostSemaphore(PlatformSemaphore& semaphore) {
  sem_post(SystemSemaphore(semaphore));
}

uintptr_t PlatformCurrentThread() {
  static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a pthread_t in a number");
  return static_cast<uintptr_t>(pthread_self());
}
