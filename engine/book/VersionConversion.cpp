// Conversion of a workbook's formulas, defined names and link tables for a
// save in another version, and the records the writer takes from it.
#include "engine/book/VersionConversion.h"

#include <algorithm>

#include "engine/core/BIFFRecs.h"
#include "engine/book/Sheet.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/drawing/OldObjects.h"
#include "engine/formula/FormulaConvert.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Carries a workbook's formulas, defined names and link tables over to another file version
// without changing the workbook while it works. Prepare comes first: it refuses what the target
// can't hold, then fills FNames with finished record bodies and FCells with converted tokens, both
// drawing on the link table FLinks8 and the flag FSheetList5. SwapCells then exchanges the
// converted tokens with those in the cells. While saving, the Skip methods tell which kept records
// to leave out, and WriteNames, WriteSheetLinks and WritePagebreaks supply the replacements. A
// part that can't be converted ends the save with an EXLSError naming the place and the reason.
constexpr uint16_t kExternCount = 0x0016;
constexpr uint16_t kExternSheet = 0x0017;
constexpr uint16_t kName = 0x0018;
constexpr uint16_t kExternName = 0x0023;
constexpr uint16_t kName34 = 0x0218;
constexpr uint16_t kExternName34 = 0x0223;
constexpr uint16_t kSupBook = 0x01AE;

std::string VersionName(TExcelVersion v) {
  switch (v) {
    case xvExcel97: return "Excel 97";
    case xvExcel50: return "Excel 5.0";
    case xvExcel40: return "Excel 4.0";
    case xvExcel30: return "Excel 3.0";
    case xvExcel21: return "Excel 2.1";
    default: return "an unknown version";
  }
}

// For message texts only: no code page is passed, whereas text that goes into converted names and
// styles is narrowed with a stated one.
std::string Narrow(const std::u16string& s) { return win::WideToMultiByte(s); }

// An 8-bit text of an Excel 5.0 record as a stored text of a BIFF8 one.
std::string Stored8To16(const std::string& stored, unsigned codePage) {
  // A stored text starts with one byte ahead of its characters, so a size of 0 or 1 means there is
  // no text and nothing to convert. The conversion below drops that byte and WideToStoredText
  // builds the new form.
  if (stored.size() <= 1) return stored;
  return WideToStoredText(win::MultiByteToWide(stored.substr(1), codePage));
}

// Slots for which GetRec gives null are passed over. The scan is linear and stops at the first
// match.
bool IsRecord(const TBaseRecordStorage& recs, std::initializer_list<uint16_t> ids) {
  for (int i = 0; i < recs.Count(); ++i)
    if (const TRecordBlock* r = recs.GetRec(i))
      if (std::find(ids.begin(), ids.end(), r->RecID()) != ids.end()) return true;
  return false;
}

}  // namespace

// Rewrites a style record between the BIFF8 layout (16-bit character count, flag byte, 8- or
// 16-bit characters) and the older one (8-bit count, code page bytes). Every version other than
// Excel 97 counts as the older layout. The first word is carried over unchanged in both
// directions.
std::vector<uint8_t> StyleInLayout(const uint8_t* data, size_t length, TExcelVersion from, TExcelVersion to,
                                   unsigned codePage) {
  std::vector<uint8_t> body(data, data + length);
  const bool from8 = from == xvExcel97, to8 = to == xvExcel97;
  // A record with the top bit of its first word set is a built-in style, which has no name text to
  // convert. Records too short for the older header, and conversions within one layout, also come
  // back as a plain copy.
  if (length < 3 || (GetU16(data) & 0x8000) || from8 == to8) return body;
  std::u16string name;
  if (from8) {
    if (length < 5) return body;
    const bool wide = data[4] & 1;
    // The count in the record is capped by the bytes really there. With length 9 and wide
    // characters, (9 - 5) / 2 leaves room for 2, so a stated count of 10 reads 2 characters and
    // stays inside the data.
    const size_t count = std::min<size_t>(GetU16(data + 2), (length - 5) / (wide ? 2 : 1));
    for (size_t i = 0; i < count; ++i)
      name.push_back(wide ? static_cast<char16_t>(GetU16(data + 5 + 2 * i)) : static_cast<char16_t>(data[5 + i]));
  } else {
    const size_t count = std::min<size_t>(data[2], length - 3);
    name = win::MultiByteToWide(reinterpret_cast<const char*>(data + 3), count, codePage);
  }
  TRecordWriter w;
  w.U16(GetU16(data));
  if (to8) {
    name = name.substr(0, 255);
    w.U16(static_cast<unsigned>(name.size()));
    const std::string chars = WideStrToBIFF8Str(name);
    w.Bytes(chars.data(), chars.size());
  } else {
    std::string narrow = win::WideToMultiByte(name, codePage);
    // The limit is applied after narrowing because the length byte counts bytes, and one character
    // can take more than one byte in some code pages.
    if (narrow.size() > 255) narrow.resize(255);
    w.U8(static_cast<unsigned>(narrow.size()));
    w.Bytes(narrow.data(), narrow.size());
  }
  return w.Body;
}

