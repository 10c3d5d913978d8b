#include "core/textfile.h"

#include <cstring>

#include "core/memory.h"
#include "core/status.h"
#include "platform/platform.h"

namespace {

struct Terminator {
  const char* bytes;
  uint16_t length;
};

const Terminator Terminators[] = {{"\r", 1}, {"\n", 1}, {"\r\n", 2}};

const Terminator& TerminatorOf(uint32_t kind) {
  return Terminators[kind <= LineEndCRLF ? kind : LineEndCRLF];
}

// A file up to this length is held whole; a longer one is read through a window this long.
constexpr int32_t LargestWindow = 0xFFFF;

// Where a line is looked for when there is no window: a small block on the stack.
constexpr uint16_t ScratchSize = 512;

int32_t Smaller(int32_t a, int32_t b) {
  return a < b ? a : b;
}

// The part of a line that goes to the caller: its first room bytes.
struct LineSink {
  char* text;
  uint32_t room;
  uint32_t stored;

  void Keep(const unsigned char* bytes, uint32_t length) {
    const uint32_t part = length < room - stored ? length : room - stored;
    std::memcpy(text + stored, bytes, part);
    stored += part;
  }
};

}  // namespace

TextFile::TextFile()
    : name(EmptyStr),
      handle(-1),
      openFlags(0),
      shareFlags(0),
      permission(0),
      size(0),
      position(0),
      buffer(nullptr),
      bufferSize(0),
      bufferPos(0),
      closed(true),
      lineEnd(LineEndCRLF) {}

void TextFile::Bind(const ShortStr& newName) {
  lineEnd = LineEndCRLF;
  if (StrLength(name) != 0 && StrNotEqual(name, newName)) Close();
  name = newName;
}

int32_t TextFile::Open(uint32_t newOpenFlags, uint32_t newShareFlags, uint32_t newPermission) {
  if (newOpenFlags == 0) newOpenFlags = OpenReadWriteBinary;
  if (newShareFlags == 0) newShareFlags = ShareDenyWrite;
  if (newPermission == 0) newPermission = PermissionReadWrite;
  if (IsOpen() &&
      (openFlags != newOpenFlags || shareFlags != newShareFlags || permission != newPermission)) {
    Close();
  }
  const int32_t result =
      IsOpen() ? Rewind() : OpenHandle(newOpenFlags, newShareFlags, newPermission);
  if (result != 0) return GiveUp(result);
  const int32_t length = PlatformFileLength(handle);
  if (length < 0) return GiveUp(PlatformErrno());
  size = length;
  position = 0;
  if (size == 0) {
    ReleaseWindow();
    return GiveUp(0);
  }
  if (!buffer && !AllocateWindow()) {
    closed = false;
    return 0;
  }
  return FillFirstWindow();
}

int32_t TextFile::OpenRead(LineEndKind kind) {
  lineEnd = kind;
  return Open(OpenReadOnlyBinary, ShareDenyReadWrite, PermissionReadWrite);
}

int32_t TextFile::ReadAt(void* destination, uint16_t count, uint16_t& delivered) {
  delivered = 0;
  if (!buffer) return ReadFromFile(destination, count, delivered);
  if (bufferPos <= position && static_cast<int64_t>(position) + count <= WindowEnd()) {
    std::memcpy(destination, buffer + (position - bufferPos), count);
    delivered = count;
    position += count;
    return 0;
  }
  if (PlatformSeek(handle, position) < 0) return FailReading(PlatformErrno());
  if (count > bufferSize) {
    const int got = PlatformRead(handle, destination, count);
    if (got < 0) return FailReading(PlatformErrno());
    delivered = static_cast<uint16_t>(got);
    bufferPos = position;
    position += delivered;
    std::memcpy(buffer, destination, delivered < bufferSize ? delivered : bufferSize);
    return 0;
  }
  const int got = PlatformRead(handle, buffer, bufferSize);
  if (got < 0) return FailReading(PlatformErrno());
  bufferPos = position;
  delivered = got < count ? static_cast<uint16_t>(got) : count;
  std::memcpy(destination, buffer, delivered);
  position += delivered;
  return 0;
}

int32_t TextFile::ReadLine(char* destination, uint32_t capacity) {
  if (capacity == 0) return 0;
  uint32_t stored = 0;
  const int32_t result = ReadLineInWindow(destination, capacity - 1, stored)
                             ? 0
                             : ReadLineBytes(destination, capacity - 1, stored);
  destination[stored] = '\0';
  return result;
}

int32_t TextFile::ReadLine(ShortStr& line) {
  char* destination = reinterpret_cast<char*>(line.data + 1);
  uint32_t stored = 0;
  const int32_t result = ReadLineInWindow(destination, ShortStrMax, stored)
                             ? 0
                             : ReadLineBytes(destination, ShortStrMax, stored);
  line.data[0] = static_cast<unsigned char>(stored);
  return result;
}

