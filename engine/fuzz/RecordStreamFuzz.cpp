// libFuzzer entry: arbitrary bytes as the record stream of a workbook, read the
// way the workbook reader does (headers, data, drawing groups in continue mode,
// the SST, skeleton records); damage must end in an exception, never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/BIFFRecs.h"
#include "engine/RecordStorage.h"
#include "engine/SST.h"
#include "engine/XLSStream.h"

namespace {

class Fonts : public xls::ISSTFontTable {
public:
  uint32_t FontIdOfIndex(int index) override { return index >= 0 && index < 8 ? uint32_t(index) : xls::InvalidFontId; }
  int FontIndexOfId(uint32_t id) override { return static_cast<int>(id); }
  void AddFontUse(uint32_t) override {}
  void ReleaseFontUse(uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfb::CompoundFile file;
  file.Root().CreateStream(u"Workbook").Data().assign(data, data + size);
  vcl::TMemoryStream source(file.Save());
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
      } else {
        int32_t got = s.Read(buf.data(), h.Length);
        if (got == h.Length) {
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
