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

// A batch of split lines holds data lines one after another: size and checksum (4 bytes
// each, in the machine's order), then name, tail and path as ShortStr bytes, the length byte
// and that many characters; a path of length 0 stands for the path of the line before. A
// batch of read lines holds the trimmed lines as ShortStr bytes. Behind the last line there
// is room for a whole ShortStr, so that a text read as a ShortStr never reaches past the
// block.
struct LineBatch {
  uint32_t used;
  bool last;           // no batch comes after this one
  bool hasPathColumn;  // of a batch of read lines: the first data line's flag, so far
  int32_t endCode;
  unsigned char bytes[1];  // BatchBytes + ShortStrMax + 1 of them
};

// Batches handed from one thread to another: the filling side waits for a free batch, the
// taking side for a filled one.
struct BatchRing {
  LineBatch& At(uint32_t number) const;

  char* blocks;
  uint32_t count;
  PlatformSemaphore free;
  PlatformSemaphore filled;
};

namespace {

constexpr uint32_t BatchBytes = 32 * 1024;
constexpr uint32_t LargestLine = 8 + 3 * (ShortStrMax + 1);
// Enough batches that neither thread waits for the other often; four made a large load
// measurably slower.
constexpr uint32_t ThreadedBatches = 8;
constexpr uint32_t LinesFetchedAhead = 512;  // bytes, some six lines
constexpr size_t BatchBlockBytes = offsetof(LineBatch, bytes) + BatchBytes + ShortStrMax + 1;
// Threads pay for themselves after a few batches; below some 50 000 lines the batches they
// need would weigh on the memory per entry.
constexpr int32_t ThreadsPayFrom = 128 * static_cast<int32_t>(BatchBytes);
// ThreadsPayFrom, or what a ThreadedReadingFromHook puts in its place.
std::atomic<int32_t> threadedReadingFrom{ThreadsPayFrom};

// A line is taken as far as a NUL (where a C string of it would end) and without blanks at
// either end.
void TrimLine(ShortStr& line) {
  const void* nul = std::memchr(line.data + 1, '\0', StrLength(line));
  if (nul != nullptr) {
    line.data[0] =
        static_cast<unsigned char>(static_cast<const unsigned char*>(nul) - line.data - 1);
  }
  StrTrimBlankInPlace(line);
}

bool IsSkippedLine(const ShortStr& line) {
  return StrLength(line) == 0 || InSet(line.data[1], CommentChars);
}

// The bytes written past the text belong to the next line, or to the room behind the last.
unsigned char* PutText(unsigned char* at, const ShortStr& text) {
  CopyStrBytes(at, text.data);
  return at + StrLength(text) + 1;
}

const ShortStr* TextAt(const unsigned char* at) {
  return reinterpret_cast<const ShortStr*>(at);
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

// The taking side: gives the batch taken before back (if any) and waits for the next one.
LineBatch& TakeFromRing(BatchRing& ring, uint32_t& taken, bool giveBack) {
  if (giveBack) PlatformPostSemaphore(ring.free);
  PlatformWaitSemaphore(ring.filled);
  return ring.At(taken++);
}

bool CreateRing(BatchRing& ring, char* blocks, uint32_t count) {
  ring.blocks = blocks;
  ring.count = count;
  if (!PlatformCreateSemaphore(ring.free, count)) return false;
  if (PlatformCreateSemaphore(ring.filled, 0)) return true;
  PlatformDestroySemaphore(ring.free);
  return false;
}

void DestroyRing(BatchRing& ring) {
  PlatformDestroySemaphore(ring.filled);
  PlatformDestroySemaphore(ring.free);
}

}  // namespace

struct ListingReader::State {
  State();
  ~State();

  int32_t Open(const ShortStr& name);
  bool Start();
  bool Next(DataLine& line);
  void Stop();
  void Close();

  void StartThreads();
  void StopThreads();
  static void ReadOnThread(void* reader);
  static void SplitOnThread(void* reader);
  void FillRing(BatchRing& ring, void (State::*fill)(LineBatch&));
  bool ReadDataLine(ShortStr& line, int32_t& code);
  void FillRead(LineBatch& batch);
  bool TakeReadLine(const ShortStr*& line, int32_t& code);
  void FillSplit(LineBatch& batch);
  bool TakeBatch();