TVersionConversion::TVersionConversion(TXLSWorkbook& workbook, TExcelVersion from, TExcelVersion to)
    : FWorkbook(workbook), FFrom(from), FTo(to) {}

TVersionConversion::~TVersionConversion() = default;

// Never returns: it throws, and callers depend on that to stop at the first obstacle. A message
// reads like "The workbook can not be saved as Excel 5.0: sheet Data: hyperlinks exist in Excel 97
// files only".
void RefuseSave(TExcelVersion to, const std::string& where, const std::string& reason) {
  throw EXLSError("The workbook can not be saved as " + VersionName(to) + ": " + where + ": " + reason);
}

void TVersionConversion::Fail(const std::string& where, const std::string& reason) const {
  RefuseSave(FTo, where, reason);
}

// Reads the workbook only, so a refusal leaves it as it was. The target is fixed to Excel 4.0,
// which lets it run without a TVersionConversion.
void CheckExcel4Parts(TXLSWorkbook& wb) {
  const TExcelVersion to = xvExcel40;
  if (wb.ChartSheets.Count() > 0) RefuseSave(to, "the chart sheets", "an Excel 4.0 file holds one worksheet");
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet& s = *wb.Sheets[i];
    const std::string where = "sheet " + Narrow(s.GetName());
    // Both places are asked, here and in the tests below: the feature may be in its own collection
    // or still be kept as raw records of the sheet, and either would be lost in the save.
    if (s.Validations.Count() > 0 || IsRecord(s.Records, {0x01B2, 0x01BE}))
      RefuseSave(to, where, "data validations do not exist in Excel 4.0 files");
    if (s.ConditionalFormats.Count() > 0 || IsRecord(s.Records, {0x01B0, 0x01B1}))
      RefuseSave(to, where, "conditional formats do not exist in Excel 4.0 files");
    if (s.Hyperlinks.Count() > 0 || IsRecord(s.Records, {0x01B8}))
      RefuseSave(to, where, "hyperlinks do not exist in Excel 4.0 files");
    if (s.MergedCells.Count() > 0 || IsRecord(s.Records, {0x00E5}))
      RefuseSave(to, where, "merged cells do not exist in Excel 4.0 files");
    if (s.AutoFilters.Count() > 0 || IsRecord(s.Records, {0x009B, 0x009D, 0x009E}))
      RefuseSave(to, where, "auto-filters do not exist in Excel 4.0 files");
    if ((s.Drawing && (s.Drawing->GetShapeCount() > 0 || s.Drawing->TrailingRecords())) ||
        IsRecord(s.Records, {0x005D, 0x001C, 0x01B6, 0x00E9, TRecordStorageSheet::KeptSubstreamRecord}))
      RefuseSave(to, where, "drawings, notes, pictures, controls and charts are not written in Excel 4.0 files");
  }
}

void TVersionConversion::Prepare() {
  if (FTo != xvExcel97 && FTo != xvExcel50 && FTo != xvExcel40)
    Fail("the workbook", "formulas are converted to Excel 4.0, Excel 5.0 and Excel 97 only");
  if (FTo == xvExcel40) {
    CheckExcel4Parts(FWorkbook);
    if (FFrom <= xvExcel40 && IsRecord(FWorkbook.Records, {kExternName, kExternName34, kExternSheet}))
      Fail("the external names", "links of Excel 3.0 and older files to other workbooks can not be converted");
    // ConvertNames looks only for the later NAME record id in sources up to Excel 4.0. Without
    // this refusal the names of an Excel 2.1 file would drop out silently.
    if (FFrom <= xvExcel21 && IsRecord(FWorkbook.Records, {kName}))
      Fail("the defined names", "names of Excel 2.1 files can not be converted");
    ConvertNames();
    ConvertCells();
    return;
  }
  CheckParts();
  ConvertNames();
  ConvertCells();
}

