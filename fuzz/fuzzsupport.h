// Helpers shared by the fuzz targets: conversions between the module's ShortStr and
// std::string, and a check that reports the failing property with readable values and
// aborts, so that libFuzzer keeps the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/shortstr.h"

inline ShortStr ToShort(const std::string& text) {
  return StrFromBytes(text.data(), text.size());
}

inline std::string ToStd(const ShortStr& s) {
  return std::string(reinterpret_cast<const char*>(s.data + 1), StrLength(s));
}

// Printable form of a byte string: C-style escapes for everything outside 32 to 126.
inline std::string Shown(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out + "\"";
}

[[noreturn]] inline void FuzzFailure(const char* file, int line, const char* condition,
                                     const std::string& details) {
  std::fprintf(stderr, "\n*** property failed at %s:%d: %s\n%s\n", file, line, condition,
               details.c_str());
  std::abort();
}

// FUZZ_CHECK(condition, details): details is any expression giving a std::string.
#define FUZZ_CHECK(condition, details)                                        \
  do {                                                                        \
    if (!(condition)) FuzzFailure(__FILE__, __LINE__, #condition, (details)); \
  } while (0)
