// Workbook writer tests: files of other programs read and written again, new
// workbooks of each version checked by xlrd, LibreOffice and Gnumeric, the
// cell records, exact numbers, encryption and refused writes.
#include "engine/book/XLSWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/core/BIFFRecs.h"
#include "engine/sheet/PrintSettings.h"
#include "engine/book/tests/BookTestSupport.h"

using namespace xls;
using namespace booktest;

namespace {

std::string Tool(const std::string& cmd) { return coretest::RunShell(cmd); }
bool Exists(const std::string& path) { return std::ifstream(path).good(); }
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Conditional formats, hyperlinks, validations and auto-filters: written in
// their own order (conditional formats, hyperlinks, validations), each kind
// with its bodies as read.
bool SheetPart(uint16_t id) {
  static const std::set<uint16_t> ids = {0x01B0, 0x01B1, 0x01B8, 0x0800, 0x01B2, 0x01BE, 0x009B, 0x009D, 0x009E};
  return ids.count(id) != 0;
}

// The four texts of a DV in one form: the writer gives every text in UTF-16
// and an empty one as a single NUL, as other programs do not always.
std::vector<uint8_t> CanonicalDV(const std::vector<uint8_t>& dv) {
  if (dv.size() < 4) return dv;
  std::vector<uint8_t> out(dv.begin(), dv.begin() + 4);
  size_t p = 4;
  for (int text = 0; text < 4; ++text) {
    if (p + 3 > dv.size()) return dv;
    size_t n = GetU16(&dv[p]);
    bool wide = dv[p + 2] & 1;
    p += 3;
    if (p + n * (wide ? 2 : 1) > dv.size()) return dv;
    std::u16string chars;
    for (size_t i = 0; i < n; ++i) chars.push_back(wide ? GetU16(&dv[p + 2 * i]) : dv[p + i]);
    p += n * (wide ? 2 : 1);
    if (chars == std::u16string(1, u'\0')) chars.clear();
    out.push_back(static_cast<uint8_t>(chars.size()));
    for (char16_t c : chars) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  out.insert(out.end(), dv.begin() + static_cast<std::ptrdiff_t>(p), dv.end());
  return out;
}

std::map<uint16_t, std::vector<std::vector<uint8_t>>> SheetParts(const std::vector<Rec>& recs) {
  std::map<uint16_t, std::vector<std::vector<uint8_t>>> out;
  for (const Rec& r : recs)
    if (SheetPart(r.Id)) out[r.Id].push_back(r.Id == 0x01BE ? CanonicalDV(r.Data) : r.Data);
  return out;
}

// Records the model reads and writes itself; everything else must come back
// byte for byte and in its order.
bool Modelled(uint16_t id) {
  static const std::set<uint16_t> ids = {
      0x0006, 0x0007, 0x000A, 0x0014, 0x0015, 0x001A, 0x001B, 0x001D, 0x0026, 0x0027, 0x0028, 0x0029, 0x0031,
      0x003D, 0x0041, 0x0042, 0x005B, 0x005C, 0x007D, 0x007E, 0x0085, 0x0092, 0x00A0, 0x00BD, 0x00BE, 0x00D6,
      0x00D7, 0x00E0, 0x00E5, 0x00FC, 0x00FD, 0x00FF, 0x013D, 0x0200, 0x0201, 0x0203, 0x0204, 0x0205, 0x0207,
      0x0208, 0x020B, 0x0221, 0x023E, 0x027E, 0x0293, 0x041E, 0x04BC, 0x0809, 0x0867, 0x003C,
      // skeleton records, compared through the model
      0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0019, 0x0022, 0x002A, 0x002B, 0x0040,
      0x0055, 0x005F, 0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x008C, 0x008D, 0x009C, 0x00A1, 0x00DA, 0x0161,
      0x01AF, 0x01B7, 0x01C1, 0x0225, 0x00E1, 0x00C1, 0x00E2, 0x01AA, 0x01AB, 0x01A9,
      // the drawing layer: drawing group, drawings, objects, text boxes, notes, pictures
      0x00EB, 0x00EC, 0x00ED, 0x005D, 0x01B6, 0x001C, 0x007F,
      // defined names and link tables
      0x0017, 0x0018, 0x0218, 0x0023, 0x0223, 0x01AE, 0x0059, 0x005A};
  return ids.count(id) != 0 || SheetPart(id);
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Unmodelled(const std::vector<Rec>& recs) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  for (const Rec& r : recs)
    if (!Modelled(r.Id)) out.emplace_back(r.Id, r.Data);
  return out;
}

const char* kXlwtScript = R"(
import sys, xlwt
wb = xlwt.Workbook(encoding='utf-8')
s = wb.add_sheet('Data')
s.write(0, 0, 1.5); s.write(0, 1, u'h\u00e9llo'); s.write(0, 2, True); s.write(1, 0, 42)
s.write(3, 0, -1e-300); s.write(3, 3, 123456789012); s.write(4, 0, 0.1 + 0.2); s.write(4, 1, xlwt.Formula('A1*2'))
s.write_merge(5, 6, 0, 2, 'merged'); s.col(1).width = 6000; s.row(2).height_mismatch = True; s.row(2).height = 600
s.panes_frozen = True; s.horz_split_pos = 1; s.vert_split_pos = 1
s.set_horz_page_breaks([(10, 0, 255)]); s.header_str = b'head'; s.left_margin = 1.25
h = wb.add_sheet('Hidden'); h.write(0, 0, 'h'); h.visibility = 1
t = wb.add_sheet('Third')
for i in range(300): t.write(i, i % 256, i * 0.1)
wb.save(sys.argv[1])
)";

const char* kNpmScript = R"(
const XLSX = require(process.argv[2] + '/tools/npm/node_modules/xlsx');
const t = process.argv[3];
const wb = XLSX.utils.book_new();
const ws = XLSX.utils.aoa_to_sheet([[1.5, 'text', true, -7], [42, 'caf\u00e9', false, 1e-7], [null, 'x', 3.25, 1e20]]);
ws['E1'] = {t: 'e', v: 7}; ws['!ref'] = 'A1:E3';
XLSX.utils.book_append_sheet(wb, ws, 'First');
if (t !== 'biff4') XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['second', 2]]), 'Second');
XLSX.writeFile(wb, process.argv[4], {bookType: t});
)";

struct RoundCase {
  const char* Name;
  const char* Make;  // shell command with {src}; empty: a fixture
  const char* Fixture;
  TExcelVersion Version;
  bool Names;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.Name; }

class RoundTrip : public ::testing::TestWithParam<RoundCase> {};

