// The sort of the entries that a load noted (entryorder.cpp tells which they are, and merges
// them in once they are sorted): CompareEntries order, the later of two equal ones first.
//
// Notes mostly come in rising runs (the files of a directory between folder entries), which
// the merge sort takes nearly for free; it needs room for half of the notes, taken when they
// are few beside the entries. Many notes come in no order and are sorted by their keys' bytes
// with little room, on several threads when there are enough of them to pay for those, which
// also merge them into the entries. Without room, std::sort sorts them in place.
#include "listing/notesort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

#include "core/memory.h"
#include "platform/platform.h"

namespace {

// Reads the records a few entries early: those of entries that came out of order lie far
// apart, and so the reads wait for memory side by side.
constexpr int32_t RecordsAhead = 8;

void ReadEarly(const BaseObject* item) {
  const auto* entry = static_cast<const ListEntry*>(item);
  __builtin_prefetch(entry);
  __builtin_prefetch(entry->NameBytes() + 15);
}

bool IsNoted(const ArrivedEntries& arrived, int32_t slot) {
  return (arrived.notedBits[slot / 64] >> (slot % 64) & 1) != 0;
}

bool EqualKeysBefore(const NotedEntry& a, const NotedEntry& b) {
  const int order = CompareEntries(a.entry, b.entry);
  if (order != CompareEqual) return order == CompareLess;
  return a.sequence > b.sequence;
}

// Inline: the sorts call it in their inner loops, where the keys nearly always decide.
inline bool NotedBefore(const NotedEntry& a, const NotedEntry& b) {
  for (int word = 0; word < NoteKeyWords; ++word) {
    if (a.key[word] != b.key[word]) return a.key[word] < b.key[word];
  }
  return EqualKeysBefore(a, b);
}

void InsertionSort(NotedEntry* notes, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    const NotedEntry note = notes[i];
    int32_t at = i;
    for (; at > 0 && NotedBefore(note, notes[at - 1]); --at) notes[at] = notes[at - 1];
    notes[at] = note;
  }
}

// A merge sort that passes over halves already in order, with room for half of the notes.
void MergeSort(NotedEntry* notes, int32_t count, NotedEntry* room) {
  if (count <= 16) {
    InsertionSort(notes, count);
    return;
  }
  const int32_t half = count / 2;
  MergeSort(notes, half, room);
  MergeSort(notes + half, count - half, room);
  if (!NotedBefore(notes[half], notes[half - 1])) return;
  std::copy(notes, notes + half, room);
  int32_t left = 0;
  int32_t right = half;
  int32_t to = 0;
  while (left < half && right < count) {
    notes[to++] = NotedBefore(notes[right], room[left]) ? notes[right++] : room[left++];
  }
  while (left < half) notes[to++] = room[left++];
}

// ---- The sort of many notes ----
//
// NotedBefore compares the key words first, which read as one number of 24 bytes, the most
// significant first. The notes are split into buckets by a digit made of the bytes where they
// first differ, each bucket holding one range of that number and so one stretch of the final
// order; then each bucket in turn, until it is small or its notes share the whole number.
// The bytes of names take few of their 256 values: a digit is made of up to three bytes,
// each by the rank of its value among the values that the notes have there.
//
// A bucket that fits into the spare notes of the room is split into them and back; a larger
// one (only the first few are) in place.

constexpr int KeyBytes = 8 * NoteKeyWords;
constexpr int DigitBytes = 3;
constexpr int32_t LeastDigits = 256;
constexpr int32_t MostDigits = 65536;  // a digit goes into 16 bits
constexpr int32_t SmallBucket = 48;    // sorted by insertion: it lies in the cache by then

// How the notes of one bucket are split: by byteCount bytes from firstByte on.
struct Digits {
  int firstByte;
  int byteCount;
  int32_t count;
  int32_t radix[DigitBytes];  // how many values each byte has
  uint16_t (*rank)[256];      // for each byte the rank of each of its values there
};

