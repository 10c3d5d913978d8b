#include "listing/reader.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/charset.h"
#include "core/memory.h"
#include "core/status.h"
#include "core/textfile.h"
#include "listing/format.h"
#include "platform/platform.h"

// A batch holds data lines one after another: size and checksum (4 bytes each, in the
// machine's order), then name, tail and path as ShortStr bytes, the length byte and that
// many characters; a path of length 0 stands for the path of the line before. Behind the
// last line there is room for a whole ShortStr, so that a text read as a ShortStr never
// reaches past the block.
struct LineBatch {
  uint32_t used;
  bool last;  // no batch comes after this one
  int32_t endCode;
  unsigned char bytes[1];  // the batch's capacity + ShortStrMax + 1 of them
};

// Batches handed from one thread to another: the filling side waits for a free batch, the
// taking side for a filled one.
struct BatchRing {
  LineBatch& At(uint32_t number) const;

  char* blocks;
  uint32_t count;
  size_t blockBytes;
  PlatformSemaphore free;
  PlatformSemaphore filled;
};

namespace {

// A batch filled in the caller's thread, a little at a time, is small; one filled on the
// reading thread is larger, so that the two threads hand over, and wake each other, less
// often.
constexpr uint32_t BatchBytes = 32 * 1024;
constexpr uint32_t ThreadedBatchBytes = 128 * 1024;
constexpr uint32_t LargestLine = 8 + 3 * (ShortStrMax + 1);
constexpr uint32_t ThreadedBatches = 4;
constexpr uint32_t LinesFetchedAhead = 512;  // bytes, some six lines
constexpr size_t BlockBytesOf(uint32_t batchBytes) {
  return offsetof(LineBatch, bytes) + batchBytes + ShortStrMax + 1;
}
// The thread pays for itself after a few batches; below some 50 000 lines the batches it
// needs would weigh on the memory per entry.
constexpr int32_t ThreadsPayFrom = 128 * static_cast<int32_t>(BatchBytes);
// ThreadsPayFrom, or what a ThreadedReadingFromHook puts in its place.
std::atomic<int32_t> threadedReadingFrom{ThreadsPayFrom};

// A line is taken as far as a NUL (where a C string of it would end) and without blanks at
// either end: moves bytes and length to what is taken.
void TrimLine(const unsigned char*& bytes, uint32_t& length) {
  const void* nul = std::memchr(bytes, '\0', length);
  unsigned end = nul != nullptr
                     ? static_cast<unsigned>(static_cast<const unsigned char*>(nul) - bytes)
                     : length;
  unsigned begin = 0;
  TrimBlankBounds(bytes, begin, end);
  bytes += begin;
  length = end - begin;
}

bool IsSkippedLine(const unsigned char* bytes, uint32_t length) {
  return length == 0 || InSet(bytes[0], CommentChars);
}

// The text as ShortStr bytes, copied in blocks of 16: a name or tail is short, and the
// string instruction of a plain copy costs more to start than these moves. The bytes read
// past the text lie in the slack behind the read window or the spare line; the bytes
// written past it belong to the next line, or to the room behind the last.
unsigned char* PutBytes(unsigned char* at, const unsigned char* bytes, uint32_t length) {
  at[0] = static_cast<unsigned char>(length);
  for (uint32_t done = 0; done < length; done += 16) std::memcpy(at + 1 + done, bytes + done, 16);
  return at + 1 + length;
}

const ShortStr* TextAt(const unsigned char* at) {
  return reinterpret_cast<const ShortStr*>(at);
}

bool SameText(const unsigned char* a, const unsigned char* b) {
  return std::memcmp(a, b, a[0] + 1u) == 0;
}

bool SameBytes(const unsigned char* bytes, uint32_t length, const ShortStr& text) {
  return length == StrLength(text) && std::memcmp(bytes, text.data + 1, length) == 0;
}

void BeginBatch(LineBatch& batch) {
  batch.used = 0;
  batch.last = false;
  batch.endCode = ErrNone;
}

void EndBatch(LineBatch& batch, int32_t code) {
  batch.last = true;
  batch.endCode = code;
}

bool CreateRing(BatchRing& ring) {
  if (!PlatformCreateSemaphore(ring.free, ring.count)) return false;
  if (PlatformCreateSemaphore(ring.filled, 0)) return true;
  PlatformDestroySemaphore(ring.free);
  return false;
}

void DestroyRing(BatchRing& ring) {
  PlatformDestroySemaphore(ring.filled);
  PlatformDestroySemaphore(ring.free);
}

}  // namespace