// Read, write again: xlrd sees the model's cells in the new file, and the
// records the engine keeps verbatim come back unchanged and in order.
TEST_P(RoundTrip, WrittenFileHoldsTheModelAndTheKeptRecords) {
  const RoundCase& c = GetParam();
  coretest::TempDir dir;
  std::string src = dir / "src.xls", out = dir / "out.xls";
  std::ofstream(dir / "gen.py") << kXlwtScript;
  std::ofstream(dir / "gen.js") << kNpmScript;
  if (*c.Make) {
    std::string cmd = c.Make;
    for (size_t at; (at = cmd.find("{gen}")) != std::string::npos;) cmd.replace(at, 5, dir / "gen.py");
    for (size_t at; (at = cmd.find("{dir}")) != std::string::npos;) cmd.replace(at, 5, dir.path);
    for (size_t at; (at = cmd.find("{src}")) != std::string::npos;) cmd.replace(at, 5, coretest::SourceDir());
    Tool(cmd);
  } else {
    src = coretest::DataFile(c.Fixture);
  }
  ASSERT_TRUE(Exists(src)) << c.Name;
  TXLSWorkbook wb;
  LoadFile(wb, src);
  ASSERT_EQ(wb.Version(), c.Version);
  SaveFile(wb, out);
  std::string verdict = XlrdVerdict(out, Listing(wb, c.Names), c.Names);
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
  if (c.Version >= xvExcel50) {
    EXPECT_EQ(Unmodelled(Records(out)), Unmodelled(Records(src))) << c.Name;
    if (c.Version == xvExcel97) {
      auto written = SheetParts(Records(out)), read = SheetParts(Records(src));
      // Gnumeric writes a file link's "..\" into the path; it comes back as the
      // up-level count (the same link for LibreOffice, Gnumeric and xlrd).
      if (std::string(c.Name) == "gnumeric_sheet_parts") {
        EXPECT_EQ(written[0x01B8].size(), read[0x01B8].size());
        written.erase(0x01B8);
        read.erase(0x01B8);
      }
      EXPECT_EQ(written, read) << c.Name;
    }
  }
  // The file read again gives the same model.
  TXLSWorkbook again;
  LoadFile(again, out);
  EXPECT_EQ(Listing(again, c.Names), Listing(wb, c.Names));
  for (int s = 0; s < wb.Sheets.Count() && s < again.Sheets.Count(); ++s) {
    TSheet* a = wb.Sheets[s];
    TSheet* b = again.Sheets[s];
    EXPECT_EQ(a->MergedCells.Count(), b->MergedCells.Count());
    EXPECT_EQ(a->Pane.SplitColX, b->Pane.SplitColX);
    EXPECT_EQ(a->Pane.SplitRowY, b->Pane.SplitRowY);
    EXPECT_EQ(a->PrintSettings.Header, b->PrintSettings.Header);
    EXPECT_EQ(a->PrintSettings.MarginLeft, b->PrintSettings.MarginLeft);
    EXPECT_EQ(a->PrintSettings.HorizPagebreaks.Count(), b->PrintSettings.HorizPagebreaks.Count());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, RoundTrip,
    ::testing::Values(
        RoundCase{"xlwt", "/usr/bin/python3 {gen} {dir}/src.xls", "", xvExcel97, true},
        RoundCase{"gnumeric_biff8",
                  "/usr/bin/python3 {gen} {dir}/x.xls && ssconvert --export-type=Gnumeric_Excel:excel_biff8 "
                  "{dir}/x.xls {dir}/src.xls >/dev/null 2>&1",
                  "", xvExcel97, true},
        RoundCase{"gnumeric_biff5",
                  "/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); s = w.add_sheet('Five'); "
                  "s.write(0, 0, 2.5); s.write(0, 1, 'text'); s.write(1, 0, True); s.write_merge(2, 3, 0, 1, 'm'); "
                  "w.add_sheet('Six').write(4, 4, -3); w.save('{dir}/x.xls')\" && "
                  "ssconvert --export-type=Gnumeric_Excel:excel_biff7 {dir}/x.xls {dir}/src.xls >/dev/null 2>&1",
                  "", xvExcel50, true},
        RoundCase{"npm_biff8", "node {dir}/gen.js {src} biff8 {dir}/src.xls", "", xvExcel97, true},
        RoundCase{"npm_biff5", "node {dir}/gen.js {src} biff5 {dir}/src.xls", "", xvExcel50, true},
        RoundCase{"npm_biff4", "node {dir}/gen.js {src} biff4 {dir}/src.xls", "", xvExcel40, false},
        RoundCase{"libreoffice", "", "libreoffice-book.xls", xvExcel97, true},
        RoundCase{"libreoffice_core", "", "libreoffice-biff8.xls", xvExcel97, true},
        RoundCase{"libreoffice_kept_records", "", "writer-kept-records.xls", xvExcel97, true},
        RoundCase{"libreoffice_sheet_parts", "", "sheetparts-lo.xls", xvExcel97, true},
        RoundCase{"gnumeric_sheet_parts", "", "sheetparts-gnumeric.xls", xvExcel97, true},
        RoundCase{"libreoffice_drawings", "", "../../../drawing/tests/data/lo-drawings.xls", xvExcel97, true},
        RoundCase{"chart_sheet", "", "../../../drawing/tests/data/chartsheet-picture.xls", xvExcel97, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A CSV line with every number as the double it denotes: Gnumeric computes
// in long double and prints an RK value scaled by 100 shorter than the same
// double read from a NUMBER record.
std::string Doubles(const std::string& line) {
  std::string out, field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) {
    char* end = nullptr;
    double v = std::strtod(field.c_str(), &end);
    out += (!field.empty() && end && *end == 0) ? Num(v) : field;
    out += ',';
  }
  return out;
}

// Empty when equal, else the first lines that differ (cut short).
std::string FirstDiff(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string l1, l2;
  for (int line = 1;; ++line) {
    bool m1 = static_cast<bool>(std::getline(x, l1)), m2 = static_cast<bool>(std::getline(y, l2));
    l1 = Doubles(l1);
    l2 = Doubles(l2);
    if (!m1 && !m2) return "";
    if (!m1 || !m2 || l1 != l2)
      return "line " + std::to_string(line) + ": [" + l1.substr(0, 200) + "] vs [" + l2.substr(0, 200) + "]";
  }
}

// Files read and written again show the same cells in Gnumeric (every sheet)
// and LibreOffice (first sheet, formatted), one LibreOffice run for all.
TEST(RoundTripOtherReaders, SameCellsInGnumericAndLibreOffice) {
  coretest::TempDir dir;
  std::ofstream(dir / "gen.py") << kXlwtScript;
  std::ofstream(dir / "gen.js") << kNpmScript;
  Tool("/usr/bin/python3 " + (dir / "gen.py") + " " + (dir / "src_0.xls"));
  Tool("ssconvert --export-type=Gnumeric_Excel:excel_biff7 " + (dir / "src_0.xls") + " " + (dir / "src_1.xls") +
       " >/dev/null 2>&1");
  Tool("ssconvert --export-type=Gnumeric_Excel:excel_biff8 " + (dir / "src_0.xls") + " " + (dir / "src_2.xls") +
       " >/dev/null 2>&1");
  Tool("cp " + coretest::DataFile("libreoffice-book.xls") + " " + (dir / "src_3.xls"));
  Tool("node " + (dir / "gen.js") + " " + coretest::SourceDir() + " biff4 " + (dir / "src_4.xls"));
  Tool("cp " + coretest::DataFile("writer-kept-records.xls") + " " + (dir / "src_5.xls"));
  // Gnumeric is asked about the files it reads itself without loss: its own and xlwt's.
  const int n = 6, gnumeric = 3;
  std::string files;
  for (int i = 0; i < n; ++i) {
    std::string src = dir / ("src_" + std::to_string(i) + ".xls"), out = dir / ("out_" + std::to_string(i) + ".xls");
    ASSERT_TRUE(Exists(src)) << i;
    TXLSWorkbook wb;
    LoadFile(wb, src);
    // Recalculation on load would replace the cached results the source shows.
    for (int sheet = 0; sheet < wb.Sheets.Count(); ++sheet) wb.Sheets[sheet]->RecalcFormulas = false;
    SaveFile(wb, out);
    files += " " + src + " " + out;
    if (i >= gnumeric) continue;
    for (const std::string& f : {src, out})
      Tool("ssconvert -S --export-type=Gnumeric_stf:stf_csv " + f + " " + f + ".%n.csv >/dev/null 2>&1");
    for (int sheet = 0; sheet < wb.Sheets.Count(); ++sheet) {
      std::string a = testsupport::ReadText(src + "." + std::to_string(sheet) + ".csv");
      std::string b = testsupport::ReadText(out + "." + std::to_string(sheet) + ".csv");
      EXPECT_FALSE(a.empty()) << i << ":" << sheet;
      EXPECT_EQ(FirstDiff(a, b), "") << "file " << i << " sheet " << sheet;
    }
  }
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore --convert-to csv --outdir " +
       (dir / "lo") + files + " >/dev/null 2>&1");
  for (int i = 0; i < n; ++i) {
    std::string a = testsupport::ReadText(dir / ("lo/src_" + std::to_string(i) + ".csv"));
    std::string b = testsupport::ReadText(dir / ("lo/out_" + std::to_string(i) + ".csv"));
    EXPECT_FALSE(a.empty()) << i;
    EXPECT_EQ(FirstDiff(a, b), "") << "file " << i;
  }
}

// A workbook read in one version and saved in an older one keeps its cells.
// (Records kept verbatim keep the layout of the file they came from.)
TEST(VersionChange, CellsSurviveASaveInAnotherVersion) {
  coretest::TempDir dir;
  Tool("/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); s = w.add_sheet('Conv'); s.write(0, 0, 1.25); "
       "s.write(0, 1, 'text'); s.write(1, 0, True); s.write(2, 2, -7); w.save('" + dir / "b8.xls" + "')\"");
  Tool("ssconvert --export-type=Gnumeric_Excel:excel_biff7 " + (dir / "b8.xls") + " " + (dir / "b5.xls") +
       " >/dev/null 2>&1");
  struct {
    const char* from;
    TExcelVersion to;
  } cases[] = {{"b8.xls", xvExcel50}, {"b8.xls", xvExcel40}, {"b5.xls", xvExcel40}};
  for (const auto& c : cases) {
    TXLSWorkbook wb;
    LoadFile(wb, dir / c.from);
    wb.SetVersion(c.to);
    std::string out = dir / "converted.xls";
    SaveFile(wb, out);
    bool names = c.to != xvExcel40;
    std::string verdict = XlrdVerdict(out, Listing(wb, names), names);
    EXPECT_EQ(verdict.substr(0, 3), "OK ") << c.from << " as " << int(c.to) << "\n" << verdict;
  }
}

// Excel 3.0 and 4.0 worksheets (generated from the public format) saved as
// Excel 97, 5.0 and 4.0: the copy has the sheet, and xlrd sees every cell with
// the font, number format, alignment, borders and fill it had; LibreOffice
// shows the same texts, numbers and dates.
TEST(OldVersions, Excel3And4SheetsKeepCellsAndFormatsInEveryVersion) {
  coretest::TempDir dir;
  auto formats = [](const std::string& file) {
    return Tool("/usr/bin/python3 " + testsupport::SourcePath("engine/book/tests/FormatsListing.py") + " " + file);
  };
  std::string files;
  std::vector<std::pair<std::string, std::string>> pairs;  // original, copy
  for (const char* fixture : {"biff3-formats.xls", "biff4-formats.xls"}) {
    const std::string src = coretest::DataFile(fixture);
    const std::string original = formats(src);
    ASSERT_NE(original.find("format m/d/yy date"), std::string::npos) << original;
    files += " " + src;
    for (TExcelVersion v : {xvExcel97, xvExcel50, xvExcel40}) {
      TXLSWorkbook wb;
      LoadFile(wb, src);
      wb.SetVersion(v);
      const std::string out = dir / (std::to_string(v) + "-" + fixture);
      SaveFile(wb, out);
      EXPECT_EQ(formats(out), original) << fixture << " as version " << v;
      files += " " + out;
      pairs.emplace_back(std::string(fixture).substr(0, std::strlen(fixture) - 4), out.substr(dir.path.size() + 1));
    }
  }
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore --convert-to csv --outdir " +
       (dir / "lo") + files + " >/dev/null 2>&1");
  // The header, footer and left margin, as LibreOffice's xlsx of each file gives them.
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore --convert-to xlsx --outdir " +
       (dir / "lox") + files + " >/dev/null 2>&1");
  auto page = [&](const std::string& name) {
    return Tool("/usr/bin/python3 -c \"import re, sys, zipfile; x = zipfile.ZipFile(sys.argv[1]).read("
                "'xl/worksheets/sheet1.xml').decode(); print(re.findall(r'<headerFooter.*?</headerFooter>', x), "
                "re.findall(r'left=\\\"[^\\\"]*\\\"', x))\" " + (dir / ("lox/" + name + ".xlsx")));
  };
  for (const auto& [original, copy] : pairs) {
    const std::string a = testsupport::ReadText(dir / ("lo/" + original + ".csv"));
    const std::string b = testsupport::ReadText(dir / ("lo/" + copy.substr(0, copy.size() - 4) + ".csv"));
    EXPECT_NE(a.find("Bold text,03/15/2023,3.14159,Framed"), std::string::npos) << a;
    EXPECT_EQ(b, a) << copy;
    const std::string p = page(original);
    EXPECT_NE(p.find("Old versions</oddFooter>"), std::string::npos) << p;
    EXPECT_NE(p.find("left=\"1.25\""), std::string::npos) << p;
    EXPECT_EQ(page(copy.substr(0, copy.size() - 4)), p) << copy;
  }
}