  // Each thread's own state lies on cache lines of its own, so that the threads do not write
  // to the same lines. The reading side:
  alignas(64) TextFile file;
  bool seenDataLine;
  bool hasPathColumn;
  ShortStr readLine;  // the line read last, where the lines are split in the same thread

  // The splitting side:
  alignas(64) ListingLine fields;
  ShortStr linePath;    // the path text of the last data line
  bool splitWithPaths;  // the path column flag of the lines being split
  LineBatch* readBatch;
  uint32_t readBatchesTaken;
  uint32_t readFrom;

  // The taking side, and what the sides share:
  alignas(64) char* blocks;
  bool threaded;
  BatchRing readLines;   // lines read and trimmed, for the splitting thread
  BatchRing splitLines;  // data lines split, for the taking thread
  PlatformThread reading;
  PlatformThread splitting;
  std::atomic<bool> stopping;
  LineBatch* current;
  uint32_t taken;     // batches taken so far
  uint32_t takeFrom;  // offset of the next line in the current batch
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
  return *reinterpret_cast<LineBatch*>(blocks + (number % count) * BatchBlockBytes);
}

ListingReader::State::State()
    : file(),
      seenDataLine(false),
      hasPathColumn(false),
      readLine(EmptyStr),
      fields{},
      linePath(EmptyStr),
      splitWithPaths(false),
      readBatch(nullptr),
      readBatchesTaken(0),
      readFrom(0),
      blocks(nullptr),
      threaded(false),
      readLines{},
      splitLines{},
      reading{},
      splitting{},
      stopping(false),
      current(nullptr),
      taken(0),
      takeFrom(0),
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
  const uint32_t ringBatches = large ? ThreadedBatches : 1;
  blocks = static_cast<char*>(MemAllocate((large ? 2 : 1) * ringBatches * BatchBlockBytes));
  if (blocks == nullptr) return false;
  splitLines.blocks = blocks;
  splitLines.count = ringBatches;
  if (large) StartThreads();  // else, or where they cannot be had, the lines are read here
  return true;
}

// The splitting thread starts first: until the reading thread runs, it only waits, so that
// where the second cannot be had, both stop before a line has been read. Sets threaded.
void ListingReader::State::StartThreads() {
  char* readBlocks = blocks + ThreadedBatches * BatchBlockBytes;
  if (!CreateRing(readLines, readBlocks, ThreadedBatches)) return;
  if (!CreateRing(splitLines, blocks, ThreadedBatches)) {
    DestroyRing(readLines);
    return;
  }
  threaded = true;  // before the threads start: the splitting thread takes lines from the ring
  bool started = PlatformStartThread(splitting, SplitOnThread, this);
  if (started && !PlatformStartThread(reading, ReadOnThread, this)) {
    stopping.store(true, std::memory_order_relaxed);
    PlatformPostSemaphore(readLines.filled);
    PlatformJoinThread(splitting);
    stopping.store(false, std::memory_order_relaxed);
    started = false;
  }
  if (!started) {
    threaded = false;
    DestroyRing(splitLines);
    DestroyRing(readLines);
  }
}

void ListingReader::State::Close() {
  Stop();
  file.Close();
}

void ListingReader::State::Stop() {
  stopping.store(true, std::memory_order_relaxed);
  if (threaded) StopThreads();
}

// Every wait of either thread is given one count more, so that a thread waiting anywhere
// wakes, and sees the stop.
void ListingReader::State::StopThreads() {
  PlatformPostSemaphore(readLines.free);
  PlatformPostSemaphore(readLines.filled);
  PlatformPostSemaphore(splitLines.free);
  PlatformJoinThread(reading);
  PlatformJoinThread(splitting);
  DestroyRing(splitLines);
  DestroyRing(readLines);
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
  return true;
}

// The next batch of split lines: filled here, or taken from the splitting thread once it
// has filled it (and the one before given back to it).
bool ListingReader::State::TakeBatch() {
  if (blocks == nullptr) return false;
  if (threaded) {
    current = &TakeFromRing(splitLines, taken, current != nullptr);
  } else {
    current = &splitLines.At(0);
    FillSplit(*current);
  }
  takeFrom = 0;
  return true;
}