// A line read into a copy, with the slack behind it that the read window has too.
struct SpareLine {
  ShortStr line;
  unsigned char slack[WindowSlack];
};

struct ListingReader::State {
  State();
  ~State();

  int32_t Open(const ShortStr& name);
  bool Start();
  bool Next(DataLine& line);
  bool LookAhead(uint32_t most, const ShortStr*& path);
  void Stop();
  void Close();

  void StartThread();
  void StopThread();
  static void ReadOnThread(void* reader);
  bool ReadDataLine(const unsigned char*& bytes, uint32_t& length, int32_t& code);
  void FillBatch(LineBatch& batch);
  unsigned char* PutPathIfNew(const unsigned char* bytes, const LineFields& fields,
                              unsigned char* at);
  bool TakeBatch();

  // The reading side's own state lies on cache lines of its own, so that the threads do not
  // write to the same lines.
  alignas(64) TextFile file;
  bool seenDataLine;
  bool hasPathColumn;
  bool seenPath;        // whether pathText holds the path text of a line
  uint32_t batchBytes;  // the capacity of a batch
  SpareLine spare;      // a line that the read window does not hold whole
  ShortStr linePath;    // the path of the last data line
  ShortStr pathText;    // the text it was made of, as it stands in the line

  // The taking side, and what the sides share:
  alignas(64) char* blocks;
  bool threaded;
  BatchRing lines;  // data lines split, for the taking thread
  PlatformThread reading;
  std::atomic<bool> stopping;
  LineBatch* current;
  uint32_t taken;       // batches taken so far
  uint32_t takeFrom;    // offset of the next line in the current batch
  uint32_t aheadFrom;   // offset of the line after those looked at ahead
  uint32_t aheadLines;  // lines looked at ahead of takeFrom
  int32_t endCode;
};

ListingReader::ListingReader() {
  static_assert(sizeof(State) <= StateBytes && alignof(State) <= StateAlignment);
  new (state) State;
}

ListingReader::~ListingReader() {
  Own().~State();
}

ListingReader::State& ListingReader::Own() {
  return *std::launder(reinterpret_cast<State*>(state));
}

const ListingReader::State& ListingReader::Own() const {
  return *std::launder(reinterpret_cast<const State*>(state));
}

int32_t ListingReader::Open(const ShortStr& name) {
  return Own().Open(name);
}

bool ListingReader::Start() {
  return Own().Start();
}

bool ListingReader::Next(DataLine& line) {
  return Own().Next(line);
}

bool ListingReader::LookAhead(uint32_t most, const ShortStr*& path) {
  return Own().LookAhead(most, path);
}

void ListingReader::Stop() {
  Own().Stop();
}

void ListingReader::Close() {
  Own().Close();
}

int32_t ListingReader::EndCode() const {
  return Own().endCode;
}

bool ListingReader::HasPathColumn() const {
  return Own().hasPathColumn;
}

LineBatch& BatchRing::At(uint32_t number) const {
  return *reinterpret_cast<LineBatch*>(blocks + (number % count) * blockBytes);
}

ListingReader::State::State()
    : file(),
      seenDataLine(false),
      hasPathColumn(false),
      seenPath(false),
      batchBytes(BatchBytes),
      spare{EmptyStr, {}},
      linePath(EmptyStr),
      pathText(EmptyStr),
      blocks(nullptr),
      threaded(false),
      lines{},
      reading{},
      stopping(false),
      current(nullptr),
      taken(0),
      takeFrom(0),
      aheadFrom(0),
      aheadLines(0),
      endCode(ErrNone) {}