// What has no form in the target version at all: the records of Excel 97
// sheets that Excel 5.0 does not know, and the objects of Excel 5.0 sheets,
// which are kept in the layout they were read in.
void TVersionConversion::CheckParts() {
  // Runs for the targets Excel 5.0 and Excel 97 only, since Prepare has returned already for Excel
  // 4.0. The final else branch below therefore means Excel 97.
  TXLSWorkbook& wb = FWorkbook;
  if (wb.ChartSheets.Count() > 0) Fail("the chart sheets", "charts are kept in the layout of the file they came from");
  if (FFrom <= xvExcel40 && IsRecord(wb.Records, {kExternName, kExternName34, kExternSheet}))
    Fail("the external names", "links of Excel 4.0 and older files to other workbooks can not be converted");
  if (FFrom <= xvExcel21 && IsRecord(wb.Records, {kName}))
    Fail("the defined names", "names of Excel 2.1 files can not be converted");
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet& s = *wb.Sheets[i];
    const std::string where = "sheet " + Narrow(s.GetName());
    // Comes before the general record test below so that an object of an old sheet is refused with
    // its own description and reason instead of the general message.
    if (FFrom <= xvExcel40) CheckOldObjects(s, where);
    if (FTo == xvExcel50) {
      CheckExcel5Drawing(s, FWorkbook.TextCodePage());
      if (s.ConditionalFormats.Count() > 0 || IsRecord(s.Records, {0x01B0, 0x01B1}))
        Fail(where, "conditional formats exist in Excel 97 files only");
      if (s.Validations.Count() > 0 || IsRecord(s.Records, {0x01B2, 0x01BE}))
        Fail(where, "data validations exist in Excel 97 files only");
      if (s.Hyperlinks.Count() > 0 || IsRecord(s.Records, {0x01B8}))
        Fail(where, "hyperlinks exist in Excel 97 files only");
    } else if (IsRecord(s.Records, {0x005D, 0x001C, 0x01B6, 0x00E9, TRecordStorageSheet::KeptSubstreamRecord})) {
      Fail(where, "drawing objects and notes are kept in the layout of the file they came from");
    }
  }
}

// The objects of an Excel 2.1 to 4.0 sheet that its drawing could not take
// are kept as their records, which a later version does not read as they
// stand: the first of them refuses the save, named with the reason.
void TVersionConversion::CheckOldObjects(TSheet& s, const std::string& where) const {
  for (int i = 0; i < s.Records.Count(); ++i) {
    const TRecordBlock* r = s.Records.GetRec(i);
    if (!r) continue;
    // The cases that call Fail need no break: Fail ends in a throw, so control never runs on into
    // the next case.
    switch (r->RecID()) {
      case 0x005D: {
        // A picture's image is the IMDATA record after it (its CONTINUE records aside).
        const TRecordBlock* image = i + 1 < s.Records.Count() ? s.Records.GetRec(i + 1) : nullptr;
        // The following record counts as the image only if it has the IMDATA id. Otherwise the
        // refusal is worked out with a null image of length 0.
        if (image && image->RecID() != 0x007F) image = nullptr;
        std::string reason = OldObjectRefusal(r->Data(), r->Length(), FWorkbook.Fonts.Count(),
                                              image ? image->Data() : nullptr, image ? image->Length() : 0);
        if (reason.empty()) reason = "objects of this kind are not converted from Excel 4.0 files";
        Fail(where, DescribeOldObject(r->Data(), r->Length()) + ": " + reason);
      }
      case 0x001C:
        // The row is the word at offset 0 and the column the word at offset 2, while
        // ColRowToRefStr takes the column first. A record under 4 bytes lacks one of them, so the
        // message then says "too short" instead of reading past its end.
        Fail(where, "a note kept as its record (" +
                        (r->Length() >= 4 ? "cell " + ColRowToRefStr(r->GetWord(2), r->GetWord(0), false, false)
                                          : std::string("too short")) +
                        ") is not converted");
      case 0x007F:
      case 0x00E9:
      case TRecordStorageSheet::KeptSubstreamRecord:
        Fail(where, "pictures and charts of Excel 4.0 files are not converted");
      default:
        break;
    }
  }
}

