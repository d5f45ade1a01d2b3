// The Xtra through the in-process host: class table and registration, the
// error convention, cell coordinates, the error log, and that every instance
// gives back all host memory and values.
#include "host/InProcessHost.h"
#include "platform/testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

using host::Value;

namespace {

std::string XtraPath() { return std::string(std::getenv("XTRA_DIR")) + "/qevXLS.so"; }
std::string DataPath(const char* name) { return testsupport::SourcePath(std::string("qevxls/tests/data/") + name); }
using testsupport::ReadText;

bool SameGuid(const HostGuid& a, const HostGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr HostGuid kTxls = HOST_GUID(0x3B8A4CF4, 0x7DFC, 0x4FC4, 0xBC, 0xCC, 0xD1, 0x41, 0x4A, 0x97, 0xC0, 0x6C);
constexpr HostGuid kRegister = HOST_GUID(0xD0345C6B, 0x9D16, 0x4EE1, 0xAE, 0xD3, 0x21, 0xF6, 0x31, 0x7A, 0x1C, 0xC2);

class QevXlsHost : public ::testing::Test {
protected:
  explicit QevXlsHost(host::HostOptions options = {}) : h(options) {}
  void SetUp() override {
    x = &h.Load(XtraPath());
    fBlocks = h.LiveBlocks();
    fValues = h.LiveValues();
  }
  void TearDown() override {
    EXPECT_EQ(h.LiveBlocks(), fBlocks) << "host blocks left behind";
    EXPECT_EQ(h.LiveValues(), fValues) << "host values left behind";
    for (const std::string& f : h.Faults()) ADD_FAILURE() << "host fault: " << f;
  }
  host::Host h;
  host::Xtra* x = nullptr;

private:
  size_t fBlocks = 0, fValues = 0;
};

class QevXlsProjector : public QevXlsHost {
protected:
  static host::HostOptions Projector() {
    host::HostOptions o;
    o.runMode = "Projector";
    return o;
  }
  QevXlsProjector() : QevXlsHost(Projector()) {}
};

}  // namespace

TEST_F(QevXlsHost, ClassTableRegistrationAndMethodTable) {
  const auto& table = x->ClassTable();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_TRUE(SameGuid(table[0].classId, kTxls));
  EXPECT_TRUE(SameGuid(table[2].classId, kRegister));
  EXPECT_EQ(x->MsgTable(), ReadText(DataPath("msgtable.txt")));
  EXPECT_EQ(x->MsgTable().find('\r'), std::string::npos);
  bool sawSafe = false;
  for (const auto& e : x->Registrations())
    if (const host::DictEntry* safe = e.Find("safeForShockwave")) {
      sawSafe = true;
      ASSERT_FALSE(safe->data.empty());
      for (uint8_t b : safe->data) EXPECT_EQ(b, 0) << "must not play in a web movie";
    }
  EXPECT_TRUE(sawSafe);
}

TEST_F(QevXlsHost, NewInstanceHasNoActiveSheet) {
  host::Object o = x->New();
  EXPECT_TRUE(o.Call("getCellString", {Value::Int(1), Value::Int(1)}).IsVoid());
  EXPECT_EQ(o.Call("isNoError").AsInt(), 0);
  EXPECT_EQ(o.Call("errorMsg").AsString(), "List index out of bounds (-1)");
  // search keeps outside the convention: no value, no error.
  EXPECT_TRUE(o.Call("search", {Value::Str("a")}).IsVoid());
  EXPECT_EQ(o.Call("isNoError").AsInt(), 1);
  o.Call("setActiveSheet", {Value::Int(1)});
  EXPECT_EQ(o.Call("isNoError").AsInt(), 1);
  EXPECT_EQ(o.Call("errorMsg").AsString(), "");
  for (const char* m : {"firstCol", "lastCol", "firstRow", "lastRow"}) EXPECT_EQ(o.Call(m).AsInt(), 1) << m;
  EXPECT_EQ(o.Call("getSheetName").AsString(), "Sheet1");
  const Value v = o.Call("xtraVersion");
  ASSERT_EQ(v.Count(), 10);
  const char* names[] = {"FileType",     "CompanyName",    "FileDescription", "FileVersion", "InternalName",
                         "LegalCopyRight", "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v.PropAt(i + 1).SymbolName(), names[i]);
  EXPECT_EQ(v.Prop("FileType").AsString(), "SO File");
  EXPECT_EQ(v.Prop("InternalName").AsString(), "qevXLS");
}

// A host that does not answer the value interface: the methods that build
// lists and property lists give no value, and nothing crashes.
TEST_F(QevXlsHost, HostWithoutValueInterfaceGetsNoValue) {
  host::Object o = x->New();
  o.Call("loadFromFile", {Value::Str(DataPath("book-xlwt.xls"))});
  ASSERT_EQ(o.Call("isNoError").AsInt(), 1) << o.Call("errorMsg").AsString();
  h.RefuseInterface(IID_IMoaMmValue);
  EXPECT_TRUE(o.Call("xtraVersion").IsVoid());
  EXPECT_TRUE(o.Call("search", {Value::Str("Hello")}).IsVoid());
  EXPECT_TRUE(o.Call("GetCellDateTime", {Value::Int(1), Value::Int(4)}).IsVoid());
  h.RefuseInterface(IID_IMoaMmValue, false);
  EXPECT_EQ(o.Call("xtraVersion").Count(), 10);
  EXPECT_EQ(o.Call("search", {Value::Str("Hello")}).Count(), 1);
  EXPECT_EQ(o.Call("GetCellDateTime", {Value::Int(1), Value::Int(4)}).Prop("year").AsInt(), 2024);
}

// Coordinates outside the sheet reach the engine's check and become the
// last error; nothing is written anywhere else.
TEST_F(QevXlsHost, CoordinatesOutsideTheSheetAreErrors) {
  host::Object o = x->New();
  o.Call("setActiveSheet", {Value::Int(1)});
  const std::pair<int, int> bad[] = {{0, 1}, {1, 0}, {-1, 5}, {257, 1}, {1, 65537}, {-2147483647, 1}, {INT32_MIN, 1}, {1, INT32_MIN}};
  for (const auto& [c, r] : bad) {
    o.Call("setCellString", {Value::Int(c), Value::Int(r), Value::Str("bad")});
    EXPECT_EQ(o.Call("isNoError").AsInt(), 0) << c << "," << r;
    EXPECT_NE(o.Call("errorMsg").AsString().find("out of range"), std::string::npos);
    o.Call("SetCellInteger", {Value::Int(c), Value::Int(r), Value::Int(1)});
    EXPECT_EQ(o.Call("isNoError").AsInt(), 0);
  }
  EXPECT_EQ(o.Call("lastRow").AsInt(), 1);
  EXPECT_EQ(o.Call("search", {Value::Str("bad")}).Count(), 0);
  o.Call("setCellString", {Value::Int(256), Value::Int(65536), Value::Str("corner")});
  EXPECT_EQ(o.Call("getCellString", {Value::Int(256), Value::Int(65536)}).AsString(), "corner");
  EXPECT_EQ(o.Call("lastCol").AsInt(), 256);
  EXPECT_EQ(o.Call("lastRow").AsInt(), 65536);
  o.Call("setActiveSheet", {Value::Int(2)});
  o.Call("lastRow");
  EXPECT_EQ(o.Call("errorMsg").AsString(), "List index out of bounds (1)");
  o.Call("setActiveSheet", {Value::Int(INT32_MIN)});
  o.Call("lastRow");
  EXPECT_EQ(o.Call("errorMsg").AsString(), "List index out of bounds (-2147483648)");
}

TEST_F(QevXlsHost, CellKindsAndConversions) {
  host::Object o = x->New();
  o.Call("setActiveSheet", {Value::Int(1)});
  o.Call("SetCellDouble", {Value::Int(1), Value::Int(1), Value::Float(2.5)});
  o.Call("SetCellDouble", {Value::Int(2), Value::Int(1), Value::Float(3.5)});
  EXPECT_EQ(o.Call("GetCellInteger", {Value::Int(1), Value::Int(1)}).AsInt(), 2);
  EXPECT_EQ(o.Call("GetCellInteger", {Value::Int(2), Value::Int(1)}).AsInt(), 4);
  o.Call("SetCellBoolean", {Value::Int(1), Value::Int(2), Value::Int(5)});
  EXPECT_EQ(o.Call("GetCellBoolean", {Value::Int(1), Value::Int(2)}).AsInt(), 1);
  EXPECT_EQ(o.Call("getCellString", {Value::Int(1), Value::Int(2)}).AsString(), "TRUE");
  o.Call("setCellString", {Value::Int(1), Value::Int(3), Value::Str("text")});
  EXPECT_TRUE(o.Call("GetCellBoolean", {Value::Int(1), Value::Int(3)}).IsVoid());
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Cell is missing/is of wrong type");
  EXPECT_EQ(o.Call("GetCellDouble", {Value::Int(1), Value::Int(3)}).AsFloat(), 0.0);
  EXPECT_EQ(o.Call("getCellUTFString", {Value::Int(1), Value::Int(1)}).AsString(), "");
  EXPECT_EQ(o.Call("getCellString", {Value::Int(1), Value::Int(1)}).AsString(), "2.5");
  o.Call("setCellUTFString", {Value::Int(3), Value::Int(3), Value::Str("\xC5\x81\xC3\xB3" "d\xC5\xBA \xE4\xB8\xAD")});
  EXPECT_EQ(o.Call("getCellUTFString", {Value::Int(3), Value::Int(3)}).AsString(), "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE4\xB8\xAD");
  EXPECT_EQ(o.Call("getCellString", {Value::Int(3), Value::Int(3)}).AsString(), "?\xF3" "d? ?");
  EXPECT_EQ(o.Call("getCellAnsiString", {Value::Int(3), Value::Int(3), Value::Int(1250)}).AsString(), "\xA3\xF3" "d\x9F ?");
  EXPECT_EQ(o.Call("getCellAnsiString", {Value::Int(3), Value::Int(3), Value::Int(65001)}).AsString(), "");
  o.Call("setCellString", {Value::Int(4), Value::Int(4), Value::Str("\xE9t\xE9")});  // code-page text
  EXPECT_EQ(o.Call("getCellUTFString", {Value::Int(4), Value::Int(4)}).AsString(), "\xC3\xA9t\xC3\xA9");
}

TEST_F(QevXlsHost, DateTimes) {
  host::Object o = x->New();
  o.Call("setActiveSheet", {Value::Int(1)});
  const Value empty = o.Call("GetCellDateTime", {Value::Int(9), Value::Int(9)});
  EXPECT_EQ(empty.Print(), "[#year: 1899, #month: 12, #day: 30, #hour: 0, #minute: 0, #second: 0]");
  auto when = [](int y, int mo, int d, int h, int mi, int s) {
    return Value::PropList({{"year", Value::Int(y)}, {"month", Value::Int(mo)}, {"day", Value::Int(d)},
                            {"hour", Value::Int(h)}, {"minute", Value::Int(mi)}, {"second", Value::Int(s)}});
  };
  o.Call("SetCellDateTime", {Value::Int(1), Value::Int(1), when(2024, 2, 30, 0, 0, 0)});
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Invalid argument to date encode");
  o.Call("SetCellDateTime", {Value::Int(1), Value::Int(1), when(2024, 2, 29, 24, 0, 0)});
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Invalid argument to time encode");
  o.Call("SetCellDateTime", {Value::Int(1), Value::Int(1), when(2024, 2, 29, 13, 5, 7)});
  EXPECT_EQ(o.Call("GetCellDateTime", {Value::Int(1), Value::Int(1)}).Print(),
            "[#year: 2024, #month: 2, #day: 29, #hour: 13, #minute: 5, #second: 7]");
  o.Call("SetFormatDateTime", {Value::Str("yyyy-mm-dd hh:nn:ss")});
  EXPECT_EQ(o.Call("GetCellDateTimeStr", {Value::Int(1), Value::Int(1)}).AsString(), "2024-02-29 13:05:07");
  o.Call("SetCellDateTimeStr", {Value::Int(1), Value::Int(2), Value::Str("3/4/2025 10:11:12")});
  EXPECT_EQ(o.Call("GetCellDateTimeStr", {Value::Int(1), Value::Int(2)}).AsString(), "2025-03-04 10:11:12");
  o.Call("SetCellDateTimeStr", {Value::Int(1), Value::Int(2), Value::Str("soon")});
  EXPECT_EQ(o.Call("errorMsg").AsString(), "'soon' is not a valid date and time");
}

TEST_F(QevXlsHost, RowsColumnsAndSearch) {
  host::Object o = x->New();
  o.Call("setActiveSheet", {Value::Int(1)});
  o.Call("setCellString", {Value::Int(3), Value::Int(5), Value::Str("x")});
  EXPECT_EQ(o.Call("lastRow").AsInt(), 5);
  EXPECT_EQ(o.Call("firstCol").AsInt(), 3);
  o.Call("setCellString", {Value::Int(2), Value::Int(7), Value::Str("xABy")});
  o.Call("setCellString", {Value::Int(2), Value::Int(6), Value::Str("cab")});
  o.Call("setCellString", {Value::Int(3), Value::Int(6), Value::Str("AB")});
  EXPECT_EQ(o.Call("search", {Value::Str("ab")}).Print(),
            "[[#column: 2, #row: 6], [#column: 2, #row: 7], [#column: 3, #row: 6]]");
  EXPECT_EQ(o.Call("search", {Value::Str("")}).Print(), "[]");
  // Accented letters of the ANSI page match without case too.
  o.Call("setCellString", {Value::Int(4), Value::Int(6), Value::Str("Caf\xe9")});
  EXPECT_EQ(o.Call("search", {Value::Str("F\xc9")}).Print(), "[[#column: 4, #row: 6]]");
  o.Call("DeleteRow", {Value::Int(5), Value::Int(3)});
  EXPECT_EQ(o.Call("isNoError").AsInt(), 1);
  EXPECT_EQ(o.Call("lastRow").AsInt(), 7);
  o.Call("InsertRow", {Value::Int(1), Value::Int(2)});
  EXPECT_EQ(o.Call("getCellString", {Value::Int(3), Value::Int(7)}).AsString(), "x");
  o.Call("InsertCol", {Value::Int(1), Value::Int(1)});
  EXPECT_EQ(o.Call("getCellString", {Value::Int(4), Value::Int(7)}).AsString(), "x");
  o.Call("DeleteCol", {Value::Int(1), Value::Int(1)});
  EXPECT_EQ(o.Call("getCellString", {Value::Int(3), Value::Int(7)}).AsString(), "x");
  // From row 0 to far beyond: everything from the first row to the last used row.
  o.Call("DeleteRow", {Value::Int(0), Value::Int(100000)});
  EXPECT_EQ(o.Call("isNoError").AsInt(), 1);
  EXPECT_EQ(o.Call("search", {Value::Str("x")}).Count(), 0);
}

// xlwt's cells in the last row and the last column: an insertion that would
// push them off the sheet is refused with the cells it names and changes
// nothing; once they are gone it is made; xlrd reads the save.
TEST_F(QevXlsHost, InsertionThatWouldPushCellsOffTheSheetIsRefused) {
  testsupport::ScratchDir dir;
  const std::string src = dir / "edge.xls", out = dir / "out.xls";
  testsupport::RunShell("/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); s = w.add_sheet('E')\n"
                        "s.write(0, 0, 'top'); s.write(65535, 0, 'last'); s.write(65534, 2, 'above')\n"
                        "s.write(3, 255, 'right'); w.save('" + src + "')\"");
  host::Object o = x->New();
  o.Call("loadFromFile", {Value::Str(src)});
  ASSERT_EQ(o.Call("errorMsg").AsString(), "");
  o.Call("InsertRow", {Value::Int(1), Value::Int(2)});
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Can not insert 2 rows: 2 cells in A65535:C65536 would be pushed off the sheet");
  o.Call("InsertRow", {Value::Int(1), Value::Int(1)});
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Can not insert 1 row: the cell A65536 would be pushed off the sheet");
  o.Call("InsertCol", {Value::Int(1), Value::Int(1)});
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Can not insert 1 column: the cell IV4 would be pushed off the sheet");
  EXPECT_EQ(o.Call("getCellString", {Value::Int(1), Value::Int(1)}).AsString(), "top");
  EXPECT_EQ(o.Call("getCellString", {Value::Int(1), Value::Int(65536)}).AsString(), "last");
  EXPECT_EQ(o.Call("getCellString", {Value::Int(256), Value::Int(4)}).AsString(), "right");
  o.Call("DeleteRow", {Value::Int(65536), Value::Int(65536)});
  o.Call("DeleteCol", {Value::Int(256), Value::Int(256)});
  o.Call("InsertRow", {Value::Int(1), Value::Int(1)});
  o.Call("InsertCol", {Value::Int(1), Value::Int(1)});
  EXPECT_EQ(o.Call("isNoError").AsInt(), 1) << o.Call("errorMsg").AsString();
  o.Call("saveToFile", {Value::Str(out)});
  EXPECT_EQ(testsupport::RunShell("/usr/bin/python3 -c \"import sys, xlrd; s = xlrd.open_workbook(sys.argv[1])"
                                  ".sheet_by_index(0); print(s.nrows, s.ncols, s.cell_value(1, 1), "
                                  "s.cell_value(65535, 3))\" " + out),
            "65536 4 top above\n");
}

// xlwt's merged area B2:D4: deleting a row or column through it fails with
// the merged-cell error and leaves the sheet as it was; inserting a column
// through it, then deleting all its columns, works; xlrd reads the save.
TEST_F(QevXlsHost, RowsAndColumnsThroughAMergedArea) {
  testsupport::ScratchDir dir;
  const std::string src = dir / "merged.xls", out = dir / "out.xls";
  testsupport::RunShell("/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); s = w.add_sheet('M')\n"
                        "for c in range(6): s.write(5, c, c)\n"
                        "s.write_merge(1, 3, 1, 3, 'merged'); w.save('" + src + "')\"");
  host::Object o = x->New();
  o.Call("loadFromFile", {Value::Str(src)});
  ASSERT_EQ(o.Call("errorMsg").AsString(), "");
  for (const char* method : {"DeleteCol", "DeleteRow"}) {
    o.Call(method, {Value::Int(3), Value::Int(3)});
    EXPECT_EQ(o.Call("errorMsg").AsString(), "Can not change part of a merged cell") << method;
    EXPECT_EQ(o.Call("getCellString", {Value::Int(4), Value::Int(6)}).AsString(), "3") << method;
    EXPECT_EQ(o.Call("getCellString", {Value::Int(2), Value::Int(2)}).AsString(), "merged") << method;
    EXPECT_EQ(o.Call("lastRow").AsInt(), 6) << method;
  }
  o.Call("InsertCol", {Value::Int(3), Value::Int(1)});
  EXPECT_EQ(o.Call("isNoError").AsInt(), 1);
  o.Call("saveToFile", {Value::Str(out)});
  const char* kMerged = "/usr/bin/python3 -c \"import sys, xlrd; s = xlrd.open_workbook(sys.argv[1], "
                        "formatting_info=True).sheet_by_index(0); print(s.merged_cells, s.row_values(5))\" ";
  EXPECT_EQ(testsupport::RunShell(kMerged + out), "[(1, 4, 1, 5)] [0.0, 1.0, '', 2.0, 3.0, 4.0, 5.0]\n");
  o.Call("DeleteCol", {Value::Int(2), Value::Int(5)});
  EXPECT_EQ(o.Call("isNoError").AsInt(), 1);
  o.Call("saveToFile", {Value::Str(out)});
  EXPECT_EQ(testsupport::RunShell(kMerged + out), "[] [0.0, 4.0, 5.0]\n");
}

// A load that failed (a file LibreOffice encrypted, opened without its
// password; an xlwt file whose second sheet is damaged) leaves only part of
// the workbook: a save over that file is refused and leaves it as it was,
// also under another spelling of its path; a save to another file works, and
// after a load that succeeds the file may be saved over again.
TEST_F(QevXlsHost, NoSaveOverAFileWhoseLoadFailed) {
  testsupport::ScratchDir dir;
  const std::string locked = dir / "locked.xls", damaged = dir / "damaged.xls", good = dir / "good.xls";
  testsupport::RunShell("cp '" + testsupport::SourcePath("engine/core/tests/data/lo-encrypted-unicode.xls") + "' '" +
                        locked + "'");
  // The first RK record of sheet B cut to 2 bytes.
  testsupport::RunShell(
      "/usr/bin/python3 -c \"import sys, struct, xlwt, olefile\n"
      "w = xlwt.Workbook(); a = w.add_sheet('A'); b = w.add_sheet('B')\n"
      "for r in range(10): a.write(r, 0, r); b.write(r, 0, r + 100)\n"
      "w.save(sys.argv[1]); w.save(sys.argv[2])\n"
      "f = olefile.OleFileIO(sys.argv[1], write_mode=True); d = bytearray(f.openstream('Workbook').read())\n"
      "p = 0; last = None; bofs = 0\n"
      "while p + 4 <= len(d):\n"
      "  rid, n = struct.unpack_from('<HH', d, p)\n"
      "  bofs += rid == 0x809\n"
      "  if rid == 0x27E and bofs == 3 and last is None: last = p\n"
      "  p += 4 + n\n"
      "struct.pack_into('<H', d, last + 2, 2); f.write_stream('Workbook', bytes(d)); f.close()\" '" +
      damaged + "' '" + good + "'");
  const std::string kValues = "/usr/bin/python3 -c \"import sys, xlrd\n"
                              "b = xlrd.open_workbook(sys.argv[1])\n"
                              "print([s.name for s in b.sheets()], b.sheet_by_index(0).cell_value(9, 0))\" ";
  for (const std::string& path : {locked, damaged}) {
    const std::vector<uint8_t> before = testsupport::ReadFile(path);
    host::Object o = x->New();
    o.Call("loadFromFile", {Value::Str(path)});
    ASSERT_NE(o.Call("errorMsg").AsString(), "") << path;
    for (const std::string& same : {path, dir / "./" + path.substr(path.rfind('/') + 1)}) {
      o.Call("saveToFile", {Value::Str(same)});
      EXPECT_EQ(o.Call("errorMsg").AsString(),
                "Can not save over the file whose load failed: the workbook holds only what was read before the "
                "failure; save it to another file")
          << same;
      EXPECT_EQ(testsupport::ReadFile(path), before) << same;
    }
    const std::string other = path + ".copy.xls";
    o.Call("saveToFile", {Value::Str(other)});
    EXPECT_EQ(o.Call("errorMsg").AsString(), "") << path;
    if (path == damaged) {
      EXPECT_EQ(testsupport::RunShell(kValues + other), "['A', 'B'] 9.0\n");
    }
    // A load that succeeds lifts the refusal.
    o.Call("loadFromFile", {Value::Str(good)});
    ASSERT_EQ(o.Call("errorMsg").AsString(), "");
    o.Call("saveToFile", {Value::Str(path)});
    EXPECT_EQ(o.Call("errorMsg").AsString(), "") << path;
    EXPECT_EQ(testsupport::RunShell(kValues + path), "['A', 'B'] 9.0\n");
  }
}

// A picture frame whose blip id is past the picture store (LibreOffice's
// file with the id made 64): the workbook loads, and the last error tells
// what it could not keep.
TEST_F(QevXlsHost, WhatALoadCouldNotKeepIsTheLastError) {
  testsupport::ScratchDir dir;
  const std::string src = dir / "blip.xls";
  testsupport::RunShell("cp '" + testsupport::SourcePath("engine/book/tests/data/notes-picture-lo.xls") + "' '" + src +
                        "' && /usr/bin/python3 -c \"import sys, olefile\n"
                        "f = olefile.OleFileIO(sys.argv[1], write_mode=True); d = f.openstream('Workbook').read()\n"
                        "f.write_stream('Workbook', d.replace(bytes.fromhex('044101000000'), "
                        "bytes.fromhex('044140000000'), 1)); f.close()\" '" + src + "'");
  host::Object o = x->New();
  o.Call("loadFromFile", {Value::Str(src)});
  const std::string error = o.Call("errorMsg").AsString();
  EXPECT_NE(error.find("names picture #64, which the file does not hold"), std::string::npos) << error;
  EXPECT_EQ(o.Call("getCellString", {Value::Int(1), Value::Int(1)}).AsString(), "noted");
  EXPECT_EQ(o.Call("isNoError").AsInt(), 1);
}

TEST_F(QevXlsHost, RichTextOfACell) {
  host::Object o = x->New();
  o.Call("loadFromFile", {Value::Str(DataPath("book-libreoffice.xls"))});
  ASSERT_EQ(o.Call("errorMsg").AsString(), "");
  const std::string rtf = o.Call("GetCellRTF", {Value::Int(1), Value::Int(5)}).AsString();
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi \\ansicpg1252{\\fonttbl", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("{\\f2\\fnil Times New Roman}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find(" plain \\f2\\fs24\\b1\\i0\\ul0\\cf3 bold\\f3"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\red255\\green0\\blue0;"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\{italic\\}}"), std::string::npos) << rtf;
  EXPECT_TRUE(o.Call("GetCellRTF", {Value::Int(20), Value::Int(20)}).IsVoid());
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Empty cell");
}

TEST_F(QevXlsHost, ErrorLogInAuthorMode) {
  const std::string log = ::testing::TempDir() + "qevxls-host-log.txt";
  std::remove(log.c_str());
  host::Object o = x->New();
  o.Call("errorLog", {Value::Str(log), Value::Int(1)});
  o.Call("lastRow");
  o.Call("GetCellDouble", {Value::Int(1), Value::Int(1)});
  const std::string text = ReadText(log);
  std::remove(log.c_str());
  ASSERT_EQ(text.size() > 0, true);
  EXPECT_EQ(text.substr(2, 1), ".");
  EXPECT_EQ(text.substr(5, 1), ".");
  EXPECT_NE(text.find("\tList index out of bounds (-1)\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  // A log in a missing folder still keeps the message.
  o.Call("errorLog", {Value::Str("/nonexistent-qevxls-dir/log.txt"), Value::Int(1)});
  o.Call("lastRow");
  EXPECT_EQ(o.Call("errorMsg").AsString(), "List index out of bounds (-1)");
  // The logged error left the short date format at month.day.year.
  o.Call("setActiveSheet", {Value::Int(1)});
  o.Call("SetCellDateTimeStr", {Value::Int(1), Value::Int(1), Value::Str("2/9/2024")});
  EXPECT_EQ(o.Call("GetCellDateTimeStr", {Value::Int(1), Value::Int(1)}).AsString(), "02.09.2024");
}

TEST_F(QevXlsProjector, NoLogAndNoDialogInAProjector) {
  const std::string log = ::testing::TempDir() + "qevxls-projector-log.txt";
  std::remove(log.c_str());
  host::Object o = x->New();
  o.Call("errorLog", {Value::Str(log), Value::Int(1)});
  o.Call("errorDialog", {Value::Int(1)});
  o.Call("lastRow");
  EXPECT_EQ(o.Call("errorMsg").AsString(), "List index out of bounds (-1)");
  std::FILE* f = std::fopen(log.c_str(), "rb");
  EXPECT_EQ(f, nullptr) << "a projector writes no log";
  if (f) std::fclose(f);
}

TEST(QevXlsUnload, CanUnloadOnlyWithoutInstances) {
  host::Host h;
  host::Xtra& x = h.Load(XtraPath());
  {
    host::Object a = x.New();
    host::Object b = x.New();
    a.Call("setActiveSheet", {Value::Int(1)});
    a.Call("setCellString", {Value::Int(1), Value::Int(1), Value::Str("kept")});
    EXPECT_NE(x.CanUnloadNow()(), 0);
  }
  EXPECT_EQ(x.CanUnloadNow()(), 0);
  EXPECT_EQ(h.Unload(x), 0);
  EXPECT_EQ(h.LiveValues(), 0u);
  EXPECT_TRUE(h.Faults().empty());
}

// The address space the process has, in KiB.
static long VmSizeKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

// Each load of the Xtra reserves the range its cells live in; an unload with
// no instance left gives it back, so that loading and unloading it again and
// again does not use up the address space.
TEST(QevXlsUnload, LoadingAgainTakesNoNewAddressSpace) {
  long before = 0;
  for (int cycle = 0; cycle < 4; ++cycle) {
    host::Host h;
    host::Xtra& x = h.Load(XtraPath());
    {
      host::Object a = x.New();
      a.Call("setActiveSheet", {Value::Int(1)});
      a.Call("setCellString", {Value::Int(1), Value::Int(1), Value::Str("kept")});
    }
    ASSERT_EQ(h.Unload(x), 0);
    if (cycle == 0) before = VmSizeKiB();
  }
  EXPECT_LT(VmSizeKiB() - before, 1L << 20) << "KiB more after three more loads";
}

// A download reports its progress to the movie's handler "onDataHttp" and
// keeps the active sheet. The server runs on this machine only, for this test.
TEST_F(QevXlsHost, HttpProgressReachesTheMovie) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), len), 0);
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  close(sock);
  const std::string portText = std::to_string(port), dir = DataPath("");
  const char* argv[] = {"/usr/bin/python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1",
                        "--directory", dir.c_str(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t server = 0;
  ASSERT_EQ(posix_spawn(&server, argv[0], &files, nullptr, const_cast<char* const*>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    up = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    if (!up) usleep(100000);
  }
  std::vector<int32_t> progress;
  h.SetHandler("onDataHttp", [&](host::Host&, const std::vector<Value>& args) {
    if (!args.empty() && args.back().Kind() == HOST_VALUE_INTEGER) progress.push_back(args.back().AsInt());
    return Value();
  });
  {
    host::Object o = x->New();
    o.Call("setActiveSheet", {Value::Int(2)});
    const Value loaded =
        o.Call("loadFromHttp", {Value::Str("http://127.0.0.1:" + portText + "/book-libreoffice.xls")});
    EXPECT_EQ(loaded.AsInt(), 1) << o.Call("errorMsg").AsString();
    EXPECT_EQ(o.Call("getCellString", {Value::Int(1), Value::Int(1)}).AsString(), "on sheet two");
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  ASSERT_TRUE(up);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), int32_t(ReadText(DataPath("book-libreoffice.xls")).size()));
}

TEST_F(QevXlsHost, FormulaResults) {
  host::Object o = x->New();
  o.Call("setActiveSheet", {Value::Int(1)});
  o.Call("SetCellDouble", {Value::Int(1), Value::Int(1), Value::Float(-2.7)});
  o.Call("SetCellFormula", {Value::Int(2), Value::Int(1), Value::Str("A1")});
  o.Call("SetCellFormula", {Value::Int(3), Value::Int(1), Value::Str("\"ab\"&\"cd\"")});
  o.Call("SetCellFormula", {Value::Int(4), Value::Int(1), Value::Str("A1<0")});
  ASSERT_EQ(o.Call("errorMsg").AsString(), "");
  const Value truncated = o.Call("GetCellIntegerFormula", {Value::Int(2), Value::Int(1)});
  if (o.Call("errorMsg").AsString().find("not available") != std::string::npos)
    GTEST_SKIP() << "formula evaluation not in this build";
  EXPECT_EQ(truncated.AsInt(), -2);
  EXPECT_DOUBLE_EQ(o.Call("GetCellDoubleFormula", {Value::Int(2), Value::Int(1)}).AsFloat(), -2.7);
  EXPECT_EQ(o.Call("GetCellStringFormula", {Value::Int(3), Value::Int(1)}).AsString(), "abcd");
  EXPECT_EQ(o.Call("GetCellBooleanFormula", {Value::Int(4), Value::Int(1)}).AsInt(), 1);
  EXPECT_TRUE(o.Call("GetCellBooleanFormula", {Value::Int(2), Value::Int(1)}).IsVoid());
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Cell is missing/is of wrong type");
  o.Call("SetCellFormula", {Value::Int(5), Value::Int(1), Value::Str("1+")});
  EXPECT_EQ(o.Call("isNoError").AsInt(), 0);
  // Truncated toward zero while the result fits 32 bits; beyond, an error
  // instead of the low bits of the number.
  const std::pair<double, int32_t> fits[] = {{2147483647.9, INT32_MAX}, {-2147483648.9, INT32_MIN}, {-0.5, 0}};
  for (const auto& [v, want] : fits) {
    o.Call("SetCellDouble", {Value::Int(1), Value::Int(2), Value::Float(v)});
    o.Call("SetCellFormula", {Value::Int(2), Value::Int(2), Value::Str("A2")});
    EXPECT_EQ(o.Call("GetCellIntegerFormula", {Value::Int(2), Value::Int(2)}).AsInt(), want) << v;
  }
  for (double v : {2147483648.0, -2147483649.0, 2e10}) {
    o.Call("SetCellDouble", {Value::Int(1), Value::Int(2), Value::Float(v)});
    EXPECT_TRUE(o.Call("GetCellIntegerFormula", {Value::Int(2), Value::Int(2)}).IsVoid()) << v;
    EXPECT_EQ(o.Call("errorMsg").AsString(), "Formula result is outside the integer range") << v;
  }
}

// The formula getters of a loaded workbook see every change made between
// them: an input that the second sheet reads through 3-D references, rows
// inserted above it and deleted again. LibreOffice gives Calc!A10 39 with
// Data!A1 at 3, and the chain adds Data!A1 twice.
TEST_F(QevXlsHost, FormulaGettersSeeTheChangesBetweenThem) {
  host::Object o = x->New();
  o.Call("loadFromFile", {Value::Str(testsupport::SourcePath("engine/book/tests/data/calc-lo.xls"))});
  auto calc = [&](int row) {
    o.Call("setActiveSheet", {Value::Int(2)});
    const double v = o.Call("GetCellDoubleFormula", {Value::Int(1), Value::Int(row)}).AsFloat();
    o.Call("setActiveSheet", {Value::Int(1)});
    return v;
  };
  EXPECT_EQ(calc(10), 39);
  EXPECT_EQ(calc(10), 39);
  struct TStep {
    const char* Method;
    std::vector<Value> Args;
    double A1, A10;  // Calc!A1 and Calc!A10 after it
  };
  const TStep steps[] = {
      {"SetCellDouble", {Value::Int(1), Value::Int(1), Value::Float(5)}, 5, 43},
      {"InsertRow", {Value::Int(1), Value::Int(2)}, 5, 43},
      {"SetCellDouble", {Value::Int(1), Value::Int(1), Value::Float(100)}, 5, 43},
      {"SetCellDouble", {Value::Int(1), Value::Int(3), Value::Float(6)}, 6, 45},
      {"DeleteRow", {Value::Int(1), Value::Int(2)}, 6, 45},
      {"SetCellFormula", {Value::Int(1), Value::Int(1), Value::Str("2*2")}, 4, 41},
  };
  for (const TStep& step : steps) {
    o.Call(step.Method, step.Args);
    EXPECT_EQ(calc(1), step.A1) << step.Method;
    EXPECT_EQ(calc(10), step.A10) << step.Method;
    EXPECT_EQ(o.Call("errorMsg").AsString(), "") << step.Method;
  }
}

// Each instance's workbook keeps its own colours: creating a second instance
// and loading a file into it leaves the first one's palette as it was.
TEST_F(QevXlsHost, ColoursStayWithTheirWorkbook) {
  testsupport::ScratchDir dir;
  const std::string colours = testsupport::SourcePath("engine/book/tests/data/palette-lo.xls");
  auto paletteOf = [](const std::string& path) {
    return testsupport::RunShell(
        "/usr/bin/python3 -c \"import sys, struct, olefile\n"
        "d = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()\n"
        "p = 0\n"
        "while p + 4 <= len(d):\n"
        "    i, n = struct.unpack_from('<HH', d, p)\n"
        "    if i == 0x92: print(d[p + 4:p + 4 + n].hex())\n"
        "    p += 4 + n\n\" '" +
        path + "'");
  };
  host::Object first = x->New();
  first.Call("loadFromFile", {Value::Str(colours)});
  host::Object second = x->New();
  second.Call("loadFromFile", {Value::Str(DataPath("book-xlwt.xls"))});
  first.Call("saveToFile", {Value::Str(dir / "first.xls")});
  second.Call("saveToFile", {Value::Str(dir / "second.xls")});
  EXPECT_EQ(first.Call("errorMsg").AsString(), "");
  EXPECT_EQ(second.Call("errorMsg").AsString(), "");
  const std::string palette = paletteOf(colours);
  ASSERT_EQ(palette.size(), 2 * 226u + 1) << palette;
  EXPECT_EQ(paletteOf(dir / "first.xls"), palette);
  EXPECT_EQ(paletteOf(dir / "second.xls"), "");
}

// A cell whose function nobody computes fails alone; the sheet's other getters
// work, and array constants typed in calculate.
TEST_F(QevXlsHost, OneCellThatCannotBeCalculatedFailsAlone) {
  host::Object o = x->New();
  o.Call("setActiveSheet", {Value::Int(1)});
  o.Call("SetCellDouble", {Value::Int(1), Value::Int(1), Value::Float(3)});
  o.Call("SetCellFormula", {Value::Int(2), Value::Int(1), Value::Str("MID(A1,1,1)")});
  o.Call("SetCellFormula", {Value::Int(3), Value::Int(1), Value::Str("SUM({1;2;3})*A1")});
  EXPECT_DOUBLE_EQ(o.Call("GetCellDoubleFormula", {Value::Int(3), Value::Int(1)}).AsFloat(), 18);
  EXPECT_EQ(o.Call("errorMsg").AsString(), "");
  EXPECT_TRUE(o.Call("GetCellStringFormula", {Value::Int(2), Value::Int(1)}).IsVoid());
  EXPECT_EQ(o.Call("errorMsg").AsString(),
            "Calculate error on cell Sheet1!B1 (0:1:0)\r\"Can not calculate function MID\"");
}

namespace {

// xlrd's reading of the non-empty cells of some columns (1-based) of a sheet
// (1-based): "col row type value" per cell, in rows.
std::string XlrdCells(const std::string& file, int sheet, const std::string& columns) {
  return testsupport::RunShell(
      "/usr/bin/python3 -c \"import sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(int(sys.argv[2]) - 1)\n"
      "for r in range(s.nrows):\n"
      "  for c in map(int, sys.argv[3].split()):\n"
      "    if c <= s.ncols and s.cell(r, c - 1).ctype: print(c, r + 1, s.cell(r, c - 1).ctype, s.cell(r, c - 1).value)\n"
      "\" '" + file + "' " + std::to_string(sheet) + " '" + columns + "'");
}

// Checks each cell of an xlrd reading through the formula getters of the
// active sheet: texts, numbers and (by the cell's text) errors.
void ExpectGettersGive(host::Object& o, const std::string& cells) {
  static const std::pair<int, const char*> errors[] = {{0, "#NULL!"}, {7, "#DIV/0!"}, {15, "#VALUE!"},
                                                       {23, "#REF!"}, {29, "#NAME?"}, {36, "#NUM!"}, {42, "#N/A"}};
  std::istringstream lines(cells);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    int col = 0, row = 0, type = 0;
    std::string value;
    f >> col >> row >> type;
    std::getline(f >> std::ws, value);
    const std::vector<Value> at = {Value::Int(col), Value::Int(row)};
    if (type == 1 || type == 2) {
      const Value got = o.Call(type == 1 ? "GetCellStringFormula" : "GetCellDoubleFormula", at);
      if (got.IsVoid()) {
        ADD_FAILURE() << line << ": " << o.Call("errorMsg").AsString() << " (" << o.Call("getCellString", at).AsString()
                      << ")";
      } else if (type == 1) {
        EXPECT_EQ(got.AsString(), value) << line;
      } else {
        EXPECT_DOUBLE_EQ(got.AsFloat(), std::stod(value)) << line;
      }
    } else {
      // The numeric getter calculates the cell and fails on its error.
      o.Call("GetCellDoubleFormula", at);
      std::string text = "error " + value;
      for (const auto& [code, name] : errors)
        if (std::to_string(code) == value) text = name;
      EXPECT_EQ(o.Call("getCellString", at).AsString(), text) << line;
      continue;
    }
    EXPECT_EQ(o.Call("errorMsg").AsString(), "") << line;
  }
}

}  // namespace

// LOOKUP searches by halving, as spreadsheets do (the last of equal keys; on
// a list that is not sorted what that search finds), and AREAS counts the
// parts of a union without reading them, so that a union holding the formula's
// own cell is no loop: the getters give what LibreOffice computed into the
// file, and a save writes those values (both read by xlrd).
TEST_F(QevXlsHost, LookupAndAreasGiveTheResultsOfTheFile) {
  testsupport::ScratchDir dir;
  const std::string src = testsupport::SourcePath("engine/book/tests/data/lookup-areas-lo.xls");
  const std::string want = XlrdCells(src, 1, "8 10");
  ASSERT_NE(want.find("8 2 1 r2\n"), std::string::npos) << want;
  ASSERT_NE(want.find("10 1 2 2.0\n"), std::string::npos) << want;
  host::Object o = x->New();
  o.Call("loadFromFile", {Value::Str(src)});
  o.Call("setActiveSheet", {Value::Int(1)});
  ExpectGettersGive(o, want);
  o.Call("saveToFile", {Value::Str(dir / "saved.xls")});
  EXPECT_EQ(o.Call("errorMsg").AsString(), "");
  EXPECT_EQ(XlrdCells(dir / "saved.xls", 1, "8 10"), want);
}

// A name that a sheet has of its own goes before the workbook's of that text,
// in formulas read and typed (Rate is 2 in the workbook, 4 on Sheet1); a name
// of another workbook reads the value the file keeps of its cell; a cell of
// another workbook of which the file keeps no value (D3) leaves its formula
// with the result it holds. The getters give what LibreOffice computed, a save
// keeps it (xlrd), and LibreOffice computes the typed formulas alike.
TEST_F(QevXlsHost, NamesOfSheetsAndOfOtherWorkbooks) {
  testsupport::ScratchDir dir;
  const std::string src = testsupport::SourcePath("engine/book/tests/data/names-links-lo.xls");
  const std::string first = XlrdCells(src, 1, "2 4"), second = XlrdCells(src, 2, "2");
  ASSERT_EQ(first, "2 1 2 12.0\n4 1 2 42.0\n2 2 2 5.0\n4 2 2 14.0\n4 3 2 9.0\n");
  ASSERT_EQ(second, "2 1 2 6.0\n2 2 2 3.0\n");
  host::Object o = x->New();
  o.Call("loadFromFile", {Value::Str(src)});
  o.Call("setActiveSheet", {Value::Int(1)});
  ExpectGettersGive(o, "2 1 2 12.0\n4 1 2 42.0\n2 2 2 5.0\n4 2 2 14.0\n");
  EXPECT_TRUE(o.Call("GetCellDoubleFormula", {Value::Int(4), Value::Int(3)}).IsVoid());
  EXPECT_EQ(o.Call("errorMsg").AsString(), "Calculate error on cell Sheet1!D3 (0:3:2)\r\"No value of that cell of "
                                           "another workbook is kept in the file\"");
  o.Call("SetCellFormula", {Value::Int(3), Value::Int(1), Value::Str("A1*Rate")});
  ExpectGettersGive(o, "3 1 2 12.0\n");
  o.Call("setActiveSheet", {Value::Int(2)});
  ExpectGettersGive(o, second);
  o.Call("SetCellFormula", {Value::Int(3), Value::Int(1), Value::Str("A1*Rate")});
  ExpectGettersGive(o, "3 1 2 6.0\n");
  o.Call("saveToFile", {Value::Str(dir / "saved.xls")});
  EXPECT_EQ(o.Call("errorMsg").AsString(), "");
  EXPECT_EQ(XlrdCells(dir / "saved.xls", 1, "2 3 4"), "2 1 2 12.0\n3 1 2 12.0\n4 1 2 42.0\n2 2 2 5.0\n4 2 2 14.0\n4 3 2 9.0\n");
  EXPECT_EQ(XlrdCells(dir / "saved.xls", 2, "2 3"), "2 1 2 6.0\n3 1 2 6.0\n2 2 2 3.0\n");
  EXPECT_EQ(testsupport::RunShell("timeout 300 /usr/bin/python3 " +
                                  testsupport::SourcePath("engine/book/tests/FormulaCellsCheck.py") + " '" +
                                  (dir / "saved.xls") + "' 2>/dev/null | cut -f2- | grep '!C1'"),
            "Sheet1!C1\t=A1*Rate\t12\nSheet2!C1\t=A1*Rate\t6\n");
}

// The defined names of Excel 2.1, 3.0 and 4.0 files calculate to what they
// define (Total, A1:A4; Rate, 0.5), as LibreOffice recalculates them; the
// Excel 4.0 file saved again holds those results (xlrd).
TEST_F(QevXlsHost, NamesOfExcel2To4FilesCalculate) {
  testsupport::ScratchDir dir;
  for (const char* file : {"biff2-names.xls", "biff3-names.xls", "biff4-names.xls"}) {
    SCOPED_TRACE(file);
    host::Object o = x->New();
    o.Call("loadFromFile", {Value::Str(testsupport::SourcePath(std::string("engine/book/tests/data/") + file))});
    o.Call("setActiveSheet", {Value::Int(1)});
    ExpectGettersGive(o, std::string(file) == "biff2-names.xls" ? "2 1 2 10.0\n2 2 2 1.0\n2 3 2 5.0\n"
                                                                : "2 1 2 10.0\n2 2 2 1.0\n2 3 1 big\n2 4 2 3.33\n");
    o.Call("SetCellDouble", {Value::Int(1), Value::Int(2), Value::Float(6)});
    ExpectGettersGive(o, "2 1 2 14.0\n2 2 2 3.0\n");
    if (std::string(file) != "biff4-names.xls") continue;
    o.Call("saveToFile", {Value::Str(dir / "saved.xls")});
    EXPECT_EQ(o.Call("errorMsg").AsString(), "");
    EXPECT_EQ(XlrdCells(dir / "saved.xls", 1, "2"), "2 1 2 14.0\n2 2 2 3.0\n2 3 1 big\n2 4 2 4.67\n");
  }
}
