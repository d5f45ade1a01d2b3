// Fuzz target for the readers of a sheet's validations, hyperlinks,
// conditional formats and auto-filters (the input is a record stream), and
// for the VBA project store's dir-stream walk (the input is a dir stream).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sheet/AutoFilter.h"
#include "engine/sheet/ConditionalFormats.h"
#include "engine/sheet/DataValidation.h"
#include "engine/sheet/Hyperlinks.h"
#include "engine/core/VBAStorage.h"
#include "engine/formula/FormulaHandler.h"
#include "engine/formula/InternalNames.h"
#include "platform/cfb/CompoundFile.h"
#include "platform/vcl/Streams.h"

using namespace xls;

namespace {

// Feeds arbitrary bytes to two parsers and lets everything but EXLSError escape, which libFuzzer
// reports as a crash. The first input byte picks the target and the rest is its data: a Workbook
// stream of records here, or a dir stream in FuzzProject. The record readers also get the open
// stream, so they can take the records that follow, and whatever they have collected is then run
// through the writers.
void FuzzRecords(const uint8_t* data, size_t size) {
  cfb::CompoundFile book;
  book.Root().CreateStream(u"Workbook").Data().assign(data, data + size);
  vcl::TMemoryStream image(book.Save());
  TFormulaHandler handler{nullptr};
  TInternalNames names;
  TDataValidations validations{nullptr, &handler};
  THyperlinks links{nullptr, &handler};
  TConditionalFormats formats{nullptr, &handler};
  TAutoFilters filters{nullptr, &names, [] { return 0; }};
  TXLSStream in;
  in.SetSourceStream(&image);
  in.OpenRead(u"");
  TBIFFHeader h;
  std::vector<uint8_t> body;
  while (in.ReadHeader(h) == 4) {
    body.resize(h.Length);
    in.ReadRecordData(h.RecID, body.data(), h.Length);
    // Caught per record: a rejected one does not end the loop, so later records meet the
    // collections as the failed read left them.
    try {
      switch (h.RecID) {
        case 0x01B2: validations.ReadDVAL(in, body.data(), body.size()); break;
        case 0x01B8: links.ReadHLINK(in, body.data(), body.size()); break;
        case 0x01B0: formats.ReadCONDFMT(in, body.data(), body.size()); break;
        case 0x009B: filters.ReadAutoFilter(in, body.data(), body.size()); break;
        case 0x009D: filters.ReadAutoFilterInfo(in, body.data(), body.size()); break;
        default: break;
      }
    } catch (const EXLSError&) {
    }
  }
  in.Close();
  vcl::TMemoryStream target;
  TXLSStream out;
  out.SetTargetStream(&target);
  out.OpenWrite(u"", xvExcel97);
  // The four writers share one try block, so an EXLSError in an early one skips the rest.
  try {
    filters.WriteAutoFilter(out);
    formats.WriteCONDFMTs(out);
    links.WriteHLINKs(out);
    validations.WriteDVAL(out);
  } catch (const EXLSError&) {
  }
  out.Close();
}

void FuzzProject(const uint8_t* data, size_t size) {
  cfb::Storage project(u"_VBA_PROJECT_CUR");
  cfb::Storage& vba = project.CreateStorage(u"VBA");
  vba.CreateStream(u"dir").Data().assign(data, data + size);
  // Module streams under the names a fuzzed dir stream is likely to give.
  for (const char16_t* name : {u"A", u"Module1"}) vba.CreateStream(name).Data().assign(data, data + size);
  TXLSVBA store;
  try {
    store.ReadProject(project);
  } catch (const EXLSError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  try {
    // Only bit 0 selects: 0x01 or 0xFF leads to the project walk, 0x00 or 0x42 to the records. The
    // byte itself is not passed on, so a one-byte input gives an empty stream.
    if (data[0] & 1) FuzzProject(data + 1, size - 1);
    else FuzzRecords(data + 1, size - 1);
  } catch (const EXLSError&) {
  }
  return 0;
}
