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
