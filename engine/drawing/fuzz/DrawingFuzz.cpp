// Fuzz target of the drawing readers: the input is a record stream that is read
// as a drawing group (first byte odd) or as a sheet drawing with its notes.
// seeds/ holds the drawing groups and sheet drawings of the LibreOffice
// workbooks of the drawing tests (make-seeds.py): run the target over it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/XLSStream.h"
#include "engine/drawing/ChartObjects.h"
#include "engine/drawing/EscherDrawing.h"
#include "engine/drawing/EscherGroup.h"
#include "platform/cfb/CompoundFile.h"
#include "platform/vcl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool group = data[0] & 1;
  cfb::CompoundFile cf;
  cf.Root().CreateStream(u"Workbook").Data().assign(data + 1, data + size);
  vcl::TMemoryStream source;
  source.Bytes() = cf.Save();
  xls::TXLSStream stream;
  stream.SetSourceStream(&source);
  try {
    stream.OpenRead(u"fuzz.xls");
    xls::TBIFFHeader h;
    if (stream.ReadHeader(h) < 4) return 0;
    xls::TEscherGroup pictures;
    if (group) {
      stream.BeginContinue();
      pictures.ReadFromStream(stream);
      stream.EndContinue();
      vcl::TMemoryStream target;
      xls::TXLSStream out;
      out.SetTargetStream(&target);
      out.OpenWrite(u"", xls::xvExcel97);
      out.BeginSplitRecord(8224);
      pictures.WriteToStream(out);
      out.EndSplitRecord();
      out.Abandon();
      return 0;
    }
    xls::TEscherDrawing drawing(&pictures, nullptr, nullptr);
    drawing.ReadFromStream(stream);
    while (stream.PeekRecId() == 0x001C) {
      stream.ReadHeader(h);
      std::vector<uint8_t> note(h.Length);
      stream.ReadData(note.data(), h.Length);
      drawing.ReadNote(note.data(), h.Length);
    }
    // What was read maps onto the chart model and writes back without faults.
    xls::TDrwCharts charts(&drawing, nullptr);
    for (int i = 0; i < drawing.GetShapeCount(); ++i) {
      auto* shape = dynamic_cast<xls::TShapeClientAnchor*>(drawing.GetShape(i));
      if (shape && dynamic_cast<xls::TShapeOutsideMsoChart*>(shape->Object.get())) {
        try {
          charts.AddFromShape(shape);
        } catch (const xls::EXLSError&) {
        }
      }
    }
    vcl::TMemoryStream target;
    xls::TXLSStream out;
    out.SetTargetStream(&target);
    out.OpenWrite(u"", xls::xvExcel97);
    drawing.WriteToStream(out);
    out.Abandon();
    std::vector<uint32_t> positions = {0, 1, 2};
    drawing.RemapBlipIds(positions);
  } catch (const xls::EXLSError&) {
  } catch (const vcl::Exception&) {
  }
  return 0;
}
