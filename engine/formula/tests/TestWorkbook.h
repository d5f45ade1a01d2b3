// A minimal BIFF8 (or BIFF5) workbook for the formula tests: sheets of number and
// formula cells, internal external-sheet entries and defined names, in a compound file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cfb/CompoundFile.h"

namespace formula_test {

// Encodes a workbook as BIFF records byte by byte, so that a test can hand a reader exactly the
// formula tokens it wants. A test fills the public fields and picks the layout first, since each
// call of Stream encodes them afresh and keeps nothing. The workbook globals come first and then
// one substream per sheet; sheet offsets are written as zeros and filled in once the position is
// known. Save puts the same bytes into a compound file under the stream name of the chosen layout.
struct TestCell {
  int Row, Col;
  bool Formula;
  // For a formula cell this is the stored result, in the same eight bytes that hold the value of a
  // number cell.
  double Number;
  // Encoded tokens without their length, which Stream writes before them; ignored when Formula is
  // false.
  std::vector<uint8_t> Tokens;
};

struct TestName {
  std::u16string Name;
  std::vector<uint8_t> Tokens;
};

class TestWorkbook {
public:
  struct Sheet {
    std::u16string Name;
    std::vector<TestCell> Cells;
  };

  std::vector<Sheet> Sheets;
  std::vector<TestName> Names;
  // (first sheet, last sheet) of each entry; all on the internal SUPBOOK.
  std::vector<std::pair<int, int>> ExtSheets;
  // Excel 5.0 layout: "Book" stream, 8-bit texts, no link tables or names.
  bool Biff5 = false;

