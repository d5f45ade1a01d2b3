// Writing Lingo lists into memory laid out by a format, and reading them back.
#pragma once
#include <vector>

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

// The Xtra's own blocks that a reading walk may meet behind its pointers: a
// text in one of them ends at the block's end at the latest. What lies
// behind any pointer is copied out only when the system says it is there
// (message 61 otherwise), since a foreign function or a script may have put
// any address there.
struct kavOwnBlocks {
  std::vector<const kavBlockList*> lists;
  bool room(uintptr_t address, uint64_t& room) const;
};

// Reads memory at base + offset into the items of list; base must be
// readable for the format. With read false (argument read-back) plain
// scalars are skipped; strings, arrays and pointees are read in any case.
void kavGetValues(kavLingo& lingo, const kavLayout& layout, const std::vector<kavItem>& items, HostValue& list,
                  int32_t& pos, const unsigned char* base, uint64_t& offset, bool read, kavMode mode,
                  const kavOwnBlocks& own = kavOwnBlocks{});

}  // namespace callspan
