// Defined names and external references: NAME, SUPBOOK, EXTERNNAME, XCT, CRN
// and EXTERNSHEET records of a workbook written by LibreOffice read, decoded and
// written back; the name list's operations; links made by the encoder.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/RecordBody.h"
#include "engine/core/XLSStream.h"
#include "platform/cfb/CompoundFile.h"
#include "engine/formula/FormulaHandler.h"
#include "engine/formula/tests/FormulaTestUtil.h"

using namespace xls;
using namespace formula_test;

namespace {

struct Record {
  uint16_t Id;
  std::vector<uint8_t> Body;
  bool operator==(const Record&) const = default;
};

std::string Show(const std::vector<Record>& recs) {
  std::string s;
  for (const Record& r : recs) s += std::to_string(r.Id) + ": " + Hex(r.Body) + "\n";
  return s;
}

bool IsLinkOrName(uint16_t id) {
  return id == 0x18 || id == 0x17 || id == 0x1AE || id == 0x23 || id == 0x59 || id == 0x5A;
}

// A workbook of three sheets as the component answers the handler's events.
struct Book {
  std::vector<std::u16string> Sheets{u"Sheet1", u"Sheet2", u"Sheet3"};
  TFormulaHandler H{nullptr};
  Book() {
    H.OnSheetLookup = [this](const std::u16string& name, int& index, int& count) {
      index = -1;
      count = 0;
      for (size_t i = 0; i < Sheets.size(); ++i)
        if (WideUpperCaseStr(Sheets[i]) == WideUpperCaseStr(name)) {
          index = static_cast<int>(i);
          count = static_cast<int>(Sheets.size());
        }
    };
    H.OnSheetData = [this](int kind, int sheet, std::u16string& text, int, int) {
      if (kind == 0 && sheet >= 0 && static_cast<size_t>(sheet) < Sheets.size())
        text = Sheets[static_cast<size_t>(sheet)];
    };
  }
  std::vector<uint8_t> Encode(const std::u16string& text) {
    std::vector<uint8_t> buf(8202);
    buf.resize(static_cast<size_t>(H.EncodeFormula(text, 0, buf.data(), static_cast<int>(buf.size()))));
    return buf;
  }
  std::string Decode(const std::vector<uint8_t>& tokens, int size = -1) {
    std::u16string out;
    H.DecodeFormula(tokens.data(), size < 0 ? static_cast<int>(tokens.size()) : size, out);
    return Narrow(out);
  }
  std::vector<Record> Written() {
    std::vector<Record> out;
    auto sink = [&out](uint16_t id, const std::vector<uint8_t>& body) { out.push_back({id, body}); };
    H.ExternalNames().WriteRecords(sink);
    H.InternalNames().WriteRecords(sink);
    return out;
  }
};

// Reads the globals of a workbook file the way the reader hands the records
// over; returns the name and link records as read and the formula tokens of the
// first sheet.
struct Loaded {
  std::vector<Record> Globals;
  std::vector<std::vector<uint8_t>> Formulas;
};

Loaded Load(Book& book, const char* file, TExcelVersion version = xvExcel97) {
  Loaded l;
  TXLSStream s;
  s.OpenRead(Widen(std::string("tests/data/names/") + file));
  TBIFFHeader h;
  int eofs = 0;
  auto next = [&]() {
    std::vector<uint8_t> b(h.Length);
    if (h.Length) s.ReadData(b.data(), h.Length);
    return b;
  };
  while (s.ReadHeader(h) == 4) {
    std::vector<uint8_t> b = next();
    if (h.RecID == 0x0A && ++eofs == 2) break;
    if (version != xvExcel97 && h.RecID != 0x18 && h.RecID != 0x06) continue;  // links of BIFF5 stay raw
    if (IsLinkOrName(h.RecID)) l.Globals.push_back({h.RecID, b});
    switch (h.RecID) {
      case 0x18: book.H.InternalNames().AddFromRecord(b.data(), b.size(), version); break;
      case 0x1AE: book.H.ExternalNames().AddSupBook(b.data(), b.size()); break;
      case 0x23: book.H.ExternalNames().AddExternName(b.data(), b.size()); break;
      case 0x17: book.H.ExternalNames().ReadExternSheet(b.data(), b.size()); break;
      case 0x59: {
        int count = 0, sheet = 0;
        book.H.ExternalNames().ReadXCT(b.data(), b.size(), count, sheet);
        for (int i = 0; i < count && s.ReadHeader(h) == 4; ++i) {
          std::vector<uint8_t> c = next();
          EXPECT_EQ(h.RecID, 0x5A);
          l.Globals.push_back({h.RecID, c});
          book.H.ExternalNames().AddCRN(sheet, c.data(), c.size());
        }
        break;
      }
      case 0x06: l.Formulas.emplace_back(b.begin() + 22, b.end()); break;
    }
  }
  return l;
}

TEST(NamesFromFile, LibreOfficeWorkbookReadsDecodesAndWritesBackByteForByte) {
  Book book;
  Loaded l = Load(book, "names.xls");
  ASSERT_EQ(l.Formulas.size(), 6u);

  // Records come back in the order read: SUPBOOKs, XCT and CRN, EXTERNSHEET, then the NAMEs.
  std::vector<Record> written = book.Written();
  EXPECT_EQ(Show(written), Show(l.Globals));

  const char* const link = "'\\work\\main\\engine\\formula\\tests\\data\\names\\[linked.xls]Data'!";
  const std::string formulas[] = {"Rate*100", "Sheet3!A1+1", "SUM(Block)+ab", std::string(link) + "A1*2",
                                  std::string("LEN(") + link + "B1)", std::string("SUM(") + link + "C1:D1)"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(book.Decode(l.Formulas[i]), formulas[i]);
  // Typed in again, the texts go through the entries that are there: the same
  // tokens, but for SUM of one argument, which LibreOffice stores as an attribute.
  for (size_t i = 0; i < 6; ++i) {
    std::vector<uint8_t> tokens = book.Encode(Widen(formulas[i]));
    if (formulas[i].find("SUM") == std::string::npos) {
      EXPECT_EQ(Hex(tokens), Hex(l.Formulas[i])) << formulas[i];
    }
    EXPECT_EQ(book.Decode(tokens), formulas[i]);
  }
  EXPECT_EQ(book.H.ExternalNames().SupBookCount(), 2);
  EXPECT_EQ(book.H.ExternalNames().ExtSheetCount(), 3);

  TInternalNames& names = book.H.InternalNames();
  const char* const texts[][2] = {{"", "Sheet2!$A$1:$D$10"},
                                  {"ab", "Sheet2!$C$3"},
                                  {"Block", "Sheet3!$A$1:$B$2"},
                                  {"Rate", "0.1"},
                                  {"Local", "Sheet2!$A$1"}};
  ASSERT_EQ(names.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    const TInternalName* n = names.GetItem(i);
    EXPECT_EQ(Narrow(n->GetName()), texts[i][0]);
    EXPECT_EQ(book.Decode(n->Definition, n->DefinitionSize), texts[i][1]);
  }
  // The print area is built-in name 6 of the second sheet; the sheet-level name keeps its sheet.
  EXPECT_EQ(names.FindBuiltIn(0x06, 1), names.GetItem(0));
  EXPECT_EQ(names.FindBuiltIn(0x06, 0), nullptr);
  EXPECT_EQ(names.GetItem(4)->Sheet, 2);
  EXPECT_EQ(names.IndexOf(u"RATE"), 3);
  // A formula on a built-in name shows the format's word for it.
  EXPECT_EQ(book.Decode(Bytes("23 01 00 00 00 23 05 00 00 00 03")), "Print_Area+Local");

  // Cached values of the linked workbook's first row: a number, a text, a boolean, a number.
  TFormulaValue v;
  ASSERT_TRUE(book.H.ExternalNames().GetCachedValue(1, 0, 0, 0, v));
  EXPECT_EQ(v.Kind, fvkFloat);
  EXPECT_EQ(v.Number, 42);
  ASSERT_TRUE(book.H.ExternalNames().GetCachedValue(1, 0, 1, 0, v));
  EXPECT_EQ(Narrow(v.Text), "txt");
  ASSERT_TRUE(book.H.ExternalNames().GetCachedValue(1, 0, 2, 0, v));  // a boolean, cached as 1
  EXPECT_EQ(v.Number, 1);
  ASSERT_TRUE(book.H.ExternalNames().GetCachedValue(1, 0, 3, 0, v));
  EXPECT_EQ(v.Number, 2.5);
  EXPECT_FALSE(book.H.ExternalNames().GetCachedValue(1, 0, 4, 0, v));
  EXPECT_FALSE(book.H.ExternalNames().GetCachedValue(1, 0, 0, 1, v));

}

TEST(NamesFromFile, DeletingANameFollowsInDefinitionsAndFormulas) {
  Book book;
  Loaded l = Load(book, "names.xls");
  TInternalNames& names = book.H.InternalNames();
  std::vector<std::pair<int, int>> events;
  names.OnNameDeleted = [&](TInternalNames* sender, int index, int delta) {
    EXPECT_EQ(sender, &names);
    events.push_back({index, delta});
  };
  // A name that uses two others, one before and one after the name deleted.
  TInternalName* sum = names.Add();
  sum->SetName(u"Both");
  sum->Definition = book.Encode(u"Rate+ab+Block");
  sum->DefinitionSize = static_cast<uint16_t>(sum->Definition.size());

  names.Delete(2);  // Block
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(2, -1));
  EXPECT_EQ(book.Decode(sum->Definition, sum->DefinitionSize), "Rate+ab+#NAME?");
  // The component does the same for the cells; the tokens then decode to the same names.
  for (auto& f : l.Formulas) {
    int size = static_cast<int>(f.size());
    book.H.AdjustNameDelete(f, size, 3);
    f.resize(static_cast<size_t>(size));
  }
  EXPECT_EQ(book.Decode(l.Formulas[0]), "Rate*100");
  EXPECT_EQ(book.Decode(l.Formulas[2]), "SUM(#NAME?)+ab");

  // Written back, every later name keeps its position.
  std::vector<Record> written = book.Written();
  int nameRecords = 0;
  for (const Record& r : written) nameRecords += r.Id == 0x18;
  EXPECT_EQ(nameRecords, 5);
}

// The record stream of a workbook file, record by record.
std::vector<Record> StreamRecords(const cfb::CompoundFile& file) {
  const cfb::Stream* s = file.Root().OpenStream(u"Workbook");
  std::vector<Record> out;
  if (!s) return out;
  const std::vector<uint8_t>& d = s->Data();
  for (size_t at = 0; at + 4 <= d.size();) {
    const size_t length = GetU16(d.data() + at + 2);
    if (at + 4 + length > d.size()) break;
    out.push_back({GetU16(d.data() + at), std::vector<uint8_t>(d.begin() + at + 4, d.begin() + at + 4 + length)});
    at += 4 + length;
  }
  return out;
}

TEST(NamesFromFile, OtherProgramsReadTheNamesWrittenAfterChanges) {
  // Load LibreOffice's workbook, delete a name, add one over a new 3-D entry,
  // write the names and link tables in place of the ones read, and let xlrd
  // and LibreOffice read the result.
  Book book;
  Loaded l = Load(book, "names.xls");
  TInternalNames& names = book.H.InternalNames();
  std::unique_ptr<cfb::CompoundFile> file = cfb::CompoundFile::OpenFile("tests/data/names/names.xls");
  std::vector<Record> recs = StreamRecords(*file);

  names.OnNameDeleted = [&](TInternalNames*, int index, int) {
    for (Record& r : recs) {
      if (r.Id != 0x06 || r.Body.size() < 22) continue;
      std::vector<uint8_t> tokens(r.Body.begin() + 22, r.Body.end());
      int size = GetU16(r.Body.data() + 20);
      if (!book.H.AdjustNameDelete(tokens, size, index + 1)) continue;
      r.Body.resize(22);
      PutU16(r.Body.data() + 20, static_cast<unsigned>(size));
      r.Body.insert(r.Body.end(), tokens.begin(), tokens.end());
    }
  };
  names.Delete(names.IndexOf(u"ab"));
  TInternalName* total = names.Add();
  total->SetName(u"Total");
  total->Definition = book.Encode(u"Sheet1!$A$1*2");
  total->DefinitionSize = static_cast<uint16_t>(total->Definition.size());
  book.H.ExternalNames().SetSheetCount(3);

  std::vector<Record> out;
  bool placed = false;
  for (const Record& r : recs) {
    if (!IsLinkOrName(r.Id)) {
      out.push_back(r);
      continue;
    }
    if (placed) continue;
    placed = true;
    for (const Record& w : book.Written()) out.push_back(w);
  }
  // The sheets moved: BOUNDSHEET records hold where their BOF records now start.
  std::vector<uint32_t> bofs;
  size_t pos = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].Id == 0x0809 && i > 0) bofs.push_back(static_cast<uint32_t>(pos));
    pos += 4 + out[i].Body.size();
  }
  size_t sheet = 0;
  for (Record& r : out)
    if (r.Id == 0x85 && sheet < bofs.size()) PutU32(r.Body.data(), bofs[sheet++]);
  ASSERT_EQ(sheet, 3u);
  std::vector<uint8_t>& stream = file->Root().OpenStream(u"Workbook")->Data();
  stream.clear();
  for (const Record& r : out) {
    const size_t at = stream.size();
    stream.resize(at + 4 + r.Body.size());
    PutU16(stream.data() + at, r.Id);
    PutU16(stream.data() + at + 2, static_cast<unsigned>(r.Body.size()));
    if (!r.Body.empty()) std::memcpy(stream.data() + at + 4, r.Body.data(), r.Body.size());
  }
  const std::string path = testing::TempDir() + "names-written.xls";
  file->SaveToFile(path);

  const std::string view = RunCommand("/usr/bin/python3 tests/tools/names_view.py " + path + " 2>&1");
  // Names in list order, each where it was; the formulas still compute what they
  // did, the one using the deleted name gives an error.
  EXPECT_EQ(view,
            "xlrd\tPrint_Area\t1\tSheet2!$A$1:$D$10\n"
            "xlrd\tBlock\t-1\tSheet3!$A$1:$B$2\n"
            "xlrd\tRate\t-1\t0.1\n"
            "xlrd\tLocal\t1\tSheet2!$A$1\n"
            "xlrd\tTotal\t-1\tSheet1!$A$1*2.0\n"
            "lo\tBlock\t$Sheet3.$A$1:$B$2\n"
            "lo\tRate\t0.1\n"
            "lo\tTotal\t$Sheet1.$A$1*2\n"
            "value\t0\t10.0\n"
            "value\t1\t5.0\n"
            "value\t2\terror\n"
            "value\t3\t84.0\n"
            "value\t4\t3.0\n"
            "value\t5\t3.5\n");
}

