// The grammar of a listing line: the first data line decides whether the file is a
// listing and whether it has a path column; every data line splits into its fields.
#pragma once

#include <cstdint>

#include "core/shortstr.h"

struct ListingLine {
  ShortStr name;
  int32_t size;
  uint32_t checksum;
  ShortStr path;  // begins and ends with "\"; "\" without a path column
  ShortStr tail;
};

// Whether the name ends in ".CSV" in any letter case: the files that are taken as listings.
bool HasListingExtension(const ShortStr& name);

// line: trimmed, not empty, not a comment. hasPathColumn is written only on acceptance.
bool CheckFirstLine(const ShortStr& line, bool& hasPathColumn);
// false: the line does not fit the grammar and is skipped (result is then not used).
bool ParseDataLine(const ShortStr& line, bool hasPathColumn, ListingLine& result);

// The fields of a data line as ranges of its characters, counted from 0: the name from
// nameBegin to nameEnd, the path text from pathBegin to pathEnd (empty without a path
// column), the tail from tailBegin to the end of the line.
// The size and the checksum are kept apart: read together as one word right after they were
// written one by one, they would wait for the writes.
struct LineFields {
  int32_t size;
  uint32_t nameBegin;
  uint32_t nameEnd;
  uint32_t pathBegin;
  uint32_t pathEnd;
  uint32_t tailBegin;
  uint32_t checksum;
};

// The same split as ParseDataLine, of the length characters at chars, giving the ranges
// instead of copies.
bool SplitDataLine(const unsigned char* chars, unsigned length, bool hasPathColumn,
                   LineFields& fields);
// Writes the path of a line split by SplitDataLine as ShortStr bytes (the length, then the
// characters) at out, the same text as ListingLine's path; returns the end of what it wrote.
unsigned char* PutPath(const unsigned char* chars, const LineFields& fields, bool hasPathColumn,
                       unsigned char* out);