  // Name lengths and the SUPBOOK sheet count go into single bytes, so names and the sheet list
  // must stay within 255.
  std::vector<uint8_t> Stream() const {
    std::vector<uint8_t> s;
    Bof(s, 0x0005);
    if (Biff5) Rec(s, 0x0042, {0xE4, 0x04});
    else Rec(s, 0x0042, {0xB0, 0x04});
    Rec(s, 0x003D, {0, 0, 0, 0, 0x00, 0x40, 0x00, 0x20, 0x38, 0, 0, 0, 0, 0, 1, 0, 0x58, 0x02});
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t> f{0xC8, 0, 0, 0, 0xFF, 0x7F, 0x90, 0x01, 0, 0, 0, 0, 0, 0, 5};
      // BIFF8 has an option byte between the length and the characters; 0 means 8-bit characters.
      if (!Biff5) f.push_back(0);
      for (char c : std::string("Arial")) f.push_back(static_cast<uint8_t>(c));
      Rec(s, 0x0031, f);
    }
    for (int i = 0; i < 16; ++i) {
      // Formats 0 to 14 are style formats; 15 is the cell format that the cell records below refer
      // to.
      bool style = i < 15;
      const uint8_t type = style ? 0xF5 : 0x01, typeHigh = style ? 0xFF : 0x00, used = style ? 0xF4 : 0x00;
      if (Biff5)
        Rec(s, 0x00E0, {0, 0, 0, 0, type, typeHigh, 0x20, used, 0xC0, 0x20, 0, 0, 0, 0, 0, 0});
      else
        Rec(s, 0x00E0, {0, 0, 0, 0, type, typeHigh, 0x20, 0, 0, used, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20});
    }
    Rec(s, 0x0293, {0x00, 0x80, 0x00, 0xFF});
    std::vector<size_t> boundPos;
    for (const Sheet& sh : Sheets) {
      // Skips the 4-byte record header: a record starting at byte 1000 has its offset field at
      // 1004.
      boundPos.push_back(s.size() + 4);
      std::vector<uint8_t> b{0, 0, 0, 0, 0, 0, static_cast<uint8_t>(sh.Name.size())};
      if (Biff5) {
        for (char16_t c : sh.Name) b.push_back(static_cast<uint8_t>(c));
      } else {
        b.push_back(1);
        Wide(b, sh.Name);
      }
      Rec(s, 0x0085, b);
    }
    if (!ExtSheets.empty() && !Biff5) {
      Rec(s, 0x01AE, {static_cast<uint8_t>(Sheets.size()), 0, 0x01, 0x04});
      std::vector<uint8_t> e;
      Word(e, static_cast<int>(ExtSheets.size()));
      for (auto [first, last] : ExtSheets) {
        Word(e, 0);
        Word(e, first);
        Word(e, last);
      }
      Rec(s, 0x0017, e);
    }
    for (const TestName& n : Biff5 ? std::vector<TestName>() : Names) {
      std::vector<uint8_t> b{0, 0, 0, static_cast<uint8_t>(n.Name.size())};
      Word(b, static_cast<int>(n.Tokens.size()));
      // These zeros cover the sheet field too, which makes the name global to the workbook.
      for (int i = 0; i < 8; ++i) b.push_back(0);
      b.push_back(1);
      Wide(b, n.Name);
      b.insert(b.end(), n.Tokens.begin(), n.Tokens.end());
      Rec(s, 0x0018, b);
    }
    Rec(s, 0x000A, {});
    for (size_t i = 0; i < Sheets.size(); ++i) {
      uint32_t pos = static_cast<uint32_t>(s.size());
      // The bytes are copied in host order, so the field is little-endian as BIFF needs on a
      // little-endian host.
      std::memcpy(&s[boundPos[i]], &pos, 4);
      Bof(s, 0x0010);
      // Limits are one past the last used cell: a cell at row 4, column 2 gives 5 and 3, and an
      // empty sheet gives 0 and 0.
      int maxRow = 0, maxCol = 0;
      for (const TestCell& c : Sheets[i].Cells) {
        maxRow = std::max(maxRow, c.Row + 1);
        maxCol = std::max(maxCol, c.Col + 1);
      }
      std::vector<uint8_t> d;
      if (Biff5) {
        Word(d, 0);
        Word(d, maxRow);
      } else {
        Dword(d, 0);
        Dword(d, static_cast<uint32_t>(maxRow));
      }
      Word(d, 0);
      Word(d, maxCol);
      Word(d, 0);
      Rec(s, 0x0200, d);
      for (const TestCell& c : Sheets[i].Cells) {
        std::vector<uint8_t> b;
        Word(b, c.Row);
        Word(b, c.Col);
        Word(b, 15);
        uint8_t num[8];
        std::memcpy(num, &c.Number, 8);
        b.insert(b.end(), num, num + 8);
        if (!c.Formula) {
          Rec(s, 0x0203, b);
          continue;
        }
        Word(b, 0x0003);  // always calculate, calculate on load
        Dword(b, 0);
        Word(b, static_cast<int>(c.Tokens.size()));
        b.insert(b.end(), c.Tokens.begin(), c.Tokens.end());
        Rec(s, 0x0006, b);
      }
      std::vector<uint8_t> w{0xB6, i == 0 ? uint8_t(0x06) : uint8_t(0x04), 0, 0, 0, 0, 0x40, 0, 0, 0};
      // The BIFF8 record has 18 bytes, the Excel 5.0 one 10.
      if (!Biff5) w.insert(w.end(), 8, 0);
      Rec(s, 0x023E, w);
      Rec(s, 0x000A, {});
    }
    return s;
  }

  void Save(const std::string& path) const {
    cfb::CompoundFile cf;
    cf.Root().CreateStream(Biff5 ? u"Book" : u"Workbook").Data() = Stream();
    cf.SaveToFile(path);
  }

private:
  static void Word(std::vector<uint8_t>& b, int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  static void Dword(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  static void Wide(std::vector<uint8_t>& b, const std::u16string& s) {
    for (char16_t c : s) Word(b, c);
  }
  // The size field has 16 bits and long bodies are not split into CONTINUE records, so a body must
  // fit in one record.
  static void Rec(std::vector<uint8_t>& s, int id, const std::vector<uint8_t>& body) {
    Word(s, id);
    Word(s, static_cast<int>(body.size()));
    s.insert(s.end(), body.begin(), body.end());
  }
  void Bof(std::vector<uint8_t>& s, int type) const {
    if (Biff5) Rec(s, 0x0809, {0x00, 0x05, static_cast<uint8_t>(type), 0x00, 0xBB, 0x0D, 0xCC, 0x07});
    else Rec(s, 0x0809, {0x00, 0x06, static_cast<uint8_t>(type), 0x00, 0xBB, 0x0D, 0xCC, 0x07, 0x41, 0, 0, 0, 0x06, 0, 0, 0});
  }
};

}  // namespace formula_test