TEST(NamesFromFile, XlwtLinkTablesAreReusedByTheEncoder) {
  Book book;
  book.Sheets = {u"First", u"Second sheet", u"Third"};
  Loaded l = Load(book, "xlwt-links.xls");
  EXPECT_EQ(Show(book.Written()), Show(l.Globals));
  ASSERT_EQ(l.Formulas.size(), 3u);
  const char* const texts[] = {"'Second sheet'!A1+1", "SUM(Third!B1:B3)*'Second sheet'!A1", "Third!B2"};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(book.Decode(l.Formulas[i]), texts[i]);
  // xlwt's entries: the workbook level, Second sheet, Third. A new one for First
  // goes to the SUPBOOK that is there, which no entry for First named yet.
  EXPECT_EQ(Hex(book.Encode(u"Third!C3")), "5A 02 00 02 00 02 C0");
  EXPECT_EQ(Hex(book.Encode(u"First!A1")), "5A 03 00 00 00 00 C0");
  EXPECT_EQ(book.H.ExternalNames().SupBookCount(), 1);
  EXPECT_EQ(Hex(book.Written().back().Body),
            "04 00 00 00 FE FF FE FF 00 00 01 00 01 00 00 00 02 00 02 00 00 00 00 00 00 00");
}

TEST(NamesFromFile, ExcelFiveNamesReadDecodeAndWriteBack) {
  // Gnumeric's Excel 5.0 copy of the LibreOffice workbook: 8-bit NAME records
  // and BIFF5 tokens, among them built-in sheet titles and print areas.
  Book book;
  book.H.SetVersion(xvExcel50);
  Loaded l = Load(book, "names-biff5.xls", xvExcel50);
  EXPECT_EQ(Show(book.Written()), Show(l.Globals));
  ASSERT_GE(l.Formulas.size(), 3u);
  const char* const formulas[] = {"Rate*100", "Sheet3!A1+1", "SUM(Block)+ab"};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(book.Decode(l.Formulas[i]), formulas[i]);
  TInternalNames& names = book.H.InternalNames();
  ASSERT_GE(names.Count(), 4);
  EXPECT_EQ(Narrow(names.GetItem(0)->GetName()), "Block");
  EXPECT_EQ(Narrow(names.GetItem(2)->GetName()), "Rate");
  EXPECT_EQ(book.Decode(names.GetItem(2)->Definition, names.GetItem(2)->DefinitionSize), "0.1");
  EXPECT_EQ(Narrow(names.GetItem(3)->DisplayName()), "Sheet_Title");
  EXPECT_NE(names.FindBuiltIn(0x06, 1), nullptr);
  // Renamed, a name of an Excel 5.0 workbook is still written in that layout.
  names.GetItem(2)->SetName(u"Price");
  const std::vector<uint8_t> body = names.GetItem(2)->RecordBody();
  EXPECT_EQ(Hex(body), "00 00 00 05 09 00 00 00 00 00 00 00 00 00 50 72 69 63 65 1F 9A 99 99 99 99 99 B9 3F");
}

