// Workbook reader tests: files of every version written by other programs
// against xlrd, formulas with their following records, damaged input.
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "engine/core/BIFFRecs.h"
#include "engine/book/tests/BookTestSupport.h"

using namespace xls;
using namespace booktest;

namespace {

std::string Tool(const std::string& cmd) { return coretest::RunShell(cmd); }

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

const char* kXlwtScript = R"(
import sys, xlwt
wb = xlwt.Workbook(encoding='utf-8')
s = wb.add_sheet('Data')
s.write(0, 0, 1.5); s.write(0, 1, 'hello'); s.write(0, 2, True); s.write(1, 0, 42)
s.write(1, 1, 'plain' if len(sys.argv) > 2 else u'\u00dcn\u00efc\u00f8d\u00e9 \u2603'); s.write(3, 0, -1e-300); s.write(3, 3, 123456789012)
s.write(4, 0, 0.1 + 0.2); s.write(4, 1, xlwt.Formula('A1*2'))
s.write_merge(5, 6, 0, 2, 'merged')
h = wb.add_sheet('Hidden'); h.write(0, 0, 'h'); h.visibility = 1
t = wb.add_sheet('Third')
for i in range(300): t.write(i, i % 256, i * 0.1)
t.write(300, 255, 'last column')
wb.save(sys.argv[1])
)";

const char* kNpmScript = R"(
const XLSX = require(process.argv[2] + '/tools/npm/node_modules/xlsx');
const t = process.argv[3];
const wb = XLSX.utils.book_new();
const ws = XLSX.utils.aoa_to_sheet([[1.5, 'text', true, -7], [42, 'caf\u00e9', false, 1e-7], [null, 'x', 3.25, 1e20]]);
ws['E1'] = {t: 'e', v: 7}; ws['!ref'] = 'A1:E3';
XLSX.utils.book_append_sheet(wb, ws, 'First');
if (t === 'biff5' || t === 'biff8') XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['second', 2]]), 'Second');
XLSX.writeFile(wb, process.argv[4], {bookType: t});
)";

struct FileCase {
  const char* Name;
  const char* Tool;     // how the fixture is made
  const char* Arg;      // npm book type or ssconvert exporter
  TExcelVersion Version;
  bool Names;  // BIFF5 and later name their sheets
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.Name; }

class ForeignFiles : public ::testing::TestWithParam<FileCase> {};