// The filling side of a ring, on a thread of its own: waits for each free batch in turn,
// fills it and hands it over, until the last one or a stop.
void ListingReader::State::FillRing(BatchRing& ring, void (State::*fill)(LineBatch&)) {
  for (uint32_t number = 0;; ++number) {
    PlatformWaitSemaphore(ring.free);
    if (stopping.load(std::memory_order_relaxed)) return;
    LineBatch& batch = ring.At(number);
    (this->*fill)(batch);
    PlatformPostSemaphore(ring.filled);
    if (batch.last) return;
  }
}

void ListingReader::State::ReadOnThread(void* reader) {
  auto* self = static_cast<ListingReader::State*>(reader);
  self->FillRing(self->readLines, &State::FillRead);
}

void ListingReader::State::SplitOnThread(void* reader) {
  auto* self = static_cast<ListingReader::State*>(reader);
  self->FillRing(self->splitLines, &State::FillSplit);
}

// The next line that is not skipped, the first data line checked; false at the end of the
// reading, with the code that says why.
bool ListingReader::State::ReadDataLine(ShortStr& line, int32_t& code) {
  for (;;) {
    if (file.AtEnd()) {
      code = ErrNone;
      return false;
    }
    if (file.ReadLine(line) != 0) {
      code = ErrFileRead;
      return false;
    }
    TrimLine(line);
    if (IsSkippedLine(line)) continue;
    if (!seenDataLine) {
      seenDataLine = true;
      bool withPaths = false;
      if (!CheckFirstLine(line, withPaths)) {
        code = ErrBadFileFormat;
        return false;
      }
      hasPathColumn = withPaths;
    }
    return true;
  }
}

// Reads lines until the batch has no room for the longest one, or the reading ends.
void ListingReader::State::FillRead(LineBatch& batch) {
  BeginBatch(batch);
  int32_t code = ErrNone;
  while (batch.used <= BatchBytes - (ShortStrMax + 1)) {
    if (!ReadDataLine(readLine, code)) {
      EndBatch(batch, code);
      break;
    }
    batch.used = static_cast<uint32_t>(PutText(batch.bytes + batch.used, readLine) - batch.bytes);
  }
  batch.hasPathColumn = hasPathColumn;
}

// The next line to split: read here, or taken from the batches of the reading thread.
bool ListingReader::State::TakeReadLine(const ShortStr*& line, int32_t& code) {
  if (!threaded) {
    if (!ReadDataLine(readLine, code)) return false;
    splitWithPaths = hasPathColumn;
    line = &readLine;
    return true;
  }
  while (readBatch == nullptr || readFrom >= readBatch->used) {
    if (readBatch != nullptr && readBatch->last) {
      code = readBatch->endCode;
      return false;
    }
    readBatch = &TakeFromRing(readLines, readBatchesTaken, readBatch != nullptr);
    if (stopping.load(std::memory_order_relaxed)) {
      code = ErrNone;
      return false;
    }
    splitWithPaths = readBatch->hasPathColumn;
    readFrom = 0;
  }
  line = TextAt(readBatch->bytes + readFrom);
  readFrom += StrLength(*line) + 1u;
  return true;
}

// Splits lines until the batch has no room for the largest one, or the lines end.
void ListingReader::State::FillSplit(LineBatch& batch) {
  BeginBatch(batch);
  while (batch.used <= BatchBytes - LargestLine) {
    const ShortStr* line = nullptr;
    int32_t code = ErrNone;
    if (!TakeReadLine(line, code)) {
      EndBatch(batch, code);
      return;
    }
    if (!ParseDataLine(*line, splitWithPaths, fields)) continue;
    unsigned char* at = batch.bytes + batch.used;
    std::memcpy(at, &fields.size, 4);
    std::memcpy(at + 4, &fields.checksum, 4);
    at = PutText(PutText(at + 8, fields.name), fields.tail);
    if (StrNotEqual(fields.path, linePath)) {  // a path is never empty: the first one differs
      at = PutText(at, fields.path);
      linePath = fields.path;
    } else {
      *at++ = 0;
    }
    batch.used = static_cast<uint32_t>(at - batch.bytes);
  }
}

ThreadedReadingFromHook::ThreadedReadingFromHook(int32_t fileBytes)
    : saved(threadedReadingFrom.exchange(fileBytes, std::memory_order_relaxed)) {}

ThreadedReadingFromHook::~ThreadedReadingFromHook() {
  threadedReadingFrom.store(saved, std::memory_order_relaxed);
}
