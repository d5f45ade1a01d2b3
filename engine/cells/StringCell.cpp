// String cells apart from the other kinds: their clones take a reference on
// the shared-string entry, which only the string table provides.
#include "engine/cells/Cell.h"

namespace xls {

std::unique_ptr<TCell> TStringCell::Clone() const {
  auto c = std::make_unique<TStringCell>(Key, Entry, FormatIndex(), Formats());
  if (Entry) SSTEntryAddRef(Entry);
  return Counted(std::move(c));
}

}  // namespace xls
