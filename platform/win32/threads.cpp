// Threads and semaphores: the kernel's threads and semaphore objects.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace {

static_assert(sizeof(HANDLE) <= sizeof PlatformThread::system, "room for a handle");

DWORD WINAPI Run(LPVOID record) {
  auto* thread = static_cast<PlatformThread*>(record);
  thread->run(thread->argument);
  return 0;
}

// Copied out as bytes, because reading a HANDLE directly through an unsigned char array would
// break the aliasing rules.
HANDLE HandleIn(const unsigned char* system) {
  HANDLE handle;
  std::memcpy(&handle, system, sizeof handle);
  return handle;
}

void KeepHandle(unsigned char* system, HANDLE handle) {
  std::memcpy(system, &handle, sizeof handle);
}

}  // namespace

bool PlatformStartThread(PlatformThread& thread, void (*run)(void*), void* argument) {
  thread.run = run;
  thread.argument = argument;
  // Run may read the record before CreateThread returns, so run and argument are set first; the
  // handle stays open for PlatformJoinThread.
  HANDLE handle = CreateThread(nullptr, 0, Run, &thread, 0, nullptr);
  if (handle == nullptr) return false;
  KeepHandle(thread.system, handle);
  return true;
}

void PlatformJoinThread(PlatformThread& thread) {
  HANDLE handle = HandleIn(thread.system);
  // The handle is closed after the wait, so a thread is joined once: a second call would use a
  // closed handle.
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

bool PlatformCreateSemaphore(PlatformSemaphore& semaphore, unsigned count) {
  // 0x7FFFFFFF is the largest LONG; a count above it turns negative, and the creation fails.
  HANDLE handle = CreateSemaphoreA(nullptr, static_cast<LONG>(count), 0x7FFFFFFF, nullptr);
  if (handle == nullptr) return false;
  KeepHandle(semaphore.system, handle);
  return true;
}

void PlatformDestroySemaphore(PlatformSemaphore& semaphore) {
  CloseHandle(HandleIn(semaphore.system));
}

void PlatformWaitSemaphore(PlatformSemaphore& semaphore) {
  WaitForSingleObject(HandleIn(semaphore.system), INFINITE);
}

void PlatformPostSemaphore(PlatformSemaphore& semaphore) {
  ReleaseSemaphore(HandleIn(semaphore.system), 1, nullptr);
}

// The id, not GetCurrentThread's pseudo handle, which has the same value in every thread.
uintptr_t PlatformCurrentThread() {
  return GetCurrentThreadId();
}