TEST(NameTokens, RemovedNameBecomesTheErrorAndJumpsFollow) {
  // The adjusted tokens must be what the encoder makes of the same text with
  // #NAME? in place and the later name one down: jump offsets of IF and CHOOSE included.
  Book before, after;
  for (const char16_t* n : {u"One", u"Two", u"Three"}) before.H.InternalNames().Add()->SetName(n);
  for (const char16_t* n : {u"One", u"Three"}) after.H.InternalNames().Add()->SetName(n);
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"IF(A1,Two,3)", u"IF(A1,#NAME?,3)"},
      {u"IF(A1,1,Two)+Three", u"IF(A1,1,#NAME?)+Three"},
      {u"CHOOSE(A1,One,Two,Three)", u"CHOOSE(A1,One,#NAME?,Three)"},
      {u"IF(Two,IF(B1,Two,Three),Two)", u"IF(#NAME?,IF(B1,#NAME?,Three),#NAME?)"},
      {u"SUM(One,Three)", u"SUM(One,Three)"},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<uint8_t> tokens = before.Encode(text);
    int size = static_cast<int>(tokens.size());
    EXPECT_EQ(before.H.AdjustNameDelete(tokens, size, 2), std::u16string(text).find(u"Two") != std::u16string::npos ||
                                                              std::u16string(text).find(u"Three") != std::u16string::npos);
    EXPECT_EQ(static_cast<size_t>(size), tokens.size());
    EXPECT_EQ(Hex(tokens), Hex(after.Encode(expected))) << Narrow(text);
  }
}

