// Test support of the sheets and workbook tests: loading files and images,
// the listing of a loaded workbook that BookXlrdCheck.py compares with xlrd,
// and fixture generators that run the independent tools.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/book/XLSWorkbook.h"
#include "engine/core/tests/CoreTestSupport.h"
#include "engine/cells/tests/XlrdCheck.h"
#include "platform/win/Unicode.h"

namespace booktest {

using namespace xls;

inline std::string Utf8(const std::u16string& s) { return win::ToUtf8(s); }

inline std::string Esc(const std::u16string& s) {
  std::string out;
  for (char c : Utf8(s)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

inline std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The listing: one "sheet" line per sheet, then one line per cell value.
// withNames false leaves the names out (files before BIFF5 have none);
// withXF adds each cell's XF index.
inline std::string Listing(TXLSWorkbook& wb, bool withNames = true, bool withXF = false) {
  std::string out;
  for (int s = 0; s < wb.Sheets.Count(); ++s) {
    TSheet* sh = wb.Sheets[s];
    out += "sheet\t" + std::to_string(s) + "\t" + (withNames ? Esc(sh->GetName()) : "-") + "\t" +
           std::to_string(sh->Hidden) + "\n";
    sh->Cells.ResetIterator();
    while (TCell* c = sh->Cells.Next()) {
      std::string k, v;
      int col = c->Col(), row = c->Row();
      switch (c->Kind()) {
        case ckBlank: continue;
        case ckFloat: case ckInteger: k = "n"; v = Num(sh->GetCellFloat(col, row)); break;
        case ckString: k = "s"; v = Esc(sh->GetCellString(col, row)); break;
        case ckBoolean: k = "b"; v = sh->GetCellBoolean(col, row) ? "1" : "0"; break;
        case ckError: k = "e"; v = Utf8(sh->GetCellText(col, row)); break;
        case ckBooleanFormula: k = "f"; v = static_cast<TBooleanFormulaCell*>(c)->Result ? "1" : "0"; break;
        case ckNumberFormula: case ckArrayFormula: k = "f"; v = Num(sh->GetCellFloat(col, row)); break;
        default: k = "f"; v = Esc(sh->GetCellText(col, row)); break;
      }
      out += std::to_string(s) + "\t" + std::to_string(row) + "\t" + std::to_string(col) + "\t" + k + "\t" + v;
      if (withXF) out += "\t" + std::to_string(c->FormatIndex());
      out += "\n";
    }
  }
  return out;
}

// The lines a listing script printed for one file ("FILE: line"), without the file's name.
inline std::string ListingOf(const std::string& all, const std::string& file) {
  std::istringstream in(all);
  std::string line, out, prefix = file + ": ";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) out += line.substr(prefix.size()) + "\n";
  return out;
}

// xlrd's verdict on the listing: "OK <lines>" or the differences.
inline std::string XlrdVerdict(const std::string& path, const std::string& listing, bool withNames = true,
                               bool withXF = false) {
  coretest::TempDir dir;
  std::string list = dir / "listing.txt";
  std::ofstream(list) << listing;
  return coretest::RunShell("/usr/bin/python3 " + coretest::SourceDir() + "/engine/book/tests/BookXlrdCheck.py " + path +
                            (withNames ? "" : " --no-names") + (withXF ? " --xf" : "") + " < " + list + " 2>/dev/null");
}

inline void LoadFile(TXLSWorkbook& wb, const std::string& path) {
  wb.Filename = std::u16string(path.begin(), path.end());
  wb.Read();
}

inline void SaveFile(TXLSWorkbook& wb, const std::string& path) {
  wb.Filename = std::u16string(path.begin(), path.end());
  wb.Write();
}

// The message of a failed save, "" when the file was written.
inline std::string ErrorOfSave(TXLSWorkbook& wb, const std::string& path) {
  return testsupport::ErrorOf([&] { SaveFile(wb, path); });
}

// Loads a BIFF8 or BIFF5 record stream wrapped in a compound file image.
inline void LoadImage(TXLSWorkbook& wb, const std::vector<uint8_t>& stream, bool biff8 = true) {
  cfb::CompoundFile file;
  file.Root().CreateStream(biff8 ? u"Workbook" : u"Book").Data() = stream;
  vcl::TMemoryStream ms(file.Save());
  wb.LoadFromStream(&ms);
}

inline std::string ErrorOf(TXLSWorkbook& wb, const std::vector<uint8_t>& stream) {
  return testsupport::ErrorOf([&] { LoadImage(wb, stream); });
}

struct Rec {
  uint16_t Id;
  std::vector<uint8_t> Data;
  int32_t Pos;
};

// The records of a written file's record stream (compound or plain).
inline std::vector<Rec> Records(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (cfb::CompoundFile::IsStorageFile(path)) {
    auto cf = cfb::CompoundFile::OpenFile(path);
    cfb::Stream* s = cf->Root().OpenStream(u"Workbook");
    if (!s) s = cf->Root().OpenStream(u"Book");
    if (s) bytes = s->Data();
  } else {
    bytes = testsupport::ReadFile(path);
  }
  std::vector<Rec> out;
  for (size_t p = 0; p + 4 <= bytes.size();) {
    uint16_t id = GetU16(&bytes[p]), len = GetU16(&bytes[p + 2]);
    if (p + 4 + len > bytes.size() || (id == 0 && len == 0)) break;  // the stream's padding
    out.push_back({id, {bytes.begin() + p + 4, bytes.begin() + p + 4 + len}, static_cast<int32_t>(p)});
    p += 4 + len;
  }
  return out;
}

inline std::vector<uint16_t> Ids(const std::vector<Rec>& recs) {
  std::vector<uint16_t> ids;
  for (const Rec& r : recs) ids.push_back(r.Id);
  return ids;
}

inline const Rec* First(const std::vector<Rec>& recs, uint16_t id) {
  for (const Rec& r : recs)
    if (r.Id == id) return &r;
  return nullptr;
}

// npm xlsx's reading of a workbook's formulas: one line per formula cell
// (cell, formula text, cached value) and per defined name (name, reference),
// sorted. With `withSheets` a cell line names the cell's sheet and a name line
// gives the name's sheet index and its whole reference; without, the sheet
// is left out of both.
inline std::string NpmFormulaLines(const coretest::TempDir& dir, const std::string& path,
                                   bool withSheets) {
  std::ofstream(dir / "formulas.js") << R"(
const XLSX = require(process.argv[2] + '/xlsx');
const withSheets = process.argv[4] === 'sheets';
const wb = XLSX.readFile(process.argv[3], {cellFormula: true});
const out = [];
for (const n of wb.SheetNames) {
  const ws = wb.Sheets[n];
  for (const k of Object.keys(ws))
    if (k[0] !== '!' && ws[k].f !== undefined)
      out.push((withSheets ? n + '!' : '') + k + '\t' + ws[k].f + '\t' + ws[k].v);
}
for (const d of ((wb.Workbook || {}).Names || []))
  out.push('name\t' + d.Name + '\t' +
           (withSheets ? d.Sheet + '\t' + d.Ref : d.Ref.replace(/^.*!/, '')));
console.log(out.sort().join('\n'));
)";
  return coretest::RunShell("node " + (dir / "formulas.js") + " " + coretest::NodeModules() + " " +
                            path + (withSheets ? " sheets" : " plain") + " 2>&1");
}

}  // namespace booktest
