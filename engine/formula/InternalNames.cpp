// Defined names: the list in file order, lookups by text and position.
#include "engine/formula/InternalNames.h"

#include "engine/formula/ExternalNames.h"

namespace xls {

std::u16string TInternalName::GetName() const {
  if (Name.size() <= 3) return u"";
  return StoredTextToWide(Name);
}

void TInternalName::SetName(const std::u16string& text) {
  if (text.size() < 3) throw EXLSError("Invalid name. Must be at least 3 characters");
  Name = WideToStoredText(text);
}

TInternalName* TInternalNames::Add() {
  Names.push_back(std::make_unique<TInternalName>(this));
  return Names.back().get();
}

TInternalName* TInternalNames::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw vcl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return Names[static_cast<size_t>(index)].get();
}

void TInternalNames::Delete(int index) {
  GetItem(index);
  Names.erase(Names.begin() + index);
  if (OnNameDeleted) OnNameDeleted(this, -1);
}

int TInternalNames::IndexOf(const std::u16string& text) const {
  const std::u16string wanted = WideUpperCaseStr(text);
  for (int i = 0; i < Count(); ++i)
    if (WideUpperCaseStr(Names[static_cast<size_t>(i)]->GetName()) == wanted) return i;
  return -1;
}

}  // namespace xls
