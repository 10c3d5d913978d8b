#include "listing/reader.h"

#include <cstring>

#include "core/charset.h"
#include "core/memory.h"
#include "core/status.h"

// A batch holds data lines one after another: size and checksum (4 bytes each, in the
// machine's order), then name, tail and path as ShortStr bytes, the length byte and that
// many characters. A path of length 0 stands for the path of the line before. Behind the
// last line there is room for a whole ShortStr, so that a text read as a ShortStr never
// reaches past the block.
struct LineBatch {
  uint32_t used;
  bool last;  // no batch comes after this one
  int32_t endCode;
  unsigned char bytes[1];  // BatchBytes + ShortStrMax + 1 of them
};

namespace {

constexpr uint32_t BatchBytes = 64 * 1024;
constexpr uint32_t LargestLine = 8 + 3 * (ShortStrMax + 1);
// Enough batches that neither thread waits for the other often; four made a large load
// measurably slower.
constexpr uint32_t ThreadedBatches = 8;
constexpr uint32_t LinesFetchedAhead = 512;  // bytes, some six lines
constexpr size_t BatchBlockBytes = offsetof(LineBatch, bytes) + BatchBytes + ShortStrMax + 1;
// A thread pays for itself after a few batches; below some 50 000 lines the batches it needs
// would weigh on the memory per entry.
int32_t threadedReadingFrom = 64 * static_cast<int32_t>(BatchBytes);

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

void EndBatch(LineBatch& batch, int32_t code) {
  batch.last = true;
  batch.endCode = code;
}

}  // namespace

ListingReader::ListingReader()
    : file(),
      seenDataLine(false),
      hasPathColumn(false),
      linePath(EmptyStr),
      fields{},
      batches(nullptr),
      batchCount(0),
      threaded(false),
      thread{},
      freeBatches{},
      filledBatches{},
      stopping(false),
      current(nullptr),
      taken(0),
      readFrom(0),
      endCode(ErrNone) {}

ListingReader::~ListingReader() {
  Close();
  MemRelease(batches);
}

int32_t ListingReader::Open(const ShortStr& name) {
  file.Bind(name);
  return file.OpenRead(LineEndCRLF);
}

bool ListingReader::Start() {
  const bool large = file.size >= threadedReadingFrom;
  batchCount = large ? ThreadedBatches : 1;
  batches = static_cast<LineBatch*>(MemAllocate(batchCount * BatchBlockBytes));
  if (batches == nullptr) return false;
  if (!large) return true;
  if (!PlatformCreateSemaphore(freeBatches, batchCount)) return true;
  if (!PlatformCreateSemaphore(filledBatches, 0)) {
    PlatformDestroySemaphore(freeBatches);
    return true;
  }
  threaded = PlatformStartThread(thread, ReadOnThread, this);
  if (!threaded) {
    PlatformDestroySemaphore(filledBatches);
    PlatformDestroySemaphore(freeBatches);
  }
  return true;
}

void ListingReader::Close() {
  Stop();
  file.Close();
}

void ListingReader::Stop() {
  stopping.store(true, std::memory_order_relaxed);
  if (!threaded) return;
  PlatformPostSemaphore(freeBatches);  // a thread waiting for a batch to fill sees the stop
  PlatformJoinThread(thread);
  PlatformDestroySemaphore(filledBatches);
  PlatformDestroySemaphore(freeBatches);
  threaded = false;
}

bool ListingReader::Next(DataLine& line) {
  if (stopping.load(std::memory_order_relaxed)) return false;
  while (current == nullptr || readFrom >= current->used) {
    if (current != nullptr && current->last) {
      endCode = current->endCode;
      return false;
    }
    if (!TakeBatch()) return false;
  }
  const unsigned char* at = current->bytes + readFrom;
  // The lines were written by the reading thread: the bytes a few lines on are asked for
  // now, so that they come from its cache while these are used.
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
  readFrom = static_cast<uint32_t>(at - current->bytes);
  return true;
}

// The next batch: filled here, or taken from the reading thread once it has filled it (and
// the one before given back to it).
bool ListingReader::TakeBatch() {
  if (batches == nullptr) return false;
  if (threaded) {
    if (current != nullptr) PlatformPostSemaphore(freeBatches);
    PlatformWaitSemaphore(filledBatches);
  } else {
    Fill(BatchAt(taken));
  }
  current = &BatchAt(taken++);
  readFrom = 0;
  return true;
}

LineBatch& ListingReader::BatchAt(uint32_t number) const {
  char* block = reinterpret_cast<char*>(batches) + (number % batchCount) * BatchBlockBytes;
  return *reinterpret_cast<LineBatch*>(block);
}

void ListingReader::ReadOnThread(void* reader) {
  static_cast<ListingReader*>(reader)->ReadBatches();
}

void ListingReader::ReadBatches() {
  for (uint32_t number = 0;; ++number) {
    PlatformWaitSemaphore(freeBatches);
    if (stopping.load(std::memory_order_relaxed)) return;
    LineBatch& batch = BatchAt(number);
    Fill(batch);
    PlatformPostSemaphore(filledBatches);
    if (batch.last) return;
  }
}

// Reads lines until the batch has no room for the largest one, or the reading ends.
void ListingReader::Fill(LineBatch& batch) {
  batch.used = 0;
  batch.last = false;
  batch.endCode = ErrNone;
  ShortStr line;
  while (batch.used <= BatchBytes - LargestLine) {
    if (file.AtEnd()) {
      EndBatch(batch, ErrNone);
      return;
    }
    if (file.ReadLine(line) != 0) {
      EndBatch(batch, ErrFileRead);
      return;
    }
    TrimLine(line);
    if (IsSkippedLine(line)) continue;
    if (!seenDataLine) {
      seenDataLine = true;
      bool withPaths = false;
      if (!CheckFirstLine(line, withPaths)) {
        EndBatch(batch, ErrBadFileFormat);
        return;
      }
      hasPathColumn = withPaths;
    }
    if (!ParseDataLine(line, hasPathColumn, fields)) continue;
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

int32_t ThreadedReadingFrom() {
  return threadedReadingFrom;
}

void SetThreadedReadingFrom(int32_t fileBytes) {
  threadedReadingFrom = fileBytes;
}