// Every value of every sheet equals xlrd's reading of the same file.
TEST_P(ForeignFiles, EveryCellEqualsXlrd) {
  const FileCase& c = GetParam();
  coretest::TempDir dir;
  std::string path = dir / "book.xls";
  std::string tool = c.Tool;
  if (tool == "fixture") {
    path = coretest::DataFile(c.Arg);
  } else if (tool == "npm") {
    std::ofstream(dir / "gen.js") << kNpmScript;
    Tool("node " + (dir / "gen.js") + " " + coretest::SourceDir() + " " + c.Arg + " " + path);
  } else {
    std::ofstream(dir / "gen.py") << kXlwtScript;
    std::string xlwt = tool == "xlwt" ? path : dir / "xlwt.xls";
    // Gnumeric marks its BIFF5 files as UTF-16 (code page 1200), which xlrd
    // cannot read back for non-ASCII text: that source stays ASCII.
    Tool("/usr/bin/python3 " + (dir / "gen.py") + " " + xlwt + (std::string(c.Arg).find("biff7") == std::string::npos ? "" : " ascii"));
    if (tool == "ssconvert")
      Tool("ssconvert --export-type=" + std::string(c.Arg) + " " + xlwt + " " + path + " >/dev/null 2>&1");
  }
  ASSERT_TRUE(Exists(path)) << c.Name << ": the generator wrote no file";
  TXLSWorkbook wb;
  LoadFile(wb, path);
  EXPECT_EQ(wb.Version(), c.Version);
  if (c.Version <= xvExcel40) {
    // Files before BIFF5 end at their first EOF and name their one sheet "Sheet1".
    ASSERT_EQ(wb.Sheets.Count(), 1);
    EXPECT_EQ(wb.Sheets[0]->GetName(), u"Sheet1");
  }
  if (c.Version == xvExcel21) {
    TSheet* s = wb.Sheets[0];
    s->Cells.ResetIterator();
    while (TCell* cell = s->Cells.Next()) EXPECT_EQ(cell->FormatIndex(), 15) << "BIFF2 cells use XF 15";
  }
  // XF indexes are compared from BIFF5 on; xlrd makes up XFs for older cells.
  const bool xf = c.Version >= xvExcel50;
  std::string verdict = XlrdVerdict(path, Listing(wb, c.Names, xf), c.Names, xf);
  EXPECT_EQ(verdict.substr(0, 3), "OK ") << c.Name << "\n" << verdict;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ForeignFiles,
    ::testing::Values(FileCase{"xlwt", "xlwt", "", xvExcel97, true},
                      FileCase{"gnumeric_biff8", "ssconvert", "Gnumeric_Excel:excel_biff8", xvExcel97, true},
                      FileCase{"gnumeric_biff5", "ssconvert", "Gnumeric_Excel:excel_biff7", xvExcel50, true},
                      FileCase{"npm_biff2", "npm", "biff2", xvExcel21, false},
                      FileCase{"npm_biff3", "npm", "biff3", xvExcel30, false},
                      FileCase{"npm_biff4", "npm", "biff4", xvExcel40, false},
                      FileCase{"npm_biff5", "npm", "biff5", xvExcel50, true},
                      FileCase{"npm_biff8", "npm", "biff8", xvExcel97, true},
                      FileCase{"libreoffice", "fixture", "libreoffice-book.xls", xvExcel97, true},
                      FileCase{"libreoffice_drawings", "fixture", "../../../drawing/tests/data/lo-drawings.xls", xvExcel97, true},
                      FileCase{"libreoffice_sheet_parts", "fixture", "sheetparts-lo.xls", xvExcel97, true},
                      FileCase{"gnumeric_sheet_parts", "fixture", "sheetparts-gnumeric.xls", xvExcel97, true},
                      FileCase{"libreoffice_kept_records", "fixture", "writer-kept-records.xls", xvExcel97, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A formula filled down over 1000 rows is one SHRFMLA group; every cell keeps
// the group's tokens and its own cached result. The array formula's cells
// carry the ARRAY record, the first with continuation 0 and the others 1.
TEST(ReaderFormulas, SharedAndArrayFormulasKeepTheirResults) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("libreoffice-book.xls"));
  TSheet* filled = wb.Sheets[0];
  for (int row = 0; row < 1000; ++row) {
    ASSERT_EQ(filled->GetCellKind(1, row), ckNumberFormula) << row;
    EXPECT_EQ(filled->GetFormulaNumber(1, row), 2.0 * (row + 1)) << row;
    auto* f = static_cast<TFormulaCell*>(filled->GetCell(1, row));
    EXPECT_GT(f->TokenLength, 0u);
    EXPECT_NE(f->Data[0], 0x01) << "the shared tokens replace the ptgExp token";
  }
  TSheet* mixed = wb.Sheets[1];
  const double results[] = {20, 30, 0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(mixed->GetCellKind(0, 2 + i), ckArrayFormula);
    auto* a = static_cast<TArrayFormulaCell*>(mixed->GetCell(0, 2 + i));
    EXPECT_EQ(a->Continuation, i == 0 ? 0 : 1);
    EXPECT_GE(a->ArraySize(), 6u);
    EXPECT_EQ(mixed->GetCellFloat(0, 2 + i), results[i]);
    EXPECT_EQ(mixed->GetCellDateTime(0, 2 + i), 0) << "date-time reads no array results";
  }
  // Formula texts equal those npm xlsx reads from the same file.
  coretest::TempDir dir;
  std::ofstream(dir / "f.js") << "const X = require(process.argv[2] + '/tools/npm/node_modules/xlsx');\n"
                                 "const wb = X.readFile(process.argv[3], {cellFormula: true});\n"
                                 "const out = [];\n"
                                 "for (let r = 1; r <= 1000; ++r) out.push(wb.Sheets['Filled']['B' + r].f);\n"
                                 "const m = wb.Sheets['Mixed'];\n"
                                 "out.push(m['A3'].f, m['B3'].f, m['D2'].f);\n"
                                 "console.log(out.join('\\n'));\n";
  std::string theirs = Tool("node " + (dir / "f.js") + " " + coretest::SourceDir() + " " +
                            coretest::DataFile("libreoffice-book.xls"));
  std::string ours;
  for (int row = 0; row < 1000; ++row) ours += Utf8(filled->FormulaText(1, row)) + "\n";
  ours += Utf8(mixed->FormulaText(0, 2)) + "\n" + Utf8(mixed->FormulaText(1, 2)) + "\n" +
          Utf8(mixed->FormulaText(3, 1)) + "\n";
  std::istringstream a(ours), b(theirs);
  std::string la, lb;
  int line = 0;
  while (std::getline(a, la) && std::getline(b, lb)) {
    ++line;
    if (la != lb) {
      ADD_FAILURE() << "formula " << line << ": engine " << la << ", npm xlsx " << lb;
      break;
    }
  }
  EXPECT_EQ(line, 1003);
  EXPECT_EQ(mixed->GetCellKind(3, 1), ckErrorFormula);
  EXPECT_EQ(mixed->GetCellText(3, 1), u"#DIV/0!");
  EXPECT_EQ(mixed->MergedCells.Count(), 1);
  EXPECT_EQ(wb.Sheets[2]->GetName(), u"\u00dcnicode");
}

// Calculating the loaded sheets gives again the results LibreOffice stored.
TEST(ReaderFormulas, CalculationReproducesTheStoredResults) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("libreoffice-book.xls"));
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet* s = wb.Sheets[i];
    std::vector<std::tuple<int, int, std::u16string>> before;
    s->Cells.ResetIterator();
    while (TCell* c = s->Cells.Next())
      if (c->IsFormula()) before.emplace_back(c->Col(), c->Row(), s->GetCellText(c->Col(), c->Row()));
    s->Calculate();
    for (auto& [col, row, text] : before) {
      // LibreOffice stores 0 as the result of the text formula B3 of "Mixed".
      if (i == 1 && col == 1 && row == 2) {
        EXPECT_EQ(text, u"0");
        EXPECT_EQ(s->GetFormulaString(col, row), u"ab");
        continue;
      }
      EXPECT_EQ(s->GetCellText(col, row), text) << i << ":" << col << ":" << row;
    }
  }
}