ListingReader::State::~State() {
  Close();
  MemRelease(blocks);
}

int32_t ListingReader::State::Open(const ShortStr& name) {
  file.Bind(name);
  return file.OpenRead(LineEndCRLF);
}

bool ListingReader::State::Start() {
  const bool large = file.size >= threadedReadingFrom.load(std::memory_order_relaxed);
  batchBytes = large ? ThreadedBatchBytes : BatchBytes;
  lines.count = large ? ThreadedBatches : 1;
  lines.blockBytes = BlockBytesOf(batchBytes);
  blocks = static_cast<char*>(MemAllocate(lines.count * lines.blockBytes));
  if (blocks == nullptr) return false;
  lines.blocks = blocks;
  if (large) StartThread();  // else, or where it cannot be had, the lines are read here
  return true;
}

// Sets threaded. Where the thread cannot be had, the batches are filled in the caller's
// thread, one at a time in the first of them.
void ListingReader::State::StartThread() {
  if (!CreateRing(lines)) return;
  threaded = true;  // before the thread starts: it hands its batches over through the ring
  if (!PlatformStartThread(reading, ReadOnThread, this)) {
    threaded = false;
    DestroyRing(lines);
  }
}

void ListingReader::State::Close() {
  Stop();
  file.Close();
}

void ListingReader::State::Stop() {
  stopping.store(true, std::memory_order_relaxed);
  if (threaded) StopThread();
}

// The wait of the reading thread is given one count more, so that it wakes wherever it
// waits, and sees the stop.
void ListingReader::State::StopThread() {
  PlatformPostSemaphore(lines.free);
  PlatformJoinThread(reading);
  DestroyRing(lines);
  threaded = false;
}

bool ListingReader::State::Next(DataLine& line) {
  if (stopping.load(std::memory_order_relaxed)) return false;
  while (current == nullptr || takeFrom >= current->used) {
    if (current != nullptr && current->last) {
      endCode = current->endCode;
      return false;
    }
    if (!TakeBatch()) return false;
  }
  const unsigned char* at = current->bytes + takeFrom;
  // The lines were written by another thread: the bytes a few lines on are asked for now,
  // so that they come from its cache while these are used.
  __builtin_prefetch(at + LinesFetchedAhead);
  std::memcpy(&line.size, at, 4);
  std::memcpy(&line.checksum, at + 4, 4);
  at += 8;
  line.name = TextAt(at);
  at += StrLength(*line.name) + 1;
  line.tail = TextAt(at);
  at += StrLength(*line.tail) + 1;
  line.path = *at == 0 ? nullptr : TextAt(at);
  at += *at + 1;
  takeFrom = static_cast<uint32_t>(at - current->bytes);
  if (aheadLines > 0) --aheadLines;
  return true;
}

// The lines looked at lie in the batch at hand, and Next takes them all before it takes
// another: the count is back at 0 by then.
bool ListingReader::State::LookAhead(uint32_t most, const ShortStr*& path) {
  if (aheadLines == 0) aheadFrom = takeFrom;
  if (current == nullptr || aheadLines >= most || aheadFrom >= current->used) return false;
  const unsigned char* at = current->bytes + aheadFrom + 8;
  at += *at + 1;  // the name
  at += *at + 1;  // the tail
  path = *at == 0 ? nullptr : TextAt(at);
  aheadFrom = static_cast<uint32_t>(at + *at + 1 - current->bytes);
  ++aheadLines;
  return true;
}

// The next batch of split lines: filled here, or taken from the reading thread once it has
// filled it (and the one before given back to it).
bool ListingReader::State::TakeBatch() {
  if (blocks == nullptr) return false;
  if (threaded) {
    if (current != nullptr) PlatformPostSemaphore(lines.free);
    PlatformWaitSemaphore(lines.filled);
    current = &lines.At(taken++);
  } else {
    current = &lines.At(0);
    FillBatch(*current);
  }
  takeFrom = 0;
  return true;
}