TEST(InternalNames, NameTextRules) {
  TInternalNames names;
  TInternalName* n = names.Add();
  struct Case {
    std::u16string Text;
    const char* Error;
  } const cases[] = {{u"Ab", "Invalid name. Must be at least 3 characters"},
                     {u"", "Invalid name. Must be at least 3 characters"},
                     {std::u16string(256, u'x'), "Invalid name. Must be at most 255 characters"},
                     {std::u16string(255, u'x'), nullptr},
                     {u"Total", nullptr}};
  for (const Case& c : cases) {
    try {
      n->SetName(c.Text);
      EXPECT_EQ(c.Error, nullptr) << c.Text.size();
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), c.Error ? c.Error : "no error");
    }
  }
  EXPECT_EQ(Hex(std::vector<uint8_t>(n->Name.begin(), n->Name.end())), "01 54 00 6F 00 74 00 61 00 6C 00");
  names.Add()->SetName(u"TOTAL");
  EXPECT_EQ(names.IndexOf(u"total"), 0);
  EXPECT_EQ(names.IndexOf(u"none"), -1);

  // Short names read from a file keep their text; built-in names show none.
  TInternalName* shortName = names.AddFromRecord(Bytes("00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 61 62").data(), 17);
  EXPECT_EQ(Narrow(shortName->GetName()), "ab");
  EXPECT_EQ(names.IndexOf(u"AB"), 2);

  n->Options = 0x0022;
  n->SetMacro(true);
  EXPECT_EQ(n->Options, 0x000C);
  n->Options = 0x002E;
  n->SetMacro(false);
  EXPECT_EQ(n->Options, 0x0022);
}

