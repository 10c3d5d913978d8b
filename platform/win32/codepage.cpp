// Code page conversion through Windows: ANSI (1251 on Russian systems) to OEM (866).
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

void PlatformAnsiToOem(unsigned char* bytes, uint32_t count) {
  // The result tells nothing that the caller could act on.
  CharToOemBuffA(reinterpret_cast<LPCSTR>(bytes), reinterpret_cast<LPSTR>(bytes), count);
}
