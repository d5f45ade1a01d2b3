// Defined names of a workbook, in file order: formula tokens refer to them by
// their 1-based position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/XLSUtils.h"

namespace xls {

class TInternalNames;

class TInternalName {
public:
  explicit TInternalName(TInternalNames* owner) : Owner(owner) {}

  // Empty when the stored text is 3 bytes or shorter, flag byte included.
  std::u16string GetName() const;
  void SetName(const std::u16string& text);

  TInternalNames* Owner;
  uint16_t Options = 0;
  uint8_t Shortcut = 0;
  uint16_t Reserved = 0;
  uint16_t Sheet = 0;  // 0 workbook-level, else 1-based sheet index
  std::string Name;    // flag byte (1: UTF-16) and characters
  TDynByteArray Definition;
  uint16_t DefinitionSize = 0;
  bool ReadFromFile = false;
};

class TInternalNames {
public:
  // (sender, index delta)
  using TNameDeletedEvent = std::function<void(TInternalNames* sender, int delta)>;

  TInternalName* Add();
  void Delete(int index);
  // Frees every name without firing the name-deleted event.
  void Clear() { Names.clear(); }
  int Count() const { return static_cast<int>(Names.size()); }
  // Raises "List index out of bounds (%d)" for an index that does not exist.
  TInternalName* GetItem(int index) const;
  int IndexOf(const std::u16string& text) const;

  TNameDeletedEvent OnNameDeleted;

private:
  std::vector<std::unique_ptr<TInternalName>> Names;
};

}  // namespace xls
