// Drawing objects of Excel 3.0 and 4.0 sheets as shapes of the sheet's drawing.
#include "engine/drawing/OldObjects.h"

#include <algorithm>
#include <vector>

#include "engine/core/XLSUtils.h"
#include "engine/drawing/DrawingObjects.h"
#include "engine/drawing/EscherGroup.h"
#include "platform/vcl/Streams.h"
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

// A picture's image (IMDATA): its format (9: a bitmap), its environment (1:
// Windows), the size of its data and the data: for a bitmap the 12-byte core
// header (its size, width, height, planes, bits per pixel as 16-bit words),
// the colour table of 3-byte entries and the rows, each padded to 4 bytes.
constexpr size_t kImageHead = 8, kCoreHeader = 12;

struct TBitmapLayout {
  unsigned Width = 0, Height = 0, Bits = 0, Colours = 0;
  size_t Pixels = 0;  // where the rows start in the data
  size_t RowBytes = 0;
};

std::string BitmapRefusal(const uint8_t* image, size_t length, TBitmapLayout& out) {
  if (!image) return "its image is missing";
  if (length < kImageHead) return "its image record is too short";
  if (GetU16(image) != 0x0009 || GetU16(image + 2) != 0x0001)
    return "images other than bitmaps for Windows are not converted";
  const uint8_t* d = image + kImageHead;
  const size_t size = length - kImageHead;
  if (GetU32(image + 4) != size) return "its image's size is not the size of the data that follows";
  if (size < kCoreHeader || GetU32(d) != kCoreHeader || GetU16(d + 8) != 1)
    return "its bitmap has no header of the public layout";
  out.Width = GetU16(d + 4);
  out.Height = GetU16(d + 6);
  out.Bits = GetU16(d + 10);
  if (out.Bits != 1 && out.Bits != 4 && out.Bits != 8 && out.Bits != 24)
    return "its bitmap's colour depth is not one of 1, 4, 8 and 24 bits";
  if (out.Width == 0 || out.Height == 0) return "its bitmap is empty";
  out.Colours = out.Bits <= 8 ? 1u << out.Bits : 0;
  out.RowBytes = (size_t(out.Width) * out.Bits + 31) / 32 * 4;
  out.Pixels = kCoreHeader + 3 * size_t(out.Colours);
  if (size < out.Pixels + out.RowBytes * out.Height) return "its bitmap's rows are cut short";
  // A picture's bitmap file goes into the picture store whole.
  if (14 + 40 + 4 * size_t(out.Colours) + out.RowBytes * out.Height > 32767)
    return "bitmaps larger than 32767 bytes are not converted";
  return "";
}

// The bitmap as a bitmap file: file header, the 40-byte information header,
// the colour table of 4-byte entries and the rows.
std::vector<uint8_t> BitmapFile(const uint8_t* image, const TBitmapLayout& b) {
  const uint8_t* d = image + kImageHead;
  const size_t table = 4 * size_t(b.Colours), rows = b.RowBytes * b.Height;
  std::vector<uint8_t> out(14 + 40 + table + rows, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutU32(out.data() + 2, static_cast<uint32_t>(out.size()));
  PutU32(out.data() + 10, static_cast<uint32_t>(14 + 40 + table));
  uint8_t* h = out.data() + 14;
  PutU32(h, 40);
  PutU32(h + 4, b.Width);
  PutU32(h + 8, b.Height);
  PutU16(h + 12, 1);
  PutU16(h + 14, static_cast<uint16_t>(b.Bits));
  PutU32(h + 20, static_cast<uint32_t>(rows));
  for (unsigned i = 0; i < b.Colours; ++i)
    for (int k = 0; k < 3; ++k) h[40 + 4 * i + k] = d[kCoreHeader + 3 * i + k];
  std::copy(d + b.Pixels, d + b.Pixels + rows, h + 40 + table);
  return out;
}

}  // namespace

bool IsOldPicture(const uint8_t* data, size_t length) { return length >= kCommon && GetU16(data + 4) == oldPicture; }

std::string DescribeOldObject(const uint8_t* data, size_t length) {
  if (length < kCommon) return "an object";
  const uint16_t type = GetU16(data + 4);
  const char* kind = KindName(type);
  return std::string("the ") + (kind ? kind : "object of type " + std::to_string(type)) + " (object " +
         std::to_string(GetU16(data + 6)) + ") at " +
         ColRowToRefStr(AnchorWord(data, 0), AnchorWord(data, 2), false, false);
}

std::string OldObjectRefusal(const uint8_t* data, size_t length, int fontCount, const uint8_t* image,
                             size_t imageLength) {
  if (length < kCommon) return "the record is too short";
  const uint16_t type = GetU16(data + 4);
  if (type != oldLine && type != oldRectangle && type != oldOval && type != oldText && type != oldPicture)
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
  if (type == oldPicture) {
    TBitmapLayout b;
    return BitmapRefusal(image, imageLength, b);
  }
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

void AddOldObject(TEscherDrawing& drawing, TDrawingObjects& objects, const uint8_t* data, size_t length,
                  unsigned codePage, const uint8_t* image, size_t imageLength) {
  const uint16_t type = GetU16(data + 4);
  TDrwAnchor* item = nullptr;
  if (type == oldPicture) {
    TBitmapLayout b;
    BitmapRefusal(image, imageLength, b);
    TEscherGroup& group = *drawing.Group();
    TMSOPicture& picture = group.AddPicture();
    vcl::TMemoryStream file(BitmapFile(image, b));
    picture.LoadFromStream(file, win::MultiByteToWide("Picture " + std::to_string(GetU16(data + 6)) + ".bmp"),
                           msoblipDIB);
    // Its place in the store, as if read from one: the load's last step maps
    // the shapes' picture ids through these places.
    picture.StoredPosition = static_cast<uint32_t>(group.PictureCount() - 1);
    TDrwPicture* shape = objects.Pictures.Add();
    shape->SetPictureId(group.PictureCount());
    item = shape;
  } else if (type == oldText) {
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
