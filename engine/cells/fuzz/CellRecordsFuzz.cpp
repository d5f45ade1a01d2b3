// Fuzz target for the cell model's record readers (FONT, FORMAT, XF, ROW,
// COLINFO, MERGEDCELLS) in every file version, and for number-format masks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/cells/CellAreas.h"
#include "engine/cells/CellFormat.h"
#include "engine/cells/ExcelMask.h"
#include "engine/cells/RowsColumns.h"

using namespace xls;

// Runs one reader per input and then writes or uses whatever it accepted, so the output side is
// exercised on the same odd data. The first byte selects the reader and the file version, and the
// rest is the record body or the mask text. Exceptions count as a normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const TExcelVersion versions[] = {xvExcel21, xvExcel30, xvExcel40, xvExcel50, xvExcel97};
  // The remainder keeps the index inside the table: a first byte of 0x73 gives 7 % 5 = 2, Excel 4,
  // and case 3, the ROW reader.
  TExcelVersion v = versions[(data[0] >> 4) % 5];
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  // Built anew per call, so an input's result does not depend on earlier ones.
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  try {
    switch (data[0] & 0x0F) {
      case 0:
        fonts.ReadFONT(body, n, v);
        fonts.WriteFONTs([](uint16_t, const std::vector<uint8_t>&) {}, v);
        break;
      case 1:
        xfs.NumberFormats.ReadFORMAT(body, n, v);
        xfs.WriteFORMATs([](uint16_t, const std::vector<uint8_t>&) {}, v);
        break;
      case 2: {
        xfs.ReadXF(body, n, v);
        xfs.WriteXFs([](uint16_t, const std::vector<uint8_t>&) {}, v);
        break;
      }
      case 3: {
        TXLSRows rows(&xfs);
        rows.ReadROW(body, n);
        rows.WriteROWs([](uint16_t, const std::vector<uint8_t>&) {});
        break;
      }
      case 4: {
        TXLSColumns cols(&xfs);
        cols.ReadCOLINFO(body, n);
        cols.WriteCOLINFO([](uint16_t, const std::vector<uint8_t>&) {});
        break;
      }
      case 5: {
        TMergedCells m;
        m.ReadMERGEDCELLS(body, n);
        m.Normalize();
        m.MoveArea(0, 0, 255, 65535, 3, 7);
        m.WriteMERGEDCELLS([](uint16_t, const std::vector<uint8_t>&) {});
        break;
      }
      default: {
        TExcelMask mask;
        // Built with an explicit length, so zero bytes stay in the mask.
        mask.SetMask(std::string(reinterpret_cast<const char*>(body), n));
        for (double x : {0.0, -1.5, 1234567.891, 0.53, 1e300, -1e-300, 36526.75}) mask.FormatValue(x);
        break;
      }
    }
  } catch (const std::exception&) {
    // Refused input is fine; crashes, hangs and overflows are not.
  }
  return 0;
}
