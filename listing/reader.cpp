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
// machine's order), the lengths of name and tail (a byte each), the file's texts as its
// entry keeps them (FormFileTexts), then the path as the records take it (ConvertDirPath) as
// ShortStr bytes, the length byte and that many characters, its key the same way and the
// key's hashes (DirKeyHashes, in the machine's order); a path of length 0 stands for the path
// of the line before, and nothing follows it. Behind the last line there is room for a whole
// ShortStr, so that a text read as a ShortStr never reaches past the block.
constexpr uint32_t ChecksumAt = 4;
constexpr uint32_t NameLengthAt = 8;
constexpr uint32_t TailLengthAt = 9;
constexpr uint32_t TextsAt = 10;  // the fixed part of a batch line ends here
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

// A small file's lines are split in the caller's thread into one batch, a little at a time.
constexpr uint32_t BatchBytes = 32 * 1024;
constexpr uint32_t LargestLine =
    TextsAt + FileTextsLongest + 2 * (ShortStrMax + 1) + sizeof(DirKeyHashes);
constexpr uint32_t LinesFetchedAhead = 512;  // bytes, some six lines
constexpr size_t BlockBytesOf(uint32_t batchBytes) {
  return offsetof(LineBatch, bytes) + batchBytes + ShortStrMax + 1;
}
// A large file is read in chunks of this many bytes by a few threads at once, each chunk's
// lines split by one of them, and handed over chunk after chunk, in the file's order. A
// chunk fills four batches or so and a reader's ring holds six: while the taking thread takes
// the other readers' chunks, a reader gets far into its next one, so that the taking thread
// seldom waits. Larger chunks would want larger rings, which a file of a few long lines
// would pay for in memory.
constexpr int32_t ChunkBytes = 128 * 1024;
constexpr uint32_t ChunkReaders = 3;
constexpr uint32_t ChunkBatchBytes = 32 * 1024;
constexpr uint32_t ChunkBatches = 6;
// The threads pay for the batches they need from some 13 000 lines on (a listing of 20 000
// lines loads in 0.7 of the time it takes on one thread), so below this size a file is read
// on the taking thread.
constexpr int32_t ChunksPayFrom = 1024 * 1024;
// ChunksPayFrom and ChunkBytes, or what a ChunkedReadingHook puts in their place.
std::atomic<int32_t> chunkedReadingFrom{ChunksPayFrom};
std::atomic<int32_t> chunkBytes{ChunkBytes};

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

// Where the path of the batch line that begins at line lies: past its size, checksum and
// texts.
const unsigned char* PathOfLine(const unsigned char* line) {
  return line + TextsAt + FileTextsLength(line[NameLengthAt], line[TailLengthAt]);
}

const ShortStr* TextAt(const unsigned char* at) {
  return reinterpret_cast<const ShortStr*>(at);
}