// Gnumeric's Excel 5.0 workbook in code page 1251, calculated and saved as
// Excel 5.0 and as Excel 97: xlrd sees the same texts, font name, sheet name,
// number format and formula result, and LibreOffice the same header and
// formula text constant.
TEST(CodePages, Excel5TextsOfAnotherCodePageKeepTheirCharacters) {
  coretest::TempDir dir;
  const std::string src = coretest::DataFile("cp1251-gnumeric.xls");
  auto formats = [](const std::string& file) {
    return Tool("/usr/bin/python3 " + testsupport::SourcePath("engine/book/tests/FormatsListing.py") + " " + file +
                " --names");
  };
  const std::string original = formats(src);
  ASSERT_NE(original.find("font \u0428\u0440\u0438\u0444\u0442 \u0402"), std::string::npos) << original;
  std::string files = " " + src;
  for (TExcelVersion v : {xvExcel50, xvExcel97}) {
    TXLSWorkbook wb;
    LoadFile(wb, src);
    EXPECT_EQ(wb.TextCodePage(), 1251u);
    // The formula's text constant reads as LibreOffice shows it (below) and
    // computes to the text the file holds.
    EXPECT_EQ(wb.Sheets[0]->FormulaText(0, 1), u"\"\u0402-\"&B1");
    wb.Sheets[0]->Calculate();
    wb.SetVersion(v);
    const std::string out = dir / ("as" + std::to_string(v) + ".xls");
    SaveFile(wb, out);
    EXPECT_EQ(formats(out), original) << "version " << v;
    files += " " + out;
  }
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore --convert-to xlsx --outdir " +
       (dir / "lo") + files + " >/dev/null 2>&1");
  const char* kParts = "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                       "print(z.read('xl/worksheets/sheet1.xml').decode().count('\u041e\u0442\u0447\u0451\u0442 \u2014 \u00ab\u0402\u00bb')); "
                       "print(z.read('xl/worksheets/sheet1.xml').decode().count('&quot;\u0402-&quot;'))\" ";
  const std::string expected = Tool(kParts + (dir / "lo/cp1251-gnumeric.xlsx"));
  EXPECT_EQ(expected, "1\n1\n");
  for (const char* copy : {"lo/as5.xlsx", "lo/as6.xlsx"}) EXPECT_EQ(Tool(kParts + (dir / copy)), expected) << copy;
}

// xlwt writes 16 equal style XFs and rows without a format of their own:
// inserted rows and columns take their neighbours' format (none for the
// rows, the bold cell XF for the blanks), never the first style XF, as xlrd
// reads the saved file.
TEST(InsertedRowsAndColumns, TakeTheNeighboursFormatNeverAStyleXF) {
  coretest::TempDir dir;
  const std::string src = dir / "xlwt.xls", out = dir / "inserted.xls";
  coretest::RunShell("/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); s = w.add_sheet('A'); "
                     "bold = xlwt.easyxf('font: bold on'); s.col(1).width = 5000\n"
                     "for r in range(5): s.write(r, 0, r); s.write(r, 1, 't', bold)\n"
                     "w.save('" + src + "')\"");
  TXLSWorkbook wb;
  LoadFile(wb, src);
  TSheet* s = wb.Sheets[0];
  s->InsertRows(3, 2);
  s->InsertColumns(2, 1);
  SaveFile(wb, out);
  const std::string got = coretest::RunShell(
      "/usr/bin/python3 -c \"import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True); s = b.sheet_by_index(0)\n"
      "print('rows', [(r, i.has_default_xf_index, i.xf_index) for r, i in sorted(s.rowinfo_map.items())])\n"
      "print('widths', [s.colinfo_map[c].width for c in (1, 2)], s.colinfo_map[2].xf_index)\n"
      "print('bold', [b.font_list[b.xf_list[s.cell_xf_index(r, 1)].font_index].bold for r in range(7)])\n"
      "print('styles', [(r, c) for r in range(s.nrows) for c in range(s.row_len(r)) "
      "if s.cell_type(r, c) and b.xf_list[s.cell_xf_index(r, c)].is_style])\" " + out);
  EXPECT_NE(got.find("rows [(0, 0, -1), (1, 0, -1), (2, 0, -1), (3, 0, -1), (4, 0, -1), (5, 0, -1), (6, 0, -1)]"),
            std::string::npos) << got;
  EXPECT_NE(got.find("widths [5000, 5000]"), std::string::npos) << got;
  EXPECT_NE(got.find("bold [1, 1, 1, 1, 1, 1, 1]"), std::string::npos) << got;
  EXPECT_NE(got.find("styles []"), std::string::npos) << got;
}

