// TextFile: one file read from start to end, line by line, through one read window.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/fewbytes.h"
#include "core/shortstr.h"

enum LineEndKind : uint32_t { LineEndCR = 0, LineEndLF = 1, LineEndCRLF = 2 };

constexpr uint16_t NotFound16 = 0xFFFF;

// Bytes allocated behind the read window and never read from the file: the bytes of a line
// that ReadLineInPlace gives may be copied in blocks of 16 that reach past its end.
constexpr uint32_t WindowSlack = 16;

struct TextFile {
  TextFile();

  void Bind(const ShortStr& newName);
  int32_t Open(uint32_t newOpenFlags, uint32_t newShareFlags, uint32_t newPermission);
  int32_t OpenRead(LineEndKind kind);
  int32_t ReadAt(void* destination, uint16_t count, uint16_t& delivered);
  bool AtEnd() const { return position >= size; }
  int32_t ReadLine(char* destination, uint32_t capacity);
  // The same line as its first 255 bytes, NULs included, straight into a ShortStr.
  int32_t ReadLine(ShortStr& line);
  // The same bytes where they lie: in the window when it holds the whole line, valid until
  // the next read; else copied into spare, which the bytes then point into.
  int32_t ReadLineInPlace(ShortStr& spare, const unsigned char*& bytes, uint32_t& length);
  void Close();
  // Reads the lines of a file that opened holds open, through a window of its own, beside
  // it: every read names its offset, so that threads can share the handle. The handle stays
  // opened's, which closes it, after this file is closed. False when the window cannot be had.
  bool ShareReading(const TextFile& opened);
  // The next line is read from the offset given.
  void MoveTo(int32_t offset) { position = offset; }
  // Moves to the first line that begins past offset from and at most at offset until (at
  // most the size), looking at no byte from until on; past until where none does. The code
  // of a read error, else 0.
  int32_t MoveToLineBetween(int32_t from, int32_t until);

  ShortStr name;
  int32_t handle;
  uint32_t openFlags;
  uint32_t shareFlags;
  uint32_t permission;
  int32_t size;
  int32_t position;
  unsigned char* buffer;
  uint16_t bufferSize;
  int32_t bufferPos;
  bool closed;
  uint32_t lineEnd;

 private:
  bool IsOpen() const { return handle >= 0; }
  int32_t Rewind();
  int32_t OpenHandle(uint32_t newOpenFlags, uint32_t newShareFlags, uint32_t newPermission);
  bool AllocateWindow();
  int32_t FillFirstWindow();
  int32_t GiveUp(int32_t code);
  void ReleaseWindow();
  int64_t WindowEnd() const;
  int32_t FailReading(int32_t code);
  int32_t ReadLineBytes(char* destination, uint32_t room, uint32_t& stored);
  bool ReadLineInWindow(char* destination, uint32_t room, uint32_t& stored);
  bool FindLineInWindow(const unsigned char*& bytes, uint32_t& length);
  int32_t ReadFromFile(void* destination, uint16_t count, uint16_t& delivered);
  int32_t ReadExactly(int32_t at, unsigned char* block, uint16_t length);
  int32_t BytesAt(int32_t at, uint16_t need, unsigned char* scratch, const unsigned char*& bytes,
                  uint16_t& length);
};

// Offset (from 0) of the first occurrence of the pattern in the block, or NotFound16; the
// ShortStr searches count from 1 instead, and give 0 for none.
uint16_t FindBytes(const void* block, uint16_t blockLength, const void* pattern,
                   uint16_t patternLength);

// Offset of the first c in bytes[from, length), or length when there is none. Inline and
// eight bytes at a time: the fields of a listing line are short, and a call of memchr for
// each costs more than the search itself.
[[gnu::always_inline]] inline unsigned FindByte(const unsigned char* bytes, unsigned length,
                                                unsigned char c, unsigned from) {
  if constexpr (std::endian::native == std::endian::little) {
    if (length >= 8 && from < length) {
      const auto marks = [&](unsigned at) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        return BytesEqualTo(word, c);
      };
      unsigned at = from;
      for (; at + 8 <= length; at += 8) {
        const uint64_t found = marks(at);
        if (found != 0) return at + static_cast<unsigned>(std::countr_zero(found)) / 8;
      }
      if (at == length) return length;
      // The last eight bytes, less those looked at already.
      const unsigned last = length - 8;
      const uint64_t found = marks(last) & (~uint64_t{0} << (8 * (at - last)));
      return found != 0 ? last + static_cast<unsigned>(std::countr_zero(found)) / 8 : length;
    }
  }
  unsigned at = from;
  while (at < length && bytes[at] != c) ++at;
  return at;
}
