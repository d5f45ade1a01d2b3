// Formula handler over a small fake workbook: sheet lookups, the external-sheet
// entries it makes, names, decoding through the entries, and versions.
#include <gtest/gtest.h>

#include "engine/formula/FormulaHandler.h"
#include "engine/formula/tests/FormulaTestUtil.h"

using namespace xls;
using namespace formula_test;

namespace {

// A workbook of named sheets as the component answers the handler's two events.
struct FakeBook {
  // Both event lambdas capture this, so a FakeBook has to stay where it was built; a copy or a
  // move would leave them answering from the old object.
  explicit FakeBook(std::vector<std::u16string> sheets) : Sheets(std::move(sheets)), H(nullptr) {
    H.OnSheetLookup = [this](const std::u16string& name, int& index, int& count) {
      // Start from the not-found answer, so a name that matches no sheet, compared without regard
      // to case, gives -1 and 0.
      index = -1;
      count = 0;
      for (size_t i = 0; i < Sheets.size(); ++i)
        if (WideUpperCaseStr(Sheets[i]) == WideUpperCaseStr(name)) {
          index = static_cast<int>(i);
          count = static_cast<int>(Sheets.size());
        }
    };
    H.OnSheetData = [this](int kind, int sheet, std::u16string& text, int, int) {
      // An index outside the list leaves the text as it came in, so sheet 7 of the two-sheet book
      // below gets no name.
      if (kind == 0 && sheet >= 0 && static_cast<size_t>(sheet) < Sheets.size()) text = Sheets[static_cast<size_t>(sheet)];
    };
  }
  std::vector<uint8_t> Encode(const std::u16string& text) {
    // 8202 is the token limit of an Excel 97 cell formula; EncodeFormula returns the bytes used
    // and the buffer is cut to that.
    std::vector<uint8_t> buf(8202);
    int n = H.EncodeFormula(text, 0, buf.data(), static_cast<int>(buf.size()));
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
  // Encoding can add external-sheet entries to H and decoding looks them up by index, so both
  // steps must go through the same handler.
  std::string RoundTrip(const std::u16string& text) {
    std::vector<uint8_t> t = Encode(text);
    std::u16string out;
    H.DecodeFormula(t.data(), static_cast<int>(t.size()), out);
    return Narrow(out);
  }
  std::string Error(const std::u16string& text) {
    try {
      // The tokens go into the text so that a failed expectation shows what was encoded instead of
      // the error.
      return "no error: " + Hex(Encode(text));
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Shows each entry as (SUPBOOK, first sheet, last sheet); its position in the list is the index
  // that a 3-D token stores.
  std::string Entries() {
    std::string s;
    TExternalNames& x = H.ExternalNames();
    for (int i = 0; i < x.ExtSheetCount(); ++i) {
      const TExtSheetEntry& e = x.ExtSheet(i);
      s += "(" + std::to_string(e.SupBook) + "," + std::to_string(e.FirstSheet) + "," + std::to_string(e.LastSheet) + ")";
    }
    return s;
  }
  std::vector<std::u16string> Sheets;
  TFormulaHandler H;
};

}  // namespace

TEST(FormulaHandler, SheetReferencesMakeExternalSheetEntries) {
  FakeBook book({u"Sheet1", u"Sheet2", u"Sheet3"});
  // After the token byte 5A come the entry index 0, row 0 and the column word C000: column 0 with
  // the two top bits marking row and column as relative. Sheet3 itself appears only in the entry,
  // as sheet 2.
  EXPECT_EQ(Hex(book.Encode(u"Sheet3!A1")), "5A 00 00 00 00 00 C0");
  EXPECT_EQ(book.Entries(), "(0,2,2)");
  EXPECT_EQ(book.H.ExternalNames().SupBook(0).SheetCount, 3);
  EXPECT_TRUE(book.H.ExternalNames().SupBook(0).Internal());
  book.Encode(u"Sheet3!B2");
  EXPECT_EQ(book.Entries(), "(0,2,2)");
  // Sheet1 has no entry yet, so one is appended and the token holds index 1; Sheet3 keeps index 0,
  // which tokens encoded earlier still use.
  EXPECT_EQ(Hex(book.Encode(u"sheet1!A1")), "5A 01 00 00 00 00 C0");
  EXPECT_EQ(book.Entries(), "(0,2,2)(0,0,0)");
  EXPECT_EQ(book.Error(u"Sheet9!A1"), "Error in formula Sheet9!A1\rUnknown name SHEET9");
  EXPECT_EQ(book.Entries(), "(0,2,2)(0,0,0)");
  EXPECT_EQ(book.RoundTrip(u"Sheet3!A1+SUM(Sheet1!B1:C4)"), "Sheet3!A1+SUM(Sheet1!B1:C4)");
}

TEST(FormulaHandler, OtherWorkbooks) {
  FakeBook book({u"Sheet1"});
  book.Encode(u"'C:\\dir\\[book.xls]Prices'!B2");
  ASSERT_EQ(book.H.ExternalNames().SupBookCount(), 1);
  EXPECT_EQ(book.RoundTrip(u"'C:\\dir\\[book.xls]Prices'!B2*2"), "'C:\\dir\\[book.xls]Prices'!B2*2");
  // Found again, not added again.
  EXPECT_EQ(book.H.ExternalNames().SupBookCount(), 1);
  // Sheet 0 here counts within the other workbook's own sheet list, where Prices is the first, not
  // within this book.
  EXPECT_EQ(book.Entries(), "(0,0,0)");
  // A SUPBOOK written by another program: 1, 1, C, 3 ... with one sheet.
  TSupBook other;
  other.SheetCount = 1;
  // The literals are split because C and the d of dir are hex digits and would otherwise be read
  // as part of the escape before them.
  other.FileName = WideToStoredText(u"\x01\x01" u"C\x03" u"dir\x03" u"other.xls");
  other.Sheets.push_back({WideToStoredText(u"Data")});
  book.H.ExternalNames().AddSupBook(other);
  // This entry gets index 1, after the one made for Prices, which is the 01 00 in the token below.
  book.H.ExternalNames().AddExtSheet({1, 0, 0});
  std::vector<uint8_t> t = Bytes("5A 01 00 00 00 00 C0");
  std::u16string text;
  book.H.DecodeFormula(t.data(), 7, text);
  EXPECT_EQ(Narrow(text), "'C:\\dir\\[other.xls]Data'!A1");
}

TEST(FormulaHandler, NamesAndEntryKinds) {
  FakeBook book({u"Sheet1", u"My Sheet"});
  TInternalName* n = book.H.InternalNames().Add();
  n->SetName(u"Total");
  // Name indexes in tokens count from 1, so the first name in the list is stored as 01 00.
  EXPECT_EQ(Hex(book.Encode(u"total*2")), "43 01 00 00 00 1E 02 00 05");
  EXPECT_EQ(book.RoundTrip(u"Total*2"), "Total*2");
  // This also makes entry 0, (0,1,1), on the internal SUPBOOK. The entries added next therefore
  // get indexes 1 to 5, which the tokens below depend on; another sheet reference encoded before
  // them would shift every case.
  EXPECT_EQ(book.RoundTrip(u"'My Sheet'!A1"), "'My Sheet'!A1");
  // Entries for a deleted sheet, a workbook-level entry (names), and a name on a sheet.
  book.H.ExternalNames().AddExtSheet({0, 0xFFFF, 0xFFFF});
  book.H.ExternalNames().AddExtSheet({0, 0xFFFE, 0xFFFE});
  book.H.ExternalNames().AddExtSheet({0, 7, 7});
  // A range of sheets, and one whose last sheet is gone.
  book.H.ExternalNames().AddExtSheet({0, 0, 1});
  book.H.ExternalNames().AddExtSheet({0, 0, 7});
  // Index 9 has no entry at all. In the 3B case the rows are 0 to 1 and both columns are 2 with
  // relative bits, giving C1:C2 over the sheets of entry 4.
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"3A 01 00 00 00 00 C0", "#REF!!A1"},
      {"39 02 00 01 00 00 00", "Total"},
      {"3A 02 00 00 00 00 C0", "#REF!!A1"},
      {"39 00 00 01 00 00 00", "'My Sheet'!Total"},
      {"3A 09 00 00 00 00 C0", "#REF!!A1"},
      {"39 09 00 01 00 00 00", "#REF!"},
      {"3A 03 00 00 00 00 C0", "#REF!!A1"},
      {"3B 04 00 00 00 01 00 02 C0 02 C0", "Sheet1:'My Sheet'!C1:C2"},
      {"3A 05 00 00 00 00 C0", "#REF!!A1"},
      {"18 06 00 00 00 00", "#REF!"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> t = Bytes(c.hex);
    std::u16string text;
    book.H.DecodeFormula(t.data(), static_cast<int>(t.size()), text);
    EXPECT_EQ(Narrow(text), c.text) << c.hex;
  }
  std::vector<uint8_t> t = Bytes("18 06 00 00 00 00");
  std::u16string text;
  // The same token gave #REF! without a cell; decoded for a cell on sheet 1 it yields that sheet's
  // name.
  book.H.DecodeCellFormula(t.data(), 6, 1, 0, 0, text);
  EXPECT_EQ(Narrow(text), "My Sheet");
  // Clearing drops names and entries without firing the name-deleted event.
  int deleted = 0;
  book.H.InternalNames().OnNameDeleted = [&](TInternalNames*, int, int) { ++deleted; };
  book.H.Clear();
  EXPECT_EQ(book.H.InternalNames().Count(), 0);
  EXPECT_EQ(book.H.ExternalNames().ExtSheetCount(), 0);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(book.Error(u"Total"), "Error in formula Total\rUnknown name TOTAL");
}

TEST(FormulaHandler, VersionsAndWords) {
  FakeBook book({u"Sheet1"});
  EXPECT_EQ(book.Error(u""), "Error in formula \rEmpty formula");
  book.H.SetStrTRUE(u"wahr");
  EXPECT_EQ(Hex(book.Encode(u"WAHR")), "1D 01");
  // The new word replaces TRUE rather than joining it, so TRUE is now looked up as a name.
  EXPECT_EQ(book.Error(u"TRUE"), "Error in formula TRUE\rUnknown name TRUE");
  // Older workbooks store another token layout: the decoder follows the version,
  // the encoder's tokens are stored in the BIFF5 layout, and what BIFF5 tokens
  // cannot hold here is refused rather than stored in the wrong layout.
  book.H.SetVersion(xvExcel50);
  EXPECT_EQ(book.H.Encoder().Version, xvExcel50);
  // BIFF5 keeps the relative bits in the row word and the column in one byte: C004 is relative row
  // 4, 02 is column C, hence C5.
  std::vector<uint8_t> t = Bytes("44 04 C0 02");
  std::u16string text;
  book.H.DecodeFormula(t.data(), 4, text);
  EXPECT_EQ(Narrow(text), "C5");
  // Row 16384 is stored as 3FFF, and with both relative bits set it becomes FF FF in the SUM case.
  struct Case {
    const char16_t* formula;
    const char* hex;
  } cases[] = {
      {u"1+1", "1E 01 00 1E 01 00 03"},
      {u"C5&\"ab\"", "44 04 C0 02 17 02 61 62 08"},
      {u"SUM($A$1:B16384)", "25 00 00 FF FF 00 01 42 01 04 00"},
      {u"IF(A1, 2)", "44 00 C0 00 19 40 00 01 1E 02 00 42 02 01 00"},
      {u"\"\u00e9\"", "17 01 E9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(book.Encode(c.formula)), c.hex) << Narrow(c.formula);
    std::vector<uint8_t> tokens = book.Encode(c.formula);
    book.H.DecodeFormula(tokens.data(), static_cast<int>(tokens.size()), text);
    // The space in the IF formula is stored as 19 40 00 01 but does not come back in the decoded
    // text, so that case expects the form without it.
    EXPECT_EQ(Narrow(text), Narrow(c.formula == std::u16string(u"IF(A1, 2)") ? u"IF(A1,2)" : c.formula));
  }
  EXPECT_EQ(book.Error(u"A16385"), "Row 16385 is beyond the rows of an Excel 5.0 sheet");
  EXPECT_EQ(book.Error(u"Sheet1!A1"), "References to other sheets and workbooks need an Excel 97 workbook");
  // A refused sheet reference must leave no entry behind in the table.
  EXPECT_EQ(book.H.ExternalNames().ExtSheetCount(), 0);
  uint8_t small[8];
  // The formula needs 11 bytes, three integers of 3 and two additions of 1, so a buffer of 8 must
  // raise.
  EXPECT_THROW(book.H.EncodeFormula(u"1+2+3", 0, small, 8), EXLSError);
  book.H.SetVersion(xvExcel40);
  EXPECT_EQ(book.Error(u"1+1"), "Formulas can only be written to Excel 5.0 and Excel 97 workbooks");
  EXPECT_EQ(CellFormulaTokenLimit(xvExcel97), 8202);
  EXPECT_EQ(CellFormulaTokenLimit(xvExcel50), 2058);
  TFormulaValue v;
  EXPECT_THROW(book.H.EvaluateFormula({}, -1, -1, -1, v), EXLSError);
}

TEST(FormulaHandler, InsertRowsFollowsThisSheetOnly) {
  FakeBook book({u"Sheet1", u"Sheet2"});
  std::vector<uint8_t> t = book.Encode(u"A5+Sheet1!A5+Sheet2!A5");
  // The tokens are changed in place, as only row numbers change. The plain A5 counts as a cell of
  // the sheet being changed and moves with Sheet1!A5 from row 5 to 8; Sheet2!A5 stays.
  book.H.AdjustInsertDelete(t.data(), static_cast<int>(t.size()), 0, 255, 1, 0, 3);
  std::u16string text;
  book.H.DecodeFormula(t.data(), static_cast<int>(t.size()), text);
  EXPECT_EQ(Narrow(text), "A8+Sheet1!A8+Sheet2!A5");
}
