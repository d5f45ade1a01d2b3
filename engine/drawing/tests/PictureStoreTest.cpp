// The picture store of the drawing group: BLIP records of every picture kind,
// with one UID or two, read and written back as they were.
#include <algorithm>
#include <gtest/gtest.h>

#include "engine/core/BIFFRecs.h"
#include "engine/drawing/EscherGroup.h"
#include "engine/drawing/tests/DrawingTestSupport.h"

using namespace xls;
using namespace drwtest;

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Header(std::vector<uint8_t>& v, uint8_t version, uint16_t instance, uint16_t type, uint32_t length) {
  Put16(v, uint16_t(version | instance << 4));
  Put16(v, type);
  Put32(v, length);
}

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i * 3);
  return v;
}

// The BStore container of one picture, laid out as the public format has it
// (and as the writer writes a BSE).
std::vector<uint8_t> Store(uint8_t type, uint16_t instance, bool metafile, const std::vector<uint8_t>& data) {
  const std::vector<uint8_t> uid = Bytes(16, 0x10), uid2 = Bytes(16, 0x80);
  std::vector<uint8_t> blip = uid;
  if (instance & 1) blip.insert(blip.end(), uid2.begin(), uid2.end());
  if (metafile) {
    Put32(blip, uint32_t(data.size()));
    for (uint32_t b : {0u, 0u, 500u, 400u, 635000u, 508000u}) Put32(blip, b);
    Put32(blip, uint32_t(data.size()));
    blip.push_back(0xFE);
    blip.push_back(0xFE);
  } else {
    blip.push_back(0xFF);
  }
  blip.insert(blip.end(), data.begin(), data.end());
  std::vector<uint8_t> bse = {type, type};
  bse.insert(bse.end(), uid.begin(), uid.end());
  Put16(bse, 0x00FF);
  Put32(bse, uint32_t(blip.size() + 8));
  Put32(bse, 1);  // references
  Put32(bse, 0);
  bse.insert(bse.end(), {0, 0, 0x88, 0x02});
  std::vector<uint8_t> out;
  Header(out, 0xF, 1, MSO_BSTORECONTAINER, uint32_t(8 + bse.size() + 8 + blip.size()));
  Header(out, 2, type, MSO_BSE, uint32_t(bse.size() + 8 + blip.size()));
  out.insert(out.end(), bse.begin(), bse.end());
  Header(out, 0, instance, uint16_t(MSO_BLIPFIRST + type), uint32_t(blip.size()));
  out.insert(out.end(), blip.begin(), blip.end());
  return out;
}

// An MSODRAWINGGROUP record: DGGCONTAINER with a DGG without clusters and the store.
std::vector<uint8_t> GroupRecord(const std::vector<uint8_t>& store) {
  std::vector<uint8_t> dgg;
  Header(dgg, 0, 0, MSO_DGG, 16);
  for (uint32_t v : {1024u, 1u, 0u, 0u}) Put32(dgg, v);
  std::vector<uint8_t> body;
  Header(body, 0xF, 0, MSO_DGGCONTAINER, uint32_t(dgg.size() + store.size()));
  body.insert(body.end(), dgg.begin(), dgg.end());
  body.insert(body.end(), store.begin(), store.end());
  std::vector<uint8_t> rec;
  Put16(rec, BIFFRECID_MSODRAWINGGROUP);
  Put16(rec, uint16_t(body.size()));
  rec.insert(rec.end(), body.begin(), body.end());
  return rec;
}

}  // namespace

// Every instance the public format gives each kind: the even one with one UID,
// the odd one with a second UID before the metafile header or the tag byte.
TEST(PictureStore, EveryKindOfBlipWithOneOrTwoUidsReadsAndWritesBack) {
  struct Case {
    uint8_t type;
    uint16_t instance;
    bool metafile;
  } cases[] = {
      {msoblipEMF, 0x3D4, true},  {msoblipEMF, 0x3D5, true},   {msoblipWMF, 0x216, true},
      {msoblipWMF, 0x217, true},  {msoblipPICT, 0x542, true},  {msoblipPICT, 0x543, true},
      {msoblipJPEG, 0x46A, false}, {msoblipJPEG, 0x46B, false}, {msoblipJPEG, 0x6E2, false},
      {msoblipJPEG, 0x6E3, false}, {msoblipPNG, 0x6E0, false},  {msoblipPNG, 0x6E1, false},
      {msoblipDIB, 0x7A8, false},  {msoblipDIB, 0x7A9, false},  {17, 0x6E4, false},
      {17, 0x6E5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "instance 0x" << std::hex << c.instance);
    const std::vector<uint8_t> data = Bytes(300, c.type), store = Store(c.type, c.instance, c.metafile, data);
    MemoryRecordStream m(GroupRecord(store));
    TBIFFHeader h;
    m.stream.ReadHeader(h);
    m.stream.BeginContinue();
    TEscherGroup group;
    ASSERT_EQ(ErrorOf([&] { group.ReadFromStream(m.stream); }), "no error");
    m.stream.EndContinue();
    ASSERT_EQ(group.PictureCount(), 1);
    const TMSOPicture& p = group.Picture(0);
    EXPECT_EQ(p.Data, data);
    EXPECT_EQ(p.UID[0], 0x10);
    std::vector<uint8_t> written = WriteRecords([&](TXLSStream& s) {
      s.BeginSplitRecord(8224);
      group.WriteToStream(s);
      s.EndSplitRecord();
    });
    // The store follows the 8-byte record and DGGCONTAINER headers and the 24-byte DGG.
    ASSERT_GE(written.size(), 4 + 8 + 24 + store.size());
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 36, written.begin() + 36 + long(store.size())), store);
  }
}

