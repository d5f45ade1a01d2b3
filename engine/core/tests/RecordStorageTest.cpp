// Tests of the record storages: the default skeletons as a new workbook writes
// them (checked with xlrd's dump), the move into file order while reading,
// the typed access, and the failures with their texts.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/core/RecordStorage.h"
#include "engine/core/XLSStream.h"
#include "engine/core/tests/CoreTestSupport.h"

using namespace xls;
using namespace coretest;

namespace {

std::vector<uint16_t> Ids(const TBaseRecordStorage& s) {
  std::vector<uint16_t> ids;
  for (int i = 0; i < s.Count(); ++i) ids.push_back(s.GetRec(i)->RecID());
  return ids;
}

std::string Hex(const TRecordBlock* r) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < r->Length(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", r->Data()[i]);
    out += buf;
  }
  return out;
}

std::string ExpectError(const std::function<void()>& f) { return testsupport::ErrorOf(f, "no error"); }

const std::vector<uint16_t> kGlobalsOrder = {0x0809, 0x005C, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012, 0x0013,
                                             0x01AF, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x8001,
                                             0x8002, 0x008C, 0x01C1, 0x8003, 0x8004, 0x8005, 0x000A};
const std::vector<uint16_t> kSheetOrder = {0x0809, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002B, 0x002A, 0x0082,
                                           0x0080, 0x0225, 0x0081, 0x8101, 0x8102, 0x8103, 0x0083, 0x0084, 0x00A1, 0x0012,
                                           0x0055, 0x0200, 0x8104, 0x8105, 0x023E, 0x8106, 0x001D, 0x000A};

}  // namespace

// The records of a new workbook, written as they stand, in xlrd's view.
TEST(RecordStorage, NewWorkbookSkeletonsInOrder) {
  TRecordStorageGlobals globals;
  TRecordStorageSheet sheet;
  globals.MakeDefaults();
  sheet.MakeDefaults();
  EXPECT_EQ(globals.Count(), 0);
  globals.CopyDefaults();
  sheet.CopyDefaults();
  EXPECT_EQ(Ids(globals), kGlobalsOrder);
  EXPECT_EQ(Ids(sheet), kSheetOrder);

  TempDir dir;
  std::string file = dir / "new.xls";
  TXLSStream s;
  s.OpenWrite(vcl::Utf8ToWide(file), xvExcel97);
  globals.WriteAllRecs(s);
  sheet.WriteAllRecs(s);
  s.Close();
  std::string expect =
      "0 0809 16\n20 005c 112\n136 0042 2\n142 0161 2\n148 013d 0\n152 009c 2\n158 0019 2\n164 0012 2\n"
      "170 0013 2\n176 01af 2\n182 003d 18\n204 0040 2\n210 008d 2\n216 0022 2\n222 000e 2\n228 01b7 2\n"
      "234 00da 2\n240 8001 0\n244 8002 0\n248 008c 4\n256 01c1 8\n268 8003 0\n272 8004 0\n276 8005 0\n"
      "280 000a 0\n284 0809 16\n304 000d 2\n310 000c 2\n316 000f 2\n322 0011 2\n328 0010 8\n340 005f 2\n"
      "346 002b 2\n352 002a 2\n358 0082 2\n364 0080 8\n376 0225 4\n384 0081 2\n390 8101 0\n394 8102 0\n"
      "398 8103 0\n402 0083 2\n408 0084 2\n414 00a1 34\n452 0012 2\n458 0055 2\n464 0200 14\n482 8104 0\n"
      "486 8105 0\n490 023e 18\n512 8106 0\n516 001d 15\n535 000a 0\n";
  EXPECT_EQ(XlrdRecords(file), expect);

  EXPECT_EQ(Hex(globals.BOF()), "00060500af18cd07c980000006010000");
  EXPECT_EQ(Hex(globals.Window1()), "640064001027581b3800000000000100" "5802");
  EXPECT_EQ(Hex(globals.RecalcId()), "c1010000ffffff00");
  EXPECT_EQ(Hex(sheet.BOF()), "00061000af18cd07c980000006010000");
  EXPECT_EQ(Hex(sheet.Setup()), "00006400010001000100b60658025802000000000000e03f000000000000e03f0000");
  EXPECT_EQ(Hex(sheet.Window2()), "b604000000004000000000000000" "00000000");
  EXPECT_EQ(Hex(sheet.Selection()), "030100010000000100010001000101");
  EXPECT_DOUBLE_EQ(sheet.Delta(), 0.001);
  EXPECT_EQ(globals.TotalSize(), 280 + 4);
}

