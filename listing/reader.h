// ListingReader: the lines of an open listing file, read, trimmed and split by the grammar,
// handed over in batches. For a large file the reading and splitting run on a thread of
// their own, beside the thread that builds the tree from what they hand over; for a small
// one, or where no thread can be had, they run in the caller's thread, a batch at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/shortstr.h"
#include "core/textfile.h"
#include "listing/format.h"
#include "platform/platform.h"

struct LineBatch;

// One data line that fits the grammar. The texts point into the reader's batch and stay
// valid until the next call of Next.
struct DataLine {
  const ShortStr* name;
  const ShortStr* tail;
  const ShortStr* path;  // null: the same path text as the data line before
  int32_t size;
  uint32_t checksum;
};

class ListingReader {
 public:
  ListingReader();
  ~ListingReader();  // stops the reading thread, if there is one, and closes the file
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
  // Whether the first data line has a path column; false before it has been read, and
  // known to the taking side once Next has handed that line over.
  bool HasPathColumn() const { return hasPathColumn; }

 private:
  static void ReadOnThread(void* reader);
  void ReadBatches();
  void Fill(LineBatch& batch);
  bool TakeBatch();
  LineBatch& BatchAt(uint32_t number) const;

  // The reading side writes these line by line. They lie apart from the taking side's, on
  // cache lines of their own, so that the two threads do not write to the same lines.
  alignas(64) TextFile file;
  bool seenDataLine;
  bool hasPathColumn;
  ShortStr linePath;  // the path text of the last data line
  ListingLine fields;

  alignas(64) LineBatch* batches;
  uint32_t batchCount;  // 1 when the lines are read in the caller's thread
  bool threaded;
  PlatformThread thread;
  PlatformSemaphore freeBatches;    // batches the reading thread may fill
  PlatformSemaphore filledBatches;  // batches filled and not yet taken
  std::atomic<bool> stopping;
  LineBatch* current;
  uint32_t taken;     // batches taken so far
  uint32_t readFrom;  // offset of the next line in the current batch
  int32_t endCode;
};

// For tests: the file size from which the lines are read on a thread of their own.
int32_t ThreadedReadingFrom();
void SetThreadedReadingFrom(int32_t fileBytes);
