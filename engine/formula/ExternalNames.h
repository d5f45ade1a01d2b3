// External references of a workbook: the EXTERNSHEET entries that 3-D references
// and external names go through, the SUPBOOKs (this workbook, add-ins, other
// workbooks) with their external names and cached cell values, and their records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/core/XLSUtils.h"

namespace xls {

constexpr uint16_t BIFFRECID_EXTERNSHEET8 = 0x0017;
constexpr uint16_t BIFFRECID_EXTERNNAME8 = 0x0023;
constexpr uint16_t BIFFRECID_XCT = 0x0059;
constexpr uint16_t BIFFRECID_CRN = 0x005A;
constexpr uint16_t BIFFRECID_SUPBOOK8 = 0x01AE;


struct TExtSheetEntry {
  int32_t SupBook = 0;
  uint16_t FirstSheet = 0;  // 0xFFFE: workbook-level entry; 0xFFFF: deleted sheet
  uint16_t LastSheet = 0;
};

// Cached values of one row of another workbook's sheet: the CRN body after its
// 4 header bytes, one value per column from FirstCol to LastCol.
struct TCRN {
  uint8_t FirstCol = 0;
  uint8_t LastCol = 0;
  uint16_t Row = 0;
  TDynByteArray Values;
};

struct TSupBookSheet {
  std::string Name;  // flag byte (1: UTF-16) and characters
  std::vector<TCRN> CRNs{};
  // The XCT word as read; written again while it still counts the CRNs.
  bool HasXCT = false;
  uint16_t XCTCount = 0;
};

enum TExtNameKind { enkName = 0, enkDDE = 1, enkOLE = 2 };

struct TExtName {
  uint16_t Options = 0;
  std::string Name;  // flag byte and characters
  // The 4 bytes after the options: for a plain name the sheet it belongs to;
  // an OLE link's identifier, which is written as zeros.
  uint32_t Reserved = 0;
  TDynByteArray Definition{};  // plain names: the definition tokens
  TDynByteArray Tail{};      // what follows (DDE and OLE cached values, array data), kept as read

  TExtNameKind Kind() const { return Options <= 1 ? enkName : (Options & 0x0010) ? enkOLE : enkDDE; }
  TDynByteArray RecordBody() const;
};

struct TSupBook {
  static constexpr uint16_t MarkerInternal = 0x0401;
  static constexpr uint16_t MarkerAddIn = 0x3A01;

  uint16_t SheetCount = 0;
  uint16_t Marker = 0;
  std::string FileName;  // encoded: flag byte and characters with control codes
  std::vector<TSupBookSheet> Sheets{};
  std::vector<TExtName> Names{};

  bool Internal() const { return Marker == MarkerInternal; }
  TDynByteArray RecordBody() const;
};

class TExternalNames {
public:
  void Clear();

  int ExtSheetCount() const { return static_cast<int>(ExtSheets.size()); }
  const TExtSheetEntry& ExtSheet(int index) const { return ExtSheets.at(static_cast<size_t>(index)); }
  int SupBookCount() const { return static_cast<int>(SupBooks.size()); }
  TSupBook& SupBook(int index) { return *SupBooks.at(static_cast<size_t>(index)); }
  const TSupBook& SupBook(int index) const { return *SupBooks.at(static_cast<size_t>(index)); }
  void AddExtSheet(const TExtSheetEntry& e) { ExtSheets.push_back(e); }
  TSupBook& AddSupBook(const TSupBook& s);

