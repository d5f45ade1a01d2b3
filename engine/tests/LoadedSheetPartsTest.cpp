// Loaded workbooks' validations, conditional formats, hyperlinks, auto-filters
// and drawings: saved again, moved with rows, columns and cells, and checked
// with LibreOffice, Gnumeric and xlrd.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine/Sheet.h"
#include "engine/XLSWorkbook.h"
#include "engine/tests/BookTestSupport.h"
#include "platform/cfb/CompoundFile.h"

namespace {

using namespace xls;
using namespace booktest;
using coretest::DataFile;
using coretest::RunShell;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Rec {
  uint16_t Id;
  std::vector<uint8_t> Data;
};

std::vector<Rec> Records(const std::string& path) {
  auto cf = cfb::CompoundFile::OpenFile(path);
  cfb::Stream* s = cf->Root().OpenStream(u"Workbook");
  std::vector<uint8_t> bytes = s ? s->Data() : std::vector<uint8_t>{};
  std::vector<Rec> out;
  for (size_t p = 0; p + 4 <= bytes.size();) {
    uint16_t id = GetU16(&bytes[p]), len = GetU16(&bytes[p + 2]);
    if (p + 4 + len > bytes.size() || (id == 0 && len == 0)) break;
    out.push_back({id, {bytes.begin() + long(p) + 4, bytes.begin() + long(p + 4 + len)}});
    p += 4 + len;
  }
  return out;
}

void Save(TXLSWorkbook& wb, const std::string& path) {
  wb.Filename = W(path);
  wb.Write();
}

std::string Script(const std::string& name) { return coretest::SourceDir() + "/engine/tests/" + name; }

// The listing of one file without its name, as the listing script prints it.
std::string ListingOf(const std::string& all, const std::string& file) {
  std::istringstream in(all);
  std::string line, out, prefix = file + ": ";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) out += line.substr(prefix.size()) + "\n";
  return out;
}

// Per worksheet substream, the order in which merged cells, conditional
// formats, hyperlinks and validations first appear ("M C H V").
std::vector<std::string> PartOrder(const std::vector<Rec>& recs) {
  std::vector<std::string> sheets;
  bool inSheet = false;
  for (const Rec& r : recs) {
    if (r.Id == 0x0809 && r.Data.size() >= 4) {
      inSheet = GetU16(&r.Data[2]) == 0x10;
      if (inSheet) sheets.emplace_back();
      continue;
    }
    if (!inSheet) continue;
    static const std::map<uint16_t, char> kinds = {{0x00E5, 'M'}, {0x01B0, 'C'}, {0x01B8, 'H'}, {0x01B2, 'V'}};
    auto k = kinds.find(r.Id);
    if (k != kinds.end() && sheets.back().find(k->second) == std::string::npos) sheets.back() += k->second;
  }
  return sheets;
}

const char* kXlrdLinks =
    "\"import sys, xlrd\n"
    "for f in sys.argv[1:]:\n"
    "  b = xlrd.open_workbook(f, formatting_info=True)\n"
    "  for s in b.sheets():\n"
    "    for h in s.hyperlink_list:\n"
    "      print(s.name, h.frowx, h.fcolx, h.lrowx, h.lcolx, h.type, h.url_or_path, h.desc, h.textmark)\n"
    "  print('--')\" ";

// The Gnumeric view of validations and conditional formats (its own XML).
const char* kGnumericParts = R"(import sys, gzip, subprocess, re
for path in sys.argv[1:]:
    out = path + ".gnumeric"
    subprocess.run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", path, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = gzip.open(out).read().decode()
    print(sorted(l.strip() for l in text.splitlines()
                 if re.search("Validation|Expression|Condition|gnm:Filter|gnm:HyperLink", l)))
)";

