// External references of a workbook: the EXTERNSHEET entries that 3-D references
// and external names go through, and the SUPBOOKs (this workbook, other workbooks).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xls {

struct TExtSheetEntry {
  int32_t SupBook = 0;
  uint16_t FirstSheet = 0;  // 0xFFFE: workbook-level entry; 0xFFFF: deleted sheet
  uint16_t LastSheet = 0;
};

struct TSupBookSheet {
  std::string Name;  // flag byte (1: UTF-16) and characters
};

struct TExtName {
  uint16_t Options = 0;
  std::string Name;  // flag byte and characters
};

struct TSupBook {
  static constexpr uint16_t MarkerInternal = 0x0401;
  static constexpr uint16_t MarkerAddIn = 0x3A01;

  uint16_t SheetCount = 0;
  uint16_t Marker = 0;
  std::string FileName;  // encoded: flag byte and characters with control codes
  std::vector<TSupBookSheet> Sheets;
  std::vector<TExtName> Names;

  bool Internal() const { return Marker == MarkerInternal; }
};

class TExternalNames {
public:
  void Clear();

  int ExtSheetCount() const { return static_cast<int>(ExtSheets.size()); }
  const TExtSheetEntry& ExtSheet(int index) const { return ExtSheets.at(static_cast<size_t>(index)); }
  int SupBookCount() const { return static_cast<int>(SupBooks.size()); }
  TSupBook& SupBook(int index) { return *SupBooks.at(static_cast<size_t>(index)); }
  void AddExtSheet(const TExtSheetEntry& e) { ExtSheets.push_back(e); }
  TSupBook& AddSupBook(const TSupBook& s);

  // Entry index for a sheet of this workbook, appending the entry (and the
  // internal SUPBOOK) when there is none yet.
  int FindOrAddSheet(int sheet, int sheetCount);
  void FindExternSheet(const std::u16string& path, const std::u16string& file, const std::u16string& sheet,
                       int& extSheet, int& position);
  void AddExternSheet(const std::u16string& path, const std::u16string& file, const std::u16string& sheet,
                      int& extSheet, int& position);
  void FindExternName(const std::u16string& path, const std::u16string& file, const std::u16string& name,
                      int& extSheet, int& position);

  // The entry's first sheet when its SUPBOOK is this workbook; -1 otherwise or out of range.
  int GetInternalSheet(int index) const;
  // Text of a reference or name in another workbook for the decoder.
  std::u16string GetExternRefText(int index, int nameIndex) const;

  // Renders an encoded file name for matching (display = false) or for formula text.
  static std::u16string RenderFileName(const std::string& encoded, bool display, bool withSheets);

private:
  std::vector<TExtSheetEntry> ExtSheets;
  std::vector<std::unique_ptr<TSupBook>> SupBooks;
};

// Stored text (flag byte and characters) to wide text and back.
std::u16string StoredTextToWide(const std::string& stored);
std::string WideToStoredText(const std::u16string& text);

}  // namespace xls