TEST(InternalNames, RecordLayoutAndBuiltInNames) {
  TInternalNames names;
  std::vector<int> deleted;
  names.OnNameDeleted = [&](TInternalNames*, int index, int) { deleted.push_back(index); };
  // A sheet-level name with a description of four characters and an array constant after its tokens.
  const std::vector<uint8_t> withArray =
      Bytes("00 00 00 03 08 00 00 00 01 00 00 04 00 00 00 61 62 63 60 00 00 00 00 00 00 00 00 00 00 01 00 00 "
            "00 00 00 00 F0 3F 00 64 65 73 63");
  TInternalName* a = names.AddFromRecord(withArray.data(), withArray.size());
  EXPECT_EQ(a->DefinitionSize, 8);
  EXPECT_EQ(a->Definition.size(), 20u);
  EXPECT_EQ(Narrow(StoredTextToWide(a->Description)), "desc");
  // Built-in auto-filter ranges of the second and third sheet, 8-bit and UTF-16.
  const std::vector<uint8_t> filter2 = Bytes("21 00 00 01 00 00 00 00 02 00 00 00 00 00 00 0D");
  const std::vector<uint8_t> filter3 = Bytes("21 00 00 01 00 00 00 00 03 00 00 00 00 00 01 0D 00");
  names.AddFromRecord(filter2.data(), filter2.size());
  names.AddFromRecord(filter3.data(), filter3.size());
  TInternalName* added = names.Add();
  added->SetName(u"Made");
  added->Description = WideToStoredText(u"four");

  std::vector<Record> out;
  names.WriteRecords([&out](uint16_t id, const std::vector<uint8_t>& b) { out.push_back({id, b}); });
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].Body, withArray);
  EXPECT_EQ(out[1].Body, filter2);
  EXPECT_EQ(out[2].Body, filter3);
  EXPECT_EQ(Hex(out[3].Body),
            "00 00 00 04 00 00 00 00 00 00 00 04 00 00 01 4D 00 61 00 64 00 65 00 01 66 00 6F 00 75 00 72 00");

  EXPECT_EQ(names.FindBuiltIn(0x0D, 2), names.GetItem(2));
  EXPECT_EQ(names.FindBuiltIn(0x0D, 1), names.GetItem(1));
  EXPECT_EQ(names.FindBuiltIn(0x06, 1), nullptr);
  names.DeleteBuiltIn(0x0D, 3);
  EXPECT_EQ(names.Count(), 3);
  EXPECT_EQ(names.FindBuiltIn(0x0D, 2), nullptr);
  EXPECT_EQ(deleted, std::vector<int>{2});
  names.DeleteBuiltIn(0x0D, 3);  // none left there: nothing happens
  EXPECT_EQ(deleted.size(), 1u);

  // A name made but never given a text would move every later name down one.
  names.Add();
  EXPECT_THROW(names.WriteRecords([](uint16_t, const std::vector<uint8_t>&) {}), EXLSError);
}