// A new workbook with what the checks below look for.
void FillNewBook(TXLSWorkbook& wb, bool twoSheets) {
  TSheet* s = wb.Sheets[0];
  s->SetName(u"Values");
  s->SetCellFloat(0, 0, 1);
  s->SetCellFloat(1, 0, 2.5);
  s->SetCellFloat(2, 0, 0.1);
  s->SetCellFloat(4, 0, -999.9499999999999);
  s->SetCellString(0, 1, u"Gr\u00fc\u00dfe");
  s->SetCellString(1, 1, u"plain");
  s->SetCellBoolean(2, 1, true);
  s->SetCellError(3, 1, cevDiv0);
  s->SetCellInteger(0, 2, -123456);
  s->SetCellFloat(1, 2, 1e300);
  s->GetCell(1, 2)->SetNumberFormat(u"0.000E+00");
  s->GetCell(1, 2)->SetFontSize(14);
  // Merged cells do not exist in Excel 4.0 files (a save as Excel 4.0 refuses them).
  if (twoSheets) s->MergedCells.AddArea(0, 4, 2, 5);
  s->SetCellString(0, 4, u"merged");
  s->Columns.GetOrCreate(1)->Width = 5000;
  s->Rows.GetOrCreate(6)->Height = 600;
  s->SetCellFloat(0, 6, 7);
  s->Pane.PaneType = ptFrozen;
  s->Pane.SplitColX = 1;
  s->Pane.SplitRowY = 2;
  s->Pane.LeftCol = 1;
  s->Pane.TopRow = 2;
  s->PrintSettings.MarginLeft = 1.5;
  s->PrintSettings.MarginTop = 0.75;
  s->PrintSettings.SetOptions(psoGridlines);  // landscape
  s->PrintSettings.SetPaperSize(psA3);
  s->PrintSettings.HorizPagebreaks.Add().Row = 9;
  if (twoSheets) {
    TSheet* t = wb.Sheets.Add(0);
    t->SetName(u"Second");
    t->SetCellString(3, 3, u"second sheet");
  }
}

const char* kNewBookCheck = R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
print('names', '|'.join(b.sheet_names()))
print('row0', [s.cell_value(0, c) for c in range(5)])
print('row1', [s.cell_value(1, c) for c in range(4)], [s.cell_type(1, c) for c in range(4)])
print('row2', [s.cell_value(2, c) for c in range(2)])
print('merged', s.merged_cells)
print('width', s.colinfo_map[1].width if 1 in s.colinfo_map else None)
print('height', s.rowinfo_map[6].height if 6 in s.rowinfo_map else None)
print('frozen', s.panes_are_frozen, s.vert_split_pos, s.horz_split_pos)
print('breaks', s.horizontal_page_breaks)
xf = b.xf_list[s.cell_xf_index(2, 1)]
print('format', b.format_map[xf.format_key].format_str, b.font_list[xf.font_index].height)
xfs = len(b.xf_list)
print('xf', all(s.cell_xf_index(r, c) < xfs for r in range(s.nrows) for c in range(s.row_len(r))))
)";

struct NewCase {
  const char* Name;
  TExcelVersion Version;
};

