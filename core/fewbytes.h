// Short texts a word at a time: copying a few bytes with a few moves, and looking at eight
// bytes at once.
#pragma once

#include <cstdint>
#include <cstring>

// Copies count bytes (up to 255) with a few moves of 4, 8 or 16 bytes, the last ones
// overlapping the ones before: a name or tail is short, and the string instruction that a
// plain copy of a size known to be small becomes costs more to start than these moves.
inline void CopyBytes(unsigned char* to, const unsigned char* from, unsigned count) {
  if (count >= 16) {
    for (unsigned at = 0; at + 16 < count; at += 16) std::memcpy(to + at, from + at, 16);
    std::memcpy(to + count - 16, from + count - 16, 16);
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// The high bit of each byte of word that equals c, and of no other (no carries pass from one
// byte to the next, so several such bytes are told apart).
inline uint64_t BytesEqualTo(uint64_t word, unsigned char c) {
  constexpr uint64_t Lows = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t x = word ^ (0x0101010101010101ull * c);
  return ~(((x & Lows) + Lows) | x) & ~Lows;
}
