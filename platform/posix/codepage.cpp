// Code page 1251 to 866 without Windows: a byte table built once from iconv. A byte whose
// character code page 866 lacks (or that 1251 leaves undefined) becomes "?".
#include <iconv.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace {

struct AnsiToOemTable {
  unsigned char bytes[256];

  AnsiToOemTable() {
    for (unsigned b = 0; b < 256; ++b) bytes[b] = b < 128 ? static_cast<unsigned char>(b) : '?';
    iconv_t converter = iconv_open("CP866", "CP1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) return;
    for (unsigned b = 128; b < 256; ++b) bytes[b] = Convert(converter, b);
    iconv_close(converter);
  }

  static unsigned char Convert(iconv_t converter, unsigned b) {
    char in = static_cast<char>(b);
    char out[8];
    char* inPointer = &in;
    char* outPointer = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    const size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    if (result == static_cast<size_t>(-1) || inLeft != 0 || outPointer - out != 1) return '?';
    return static_cast<unsigned char>(out[0]);
  }
};

}  // namespace

void PlatformAnsiToOem(unsigned char* bytes, uint32_t count) {
  static const AnsiToOemTable table;
  for (uint32_t i = 0; i < count; ++i) bytes[i] = table.bytes[bytes[i]];
}