// New workbooks of every version written, then read by xlrd, LibreOffice
// (one conversion for all of them) and Gnumeric.
TEST(NewWorkbook, EveryVersionOpensInTheOtherReaders) {
  coretest::TempDir dir;
  const NewCase cases[] = {{"b8", xvExcel97}, {"b5", xvExcel50}, {"b4", xvExcel40}};
  std::ofstream(dir / "check.py") << kNewBookCheck;
  std::string files;
  for (const NewCase& c : cases) {
    TXLSWorkbook wb;
    FillNewBook(wb, c.Version != xvExcel40);
    wb.SetVersion(c.Version);
    std::string path = dir / (std::string(c.Name) + ".xls");
    SaveFile(wb, path);
    files += " " + path;
    std::string got = Tool("/usr/bin/python3 " + (dir / "check.py") + " " + path);
    SCOPED_TRACE(std::string(c.Name) + "\n" + got);
    if (c.Version != xvExcel40) {
      EXPECT_NE(got.find("names Values|Second\n"), std::string::npos);
      EXPECT_NE(got.find("breaks [(10, 0, 255)]"), std::string::npos);
    }
    if (c.Version != xvExcel40) {
      EXPECT_NE(got.find("merged [(4, 6, 0, 3)]"), std::string::npos);
    }
    EXPECT_NE(got.find("row0 [1.0, 2.5, 0.1, '', -999.9499999999999]"), std::string::npos);
    EXPECT_NE(got.find("row1 ['Grüße', 'plain', 1, 7] [1, 1, 4, 5]"), std::string::npos);
    EXPECT_NE(got.find("row2 [-123456.0, 1e+300]"), std::string::npos);
    EXPECT_NE(got.find("width 5000"), std::string::npos);
    EXPECT_NE(got.find("height 600"), std::string::npos);
    EXPECT_NE(got.find("frozen 1 1 2"), std::string::npos);
    EXPECT_NE(got.find("xf True"), std::string::npos);
    EXPECT_NE(got.find("format 0.000E+00 280"), std::string::npos);

    // Gnumeric reads the same values.
    std::string csv = Tool(std::string("ssconvert ") + (c.Version == xvExcel40 ? "" : "-O sheet=Values ") +
                           "--export-type=Gnumeric_stf:stf_csv " + path + " fd://1 2>/dev/null");
    EXPECT_NE(csv.find("1,2.5,0.1,,-999.9499999999999"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Grüße,plain,TRUE,#DIV/0!"), std::string::npos) << csv;
  }
  // LibreOffice: values, margins, paper, orientation, gridlines, frozen pane.
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore --convert-to xlsx --outdir " +
       (dir / "lo") + files + " >/dev/null 2>&1");
  for (const NewCase& c : cases) {
    std::string x = dir / ("lo/" + std::string(c.Name) + ".xlsx");
    ASSERT_TRUE(Exists(x)) << c.Name << ": LibreOffice did not convert";
    std::string sheet = Tool("/usr/bin/python3 -c \"import zipfile,sys; print(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode())\" " + x);
    SCOPED_TRACE(std::string(c.Name) + "\n" + sheet.substr(0, 3000));
    EXPECT_NE(sheet.find("left=\"1.5\""), std::string::npos);
    EXPECT_NE(sheet.find("top=\"0.75\""), std::string::npos);
    EXPECT_NE(sheet.find("paperSize=\"8\""), std::string::npos);
    EXPECT_NE(sheet.find("orientation=\"landscape\""), std::string::npos);
    EXPECT_NE(sheet.find("gridLines=\"true\""), std::string::npos);
    EXPECT_NE(sheet.find("state=\"frozen\""), std::string::npos);
    EXPECT_NE(sheet.find("<v>2.5</v>"), std::string::npos);
  }
}

// The cell records of one row: a run of RK values, a gap, formulas.
TEST(CellRecords, RunsGapsAndFormulaResults) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFloat(0, 0, 1);
  s->SetCellFloat(1, 0, 2.5);
  s->SetCellFloat(2, 0, 0.1);
  s->SetCellFloat(4, 0, 3);  // after a gap
  s->SetCellFloat(5, 0, 0.30000000000000004);  // no exact RK
  s->AddBlank(0, 1, 15);
  s->AddBlank(1, 1, 15);
  s->AddBlank(2, 1, 16);
  uint8_t tokens[] = {0x17, 0x00, 0x00};  // an empty string constant
  s->AddStringFormula(0, 2, 15, tokens, 3, 3, u"");
  s->AddStringFormula(1, 2, 15, tokens, 3, 3, u"x");
  s->AddBooleanFormula(2, 2, 15, tokens, 3, 3, 1);
  std::string path = dir / "cells.xls";
  SaveFile(wb, path);
  std::vector<Rec> recs = Records(path);

  const Rec* mulrk = First(recs, BIFFRECID_MULRK);
  ASSERT_NE(mulrk, nullptr);
  ASSERT_EQ(mulrk->Data.size(), 6u * 3 + 6);
  EXPECT_EQ(GetU32(&mulrk->Data[6]), 0x3FF00000u);
  EXPECT_EQ(GetU32(&mulrk->Data[12]), 0x40040000u);
  EXPECT_EQ(GetU32(&mulrk->Data[18]), 0x40240001u);
  EXPECT_EQ(GetU16(&mulrk->Data[22]), 2);
  std::vector<const Rec*> numbers;
  for (const Rec& r : recs)
    if (r.Id == BIFFRECID_NUMBER) numbers.push_back(&r);
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(GetU16(&numbers[0]->Data[2]), 4);
  EXPECT_EQ(GetU16(&numbers[1]->Data[2]), 5);

  const Rec* mulblank = First(recs, BIFFRECID_MULBLANK);
  ASSERT_NE(mulblank, nullptr);
  EXPECT_EQ(mulblank->Data.size(), 2u * 3 + 6);
  EXPECT_EQ(GetU16(&mulblank->Data[8]), 16);

  std::vector<const Rec*> formulas;
  int strings = 0;
  for (const Rec& r : recs) {
    if (r.Id == BIFFRECID_FORMULA_2) formulas.push_back(&r);
    if (r.Id == BIFFRECID_STRING) ++strings;
  }
  ASSERT_EQ(formulas.size(), 3u);
  EXPECT_EQ(formulas[0]->Data.size(), 22u + 3);
  EXPECT_EQ(std::vector<uint8_t>(formulas[0]->Data.begin() + 6, formulas[0]->Data.begin() + 14),
            (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(formulas[2]->Data.begin() + 6, formulas[2]->Data.begin() + 14),
            (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(strings, 1);  // only the non-empty result

  // BIFF5: LABEL holds count and 8-bit text, nothing else.
  TXLSWorkbook b5;
  b5.Sheets[0]->SetCellString(0, 0, u"abc");
  b5.SetVersion(xvExcel50);
  SaveFile(b5, dir / "b5.xls");
  std::vector<Rec> recs5 = Records(dir / "b5.xls");
  const Rec* label = First(recs5, BIFFRECID_LABEL);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Data, (std::vector<uint8_t>{0, 0, 0, 0, 15, 0, 3, 0, 'a', 'b', 'c'}));
}

// The RK form of a double, where one reads back to the same bits: the float
// form of x or of x * 100, else the 30-bit integer form of either (a whole
// number within 2^29, negative ones and fractions cut by the conversion
// among the traps); values from the format's arithmetic, worked out apart.
TEST(CellRecords, RKFormsOfDoubles) {
  const struct {
    double Value;
    bool Fits;
    uint32_t RK;
  } cases[] = {
      {3.0, true, 0x40080000},          {12.34, true, 0x40934801},       {-12.34, true, 0xC0934801},
      {0.3, true, 0x403E0001},          {-0.07, false, 0},               {536870911.0, true, 0x7FFFFFFE},
      {536870911.5, false, 0},          {536870912.5, false, 0},         {-536870912.0, true, 0xC1C00000},
      {-536870913.0, false, 0},         {123456789.0, true, 0x1D6F3456}, {-123456789.0, true, 0xE290CBAE},
      {-123456789.25, false, 0},        {4000000.07, true, 0x5F5E101F},  {-4000000.07, true, 0xA0A1EFE7},
      {4000000.5, true, 0x5F5E10CB},    {-4000000.5, true, 0xA0A1EF3B},  {-0.0, true, 0x80000000},
      {-0.5, true, 0xBFE00000},         {-0.01, true, 0xBFF00001},       {1234567.89, false, 0},
      {5368709.11, false, 0},           {1e15, false, 0},
  };
  for (const auto& c : cases) {
    uint32_t rk = 0;
    EXPECT_EQ(TSheet::TryRK(c.Value, rk), c.Fits) << c.Value;
    if (c.Fits) EXPECT_EQ(rk, c.RK) << c.Value;
  }
}

// Blank cells side by side in a row make one MULBLANK from BIFF5 on, a gap
// or another kind of cell ends the run, column 255 never joins one, and each
// blank is a BLANK record of its own in BIFF4.
TEST(CellRecords, BlankRunsEndAtGapsOtherCellsAndColumn255) {
  coretest::TempDir dir;
  for (TExcelVersion v : {xvExcel97, xvExcel50, xvExcel40}) {
    TXLSWorkbook wb;
    TSheet* s = wb.Sheets[0];
    for (int col : {0, 1, 2, 4, 6, 7, 252, 253, 254, 255}) s->AddBlank(col, 0, 15);
    s->SetCellFloat(5, 0, 1);
    s->AddBlank(255, 1, 15);
    s->AddBlank(254, 2, 15);
    s->AddBlank(255, 2, 15);
    s->AddBlank(0, 3, 15);
    s->AddBlank(1, 3, 15);
    wb.SetVersion(v);
    const std::string path = dir / ("blanks" + std::to_string(static_cast<int>(v)) + ".xls");
    SaveFile(wb, path);
    // Each record as row:first-last.
    std::vector<std::string> runs;
    for (const Rec& r : Records(path)) {
      if (r.Id != BIFFRECID_MULBLANK && r.Id != BIFFRECID_BLANK && r.Id != BIFFRECID_BLANK_2) continue;
      const std::string row = std::to_string(GetU16(&r.Data[0])) + ":";
      if (r.Id == BIFFRECID_MULBLANK)
        runs.push_back(row + std::to_string(GetU16(&r.Data[2])) + "-" +
                       std::to_string(GetU16(&r.Data[r.Data.size() - 2])));
      else
        runs.push_back(row + std::to_string(GetU16(&r.Data[2])));
    }
    const std::vector<std::string> expected =
        v == xvExcel40 ? std::vector<std::string>{"0:0", "0:1", "0:2", "0:4", "0:6", "0:7", "0:252", "0:253",
                                                  "0:254", "0:255", "1:255", "2:254", "2:255", "3:0", "3:1"}
                       : std::vector<std::string>{"0:0-2", "0:4", "0:6-7", "0:252-254", "0:255", "1:255", "2:254",
                                                  "2:255", "3:0-1"};
    EXPECT_EQ(runs, expected) << v;
  }
}

// An integer cell is written as the same double in a float cell is: the RK
// form its value takes (the float form where the double's low 32 bits are
// zero, else the 30-bit integer form) or NUMBER beyond both; xlrd reads each
// value back.
TEST(CellRecords, IntegerCellsTakeTheRecordsOfTheirDouble) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  const int32_t values[] = {0, 1, -1, 5, 100, 1 << 20, (1 << 21) + 1, 536870911, 536870912, -536870912, -536870913,
                            1 << 30, 123456789, 2147483600, INT32_MAX, INT32_MIN, -7};
  const int n = static_cast<int>(std::size(values));
  // One cell a row: the integer in row r, the same value as a float in row n + r.
  for (int r = 0; r < n; ++r) {
    s->SetCellInteger(0, r, values[r]);
    s->SetCellFloat(0, n + r, values[r]);
  }
  const std::string path = dir / "integers.xls";
  SaveFile(wb, path);
  std::map<int, const Rec*> rows;
  const std::vector<Rec> recs = Records(path);
  for (const Rec& r : recs)
    if (r.Id == BIFFRECID_RK_3 || r.Id == BIFFRECID_NUMBER) rows[GetU16(&r.Data[0])] = &r;
  for (int r = 0; r < n; ++r) {
    const Rec* integer = rows[r];
    const Rec* number = rows[n + r];
    ASSERT_TRUE(integer && number) << values[r];
    EXPECT_EQ(integer->Id, number->Id) << values[r];
    EXPECT_EQ(std::vector<uint8_t>(integer->Data.begin() + 2, integer->Data.end()),
              std::vector<uint8_t>(number->Data.begin() + 2, number->Data.end()))
        << values[r];
  }
  EXPECT_EQ(rows[0]->Id, BIFFRECID_RK_3);
  EXPECT_EQ(GetU32(&rows[2]->Data[6]), 0xBFF00000u) << "-1 in the float form";
  EXPECT_EQ(GetU32(&rows[6]->Data[6]), ((1u << 21) + 1) << 2 | 2) << "the integer form";
  EXPECT_EQ(rows[10]->Id, BIFFRECID_NUMBER) << "below -2^29, low bits set";
  EXPECT_EQ(GetU32(&rows[15]->Data[6]), 0xC1E00000u) << "-2^31 in the float form";
  std::string expect;
  for (int32_t v : values) expect += std::to_string(v) + "\n";
  expect += expect;
  EXPECT_EQ(Tool("/usr/bin/python3 -c \"import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                 "for r in range(s.nrows): print(int(s.cell_value(r, 0)))\" " + path),
            expect);
}

// Every double comes back with its bits through our reader and xlrd's; RK is
// used only where it is exact.
TEST(CellRecords, NumbersSurviveBitForBit) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  std::mt19937_64 rng(20261216);
  std::vector<double> values;
  const int rows = 1000, cols = 200;
  for (int i = 0; i < rows * cols; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = std::nextafter((int64_t(rng() % 2000001) - 1000000) / 100.0, (i & 8) ? 1e9 : -1e9); break;
      case 1: v = (int64_t(rng() % 2000001) - 1000000) / 100.0; break;
      case 2: {
        uint64_t bits = rng();
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v)) v = 1.0 / (i + 1);
        break;
      }
      default: v = double(int64_t(rng() % 1200000000) - 600000000); break;
    }
    values.push_back(v);
    s->SetCellFloat(i % cols, i / cols, v);
  }
  std::string path = dir / "numbers.xls";
  SaveFile(wb, path);
  TXLSWorkbook back;
  LoadFile(back, path);
  int mismatches = 0;
  for (int i = 0; i < rows * cols; ++i) {
    double got = back.Sheets[0]->GetCellFloat(i % cols, i / cols);
    if (std::memcmp(&got, &values[i], 8) != 0 && ++mismatches < 5)
      ADD_FAILURE() << "cell " << i << ": wrote " << Num(values[i]) << " read " << Num(got);
  }
  EXPECT_EQ(mismatches, 0);
  std::string verdict = XlrdVerdict(path, Listing(back));
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict.substr(0, 2000);
}