TEST(InternalNames, BadRecordsRaise) {
  const char* const bodies[] = {
      "00 00 00 03 00 00",                                                // shorter than the fixed part
      "00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 61 62",              // name runs past the end
      "00 00 00 01 09 00 00 00 00 00 00 00 00 00 00 61 1E",              // tokens run past the end
      "00 00 00 01 00 00 00 00 00 00 00 03 00 00 00 61 01 61 00",        // description runs past the end
  };
  for (const char* hex : bodies) {
    TInternalNames names;
    const std::vector<uint8_t> b = Bytes(hex);
    EXPECT_THROW(names.AddFromRecord(b.data(), b.size()), EXLSError) << hex;
    EXPECT_EQ(names.Count(), 0);
  }
}

TEST(ExternalNames, EncoderAddsEntriesAndSupBooks) {
  Book book;
  book.Encode(u"Sheet3!A1");
  book.Encode(u"Sheet3!B2");
  book.Encode(u"Sheet1!A1");
  const std::vector<uint8_t> other = book.Encode(u"'C:\\dir\\[book.xls]Sheet1'!A1");
  book.Encode(u"'c:\\DIR\\[BOOK.xls]sheet1'!B1");
  EXPECT_EQ(book.Decode(other), "'C:\\dir\\[book.xls]Sheet1'!A1");
  book.Sheets.push_back(u"Sheet4");
  book.H.ExternalNames().SetSheetCount(4);
  std::vector<Record> out = book.Written();
  EXPECT_EQ(Show(out),
            "430: 04 00 01 04\n"
            // The path encoded: the mark, drive C, "dir" and its end, the file.
            "430: 01 00 0F 00 01 01 00 01 00 43 00 64 00 69 00 72 00 03 00 62 00 6F 00 6F 00 6B 00 2E 00 78 00 "
            "6C 00 73 00 06 00 01 53 00 68 00 65 00 65 00 74 00 31 00\n"
            "23: 03 00 00 00 02 00 02 00 00 00 00 00 00 00 01 00 00 00 00 00\n");
  // With no entries there is no EXTERNSHEET.
  Book empty;
  EXPECT_TRUE(empty.Written().empty());
}

