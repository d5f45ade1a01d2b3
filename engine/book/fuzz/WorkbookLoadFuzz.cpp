// libFuzzer entry: arbitrary bytes as a whole workbook load. An input that
// starts as a workbook file does (a compound file's signature or the BOF of a
// plain BIFF2-4 file) is loaded as that file, so that workbooks of other
// programs serve as seeds as they stand. Otherwise the first byte chooses the
// carrier: the "Workbook" (BIFF8) or "Book" (BIFF5) stream of a compound file
// in memory, a plain BIFF2-4 file, or the "Workbook" stream of a compound file
// on disk (read from the file piece by piece). Damage must end in the
// reader's exception, never a crash, a hang or a leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/book/XLSWorkbook.h"
#include "platform/cfb/CompoundFile.h"
#include "platform/vcl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool compound = size >= cfb::Signature.size() && std::equal(cfb::Signature.begin(), cfb::Signature.end(), data);
  const bool plain = size >= 4 && data[0] == 0x09 && (data[1] == 0x00 || data[1] == 0x02 || data[1] == 0x04);
  std::vector<uint8_t> body(data + 1, data + size);
  xls::TXLSWorkbook wb;
  wb.Password = u"password1";
  try {
    static const std::string path = "/tmp/workbook-fuzz-" + std::to_string(getpid()) + ".xls";
    if (compound) {
      vcl::TMemoryStream ms(std::vector<uint8_t>(data, data + size));
      wb.LoadFromStream(&ms);
    } else if (plain) {
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return 0;
      std::fwrite(data, 1, size, f);
      std::fclose(f);
      wb.Filename = std::u16string(path.begin(), path.end());
      wb.Read();
    } else if (data[0] % 4 < 2) {
      cfb::CompoundFile file;
      file.Root().CreateStream(data[0] % 4 == 0 ? u"Workbook" : u"Book").Data() = body;
      vcl::TMemoryStream ms(file.Save());
      wb.LoadFromStream(&ms);
    } else if (data[0] % 4 == 2) {
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return 0;
      std::fwrite(body.data(), 1, body.size(), f);
      std::fclose(f);
      wb.Filename = std::u16string(path.begin(), path.end());
      wb.Read();
    } else {
      // Long enough to lie in sectors of its own rather than the small-stream area.
      if (body.size() < 4096) body.resize(4096, 0);
      cfb::CompoundFile file;
      file.Root().CreateStream(u"Workbook").Data() = body;
      file.SaveToFile(path);
      wb.Filename = std::u16string(path.begin(), path.end());
      wb.Read();
    }
  } catch (const std::exception&) {
  }
  // What was read must stay usable.
  try {
    for (int i = 0; i < wb.Sheets.Count(); ++i) {
      xls::TSheet* s = wb.Sheets[i];
      s->GetLastRow();
      s->Cells.ResetIterator();
      while (xls::TCell* c = s->Cells.Next()) {
        s->GetCellText(c->Col(), c->Row());
        s->FormulaText(c->Col(), c->Row());
      }
      s->SetCellString(0, 0, u"x");
      s->InsertRows(0, 1);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