// A sheet substream with only BOF, DIMENSIONS, cells and EOF, as the reader
// hands it over: defaults land in front of the next record the file provides.
TEST(RecordStorage, ReadingMovesDefaultsIntoFileOrder) {
  TRecordStorageSheet sheet;
  sheet.MakeDefaults();
  std::vector<uint8_t> bof(16, 0), dims(14, 7);
  sheet.SetDefaultRec(MakeRecHeader(0x0809, 16), bof.data());
  sheet.SetDefaultRec(MakeRecHeader(0x0200, 14), dims.data());
  sheet.PutPlaceholder(0x8105);
  sheet.SetDefaultRec(MakeRecHeader(0x000A, 0), nullptr);
  EXPECT_EQ(Ids(sheet), kSheetOrder);
  EXPECT_EQ(Hex(sheet.Dimensions()), "0707070707070707070707070707");
  EXPECT_EQ(Hex(sheet.BOF()), std::string(32, '0'));
  EXPECT_EQ(sheet.CalcCount(), 100);  // a default moved across keeps its data
  EXPECT_EQ(sheet.Defaults().FindRec(0x000D), -1);

  // Globals: WINDOW1 before CODEPAGE takes its place in file order; the later
  // CODEPAGE finds its moved default and replaces its data.
  TRecordStorageGlobals g;
  g.MakeDefaults();
  std::vector<uint8_t> w1(18, 1);
  g.SetDefaultRec(MakeRecHeader(0x003D, 18), w1.data());
  uint8_t cp[2] = {0xE4, 0x04};
  g.SetDefaultRec(MakeRecHeader(0x0042, 2), cp);
  std::vector<uint16_t> expect(kGlobalsOrder.begin(), kGlobalsOrder.begin() + 11);
  EXPECT_EQ(Ids(g), expect);
  EXPECT_EQ(Hex(g.GetRec(g.FindRec(0x0042))), "e404");
  EXPECT_EQ(Hex(g.Window1()), "010101010101010101010101010101010101");

  // A BIFF5 BOF of a sheet is kept under 0x0809 with its own length; the globals
  // storage passes BOFs on unchanged.
  TRecordStorageSheet s5;
  s5.MakeDefaults();
  std::vector<uint8_t> bof5(8, 2);
  s5.SetDefaultRec(MakeRecHeader(0x0809 - 0x0400, 8), bof5.data());
  EXPECT_EQ(s5.GetRec(0)->RecID(), 0x0809);
  EXPECT_EQ(s5.GetRec(0)->Length(), 8);
}

TEST(RecordStorage, FailuresNameTheRecord) {
  TRecordStorageGlobals g;
  g.MakeDefaults();
  std::vector<uint8_t> w1(20, 0);
  g.SetDefaultRec(MakeRecHeader(0x003D, 18), w1.data());
  // A record of another length than the default's replaces it as it stands.
  w1[19] = 7;
  g.SetDefaultRec(MakeRecHeader(0x003D, 20), w1.data());
  ASSERT_GE(g.FindRec(0x003D), 0);
  EXPECT_EQ(g.GetRec(g.FindRec(0x003D))->Length(), 20);
  EXPECT_EQ(g.GetRec(g.FindRec(0x003D))->Data()[19], 7);
  EXPECT_EQ(ExpectError([&] { g.PutPlaceholder(0x8105); }), "[int] Unknown int. default record 8105");
  EXPECT_EQ(ExpectError([&] { g.SetDefaultRec(MakeRecHeader(0x0009, 4), w1.data()); }),
            "Excpected default record 0009 not found.");
  EXPECT_EQ(ExpectError([&] { g.SetDefaultRec(MakeRecHeader(0x0200, 14), w1.data()); }),
            "[int] Unknown default record 0200");
  TRecordStorageSheet s;
  s.MakeDefaults();
  EXPECT_EQ(ExpectError([&] { s.SetDefaultRec(MakeRecHeader(0x0022, 2), w1.data()); }),
            "[int] Unknown default record 0022");
  EXPECT_EQ(ExpectError([&] { s.PutPlaceholder(0x8001); }), "[int] Unknown int. default record 8001");
  EXPECT_EQ(ExpectError([&] { s.GetRec(99); }), "List index out of bounds (99)");
}