// The reading thread: waits for each free batch in turn, fills it and hands it over, until
// the last one or a stop.
void ListingReader::State::ReadOnThread(void* reader) {
  auto* self = static_cast<ListingReader::State*>(reader);
  for (uint32_t number = 0;; ++number) {
    PlatformWaitSemaphore(self->lines.free);
    if (self->stopping.load(std::memory_order_relaxed)) return;
    LineBatch& batch = self->lines.At(number);
    self->FillBatch(batch);
    PlatformPostSemaphore(self->lines.filled);
    if (batch.last) return;
  }
}

// The next line that is not skipped, trimmed, the first data line checked; false at the end
// of the reading, with the code that says why. The bytes are valid until the next read.
bool ListingReader::State::ReadDataLine(const unsigned char*& bytes, uint32_t& length,
                                        int32_t& code) {
  for (;;) {
    if (file.AtEnd()) {
      code = ErrNone;
      return false;
    }
    if (file.ReadLineInPlace(spare.line, bytes, length) != 0) {
      code = ErrFileRead;
      return false;
    }
    TrimLine(bytes, length);
    if (IsSkippedLine(bytes, length)) continue;
    if (!seenDataLine) {
      seenDataLine = true;
      bool withPaths = false;
      if (!CheckFirstLine(StrFromBytes(bytes, length), withPaths)) {
        code = ErrBadFileFormat;
        return false;
      }
      hasPathColumn = withPaths;
    }
    return true;
  }
}

// Reads and splits lines until the batch has no room for the largest one, or the lines end.
void ListingReader::State::FillBatch(LineBatch& batch) {
  BeginBatch(batch);
  while (batch.used <= batchBytes - LargestLine) {
    const unsigned char* bytes = nullptr;
    uint32_t length = 0;
    int32_t code = ErrNone;
    if (!ReadDataLine(bytes, length, code)) {
      EndBatch(batch, code);
      return;
    }
    LineFields fields;
    if (!SplitDataLine(bytes, length, hasPathColumn, fields)) continue;
    unsigned char* at = batch.bytes + batch.used;
    std::memcpy(at, &fields.size, 4);
    std::memcpy(at + 4, &fields.checksum, 4);
    at = PutBytes(at + 8, bytes + fields.nameBegin, fields.nameEnd - fields.nameBegin);
    at = PutBytes(at, bytes + fields.tailBegin, length - fields.tailBegin);
    at = PutPathIfNew(bytes, fields, at);
    batch.used = static_cast<uint32_t>(at - batch.bytes);
  }
}

// Writes the path of the line at at, or a length of 0 where it is the path of the line
// before; returns the end of what it wrote. The same text in the line makes the same path,
// which is then not made again.
unsigned char* ListingReader::State::PutPathIfNew(const unsigned char* bytes,
                                                  const LineFields& fields, unsigned char* at) {
  const unsigned char* text = bytes + fields.pathBegin;
  const uint32_t textLength = fields.pathEnd - fields.pathBegin;
  if (seenPath && SameBytes(text, textLength, pathText)) {
    *at = 0;
    return at + 1;
  }
  unsigned char* end = PutPath(bytes, fields, hasPathColumn, at);
  seenPath = true;
  pathText.data[0] = static_cast<unsigned char>(textLength);
  std::memcpy(pathText.data + 1, text, textLength);
  if (!SameText(linePath.data, at)) {
    std::memcpy(linePath.data, at, at[0] + 1u);
    return end;
  }
  *at = 0;
  return at + 1;
}

ThreadedReadingFromHook::ThreadedReadingFromHook(int32_t fileBytes)
    : saved(threadedReadingFrom.exchange(fileBytes, std::memory_order_relaxed)) {}

ThreadedReadingFromHook::~ThreadedReadingFromHook() {
  threadedReadingFrom.store(saved, std::memory_order_relaxed);
}