TEST(Encryption, PasswordWritesFilePassAndAnEncryptedStream) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  wb.Sheets[0]->SetCellString(0, 0, u"secret");
  wb.Sheets[0]->SetCellFloat(1, 0, 4.25);
  wb.Sheets.Add(0)->SetCellFloat(0, 0, 9);
  wb.Password = u"pw";
  std::string path = dir / "enc.xls";
  SaveFile(wb, path);
  std::vector<uint16_t> ids = Ids(Records(path));
  ASSERT_GE(ids.size(), 5u);
  EXPECT_EQ(ids[0], BIFFRECID_BOF);
  EXPECT_EQ(ids[1], BIFFRECID_FILEPASS);
  EXPECT_EQ(ids[2], 0x00E1);
  EXPECT_NE(Tool("/usr/bin/python3 -c \"import xlrd; xlrd.open_workbook('" + path + "')\"").find("Workbook is encrypted"),
            std::string::npos);
  // An independent decryption gives the values; so does our reader.
  Tool("msoffcrypto-tool -p pw " + path + " " + (dir / "plain.xls"));
  TXLSWorkbook back;
  back.Password = u"pw";
  LoadFile(back, path);
  EXPECT_EQ(back.Sheets[0]->GetCellString(0, 0), u"secret");
  std::string verdict = XlrdVerdict(dir / "plain.xls", Listing(back));
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
}

// An encrypted file of another program read and saved again with its
// password: decrypted by an independent tool, it holds the same cells.
TEST(Encryption, ForeignEncryptedFileSavedAgain) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  wb.Password = u"password1";
  LoadFile(wb, coretest::DataFile("lo-encrypted-blocks.xls"));
  std::string path = dir / "again.xls";
  SaveFile(wb, path);
  Tool("msoffcrypto-tool -p password1 " + path + " " + (dir / "plain.xls"));
  std::string verdict = XlrdVerdict(dir / "plain.xls", Listing(wb));
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict.substr(0, 1000);
}

TEST(Structure, BoundsheetOffsetsPointAtTheirSubstreamsAroundAChartSheet) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  wb.Sheets[0]->Position = 0;
  wb.Sheets[0]->SetCellFloat(0, 0, 1);
  TSheet* second = wb.Sheets.Add(0);
  second->Position = 2;
  second->SetCellFloat(0, 0, 2);
  TChartRecord& chart = *wb.ChartSheets.Add(u"Chart", 1).Root;
  chart.InsertRecord(-1, BIFFRECID_BOF, false, 16)->Data = {0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  chart.InsertRecord(-1, BIFFRECID_EOF, false, 0);
  wb.Workbook.SetSelectedTab(2);
  std::string path = dir / "chart.xls";
  SaveFile(wb, path);
  std::vector<Rec> recs = Records(path);
  std::map<int32_t, uint16_t> bofType;
  for (const Rec& r : recs)
    if (r.Id == BIFFRECID_BOF) bofType[r.Pos] = GetU16(&r.Data[2]);
  std::vector<std::pair<uint16_t, uint16_t>> sheets;  // option word type, BOF type at the offset
  for (const Rec& r : recs)
    if (r.Id == BIFFRECID_BOUNDSHEET) sheets.emplace_back(r.Data[5], bofType[static_cast<int32_t>(GetU32(r.Data.data()))]);
  EXPECT_EQ(sheets, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 0x10}, {2, 0x20}, {0, 0x10}}));
  // The selected tab counts the chart sheet: the second worksheet is selected.
  EXPECT_EQ(wb.Sheets[0]->Records.Window2()->GetWord(0) & 0x0200, 0);
  EXPECT_EQ(second->Records.Window2()->GetWord(0) & 0x0200, 0x0200);
  std::string got = Tool("/usr/bin/python3 -c \"import xlrd; b = xlrd.open_workbook('" + path +
                         "'); print([s.cell_value(0, 0) for s in b.sheets() if s.nrows])\"");
  EXPECT_NE(got.find("[1.0, 2.0]"), std::string::npos) << got;
}

// An Excel 5.0 workbook with a chart sheet, loaded and saved as Excel 5.0:
// the chart sheet keeps its 8-byte BOF and its records, and xlrd reads the
// workbook around it.
TEST(Structure, Biff5ChartSheetKeepsItsRecords) {
  auto rec = [](uint16_t id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(4 + body.size());
    PutU16(out.data(), id);
    PutU16(out.data() + 2, static_cast<uint16_t>(body.size()));
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
  };
  auto bof = [&](uint8_t type) { return rec(0x0809, {0x00, 0x05, type, 0x00, 0xBB, 0x0D, 0xCC, 0x07}); };
  std::vector<std::vector<uint8_t>> globals = {bof(0x05)};
  for (int i = 0; i < 16; ++i) globals.push_back(rec(0x00E0, std::vector<uint8_t>(16, 0)));
  globals.push_back(rec(0x0085, {0, 0, 0, 0, 0, 0x00, 4, 'D', 'a', 't', 'a'}));
  globals.push_back(rec(0x0085, {0, 0, 0, 0, 0, 0x02, 5, 'G', 'r', 'a', 'p', 'h'}));
  globals.push_back(rec(0x000A, {}));
  const std::vector<std::vector<uint8_t>> chart = {
      bof(0x20), rec(0x1001, {0, 0}), rec(0x1002, std::vector<uint8_t>(16, 0)), rec(0x1033, {}),
      rec(0x1032, {0, 0, 2, 0}), rec(0x1033, {}), rec(0x1007, {0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0x4D, 0}),
      rec(0x1034, {}), rec(0x1034, {}), rec(0x000A, {})};
  std::vector<uint8_t> stream;
  for (const auto& part : {globals, std::vector<std::vector<uint8_t>>{
                                        bof(0x10), rec(0x0203, {0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x40}),
                                        rec(0x000A, {})},
                           chart})
    for (const auto& r : part) stream.insert(stream.end(), r.begin(), r.end());
  TXLSWorkbook wb;
  LoadImage(wb, stream, false);
  ASSERT_EQ(wb.Version(), xvExcel50);
  ASSERT_EQ(wb.ChartSheets.Count(), 1);
  coretest::TempDir dir;
  SaveFile(wb, dir / "five.xls");
  std::vector<Rec> recs = Records(dir / "five.xls");
  std::vector<std::vector<uint8_t>> written;
  bool inChart = false;
  for (const Rec& r : recs) {
    if (r.Id == BIFFRECID_BOF) inChart = r.Data.size() >= 4 && GetU16(&r.Data[2]) == 0x20;
    if (inChart) written.push_back(rec(r.Id, r.Data));
    if (r.Id == BIFFRECID_EOF) inChart = false;
  }
  EXPECT_EQ(written, chart);
  std::string got = Tool("/usr/bin/python3 -c \"import xlrd; b = xlrd.open_workbook('" + (dir / "five.xls") +
                         "'); print(b.biff_version, b.sheet_names(), b.sheet_by_index(0).cell_value(0, 0))\"");
  EXPECT_EQ(got, "70 ['Data'] 42.0\n");  // xlrd's number for the Excel 5.0/95 layout
}