// ---- Hand-made record streams ------------------------------------------------------

std::vector<uint8_t> Rec(uint16_t id, std::vector<uint8_t> body) {
  std::vector<uint8_t> out{uint8_t(id), uint8_t(id >> 8), uint8_t(body.size()), uint8_t(body.size() >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> Cell(uint16_t row, uint16_t col, uint16_t xf, std::vector<uint8_t> tail) {
  std::vector<uint8_t> b{uint8_t(row), uint8_t(row >> 8), uint8_t(col), uint8_t(col >> 8), uint8_t(xf), uint8_t(xf >> 8)};
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

std::vector<uint8_t> Formula(uint16_t row, uint16_t col, std::vector<uint8_t> result, uint16_t options,
                             std::vector<uint8_t> tokens) {
  std::vector<uint8_t> tail = result;
  tail.push_back(uint8_t(options));
  tail.push_back(uint8_t(options >> 8));
  tail.insert(tail.end(), {0, 0, 0, 0, uint8_t(tokens.size()), uint8_t(tokens.size() >> 8)});
  tail.insert(tail.end(), tokens.begin(), tokens.end());
  return Cell(row, col, 15, tail);
}

const std::vector<uint8_t> kStringResult{0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// A FILEPASS of the standard RC4 form (type 1, version 1.1) with a zero salt and verifier.
std::vector<uint8_t> Rc4FilePass() {
  std::vector<uint8_t> d(54, 0);
  d[0] = d[2] = d[4] = 1;
  return d;
}

// Globals with 16 XFs and one BOUNDSHEET, then one sheet with the given records.
std::vector<uint8_t> Book(const std::vector<std::vector<uint8_t>>& sheetRecords,
                          const std::vector<std::vector<uint8_t>>& globals = {}) {
  auto bof = [](uint16_t type) {
    return Rec(0x0809, {0x00, 0x06, uint8_t(type), uint8_t(type >> 8), 0xBB, 0x0D, 0xCC, 0x07, 0, 0, 0, 0, 6, 0, 0, 0});
  };
  std::vector<uint8_t> s = bof(0x0005);
  for (auto& g : globals) s.insert(s.end(), g.begin(), g.end());
  for (int i = 0; i < 16; ++i) {
    auto xf = Rec(0x00E0, std::vector<uint8_t>(20, 0));
    s.insert(s.end(), xf.begin(), xf.end());
  }
  auto bs = Rec(0x0085, {0, 0, 0, 0, 0, 0, 2, 0, 'S', 'x'});
  s.insert(s.end(), bs.begin(), bs.end());
  auto eof = Rec(0x000A, {});
  s.insert(s.end(), eof.begin(), eof.end());
  auto sb = bof(0x0010);
  s.insert(s.end(), sb.begin(), sb.end());
  for (auto& r : sheetRecords) s.insert(s.end(), r.begin(), r.end());
  s.insert(s.end(), eof.begin(), eof.end());
  return s;
}

TEST(ReaderRecords, StringResultsTakeTheFollowingStringRecordOnly) {
  TXLSWorkbook wb;
  std::vector<uint8_t> ref{0x1E, 0x01, 0x00};  // ptgInt 1
  LoadImage(wb, Book({Rec(0x0006, Formula(0, 0, kStringResult, 0, ref)),
                      Rec(0x0207, {3, 0, 1, 0x41, 0x00, 0x03, 0x26, 0x42, 0x00}),  // "A☃B" as UTF-16
                      Rec(0x0006, Formula(1, 0, kStringResult, 0, ref)),
                      Rec(0x0203, Cell(5, 5, 15, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F})),
                      Rec(0x0006, Formula(2, 0, {1, 0, 1, 0, 0, 0, 0xFF, 0xFF}, 0, ref)),
                      Rec(0x0006, Formula(3, 0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 0, {}))}));
  TSheet* s = wb.Sheets[0];
  EXPECT_EQ(s->GetName(), u"Sx");
  ASSERT_EQ(s->GetCellKind(0, 0), ckStringFormula);
  EXPECT_EQ(s->GetFormulaString(0, 0), u"A\u2603B") << "the result keeps its UTF-16 text";
  EXPECT_EQ(s->GetCellKind(0, 1), ckNone) << "no STRING record, no cell";
  EXPECT_EQ(s->GetCellFloat(5, 5), 1.0) << "the record after it is read normally";
  EXPECT_TRUE(s->GetFormulaBoolean(0, 2));
  EXPECT_EQ(s->GetCellKind(0, 3), ckNone) << "a formula without tokens gives no cell";
}

// Counts and columns taken from the file never reach past the record or the sheet.
TEST(ReaderRecords, CraftedCountsStayInsideTheRecordAndTheSheet) {
  TXLSWorkbook wb;
  LoadImage(wb, Book({
                    // MULRK from column 254 with three entries: the third would be column 256.
                    Rec(0x00BD, {1, 0, 254, 0, 15, 0, 0x02, 0, 0, 0, 15, 0, 0x06, 0, 0, 0, 15, 0, 0x0A, 0, 0, 0,
                                 0, 1}),
                    // LABEL claiming 60000 characters with four present.
                    Rec(0x0204, Cell(2, 0, 15, {0x60, 0xEA, 0, 'a', 'b', 'c', 'd'})),
                    // BIFF8 LABEL of 16-bit text with an odd byte left over.
                    Rec(0x0204, Cell(3, 0, 15, {9, 0, 1, 'x', 0, 'y'})),
                    // MULBLANK running past column 255.
                    Rec(0x00BE, {4, 0, 255, 0, 15, 0, 15, 0, 255, 0}),
                }));
  TSheet* s = wb.Sheets[0];
  EXPECT_EQ(s->GetCellFloat(254, 1), DecodeRK(0x00000002));
  EXPECT_EQ(s->GetCellFloat(255, 1), DecodeRK(0x00000006));
  EXPECT_EQ(s->GetCellKind(0, 1), ckNone) << "column 256 must not wrap to column 0";
  EXPECT_EQ(s->GetCellString(0, 2), u"abcd");
  EXPECT_EQ(s->GetCellString(0, 3), u"x");
  EXPECT_EQ(s->GetCellKind(255, 4), ckBlank);
  EXPECT_EQ(s->GetCellKind(0, 4), ckNone);
}

// The cells of a MULRK or MULBLANK that do not all go after the last cell of
// their row are stored one by one: a cell already at a column is replaced
// (the record's XF with it), the others go to their place in the row.
TEST(ReaderRecords, RunsOfCellsAmongTheCellsOfTheirRow) {
  // MULRK: row, first column, (XF, RK) per cell, last column; integers as RK.
  auto mulrk = [](uint16_t row, uint16_t first, uint16_t xf, std::vector<int> values) {
    std::vector<uint8_t> b{uint8_t(row), uint8_t(row >> 8), uint8_t(first), 0};
    for (int v : values) {
      uint32_t rk = static_cast<uint32_t>(v) << 2 | 2;
      b.insert(b.end(), {uint8_t(xf), 0, uint8_t(rk), uint8_t(rk >> 8), uint8_t(rk >> 16), uint8_t(rk >> 24)});
    }
    b.insert(b.end(), {uint8_t(first + values.size() - 1), 0});
    return Rec(0x00BD, b);
  };
  auto rk = [](uint16_t row, uint16_t col, uint16_t xf, int v) {
    uint32_t r = static_cast<uint32_t>(v) << 2 | 2;
    return Rec(0x027E, Cell(row, col, xf, {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t(r >> 24)}));
  };
  TXLSWorkbook wb;
  LoadImage(wb, Book({
                    // Row 0: a run over a cell already there and past it.
                    rk(0, 3, 15, 9), mulrk(0, 1, 14, {1, 2, 3, 4}),
                    // Row 1: a run after the row's last cell, then a cell within it.
                    mulrk(1, 0, 15, {1, 2}), mulrk(1, 2, 15, {3, 4}), rk(1, 1, 14, 7),
                    // Row 2: blanks before a blank already there, then numbers over it.
                    Rec(0x0201, Cell(2, 5, 15, {})), Rec(0x00BE, {2, 0, 2, 0, 14, 0, 14, 0, 3, 0}),
                    mulrk(2, 5, 14, {5, 6}),
                    // Row 3: a run before the row's only cell.
                    rk(3, 9, 15, 9), mulrk(3, 0, 15, {1, 2}),
                }));
  TSheet* s = wb.Sheets[0];
  struct Expected {
    int Col, Row;
    TCellKind Kind;
    double Value;
    int XF;
  };
  const Expected expected[] = {
      {1, 0, ckFloat, 1, 14},  {2, 0, ckFloat, 2, 14}, {3, 0, ckFloat, 3, 14}, {4, 0, ckFloat, 4, 14},
      {0, 1, ckFloat, 1, 15},  {1, 1, ckFloat, 7, 14}, {2, 1, ckFloat, 3, 15}, {3, 1, ckFloat, 4, 15},
      {2, 2, ckBlank, 0, 14},  {3, 2, ckBlank, 0, 14}, {5, 2, ckFloat, 5, 14}, {6, 2, ckFloat, 6, 14},
      {0, 3, ckFloat, 1, 15},  {1, 3, ckFloat, 2, 15}, {9, 3, ckFloat, 9, 15},
  };
  // The walk in row order gives exactly these cells, in this order.
  s->Cells.ResetIterator();
  size_t n = 0;
  while (TCell* c = s->Cells.Next()) {
    ASSERT_LT(n, std::size(expected)) << "an extra cell at " << c->Col() << ":" << c->Row();
    const Expected& e = expected[n++];
    EXPECT_EQ(c->Col(), e.Col) << n;
    EXPECT_EQ(c->Row(), e.Row) << n;
    EXPECT_EQ(c->Kind(), e.Kind) << e.Col << ":" << e.Row;
    EXPECT_EQ(c->FormatIndex(), e.XF) << e.Col << ":" << e.Row;
    if (e.Kind == ckFloat) {
      EXPECT_EQ(s->GetCellFloat(e.Col, e.Row), e.Value) << e.Col << ":" << e.Row;
    }
  }
  EXPECT_EQ(n, std::size(expected));
  s->Cells.CalcDimensions();
  EXPECT_EQ(s->Cells.FirstCol, 0);
  EXPECT_EQ(s->Cells.LastCol, 9);
  EXPECT_EQ(s->Cells.FirstRow, 0);
  EXPECT_EQ(s->Cells.LastRow, 3);
}

// BIFF5 LABEL: an option byte of 1 means 16-bit text (read within the
// record), any byte but 0 and 1 is the first character of 8-bit text.
TEST(ReaderRecords, Biff5LabelOptionByte) {
  TXLSWorkbook wb;
  cfb::CompoundFile file;
  auto stream = Book({Rec(0x0204, Cell(0, 0, 15, {2, 0, 1, 'A', 0, 'B', 0})),
                      Rec(0x0204, Cell(1, 0, 15, {3, 0, 'x', 'y', 'z'})),
                      Rec(0x0204, Cell(2, 0, 15, {9, 0, 1, 'Q', 0, 'R'}))});
  // The BOFs name BIFF5.
  for (size_t p = 0; p + 6 <= stream.size(); p += 4 + GetU16(&stream[p + 2]))
    if (GetU16(&stream[p]) == 0x0809) stream[p + 5] = 0x05;
  LoadImage(wb, stream, false);
  ASSERT_EQ(wb.Version(), xvExcel50);
  TSheet* s = wb.Sheets[0];
  EXPECT_EQ(s->GetCellString(0, 0), u"AB");
  EXPECT_EQ(s->GetCellString(0, 1), u"xyz");
  EXPECT_EQ(s->GetCellString(0, 2), u"Q");
}

TEST(ReaderRecords, DamagedFilesGiveTheReadersMessages) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Stream;
    std::string Expected;  // start of the text after the record prefix
  };
  std::vector<uint8_t> badId = Book({Rec(0x8001, {1, 2, 3})});
  const Case cases[] = {
      {"placeholder id", badId, "Bad record in file"},
      {"FILEPASS type 0", Book({}, {Rec(0x002F, {0, 0, 0, 0})}), "File encrypted with non-standard key. French?"},
      {"FILEPASS type 2", Book({}, {Rec(0x002F, {2, 0, 1, 0, 1, 0})}), "Can not read file, unknown type of encryption."},
      {"CryptoAPI", Book({}, {Rec(0x002F, {1, 0, 2, 0, 2, 0})}), "Can not read file, unknown type of encryption."},
      {"no password", Book({}, {Rec(0x002F, Rc4FilePass())}),
       "File is encrypted. Password required."},
      {"SST index", Book({Rec(0x00FD, Cell(0, 0, 15, {5, 0, 0, 0}))}), "Read error at "},
      {"SHRFMLA after string", Book({Rec(0x0006, Formula(0, 0, kStringResult, 0, {0x1E, 1, 0})),
                                     Rec(0x04BC, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}),
       "Unxepected SHRFMLA"},
      {"unreadable shared tokens", Book({Rec(0x0006, Formula(0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0x08, {0x01, 0, 0, 0, 0})),
                                         Rec(0x04BC, {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0x1E, 5, 0, 0xFF})}),
       "Unknown ptg[FF] in Shared Formula"},
      {"short NUMBER", Book({Rec(0x0203, {0, 0, 0, 0})}), "NUMBER record is too short"},
      // The sheet's parts read what follows their first record themselves.
      {"DVAL without its DV", Book({Rec(0x01B2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}),
                                     Rec(0x000A, {})}),
       "Excpected record missing: DV"},
      {"short HLINK", Book({Rec(0x01B8, {0, 0, 0, 0, 0, 0, 0, 0})}), "HLINK record is too short"},
      {"short AUTOFILTERINFO", Book({Rec(0x009D, {0})}), "AUTOFILTERINFO record is too short"},
  };
  for (const Case& c : cases) {
    TXLSWorkbook wb;
    std::string msg = ErrorOf(wb, c.Stream);
    ASSERT_EQ(msg.rfind("Error on reading record # ", 0), 0u) << c.What << ": " << msg;
    size_t cr = msg.find('\r');
    ASSERT_NE(cr, std::string::npos) << c.What;
    EXPECT_EQ(msg.substr(cr + 1, c.Expected.size()), c.Expected) << c.What << ": " << msg;
    // A failed load still leaves a usable workbook: setters find the default XF.
    wb.Sheets[0]->SetCellFloat(0, 0, 1);
    EXPECT_EQ(wb.Sheets[0]->GetCellFloat(0, 0), 1);
  }
  // The prefix names the record count, the identifier and the stream position.
  TXLSWorkbook wb;
  std::string msg = ErrorOf(wb, badId);
  unsigned count = 0, id = 0, pos = 0;
  ASSERT_EQ(std::sscanf(msg.c_str(), "Error on reading record # %u, %4X Offs: %8X", &count, &id, &pos), 3) << msg;
  EXPECT_EQ(count, 20u) << "twenty records stand before it";
  EXPECT_EQ(id, 0x8001u);
  EXPECT_EQ(pos, static_cast<unsigned>(badId.size() - 4 - 3)) << "the position after the bad record's header";
}

// The texts of a row are taken in runs of LABELSST records: a load reads the
// same cells, keeps the same records and fails with the same message at the
// same record as a load that reports its progress, whose every record passes
// through the record loop one by one. The runs cross the block pool's hearing
// every 4,096 records and are cut by other records and by damaged ones.
TEST(ReaderRecords, RunsOfTextCellsReadAsTheirRecordsOneByOne) {
  // Three strings: "a", "bc", "d".
  const auto sst = Rec(0x00FC, {3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 'a', 2, 0, 0, 'b', 'c', 1, 0, 0, 'd'});
  auto sheet = [](int bad, bool shortRecord) {
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 5000; ++i) {
      const auto row = static_cast<uint16_t>(i / 200), col = static_cast<uint16_t>(i % 200);
      if (i % 150 == 149) {
        records.push_back(Rec(0x027E, Cell(row, col, 15, {0x02, 0, 0, 0})));
        continue;
      }
      // Now and then a text goes before its row's last cell.
      const uint16_t at = col >= 3 && i % 97 == 5 ? static_cast<uint16_t>(col - 3) : col;
      const auto index = static_cast<uint8_t>(i == bad ? 7 : i % 3);
      auto body = Cell(row, at, static_cast<uint16_t>(14 + i % 2), {index, 0, 0, 0});
      if (i == bad && shortRecord) body.resize(8);
      records.push_back(Rec(0x00FD, body));
    }
    return records;
  };
  struct Case {
    const char* What;
    int Bad;  // the sheet's record that is damaged, -1 for none
    bool Short;
  };
  const Case cases[] = {
      {"whole", -1, false},          {"second of a run", 1, false},  {"index past the runs' hearing", 4200, false},
      {"short in a run", 3001, true}, {"first after a number", 150, false},
  };
  for (const Case& c : cases) {
    const auto stream = Book(sheet(c.Bad, c.Short), {sst});
    std::string listing[2], message[2];
    std::vector<uint8_t> saved[2];
    for (int reported = 0; reported < 2; ++reported) {
      TXLSWorkbook wb;
      if (reported) wb.OnProgress = [](void*, int) {};
      message[reported] = ErrorOf(wb, stream);
      listing[reported] = Listing(wb, true, true);
      vcl::TMemoryStream ms;
      wb.WriteToStream(&ms);
      saved[reported] = ms.Bytes();
    }
    EXPECT_EQ(message[0], message[1]) << c.What;
    EXPECT_EQ(c.Bad < 0, message[0].empty()) << c.What << ": " << message[0];
    EXPECT_EQ(listing[0], listing[1]) << c.What;
    EXPECT_TRUE(saved[0] == saved[1]) << c.What;
    if (c.Bad < 0) {
      EXPECT_NE(listing[0].find("0\t24\t199\ts\tbc\t15\n"), std::string::npos) << "the last text is there";
    }
  }
  // The count in the message is that of the records before the damaged one:
  // the globals' 20 (the SST among them), the sheet's BOF and the sheet's 4,200.
  TXLSWorkbook wb;
  const std::string msg = ErrorOf(wb, Book(sheet(4200, false), {sst}));
  unsigned count = 0, id = 0, pos = 0;
  ASSERT_EQ(std::sscanf(msg.c_str(), "Error on reading record # %u, %4X Offs: %8X", &count, &id, &pos), 3) << msg;
  EXPECT_EQ(count, 4221u);
  EXPECT_EQ(id, 0x00FDu);
}

// An encrypted file reads with the right password as xlrd reads the copy that
// msoffcrypto-tool decrypts; a wrong one is refused.
TEST(ReaderEncryption, PasswordsOfEncryptedFiles) {
  std::string path = coretest::DataFile("lo-encrypted-blocks.xls");
  coretest::TempDir dir;
  std::string plain = dir / "plain.xls";
  coretest::RunShell("msoffcrypto-tool -p password1 " + path + " " + plain);
  ASSERT_TRUE(Exists(plain));
  {
    TXLSWorkbook wb;
    wb.Password = u"password1";
    LoadFile(wb, path);
    EXPECT_EQ(XlrdVerdict(plain, Listing(wb)).substr(0, 3), "OK ");
  }
  {
    TXLSWorkbook wb;
    wb.OnPassword = [](void*, std::u16string& pw) { pw = u"Gr\u00fc\u00dfe\u20ac2026"; };
    LoadFile(wb, coretest::DataFile("lo-encrypted-unicode.xls"));
    EXPECT_EQ(wb.Sheets[0]->GetCellString(0, 0), u"secret");
  }
  const std::pair<const char16_t*, const char*> cases[] = {{u"wrong", "\rInvalid password"},
                                                            {u"", "\rFile is encrypted. Password required."}};
  for (auto [pw, expected] : cases) {
    TXLSWorkbook wb;
    wb.Password = pw;
    try {
      LoadFile(wb, path);
      ADD_FAILURE() << "loaded with a wrong password";
    } catch (const EXLSError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

TEST(ReaderRecords, PasswordHandlerIsAskedAndAnEmptyAnswerRefused) {
  TXLSWorkbook wb;
  bool asked = false;
  wb.OnPassword = [&](void*, std::u16string& pw) {
    asked = true;
    pw.clear();
  };
  std::string msg = ErrorOf(wb, Book({}, {Rec(0x002F, Rc4FilePass())}));
  EXPECT_TRUE(asked);
  EXPECT_NE(msg.find("\rPassword is missing."), std::string::npos) << msg;
}

TEST(ReaderRecords, FontsKeepTheirFileIndexesAndUserViewsAreDropped) {
  std::vector<std::vector<uint8_t>> globals;
  for (int i = 0; i < 6; ++i) globals.push_back(Rec(0x0031, {200, 0, 0, 0, 0xFF, 0x7F, 0x90, 1, 0, 0, 0, 0, 0, 0, 1, 0, 'A'}));
  globals.push_back(Rec(0x01AA, std::vector<uint8_t>(10, 0)));
  globals.push_back(Rec(0x0012, {1, 0}));  // skipped inside the user view
  globals.push_back(Rec(0x01AB, {1, 0}));
  TXLSWorkbook wb;
  LoadImage(wb, Book({}, globals));
  EXPECT_EQ(wb.Fonts.Count(), 7);
  EXPECT_TRUE(wb.Fonts[4]->Filler);
  for (int i = 0; i < wb.Records.Count(); ++i) {
    TRecordBlock* r = wb.Records.GetRec(i);
    if (r) {
      EXPECT_NE(r->RecID(), 0x01AA);
    }
  }
}

// Print settings, panes and selections go to the sheet's objects, which
// agree with xlrd's reading of the same file.
TEST(ReaderRecords, PrintSettingsAndPanesReachTheSheet) {
  coretest::TempDir dir;
  std::string path = dir / "print.xls";
  std::ofstream(dir / "p.py") << "import sys, xlwt\n"
                                 "w = xlwt.Workbook(); s = w.add_sheet('P'); s.write(0, 0, 1)\n"
                                 "s.header_str = b'Head &P'; s.left_margin = 1.25; s.bottom_margin = 0.5\n"
                                 "s.horz_page_breaks = [(10, 0, 255), (20, 0, 255)]; s.vert_page_breaks = [(3, 0, 65535)]\n"
                                 "s.panes_frozen = True; s.horz_split_pos = 2; s.vert_split_pos = 1\n"
                                 "w.save(sys.argv[1])\n";
  Tool("/usr/bin/python3 " + (dir / "p.py") + " " + path);
  std::string xlrd = Tool("/usr/bin/python3 -c \"import xlrd; s = xlrd.open_workbook('" + path +
                          "', formatting_info=True).sheet_by_index(0); print(s.horizontal_page_breaks, "
                          "s.vertical_page_breaks, s.horz_split_pos, s.vert_split_pos, s.panes_are_frozen)\"");
  TXLSWorkbook wb;
  LoadFile(wb, path);
  TSheet* s = wb.Sheets[0];
  EXPECT_EQ(s->PrintSettings.Header, u"Head &P");
  EXPECT_EQ(s->PrintSettings.MarginLeft, 1.25);
  EXPECT_EQ(s->PrintSettings.MarginBottom, 0.5);
  std::string ours = "[";
  for (int i = 0; i < s->PrintSettings.HorizPagebreaks.Count(); ++i) {
    const auto& b = s->PrintSettings.HorizPagebreaks[i];
    ours += std::string(i ? ", " : "") + "(" + std::to_string(b.Row + 1) + ", " + std::to_string(b.Col1 + 1) + ", " +
            std::to_string(b.Col2 + 1) + ")";
  }
  ours += "] [";
  for (int i = 0; i < s->PrintSettings.VertPagebreaks.Count(); ++i) {
    const auto& b = s->PrintSettings.VertPagebreaks[i];
    ours += std::string(i ? ", " : "") + "(" + std::to_string(b.Col + 1) + ", " + std::to_string(b.Row1 + 1) + ", " +
            std::to_string(b.Row2 + 1) + ")";
  }
  ours += "] " + std::to_string(s->Pane.SplitRowY) + " " + std::to_string(s->Pane.SplitColX) + " " +
          ((s->Options() & soFrozenPanes) ? "1" : "0") + "\n";
  EXPECT_EQ(ours, xlrd);
}

// BIFF8 drawings, their objects and notes go to the sheet's drawing and the
// drawing group to the picture store; none of their records stays verbatim.
TEST(ReaderRecords, DrawingsReachTheDrawingLayer) {
  TXLSWorkbook wb;
  LoadFile(wb, coretest::DataFile("../../../drawing/tests/data/lo-drawings.xls"));
  int shapes = 0;
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet* s = wb.Sheets[i];
    shapes += s->Drawing->GetShapeCount();
    for (int r = 0; r < s->Records.Count(); ++r) {
      TRecordBlock* b = s->Records.GetRec(r);
      if (!b) continue;
      EXPECT_NE(b->RecID(), BIFFRECID_MSODRAWING) << i;
      EXPECT_NE(b->RecID(), BIFFRECID_OBJ) << i;
      EXPECT_NE(b->RecID(), BIFFRECID_NOTE) << i;
    }
  }
  EXPECT_GT(shapes, 0);
  EXPECT_TRUE(wb.MSOPictures.HasData());
  // Shapes follow rows inserted above them.
  TSheet* s = wb.Sheets[0];
  std::vector<TShape*> all, top;
  s->Drawing->GetShapesInArea(all, 0, 0, 255, 65535);
  ASSERT_FALSE(all.empty());
  s->InsertRows(0, 500);
  s->Drawing->GetShapesInArea(top, 0, 0, 255, 499);
  EXPECT_TRUE(top.empty());
  all.clear();
  s->Drawing->GetShapesInArea(all, 0, 500, 255, 65535);
  EXPECT_FALSE(all.empty());
}

// BIFF8 defined names and link tables go to the formula handler: formulas
// through other sheets and names decode as npm xlsx reads them.
TEST(ReaderRecords, NamesAndLinkTablesReachTheFormulaHandler) {
  coretest::TempDir dir;
  std::string path = dir / "links.xls";
  Tool("/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); a = w.add_sheet('Data'); a.write(0, 0, 21); "
       "b = w.add_sheet('Use'); b.write(0, 0, xlwt.Formula('Data!A1*2')); b.write(1, 0, xlwt.Formula('SUM(Data!A1:A3)')); "
       "w.save('" + path + "')\"");
  std::ofstream(dir / "f.js") << "const X = require(process.argv[2] + '/tools/npm/node_modules/xlsx');\n"
                                 "const s = X.readFile(process.argv[3], {cellFormula: true}).Sheets['Use'];\n"
                                 "console.log(s['A1'].f + '|' + s['A2'].f);\n";
  std::string theirs = Tool("node " + (dir / "f.js") + " " + coretest::SourceDir() + " " + path);
  TXLSWorkbook wb;
  LoadFile(wb, path);
  EXPECT_GT(wb.FormulaHandler()->ExternalNames().ExtSheetCount(), 0);
  TSheet* use = wb.Sheets[1];
  EXPECT_EQ(Utf8(use->FormulaText(0, 0)) + "|" + Utf8(use->FormulaText(0, 1)) + "\n", theirs);
  use->Calculate();
  EXPECT_EQ(use->GetFormulaNumber(0, 0), 42);
  for (int r = 0; r < wb.Records.Count(); ++r)
    if (TRecordBlock* b = wb.Records.GetRec(r)) {
      EXPECT_NE(b->RecID(), 0x0017) << "EXTERNSHEET kept verbatim";
      EXPECT_NE(b->RecID(), 0x01AE) << "SUPBOOK kept verbatim";
    }
  TXLSWorkbook kept;
  LoadFile(kept, coretest::DataFile("writer-kept-records.xls"));
  EXPECT_GT(kept.FormulaHandler()->InternalNames().Count(), 0);
}

TEST(ReaderRecords, SheetNamesVisibilityAndPositionsFollowTheBoundSheets) {
  coretest::TempDir dir;
  std::string path = dir / "three.xls";
  Tool("/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); [w.add_sheet(n) for n in ('One', 'Two', 'Three')]; "
       "w.get_sheet(1).visibility = 1; w.save('" + path + "')\"");
  TXLSWorkbook wb;
  LoadFile(wb, path);
  ASSERT_EQ(wb.Sheets.Count(), 3);
  const char16_t* names[] = {u"One", u"Two", u"Three"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(wb.Sheets[i]->GetName(), names[i]);
    EXPECT_EQ(wb.Sheets[i]->Position, i);
    EXPECT_EQ(wb.Sheets[i]->Hidden, i == 1 ? hsHidden : hsVisible);
    EXPECT_EQ(wb.Sheets[i]->Loaded, 1);
  }
  EXPECT_EQ(XlrdVerdict(path, Listing(wb)).substr(0, 3), "OK ");
}

}  // namespace
