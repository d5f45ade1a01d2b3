// The formula handler: wiring of encoder, names and external references, and
// the callbacks that turn sheet names and indexes into each other.
#include "engine/formula/FormulaHandler.h"

#include <algorithm>

#include "engine/formula/FormulaConvert.h"

namespace xls {

// Gives 8202 (8224 - 22) for xvExcel97 and for versions up to xvExcelUnknown, and 2058 (2080 - 22)
// for the others.
int CellFormulaTokenLimit(TExcelVersion version) {
  return (version == xvExcel97 || version <= xvExcelUnknown ? 8224 : 2080) - 22;
}

// The callbacks capture this, so they work on this very object and need it to stay at its address.
// They read FVersion and FNameSheet when called, so later changes to these fields take effect
// without wiring again.
TFormulaHandler::TFormulaHandler(TXLSWorkbook* owner) : FOwner(owner) {
  FEncoder.OnNameLookup = [this](const std::u16string& name, int& index) { GetNameIndex(name, index); };
  FEncoder.OnResolveExternal = [this](const std::u16string& path, const std::u16string& file,
                                      const std::u16string& sheet, const std::u16string& name, bool isSheet,
                                      int& extSheet, int& position) {
    ResolveExternalRef(path, file, sheet, name, isSheet, extSheet, position);
  };
  FEncoder.OnAddInFunction = [this](const std::u16string& name, int& extSheet, int& nameIndex) {
    // The version test comes first, so for other versions no lookup runs and extSheet and
    // nameIndex keep the caller's values.
    return FVersion == xvExcel97 && FExternalNames.FindAddInFunction(name, extSheet, nameIndex);
  };
  // Only a negative result marks an external entry. The marks 0xFFFF and 0xFFFE that GetNameText
  // tests for are not negative, so such entries count as internal here.
  FInternalNames.InternalEntry = [this](int ext) { return FExternalNames.GetInternalSheet(ext) >= 0; };
}

bool TFormulaHandler::AdjustNameDelete(TDynByteArray& data, int& tokenSize, int deletedIndex) {
  if (FVersion != xvExcel97) return false;
  return AdjustNameReferences(data, tokenSize, deletedIndex, FInternalNames.InternalEntry);
}

// Returns the number of token bytes. Data of array constants follows the tokens in the buffer and
// is not in the result; its size is left in FArrayDataSize for EncodeCellFormula.
int TFormulaHandler::EncodeFormula(const std::u16string& text, uint8_t initialClass, uint8_t* buffer, int maxSize,
                                   bool ooc) {
  if (FVersion >= xvExcel21 && FVersion < xvExcel50)
    throw EXLSError("Formulas can only be written to Excel 5.0 and Excel 97 workbooks");
  // Reset before encoding, so that a formula that fails or has no arrays does not leave the size
  // of the one before it.
  FArrayDataSize = 0;
  if (FVersion != xvExcel50) {
    const int n = FEncoder.Encode(text, initialClass, buffer, maxSize, ooc);
    FArrayDataSize = FEncoder.ArrayDataSize();
    return n;
  }
  // The encoder writes BIFF8 tokens; an Excel 5.0 workbook stores its own layout.
  std::vector<uint8_t> biff8(8224);
  // Encoded into scratch room first, because conversion can change the length: maxSize is held
  // against the converted bytes, not these.
  const int n = FEncoder.Encode(text, initialClass, biff8.data(), static_cast<int>(biff8.size()), ooc);
  if (FEncoder.ArrayDataSize() > 0) {
    // Array constants (refused where the caller does not take them) with their data after the tokens.
    TFormulaConverter conv(xvExcel97, xvExcel50);
    uint16_t tokens = 0;
    // The converter gets the end of the tokens and the end of the data behind them, and reports
    // the converted token size. With 50 bytes back and tokens at 30, FArrayDataSize becomes 20 and
    // 30 is returned.
    const std::vector<uint8_t> biff5 =
        conv.Convert(biff8.data(), static_cast<size_t>(n), static_cast<size_t>(n + FEncoder.ArrayDataSize()), tokens);
    // A negative maxSize counts as 0; cast directly to size_t it would become a huge limit. The
    // check also applies when buffer is null.
    if (biff5.size() > static_cast<size_t>(maxSize < 0 ? 0 : maxSize)) throw EXLSError("Formula buffer overflow.");
    if (buffer) std::copy(biff5.begin(), biff5.end(), buffer);
    FArrayDataSize = static_cast<int>(biff5.size()) - tokens;
    return tokens;
  }
  std::vector<uint8_t> biff5 = ConvertFormulaToBIFF5(biff8.data(), n);
  if (biff5.size() > static_cast<size_t>(maxSize < 0 ? 0 : maxSize)) throw EXLSError("Formula buffer overflow.");
  if (!biff5.empty() && buffer) std::copy(biff5.begin(), biff5.end(), buffer);
  return static_cast<int>(biff5.size());
}

// Returns tokens and array data together, with the tokens alone in tokenLength: 30 bytes of tokens
// and 20 of data give 50.
int TFormulaHandler::EncodeCellFormula(const std::u16string& text, uint8_t* buffer, int maxSize, int& tokenLength) {
  struct TAllow {
    TEncodeFormula& E;
    // Runs on a throw as well, so a failed formula does not leave arrays allowed for later
    // EncodeFormula calls.
    ~TAllow() { E.AllowArrays = false; }
  } allow{FEncoder};
  FEncoder.AllowArrays = true;
  tokenLength = EncodeFormula(text, 0, buffer, maxSize);
  return tokenLength + FArrayDataSize;
}

void TFormulaHandler::DecodeFormula(const uint8_t* tokens, int length, std::u16string& text, int dataSize) {
  DecodeCellFormula(tokens, length, -1, -1, -1, text, dataSize);
}

void TFormulaHandler::DecodeCellFormula(const uint8_t* tokens, int length, int sheet, int col, int row,
                                        std::u16string& text, int dataSize) {
  // The xls:: is needed: the member functions named DecodeFormula hide the free one.
  xls::DecodeFormula(
      FVersion, tokens, length, sheet, col, row,
      [this](int kind, int index, int nameIndex, int c, int r, std::u16string& t) {
        GetNameText(kind, index, nameIndex, c, r, t);
      },
      text, dataSize, FTextCodePage);
}

void TFormulaHandler::EvaluateFormula(std::span<const uint8_t> tokens, int col, int row, int sheet,
                                      TFormulaValue& result) {
  if (!Calculate) throw EXLSError("Formula calculation is not available");
  Calculate(FOwner, tokens, col, row, sheet, result);
}

std::u16string TFormulaHandler::DecodeFormula(const std::vector<uint8_t>& tokens) {
  std::u16string text;
  // At most 65535 bytes are decoded; a longer vector is read only up to there.
  DecodeFormula(tokens.data(), static_cast<int>(std::min<size_t>(tokens.size(), 0xFFFF)), text);
  return text;
}

std::vector<uint8_t> TFormulaHandler::EncodeFormula(const std::u16string& text) {
  std::vector<uint8_t> tokens(8224);
  tokens.resize(static_cast<size_t>(EncodeFormula(text, 0, tokens.data(), static_cast<int>(tokens.size()))));
  return tokens;
}

std::u16string TFormulaHandler::EvaluateFormula(const std::vector<uint8_t>& tokens) {
  TFormulaValue value;
  // The formula belongs to no cell here, so there is none to intersect an area with.
  EvaluateFormula(std::span<const uint8_t>(tokens), -1, -1, -1, value);
  return FormulaValueToString(value);
}

// A reference through an entry that spans several sheets stays: only one of them changes.
static TThisSheetTest OnlySheet(const TExternalNames& names, int sheet) {
  // The returned test holds names by reference, so it must not outlive the table.
  return [&names, sheet](int ext) {
    if (ext < 0 || ext >= names.ExtSheetCount()) return false;
    const TExtSheetEntry& e = names.ExtSheet(ext);
    return names.GetInternalSheet(ext) == sheet && e.LastSheet == e.FirstSheet;
  };
}

void TFormulaHandler::AdjustInsertDelete(uint8_t* tokens, int length, int sheet, int firstCol, int firstRow,
                                         int colDelta, int rowDelta, bool plainRefs, bool offsets3d) {
  const bool biff8 = FVersion == xvExcel97 || FVersion <= xvExcelUnknown;
  xls::AdjustInsertDelete(biff8, tokens, length, firstCol, firstRow, colDelta, rowDelta,
                          OnlySheet(FExternalNames, sheet), plainRefs, sheet, offsets3d);
}

void TFormulaHandler::AdjustOffsetsInsertDelete(uint8_t* tokens, int length, int sheet, bool own, int baseCol,
                                                int baseRow, int newBaseCol, int newBaseRow, int firstCol,
                                                int firstRow, int colDelta, int rowDelta) {
  xls::AdjustOffsetsInsertDelete(tokens, length, baseCol, baseRow, newBaseCol, newBaseRow, firstCol, firstRow,
                                 colDelta, rowDelta, OnlySheet(FExternalNames, sheet), own);
}

void TFormulaHandler::AdjustNamesInsertDelete(int sheet, int firstCol, int firstRow, int colDelta, int rowDelta) {
  for (int i = 0; i < FInternalNames.Count(); ++i) {
    TInternalName* n = FInternalNames.GetItem(i);
    // The smaller of the stated size and the bytes really held, so a stated 40 over 25 stored
    // bytes walks only 25.
    const int size = std::min<int>(n->DefinitionSize, static_cast<int>(n->Definition.size()));
    // A definition the decoder cannot walk stays as read; the other names still follow.
    try {
      AdjustInsertDelete(n->Definition.data(), size, sheet, firstCol, firstRow, colDelta, rowDelta, false);
    } catch (const EXLSError&) {
    }
  }
}

void TFormulaHandler::Clear() {
  FExternalNames.Clear();
  FInternalNames.Clear();
}

// Keeps the handler and its encoder on the same version; setting only one would make EncodeFormula
// choose its path for one version while the encoder works for another.
void TFormulaHandler::SetVersion(TExcelVersion version) {
  FVersion = version;
  FEncoder.Version = version;
}

void TFormulaHandler::GetNameIndex(const std::u16string& name, int& index) {
  index = FInternalNames.IndexOf(name, FNameSheet);
}

void TFormulaHandler::ResolveExternalRef(const std::u16string& path, const std::u16string& file,
                                         const std::u16string& sheet, const std::u16string& name, bool isSheet,
                                         int& extSheet, int& position) {
  // Excel 5.0 workbooks keep other link tables than these entries.
  if (FVersion == xvExcel50)
    throw EXLSError("References to other sheets and workbooks need an Excel 97 workbook");
  if (path.empty() && file.empty()) {
    int index = -1, count = 0;
    // Without a callback, or when it finds no sheet, index stays -1 and extSheet and position keep
    // the caller's values.
    if (OnSheetLookup) OnSheetLookup(sheet, index, count);
    if (index >= 0) {
      extSheet = FExternalNames.FindOrAddSheet(index, count);
      position = index;
    }
    return;
  }
  if (isSheet) {
    FExternalNames.FindExternSheet(path, file, sheet, extSheet, position);
    // A negative position means not found: the sheet is then added, so encoding a formula can
    // extend the external tables.
    if (position < 0) FExternalNames.AddExternSheet(path, file, sheet, extSheet, position);
    return;
  }
  FExternalNames.FindExternName(path, file, name, extSheet, position);
}

std::u16string TFormulaHandler::SheetName(int sheet) {
  std::u16string text;
  if (sheet < 0) return u"#REF!";
  if (OnSheetData) OnSheetData(0, sheet, text, -1, -1);
  // A sheet index that no sheet has any more (an entry from the file) points nowhere.
  return text.empty() ? u"#REF!" : text;
}

// Kind 2 goes through the entry at index, kinds 3 and 4 take index as a sheet, and other kinds
// take nameIndex as an internal name. Name indexes count from one: 3 reads item 2.
void TFormulaHandler::GetNameText(int kind, int index, int nameIndex, int col, int row, std::u16string& text) {
  (void)col;
  (void)row;
  if (kind == 2) {
    const int sheet = FExternalNames.GetInternalSheet(index);
    // Both marks must be tested before sheet >= 0, which they would also pass.
    if (sheet == 0xFFFF) {
      text = u"#REF!!";
    } else if (sheet == 0xFFFE) {
      // A workbook-level entry carries names; a 3-D reference through it points nowhere.
      text = nameIndex >= 1 ? FInternalNames.GetItem(nameIndex - 1)->DisplayName() : u"#REF!!";
    } else if (sheet >= 0) {
      const std::u16string name = SheetName(sheet);
      // #REF! stays unquoted, and with the "!" added below it reads #REF!!, as in the branches
      // above.
      text = name == u"#REF!" ? name : QuoteSheetName(name);
      // A 3-D reference over a range of sheets names its last sheet too.
      const int last = FExternalNames.ExtSheet(index).LastSheet;
      if (nameIndex < 1 && last != sheet && name != u"#REF!") {
        // Sheets Jan to Mar give Jan:Mar!, each name quoted on its own. If the last sheet is gone,
        // #REF! replaces the whole range, not just its end.
        const std::u16string lastName = last >= 0xFFFE ? u"#REF!" : SheetName(last);
        text = lastName == u"#REF!" ? lastName : text + u":" + QuoteSheetName(lastName);
      }
      text += u"!";
      if (nameIndex >= 1) text += FInternalNames.GetItem(nameIndex - 1)->DisplayName();
    } else {
      text = FExternalNames.GetExternRefText(index, nameIndex);
    }
    return;
  }
  if (kind == 3 || kind == 4) {
    text = SheetName(index);
    return;
  }
  text = FInternalNames.GetItem(nameIndex - 1)->DisplayName();
}

}  // namespace xls