// Taken once for the whole sort, since a bucket needs it only until it is split.
struct RadixRoom {
  Digits digits;
  uint16_t rank[DigitBytes][256];
  int32_t digitLimit;
  int32_t spareCount;
  int32_t* bucketEnd;  // digitLimit of each
  int32_t* bucketNext;
  NotedEntry* spare;      // spareCount of each
  uint16_t* noteDigit;    // the digit of each note of the bucket before the split
  uint16_t* placedDigit;  // and after it, which tells where the buckets end
};

// Eight bytes of the key words from the byte given on, zeros past their end.
uint64_t KeyWindow(const NotedEntry& note, int firstByte) {
  const int word = firstByte / 8;
  const int shift = 8 * (firstByte % 8);
  const uint64_t head = note.key[word] << shift;
  return shift == 0 || word + 1 == NoteKeyWords ? head : head | note.key[word + 1] >> (64 - shift);
}

uint32_t WindowByte(uint64_t window, int byte) {
  return static_cast<uint32_t>(window >> (56 - 8 * byte)) & 0xFF;
}

// Ranks the values that are there, in rising order; how many there are.
int32_t RankValues(const bool (&seen)[256], uint16_t (&rank)[256]) {
  int32_t values = 0;
  for (int value = 0; value < 256; ++value) {
    rank[value] = static_cast<uint16_t>(values);
    values += seen[value] ? 1 : 0;
  }
  return values;
}

void AddDifferences(const NotedEntry& note, const NotedEntry& first,
                    uint64_t (&differs)[NoteKeyWords]) {
  for (int word = 0; word < NoteKeyWords; ++word) differs[word] |= note.key[word] ^ first.key[word];
}

// The first byte of the key words in which the notes differ; KeyBytes when in none.
int FirstSetByte(const uint64_t (&differs)[NoteKeyWords]) {
  for (int word = 0; word < NoteKeyWords; ++word) {
    if (differs[word] != 0) return word * 8 + std::countl_zero(differs[word]) / 8;
  }
  return KeyBytes;
}

// Where a few of the notes first differ: there or after it, all of them do.
int FirstDifferingByteOfSome(const NotedEntry* notes, int32_t count) {
  constexpr int32_t Some = 32;
  uint64_t differs[NoteKeyWords] = {};
  for (int32_t i = count / Some; i < count; i += count / Some) {
    AddDifferences(notes[i], notes[0], differs);
  }
  return FirstSetByte(differs);
}

// Which values the three bytes from the one given on have; the first byte in which the notes
// differ.
int SeeValues(const NotedEntry* notes, int32_t count, int from, bool (&seen)[DigitBytes][256]) {
  static_assert(DigitBytes == 3);
  std::fill(&seen[0][0], &seen[0][0] + DigitBytes * 256, false);
  static_assert(NoteKeyWords == 3);
  uint64_t dirDiffers = 0;  // in registers, not in the array, so that the loop does not wait
  uint64_t highDiffers = 0;
  uint64_t lowDiffers = 0;
  for (int32_t i = 0; i < count; ++i) {
    dirDiffers |= notes[i].key[0] ^ notes[0].key[0];
    highDiffers |= notes[i].key[1] ^ notes[0].key[1];
    lowDiffers |= notes[i].key[2] ^ notes[0].key[2];
    const uint64_t window = KeyWindow(notes[i], from);
    seen[0][WindowByte(window, 0)] = true;
    seen[1][WindowByte(window, 1)] = true;
    seen[2][WindowByte(window, 2)] = true;
  }
  const uint64_t differs[NoteKeyWords] = {dirDiffers, highDiffers, lowDiffers};
  return FirstSetByte(differs);
}

// False when the notes have the same key words. Else plans digits from the first byte in
// which they differ (they share the bytes before the one given), of as many bytes as keep the
// digits within the limit (one at least). Where the notes first differ is guessed from a few
// of them: a right guess saves a pass over them where they share bytes after the one given
// (the rest of the directory, the rest of a word), a wrong one costs a pass.
bool PlanDigits(const NotedEntry* notes, int32_t count, int from, int32_t limit, Digits& digits) {
  const int guess = std::max(from, FirstDifferingByteOfSome(notes, count));
  const int seenFrom = std::min(guess, KeyBytes - 1);
  bool seen[DigitBytes][256];
  const int firstByte = SeeValues(notes, count, seenFrom, seen);
  if (firstByte == KeyBytes) return false;
  if (firstByte != seenFrom) SeeValues(notes, count, firstByte, seen);
  digits.firstByte = firstByte;
  digits.byteCount = 0;
  digits.count = 1;
  for (int byte = 0; byte < DigitBytes; ++byte) {
    const bool taken = byte == digits.byteCount;
    const int32_t values = taken ? RankValues(seen[byte], digits.rank[byte]) : 1;
    if (byte > 0 && (!taken || digits.count * values > limit)) {
      std::fill(digits.rank[byte], digits.rank[byte] + 256, 0);  // adds nothing to the digit
      digits.radix[byte] = 1;
      continue;
    }
    digits.radix[byte] = values;
    digits.count *= values;
    ++digits.byteCount;
  }
  return true;
}