TEST(ExternalNames, FileNamesRenderForMatchingAndDisplay) {
  auto encoded = [](const std::u16string& chars) { return WideToStoredText(chars); };
  struct Case {
    std::u16string Chars;
    bool WithSheets;
    const char* Display;
    const char* Match;
  } const cases[] = {
      {u"\x01\x01" u"C\x03" u"dir\x03" u"book.xls", true, "C:\\dir\\[book.xls]", "C:\\dir\\book.xls"},
      {u"\x01\x01@server\x03share\x03" u"a.xls", true, "\\\\server\\share\\[a.xls]", "\\\\server\\share\\a.xls"},
      {u"\x01\x04" u"up.xls", true, "..\\[up.xls]", "..\\up.xls"},
      {u"book.xls", true, "[book.xls]", "book.xls"},
      {u"\x01" u"app\x03topic", false, "app|topic!", "app\\topic"},
      {u"\x01" u"end\x01", true, "[end]", "end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Narrow(TExternalNames::RenderFileName(encoded(c.Chars), true, c.WithSheets)), c.Display);
    EXPECT_EQ(Narrow(TExternalNames::RenderFileName(encoded(c.Chars), false, c.WithSheets)), c.Match);
  }
}

TEST(ExternalNames, RecordsRoundTripAndCachedValues) {
  // Two SUPBOOKs, three EXTERNNAMEs (a name on a cell, a DDE link, an OLE link)
  // and an XCT whose count word stands for two CRNs.
  const std::vector<Record> in = {
      {0x1AE, Bytes("03 00 01 04")},
      {0x1AE, Bytes("02 00 06 00 00 01 61 2E 78 6C 73 01 00 00 58 02 00 00 59 5A")},
      {0x23, Bytes("00 00 02 00 00 00 04 00 43 65 6C 6C 07 00 3A 01 00 06 00 03 00")},
      {0x23, Bytes("02 00 00 00 00 00 03 00 64 64 65")},
      {0x23, Bytes("10 00 00 00 00 00 03 00 6F 6C 65")},
      {0x59, Bytes("FE FF 01 00")},
      {0x5A, Bytes("04 02 06 00 01 00 00 00 00 00 00 F0 3F 02 02 00 00 68 69 10 2A 00 00 00 00 00 00 00")},
      {0x5A, Bytes("03 03 06 00 00 00 00 00 00 00 00 00 00")},
      {0x17, Bytes("03 00 00 00 00 00 00 00 01 00 01 00 01 00 01 00 FE FF FE FF")},
  };
  Book book;
  TExternalNames& x = book.H.ExternalNames();
  int pendingCRN = 0, sheet = 0;
  for (const Record& r : in) {
    const uint8_t* d = r.Body.data();
    switch (r.Id) {
      case 0x1AE: x.AddSupBook(d, r.Body.size()); break;
      case 0x23: x.AddExternName(d, r.Body.size()); break;
      case 0x59: x.ReadXCT(d, r.Body.size(), pendingCRN, sheet); EXPECT_EQ(pendingCRN, 2); break;
      case 0x5A: x.AddCRN(sheet, d, r.Body.size()); break;
      case 0x17: x.ReadExternSheet(d, r.Body.size()); break;
    }
  }
  std::vector<Record> out;
  x.WriteRecords([&out](uint16_t id, const std::vector<uint8_t>& b) { out.push_back({id, b}); });
  EXPECT_EQ(Show(out), Show(in));

  // Column 3 of row 7 (0-based row 6) is the second value of the CRN over columns 2 to 4;
  // the empty value in the second CRN is passed over.
  TFormulaValue v;
  ASSERT_TRUE(x.GetCachedValue(1, 1, 3, 6, v));
  EXPECT_EQ(Narrow(v.Text), "hi");
  ASSERT_TRUE(x.GetCachedValue(1, 1, 4, 6, v));
  EXPECT_EQ(v.Kind, fvkError);
  EXPECT_EQ(v.Error(), cevNA);
  EXPECT_EQ(Narrow(x.GetExternRefText(1, -1)), "'[a.xls]YZ'!");
  EXPECT_EQ(Narrow(x.GetExternRefText(2, 1)), "[a.xls]Cell");

  // External names through the workbook-level entry of the other workbook.
  x.AddExtSheet({1, 0xFFFE, 0xFFFE});
  x.GetExternNameValue(3, 1, v);  // Cell: Y!D7 of a.xls, cached
  EXPECT_EQ(Narrow(v.Text), "hi");
  struct Failure {
    int Entry, Name;
    const char* Message;
  } const failures[] = {{9, 1, "Extrensheet index out of range."},
                        {1, 1, "Extern name is a reference."},
                        {3, 2, "Can not access DDE values."},
                        {3, 3, "Can not access OLE values."}};
  for (const Failure& f : failures) {
    try {
      x.GetExternNameValue(f.Entry, f.Name, v);
      ADD_FAILURE() << f.Message;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), f.Message);
    }
  }
}