TEST(Protection, SheetProtectionSetWritesFeatureHeaderAndKeepsFileProtection) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  wb.Sheets[0]->SheetProtection = AllSheetProtections & ~0x0001;
  TSheet* plain = wb.Sheets.Add(0);
  SaveFile(wb, dir / "p.xls");
  std::vector<Rec> recs = Records(dir / "p.xls");
  int feat = 0;
  std::vector<uint16_t> protect;
  for (const Rec& r : recs) {
    if (r.Id == 0x0867) {
      ++feat;
      EXPECT_EQ(GetU16(&r.Data[19]), 0x7FFE);
    }
    if (r.Id == BIFFRECID_PROTECT) protect.push_back(GetU16(r.Data.data()));
  }
  EXPECT_EQ(feat, 1);
  EXPECT_EQ(protect, (std::vector<uint16_t>{0, 1, 0}));  // globals, first sheet, second sheet

  // A protected sheet of a file without the feature header stays protected.
  TXLSWorkbook back;
  LoadFile(back, dir / "p.xls");
  EXPECT_EQ(back.Sheets[0]->SheetProtection, 0x7FFE);
  EXPECT_EQ(back.Sheets[1]->SheetProtection, AllSheetProtections);
  back.Sheets[0]->SheetProtection = AllSheetProtections;
  SaveFile(back, dir / "q.xls");
  protect.clear();
  for (const Rec& r : Records(dir / "q.xls"))
    if (r.Id == BIFFRECID_PROTECT) protect.push_back(GetU16(r.Data.data()));
  EXPECT_EQ(protect, (std::vector<uint16_t>{0, 1, 0}));
  (void)plain;
}

// Saving into a stream for every version that can be written; the stream
// holds a workbook that loads back.
TEST(Structure, WritesIntoAStream) {
  for (TExcelVersion v : {xvExcel97, xvExcel50, xvExcel40}) {
    TXLSWorkbook wb;
    wb.Sheets[0]->SetCellString(1, 1, u"in a stream");
    wb.SetVersion(v);
    vcl::TMemoryStream ms;
    wb.WriteToStream(&ms);
    ASSERT_GT(ms.Size(), 4) << int(v);
    if (v == xvExcel40) {
      // A plain BIFF4 record stream; the stream reader takes compound files only.
      EXPECT_EQ(GetU16(ms.Memory()), BIFFRECID_BOF_4);
      continue;
    }
    ms.Seek(0, vcl::TSeekOrigin(0));
    TXLSWorkbook back;
    back.LoadFromStream(&ms);
    EXPECT_EQ(back.Version(), v);
    EXPECT_EQ(back.Sheets[0]->GetCellString(1, 1), u"in a stream") << int(v);
  }
}

// A pane without a split writes no PANE; the sheet keeps its own selection.
TEST(Structure, PaneWithoutSplitKeepsTheSheetSelection) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  wb.Sheets[0]->Pane.PaneType = ptFrozen;
  SaveFile(wb, dir / "s.xls");
  std::vector<uint16_t> ids = Ids(Records(dir / "s.xls"));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), BIFFRECID_SELECTION), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), BIFFRECID_PANE), 0);
}

TEST(Refusals, WritesThatCannotBeDoneLeaveNoFileAndKeepAnExistingOne) {
  coretest::TempDir dir;
  struct {
    TExcelVersion version;
    int sheets;
    const char* password;
    const char* message;
  } cases[] = {
      {xvExcel30, 1, "", "Can not write Excel 2.1/3.0 files"},
      {xvExcel21, 1, "", "Can not write Excel 2.1/3.0 files"},
      {xvExcel40, 2, "", "An Excel 4.0 file holds exactly one sheet"},
      {xvExcel40, 1, "pw", "Password-protected workbooks can only be saved in Excel 97 format"},
      {xvExcel50, 1, "pw", "Password-protected workbooks can only be saved in Excel 97 format"},
  };
  for (const auto& c : cases) {
    TXLSWorkbook wb;
    for (int i = 1; i < c.sheets; ++i) wb.Sheets.Add(0);
    wb.SetVersion(c.version);
    wb.Password = W(c.password);
    std::string path = dir / "refused.xls";
    EXPECT_EQ(ErrorOfSave(wb, path), c.message);
    EXPECT_FALSE(Exists(path)) << c.message;
  }
  // Rows past 16383 exist in BIFF8 only.
  for (TExcelVersion v : {xvExcel50, xvExcel40}) {
    TXLSWorkbook wb;
    wb.Sheets[0]->SetCellFloat(0, 16383, 1);
    wb.SetVersion(v);
    EXPECT_EQ(ErrorOfSave(wb, dir / "rows.xls"), "");
    wb.Sheets[0]->SetCellFloat(0, 16384, 1);
    EXPECT_EQ(ErrorOfSave(wb, dir / "rows2.xls"),
              std::string("Row 16385 of sheet 1 is past the last row (16384) of an Excel ") +
                  (v == xvExcel50 ? "5.0" : "4.0") + " file");
    EXPECT_FALSE(Exists(dir / "rows2.xls"));
  }

  // A write that fails half-way leaves the file that was there.
  std::string path = dir / "kept.xls";
  std::ofstream(path) << "old";
  TXLSWorkbook wb;
  wb.Sheets[0]->SetCellError(0, 0, cevNone);
  EXPECT_EQ(ErrorOfSave(wb, path), "Error on writing record # 1\rInvalid error value in cell 0:0");
  EXPECT_EQ(testsupport::ReadText(path), "old");
}

// A style of the user's that LibreOffice wrote in an Excel 97 file keeps its
// name in an Excel 5.0 and an Excel 4.0 copy, whose STYLE records hold 8-bit
// names (xlrd reads each).
TEST(VersionChange, StylesOfTheUserKeepTheirNames) {
  coretest::TempDir dir;
  std::ofstream(dir / "styled.fods")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:styles>"
         "<style:style style:name=\"\u00dcberschrift\" style:family=\"table-cell\" "
         "style:parent-style-name=\"Default\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
         "</office:styles><office:body><office:spreadsheet><table:table table:name=\"S\"><table:table-row>"
         "<table:table-cell table:style-name=\"\u00dcberschrift\" office:value-type=\"string\"><text:p>head"
         "</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
         "</office:document>\n";
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore --convert-to 'xls:MS Excel 97' " +
       "--outdir " + (dir / "lo") + " " + (dir / "styled.fods") + " >/dev/null 2>&1");
  auto styles = [](const std::string& file) {
    return Tool("/usr/bin/python3 -c \"import sys, xlrd; "
                "print(xlrd.open_workbook(sys.argv[1], formatting_info=True).style_name_map.get('\u00dcberschrift'))\" " +
                file);
  };
  const std::string original = styles(dir / "lo/styled.xls");
  ASSERT_EQ(original.substr(0, 4), "(0, ") << original;
  for (TExcelVersion v : {xvExcel50, xvExcel40}) {
    TXLSWorkbook wb;
    LoadFile(wb, dir / "lo/styled.xls");
    wb.SetVersion(v);
    SaveFile(wb, dir / "copy.xls");
    EXPECT_EQ(styles(dir / "copy.xls"), original) << v;
  }
}

