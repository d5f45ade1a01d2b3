// Data validations: DV option flags as read or rebuilt, texts, formulas,
// areas following cell copies, and the validations of LibreOffice and
// Gnumeric workbooks written back.
#include "engine/sheet/DataValidation.h"

#include "engine/sheet/ConditionalFormats.h"
#include "engine/sheet/SheetPartRecords.h"

#include <gtest/gtest.h>

#include "engine/formula/FormulaHandler.h"
#include "engine/core/tests/SheetPartsTestSupport.h"

using namespace xls;
using namespace sptest;

namespace {

// The formula handler turns expression text into tokens and back for the validations. H is
// declared before V because V is given its address, so H is built first and destroyed last.
struct Validations : ::testing::Test {
  TFormulaHandler H{nullptr};
  TDataValidations V{nullptr, &H};
  coretest::TempDir Tmp;
};

TEST_F(Validations, FlagsOfNewItemsAreBuiltFromTheProperties) {
  // An item that no setter has touched keeps its flags word as it stands, which is zero for a new
  // one. The defaults seen in the next block appear only once a property has been set.
  TDataValidation* untouched = V.Add();
  EXPECT_EQ(untouched->WriteFlags(), 0u);

  TDataValidation* number = V.Add();
  number->SetValidationType(vtNumber);
  // Rebuilt word: type 2 in the low bits, operator 2 from bit 20, then the three options a new
  // item starts with, allow empty cells (0x100), show prompt box (0x40000) and show error box
  // (0x80000). Together that is 0x2C0102.
  EXPECT_EQ(number->WriteFlags(), 2u | 2u << 20 | 0x100 | 0x40000 | 0x80000);

  // A list given in place (a string constant) gets the explicit-list bit; a list from cells does not.
  TDataValidation* inPlace = V.Add();
  inPlace->SetValidationType(vtList);
  inPlace->SetExpression1(u"\"a\"");
  EXPECT_EQ(inPlace->WriteFlags() & 0x80, 0x80u);
  TDataValidation* fromCells = V.Add();
  fromCells->SetValidationType(vtList);
  fromCells->SetExpression1(u"$A$1:$A$4");
  EXPECT_EQ(fromCells->WriteFlags() & 0x80, 0u);

  // SetOptions replaces the whole option set, so the three default bits vanish and only 0x200 for
  // the suppressed drop-down remains. Style 2 goes in from bit 4 and operator 7 from bit 20. The
  // low 2 is the type a new item has before one is chosen, so the word is 0x700222.
  TDataValidation* styled = V.Add();
  styled->SetValidationStyle(vsInfo);
  styled->SetValidationOperator(vopLessEqual);
  styled->SetOptions(ValidationOption(voSupressDropDown));
  EXPECT_EQ(styled->WriteFlags(), 2u | 2u << 4 | 0x200 | 7u << 20);
}

TEST_F(Validations, ExpressionsAndAssign) {
  TDataValidation* v = V.Add();
  // A formula that was never set reads as empty text rather than raising.
  EXPECT_EQ(v->GetExpression2(), u"");
  v->SetExpression1(u"A1+1");
  v->SetExpression2(u"SUM($B$1:$B$3)");
  EXPECT_EQ(v->GetExpression1(), u"A1+1");
  EXPECT_EQ(v->GetExpression2(), u"SUM($B$1:$B$3)");
  // Text that does not parse raises before the stored tokens are replaced, so the earlier formula
  // must still be there afterwards.
  EXPECT_ANY_THROW(v->SetExpression2(u"SUM(("));
  EXPECT_EQ(v->GetExpression2(), u"SUM($B$1:$B$3)");

  v->SetErrorMsg(u"bad");
  v->Areas().AddArea(0, 0, 0, 9);
  TDataValidation* copy = V.Add();
  // Assign brings over formulas, texts and areas, and marks the target as changed.
  copy->Assign(*v);
  EXPECT_EQ(copy->Changed, 1);
  EXPECT_EQ(copy->GetExpression2(), u"SUM($B$1:$B$3)");
  EXPECT_EQ(copy->ErrorMsg(), u"bad");
  ASSERT_EQ(copy->Areas().Count(), 1);
  EXPECT_EQ(copy->Areas().GetItem(0)->Row2, 9);
  // The copy owns its tokens and areas.
  v->SetExpression2(u"1");
  v->Areas().Clear();
  EXPECT_EQ(copy->GetExpression2(), u"SUM($B$1:$B$3)");
  EXPECT_EQ(copy->Areas().Count(), 1);
}

TEST_F(Validations, CopyingCoveredCellsExtendsTheAreas) {
  TDataValidation* v = V.Add();
  v->Areas().AddArea(0, 0, 0, 9);  // A1:A10
  // The arguments are first column, first row, last column and last row of the source, then column
  // and row of the target. The source meets A1:A10 in A1:A3, and that part moved one column right
  // becomes a second area, B1:B3, while the first area stays in the list.
  V.CopyAreaAll(0, 0, 0, 2, 1, 0);  // A1:A3 to B1
  ASSERT_EQ(v->Areas().Count(), 2);
  const TCellArea* b = v->Areas().GetItem(1);
  EXPECT_EQ((std::vector<int>{b->Col1, b->Row1, b->Col2, b->Row2}), (std::vector<int>{1, 0, 1, 2}));
}

// A DV body: flags, four texts, two formulas, areas.
std::vector<uint8_t> DV(const std::string& flags, const std::string& texts, const std::string& rest) {
  return Bytes(flags + texts + rest);
}

// The flag bytes 02 01 0c 80 are little-endian and give 0x800C0102. The texts stand in the order
// input title, error title, input message, error message, each as a character count, a width byte
// and the characters. The first formula is three token bytes for the integer 1, the second is
// empty, and the one area covers rows 0 to 4 of column 0.
TEST_F(Validations, ReadTrimsTextsAndKeepsFlags) {
  // Flags 0x000C0103 with bit 31 set too (not modelled); title "  Hi\x01" 8-bit, message UTF-16 "Ok".
  auto dv = DV("0201 0c80", "0500 00 2020486901" "0000 00" "0200 01 4f006b00" "0100 00 00",
               "0300 0000 1e0100 0000 0000" "0100 0000 0400 0000 0000");
  std::vector<uint8_t> dval(18, 0);
  // The number of DV records that follow is held at offset 14 of the 18-byte DVAL body, and the
  // reader takes that many from the stream.
  dval[14] = 1;
  // The callback gets the DVAL body with the stream placed behind it, so ReadDVAL can fetch the DV
  // record itself.
  ReadBack(Tmp / "dv.xls", {{0x01B2, dval}, {0x01BE, dv}}, [&](TXLSStream& s, const Rec& first) {
    V.ReadDVAL(s, first.body.data(), first.body.size());
  });
  ASSERT_EQ(V.Count(), 1);
  TDataValidation* v = V.GetItem(0);
  // Five characters were stored; the leading blanks and the trailing control character are gone
  // after reading.
  EXPECT_EQ(v->InputTitle(), u"Hi");
  EXPECT_EQ(v->ErrorTitle(), u"");
  EXPECT_EQ(v->InputMsg(), u"Ok");
  EXPECT_EQ(v->ValidationType(), vtNumber);
  EXPECT_EQ(v->Options(), ValidationOption(voAllowEmptyCells) | ValidationOption(voShowPromptBox) |
                              ValidationOption(voShowErrorBox));
  EXPECT_EQ(v->GetExpression1(), u"1");
  // Nothing has been changed since reading, so the word goes out exactly as it came, including bit
  // 31, which no property stands for.
  EXPECT_EQ(v->WriteFlags(), 0x800C0102u);
  ASSERT_EQ(v->Areas().Count(), 1);
  EXPECT_EQ(v->Areas().GetItem(0)->Row2, 4);
  // The first setter call switches to a rebuilt word. Type becomes 1, the three options stay, and
  // bit 31 is lost because it has no property to be rebuilt from.
  v->SetValidationType(vtInteger);
  EXPECT_EQ(v->WriteFlags(), 0x000C0101u);
}

TEST_F(Validations, ReadErrors) {
  std::vector<uint8_t> dval(18, 0);
  // Two DV records are announced, so each case fails either on the first one or after one good
  // item has been read.
  dval[14] = 2;
  // A valid body with as little in it as possible: four texts of one NUL character, two formulas
  // of length zero and an area count of zero.
  auto good = DV("0301 0c00", "0100 0000" "0100 0000" "0100 0000" "0100 0000", "0000 0000 0000 0000 0000");
  // The width byte is 2 here, where a text has 0 for 8-bit or 1 for UTF-16 characters.
  auto badString = DV("0301 0c00", "0100 0241", "");
  struct Case {
    std::vector<Rec> recs;
    std::string message;
    int itemsLeft;
  } cases[] = {
      {{{0x01B2, dval}, {0x01BE, good}, {0x0A, {}}}, "Excpected record missing: DV", 1},
      {{{0x01B2, dval}, {0x01BE, good}, {0x01BE, badString}}, "Unhandled string in DV", 1},
      {{{0x01B2, dval}, {0x01BE, Bytes("030100")}}, "DV record is too short", 0},
      {{{0x01B2, dval}, {0x01BE, DV("0301 0c00", "0100 0000 0100 0000 0100 0000 0100 0000", "0000 0000 0000 0000 0500 0000")}},
       "DV record is too short", 0},
  };
  for (const Case& c : cases) {
    // The cases share one collection, so it has to start empty for itemsLeft to describe this case
    // alone.
    V.Clear();
    std::string message = "no error";
    ReadBack(Tmp / "dv.xls", c.recs, [&](TXLSStream& s, const Rec& first) {
      // The exception is caught inside the callback, which lets ReadBack finish normally and keeps
      // the message for the comparison below.
      try {
        V.ReadDVAL(s, first.body.data(), first.body.size());
      } catch (const std::exception& e) {
        message = e.what();
      }
    });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(V.Count(), c.itemsLeft) << c.message;
  }
}

// The validations of a fixture sheet read, then written again: DVAL as read,
// and each DV as it was or, where the file stored texts 8-bit, the same
// validation with UTF-16 texts.
void RoundTrip(const std::string& fixture, const std::string& out, int expected) {
  TFormulaHandler h{nullptr};
  TDataValidations v{nullptr, &h};
  std::vector<Rec> original;
  Walk(coretest::DataFile(fixture), [&](TXLSStream& s, const Rec& r) {
    if (r.id != 0x01B2) return;
    original.push_back(r);
    // ReadDVAL takes the DV records off the stream during the walk, so original collects only DVAL
    // records.
    v.ReadDVAL(s, r.body.data(), r.body.size());
  });
  ASSERT_EQ(v.Count(), expected);
  auto written = WriteAndRead(out, [&](TXLSStream& s) { v.WriteDVAL(s); });
  // One DVAL and then one DV for each validation.
  ASSERT_EQ(written.size(), static_cast<size_t>(expected + 1));
  EXPECT_EQ(written[0], original[0]);
  // Read what we wrote: the model is the same.
  TDataValidations again{nullptr, &h};
  ReadBack(out + "2", written, [&](TXLSStream& s, const Rec& first) {
    again.ReadDVAL(s, first.body.data(), first.body.size());
  });
  ASSERT_EQ(again.Count(), expected);
  for (int i = 0; i < expected; ++i) {
    TDataValidation* a = v.GetItem(i);
    TDataValidation* b = again.GetItem(i);
    EXPECT_EQ(a->WriteFlags(), b->WriteFlags());
    EXPECT_EQ(a->InputTitle() + a->InputMsg() + a->ErrorTitle() + a->ErrorMsg(),
              b->InputTitle() + b->InputMsg() + b->ErrorTitle() + b->ErrorMsg());
    // Token bytes are compared rather than formula text, so a difference that prints alike still
    // shows.
    EXPECT_EQ(a->Formula1(), b->Formula1());
    EXPECT_EQ(a->Formula2(), b->Formula2());
    EXPECT_EQ(a->DVBody(), b->DVBody());
  }
}

TEST_F(Validations, WorkbooksOfOtherProgramsWrittenBack) {
  RoundTrip("sheetparts-lo.xls", Tmp / "lo.xls", 5);
  RoundTrip("sheetparts-gnumeric.xls", Tmp / "gn.xls", 5);

  // What LibreOffice made: the list given in place, its messages, the whole-number rule.
  TDataValidations v{nullptr, &H};
  Walk(coretest::DataFile("sheetparts-lo.xls"), [&](TXLSStream& s, const Rec& r) {
    if (r.id == 0x01B2) v.ReadDVAL(s, r.body.data(), r.body.size());
  });
  TDataValidation* list = v.GetItem(0);
  EXPECT_EQ(list->ValidationType(), vtList);
  // Flags is the word as the file stored it, not one rebuilt by WriteFlags.
  EXPECT_EQ(list->Flags & 0x80, 0x80u);
  EXPECT_EQ(list->InputTitle(), u"Colour");
  EXPECT_EQ(list->ErrorMsg(), u"Not a colour");
  std::u16string items = list->GetExpression1();
  // Only the entries are searched for, which leaves open how the list is quoted and separated.
  EXPECT_NE(items.find(u"red"), std::u16string::npos);
  EXPECT_NE(items.find(u"blue"), std::u16string::npos);
  TDataValidation* whole = v.GetItem(1);
  EXPECT_EQ(whole->ValidationType(), vtInteger);
  EXPECT_EQ(whole->ValidationOperator(), vopBetween);
  EXPECT_EQ(whole->ValidationStyle(), vsWarning);
  EXPECT_EQ(whole->GetExpression1(), u"1");
  EXPECT_EQ(whole->GetExpression2(), u"100");
  ASSERT_EQ(whole->Areas().Count(), 1);
  EXPECT_EQ(whole->Areas().GetItem(0)->Row2, 4);
  // No workbook tells the sheet's name here.
  EXPECT_NE(v.GetItem(2)->GetExpression1().find(u"!$A$1:$A$4"), std::u16string::npos);
}

}  // namespace

