// Drawing objects of Excel 3.0 and 4.0 sheets as shapes of the sheet's drawing.
#include "engine/drawing/OldObjects.h"

#include "engine/core/XLSUtils.h"
#include "engine/drawing/DrawingObjects.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// The part every object has: object count (32 bits), type, id, flags, the
// anchor (column, 1/1024 of its width, row, 1/256 of its height, for the
// top-left and then the bottom-right corner), the macro formula's size and
// six bytes not used. The object's own part follows, then the macro formula.
constexpr size_t kCommon = 34;
constexpr size_t kAnchor = 10;
constexpr size_t kMacroSize = 26;

enum : uint16_t {
  oldGroup = 0,
  oldLine = 1,
  oldRectangle = 2,
  oldOval = 3,
  oldArc = 4,
  oldChart = 5,
  oldText = 6,
  oldButton = 7,
  oldPicture = 8,
  oldPolygon = 9,
};

// Own parts: a line's style (colour, pattern, weight, automatic), its
// arrowheads (a word) and direction (a byte); for the other kinds two such
// groups of four bytes for the fill and the line and a word of frame styles
// (shadow, rounded corners). A text box goes on with its text's length, the
// size of its formatting runs, the font, the alignment, the orientation and
// eight bytes not used; after the macro formula come the 8-bit text, padded
// to an even length, and the runs (character position and font, a word each).
constexpr size_t kLinePart = 8, kShapePart = 10, kTextPart = 28;

const char* KindName(uint16_t type) {
  switch (type) {
    case oldGroup: return "group";
    case oldLine: return "line";
    case oldRectangle: return "rectangle";
    case oldOval: return "oval";
    case oldArc: return "arc";
    case oldChart: return "chart";
    case oldText: return "text box";
    case oldButton: return "button";
    case oldPicture: return "picture";
    case oldPolygon: return "polygon";
    default: return nullptr;
  }
}

uint16_t AnchorWord(const uint8_t* data, int index) { return GetU16(data + kAnchor + 2 * index); }

struct TTextLayout {
  size_t Text = 0;  // where the text starts
  uint16_t Chars = 0;
  size_t Runs = 0;  // where the runs start
  uint16_t RunBytes = 0;
};