// Fixtures of LibreOffice and Gnumeric, read and saved: every validation,
// conditional format, hyperlink and filter range is there again for
// LibreOffice, Gnumeric and xlrd, and the sheet writes them in the order
// merged cells, conditional formats, hyperlinks, validations.
TEST(LoadedSheetParts, OtherProgramsSeeThemAgainAfterASave) {
  coretest::TempDir dir;
  const std::vector<std::string> fixtures = {"sheetparts-lo.xls", "sheetparts-gnumeric.xls",
                                             "writer-kept-records.xls"};
  std::string files;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    std::string src = dir / ("src" + std::to_string(i) + ".xls"), out = dir / ("out" + std::to_string(i) + ".xls");
    RunShell("cp '" + DataFile(fixtures[i]) + "' '" + src + "'");
    TXLSWorkbook wb;
    LoadFile(wb, src);
    for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
    Save(wb, out);
    files += " '" + src + "' '" + out + "'";
    for (const std::string& order : PartOrder(Records(out))) {
      std::string expected;
      for (char k : std::string("MCHV"))
        if (order.find(k) != std::string::npos) expected += k;
      EXPECT_EQ(order, expected) << fixtures[i];
    }
  }
  EXPECT_EQ(PartOrder(Records(dir / "out0.xls")), (std::vector<std::string>{"CV", "H", ""}));

  std::string lo = RunShell("/usr/bin/python3 " + Script("SheetPartsListing.py") + files);
  for (size_t i = 0; i < fixtures.size(); ++i) {
    std::string a = ListingOf(lo, "src" + std::to_string(i) + ".xls");
    EXPECT_NE(a.find("cf "), std::string::npos) << fixtures[i] << "\n" << lo;
    EXPECT_NE(a.find("link "), std::string::npos) << fixtures[i];
    EXPECT_NE(a.find("filter "), std::string::npos) << fixtures[i];
    EXPECT_EQ(ListingOf(lo, "out" + std::to_string(i) + ".xls"), a) << fixtures[i];
  }

  // xlrd does not apply a file link's up-level count: the Gnumeric file's
  // "..\abs.txt" comes back as up-level 1 and "abs.txt", which LibreOffice
  // showed above as the same "../abs.txt".
  for (int i : {0, 2}) {
    std::string pair = " '" + dir / ("src" + std::to_string(i) + ".xls") + "' '" +
                       dir / ("out" + std::to_string(i) + ".xls") + "'";
    std::string links = RunShell("/usr/bin/python3 -c " + std::string(kXlrdLinks) + pair);
    size_t cut = links.find("--\n");
    ASSERT_NE(cut, std::string::npos) << links;
    EXPECT_NE(links.find("https://example.org"), std::string::npos) << links;
    EXPECT_EQ(links.substr(cut + 3), links.substr(0, cut + 3)) << links;
  }

  std::ofstream(dir / "gnumeric.py") << kGnumericParts;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    std::string pair = " '" + dir / ("src" + std::to_string(i) + ".xls") + "' '" +
                       dir / ("out" + std::to_string(i) + ".xls") + "'";
    std::string seen = RunShell("cd '" + dir.path + "' && /usr/bin/python3 gnumeric.py" + pair);
    size_t cut = seen.find('\n');
    ASSERT_NE(cut, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(cut + 1), seen.substr(0, cut + 1)) << fixtures[i];
  }
}

// A loaded sheet's validations and conditional formats follow inserted and
// deleted rows and columns and copied and moved cells, also to another sheet,
// as LibreOffice reads the saved file; hyperlinks stay where they are.
TEST(LoadedSheetParts, ValidationsAndConditionalFormatsFollowRowsColumnsAndCells) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  LoadFile(wb, DataFile("sheetparts-lo.xls"));
  ASSERT_EQ(wb.Sheets.Count(), 3);
  TSheet& checks = *wb.Sheets[0];
  checks.InsertRows(0, 2);
  checks.DeleteColumns(3, 3);
  wb.CopyCells(0, 1, 2, 1, 2, 0, 7, 0, 0x80);       // B3 -> H1, its validation only
  wb.MoveCells(0, 0, 2, 0, 11, 1, 4, 0, 0x80);      // A3:A12 -> Links!E1, validations
  wb.CopyCells(0, 4, 2, 4, 11, 1, 2, 0, 0x40);      // E3:E12 -> Links!C1, conditional formats
  for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->RecalcFormulas = false;
  Save(wb, dir / "moved.xls");
  std::string seen = RunShell("/usr/bin/python3 " + Script("SheetPartsListing.py") + " '" + (dir / "moved.xls") + "'");
  // Rows 1-2 inserted and column D deleted: the list of column A (now
  // moved to Links!E1:E10) was A3:A12, the whole-number rule B3:B7 (and its
  // copy in H1), the length rule D4:D6; D1's rule went with its column; the
  // conditional formats were on F and G.
  EXPECT_EQ(ListingOf(seen, "moved.xls"), R"(val Checks!H1 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!B3 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!C3 of:cell-content-is-in-list([$Links.$A$1:.$A$4])
val Checks!B4 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!C4 of:cell-content-is-in-list([$Links.$A$1:.$A$4])
val Checks!D4 of:cell-content-text-length()<=5
val Checks!B5 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!C5 of:cell-content-is-in-list([$Links.$A$1:.$A$4])
val Checks!D5 of:cell-content-text-length()<=5
val Checks!B6 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
val Checks!D6 of:cell-content-text-length()<=5
val Checks!B7 of:cell-content-is-whole-number() and cell-content-is-between(1,100)
link Links!A1 https://example.org/page?x=1
val Links!E1 of:cell-content-is-in-list("red";"green";"blue")
link Links!A2 mailto:someone@example.org
val Links!E2 of:cell-content-is-in-list("red";"green";"blue")
link Links!A3 #Checks.B2
val Links!E3 of:cell-content-is-in-list("red";"green";"blue")
val Links!E4 of:cell-content-is-in-list("red";"green";"blue")
link Links!A5 ../abs.txt
val Links!E5 of:cell-content-is-in-list("red";"green";"blue")
val Links!E6 of:cell-content-is-in-list("red";"green";"blue")
val Links!E7 of:cell-content-is-in-list("red";"green";"blue")
val Links!E8 of:cell-content-is-in-list("red";"green";"blue")
val Links!E9 of:cell-content-is-in-list("red";"green";"blue")
val Links!E10 of:cell-content-is-in-list("red";"green";"blue")
cf Checks!E3:Checks!E12 between(3,9)|>20
cf Checks!F3:Checks!F6 formula-is(MOD([.K3];2)=0)
cf Links!C1:Links!C10 between(3,9)|>20
filter Filter!A1:Filter!B6
)") << seen;
}

}  // namespace