// Inline and without a loop: the splits call it once or twice for each note.
inline int32_t DigitOf(const NotedEntry& note, const Digits& digits) {
  static_assert(DigitBytes == 3);
  const uint64_t window = KeyWindow(note, digits.firstByte);
  const int32_t first = digits.rank[0][WindowByte(window, 0)];
  const int32_t second = digits.rank[1][WindowByte(window, 1)];
  const int32_t third = digits.rank[2][WindowByte(window, 2)];
  return (first * digits.radix[1] + second) * digits.radix[2] + third;
}

// From the sizes of the buckets in bucketEnd, where each begins (bucketNext) and ends.
void PlaceBuckets(RadixRoom& room) {
  int32_t start = 0;
  for (int32_t digit = 0; digit < room.digits.count; ++digit) {
    room.bucketNext[digit] = start;
    start += room.bucketEnd[digit];
    room.bucketEnd[digit] = start;
  }
}

// Moves the notes to the same places of the other array, in the buckets of their digits;
// placedDigit (at those places too) takes the digit of each.
void SplitInto(const NotedEntry* notes, NotedEntry* to, uint16_t* placedDigit, int32_t count,
               RadixRoom& room) {
  const Digits digits = room.digits;  // a copy, which the stores below cannot change
  std::fill(room.bucketEnd, room.bucketEnd + digits.count, 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t digit = DigitOf(notes[i], digits);
    room.noteDigit[i] = static_cast<uint16_t>(digit);
    ++room.bucketEnd[digit];
  }
  PlaceBuckets(room);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t place = room.bucketNext[room.noteDigit[i]]++;
    to[place] = notes[i];
    placedDigit[place] = room.noteDigit[i];
  }
}

// The next note but one of a bucket being filled in place, asked for early: the buckets are
// filled in turns at random, each far from the others in memory, and without this each turn
// waits for its place to be read.
void PrefetchNextPlace(const NotedEntry* notes, int32_t next, int32_t count) {
  __builtin_prefetch(notes + std::min(next + 2, count - 1), 1);
}

// The split in place: each note that stands in the wrong bucket is carried to the next free
// place of its own, and the one there onwards.
void SplitInPlace(NotedEntry* notes, int32_t count, RadixRoom& room) {
  const Digits digits = room.digits;
  std::fill(room.bucketEnd, room.bucketEnd + digits.count, 0);
  for (int32_t i = 0; i < count; ++i) ++room.bucketEnd[DigitOf(notes[i], digits)];
  PlaceBuckets(room);
  for (int32_t digit = 0; digit < digits.count; ++digit) {
    const int32_t end = room.bucketEnd[digit];
    while (room.bucketNext[digit] < end) {
      NotedEntry carried = notes[room.bucketNext[digit]];
      for (int32_t own = DigitOf(carried, digits); own != digit; own = DigitOf(carried, digits)) {
        std::swap(carried, notes[room.bucketNext[own]++]);
        PrefetchNextPlace(notes, room.bucketNext[own], count);
      }
      notes[room.bucketNext[digit]++] = carried;
    }
  }
}

// Where the bucket that begins at start ends, after a split through the spare notes.
int32_t PlacedBucketEnd(const uint16_t* placedDigit, int32_t start, int32_t count) {
  int32_t end = start + 1;
  while (end < count && placedDigit[end] == placedDigit[start]) ++end;
  return end;
}