// The text box's parts where the record's length says they are.
bool TextLayout(const uint8_t* data, size_t length, TTextLayout& out) {
  const size_t fixed = kCommon + kTextPart + GetU16(data + kMacroSize);
  out.Chars = GetU16(data + 44);
  out.RunBytes = GetU16(data + 46);
  out.Text = fixed;
  const size_t text = fixed + out.Chars;
  for (size_t pad : {size_t(out.Chars % 2u), size_t(0)}) {
    if (text + pad + out.RunBytes == length) {
      out.Runs = text + pad;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string DescribeOldObject(const uint8_t* data, size_t length) {
  if (length < kCommon) return "an object";
  const uint16_t type = GetU16(data + 4);
  const char* kind = KindName(type);
  return std::string("the ") + (kind ? kind : "object of type " + std::to_string(type)) + " (object " +
         std::to_string(GetU16(data + 6)) + ") at " +
         ColRowToRefStr(AnchorWord(data, 0), AnchorWord(data, 2), false, false);
}

std::string OldObjectRefusal(const uint8_t* data, size_t length, int fontCount) {
  if (length < kCommon) return "the record is too short";
  const uint16_t type = GetU16(data + 4);
  if (type != oldLine && type != oldRectangle && type != oldOval && type != oldText)
    return "objects of this kind are not converted from Excel 4.0 files";
  if (AnchorWord(data, 0) > 0xFF || AnchorWord(data, 4) > 0xFF || AnchorWord(data, 0) > AnchorWord(data, 4) ||
      AnchorWord(data, 2) > AnchorWord(data, 6))
    return "its corners are not cells of the sheet in order";
  if (GetU16(data + kMacroSize) != 0) return "a macro assigned to an object is not converted";
  const size_t own = type == oldLine ? kLinePart : type == oldText ? kTextPart : kShapePart;
  if (length < kCommon + own) return "the record is too short";
  const uint8_t* p = data + kCommon;
  // Only the automatic look converts as it is: the file's own colours, patterns
  // and weights are not carried over.
  if (type == oldLine) {
    if (!(p[3] & 1)) return "a line of its own colour, pattern or weight is not converted";
    if (GetU16(p + 4) != 0) return "arrowheads are not converted";
    if (p[6] > 3) return "the line's direction is not one of the four";
    return "";
  }
  if (!(p[3] & 1) || !(p[7] & 1)) return "a fill or line of its own colour, pattern or weight is not converted";
  if (GetU16(p + 8) != 0) return "shadows and rounded corners are not converted";
  if (type != oldText) return "";
  TTextLayout t;
  if (!TextLayout(data, length, t)) return "its text and formatting runs do not fill the record";
  if (t.RunBytes % 4 != 0) return "its text and formatting runs do not fill the record";
  if (GetU16(data + 48) >= fontCount) return "its font is not one of the workbook's";
  if (GetU16(data + 50) & ~0x027E) return "its alignment is not one a text box of Excel 97 has";
  if (GetU16(data + 52) > 3) return "its orientation is not one a text box of Excel 97 has";
  int last = -1;
  for (size_t at = t.Runs; at + 4 <= t.Runs + t.RunBytes; at += 4) {
    const int position = GetU16(data + at);
    if (position <= last || position > t.Chars) return "its formatting runs are not in the order of its text";
    if (GetU16(data + at + 2) >= fontCount) return "a font of its text is not one of the workbook's";
    last = position;
  }
  return "";
}

void AddOldObject(TDrawingObjects& objects, const uint8_t* data, size_t length, unsigned codePage) {
  const uint16_t type = GetU16(data + 4);
  TDrwAnchor* item = nullptr;
  if (type == oldText) {
    TDrwText* text = objects.Texts.Add();
    TTextLayout t;
    TextLayout(data, length, t);
    text->SetText(win::MultiByteToWide(reinterpret_cast<const char*>(data + t.Text), t.Chars, codePage));
    auto& object = static_cast<TShapeOutsideMsoBaseText&>(*text->BoundShape()->Object);
    PutU16(object.TXOData.data(), GetU16(data + 50));
    PutU16(object.TXOData.data() + 2, GetU16(data + 52));
    // The runs, each from its position on, and the run that ends the text;
    // text before the first run is in the text box's own font.
    object.Runs.clear();
    if (t.RunBytes == 0 || GetU16(data + t.Runs) != 0) object.Runs.push_back({0, GetU16(data + 48), 0});
    for (size_t at = t.Runs; at + 4 <= t.Runs + t.RunBytes; at += 4)
      if (GetU16(data + at) < t.Chars) object.Runs.push_back({GetU16(data + at), GetU16(data + at + 2), 0});
    object.Runs.push_back({t.Chars, 0, 0});
    item = text;
  } else {
    TDrwBasic* basic = objects.Basics.Add();
    if (type == oldLine) {
      // From the top-left corner to the bottom-right one (0), from the
      // top-right (1), the bottom-right (2) or the bottom-left one (3).
      const uint8_t direction = data[kCommon + 6];
      basic->SetFlipHorizontal(direction == 1 || direction == 2);
      basic->SetFlipVertical(direction == 2 || direction == 3);
    } else {
      basic->SetShapeType(type == oldRectangle ? bstRectangle : bstEllipse);
      // The automatic fill is the window's background.
      basic->BoundShape()->Properties.SetValue(385, 0x08000041);
    }
    item = basic;
  }
  TShapeClientAnchor& shape = *item->BoundShape();
  for (int i = 0; i < 8; ++i) shape.SetAnchorWord(i, AnchorWord(data, i));
}

}  // namespace xls