// Texts longer than an Excel 5.0 or 4.0 record holds refuse the save, naming
// the cell, and leave the file that was there; texts that fit come back
// whole, and Excel 97 keeps the long ones (xlrd reads every copy).
TEST(Refusals, TextsTooLongForTheVersionAreNeverCut) {
  coretest::TempDir dir;
  const std::u16string fits(255, u'f'), longer = u"x" + std::u16string(299, u'y');
  auto names = [](const std::string& file) {
    return Tool("/usr/bin/python3 -c \"import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); s = b.sheet_by_index(0)\n"
                "print(len(b.user_name), [len(v) for v in s.row_values(0)])\" " + file);
  };
  for (TExcelVersion v : {xvExcel50, xvExcel40}) {
    SCOPED_TRACE(v);
    const std::string version = v == xvExcel50 ? "5.0" : "4.0";
    const std::string path = dir / "kept.xls";
    std::ofstream(path) << "old";
    TXLSWorkbook wb;
    TSheet* s = wb.Sheets[0];
    s->SetName(u"Long");
    s->SetCellString(0, 0, fits);
    wb.SetUserName(std::string(v == xvExcel50 ? 31 : 109, 'u'));
    wb.SetVersion(v);
    EXPECT_EQ(ErrorOfSave(wb, path), "");
    EXPECT_EQ(names(path), std::string(v == xvExcel50 ? "31" : "109") + " [255]\n");
    s->SetCellString(1, 0, longer);
    EXPECT_EQ(ErrorOfSave(wb, path), "The workbook can not be saved as Excel " + version +
                                         ": cell Long!B1: the text is longer than the 255 characters a cell holds");
    s->SetCellFormula(1, 0, "\"a\"");
    s->SetFormulaString(1, 0, longer);
    EXPECT_EQ(ErrorOfSave(wb, path), "The workbook can not be saved as Excel " + version +
                                         ": cell Long!B1: the text is longer than the 255 characters a cell holds");
    EXPECT_EQ(names(path), std::string(v == xvExcel50 ? "31" : "109") + " [255]\n") << "the saved file stays";
    wb.SetVersion(xvExcel97);
    EXPECT_EQ(ErrorOfSave(wb, dir / "whole.xls"), "");
    EXPECT_EQ(names(dir / "whole.xls"), std::string(v == xvExcel50 ? "31" : "109") + " [255, 300]\n");
  }
  TXLSWorkbook wb;
  wb.SetUserName(std::string(32, 'u'));
  wb.SetVersion(xvExcel50);
  EXPECT_EQ(ErrorOfSave(wb, dir / "name.xls"),
            "The workbook can not be saved as Excel 5.0: the user name: it is longer than the 31 characters the file holds");
  EXPECT_FALSE(Exists(dir / "name.xls"));
}

// An Excel 97 cell holds 32,767 characters of text: a longer text (a string
// cell or a formula's text result) refuses the save with the cell, its length
// and the bound, and leaves the file that was there; 32,767 come back whole
// (xlrd and LibreOffice read every character).
TEST(Refusals, Excel97TextsPastTheCellBoundAreNeverCut) {
  coretest::TempDir dir;
  const std::string path = dir / "long.xls";
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetName(u"Long");
  s->SetCellString(0, 0, std::u16string(32767, u'x'));
  s->SetCellString(0, 1, u"\u00e9" + std::u16string(32766, u'y'));
  EXPECT_EQ(ErrorOfSave(wb, path), "");
  auto lengths = [](const std::string& file) {
    return Tool("/usr/bin/python3 -c \"import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                "print([len(v) for v in s.col_values(0)])\" " + file);
  };
  EXPECT_EQ(lengths(path), "[32767, 32767]\n");
  const std::string lo = Tool("cd " + dir.path + " && HOME=" + dir.path +
                              " soffice --headless --convert-to csv long.xls > /dev/null 2>&1; "
                              "/usr/bin/python3 -c \"import csv; print([len(r[0]) for r in csv.reader(open('long.csv', encoding='latin-1'))])\"");
  EXPECT_EQ(lo, "[32767, 32767]\n");
  s->SetCellString(1, 3, std::u16string(40000, u'z'));
  EXPECT_EQ(ErrorOfSave(wb, path), "The workbook can not be saved as Excel 97: cell Long!B4: the text of 40000 characters "
                                   "is longer than the 32767 characters a cell holds");
  s->SetCellString(1, 3, u"short");
  s->SetCellFormula(2, 0, "\"a\"");
  s->SetFormulaString(2, 0, std::u16string(32768, u'f'));
  EXPECT_EQ(ErrorOfSave(wb, path), "The workbook can not be saved as Excel 97: cell Long!C1: the text of 32768 characters "
                                   "is longer than the 32767 characters a cell holds");
  EXPECT_EQ(lengths(path), "[32767, 32767]\n") << "the saved file stays";
}

// Gnumeric's Excel 5.0 user name of 30 characters, the most its record holds,
// comes back whole from a save as Excel 5.0 and as Excel 97.
TEST(UserName, LongestExcel5NameComesBackWhole) {
  coretest::TempDir dir;
  for (TExcelVersion v : {xvExcel50, xvExcel97}) {
    TXLSWorkbook wb;
    LoadFile(wb, coretest::DataFile("gnumeric-username30.xls"));
    EXPECT_EQ(wb.UserName(), "A user name of thirty letters.");
    wb.SetVersion(v);
    const std::string out = dir / "copy.xls";
    SaveFile(wb, out);
    EXPECT_EQ(Tool("/usr/bin/python3 -c \"import sys, xlrd; print(xlrd.open_workbook(sys.argv[1]).user_name)\" " + out),
              "A user name of thirty letters.\n")
        << v;
  }
}

TEST(Progress, ReportsFromZeroToHundred) {
  coretest::TempDir dir;
  TXLSWorkbook wb;
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 20; ++c) wb.Sheets[0]->SetCellFloat(c, r, r * c);
  std::vector<int> seen;
  wb.OnProgress = [&](void*, int v) { seen.push_back(v); };
  SaveFile(wb, dir / "p.xls");
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
}

}  // namespace

// Texts longer than a record go on in CONTINUE records; a surrogate pair
// (a character outside the 16-bit range) is never split between two, since
// readers decode each record's characters alone, whatever the parity at
// which the record ends: xlrd reads the shared strings of the copy, and
// Gnumeric a formula's text result (its STRING and CONTINUE records).
TEST(XLSWriter, LongTextsNeverSplitASurrogatePair) {
  std::u16string pairs;
  for (int i = 0; i < 5000; ++i) pairs += u"\U0001F600";
  coretest::TempDir dir;
  const std::string strings = dir / "strings.xls", results = dir / "results.xls";
  {
    TXLSWorkbook wb;
    wb.Sheets[0]->SetCellString(0, 0, u"a" + pairs);
    wb.Sheets[0]->SetCellString(0, 1, pairs);
    SaveFile(wb, strings);
  }
  {
    TXLSWorkbook wb;
    TSheet* sh = wb.Sheets[0];
    sh->SetCellFormula(0, 0, "\"x\"");
    sh->SetFormulaString(0, 0, u"a" + pairs);
    sh->SetCellFormula(0, 1, "\"y\"");
    sh->SetFormulaString(0, 1, pairs);
    sh->RecalcFormulas = false;
    SaveFile(wb, results);
  }
  EXPECT_EQ(coretest::RunShell("/usr/bin/python3 -c \"import sys, xlrd\n"
                               "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                               "p = chr(0x1F600) * 5000\n"
                               "print(s.cell_value(0, 0) == 'a' + p, s.cell_value(1, 0) == p)\" " +
                               strings + " 2>&1"),
            "True True\n");
  // Each STRING record's characters and each of its CONTINUE records' decode
  // alone (Python's strict UTF-16 decoder refuses half a pair), and together
  // they are the text.
  EXPECT_EQ(coretest::RunShell("/usr/bin/python3 -c \"import struct, sys, olefile\n"
                               "d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()\n"
                               "p, texts, last = 0, [], 0\n"
                               "while p + 4 <= len(d):\n"
                               "    i, n = struct.unpack('<HH', d[p:p + 4]); b = d[p + 4:p + 4 + n]; p += 4 + n\n"
                               "    if i == 0x207: texts.append(b[3:].decode('utf-16-le'))\n"
                               "    elif i == 0x3C and last == 0x207: texts[-1] += b[1:].decode('utf-16-le')\n"
                               "    if i != 0x3C: last = i\n"
                               "q = chr(0x1F600) * 5000\n"
                               "print(texts == ['a' + q, q])\" " +
                               results + " 2>&1"),
            "True\n");
}