// Notes go into Excel 5.0 files as their cell and text; the other shapes of a
// drawing, and a note's author, exist in Excel 97 files only.
void CheckExcel5Drawing(const TSheet& s, unsigned codePage) {
  if (!s.Drawing) return;
  const std::string where = "sheet " + Narrow(s.GetName());
  const TEscherDrawing& d = *s.Drawing;
  const char* only97 = "drawings, pictures, controls and charts exist in Excel 97 files only";
  if (d.TrailingRecords()) RefuseSave(xvExcel50, where, only97);
  for (int i = 0; i < d.GetShapeCount(); ++i) {
    const TShape& shape = *d.GetShape(i);
    // Must stay ahead of the cast below, which is unchecked and holds only for note shapes.
    if (!shape.IsNote()) RefuseSave(xvExcel50, where, only97);
    const auto& note = static_cast<const TShapeOutsideMsoNote&>(*shape.Object);
    // A note that is not placed skips the author, text and row tests, so it never refuses the
    // save.
    if (!note.Placed) continue;
    const std::string cell = where + ": the note of cell " + ColRowToRefStr(note.Col, note.Row, false, false);
    if (!note.Author.empty()) RefuseSave(xvExcel50, cell, "the author of a note does not exist in Excel 5.0 files");
    // The text is narrowed and widened again. A character the code page can't hold comes back
    // different, so any inequality means the save would lose text.
    if (win::MultiByteToWide(win::WideToMultiByte(note.Text, codePage), codePage) != note.Text)
      RefuseSave(xvExcel50, cell, "the text has characters that Excel 5.0 text in this code page can not hold");
    // Rows count from 0: index 16383 (0x3FFF) is row 16384 and passes, index 16384 is refused.
    if (note.Row > 0x3FFF) RefuseSave(xvExcel50, cell, "the row is past the last row (16384) of an Excel 5.0 sheet");
  }
}

