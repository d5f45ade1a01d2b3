// Hyperlinks: kinds recognised from addresses, option flags of changed links,
// file links with up-level paths, and the links of LibreOffice and Gnumeric
// workbooks written back and read by xlrd.
#include "engine/sheet/Hyperlinks.h"

#include <gtest/gtest.h>

#include "engine/formula/FormulaHandler.h"
#include "engine/core/tests/SheetPartsTestSupport.h"

using namespace xls;
using namespace sptest;

namespace {

struct Links : ::testing::Test {
  Links() {
    // The handler asks this callback whether a sheet exists. Names match in any letter case, and
    // -1 means there is no such sheet, which decides whether an address like Sheet2!A1 is a place
    // in the workbook or a file name.
    H.OnSheetLookup = [](const std::u16string& name, int& index, int& count) {
      count = 2;
      index = WideUpperCaseStr(name) == u"SHEET2" ? 1 : WideUpperCaseStr(name) == u"SHEET1" ? 0 : -1;
    };
  }
  // Every link written, then read again from the records.
  THyperlinks& ReadBackAll(THyperlinks& from, THyperlinks& into) {
    // The first file yields the records as written, kept in Written so that tests can check their
    // bytes. The second holds just those records, and the walk over it feeds each HLINK to the
    // other collection. A tooltip record is not handled here, because ReadHLINK takes it from the
    // stream with its link.
    auto recs = WriteAndRead(Tmp / "out.xls", [&](TXLSStream& s) { from.WriteHLINKs(s); });
    Written = recs;
    if (recs.empty()) return into;
    WriteAndRead(Tmp / "in.xls", [&](TXLSStream& s) {
      for (const Rec& r : recs) s.WriteRecord(r.body.data(), r.id, static_cast<int32_t>(r.body.size()));
    });
    Walk(Tmp / "in.xls", [&](TXLSStream& s, const Rec& r) {
      if (r.id == 0x01B8) into.ReadHLINK(s, r.body.data(), r.body.size());
    });
    return into;
  }
  // H comes before L, which keeps its address. The constructor body may already use H, as members
  // are built before it runs.
  TFormulaHandler H{nullptr};
  THyperlinks L{nullptr, &H};
  coretest::TempDir Tmp;
  std::vector<Rec> Written;
};

TEST_F(Links, KindsFromAddresses) {
  struct Case {
    std::u16string address;
    THyperlinkType kind;
    std::u16string textMark;
  } cases[] = {
      {u"HTTP://Example.org", hltURL, u""},
      {u"https://example.org", hltURL, u""},
      {u"WWW.example.org", hltURL, u""},
      {u"Ftp://host/file", hltURL, u""},
      {u"MailTo:someone@example.org", hltURL, u""},
      {u"\\\\server\\share\\f.xls", hltUNC, u""},
      {u"Sheet2!A1", hltWorkbook, u"#Sheet2!A1"},
      {u"C:\\data\\book.xls", hltFile, u""},
      {u"..\\..\\other\\book.xls", hltFile, u""},
      {u"Nowhere!A1", hltFile, u""},
  };
  for (const Case& c : cases) {
    THyperlink* link = L.Add();
    // An old text mark is planted so that the test sees SetAddress clear it for all kinds but the
    // workbook one, where it is replaced.
    link->TextMark = u"old";
    link->SetAddress(c.address);
    EXPECT_EQ(link->HyperlinkType(), c.kind) << std::string(c.address.begin(), c.address.end());
    EXPECT_EQ(link->LinkKind, c.kind);
    EXPECT_EQ(link->TextMark, c.textMark);
    EXPECT_EQ(link->Changed, 1);
  }
}

TEST_F(Links, ChangedLinksWrittenAndReadBack) {
  THyperlink* file = L.Add();
  file->Row1 = file->Row2 = 3;
  file->Col1 = 1;
  file->Col2 = 2;
  file->SetAddress(u"..\\..\\other\\book.xls");
  file->SetDescription(u"Up two");
  file->SetToolTip(u"Tip");
  THyperlink* unc = L.Add();
  // The new address is set without a description, so these two bits must not survive into the
  // written options, checked below as 0x0103.
  unc->Options = 0x0014;  // description flags of a link that has none any more
  unc->SetAddress(u"\\\\srv\\share");
  THyperlink* place = L.Add();
  place->SetAddress(u"Sheet2!A1");
  place->SetDescription(u"There");

  THyperlinks again{nullptr, &H};
  ReadBackAll(L, again);
  ASSERT_EQ(Written.size(), 4u);  // three links, one tooltip
  EXPECT_EQ(Written[1].id, 0x0800);
  // The tooltip record repeats its own identifier, then the link's rows 3 to 3 and columns 1 to 2,
  // then the text in UTF-16 with a closing zero.
  EXPECT_EQ(Hex(Written[1].body), "0008" "0300" "0300" "0100" "0200" "540069007000" "0000");
  // File moniker: up-level count 2, no 8-bit path, the path without the up-levels.
  const std::vector<uint8_t>& f = Written[0].body;
  // The options follow 8 bytes of cell range, a 16-byte class identifier and a 4-byte version,
  // hence offset 28. 0x0015 is the target bit 1 plus the description bits 0x14.
  EXPECT_EQ(GetU32(f.data() + 28), 0x0015u);
  // Past the options at 32 come a 4-byte character count, "Up two" with its closing zero as 7
  // UTF-16 units, and the 16-byte class identifier of the moniker: 32 + 4 + 14 + 16 = 66.
  size_t moniker = 32 + 4 + 7 * 2 + 16;
  EXPECT_EQ(GetU16(f.data() + moniker), 2);
  EXPECT_EQ(GetU32(f.data() + moniker + 2), 0u);
  // The size field lies 30 bytes in, after the up-level count (2), the length of the 8-bit path
  // (4) and 24 fixed bytes. The offset holds only because that 8-bit path is empty. The remaining
  // path has 14 characters, so 28 bytes plus 6 for the inner length and key.
  EXPECT_EQ(GetU32(f.data() + moniker + 30), 2u * 14 + 6);  // other\book.xls
  EXPECT_EQ(GetU32(Written[2].body.data() + 28), 0x0103u);
  // A place in the workbook has no target bit: 0x08 for the text mark plus the description bits
  // 0x14.
  EXPECT_EQ(GetU32(Written[3].body.data() + 28), 0x001Cu);

  ASSERT_EQ(again.Count(), 3);
  EXPECT_EQ(again.GetItem(0)->HyperlinkType(), hltFile);
  // The two up-levels were stored as a number, and reading puts them back in front of the path.
  EXPECT_EQ(again.GetItem(0)->Address(), u"..\\..\\other\\book.xls");
  EXPECT_EQ(again.GetItem(0)->Description(), u"Up two");
  EXPECT_EQ(again.GetItem(0)->ToolTip(), u"Tip");
  EXPECT_EQ((std::vector<int>{again.GetItem(0)->Row1, again.GetItem(0)->Col2}), (std::vector<int>{3, 2}));
  EXPECT_EQ(again.GetItem(1)->HyperlinkType(), hltUNC);
  EXPECT_EQ(again.GetItem(1)->Address(), u"\\\\srv\\share");
  EXPECT_EQ(again.GetItem(2)->HyperlinkType(), hltWorkbook);
  EXPECT_EQ(again.GetItem(2)->Address(), u"#Sheet2!A1");
}

// A link of a kind not modelled (a target-frame GUID here) goes back as it
// came, and keeps the tooltip that followed it.
TEST_F(Links, UnknownKindKeptWithItsTooltip) {
  auto raw = Bytes("0100 0100 0200 0200" "d0c9ea79f9bace118c8200aa004ba90b" "02000000" "21000000"
                   "00112233445566778899aabbccddeeff" "e0c9ea79f9bace118c8200aa004ba90b" "02000000" "0000");
  auto tip = Bytes("0008 0100 0100 0200 0200" "48006900" "0000");
  ReadBack(Tmp / "raw.xls", {{0x01B8, raw}, {0x0800, tip}}, [&](TXLSStream& s, const Rec& first) {
    L.ReadHLINK(s, first.body.data(), first.body.size());
    // No record is left, so the tooltip was taken together with its link.
    EXPECT_EQ(s.PeekRecId(), 0);
  });
  ASSERT_EQ(L.Count(), 1);
  EXPECT_EQ(L.GetItem(0)->HyperlinkType(), hltUnknown);
  EXPECT_EQ(L.GetItem(0)->ToolTip(), u"Hi");
  auto out = WriteAndRead(Tmp / "out.xls", [&](TXLSStream& s) { L.WriteHLINKs(s); });
  EXPECT_EQ(out, (std::vector<Rec>{{0x01B8, raw}, {0x0800, tip}}));
  // A copy (another sheet's links assigned) carries the record too.
  THyperlinks other{nullptr, &H};
  other.Add()->Assign(*L.GetItem(0));
  auto copied = WriteAndRead(Tmp / "copy.xls", [&](TXLSStream& s) { other.WriteHLINKs(s); });
  EXPECT_EQ(copied, out);
}

TEST_F(Links, ShortRecordsRaise) {
  // Options 0x17 include the description bits, so a character count is read next. It announces
  // 65535 characters and the record ends there.
  auto rec = Bytes("0000 0000 0000 0000" "d0c9ea79f9bace118c8200aa004ba90b" "02000000" "17000000" "ffff0000");
  std::string message = "no error";
  ReadBack(Tmp / "bad.xls", {{0x01B8, rec}}, [&](TXLSStream& s, const Rec& first) {
    try {
      L.ReadHLINK(s, first.body.data(), first.body.size());
    } catch (const std::exception& e) {
      message = e.what();
    }
  });
  EXPECT_EQ(message, "HLINK record is too short");
  // The link under construction is removed when reading fails.
  EXPECT_EQ(L.Count(), 0);
}

TEST_F(Links, WorkbooksOfOtherProgramsWrittenBack) {
  std::vector<Rec> original;
  THyperlinks lo{nullptr, &H};
  Walk(coretest::DataFile("sheetparts-lo.xls"), [&](TXLSStream& s, const Rec& r) {
    if (r.id != 0x01B8) return;
    original.push_back(r);
    lo.ReadHLINK(s, r.body.data(), r.body.size());
  });
  ASSERT_EQ(lo.Count(), 5);
  EXPECT_EQ(lo.GetItem(0)->HyperlinkType(), hltURL);
  EXPECT_EQ(lo.GetItem(0)->Address(), u"https://example.org/page?x=1");
  EXPECT_EQ(lo.GetItem(0)->Description(), u"Example");
  EXPECT_EQ(lo.GetItem(1)->Address(), u"mailto:someone@example.org");
  EXPECT_EQ(lo.GetItem(2)->HyperlinkType(), hltWorkbook);
  EXPECT_EQ(lo.GetItem(2)->Address(), u"Checks!B2");
  // With a description but no target there is nothing to tell the kind from.
  EXPECT_EQ(lo.GetItem(3)->HyperlinkType(), hltUnknown);  // description only
  EXPECT_EQ(lo.GetItem(4)->HyperlinkType(), hltFile);
  EXPECT_EQ(lo.GetItem(4)->Address(), u"..\\abs.txt");
  // With the 8-bit path the file gave, every record comes out as it went in.
  lo.ShortPathName = [](const std::u16string& path) { return std::string(path.begin(), path.end()); };
  // Without a ShortPathName callback the 8-bit path is written with length zero, as the file link
  // in ChangedLinksWrittenAndReadBack shows.
  auto written = WriteAndRead(Tmp / "lo.xls", [&](TXLSStream& s) { lo.WriteHLINKs(s); });
  EXPECT_EQ(written, original);

  // Gnumeric marks links to files with the flags of web addresses.
  THyperlinks gn{nullptr, &H};
  Walk(coretest::DataFile("sheetparts-gnumeric.xls"), [&](TXLSStream& s, const Rec& r) {
    if (r.id == 0x01B8) gn.ReadHLINK(s, r.body.data(), r.body.size());
  });
  ASSERT_EQ(gn.Count(), 4);
  THyperlink* file = gn.GetItem(3);
  // HyperlinkType and LinkKind part ways here: one follows the option flags, the other the target
  // actually stored. Both have to survive writing, so the loop below compares LinkKind and Options
  // as well as the address.
  EXPECT_EQ(file->HyperlinkType(), hltURL);
  EXPECT_EQ(file->LinkKind, hltFile);
  EXPECT_EQ(file->Address(), u"..\\abs.txt");
  THyperlinks again{nullptr, &H};
  ReadBackAll(gn, again);
  ASSERT_EQ(again.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(again.GetItem(i)->Address(), gn.GetItem(i)->Address());
    EXPECT_EQ(again.GetItem(i)->LinkKind, gn.GetItem(i)->LinkKind);
    EXPECT_EQ(again.GetItem(i)->Options, gn.GetItem(i)->Options);
  }
}

// The Links sheet of the LibreOffice workbook with its links replaced by
// ours, as xlrd sees them.
TEST_F(Links, XlrdReadsWrittenLinks) {
  CopyWorkbook(coretest::DataFile("sheetparts-lo.xls"), Tmp / "copy.xls",
               [&](TXLSStream& in, TXLSStream& out, const Rec& r, int sheet) {
                 if (r.id != 0x01B8) return false;
                 // The collection is made anew for each HLINK, so it holds one link and item 0 is
                 // the one just read.
                 THyperlinks links{nullptr, &H};
                 links.ReadHLINK(in, r.body.data(), r.body.size());
                 THyperlink* link = links.GetItem(0);
                 // Row 4 held a file link and keeps its description under the new network address.
                 // Row 3 held only a description and gains a target. Rows 0 to 2 are written back
                 // untouched.
                 if (link->Row1 == 4) {
                   link->SetAddress(u"\\\\srv\\share\\f.xls");
                   link->SetToolTip(u"Network");
                 }
                 if (link->Row1 == 3) {
                   link->SetAddress(u"..\\..\\other\\book.xls");
                   link->SetDescription(u"Up two");
                 }
                 EXPECT_EQ(sheet, 1);
                 links.WriteHLINKs(out);
                 return true;
               });
  std::string out = RunPython(Tmp.path, R"(import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
for h in book.sheet_by_name("Links").hyperlink_list:
    print(h.frowx, h.fcolx, h.type, repr(h.url_or_path), repr(h.desc), repr(h.textmark), repr(h.quicktip))
)", Tmp / "copy.xls");
  // Each backslash of a path is doubled once by Python's repr and once more by the C++ literal, so
  // the two that open the network path appear as eight.
  EXPECT_EQ(out,
            "0 0 url 'https://example.org/page?x=1' 'Example' None None\n"
            "1 0 url 'mailto:someone@example.org' 'Mail' None None\n"
            "2 0 workbook None 'Inside' 'Checks!B2' None\n"
            // xlrd shows file paths without their up-level count.
            "3 0 local file 'other\\\\book.xls' 'Up two' None None\n"
            "4 0 unc '\\\\\\\\srv\\\\share\\\\f.xls' 'Absolute' None 'Network'\n");
}

}  // namespace
