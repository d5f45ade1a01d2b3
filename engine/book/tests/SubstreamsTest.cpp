// The substreams of a workbook through a load and a save: charts embedded in
// Excel 5.0 worksheets stay the sheets' objects, and a workbook read in part
// (a file cut short, a load that failed) saves as a file other programs open.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/book/tests/BookTestSupport.h"

using namespace xls;
using namespace booktest;

namespace {

std::string Tool(const std::string& cmd) { return coretest::RunShell(cmd); }

// Each worksheet substream's records from its first OBJ to the EOF of the
// last chart substream inside it, as "id:length:bytes" lines.
std::vector<std::string> EmbeddedCharts(const std::vector<Rec>& recs) {
  std::vector<std::string> out;
  std::string cur;
  size_t chartsEnd = 0;
  int depth = 0;
  for (const Rec& r : recs) {
    if (r.Id == 0x0809 && ++depth == 1) {
      cur.clear();
      chartsEnd = 0;
    }
    if (depth == 1 && r.Id == 0x005D && cur.empty()) cur = " ";
    if (!cur.empty()) {
      char head[16];
      std::snprintf(head, sizeof head, "%04X:%zu:", r.Id, r.Data.size());
      cur += head;
      for (uint8_t b : r.Data) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", b);
        cur += hex;
      }
      cur += "\n";
    }
    if (r.Id == 0x000A) {
      if (depth == 2) chartsEnd = cur.size();
      if (depth == 1 && chartsEnd > 0) out.push_back(cur.substr(0, chartsEnd));
      if (depth > 0) --depth;
    }
  }
  return out;
}

}  // namespace

// An Excel 5.0 workbook of three worksheets with charts embedded in the first
// two: the engine keeps the three sheets with their names and cells, no
// chart sheet, and its copy holds each chart (its OBJ and its substream) where
// the file had it; xlrd and Gnumeric read the copy's sheets and cells.
TEST(Substreams, ChartsInsideExcel5WorksheetsStayWithTheirSheets) {
  coretest::TempDir dir;
  const std::string src = coretest::DataFile("biff5-charts.xls"), out = dir / "out.xls";
  TXLSWorkbook wb;
  LoadFile(wb, src);
  ASSERT_EQ(wb.Version(), xvExcel50);
  ASSERT_EQ(wb.Sheets.Count(), 3);
  EXPECT_EQ(Utf8(wb.Sheets[0]->GetName()), "Alpha");
  EXPECT_EQ(Utf8(wb.Sheets[1]->GetName()), "Beta");
  EXPECT_EQ(Utf8(wb.Sheets[2]->GetName()), "Gamma");
  EXPECT_EQ(wb.ChartSheets.Count(), 0);
  EXPECT_EQ(Utf8(wb.Sheets[2]->GetCellString(0, 0)), "Gamma label");
  const std::string listing = Listing(wb);
  EXPECT_EQ(XlrdVerdict(src, listing).substr(0, 3), "OK ") << XlrdVerdict(src, listing);
  SaveFile(wb, out);
  EXPECT_EQ(XlrdVerdict(out, listing).substr(0, 3), "OK ") << XlrdVerdict(out, listing);
  const std::vector<std::string> before = EmbeddedCharts(Records(src)), after = EmbeddedCharts(Records(out));
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(after, before);
  // Gnumeric finds the three sheets and their cells.
  Tool("ssconvert -S " + out + " " + (dir / "g_%s.csv") + " >/dev/null 2>&1");
  EXPECT_EQ(Tool("head -2 " + (dir / "g_Gamma.csv")), "\"Gamma label\",\n3,3.5\n");
  EXPECT_EQ(Tool("sed -n 61p " + (dir / "g_Beta.csv") + " | cut -d, -f1-2"), "120,3601.5\n");
  // Read again, the copy gives the same workbook.
  TXLSWorkbook again;
  LoadFile(again, out);
  EXPECT_EQ(Listing(again), listing);
  SaveFile(again, dir / "again.xls");
  EXPECT_EQ(EmbeddedCharts(Records(dir / "again.xls")), before);
}

// Workbooks cut short at points all through their record stream (inside the
// globals, a sheet's cells, an embedded chart, in the middle of a record): a
// load that fails keeps what it read, and the save after it writes a file in
// which every substream ends with its EOF, which xlrd reads with the values
// the engine holds and Gnumeric and LibreOffice open.
TEST(Substreams, SaveAfterACutShortLoadWritesAWholeWorkbook) {
  coretest::TempDir dir;
  struct TSource {
    const char* File;
    const char16_t* Stream;
  };
  const TSource sources[] = {{"libreoffice-book.xls", u"Workbook"}, {"biff5-charts.xls", u"Book"}};
  std::vector<std::string> saved;
  for (const TSource& src : sources) {
    auto cf = cfb::CompoundFile::OpenFile(coretest::DataFile(src.File));
    ASSERT_TRUE(cf);
    cfb::Stream* s = cf->Root().OpenStream(src.Stream);
    ASSERT_TRUE(s) << src.File;
    const std::vector<uint8_t> full = s->Data();
    for (int k = 1; k <= 9; ++k) {
      // Cuts at tenths of the stream, 3 bytes off a record boundary.
      const size_t at = full.size() * k / 10 + 3;
      cfb::CompoundFile cut;
      cut.Root().CreateStream(src.Stream).Data().assign(full.begin(), full.begin() + at);
      const std::string name = std::string(src.File) + "-" + std::to_string(k);
      const std::string in = dir / (name + ".in.xls"), out = dir / (name + ".xls");
      cut.SaveToFile(in);
      TXLSWorkbook wb;
      testsupport::ErrorOf([&] { LoadFile(wb, in); });
      const std::string error = ErrorOfSave(wb, out);
      ASSERT_EQ(error, "") << name;
      const std::string verdict = XlrdVerdict(out, Listing(wb));
      EXPECT_EQ(verdict.substr(0, 3), "OK ") << name << ": " << verdict;
      // Every BOF has its EOF.
      int depth = 0;
      bool nested = true;
      for (const Rec& r : Records(out)) {
        if (r.Id == 0x0809) ++depth;
        if (r.Id == 0x000A) --depth;
        if (depth < 0) nested = false;
      }
      EXPECT_TRUE(nested && depth == 0) << name << ": " << depth;
      EXPECT_EQ(Tool("ssconvert " + out + " " + (dir / (name + ".csv")) + " >/dev/null 2>&1 && echo read"), "read\n")
          << name;
      saved.push_back(out);
    }
  }
  std::string files;
  for (const std::string& f : saved) files += " " + f;
  Tool("cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --norestore -env:UserInstallation=file://" +
       dir.path + "/lo-profile --convert-to csv --outdir " + (dir / "lo") + files + " >/dev/null 2>&1");
  for (const std::string& f : saved) {
    const std::string base = f.substr(f.rfind('/') + 1);
    EXPECT_EQ(Tool("test -f " + (dir / "lo") + "/" + base.substr(0, base.size() - 4) + ".csv && echo opened"),
              "opened\n")
        << base;
  }
}