int32_t TextFile::ReadLineInPlace(ShortStr& spare, const unsigned char*& bytes, uint32_t& length) {
  if (FindLineInWindow(bytes, length)) {
    if (length > ShortStrMax) length = ShortStrMax;
    return 0;
  }
  uint32_t stored = 0;
  const int32_t result =
      ReadLineBytes(reinterpret_cast<char*>(spare.data + 1), ShortStrMax, stored);
  bytes = spare.data + 1;
  length = stored;
  return result;
}

// A line is everything up to the next terminator, wherever it lies: it may run across any
// number of windows, and its terminator may begin at the end of one window and end at the
// start of the next. Only the first room bytes, the ones that the caller keeps, are copied.
int32_t TextFile::ReadLineBytes(char* destination, uint32_t room, uint32_t& stored) {
  const Terminator& terminator = TerminatorOf(lineEnd);
  LineSink line{destination, room, 0};
  unsigned char scratch[ScratchSize];
  int32_t at = position;
  while (at < size) {
    const unsigned char* bytes = nullptr;
    uint16_t length = 0;
    const int32_t result = BytesAt(at, terminator.length, scratch, bytes, length);
    if (result != 0) {
      stored = line.stored;
      return result;
    }
    const uint16_t found = FindBytes(bytes, length, terminator.bytes, terminator.length);
    if (found != NotFound16) {
      line.Keep(bytes, found);
      stored = line.stored;
      position = at + found + terminator.length;
      return 0;
    }
    // Bytes that may begin a terminator ending beyond this block are looked at again.
    const bool reachesEnd = static_cast<int64_t>(at) + length >= size;
    const uint16_t taken = reachesEnd ? length : length - (terminator.length - 1);
    line.Keep(bytes, taken);
    at += taken;
  }
  stored = line.stored;
  position = size;
  return 0;
}

// A line begins behind a terminator: the first one that begins at from or later, and ends
// by until.
int32_t TextFile::MoveToLineBetween(int32_t from, int32_t until) {
  const Terminator& terminator = TerminatorOf(lineEnd);
  unsigned char scratch[ScratchSize];
  for (int32_t at = from + 1 - terminator.length; at < until;) {
    const unsigned char* bytes = nullptr;
    uint16_t length = 0;
    const int32_t result = BytesAt(at, terminator.length, scratch, bytes, length);
    if (result != 0) return result;
    if (length > until - at) length = static_cast<uint16_t>(until - at);
    const uint16_t found = FindBytes(bytes, length, terminator.bytes, terminator.length);
    if (found != NotFound16) {
      position = at + found + terminator.length;
      return 0;
    }
    const bool reachesEnd = at + length >= until;
    at += reachesEnd ? length : length - (terminator.length - 1);
  }
  position = until < size ? until + 1 : size;
  return 0;
}

// The usual case, taken without the general steps: the window holds the line and its
// terminator from the position on, and the first terminator byte there begins the terminator.
bool TextFile::ReadLineInWindow(char* destination, uint32_t room, uint32_t& stored) {
  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
  if (!FindLineInWindow(bytes, length)) return false;
  stored = length < room ? length : room;
  std::memcpy(destination, bytes, stored);
  return true;
}

// Finds the line of the usual case in the window and moves the position past it.
bool TextFile::FindLineInWindow(const unsigned char*& bytes, uint32_t& length) {
  if (buffer == nullptr || position < bufferPos) return false;
  const Terminator& terminator = TerminatorOf(lineEnd);
  const int32_t offset = position - bufferPos;
  // Where a terminator may begin: up to its length before the window end.
  const int32_t starts = Smaller(bufferSize, size - bufferPos) - offset - (terminator.length - 1);
  if (starts <= 0) return false;
  const unsigned char* line = buffer + offset;
  const auto* found = static_cast<const unsigned char*>(
      std::memchr(line, terminator.bytes[0], static_cast<size_t>(starts)));
  if (found == nullptr) return false;
  if (terminator.length == 2 && found[1] != static_cast<unsigned char>(terminator.bytes[1]))
    return false;
  bytes = line;
  length = static_cast<uint32_t>(found - line);
  position += static_cast<int32_t>(length) + terminator.length;
  return true;
}

bool TextFile::ShareReading(const TextFile& opened) {
  Close();
  size = opened.size;
  lineEnd = opened.lineEnd;
  position = 0;
  if (!AllocateWindow()) return false;
  handle = opened.handle;
  closed = true;     // the handle is not this file's to close
  bufferPos = size;  // the window holds nothing yet
  return true;
}

