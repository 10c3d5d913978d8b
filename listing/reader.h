// ListingReader: the lines of an open listing file, read, trimmed and split by the grammar,
// handed over in batches. A large file is cut into chunks that a few threads read and split
// at once, beside the thread that builds the tree from what is handed over, each line where
// the read window holds it; the chunks' lines are handed over in the file's order. For a
// small file, or where a thread cannot be had, the work runs in the caller's thread, a batch
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/shortstr.h"
#include "listing/dirindex.h"
#include "listing/records.h"

// The directory of a data line: its path as the records take it (ConvertDirPath), the key
// of that path and the key's hashes, all made by the reading side. Path and key are null
// where the line has the path text of the data line before.
struct LinePath {
  const ShortStr* path;
  const ShortStr* key;
  DirKeyHashes hashes;
};

// One data line that fits the grammar. The texts point into a batch of the reader and stay
// valid until the next call of Next; name and tail come as the file's entry keeps them.
struct DataLine {
  FileTexts texts;
  LinePath dir;
  int32_t size;
  uint32_t checksum;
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
  // The directory of one line more after the one Next gave last, without taking it. False
  // where most lines are looked at ahead already, or the batch at hand holds no more; Next
  // takes the lines looked at as before.
  bool LookAhead(uint32_t most, LinePath& dir);
  // Ends the reading early: nothing is read after it returns, and Next hands over nothing.
  void Stop();
  void Close();  // stops reading and closes the file

  int32_t EndCode() const;
  // Whether the first data line has a path column; false before it has been read. Read it
  // once Next has said false, or after Stop.
  bool HasPathColumn() const;

 private:
  // The file, the batches and the threads that read and split the lines (reader.cpp). It is
  // kept in the reader itself, so that a reader takes no block of its own; reader.cpp checks
  // that it fits.
  struct State;
  static constexpr size_t StateBytes = 2048;
  static constexpr size_t StateAlignment = 64;
  State& Own();
  const State& Own() const;

  alignas(StateAlignment) unsigned char state[StateBytes];
};

// Test hook: while one lives, a load reads a file of the size given or larger in chunks of
// the bytes given, on threads of their own, in place of the sizes from which that pays;
// those come back when it ends. Tests make one to cut small files into many chunks, while
// no load runs.
class ChunkedReadingHook {
 public:
  ChunkedReadingHook(int32_t fileBytes, int32_t chunkBytes);
  ~ChunkedReadingHook();
  ChunkedReadingHook(const ChunkedReadingHook&) = delete;
  ChunkedReadingHook& operator=(const ChunkedReadingHook&) = delete;

 private:
  int32_t savedFrom;
  int32_t savedBytes;
};