// Names come from one of three places: NAME records of sources up to Excel 4.0, NAME records of an
// Excel 5.0 source bound for Excel 97, or else the formula handler's list. Each way keeps the
// order of its source, because formula tokens refer to a name by its position. Work is done on
// temporary names, so the workbook's own definitions stay as they are.
void TVersionConversion::ConvertNames() {
  TXLSWorkbook& wb = FWorkbook;
  TFormulaHandler& h = *wb.FormulaHandler();
  TFormulaConverter conv(FFrom, FTo);
  conv.SourceLinks = &h.ExternalNames();
  conv.TargetLinks = &FLinks8;
  conv.SheetCount = wb.Sheets.Count();
  conv.CodePage = wb.TextCodePage();
  // Temporary names built from records are made against this local collection and not the
  // workbook's list. It is declared before them and so outlives them.
  TInternalNames scratch;
  auto convert = [&](TInternalName& n, int index) {
    const std::string where = "defined name " + std::to_string(index + 1) +
                              (n.Options & TInternalName::OptionBuiltIn ? "" : " (" + Narrow(n.DisplayName()) + ")");
    try {
      uint16_t tokens = 0;
      // DefinitionSize covers the tokens alone, while Definition may hold further data after them.
      // The token size is capped by the buffer, and the whole buffer size goes along so that the
      // converter can reach the rest. The new token size comes back through tokens.
      const size_t size = std::min<size_t>(n.DefinitionSize, n.Definition.size());
      n.Definition = conv.Convert(n.Definition.data(), size, n.Definition.size(), tokens);
      n.DefinitionSize = tokens;
    } catch (const EXLSError& e) {
      Fail(where, e.what());
    }
    return where;
  };
  if (FFrom <= xvExcel40) {
    // Names of Excel 3.0 and 4.0 files are kept as their records, in file order.
    int index = 0;
    for (int i = 0; i < wb.Records.Count(); ++i) {
      const TRecordBlock* r = wb.Records.GetRec(i);
      if (!r || r->RecID() != kName34) continue;
      const uint8_t* d = r->Data();
      const size_t len = r->Length();
      // The fixed part is 6 bytes, followed by the name and the tokens. A name of 5 characters
      // with 7 bytes of tokens needs 18 bytes. The length test stands first so that the two sizes
      // are read only when they are there.
      if (len < 6 || 6u + d[3] + GetU16(d + 4) > len) Fail("defined name " + std::to_string(index + 1), "Bad NAME record");
      TInternalName n(&scratch);
      n.Options = GetU16(d);
      n.Shortcut = d[2];
      // The zero byte in front gives the name the stored form that the later steps expect:
      // Stored8To16 drops the first byte, and Name4Body takes a built-in name's number from the
      // second.
      n.Name = std::string(1, '\0') + std::string(reinterpret_cast<const char*>(d + 6), d[3]);
      // Takes everything up to the end of the record, not just the tokens, so data that follows
      // them reaches the converter.
      n.Definition.assign(d + 6 + d[3], d + len);
      n.DefinitionSize = GetU16(d + 4);
      n.ReadFromFile = true;
      const std::string where = convert(n, index++);
      if (FTo == xvExcel40) {
        FNames.push_back(Name4Body(n, where));
        continue;
      }
      if (FTo == xvExcel97) {
        if (!(n.Options & TInternalName::OptionBuiltIn)) n.Name = Stored8To16(n.Name, conv.CodePage);
      } else {
        n.BIFF5 = true;
      }
      FNames.push_back(n.RecordBody());
    }
    return;
  }
  // Older sources have returned above, so the source here is Excel 5.0.
  if (FTo == xvExcel97) {
    // The Excel 5.0 names are kept as their records, in file order.
    int index = 0;
    for (int i = 0; i < wb.Records.Count(); ++i) {
      const TRecordBlock* r = wb.Records.GetRec(i);
      if (!r || r->RecID() != kName) continue;
      TInternalName n(&scratch);
      try {
        n.ReadRecord(r->Data(), r->Length(), xvExcel50);
      } catch (const EXLSError& e) {
        Fail("defined name " + std::to_string(index + 1), e.what());
      }
      convert(n, index++);
      n.BIFF5 = false;
      // In the Excel 5.0 layout this field points into the EXTERNSHEET list. That list is replaced
      // for Excel 97, so the old number must not be carried over.
      n.Reserved = 0;
      // A built-in name's one character is its number, not a text.
      if (!(n.Options & TInternalName::OptionBuiltIn)) n.Name = Stored8To16(n.Name, conv.CodePage);
      for (std::string* t : {&n.MenuText, &n.Description, &n.HelpTopic, &n.StatusText})
        *t = Stored8To16(*t, conv.CodePage);
      FNames.push_back(n.RecordBody());
    }
    return;
  }
  TInternalNames& names = h.InternalNames();
  for (int i = 0; i < names.Count(); ++i) {
    // A copy, because convert overwrites the definition and the fields set below would otherwise
    // change the live name.
    TInternalName n = *names.GetItem(i);
    const std::string where = convert(n, i);
    if (FTo == xvExcel40) {
      FNames.push_back(Name4Body(n, where));
      continue;
    }
    // Called for its check alone; the narrowed text is not used here.
    if (!(n.Options & TInternalName::OptionBuiltIn)) NarrowExactly(n.GetName(), (where + ": the name").c_str());
    n.BIFF5 = true;
    // A sheet's own name points at that sheet's entry of the EXTERNSHEET list.
    n.Reserved = n.Sheet;
    // The name's record refers to the list even when no formula does, so the list must be written.
    // 0 means the name belongs to no single sheet.
    if (n.Sheet != 0) FSheetList5 = true;
    FNames.push_back(n.RecordBody());
  }
  // Set after the loop, when the converter has seen every definition. ConvertCells does the same
  // for the cells, and either is enough to have the list written.
  if (conv.UsesSheetList) FSheetList5 = true;
}