// A picture loaded from a file after a read picture had two UIDs is written
// with its own kind's one-UID instance.
TEST(PictureStore, APictureLoadedAgainTakesItsKindsInstance) {
  const std::vector<uint8_t> data = Bytes(40, 1);
  MemoryRecordStream m(GroupRecord(Store(msoblipPNG, 0x6E1, false, data)));
  TBIFFHeader h;
  m.stream.ReadHeader(h);
  m.stream.BeginContinue();
  TEscherGroup group;
  group.ReadFromStream(m.stream);
  m.stream.EndContinue();
  vcl::TMemoryStream png(std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
  group.Picture(0).LoadFromStream(png, u"new.png", msoblipPNG);
  EXPECT_EQ(group.Picture(0).Instance, 0);
  EXPECT_FALSE(group.Picture(0).HasSecondUID());
  std::vector<uint8_t> written = WriteRecords([&](TXLSStream& s) {
    s.BeginSplitRecord(8224);
    group.WriteToStream(s);
    s.EndSplitRecord();
  });
  // BStore header, BSE header and 36 bytes, then the BLIP header.
  const size_t blip = 36 + 8 + 8 + 36;
  EXPECT_EQ(GetU16(&written[blip]) >> 4, 0x6E0);
  EXPECT_EQ(GetU32(&written[blip + 4]), 16u + 1 + 4);
}

// A picture linked from outside the file: its BSE holds the file's name and
// no BLIP, or a record that is no BLIP. The store reads on, and the BSE is
// written back as it stands, beside the pictures the file holds.
TEST(PictureStore, LinkedPicturesKeepTheirBSE) {
  auto linked = [](const std::vector<uint8_t>& after) {
    std::vector<uint8_t> bse = {msoblipPNG, msoblipPNG};
    bse.resize(18, 0x42);  // the UID
    Put16(bse, 0x00FF);
    Put32(bse, 0);   // no BLIP here
    Put32(bse, 1);   // references
    Put32(bse, 77);  // where the picture is in the delay stream
    const std::u16string name = u"C:\\pics\\linked.png";
    bse.insert(bse.end(), {0, uint8_t(2 * name.size() + 2), 0, 0});
    for (char16_t c : name) Put16(bse, c);
    Put16(bse, 0);
    bse.insert(bse.end(), after.begin(), after.end());
    std::vector<uint8_t> out;
    Header(out, 2, msoblipPNG, MSO_BSE, uint32_t(bse.size()));
    out.insert(out.end(), bse.begin(), bse.end());
    return out;
  };
  std::vector<uint8_t> notBlip;
  Header(notBlip, 0, 0, MSO_OPT, 4);
  Put32(notBlip, 0);
  const std::vector<uint8_t> data = Bytes(100, 7);
  for (const std::vector<uint8_t>& after : {std::vector<uint8_t>{}, notBlip}) {
    // Linked, held and linked again; the held picture's BStore is taken apart.
    std::vector<uint8_t> held = Store(msoblipPNG, 0x6E0, false, data);
    const std::vector<uint8_t> one = linked(after);
    std::vector<uint8_t> pictures = one;
    pictures.insert(pictures.end(), held.begin() + 8, held.end());
    pictures.insert(pictures.end(), one.begin(), one.end());
    std::vector<uint8_t> store;
    Header(store, 0xF, 3, MSO_BSTORECONTAINER, uint32_t(pictures.size()));
    store.insert(store.end(), pictures.begin(), pictures.end());
    MemoryRecordStream m(GroupRecord(store));
    TBIFFHeader h;
    m.stream.ReadHeader(h);
    m.stream.BeginContinue();
    TEscherGroup group;
    ASSERT_EQ(ErrorOf([&] { group.ReadFromStream(m.stream); }), "no error");
    m.stream.EndContinue();
    ASSERT_EQ(group.PictureCount(), 3);
    EXPECT_EQ(group.Picture(0).Filename(), u"C:\\pics\\linked.png");
    EXPECT_EQ(group.Picture(1).Data, data);
    EXPECT_EQ(group.Picture(2).StoredPosition, 2u);
    std::vector<uint8_t> written = WriteRecords([&](TXLSStream& s) {
      s.BeginSplitRecord(8224);
      group.WriteToStream(s);
      s.EndSplitRecord();
    });
    ASSERT_GE(written.size(), 36 + store.size());
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 36, written.begin() + 36 + long(store.size())), store);
    // Loaded again from a file, the picture is held: its BSE takes the new
    // picture's BLIP, not the link it was.
    const std::vector<uint8_t> png = Bytes(60, 9);
    vcl::TMemoryStream file(png);
    group.Picture(0).LoadFromStream(file, u"new.png", msoblipPNG);
    written = WriteRecords([&](TXLSStream& s) {
      s.BeginSplitRecord(8224);
      group.WriteToStream(s);
      s.EndSplitRecord();
    });
    EXPECT_NE(std::search(written.begin(), written.end(), png.begin(), png.end()), written.end());
  }
}