namespace {

// The LibreOffice workbook with its validations and conditional formats
// replaced by ours, one new of each added through the properties, as
// Gnumeric reads them: what it read from the original is all still there,
// and the new ones come out as set.
TEST(SheetPartsGnumeric, ValidationsAndConditionalFormatsWritten) {
  coretest::TempDir tmp;
  TFormulaHandler h{nullptr};
  CopyWorkbook(coretest::DataFile("sheetparts-lo.xls"), tmp / "copy.xls",
               [&](TXLSStream& in, TXLSStream& out, const Rec& r, int) {
                 // Reading the DVAL also takes its DV records from the input, so they are not
                 // copied a second time. Returning true tells CopyWorkbook that the record has
                 // been replaced; false lets it through unchanged.
                 if (r.id == 0x01B2) {
                   TDataValidations v{nullptr, &h};
                   v.ReadDVAL(in, r.body.data(), r.body.size());
                   TDataValidation* added = v.Add();
                   added->SetValidationType(vtInteger);
                   added->SetValidationOperator(vopBetween);
                   added->SetExpression1(u"5");
                   added->SetExpression2(u"7");
                   added->SetErrorTitle(u"Bad");
                   added->SetErrorMsg(u"5 to 7");
                   // Column 7, rows 0 to 2, which is H1:H3.
                   added->Areas().AddArea(7, 0, 7, 2);
                   v.WriteDVAL(out);
                   return true;
                 }
                 if (r.id == 0x01B0) {
                   TConditionalFormats c{nullptr, &h};
                   c.ReadCONDFMT(in, r.body.data(), r.body.size());
                   // Conditional formats have no leading record with a count, so every CONDFMT
                   // directly behind the first is gathered here. One WriteCONDFMTs call then puts
                   // out the old ones and the new one together.
                   std::vector<uint8_t> next;
                   while (ReadFollowingRecord(in, 0x01B0, next)) c.ReadCONDFMT(in, next.data(), next.size());
                   TConditionalFormat* added = c.Add();
                   added->Condition1.SetCompOperator(coLess);
                   added->Condition1.SetFormula1(u"0");
                   added->Condition1.FmtFont.SetColor(xcBlue);
                   added->Condition1.FmtFont.SetFontStyle(xfsItalic);
                   added->Areas().AddArea(8, 0, 8, 1);
                   c.WriteCONDFMTs(out);
                   return true;
                 }
                 return false;
               });
  // Both workbooks are converted to Gnumeric's XML and the matching lines are counted, not just
  // collected in a set, because closing tags and the like repeat. Subtracting the counts each way
  // gives the lines lost and the lines added, and sorting makes the result independent of their
  // order in the file.
  std::string script = R"(import sys, gzip, subprocess, collections, re
def lines(path):
    out = "out-" + path.replace("/", "_") + ".gnumeric"  # in the test's own folder
    subprocess.run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", path, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = gzip.open(out).read().decode()
    return collections.Counter(l.strip() for l in text.splitlines()
                               if re.search("Validation|Expression|InputMessage|Condition|<gnm:Style Fore|<gnm:Font Bold", l))
orig = lines(sys.argv[1])
copy = lines(sys.argv[2])
print("lost", sorted((orig - copy).elements()))
for l in sorted((copy - orig).elements()):
    print(l)
)";
  // The quoted heredoc marker keeps the shell from expanding anything in the script. The commands
  // run in the temporary folder, so copy.xls is found by its bare name and the converted files
  // land there.
  std::string out = coretest::RunShell("cd '" + tmp.path + "' && cat > check.py <<'PYEOF'\n" + script +
                                       "PYEOF\n/usr/bin/python3 check.py '" + coretest::DataFile("sheetparts-lo.xls") +
                                       "' copy.xls");
  // The added lines are in sorted order, so the two new items are mixed. Formula 0, the blue
  // colour and the italic font belong to the condition; 5, 7 and the stop-style message belong to
  // the validation. The input message is empty since only error texts were set, and AllowBlank
  // comes from the default options.
  EXPECT_EQ(out,
            "lost []\n"
            "</gnm:Condition>\n"
            "</gnm:Validation>\n"
            "<gnm:Condition Operator=\"5\">\n"  // less than
            "<gnm:Expression0>0</gnm:Expression0>\n"
            "<gnm:Expression0>5</gnm:Expression0>\n"
            "<gnm:Expression1>7</gnm:Expression1>\n"
            "<gnm:Font Bold=\"0\" Italic=\"1\"/>\n"
            "<gnm:InputMessage Title=\"\" Message=\"\"/>\n"
            "<gnm:Style Fore=\"0:0:FFFF\">\n"
            "<gnm:Validation Style=\"GNM_VALIDATION_STYLE_STOP\" Type=\"GNM_VALIDATION_TYPE_AS_INT\" "
            "Operator=\"GNM_VALIDATION_OP_BETWEEN\" AllowBlank=\"1\" UseDropdown=\"1\" Title=\"Bad\" "
            "Message=\"5 to 7\">\n");
}

}  // namespace
