// Test support: a minimal workbook stream (globals with the records under test,
// one sheet) written to a temporary file and read back by xlrd through
// CellsXlrdCheck.py, whose lines the tests compare with the model.
#pragma once

#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "platform/cfb/CompoundFile.h"
#include "platform/testsupport/TestSupport.h"

namespace xls::test {

class TestWorkbook {
public:
  explicit TestWorkbook(TExcelVersion version) : FVersion(version) {}

  TRecordSink Globals() {
    return [this](uint16_t id, const std::vector<uint8_t>& body) { Put(FGlobals, id, body); };
  }
  TRecordSink Sheet() {
    return [this](uint16_t id, const std::vector<uint8_t>& body) { Put(FSheet, id, body); };
  }
  void Number(int row, int col, int xf) {
    TRecordWriter w;
    w.U16(row);
    w.U16(col);
    w.U16(xf);
    double v = row + col / 10.0;
    w.Bytes(&v, 8);
    Put(FSheet, 0x0203, w.Body);
  }

  std::vector<uint8_t> Stream() const {
    std::vector<uint8_t> out;
    Put(out, 0x0809, Bof(0x0005));
    if (FVersion == xvExcel50) Put(out, 0x0042, {0xE4, 0x04});
    out.insert(out.end(), FGlobals.begin(), FGlobals.end());
    TRecordWriter bs;
    bs.U32(0);
    bs.U16(0);
    bs.U8(1);
    if (FVersion == xvExcel97) bs.U8(0);
    bs.U8('S');
    size_t boundsheet = out.size() + 4;
    Put(out, 0x0085, bs.Body);
    Put(out, 0x000A, {});
    PutU32(out.data() + boundsheet, static_cast<uint32_t>(out.size()));
    Put(out, 0x0809, Bof(0x0010));
    out.insert(out.end(), FSheet.begin(), FSheet.end());
    Put(out, 0x000A, {});
    return out;
  }

  // The workbook as a compound file with its "Workbook" stream.
  void SaveCompound(const std::string& path) const {
    cfb::CompoundFile file;
    file.Root().CreateStream(u"Workbook").Data() = Stream();
    file.SaveToFile(path);
  }

  // xlrd's lines for this workbook; empty when the check could not run.
  std::string Xlrd() const {
    testsupport::ScratchDir dir;
    if (dir.path().empty()) return {};
    const std::string path = dir / "cells.xls";
    testsupport::WriteFile(path, Stream());
    return testsupport::RunShell("/usr/bin/python3 " + testsupport::SourcePath("engine/cells/tests/CellsXlrdCheck.py") + " " +
                                 path);
  }

private:
  std::vector<uint8_t> Bof(uint16_t type) const {
    TRecordWriter w;
    w.U16(FVersion == xvExcel97 ? 0x0600 : 0x0500);
    w.U16(type);
    w.U16(0x0DBB);
    w.U16(0x07CC);
    if (FVersion == xvExcel97) {
      w.U32(0);
      w.U32(0x0006);
    }
    return w.Body;
  }
  static void Put(std::vector<uint8_t>& out, uint16_t id, const std::vector<uint8_t>& body) {
    out.push_back(id & 0xFF);
    out.push_back(id >> 8);
    out.push_back(body.size() & 0xFF);
    out.push_back((body.size() >> 8) & 0xFF);
    out.insert(out.end(), body.begin(), body.end());
  }

  TExcelVersion FVersion;
  std::vector<uint8_t> FGlobals, FSheet;
};

// The lines of `text` that start with `prefix`.
inline std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    pos = end + 1;
  }
  return out;
}

}  // namespace xls::test
