// Writing Lingo lists into memory laid out by a format, and reading them back.
#pragma once
#include "kavBlockList.h"
#include "kavFormat.h"
#include "kavLingo.h"

namespace callspan {

// Writes values from list (a Lingo list) at base + offset. Argument mode
// writes every item, single-item mode one. Strings, pointees and arrays by
// address get blocks from blocks. pos and offset advance.
void kavSetValues(kavLingo& lingo, const kavLayout& layout, const std::vector<kavItem>& items,
                  const HostValue& list, int32_t& pos, unsigned char* base, uint64_t& offset, kavMode mode,
                  kavBlockList& blocks);

// Reads memory at base + offset into the items of list. With read false
// (argument read-back) plain scalars are skipped; strings, arrays and
// pointees are read in any case.
void kavGetValues(kavLingo& lingo, const kavLayout& layout, const std::vector<kavItem>& items, HostValue& list,
                  int32_t& pos, const unsigned char* base, uint64_t& offset, bool read, kavMode mode);

}  // namespace callspan