void TextFile::Close() {
  ReleaseWindow();
  if (!closed && handle >= 0) PlatformClose(handle);
  handle = -1;
}

uint16_t FindBytes(const void* block, uint16_t blockLength, const void* pattern,
                   uint16_t patternLength) {
  if (patternLength == 0 || patternLength > blockLength) return NotFound16;
  const auto* bytes = static_cast<const unsigned char*>(block);
  const auto* wanted = static_cast<const unsigned char*>(pattern);
  const uint32_t lastStart = blockLength - patternLength;
  for (uint32_t i = 0; i <= lastStart; ++i) {
    const void* first = std::memchr(bytes + i, wanted[0], lastStart - i + 1);
    if (!first) break;
    i = static_cast<uint32_t>(static_cast<const unsigned char*>(first) - bytes);
    if (std::memcmp(bytes + i + 1, wanted + 1, patternLength - 1u) == 0) {
      return static_cast<uint16_t>(i);
    }
  }
  return NotFound16;
}

// Private steps of Open.

int32_t TextFile::Rewind() {
  return PlatformSeek(handle, 0) < 0 ? PlatformErrno() : 0;
}

int32_t TextFile::OpenHandle(uint32_t newOpenFlags, uint32_t newShareFlags,
                             uint32_t newPermission) {
  char text[ShortStrMax + 1];
  handle = PlatformOpen(StrToC(name, text), static_cast<int>(newOpenFlags),
                        static_cast<int>(newShareFlags), static_cast<int>(newPermission));
  if (handle < 0) {
    handle = -1;
    return PlatformErrno();
  }
  closed = false;
  openFlags = newOpenFlags;
  shareFlags = newShareFlags;
  permission = newPermission;
  return 0;
}

bool TextFile::AllocateWindow() {
  bufferSize = static_cast<uint16_t>(Smaller(size, LargestWindow));
  buffer = static_cast<unsigned char*>(MemAllocate(bufferSize + size_t{WindowSlack}));
  if (!buffer) bufferSize = 0;
  return buffer != nullptr;
}

int32_t TextFile::FillFirstWindow() {
  const int got = PlatformRead(handle, buffer, bufferSize);
  if (got == bufferSize) {
    bufferPos = 0;
    closed = false;
    return 0;
  }
  const int32_t code = got < 0 ? PlatformErrno() : ErrFileRead;
  ReleaseWindow();
  return GiveUp(code);
}

int32_t TextFile::GiveUp(int32_t code) {
  if (!closed && handle >= 0) PlatformClose(handle);
  handle = -1;
  closed = true;
  return code;
}

void TextFile::ReleaseWindow() {
  MemRelease(buffer);
  buffer = nullptr;
  bufferSize = 0;
}

// Private steps of reading.

int64_t TextFile::WindowEnd() const {
  return bufferPos + static_cast<int64_t>(Smaller(bufferSize, size - bufferPos));
}

int32_t TextFile::FailReading(int32_t code) {
  bufferPos = size;  // the window holds nothing that can be trusted now
  return code;
}

int32_t TextFile::ReadFromFile(void* destination, uint16_t count, uint16_t& delivered) {
  if (PlatformSeek(handle, position) < 0) return PlatformErrno();
  const int got = PlatformRead(handle, destination, count);
  if (got < 0) return PlatformErrno();
  delivered = static_cast<uint16_t>(got);
  position += delivered;
  return 0;
}

// Reads length bytes from offset at into block; anything short of that is a read error.
int32_t TextFile::ReadExactly(int32_t at, unsigned char* block, uint16_t length) {
  const int got = PlatformReadAt(handle, at, block, length);
  if (got < 0) return PlatformErrno();
  return got == length ? 0 : ErrFileRead;
}

// Makes the bytes from file offset at on readable: at least need of them, or all up to the
// end of the file. They come from the window, which moves to at when it does not hold
// them, or, without a window large enough, from a read into scratch.
int32_t TextFile::BytesAt(int32_t at, uint16_t need, unsigned char* scratch,
                          const unsigned char*& bytes, uint16_t& length) {
  const int32_t remaining = size - at;
  need = static_cast<uint16_t>(Smaller(need, remaining));
  if (!buffer || bufferSize < need) {
    length = static_cast<uint16_t>(Smaller(ScratchSize, remaining));
    bytes = scratch;
    return ReadExactly(at, scratch, length);
  }
  if (at < bufferPos || static_cast<int64_t>(at) + need > WindowEnd()) {
    const int32_t result =
        ReadExactly(at, buffer, static_cast<uint16_t>(Smaller(bufferSize, remaining)));
    if (result != 0) return FailReading(result);
    bufferPos = at;
  }
  bytes = buffer + (at - bufferPos);
  length = static_cast<uint16_t>(WindowEnd() - at);
  return 0;
}