// Settings changed after the first save of a new workbook reach the next save.
TEST(RecordStorage, TypedAccessFollowsTheCopies) {
  TRecordStorageGlobals g;
  g.MakeDefaults();
  g.CopyDefaults();  // first save of a new workbook
  g.SetBackup(true);
  g.SetHideObj(2);
  EXPECT_EQ(Hex(g.GetRec(g.FindRec(0x0040))), "0100");
  EXPECT_EQ(Hex(g.GetRec(g.FindRec(0x008D))), "0200");
  EXPECT_TRUE(g.Backup());

  TRecordStorageSheet s;
  s.MakeDefaults();
  s.CopyDefaults();
  s.SetDelta(0.25);
  s.SetCalcMode(0);
  EXPECT_EQ(Hex(s.GetRec(s.FindRec(0x0010))), "000000000000d03f");
  EXPECT_EQ(s.GetRec(s.FindRec(0x000D))->GetWord(0), 0);
  // PRINTHEADERS is 0x2A, PRINTGRIDLINES 0x2B.
  s.SetPrintHeaders(true);
  EXPECT_EQ(s.GetRec(s.FindRec(0x002A))->GetWord(0), 1);
  EXPECT_EQ(s.GetRec(s.FindRec(0x002B))->GetWord(0), 0);
  EXPECT_FALSE(s.PrintGridlines());

  // Booleans are true only for exactly 1.
  TRecordStorageGlobals r;
  r.MakeDefaults();
  uint8_t two[2] = {2, 0};
  r.SetDefaultRec(MakeRecHeader(0x0040, 2), two);
  EXPECT_FALSE(r.Backup());
}

TEST(RecordStorage, UserName) {
  TRecordStorageGlobals g;
  g.MakeDefaults();
  std::u16string longName(120, u'x');
  longName[0] = u'\u00e9';
  g.SetUserName(longName);
  // Not read from a file: the name lives in the default list's WRITEACCESS.
  const TRecordBlock* r = g.Defaults().GetRec(1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Length(), 112);
  EXPECT_EQ(r->Data()[0], 109);
  EXPECT_EQ(r->Data()[1], 0);
  EXPECT_EQ(r->Data()[2], 0);
  EXPECT_EQ(r->Data()[3], 0xE9);  // code page 1252
  EXPECT_EQ(r->Data()[3 + 108], 'x');
  EXPECT_EQ(g.UserName(), longName.substr(0, 109));
  g.SetUserName(u"  Ann ");
  EXPECT_EQ(r->Data()[0], 6);
  EXPECT_EQ(r->Data()[9], 0x20);
  EXPECT_EQ(g.UserName(), u"Ann");

  // A WRITEACCESS in UTF-16 reads by its count and option byte.
  TRecordStorageGlobals u;
  u.MakeDefaults();
  std::vector<uint8_t> wa(112, 0x20);
  uint8_t head[] = {3, 0, 1, 'B', 0, 0x3A, 0x04, 'b', 0};
  std::copy(head, head + sizeof head, wa.begin());
  u.SetDefaultRec(MakeRecHeader(0x005C, 112), wa.data());
  EXPECT_EQ(u.UserName(), u"B\u043ab");
}

TEST(BaseRecordStorage, ListOperations) {
  TBaseRecordStorage s;
  EXPECT_EQ(s.TotalSize(), 0);
  std::vector<uint8_t> bof(16, 1);
  s.AddRec(MakeRecHeader(0x0809, 16), bof.data());
  s.AddRec(0x000A, 0, nullptr);
  EXPECT_EQ(s.TotalSize(), 24);
  EXPECT_EQ(s.FindRec(0x000A), 1);
  EXPECT_EQ(s.FindRec(0x0042), -1);
  TRecordBlock* old = s.GetRec(1);
  std::unique_ptr<TRecordBlock> back = s.SetRec(1, std::make_unique<TRecordBlock>(0x0042, 2, "\xB0\x04"));
  EXPECT_EQ(back.get(), old);  // the caller owns the replaced block
  s.UpdateRec(0, 4, "abcd");
  EXPECT_EQ(Hex(s.GetRec(0)), "61626364");
  TBaseRecordStorage copy;
  s.CopyRecs(copy);
  EXPECT_EQ(Ids(copy), (std::vector<uint16_t>{0x0809, 0x0042}));
  EXPECT_NE(copy.GetRec(0), s.GetRec(0));
  EXPECT_EQ(Hex(copy.GetRec(1)), "b004");
}