// A NAME record of Excel 4.0: options, shortcut, the name's length, the
// tokens' size, the 8-bit name and the definition. The one sheet of the file
// holds every name; texts Excel 4.0 names do not have refuse the save.
TDynByteArray TVersionConversion::Name4Body(const TInternalName& n, const std::string& where) const {
  // 0 (no single sheet) and 1 (the first sheet) both fit a file with one sheet.
  if (n.Sheet > 1) Fail(where, "the name belongs to another sheet than the one an Excel 4.0 file holds");
  // A size of 1 is the leading byte alone, which still counts as no text.
  for (const std::string* t : {&n.MenuText, &n.Description, &n.HelpTopic, &n.StatusText})
    if (t->size() > 1) Fail(where, "menu, description, help and status texts of names do not exist in Excel 4.0 files");
  std::string name;
  // A built-in name is a number, so it must bypass the text conversion. If that byte is missing, 0
  // is written.
  if (n.Options & TInternalName::OptionBuiltIn)
    name = std::string(1, n.Name.size() >= 2 ? n.Name[1] : '\0');
  else
    name = NarrowExactly(n.GetName(), (where + ": the name").c_str());
  // The record gives the name's length in a single byte.
  if (name.size() > 255) Fail(where, "the name is longer than 255 characters");
  TRecordWriter w;
  w.U16(n.Options);
  w.U8(n.Shortcut);
  w.U8(static_cast<unsigned>(name.size()));
  w.U16(n.DefinitionSize);
  w.Bytes(name.data(), name.size());
  w.Bytes(n.Definition.data(), n.Definition.size());
  return w.Body;
}

// Converted tokens are collected in FCells beside a pointer to each cell; the cells themselves are
// not touched until SwapCells. A failure halfway thus leaves every formula as it was. The pointers
// require that no formula cell is removed or replaced while FCells is in use.
void TVersionConversion::ConvertCells() {
  TXLSWorkbook& wb = FWorkbook;
  TFormulaConverter conv(FFrom, FTo);
  conv.SourceLinks = &wb.FormulaHandler()->ExternalNames();
  conv.TargetLinks = &FLinks8;
  conv.SheetCount = wb.Sheets.Count();
  conv.CodePage = wb.TextCodePage();
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet& s = *wb.Sheets[i];
    s.Cells.ResetIterator();
    while (TCell* c = s.Cells.Next()) {
      if (!c->IsFormula()) continue;
      auto* f = static_cast<TFormulaCell*>(c);
      TCellTokens t{f, {}, 0, {}, false};
      try {
        uint16_t tokens = 0;
        t.Data = SlabBytes(
            conv.Convert(f->Data.data(), std::min<size_t>(f->TokenLength, f->Data.size()), f->Data.size(), tokens));
        // Saved now because the array conversion below reuses tokens for its own size.
        t.TokenLength = tokens;
        if (c->Kind() == ckArrayFormula) {
          const TDynByteArray& a = static_cast<TArrayFormulaCell*>(c)->ArrayData;
          // Array data is 12 bytes of header, a token size word at offset 12 and the tokens from
          // offset 14. Shorter data is not converted, and HasArray stays false so that SwapCells
          // leaves it alone.
          if (a.size() >= 14) {
            const size_t n = std::min<size_t>(GetU16(a.data() + 12), a.size() - 14);
            TDynByteArray body = conv.Convert(a.data() + 14, n, a.size() - 14, tokens);
            t.ArrayData.assign(a.begin(), a.begin() + 12);
            // The header is kept and the new size goes in low byte first: 300 (0x012C) becomes 2C
            // 01. The old size can't be kept, since conversion may change the length of the
            // tokens.
            t.ArrayData.push_back(static_cast<uint8_t>(tokens & 0xFF));
            t.ArrayData.push_back(static_cast<uint8_t>(tokens >> 8));
            t.ArrayData.insert(t.ArrayData.end(), body.begin(), body.end());
            t.HasArray = true;
          }
        }
      } catch (const EXLSError& e) {
        Fail("cell " + Narrow(s.GetName()) + "!" + ColRowToRefStr(c->Col(), c->Row(), false, false), e.what());
      }
      FCells.push_back(std::move(t));
    }
  }
  if (conv.UsesSheetList) FSheetList5 = true;
}

