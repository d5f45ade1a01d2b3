// Defined names of a workbook, in file order: formula tokens refer to them by
// their 1-based position. NAME records (BIFF8) are read into them and written back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/XLSUtils.h"
#include "engine/formula/ExternalNames.h"

namespace xls {

class TInternalNames;

constexpr uint16_t BIFFRECID_NAME8 = 0x0018;

class TInternalName {
public:
  static constexpr uint16_t OptionFunction = 0x0002;
  static constexpr uint16_t OptionBuiltIn = 0x0020;

  explicit TInternalName(TInternalNames* owner) : Owner(owner) {}

  // The text as a wide string; empty for a built-in name, whose one character
  // is its built-in number.
  std::u16string GetName() const;
  // Raises for fewer than 3 or more than 255 characters.
  void SetName(const std::u16string& text);
  // The text formulas show: GetName, or for a built-in name the file format's
  // own word for its number (Print_Area, _FilterDatabase, ...).
  std::u16string DisplayName() const;
  // True: the options become exactly 0x000C (a command macro); false clears both macro bits.
  void SetMacro(bool macro);
  bool IsBuiltIn(uint8_t number) const;

  // Reads a NAME body of an Excel 5.0 (BIFF5: 8-bit texts without flag bytes,
  // BIFF5 tokens) or an Excel 97 workbook; raises "Bad NAME record" where it is
  // too short for what it announces.
  void ReadRecord(const uint8_t* data, size_t length, TExcelVersion version = xvExcel97);
  // In the layout the name was read in (BIFF8 for a new name).
  TDynByteArray RecordBody() const;

  TInternalNames* Owner;
  uint16_t Options = 0;
  uint8_t Shortcut = 0;
  uint16_t Reserved = 0;
  uint16_t Sheet = 0;  // 0 workbook-level, else 1-based sheet index
  std::string Name;    // flag byte (1: UTF-16) and characters
  TDynByteArray Definition;  // tokens, then their array-constant data
  uint16_t DefinitionSize = 0;  // the tokens alone
  std::string MenuText, Description, HelpTopic, StatusText;  // stored like Name; empty when absent
  TDynByteArray Tail;  // bytes after the texts, kept as read
  bool ReadFromFile = false;
  bool BIFF5 = false;  // read from an Excel 5.0 workbook: tokens and record in that layout
};

// Tells whether an EXTERNSHEET entry belongs to this workbook, so that an
// external-name token through it counts a defined name.
using TInternalEntryTest = std::function<bool(int extSheetIndex)>;

// After defined name deletedIndex (1-based) is removed: name tokens that count
// a later name count one less, and tokens of the removed name become the
// #NAME? error (the tokens shrink; jumps and sub-expression sizes follow).
// tokenSize is the size of the tokens at the start of data; array data after
// them moves with them. True when anything changed.
bool AdjustNameReferences(TDynByteArray& data, int& tokenSize, int deletedIndex,
                          const TInternalEntryTest& internalEntry);

class TInternalNames {
public:
  // (sender, 0-based index of the deleted name, index delta -1)
  using TNameDeletedEvent = std::function<void(TInternalNames* sender, int index, int delta)>;

  TInternalName* Add();
  TInternalName* AddFromRecord(const uint8_t* data, size_t length, TExcelVersion version = xvExcel97);
  // Removes the name, follows it in the (BIFF8) definitions of the others, then fires the event.
  void Delete(int index);
  // Frees every name without firing the name-deleted event.
  void Clear() { Names.clear(); }
  int Count() const { return static_cast<int>(Names.size()); }
  // Raises "List index out of bounds (%d)" for an index that does not exist.
  TInternalName* GetItem(int index) const;
  int IndexOf(const std::u16string& text) const;
  // The name of that text as a formula of a sheet sees it: the sheet's own
  // (sheetWord: the 1-based sheet number names store; 0 for none), else the
  // workbook's, else the first of that text; -1 when none.
  int IndexOf(const std::u16string& text, int sheetWord) const;
  // sheet is 0-based here and 1-based for DeleteBuiltIn, as their callers count.
  TInternalName* FindBuiltIn(uint8_t number, int sheet) const;
  void DeleteBuiltIn(uint8_t number, int sheet);

  // One NAME record per name in list order. A name without text raises: leaving
  // it out would move every later name down one.
  void WriteRecords(const TRecordSink& sink) const;
  void WriteRecords(TXLSStream& stream) const { WriteRecords(StreamSink(stream)); }

  TNameDeletedEvent OnNameDeleted;
  TInternalEntryTest InternalEntry;

private:
  std::vector<std::unique_ptr<TInternalName>> Names;
};

}  // namespace xls
