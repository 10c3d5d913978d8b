/*
 * Hides the Windows loader and clock behind plain types: the handle LoadModuleFile returns as
 * void* is the one ExportOf casts back.
 */
#include "system.h"

#include <windows.h>

void* LoadModuleFile(const char* file) {
  return reinterpret_cast<void*>(LoadLibraryA(file));
}

void* ExportOf(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

double SecondsNow() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool LargeAddressAware() {
  const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  // A module handle is the address of the loaded image, whose DOS header gives the offset of the
  // NT headers.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return (nt->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) != 0;
}