// The same after a split in place: the notes there whose digit bytes are those of the first.
int32_t BucketEnd(const NotedEntry* notes, int32_t start, int32_t count, int firstByte,
                  int byteCount) {
  const uint64_t mask = ~uint64_t{0} << (64 - 8 * byteCount);
  const uint64_t digitBytes = KeyWindow(notes[start], firstByte) & mask;
  int32_t end = start + 1;
  while (end < count && (KeyWindow(notes[end], firstByte) & mask) == digitBytes) ++end;
  return end;
}

// Puts the notes into the place given (the same or another) and sorts them there.
void SortSmall(const NotedEntry* notes, NotedEntry* to, int32_t count) {
  if (to != notes) std::copy(notes, notes + count, to);
  InsertionSort(to, count);
}

int32_t DigitLimitFor(int32_t count, const RadixRoom& room) {
  return std::min(room.digitLimit, std::max(LeastDigits, 4 * count));
}

// Sorts a bucket that fits into the spare notes. Each split moves the notes between their
// place among the notes and the same place among the spare notes (here and there, at once),
// and nothing is copied back: the notes end up there when toThere, else here. They share the
// bytes before the one given. A bucket uses the room only at its own places (and at the
// places from 0 to its count in noteDigit, which a split needs only while it runs): what the
// split of the bucket around it put into placedDigit after its end stays.
void SortThroughSpare(NotedEntry* here, NotedEntry* there, uint16_t* placedDigit, int32_t count,
                      int from, bool toThere, RadixRoom& room) {
  NotedEntry* sorted = toThere ? there : here;
  if (count <= SmallBucket) {
    SortSmall(here, sorted, count);
    return;
  }
  if (!PlanDigits(here, count, from, DigitLimitFor(count, room), room.digits)) {
    // Only the entries themselves and the sequence tell them apart.
    if (toThere) std::copy(here, here + count, there);
    std::sort(sorted, sorted + count, NotedBefore);
    return;
  }
  const int next = room.digits.firstByte + room.digits.byteCount;
  SplitInto(here, there, placedDigit, count, room);
  // Small buckets side by side are sorted together by one insertion sort: no note passes
  // the end of its bucket.
  int32_t smallFrom = 0;
  for (int32_t start = 0; start < count;) {
    const int32_t end = PlacedBucketEnd(placedDigit, start, count);
    if (end - start > SmallBucket) {
      SortSmall(there + smallFrom, sorted + smallFrom, start - smallFrom);
      SortThroughSpare(there + start, here + start, placedDigit + start, end - start, next,
                       !toThere, room);
      smallFrom = end;
    }
    start = end;
  }
  SortSmall(there + smallFrom, sorted + smallFrom, count - smallFrom);
}

// Sorts a bucket of notes that share the bytes before the one given, in place.
void SortInPlace(NotedEntry* notes, int32_t count, int from, RadixRoom& room) {
  if (count <= room.spareCount) {
    SortThroughSpare(notes, room.spare, room.placedDigit, count, from, false, room);
    return;
  }
  if (!PlanDigits(notes, count, from, DigitLimitFor(count, room), room.digits)) {
    std::sort(notes, notes + count, NotedBefore);
    return;
  }
  const int firstByte = room.digits.firstByte;
  const int byteCount = room.digits.byteCount;
  SplitInPlace(notes, count, room);
  for (int32_t start = 0; start < count;) {
    const int32_t end = BucketEnd(notes, start, count, firstByte, byteCount);
    SortInPlace(notes + start, end - start, firstByte + byteCount, room);
    start = end;
  }
}

// The room grows with the notes but stays small beside them (some 1.2 MiB for a million
// notes, about 1 byte for each): a digit for every sixteenth note, which splits a million
// notes at once into buckets that nearly all fit into the spare notes.
constexpr int32_t LeastSpare = 256;
constexpr int32_t MostSpare = 16384;