// Reads the directory of the batch line whose path lies at at; returns where the line ends.
const unsigned char* ReadLinePath(const unsigned char* at, LinePath& dir) {
  if (*at == 0) {
    dir = LinePath{nullptr, nullptr, {0, 0}};
    return at + 1;
  }
  dir.path = TextAt(at);
  at += *at + 1;
  dir.key = TextAt(at);
  at += *at + 1;
  std::memcpy(&dir.hashes, at, sizeof dir.hashes);
  return at + sizeof dir.hashes;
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

// The reading side: the lines of a file, or of a part of it, read and split into batches.
struct LineSplitter {
  LineSplitter();

  bool ReadDataLine(const unsigned char*& bytes, uint32_t& length, int32_t& code);
  void FillBatch(LineBatch& batch);
  unsigned char* PutPathIfNew(const unsigned char* bytes, const LineFields& fields,
                              unsigned char* at);
  void ForgetPath();

  TextFile file;
  int32_t lastLineFrom;  // no line is read that begins past this offset
  int32_t lineStart;     // the offset of the last line read
  bool seenDataLine;
  bool hasPathColumn;
  bool seenPath;        // whether pathText holds the path text of a line
  uint32_t batchBytes;  // the capacity of a batch
  SpareLine spare;      // a line that the read window does not hold whole
  ShortStr linePath;    // the path of the last data line, as the records take it
  ShortStr pathText;    // the text it was made of, as it stands in the line
};

// How a large file is cut: chunk c's lines are those that begin past first + c * bytes
// (chunk 0's: at first or later) and at most at first + (c + 1) * bytes (the last chunk's:
// all up to the end), so that each line belongs to one chunk, whichever thread looks for
// its beginning.
struct ChunkPlan {
  int32_t first;  // where the first data line begins
  int32_t bytes;
  uint32_t count;
  uint32_t readers;
};

// One of the threads that read a large file: chunk after chunk, readers apart, each into
// batches of its own ring. Where its thread cannot be had, the taking thread fills its
// batches itself.
struct ChunkReader {
  ChunkReader(const ChunkPlan& newPlan, const std::atomic<bool>& newStopping, uint32_t index);

  void FillChunkBatch(LineBatch& batch);
  bool BeginChunk();
  static void ReadOnThread(void* reader);

  LineSplitter splitter;
  const ChunkPlan& plan;
  const std::atomic<bool>& stopping;
  uint32_t chunk;  // the chunk that the reader splits, or splits next
  bool inChunk;
  bool threaded;
  BatchRing lines;
  PlatformThread reading;
  uint32_t taken;  // batches taken from it so far, by the taking thread
};

struct ListingReader::State {
  State();
  ~State();

  int32_t Open(const ShortStr& name);
  bool Start();
  bool Next(DataLine& line);
  bool LookAhead(uint32_t most, LinePath& dir);
  void Stop();
  void Close();

  bool StartChunks();
  bool MakeChunkReaders();
  void StopChunkReaders();
  void ReleaseChunkReaders();
  bool TakeBatch();
  bool TakeChunkBatch();

  // Splits the lines of a small file, and the first data line of a large one.
  LineSplitter reader;

  // The taking side, and what it shares with the chunk readers:
  char* blocks;
  BatchRing lines;  // a small file's batch; of a large one, the shape of the readers' rings
  std::atomic<bool> stopping;
  LineBatch* current;
  uint32_t takeFrom;    // offset of the next line in the current batch
  uint32_t aheadFrom;   // offset of the line after those looked at ahead
  uint32_t aheadLines;  // lines looked at ahead of takeFrom
  int32_t endCode;
  ChunkPlan plan;
  ChunkReader* chunkReaders;   // null: the file is not read in chunks
  ChunkReader* currentReader;  // the one that filled the current batch
  uint32_t chunk;              // the chunk of the current batch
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

bool ListingReader::LookAhead(uint32_t most, LinePath& dir) {
  return Own().LookAhead(most, dir);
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
  return Own().reader.hasPathColumn;
}

LineBatch& BatchRing::At(uint32_t number) const {
  return *reinterpret_cast<LineBatch*>(blocks + (number % count) * blockBytes);
}

LineSplitter::LineSplitter()
    : file(),
      lastLineFrom(INT32_MAX),
      lineStart(0),
      seenDataLine(false),
      hasPathColumn(false),
      seenPath(false),
      batchBytes(BatchBytes),
      spare{EmptyStr, {}},
      linePath(EmptyStr),
      pathText(EmptyStr) {}

ListingReader::State::State()
    : reader(),
      blocks(nullptr),
      lines{},
      stopping(false),
      current(nullptr),
      takeFrom(0),
      aheadFrom(0),
      aheadLines(0),
      endCode(ErrNone),
      plan{},
      chunkReaders(nullptr),
      currentReader(nullptr),
      chunk(0) {}

ListingReader::State::~State() {
  Close();
  MemRelease(blocks);
}

int32_t ListingReader::State::Open(const ShortStr& name) {
  reader.file.Bind(name);
  return reader.file.OpenRead(LineEndCRLF);
}

bool ListingReader::State::Start() {
  if (reader.file.size >= chunkedReadingFrom.load(std::memory_order_relaxed)) {
    return StartChunks();
  }
  lines.count = 1;
  lines.blockBytes = BlockBytesOf(reader.batchBytes);
  blocks = static_cast<char*>(MemAllocate(lines.blockBytes));
  if (blocks == nullptr) return false;
  lines.blocks = blocks;
  return true;
}

// The first data line is read and checked here, so that every chunk is split knowing whether
// the lines have a path column. Where it ends the reading, the one batch there is says so.
bool ListingReader::State::StartChunks() {
  const unsigned char* bytes = nullptr;
  uint32_t length = 0;
  int32_t code = ErrNone;
  if (!reader.ReadDataLine(bytes, length, code)) {
    lines.count = 1;
    lines.blockBytes = BlockBytesOf(0);
    blocks = static_cast<char*>(MemAllocate(lines.blockBytes));
    if (blocks == nullptr) return false;
    lines.blocks = blocks;
    current = &lines.At(0);
    BeginBatch(*current);
    EndBatch(*current, code);
    return true;
  }
  const int64_t rest = reader.file.size - reader.lineStart;
  const int32_t bytesOfChunk = chunkBytes.load(std::memory_order_relaxed);
  plan.first = reader.lineStart;
  plan.bytes = bytesOfChunk;
  plan.count = static_cast<uint32_t>((rest + bytesOfChunk - 1) / bytesOfChunk);
  plan.readers = plan.count < ChunkReaders ? plan.count : ChunkReaders;
  return MakeChunkReaders();
}

// The readers and their batches, in blocks taken here, in the taking thread; then their
// threads, each where it can be had.
bool ListingReader::State::MakeChunkReaders() {
  lines.count = ChunkBatches;
  lines.blockBytes = BlockBytesOf(ChunkBatchBytes);
  const size_t ringBytes = lines.count * lines.blockBytes;
  blocks = static_cast<char*>(MemAllocate(plan.readers * ringBytes));
  void* block = MemAllocate(plan.readers * sizeof(ChunkReader));
  if (blocks == nullptr || block == nullptr) {
    MemRelease(block);
    return false;
  }
  chunkReaders = static_cast<ChunkReader*>(block);
  for (uint32_t index = 0; index < plan.readers; ++index) {
    ChunkReader* made = ::new (&chunkReaders[index]) ChunkReader(plan, stopping, index);
    made->lines = lines;
    made->lines.blocks = blocks + index * ringBytes;
    made->splitter.hasPathColumn = reader.hasPathColumn;
  }
  for (uint32_t index = 0; index < plan.readers; ++index) {
    if (!chunkReaders[index].splitter.file.ShareReading(reader.file)) return false;
  }
  for (uint32_t index = 0; index < plan.readers; ++index) {
    ChunkReader& one = chunkReaders[index];
    if (!CreateRing(one.lines)) continue;
    one.threaded = true;
    if (!PlatformStartThread(one.reading, ChunkReader::ReadOnThread, &one)) {
      one.threaded = false;
      DestroyRing(one.lines);
    }
  }
  return true;
}

ChunkReader::ChunkReader(const ChunkPlan& newPlan, const std::atomic<bool>& newStopping,
                         uint32_t index)
    : splitter(),
      plan(newPlan),
      stopping(newStopping),
      chunk(index),
      inChunk(false),
      threaded(false),
      lines{},
      reading{},
      taken(0) {
  splitter.seenDataLine = true;  // the first one was checked before the chunks were cut
  splitter.batchBytes = ChunkBatchBytes;
}

// The reader's thread: fills each free batch of its ring in turn and hands it over, until
// the batch that ends its last chunk, or ends the reading, or a stop.
void ChunkReader::ReadOnThread(void* reader) {
  auto* self = static_cast<ChunkReader*>(reader);
  for (uint32_t number = 0;; ++number) {
    PlatformWaitSemaphore(self->lines.free);
    if (self->stopping.load(std::memory_order_relaxed)) return;
    LineBatch& batch = self->lines.At(number);
    self->FillChunkBatch(batch);
    PlatformPostSemaphore(self->lines.filled);
    if (batch.last && (batch.endCode != ErrNone || self->chunk >= self->plan.count)) return;
  }
}

// The next batch of the reader's chunk, which begins where the one before ended; the batch
// that ends the chunk is marked last, and the reader goes on to its next chunk.
void ChunkReader::FillChunkBatch(LineBatch& batch) {
  if (!inChunk && !BeginChunk()) {
    BeginBatch(batch);
    EndBatch(batch, ErrFileRead);
  } else {
    splitter.FillBatch(batch);
  }
  if (!batch.last) return;
  inChunk = false;
  chunk += plan.readers;
}

// Moves to the first line of the chunk: past the line that the chunk's first byte lies in,
// which the chunk before reads. Its path is handed over again: the line before it is another
// chunk's. False on a read error.
bool ChunkReader::BeginChunk() {
  inChunk = true;
  splitter.ForgetPath();
  const int32_t size = splitter.file.size;
  const int64_t begin = plan.first + int64_t{chunk} * plan.bytes;
  const int64_t end = begin + plan.bytes;
  const bool last = chunk + 1 >= plan.count;
  splitter.lastLineFrom = last ? INT32_MAX : static_cast<int32_t>(end);
  if (chunk == 0) {
    splitter.file.MoveTo(static_cast<int32_t>(begin));
    return true;
  }
  const int32_t until = last ? size : static_cast<int32_t>(end);
  return splitter.file.MoveToLineBetween(static_cast<int32_t>(begin), until) == 0;
}

void ListingReader::State::StopChunkReaders() {
  if (chunkReaders == nullptr) return;
  for (uint32_t index = 0; index < plan.readers; ++index) {
    ChunkReader& one = chunkReaders[index];
    if (!one.threaded) continue;
    PlatformPostSemaphore(one.lines.free);
    PlatformJoinThread(one.reading);
    DestroyRing(one.lines);
    one.threaded = false;
  }
}

void ListingReader::State::ReleaseChunkReaders() {
  if (chunkReaders == nullptr) return;
  StopChunkReaders();
  for (uint32_t index = plan.readers; index-- > 0;) {
    chunkReaders[index].splitter.file.Close();
    chunkReaders[index].~ChunkReader();
  }
  MemRelease(chunkReaders);
  chunkReaders = nullptr;
  currentReader = nullptr;
}

void ListingReader::State::Close() {
  Stop();
  ReleaseChunkReaders();
  reader.file.Close();
}

void ListingReader::State::Stop() {
  stopping.store(true, std::memory_order_relaxed);
  StopChunkReaders();
}

bool ListingReader::State::Next(DataLine& line) {
  if (stopping.load(std::memory_order_relaxed)) return false;
  while (current == nullptr || takeFrom >= current->used) {
    // The batch that ends a chunk is followed by the next chunk's first one.
    if (current != nullptr && current->last &&
        (chunkReaders == nullptr || current->endCode != ErrNone || chunk + 1 >= plan.count)) {
      endCode = current->endCode;
      return false;
    }
    if (current != nullptr && current->last) ++chunk;
    if (!TakeBatch()) return false;
  }
  const unsigned char* at = current->bytes + takeFrom;
  // The lines were written by another thread: the bytes a few lines on are asked for now,
  // so that they come from its cache while these are used.
  __builtin_prefetch(at + LinesFetchedAhead);
  std::memcpy(&line.size, at, 4);
  std::memcpy(&line.checksum, at + ChecksumAt, 4);
  line.texts = FileTexts{at + TextsAt, at[NameLengthAt], at[TailLengthAt]};
  at = ReadLinePath(PathOfLine(at), line.dir);
  takeFrom = static_cast<uint32_t>(at - current->bytes);
  if (aheadLines > 0) --aheadLines;
  return true;
}

// The lines looked at lie in the batch at hand, and Next takes them all before it takes
// another: the count is back at 0 by then.
bool ListingReader::State::LookAhead(uint32_t most, LinePath& dir) {
  if (aheadLines == 0) aheadFrom = takeFrom;
  if (current == nullptr || aheadLines >= most || aheadFrom >= current->used) return false;
  const unsigned char* at = ReadLinePath(PathOfLine(current->bytes + aheadFrom), dir);
  aheadFrom = static_cast<uint32_t>(at - current->bytes);
  ++aheadLines;
  return true;
}

// The next batch of split lines: from the readers of a file read in chunks, else filled here.
bool ListingReader::State::TakeBatch() {
  if (blocks == nullptr) return false;
  if (chunkReaders != nullptr) return TakeChunkBatch();
  current = &lines.At(0);
  reader.FillBatch(*current);
  takeFrom = 0;
  return true;
}

// The next batch of the current chunk, from the reader of that chunk.
bool ListingReader::State::TakeChunkBatch() {
  if (currentReader != nullptr && currentReader->threaded) {
    PlatformPostSemaphore(currentReader->lines.free);
  }
  ChunkReader& next = chunkReaders[chunk % plan.readers];
  if (next.threaded) {
    PlatformWaitSemaphore(next.lines.filled);
    current = &next.lines.At(next.taken++);
  } else {
    current = &next.lines.At(0);
    next.FillChunkBatch(*current);
  }
  currentReader = &next;
  takeFrom = 0;
  return true;
}

// The next line that is not skipped, trimmed, the first data line checked; false at the end
// of the reading, with the code that says why. The bytes are valid until the next read.
bool LineSplitter::ReadDataLine(const unsigned char*& bytes, uint32_t& length, int32_t& code) {
  for (;;) {
    if (file.AtEnd() || file.position > lastLineFrom) {
      code = ErrNone;
      return false;
    }
    lineStart = file.position;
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
void LineSplitter::FillBatch(LineBatch& batch) {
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
    std::memcpy(at + ChecksumAt, &fields.checksum, 4);
    const auto nameLength = static_cast<uint8_t>(fields.nameEnd - fields.nameBegin);
    const auto tailLength = static_cast<uint8_t>(length - fields.tailBegin);
    at[NameLengthAt] = nameLength;
    at[TailLengthAt] = tailLength;
    at += TextsAt + FormFileTexts(at + TextsAt, bytes + fields.nameBegin, nameLength,
                                  fields.checksum, bytes + fields.tailBegin, tailLength);
    at = PutPathIfNew(bytes, fields, at);
    batch.used = static_cast<uint32_t>(at - batch.bytes);
  }
}

// Writes the directory of the line at at (its path as the records take it, the key and the
// key's hashes), or a length of 0 where its path is the path of the line before; returns the
// end of what it wrote. The same text in the line makes the same path, which is then not made
// again.
unsigned char* LineSplitter::PutPathIfNew(const unsigned char* bytes, const LineFields& fields,
                                          unsigned char* at) {
  const unsigned char* text = bytes + fields.pathBegin;
  const uint32_t textLength = fields.pathEnd - fields.pathBegin;
  if (seenPath && SameBytes(text, textLength, pathText)) {
    *at = 0;
    return at + 1;
  }
  PutPath(bytes, fields, hasPathColumn, at);
  seenPath = true;
  pathText.data[0] = static_cast<unsigned char>(textLength);
  std::memcpy(pathText.data + 1, text, textLength);
  auto& path = *reinterpret_cast<ShortStr*>(at);
  ConvertDirPath(path);
  if (SameText(linePath.data, at)) {
    *at = 0;
    return at + 1;
  }
  std::memcpy(linePath.data, at, at[0] + 1u);
  unsigned char* end = at + at[0] + 1;
  const ShortStr key = StrUpper(path);
  std::memcpy(end, key.data, key.data[0] + 1u);
  end += key.data[0] + 1;
  const DirKeyHashes hashes = HashesOfKey(key);
  std::memcpy(end, &hashes, sizeof hashes);
  return end + sizeof hashes;
}

// The next line's path is handed over whatever it is.
void LineSplitter::ForgetPath() {
  seenPath = false;
  linePath = EmptyStr;
}

ChunkedReadingHook::ChunkedReadingHook(int32_t fileBytes, int32_t newChunkBytes)
    : savedFrom(chunkedReadingFrom.exchange(fileBytes, std::memory_order_relaxed)),
      savedBytes(chunkBytes.exchange(newChunkBytes, std::memory_order_relaxed)) {}

ChunkedReadingHook::~ChunkedReadingHook() {
  chunkedReadingFrom.store(savedFrom, std::memory_order_relaxed);
  chunkBytes.store(savedBytes, std::memory_order_relaxed);
}