TEST(ExternalNames, BadRecordsRaise) {
  struct Case {
    uint16_t Id;
    const char* Body;
    const char* Message;
  } const cases[] = {
      {0x5A, "00 00 00 00", "No SUPBOOK for CRN"},
      {0x23, "00 00 00 00 00 00 01 00 61", "No SUPBOOK for EXTERNNAME"},
      {0x17, "02 00 00 00 00 00 00 00", "Bad EXTERNSHEET record"},
      {0x1AE, "01 00", "Bad SUPBOOK record"},
      {0x1AE, "01 00 09 00 00 61 62", "Bad SUPBOOK record"},
      {0x1AE, "02 00 01 00 00 61 01 00 00 58", "Bad SUPBOOK record"},
  };
  for (const Case& c : cases) {
    TExternalNames x;
    const std::vector<uint8_t> b = Bytes(c.Body);
    try {
      if (c.Id == 0x5A) x.AddCRN(0, b.data(), b.size());
      if (c.Id == 0x23) x.AddExternName(b.data(), b.size());
      if (c.Id == 0x17) x.ReadExternSheet(b.data(), b.size());
      if (c.Id == 0x1AE) x.AddSupBook(b.data(), b.size());
      ADD_FAILURE() << c.Body;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), c.Message) << c.Body;
    }
  }
  // The internal SUPBOOK has no sheets to cache; a CRN for it or past the sheets is refused.
  TExternalNames x;
  const std::vector<uint8_t> internal = Bytes("03 00 01 04"), crn = Bytes("00 00 00 00 00 00 00 00 00 00 00 00 00");
  x.AddSupBook(internal.data(), internal.size());
  EXPECT_THROW(x.AddCRN(0, crn.data(), crn.size()), EXLSError);
  const std::vector<uint8_t> xct = Bytes("01 00 00 00");
  int count = 0, sheet = 0;
  EXPECT_THROW(x.ReadXCT(xct.data(), xct.size(), count, sheet), EXLSError);
  // A name with a bad length in another workbook's SUPBOOK.
  const std::vector<uint8_t> other = Bytes("00 00 01 00 00 61"), name = Bytes("00 00 00 00 00 00 05 00 61");
  x.AddSupBook(other.data(), other.size());
  EXPECT_THROW(x.AddExternName(name.data(), name.size()), EXLSError);
  EXPECT_EQ(x.SupBookCount(), 2);
}

}  // namespace