RadixRoom* TakeRadixRoom(int32_t count) {
  auto* room = static_cast<RadixRoom*>(MemAllocate(sizeof(RadixRoom)));
  if (room == nullptr) return nullptr;
  room->digits.rank = room->rank;
  room->digitLimit = std::min(MostDigits, std::max(LeastDigits, count / 16));
  room->spareCount = std::min(MostSpare, std::max(LeastSpare, count / 32));
  const auto digits = static_cast<size_t>(room->digitLimit);
  const auto spare = static_cast<size_t>(room->spareCount);
  void* block = MemAllocate(spare * sizeof(NotedEntry) + 2 * digits * sizeof(int32_t) +
                            2 * spare * sizeof(uint16_t));
  if (block == nullptr) {
    MemRelease(room);
    return nullptr;
  }
  room->spare = static_cast<NotedEntry*>(block);
  room->bucketEnd = reinterpret_cast<int32_t*>(room->spare + spare);
  room->bucketNext = room->bucketEnd + digits;
  room->noteDigit = reinterpret_cast<uint16_t*>(room->bucketNext + digits);
  room->placedDigit = room->noteDigit + spare;
  return room;
}

void ReleaseRadixRoom(RadixRoom* room) {
  if (room == nullptr) return;
  MemRelease(room->spare);
  MemRelease(room);
}

// ---- Many notes on several threads ----
//
// The threads first make the notes of the noted entries and gather the appended ones, each
// thread a stretch of the entries at a time. The notes are cut into one slice for each thread,
// and the threads sort the slices at once, each with a room of its own. Then the sorted slices
// and the appended entries (a run that is in order already) are merged into the entries: the
// merged order is cut into parts by notes picked from the runs, each part is where those runs
// have their notes between two picked ones, and the threads merge the parts at once, each into
// its own stretch of the entries. An appended entry is made a note only where the merge comes
// to it, so that its run keeps a pointer of 8 bytes for each instead of a note of 40: the
// peak of a load whose folder entries all came out of order (half of its entries, each in a
// directory of its own) is some 16 bytes an entry lower. The threads read only the notes and
// the records, which nothing changes by then.

constexpr int SortThreads = 8;         // the loading thread and seven more
constexpr int Runs = SortThreads + 1;  // the slices and the appended entries
constexpr int AppendedRun = SortThreads;
constexpr int Parts = 4 * SortThreads;  // more than the threads, so that none waits long
constexpr int32_t SamplesPerRun = 64;   // the notes of each run among which the cuts are picked
constexpr int32_t FillStretches = 4 * SortThreads;  // the stretches of entries noted at once
constexpr int32_t ThreadsPayFrom = 1 << 17;
// ThreadsPayFrom, or what a SharedNoteSortFromHook puts in its place.
std::atomic<int32_t> sharedSortFrom{ThreadsPayFrom};

// What the threads do in turn: make the notes, sort the slices, merge the parts.
enum class SharedStep { Noting, Sorting, Merging };

struct SharedSort {
  const ArrivedEntries* arrived;
  int32_t fillWord[FillStretches + 1];     // where each stretch begins in the bits
  int32_t notesBefore[FillStretches + 1];  // and how many entries before it are noted
  NotedEntry* run[SortThreads];            // the slices of the notes
  ListEntry** appended;  // the last run: the appended entries, in the order they came
  int32_t runCount[Runs];
  int32_t partStart[Parts + 1][Runs];  // where each part begins in each run
  SharedStep step;
  std::atomic<int32_t> next;
};

struct SharedSorter {
  SharedSort* sort;
  RadixRoom* room;
};

// The note of the appended entry at the position given: of equal entries the later one comes
// last.
NotedEntry AppendedNote(const SharedSort& sort, int32_t at) {
  return NoteOf(sort.appended[at], NotedSequenceFrom - 1 - static_cast<uint32_t>(at));
}

