// ListingReader: the lines of an open listing file, read, trimmed and split by the grammar,
// handed over in batches. For a large file the work runs beside the thread that builds the
// tree from what is handed over, on two threads of its own: one reads and trims the lines,
// the other splits them. For a small file, or where no thread can be had, it runs in the
// caller's thread, a batch at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/shortstr.h"
#include "core/textfile.h"
#include "listing/format.h"
#include "platform/platform.h"

struct LineBatch;

// One data line that fits the grammar. The texts point into a batch of the reader and stay
// valid until the next call of Next.
struct DataLine {
  const ShortStr* name;
  const ShortStr* tail;
  const ShortStr* path;  // null: the same path text as the data line before
  int32_t size;
  uint32_t checksum;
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

class ListingReader {
 public:
  ListingReader();
  ~ListingReader();  // stops the reading threads, if there are any, and closes the file
  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;

  // Opens the file for reading CR LF lines; the file's code: 0 when it is open.
  int32_t Open(const ShortStr& name);
  // Begins reading; false when the batches cannot be had.
  bool Start();
  // The next data line; false when there is none, and EndCode then tells why: ErrNone at
  // the end of the file, ErrFileRead, or ErrBadFileFormat for a first data line that does
  // not make the file a listing.
  bool Next(DataLine& line);
  // Ends the reading early: nothing is read after it returns, and Next hands over nothing.
  void Stop();
  void Close();  // stops reading and closes the file

  int32_t EndCode() const { return endCode; }
  // Whether the first data line has a path column; false before it has been read. Read it
  // once Next has said false, or after Stop.
  bool HasPathColumn() const { return hasPathColumn; }

 private:
  void StartThreads();
  void StopThreads();
  static void ReadOnThread(void* reader);
  static void SplitOnThread(void* reader);
  void FillRing(BatchRing& ring, void (ListingReader::*fill)(LineBatch&));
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

// Test hook: while one lives, a load reads its lines on threads of their own from the file
// size given on, in place of the size from which the threads pay for themselves; the size
// before comes back when it ends. Tests make one to read small files on the threads (0) or
// large ones without them (INT32_MAX), while no load runs: Start reads the size once.
class ThreadedReadingFromHook {
 public:
  explicit ThreadedReadingFromHook(int32_t fileBytes);
  ~ThreadedReadingFromHook();
  ThreadedReadingFromHook(const ThreadedReadingFromHook&) = delete;
  ThreadedReadingFromHook& operator=(const ThreadedReadingFromHook&) = delete;

 private:
  int32_t saved;
};
