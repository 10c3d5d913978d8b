// The bytes of a ShortStr as a std::string, for the two places where csvpanel calls the
// listing library's own code (the reason of a refusal, and make's check of each line).
#pragma once

#include <string>

#include "core/shortstr.h"

inline std::string ShortStrBytes(const ShortStr& s) {
  return std::string(reinterpret_cast<const char*>(s.data + 1), StrLength(s));
}