// The notes of one part, from every run, into its stretch of the entries: the first of the
// runs' next notes in turn, and the rest of the last run as it stands.
void MergePart(const SharedSort& sort, int part) {
  const NotedEntry* next[SortThreads];
  const NotedEntry* end[SortThreads];
  int live = 0;
  int32_t to = 0;
  for (int run = 0; run < SortThreads; ++run) {
    const int32_t from = sort.partStart[part][run];
    to += from;
    if (from == sort.partStart[part + 1][run]) continue;
    next[live] = sort.run[run] + from;
    end[live] = sort.run[run] + sort.partStart[part + 1][run];
    ++live;
  }
  int32_t appended = sort.partStart[part][AppendedRun];
  const int32_t appendedEnd = sort.partStart[part + 1][AppendedRun];
  to += appended;
  NotedEntry appendedNote{};
  if (appended < appendedEnd) appendedNote = AppendedNote(sort, appended);
  BaseObject** entries = sort.arrived->items + to;
  while (live > 1 || (live == 1 && appended < appendedEnd)) {
    int first = 0;
    for (int run = 1; run < live; ++run) {
      if (NotedBefore(*next[run], *next[first])) first = run;
    }
    if (appended < appendedEnd && NotedBefore(appendedNote, *next[first])) {
      *entries++ = appendedNote.entry;
      if (appended + RecordsAhead < appendedEnd) ReadEarly(sort.appended[appended + RecordsAhead]);
      if (++appended < appendedEnd) appendedNote = AppendedNote(sort, appended);
      continue;
    }
    *entries++ = next[first]->entry;
    if (++next[first] == end[first]) {
      --live;
      next[first] = next[live];
      end[first] = end[live];
    }
  }
  for (; live == 1 && next[0] < end[0]; ++next[0]) *entries++ = next[0]->entry;
  for (; appended < appendedEnd; ++appended) *entries++ = sort.appended[appended];
}

void NoteStretch(const SharedSort& sort, int32_t stretch) {
  const int32_t fromWord = sort.fillWord[stretch];
  const int32_t notesBefore = sort.notesBefore[stretch];
  NoteArrived(*sort.arrived, fromWord, sort.fillWord[stretch + 1], sort.run[0], notesBefore,
              sort.appended, fromWord * 64 - notesBefore);
}

void SortOrMergeShared(void* sorter) {
  const auto& self = *static_cast<const SharedSorter*>(sorter);
  SharedSort& sort = *self.sort;
  const int32_t tasks = sort.step == SharedStep::Noting    ? FillStretches
                        : sort.step == SharedStep::Sorting ? SortThreads
                                                           : Parts;
  for (int32_t task = sort.next.fetch_add(1); task < tasks; task = sort.next.fetch_add(1)) {
    switch (sort.step) {
      case SharedStep::Noting:
        NoteStretch(sort, task);
        break;
      case SharedStep::Sorting:
        SortInPlace(sort.run[task], sort.runCount[task], 0, *self.room);
        break;
      case SharedStep::Merging:
        MergePart(sort, task);
        break;
    }
  }
}

// Runs the tasks of the step given on as many threads as can be had.
void RunOnThreads(SharedSort& sort, SharedStep step, RadixRoom* (&rooms)[SortThreads]) {
  sort.step = step;
  sort.next.store(0);
  SharedSorter sorters[SortThreads];
  PlatformThread threads[SortThreads];
  bool started[SortThreads] = {};
  for (int i = 0; i < SortThreads; ++i) sorters[i] = SharedSorter{&sort, rooms[i]};
  for (int i = 1; i < SortThreads; ++i) {
    started[i] = PlatformStartThread(threads[i], SortOrMergeShared, &sorters[i]);
  }
  SortOrMergeShared(&sorters[0]);
  for (int i = 1; i < SortThreads; ++i) {
    if (started[i]) PlatformJoinThread(threads[i]);
  }
}

struct Sample {
  const NotedEntry* note;
  int32_t weight;  // how many notes of its run it stands for
};

