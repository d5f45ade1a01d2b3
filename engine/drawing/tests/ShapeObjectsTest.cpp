// Text records of text objects, the OBJ records of controls, list-box linked
// cells and source areas, and macros bound to defined names.
#include <gtest/gtest.h>

#include <map>

#include "engine/core/BIFFRecs.h"
#include "engine/drawing/EscherRecords.h"
#include "engine/drawing/ShapeObjects.h"
#include "engine/drawing/tests/DrawingTestSupport.h"

using namespace xls;
using namespace drwtest;

namespace {

constexpr uint16_t kTXO = 0x01B6;

// Little-endian id and length, then the data. The length is cut to 16 bits and nothing is split,
// so the data has to stay within 65535 bytes.
std::vector<uint8_t> Record(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                            static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// CLIENTTEXTBOX and a TXO record for a text of `chars` characters and `runs` runs.
std::vector<uint8_t> TextHead(uint16_t chars, uint16_t runs) {
  // The eight bytes are one Escher header, low byte first: version and instance 0, type 0xF00D and
  // length 0.
  std::vector<uint8_t> out = Record(BIFFRECID_MSODRAWING, {0, 0, 0x0D, 0xF0, 0, 0, 0, 0});
  std::vector<uint8_t> txo(18, 0);
  PutU16(txo.data(), 0x0212);
  // Offset 10 takes the character count and offset 12 the size of the runs in bytes, 8 for each:
  // two runs give 16, the size of kRuns.
  PutU16(txo.data() + 10, chars);
  PutU16(txo.data() + 12, static_cast<uint16_t>(8 * runs));
  std::vector<uint8_t> rec = Record(kTXO, txo);
  out.insert(out.end(), rec.begin(), rec.end());
  return out;
}

// The option byte tells how the characters are stored, 0 for 8-bit and 1 for UTF-16, and it counts
// in the record's length: 8223 8-bit characters make a record of 8224 bytes.
std::vector<uint8_t> Continue(uint8_t option, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> data = {option};
  data.insert(data.end(), bytes.begin(), bytes.end());
  return Record(BIFFRECID_CONTINUE, data);
}

// Lets the cases below chain whole records into one stream; the left side is taken by value and
// extended.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Two formatting runs of 8 bytes, to go with a TextHead that announces 2 runs.
const std::vector<uint8_t> kRuns(16, 0);

// The two lookups count differently: NameAt starts at 1 and IndexOfName at 0. Macro2 has index 1
// here but is read back with NameAt(2).
struct FakeNames : IDrawingNames {
  std::vector<std::u16string> names = {u"Auto_Open", u"Macro2"};
  std::u16string NameAt(int index) const override {
    // Position 0, a negative one or one past the end gives an empty name instead of reading
    // outside the vector.
    return index >= 1 && index <= int(names.size()) ? names[size_t(index - 1)] : std::u16string();
  }
  int IndexOfName(const std::u16string& name) const override {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return int(i);
    return -1;
  }
  int AddMacroName(const std::u16string&) const override { return 0; }
};

}  // namespace

TEST(TextObject, LongUnicodeTextIsSplitAndReadBack) {
  TShapeOutsideMsoBaseText text;
  // 4112 characters take 8224 bytes, and the option byte makes that one too many for a record of
  // 8224.
  text.SetText(std::u16string(4112, u'\u00E9'));
  std::vector<uint8_t> bytes = WriteRecords([&](TXLSStream& s) { text.WriteToStream(s); });
  std::vector<std::pair<uint16_t, uint16_t>> layout;
  for (const Rec& r : Records(bytes)) layout.push_back({r.Id, r.Length});
  // A character is not cut in two: the first CONTINUE holds 1 + 4111 * 2 = 8223 bytes and the
  // second an option byte of its own and the last character, 3 bytes. The final 16 bytes are two
  // runs, written although the test set none.
  std::vector<std::pair<uint16_t, uint16_t>> expected = {
      {BIFFRECID_MSODRAWING, 8}, {kTXO, 18}, {BIFFRECID_CONTINUE, 8223}, {BIFFRECID_CONTINUE, 3},
      {BIFFRECID_CONTINUE, 16}};
  EXPECT_EQ(layout, expected);

  MemoryRecordStream m(bytes);
  TShapeOutsideMsoBaseText back;
  back.ReadFromStream(m.stream);
  EXPECT_EQ(back.Text, text.Text);
  ASSERT_EQ(back.Runs.size(), 2u);
  // The closing run stands at the end of the text, so its position equals the character count.
  EXPECT_EQ(back.Runs[1].Position, 4112);
}

TEST(TextObject, EmptyTextWritesNoContinue) {
  TShapeOutsideMsoBaseText text;
  std::vector<uint8_t> bytes = WriteRecords([&](TXLSStream& s) { text.WriteToStream(s); });
  auto recs = Records(bytes);
  ASSERT_EQ(recs.size(), 2u);
  // Past the 4-byte record header, the character count and the run size must both be 0, since no
  // CONTINUE follows to supply either.
  EXPECT_EQ(GetU16(bytes.data() + recs[1].Offset + 4 + 10), 0);
  EXPECT_EQ(GetU16(bytes.data() + recs[1].Offset + 4 + 12), 0);
}

TEST(TextObject, EightBitTextsAndTheirMixtures) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string text;  // expected text, or empty when an error is expected
    const char* error;
  } cases[] = {
      {"8223 8-bit characters in one record, then the runs",
       TextHead(8223, 2) + Continue(0, std::vector<uint8_t>(8223, 'a')) + Record(BIFFRECID_CONTINUE, kRuns),
       std::u16string(8223, u'a'), nullptr},
      {"8-bit after UTF-16 is widened",
       TextHead(4, 2) + Continue(1, {'a', 0, 'b', 0}) + Continue(0, {'c', 'd'}) + Record(BIFFRECID_CONTINUE, kRuns),
       u"abcd", nullptr},
      {"UTF-16 after 8-bit", TextHead(4, 2) + Continue(0, {'a', 'b'}) + Continue(1, {'c', 0, 'd', 0}), u"",
       "Unicode error in TXO"},
      {"no TXO", Record(BIFFRECID_MSODRAWING, std::vector<uint8_t>(8, 0)) + Record(BIFFRECID_OBJ, {}), u"",
       "Excpected record missing: TXO"},
      {"text cut short", TextHead(10, 2) + Continue(0, {'a'}), u"", "Excpected record missing: CONTINUE"},
  };
  // A case with no error text must read through. It has to stop exactly at the end of its bytes,
  // which shows that the runs were consumed as well as the characters.
  for (const Case& c : cases) {
    MemoryRecordStream m(c.bytes);
    TShapeOutsideMsoBaseText text;
    if (!c.error) {
      text.ReadFromStream(m.stream);
      EXPECT_EQ(text.Text, c.text) << c.name;
      EXPECT_EQ(m.stream.GetPos(), int32_t(c.bytes.size())) << c.name;
      continue;
    }
    try {
      text.ReadFromStream(m.stream);
      // Reached when the expected exception did not come; it records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << c.name;
    } catch (const EXLSError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

TEST(Controls, ButtonMacroRefersToTheDefinedNameByPosition) {
  FakeNames names;
  TShapeControlButton button(&names);
  button.SetMacroName(u"Macro2");
  EXPECT_EQ(button.GetMacroName(), u"Macro2");
  // The macro is held as a 1-based position at offset 9 of its data, not as text: Macro2 is the
  // second name, so 2.
  EXPECT_EQ(GetU16(button.Macro.data() + 9), 2);
  button.SetText(u"Go");
  std::vector<uint8_t> bytes = WriteRecords([&](TXLSStream& s) { button.WriteToStream(s); });
  auto recs = Records(bytes);
  ASSERT_GE(recs.size(), 1u);
  EXPECT_EQ(recs[0].Id, BIFFRECID_OBJ);
  EXPECT_EQ(recs[0].Length, 14 + 30);
  // After the 4-byte record header the first sub-record takes 22 bytes, 4 of header and 18 of
  // data. The macro's header is therefore at 22, its data at 26 and the position at 26 + 9.
  EXPECT_EQ(GetU16(bytes.data() + 4 + 22), OBJ_MACRO);
  EXPECT_EQ(GetU16(bytes.data() + 4 + 26 + 9), 2);
  // Moves the stored position from 2 to 1, so the button now names the first entry without a new
  // lookup.
  button.AdjustMacroName(-1);
  EXPECT_EQ(button.GetMacroName(), u"Auto_Open");
  try {
    button.SetMacroName(u"Nowhere");
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Can not find Name Nowhere");
  }
}

TEST(Controls, CheckBoxSubRecordsAreWrittenInTheirOrder) {
  TBaseRecordStorage subs;
  // The object id is the 16-bit value at offset 2, here 3, which ParseObj must bring out as
  // ObjectId.
  const uint8_t cmo[18] = {11, 0, 3, 0, 0x11, 0};
  const uint8_t data[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t link[12] = {};
  // CBLSDATA is added ahead of CBLS on purpose: the writer has to use its own order, not the order
  // of reading.
  subs.AddRec(OBJ_CMO, 18, cmo);
  subs.AddRec(OBJ_CBLSDATA, 8, data);
  subs.AddRec(OBJ_CBLS, 12, link);
  subs.AddRec(OBJ_END, 0, nullptr);
  TShapeControlCheckBox box(nullptr);
  ASSERT_TRUE(box.ParseObj(subs));
  EXPECT_EQ(box.ObjectId, 3);
  std::vector<uint8_t> bytes = WriteRecords([&](TXLSStream& s) { box.WriteToStream(s); });
  std::vector<uint16_t> order;
  // Walks the sub-records inside the OBJ record, starting after its header and stepping over 4
  // bytes of header plus the stored length each time.
  for (size_t p = 4; p + 4 <= 4u + Records(bytes)[0].Length; p += 4 + GetU16(bytes.data() + p + 2))
    order.push_back(GetU16(bytes.data() + p));
  EXPECT_EQ(order, (std::vector<uint16_t>{OBJ_CMO, OBJ_CBLS, OBJ_CBLSDATA, OBJ_END}));
  // CMO and END take 22 + 4 bytes, CBLS 4 + 12 and CBLSDATA 4 + 8, 54 in all.
  EXPECT_EQ(Records(bytes)[0].Length, 26 + 16 + 12);

  TBaseRecordStorage unknown;
  unknown.AddRec(OBJ_SBS, 0, nullptr);
  try {
    box.ParseObj(unknown);
    FAIL();
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Unknown record 000C in OBJ CBLS");
  }
}

// A list box of multiple selection holds a selection byte per line: with
// 65535 lines its OBJ record would take more than a record's 16-bit length
// counts, and writing it is refused instead of cutting the length, which
// would leave the rest of its sub-records where the next records should be.
TEST(Controls, ListBoxTooLargeForItsRecordIsRefused) {
  TShapeControlListBox list(nullptr);
  list.LBS->Flags = 0x18;
  for (uint16_t lines : {uint16_t(8000), uint16_t(65535)}) {
    list.LBS->LineCount = lines;
    list.Changed = true;
    // 8000 lines give 8076 bytes, which fit; 65535 lines give 65611, which do not.
    const size_t length = 50 + 10 + lines + 6 + 10;
    std::vector<uint8_t> bytes;
    // When writing throws, bytes stays empty, so the records are looked at in the successful
    // branch alone.
    const std::string error = ErrorOf([&] { bytes = WriteRecords([&](TXLSStream& s) { list.WriteToStream(s); }); });
    if (length <= 0xFFFF) {
      EXPECT_EQ(error, "no error") << lines;
      EXPECT_EQ(Records(bytes).at(0).Length, length) << lines;
    } else {
      EXPECT_EQ(error, "Control too large to write: its OBJ record takes " + std::to_string(length) +
                           " bytes, at most 65535");
    }
  }
}

TEST(Controls, ListBoxLinkedCellAndSourceArea) {
  TShapeControlListBox list(nullptr);
  int col = -1, row = -1;
  // Without a linked cell the getter reports column 1, row 1 and does not throw, unlike
  // GetSourceArea below.
  list.GetLinkedCell(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
  // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      try { list.GetSourceArea(col, row, col, row); } catch (const EXLSError& e) {
        EXPECT_STREQ(e.what(), "No source area assigned");
        throw;
      },
      EXLSError);
  list.Changed = false;
  // Setting the cell already reported is no change and must leave the flag alone; row 7 then sets
  // it.
  list.SetLinkedCell(1, 1);
  EXPECT_FALSE(list.Changed);
  list.SetLinkedCell(1, 7);
  EXPECT_TRUE(list.Changed);
  list.SetSourceArea(5, 0, 5, 4);
  int c1, r1, c2, r2;
  list.GetSourceArea(c1, r1, c2, r2);
  EXPECT_EQ(std::vector<int>({c1, r1, c2, r2}), std::vector<int>({5, 0, 5, 4}));

  // Written from its fields and read back through the sub-record parser.
  std::vector<uint8_t> bytes = WriteRecords([&](TXLSStream& s) { list.WriteToStream(s); });
  auto recs = Records(bytes);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Length, 50 + (9 + 17) + 16);
  TBaseRecordStorage subs;
  const uint8_t* p = bytes.data() + 4;
  size_t left = recs[0].Length;
  while (left >= 4) {
    uint16_t type = GetU16(p), length = GetU16(p + 2);
    // The list-box data is taken to run to the end of the record, whatever its length field says.
    // That leaves 0 bytes and ends the loop.
    if (type == OBJ_LBSDATA) length = static_cast<uint16_t>(left - 4);
    subs.AddRec(type, length, p + 4);
    p += 4 + length;
    left -= 4 + length;
  }
  TShapeControlListBox back(nullptr);
  back.ParseObj(subs);
  back.GetLinkedCell(col, row);
  EXPECT_EQ(row, 7);
  back.GetSourceArea(c1, r1, c2, r2);
  EXPECT_EQ(r2, 4);
  // Parsing fills the fields without marking the control as changed.
  EXPECT_FALSE(back.Changed);

  // Linked-cell bytes that the getter cannot take as a cell must throw, not fall back to the 1, 1
  // of a list without a link.
  back.LinkedCell = {0x3A, 0, 0, 0, 0, 0};
  EXPECT_THROW(back.GetLinkedCell(col, row), EXLSError);
}
