// Stands in for the message box where there is no Windows: one line on standard error,
// the caption (a code page 1251 text, shown in UTF-8), ": " and the text. It takes nothing
// from the heap itself, since it reports that the heap has run out.
#include <iconv.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Every code page 1251 character takes at most 3 bytes in UTF-8.
constexpr size_t CaptionMax = 255;
constexpr size_t Utf8CaptionSize = CaptionMax * 3 + 1;

// The caption in UTF-8 in buffer; the bytes unchanged when iconv cannot convert them.
const char* CaptionInUtf8(const char* caption, char (&buffer)[Utf8CaptionSize]) {
  const size_t length = std::strlen(caption);
  if (length > CaptionMax) return caption;
  iconv_t converter = iconv_open("UTF-8", "CP1251");
  if (converter == reinterpret_cast<iconv_t>(-1)) return caption;
  char* in = const_cast<char*>(caption);
  size_t inLeft = length;
  char* out = buffer;
  size_t outLeft = sizeof buffer - 1;
  const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (converted == static_cast<size_t>(-1)) return caption;
  *out = '\0';
  return buffer;
}

}  // namespace

void PlatformMessageBox(const char* text, const char* caption, unsigned /*style*/) {
  char buffer[Utf8CaptionSize];
  std::fprintf(stderr, "%s: %s\n", CaptionInUtf8(caption, buffer), text);
  std::fflush(stderr);
}