  // ---- Records (BIFF8). Each raises a clear message for a body too short for
  // what it announces; the lists keep what was added before. ----
  void ReadExternSheet(const uint8_t* data, size_t length);
  void AddSupBook(const uint8_t* data, size_t length);
  // Appended to the last SUPBOOK ("No SUPBOOK for EXTERNNAME" without one).
  void AddExternName(const uint8_t* data, size_t length);
  // An XCT record: the count of CRN records that follow (a word of 0xF000 or
  // more stands for 65536 minus it) and the sheet of the last SUPBOOK they cache.
  void ReadXCT(const uint8_t* data, size_t length, int& crnCount, int& sheetIndex);
  void AddCRN(int sheetIndex, const uint8_t* data, size_t length);
  void SetSheetCount(int count);
  // Every SUPBOOK in list order with its EXTERNNAMEs and then, per sheet, its
  // XCT and CRNs; then EXTERNSHEET, when there are entries.
  void WriteRecords(const TRecordSink& sink) const;
  // Into a record stream; only a long EXTERNSHEET list needs CONTINUE records.
  void WriteRecords(TXLSStream& stream) const {
    WriteRecords([&stream](uint16_t id, const std::vector<uint8_t>& body) {
      stream.WriteSplitRecord(id, body.data(), static_cast<int32_t>(body.size()));
    });
  }

  // The folder of the workbook's file (drive and directory with the trailing
  // separator, 8-bit): the file names of other workbooks without a drive or a
  // root are relative to it, and so is a link typed without a path.
  const std::string& BasePath() const { return FBasePath; }
  void SetBasePath(const std::string& path) { FBasePath = path; }

  // Entry index for a sheet of this workbook, appending the entry (and the
  // internal SUPBOOK) when there is none yet.
  int FindOrAddSheet(int sheet, int sheetCount);
  void FindExternSheet(const std::u16string& path, const std::u16string& file, const std::u16string& sheet,
                       int& extSheet, int& position);
  void AddExternSheet(const std::u16string& path, const std::u16string& file, const std::u16string& sheet,
                      int& extSheet, int& position);
  void FindExternName(const std::u16string& path, const std::u16string& file, const std::u16string& name,
                      int& extSheet, int& position);

  // The function name among the external names of the add-in SUPBOOKs
  // (case-insensitively): the EXTERNSHEET entry to call it through, appended
  // when the SUPBOOK has none, and its 1-based name index. False when no add-in has it.
  bool FindAddInFunction(const std::u16string& name, int& extSheet, int& nameIndex);
  // The entry's first sheet when its SUPBOOK is this workbook; -1 otherwise or out of range.
  int GetInternalSheet(int index) const;
  // Text of a reference or name in another workbook for the decoder.
  std::u16string GetExternRefText(int index, int nameIndex) const;
  // Value of external name nameIndex (1-based) through an entry, from the
  // cached values where the name refers to a cell of the other workbook.
  void GetExternNameValue(int index, int nameIndex, TFormulaValue& value) const;
  // The cached value of (col, row) of a sheet of a SUPBOOK; false when none is kept.
  bool GetCachedValue(int supBook, int sheet, int col, int row, TFormulaValue& value) const;

  // A path and file name in the encoded form of the file format.
  static std::u16string EncodeFileName(const std::u16string& path, const std::u16string& file);
  // Renders an encoded file name for matching (display = false) or for formula text.
  static std::u16string RenderFileName(const std::string& encoded, bool display, bool withSheets);

private:
  bool MatchesFile(const TSupBook& s, const std::u16string& path, const std::u16string& file) const;
  std::string FBasePath;
  std::vector<TExtSheetEntry> ExtSheets;
  // The file had an EXTERNSHEET without entries; it is written back as it was.
  bool EmptyExternSheet = false;
  std::vector<std::unique_ptr<TSupBook>> SupBooks;
};

// Stored text (flag byte and characters) to wide text and back.
std::u16string StoredTextToWide(const std::string& stored);
std::string WideToStoredText(const std::u16string& text);
// Characters of a stored text (not its bytes).
size_t StoredTextLength(const std::string& stored);
// Reads a flag byte and count characters at data[at]; raises message when they
// run past length. Returns the position after them.
size_t ReadStoredText(const uint8_t* data, size_t length, size_t at, size_t count, std::string& out,
                      const char* message);

}  // namespace xls