// An exchange, not a copy: the first call puts the converted tokens into the cells and keeps the
// originals in FCells, and a second call puts the originals back. Calls must therefore come in
// pairs around the writing, or the workbook is left with formulas of the target version.
void TVersionConversion::SwapCells() {
  for (TCellTokens& t : FCells) {
    std::swap(t.Cell->Data, t.Data);
    std::swap(t.Cell->TokenLength, t.TokenLength);
    if (t.HasArray) std::swap(static_cast<TArrayFormulaCell*>(t.Cell)->ArrayData, t.ArrayData);
  }
}

// These are the kept link and name records of all layouts. WriteNames writes their converted
// successors, so letting them through would put stale or duplicate entries into the file.
bool TVersionConversion::SkipGlobalsRecord(uint16_t id) const {
  return id == kExternCount || id == kExternSheet || id == kName || id == kExternName || id == kSupBook ||
         id == kName34 || id == kExternName34;
}

// A sheet's own link records point into tables that the conversion replaces. SUPBOOK and NAME
// records are not tested here, only among the workbook's records.
bool TVersionConversion::SkipSheetRecord(uint16_t id) const {
  return id == kExternCount || id == kExternSheet || id == kExternName || id == kExternName34;
}

void TVersionConversion::WriteSheetLinks(const TRecordSink& sink) const {
  // The list is left out when no converted name or formula refers to it.
  if (FTo != xvExcel50 || !FSheetList5) return;
  // One entry per sheet in sheet order: a reference to sheet k goes through entry k + 1.
  const TSheets& sheets = FWorkbook.Sheets;
  TRecordWriter count;
  count.U16(static_cast<unsigned>(sheets.Count()));
  sink(kExternCount, count.Body);
  for (int i = 0; i < sheets.Count(); ++i) {
    std::string name = win::WideToMultiByte(sheets[i]->GetName());
    if (name.size() > 255) name.resize(255);
    // Each body is the name's length, the byte 0x03 and the name's bytes: a sheet called Data
    // gives 04 03 44 61 74 61. The cut to 255 above keeps the length within its byte.
    std::vector<uint8_t> body{static_cast<uint8_t>(name.size()), 0x03};
    for (char ch : name) body.push_back(static_cast<uint8_t>(ch));
    sink(kExternSheet, body);
  }
}

// Needs the results of a finished Prepare. Link records go out ahead of the names, whose
// definitions refer to them. An Excel 4.0 target gets names only, under their own record id.
void TVersionConversion::WriteNames(const TRecordSink& sink) const {
  if (FTo == xvExcel40) {
    for (const TDynByteArray& body : FNames) sink(kName34, body);
    return;
  }
  if (FTo == xvExcel97) {
    TExternalNames& links = const_cast<TExternalNames&>(FLinks8);
    // Set just before writing. The const_cast is needed because this changes FLinks8 inside a
    // const method.
    links.SetSheetCount(FWorkbook.Sheets.Count());
    links.WriteRecords(sink);
  } else {
    WriteSheetLinks(sink);
  }
  for (const TDynByteArray& body : FNames) sink(kName, body);
}

// Excel 5.0 breaks span the sheet by column and row as they stand; Excel 97
// ones by the file's values minus 1, as they are read from Excel 97 files.
void TVersionConversion::WritePagebreaks(const TPrintSettings& settings, const TRecordSink& sink) const {
  // Copies, so the shift below never reaches the workbook's own print settings.
  THorizPagebreaks horiz = settings.HorizPagebreaks;
  TVertPagebreaks vert = settings.VertPagebreaks;
  if (FFrom == xvExcel50 && FTo == xvExcel97) {
    for (int i = 0; i < horiz.Count(); ++i) {
      // The lower bound keeps a value of 0 or -1 at -1: 0 becomes -1, 1 becomes 0 and 255 becomes
      // 254. Other pairs of versions pass the breaks on unshifted.
      horiz[i].Col1 = std::max(horiz[i].Col1 - 1, -1);
      horiz[i].Col2 = std::max(horiz[i].Col2 - 1, -1);
    }
    for (int i = 0; i < vert.Count(); ++i) {
      vert[i].Row1 = std::max(vert[i].Row1 - 1, -1);
      vert[i].Row2 = std::max(vert[i].Row2 - 1, -1);
    }
  }
  TPrintSettings::WritePagebreaks(sink, FTo, horiz, vert);
}

}  // namespace xls
