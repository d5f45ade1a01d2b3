// libFuzzer entry: arbitrary bytes as the record stream of a workbook, read the
// way the workbook reader does (headers, data, drawing groups in continue mode,
// the SST, skeleton records, FILEPASS and decryption from there on); damage must
// end in an exception, never a crash. An input that starts with a compound
// file's signature is that file, and its workbook stream the record stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/core/BIFFRecs.h"
#include "engine/core/RecordStorage.h"
#include "engine/core/SST.h"
#include "engine/core/XLSEncryption.h"
#include "engine/core/XLSStream.h"

namespace {

class Fonts : public xls::ISSTFontTable {
public:
  uint32_t FontIdOfIndex(int index) override { return index >= 0 && index < 8 ? uint32_t(index) : xls::InvalidFontId; }
  int FontIndexOfId(uint32_t id) override { return static_cast<int>(id); }
  void AddFontUse(uint32_t) override {}
  void ReleaseFontUse(uint32_t) override {}
};

// A FILEPASS body that fits the password "password1", so that a FILEPASS in the
// input switches decryption on whatever its own bytes say.
const uint8_t kFilePass[54] = {
    1,    0,    1,    0,    1,    0,    0xe8, 0x77, 0x2c, 0x1d, 0x91, 0xc5, 0x6a, 0x37, 0x96, 0x47, 0x61, 0xb2,
    0x80, 0x18, 0x32, 0x17, 0xc9, 0xe9, 0x97, 0xd4, 0x54, 0x97, 0x3d, 0x31, 0x0b, 0xb1, 0xba, 0x70, 0x14, 0x26,
    0x83, 0x7e, 0xb1, 0xde, 0x17, 0x8f, 0x07, 0xe9, 0x89, 0xc4, 0x4d, 0xae, 0x5e, 0x4c, 0xf9, 0x6a, 0xc4, 0x07};

// The skeleton records of the workbook globals, as the reader knows them.
bool IsGlobalsSkeleton(uint16_t id) {
  static const uint16_t ids[] = {0x000A, 0x000E, 0x0012, 0x0013, 0x0019, 0x0022, 0x003D, 0x0040, 0x0042, 0x005C,
                                 0x008C, 0x008D, 0x009C, 0x00DA, 0x013D, 0x0161, 0x01AF, 0x01B7, 0x01C1};
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  if (size < cfb::Signature.size() || !std::equal(cfb::Signature.begin(), cfb::Signature.end(), data)) {
    cfb::CompoundFile file;
    file.Root().CreateStream(u"Workbook").Data() = image;
    image = file.Save();
  }
  vcl::TMemoryStream source(std::move(image));
  Fonts fonts;
  xls::TSST2 sst(&fonts);
  xls::TRecordStorageGlobals globals;
  globals.MakeDefaults();
  try {
    xls::TXLSStream s;
    s.SetSourceStream(&source);
    s.OpenRead(u"");
    xls::TBIFFHeader h;
    std::vector<uint8_t> buf(xls::MaxRecordData8);
    for (int n = 0; n < 100000 && s.ReadHeader(h) == 4; ++n) {
      s.PeekRecId();
      if (h.RecID == xls::BIFFRECID_SST) {
        sst.ReadSST(s, h.Length);
        for (int i = 0; i < sst.EntryCount(); ++i) sst.GetText(sst.GetEntry(i));
      } else if (h.RecID == xls::BIFFRECID_MSODRAWINGGROUP) {
        s.BeginContinue();
        int32_t total = h.Length + (data[0] | (size > 1 ? data[1] << 8 : 0));
        while (total > 0) {
          int32_t want = std::min<int32_t>(total, 5000);
          int32_t got = s.Read(buf.data(), want);
          if (got < want) break;
          total -= got;
        }
        s.EndContinue();
      } else if (h.Length > xls::MaxRecordData8) {
        s.Seek(h.Length, 1);  // as the reader does with records longer than any real one
      } else if (h.RecID == xls::BIFFRECID_FILEPASS && !s.Decrypting()) {
        s.ReadRecordData(h.RecID, buf.data(), h.Length);
        bool valid = h.Length >= 2 && buf[0] == 1 && buf[1] == 0;
        xls::ReadFilePass(s, valid ? kFilePass : buf.data(), valid ? 54 : h.Length, u"password1", {});
      } else {
        int32_t got = h.Length;
        s.ReadRecordData(h.RecID, buf.data(), h.Length);
        // The reader hands the globals only their skeleton records and BOFs;
        // offering every record would spend the run on refusals.
        if (got == h.Length && (IsGlobalsSkeleton(h.RecID) || xls::TXLSStream::IsBOFRecord(h.RecID))) {
          try {
            globals.SetDefaultRec(xls::MakeRecHeader(h.RecID, h.Length), buf.data());
          } catch (const xls::EXLSError&) {
          }
        }
      }
    }
    s.Close();
  } catch (const vcl::Exception&) {
  }
  return 0;
}