// The first appended entry whose note is not before the one given.
int32_t FirstAppendedNotBefore(const SharedSort& sort, const NotedEntry& note) {
  int32_t low = 0;
  int32_t high = sort.runCount[AppendedRun];
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (NotedBefore(AppendedNote(sort, middle), note)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Cuts the merged order into parts of about equal size: the cuts are notes of the sorted
// runs, picked among evenly spaced ones of each by the notes that those stand for, and each
// part begins in each run at the first note that is not before its cut.
void CutIntoParts(SharedSort& sort) {
  Sample samples[Runs * SamplesPerRun];
  NotedEntry appendedSamples[SamplesPerRun];
  int32_t sampleCount = 0;
  int64_t total = 0;
  for (int run = 0; run < Runs; ++run) {
    const int64_t count = sort.runCount[run];
    const int32_t taken = static_cast<int32_t>(std::min<int64_t>(count, SamplesPerRun));
    for (int32_t i = 0; i < taken; ++i) {
      const auto from = static_cast<int32_t>(count * i / taken);
      const auto to = static_cast<int32_t>(count * (i + 1) / taken);
      const NotedEntry* note = nullptr;
      if (run == AppendedRun) {
        appendedSamples[i] = AppendedNote(sort, from);
        note = appendedSamples + i;
      } else {
        note = sort.run[run] + from;
      }
      samples[sampleCount++] = Sample{note, to - from};
    }
    total += count;
  }
  std::sort(samples, samples + sampleCount,
            [](const Sample& a, const Sample& b) { return NotedBefore(*a.note, *b.note); });
  int32_t sample = 0;
  int64_t before = 0;  // the notes that the samples before the one reached stand for
  for (int part = 1; part < Parts; ++part) {
    while (sample + 1 < sampleCount && before + samples[sample].weight < total * part / Parts) {
      before += samples[sample++].weight;
    }
    const NotedEntry& cut = *samples[sample].note;
    for (int run = 0; run < SortThreads; ++run) {
      const NotedEntry* notes = sort.run[run];
      sort.partStart[part][run] = static_cast<int32_t>(
          std::lower_bound(notes, notes + sort.runCount[run], cut, NotedBefore) - notes);
    }
    sort.partStart[part][AppendedRun] = FirstAppendedNotBefore(sort, cut);
  }
  for (int run = 0; run < Runs; ++run) {
    sort.partStart[0][run] = 0;
    sort.partStart[Parts][run] = sort.runCount[run];
  }
}

// False, with the notes as they were, when the room cannot be had.
bool SortByRadix(NotedEntry* notes, int32_t count) {
  if (count <= SmallBucket) {
    InsertionSort(notes, count);
    return true;
  }
  RadixRoom* room = TakeRadixRoom(count);
  if (room == nullptr) return false;
  SortInPlace(notes, count, 0, *room);
  ReleaseRadixRoom(room);
  return true;
}

// Room for count entry pointers (at least one), which the threads fill; null when it cannot be
// had.
ListEntry** TakeEntryPointers(int32_t count) {
  const auto pointers = static_cast<size_t>(count > 0 ? count : 1);
  if (pointers > SIZE_MAX / sizeof(ListEntry*)) return nullptr;  // a 32-bit size cannot hold it
  return static_cast<ListEntry**>(MemAllocateForThreads(pointers * sizeof(ListEntry*)));
}

bool ManyNotes(int32_t count, int32_t entryCount) {
  return count > entryCount / 8;
}

}  // namespace

void SortNotes(NotedEntry* notes, int32_t count, int32_t entryCount) {
  if (ManyNotes(count, entryCount)) {
    if (!SortByRadix(notes, count)) std::sort(notes, notes + count, NotedBefore);
    return;
  }
  const auto half = static_cast<size_t>(count - count / 2);
  auto* room = static_cast<NotedEntry*>(MemAllocate(half * sizeof(NotedEntry)));
  if (room == nullptr) {
    std::sort(notes, notes + count, NotedBefore);
    return;
  }
  MergeSort(notes, count, room);
  MemRelease(room);
}

NotedEntry NoteOf(ListEntry* entry, uint32_t sequence) {
  const EntrySortKey key = SortKeyOf(*entry);
  return NotedEntry{{reinterpret_cast<uintptr_t>(entry->dir), key.high, key.low}, entry, sequence};
}

void NoteArrived(const ArrivedEntries& arrived, int32_t fromWord, int32_t toWord, NotedEntry* notes,
                 int32_t notesBefore, ListEntry** appended, int32_t appendedBefore) {
  auto noted = static_cast<uint32_t>(notesBefore);
  if (appended == nullptr) {  // the noted entries alone, found by their bits, then keyed
    for (int32_t word = fromWord; word < toWord; ++word) {
      for (uint64_t bits = arrived.notedBits[word]; bits != 0; bits &= bits - 1) {
        notes[noted++].entry =
            static_cast<ListEntry*>(arrived.items[word * 64 + std::countr_zero(bits)]);
      }
    }
    for (auto note = static_cast<uint32_t>(notesBefore); note < noted; ++note) {
      if (note + RecordsAhead < noted) ReadEarly(notes[note + RecordsAhead].entry);
      notes[note] = NoteOf(notes[note].entry, NotedSequenceFrom + note);
    }
    return;
  }
  auto others = static_cast<uint32_t>(appendedBefore);
  const auto end = static_cast<int32_t>(std::min<int64_t>(int64_t{toWord} * 64, arrived.count));
  for (int32_t slot = fromWord * 64; slot < end; ++slot) {
    const int32_t early = slot + RecordsAhead;
    if (early < end && IsNoted(arrived, early)) ReadEarly(arrived.items[early]);
    auto* entry = static_cast<ListEntry*>(arrived.items[slot]);
    if (IsNoted(arrived, slot)) {
      notes[noted] = NoteOf(entry, NotedSequenceFrom + noted);
      ++noted;
    } else {
      appended[others++] = entry;
    }
  }
}

NotedEntry* TakeNotes(int32_t count, bool byThreads) {
  const auto notes = static_cast<size_t>(count > 0 ? count : 1);
  if (notes > SIZE_MAX / sizeof(NotedEntry)) return nullptr;  // a 32-bit size cannot hold it
  const size_t bytes = notes * sizeof(NotedEntry);
  return static_cast<NotedEntry*>(byThreads ? MemAllocateForThreads(bytes) : MemAllocate(bytes));
}

bool SortsNotesOnThreads(const ArrivedEntries& arrived) {
  return ManyNotes(arrived.notedCount, arrived.count) &&
         arrived.notedCount >= sharedSortFrom.load(std::memory_order_relaxed);
}

// The stretches of the bits that the threads note at once, and the noted entries before each.
void CutIntoStretches(SharedSort& sort) {
  const ArrivedEntries& arrived = *sort.arrived;
  const int32_t words = (arrived.count + 63) / 64;
  int32_t word = 0;
  int32_t noted = 0;
  for (int stretch = 0; stretch <= FillStretches; ++stretch) {
    const auto end = static_cast<int32_t>(int64_t{words} * stretch / FillStretches);
    for (; word < end; ++word) noted += std::popcount(arrived.notedBits[word]);
    sort.fillWord[stretch] = end;
    sort.notesBefore[stretch] = noted;
  }
}

bool SortAndMergeOnThreads(const ArrivedEntries& arrived) {
  const int32_t count = arrived.notedCount;
  // Tens of MB for a million entries, which the threads fault in side by side.
  NotedEntry* notes = TakeNotes(count, true);
  ListEntry** appended = notes == nullptr ? nullptr : TakeEntryPointers(arrived.count - count);
  RadixRoom* rooms[SortThreads] = {};
  bool taken = appended != nullptr;
  for (RadixRoom*& room : rooms) {
    room = taken ? TakeRadixRoom(count / SortThreads + 1) : nullptr;
    taken = room != nullptr;
  }
  if (taken) {
    SharedSort sort{};
    sort.arrived = &arrived;
    for (int slice = 0; slice < SortThreads; ++slice) {
      const auto from = static_cast<int32_t>(int64_t{count} * slice / SortThreads);
      const auto to = static_cast<int32_t>(int64_t{count} * (slice + 1) / SortThreads);
      sort.run[slice] = notes + from;
      sort.runCount[slice] = to - from;
    }
    sort.appended = appended;
    sort.runCount[AppendedRun] = arrived.count - count;
    CutIntoStretches(sort);
    RunOnThreads(sort, SharedStep::Noting, rooms);
    RunOnThreads(sort, SharedStep::Sorting, rooms);
    CutIntoParts(sort);
    RunOnThreads(sort, SharedStep::Merging, rooms);
  }
  for (RadixRoom* room : rooms) ReleaseRadixRoom(room);
  MemRelease(appended);
  MemRelease(notes);
  return taken;
}

SharedNoteSortFromHook::SharedNoteSortFromHook(int32_t notes)
    : saved(sharedSortFrom.exchange(notes, std::memory_order_relaxed)) {}

SharedNoteSortFromHook::~SharedNoteSortFromHook() {
  sharedSortFrom.store(saved, std::memory_order_relaxed);
}
