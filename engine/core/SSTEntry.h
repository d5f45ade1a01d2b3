// The shared-string entry as cells see it (an opaque, use-counted handle), and
// what the string table needs of the workbook's font table for formatting runs.
#pragma once

#include <cstdint>

namespace xls {

struct TSSTEntry;

// One more holder of the entry; TSST2::Release gives it up again.
void SSTEntryAddRef(TSSTEntry* entry);

// A formatting run of a string: the run starts at character Position and uses
// the font with the stable id FontId.
struct TSSTRun {
  uint32_t Position = 0;
  uint32_t FontId = 0;
};

constexpr uint32_t InvalidFontId = 0xFFFFFFFF;

// Implemented by the workbook's font table. Ids stay the same while fonts are
// added and removed; indexes are the fonts' current positions in the table.
class ISSTFontTable {
public:
  virtual ~ISSTFontTable() = default;
  // The id of the font now at index, InvalidFontId when there is none.
  virtual uint32_t FontIdOfIndex(int index) = 0;
  // The current index of the font, for writing runs.
  virtual int FontIndexOfId(uint32_t id) = 0;
  virtual void AddFontUse(uint32_t id) = 0;
  // Applies the table's rule for fonts beyond its fixed ones: removed at no use.
  virtual void ReleaseFontUse(uint32_t id) = 0;
};

}  // namespace xls
