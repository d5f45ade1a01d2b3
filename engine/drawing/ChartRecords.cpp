// Chart record trees: reading and writing chart substreams, live fonts, gel
// frames and chart drawings, and the default record templates.
#include "engine/drawing/ChartRecords.h"

#include <algorithm>
#include <cstring>

#include "engine/core/BIFFRecs.h"
#include "engine/core/RecordBody.h"
#include "engine/cells/XFont.h"
#include "engine/drawing/EscherDrawing.h"

namespace xls {

namespace {

// Keeps a chart substream as a tree of records and writes it back from that tree. Reading appends
// each record to a node's child list and recurses at BEGIN, so a block hangs under the record
// before it; writing walks the tree and puts BEGIN and END back. Fonts are held as pointers and
// turned into indexes when written, and a FONTX record looks for its font among the FBI records
// already in the tree. The root's owner supplies the fonts and the drawing. Hexadecimal tables
// build default subtrees, and TSheetCharts holds one tree per chart sheet.
constexpr uint16_t kTEXT = 0x1025, kPOS = 0x104F, kAI = 0x1051, kLINEFORMAT = 0x1007, kAREAFORMAT = 0x100A,
                   kPIEFORMAT = 0x100B, kMARKERFORMAT = 0x1009, kBARSHAPE = 0x105F, kDATAFORMAT = 0x1006,
                   kCHARTFORMATLINK = 0x1022, kLEGEND = 0x1015;

// Compared with the recursion depth, which is 0 for the root: 64 nested blocks are read and the
// 65th BEGIN throws.
constexpr int kMaxChartDepth = 64;

// One step of a template. BEGIN, END and CHREC_TEXTLABEL entries create no node of their own; they
// steer AddEntries().
struct TDefaultRecord {
  uint16_t RecId;
  const char* Hex;  // data bytes in hexadecimal, may be empty
};

// Turns pairs of hex digits into bytes, skipping spaces before a pair. For "4D" the digits give 4
// and 13, so the byte is 4 << 4 | 13 = 0x4D. An empty string gives no bytes, and a single digit
// left at the end is dropped.
std::vector<uint8_t> HexBytes(const char* hex) {
  std::vector<uint8_t> out;
  for (const char* p = hex; *p;) {
    while (*p == ' ') ++p;
    // Tested after the spaces are skipped, so trailing blanks end the loop instead of reading
    // beyond the terminator.
    if (!p[0] || !p[1]) break;
    auto nib = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
    out.push_back(static_cast<uint8_t>(nib(p[0]) << 4 | nib(p[1])));
    p += 2;
  }
  return out;
}

// Sixteen zero bytes, joined to neighbouring literals by the compiler. "02 00 02 00 " Z16
// therefore makes a record of 20 bytes.
#define Z16 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
#define TEXT_DEFAULT "02 02 01 00 00 00 00 00 CB FF FF FF AE FF FF FF 00 00 00 00 00 00 00 00 B1 00 4D 00 A0 09 00 00"
#define TICK_DEFAULT "02 00 03 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 23 00 4D 00 00 00"

// The order is the order in the stream, and positions matter: ApplyTemplate() takes entries 22 to
// 31 out of this table as the series template. The two FBI entries come before the FONTX entries,
// which find their fonts by matching the index in bytes 8 and 9 of an FBI record.
const TDefaultRecord kWholeChart[] = {
    {0x0809, "00 06 20 00 46 18 CD 07 C1 80 00 00 06 02 00 00"},
    {0x0014, ""},
    {0x0015, ""},
    {0x0083, "00 00"},
    {0x0084, "00 00"},
    {0x00A1, "09 00 64 00 01 00 01 00 01 00 00 00 58 02 58 02 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 E0 3F 01 00"},
    {0x0033, "03 00"},
    {CHREC_FBI, "08 16 57 12 A0 00 00 00 F0 00 00 00 00 00"},
    {CHREC_FBI, "08 16 57 12 A0 00 01 00 F1 00 00 00 00 00"},
    {0x0012, "00 00"},
    {0x1001, "00 00"},
    {0x1002, "00 00 00 00 00 00 00 00 E8 7F 21 01 00 40 BF 00"},
    {CHREC_BEGIN, ""},
    {0x00A0, "01 00 01 00"},
    {0x1064, "00 00 01 00 00 00 01 00"},
    {0x1032, "00 00 02 00"},
    {CHREC_BEGIN, ""},
    {kLINEFORMAT, "00 00 00 00 00 00 00 00 09 00 4D 00"},
    {kAREAFORMAT, "FF FF FF 00 00 00 00 00 01 00 01 00 4E 00 4D 00"},
    {CHREC_END, ""},
    {0x1003, "01 00 01 00 0A 00 0A 00 01 00 00 00"},
    {CHREC_BEGIN, ""},
    {kAI, "00 01 00 00 00 00 00 00"},  // 22: the series template starts here
    {kAI, "01 02 00 00 00 00 0B 00 3B 00 00 00 00 09 00 00 00 00 00"},
    {kAI, "02 00 00 00 00 00 00 00"},
    {kAI, "03 01 00 00 00 00 00 00"},
    {kDATAFORMAT, "FF FF 00 00 00 00 00 00"},
    {CHREC_BEGIN, ""},
    {kBARSHAPE, "00 00"},
    {CHREC_END, ""},
    {0x1045, "00 00"},
    {CHREC_END, ""},
    {0x1044, "0A 00 00 00"},
    {0x1024, "02 00"},
    {kTEXT, TEXT_DEFAULT},
    {CHREC_BEGIN, ""},
    {kPOS, "02 00 02 00 " Z16},
    {CHREC_FONTX, "F0 00"},
    {kAI, "00 01 00 00 00 00 00 00"},
    {CHREC_END, ""},
    {0x1024, "03 00"},
    {kTEXT, TEXT_DEFAULT},
    {CHREC_BEGIN, ""},
    {kPOS, "02 00 02 00 " Z16},
    {CHREC_FONTX, "F1 00"},
    {kAI, "00 01 00 00 00 00 00 00"},
    {CHREC_END, ""},
    {0x1046, "01 00"},
    {0x1041, "00 00 94 01 00 00 47 01 00 00 23 0B 00 00 FD 0B 00 00"},
    {CHREC_BEGIN, ""},
    {kPOS, "02 00 02 00 6A 00 00 00 A3 00 00 00 4D 0C 00 00 59 0E 00 00"},
    {0x101D, "00 00 " Z16},
    {CHREC_BEGIN, ""},
    {0x1020, "01 00 01 00 01 00 01 00"},
    {0x1062, "00 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 EF 00"},
    {0x101E, TICK_DEFAULT},
    {CHREC_END, ""},
    {0x101D, "01 00 " Z16},
    {CHREC_BEGIN, ""},
    {0x101F, Z16 " " Z16 " 00 00 00 00 00 00 00 00 1F 01"},
    {0x101E, TICK_DEFAULT},
    {0x1021, "01 00"},
    {kLINEFORMAT, "00 00 00 00 00 00 FF FF 09 00 4D 00"},
    {CHREC_END, ""},
    {0x1035, ""},
    {0x1032, "00 00 03 00"},
    {CHREC_BEGIN, ""},
    {kLINEFORMAT, "80 80 80 00 00 00 00 00 00 00 17 00"},
    {kAREAFORMAT, "C0 C0 C0 00 00 00 00 00 01 00 00 00 16 00 4F 00"},
    {CHREC_END, ""},
    {0x1014, Z16 " 00 00 00 00"},
    {CHREC_BEGIN, ""},
    {0x1017, "00 00 96 00 00 00"},
    {kCHARTFORMATLINK, "00 00 00 00 00 00 00 00 0F 00"},
    {kLEGEND, "DB 0D 00 00 AB 06 00 00 85 01 00 00 F4 00 00 00 03 01 1F 00"},
    {CHREC_TEXTLABEL, ""},
    {CHREC_END, ""},
    {CHREC_END, ""},
    {CHREC_END, ""},
    {0x1065, "02 00"},
    {0x1065, "01 00"},
    {0x1065, "03 00"},
    {BIFFRECID_EOF, ""},
};
// Adding or removing an entry breaks this count, a reminder that the limits 22 and 32 in
// ApplyTemplate() may have to move as well. Swapping entries is not noticed.
static_assert(std::size(kWholeChart) == 83);

// Starts with BEGIN, so the label goes under the last record already in the list; the list must
// not be empty for that. The position and the text become children of that record, and the inner
// block goes under the text.
const TDefaultRecord kTextLabel[] = {
    {CHREC_BEGIN, ""},
    {kPOS, "05 00 02 00 DB 0D 00 00 AB 06 00 00 00 00 00 00 00 00 00 00"},
    {kTEXT, "02 02 01 00 00 00 00 00 AF FF FF FF 86 FF FF FF 00 00 00 00 00 00 00 00 B1 00 4D 00 A0 15 00 00"},
    {CHREC_BEGIN, ""},
    {kPOS, "02 00 02 00 " Z16},
    {kAI, "00 01 00 00 00 00 00 00"},
    {CHREC_END, ""},
    {CHREC_END, ""},
};

// A flat list without BEGIN: the five records become direct children of the node the template is
// applied to.
const TDefaultRecord kDataPoint[] = {
    {kBARSHAPE, "00 00"},
    {kLINEFORMAT, "00 00 00 00 00 00 00 00 01 00 4F 00"},
    {kAREAFORMAT, "CC FF CC 00 FF FF FF 00 01 00 00 00 2A 00 09 00"},
    {kPIEFORMAT, "00 00"},
    {kMARKERFORMAT, "00 00 00 00 00 00 00 00 02 00 01 00 4D 00 4D 00 3C 00 00 00"},
};

// The label marker stands directly after the legend because AddTextLabel() attaches its block to
// the last record added.
const TDefaultRecord kStyleTail[] = {
    {kCHARTFORMATLINK, "00 00 00 00 00 00 00 00 0F 00"},
    {kLEGEND, "DB 0D 00 00 AB 06 00 00 85 01 00 00 F4 00 00 00 03 01 1F 00"},
    {CHREC_TEXTLABEL, ""},
};

const TDefaultRecord kStyleDataFormat[] = {
    {kDATAFORMAT, "00 00 00 00 FD FF 00 00"},
    {CHREC_BEGIN, ""},
    {kBARSHAPE, "00 00"},
    {kLINEFORMAT, "00 00 00 00 00 00 FF FF 09 00 4D 00"},
    {kAREAFORMAT, "FF FF FF 00 00 00 00 00 01 00 01 00 4E 00 4D 00"},
    {kPIEFORMAT, "00 00"},
    {kMARKERFORMAT, "00 00 00 00 00 00 00 00 00 00 00 00 4D 00 4D 00 3C 00 00 00"},
    {CHREC_END, ""},
};

// Indexed by kind - 4, so the order must follow the template kinds: kind 5 takes entry 1, record
// 0x1017.
const TDefaultRecord kStyleFirst[] = {
    {0x101A, "00 00"},                 // 4 AREA
    {0x1017, "00 00 96 00 01 00"},     // 5 BAR
    {0x1018, "00 00"},                 // 6 LINE
    {0x1019, "00 00 00 00 02 00"},     // 7 PIE
    {0x103E, "01 00 12 00"},           // 8 RADAR
    {0x101B, "64 00 01 00 00 00"},     // 9 SCATTER
    {0x103F, "01 00"},                 // 10 SURFACE
};

// Gives null for a missing font table or an index past its end, so a bad index in a file leaves
// the node without a font.
TXFont* FontAt(TXFonts* fonts, uint16_t index) {
  if (!fonts || index >= fonts->Count()) return nullptr;
  return fonts->GetItem(index);
}

}  // namespace

TChartRecord::TChartRecord(uint16_t recId, uint16_t length, TChartRecord* parent)
    : RecId(recId), Data(length), Parent(parent) {}

// The CHREC_ROOT id is what GetRoot() looks for when a node climbs its parents; only through this
// node do the others reach the owner.
std::unique_ptr<TChartRecord> NewChartRoot(IChartOwner* owner) {
  auto root = std::make_unique<TChartRecord>(CHREC_ROOT, 0, nullptr);
  root->Updatable = true;
  root->Owner = owner;
  return root;
}

int TChartRecord::FindRecord(uint16_t recId) const {
  for (size_t i = 0; i < Children.size(); ++i)
    if (Children[i]->RecId == recId) return static_cast<int>(i);
  return -1;
}

// A negative index, or one at or past the end, appends. The returned pointer belongs to the child
// list, but stays valid while siblings are added, since the list holds pointers to the nodes and
// not the nodes themselves.
TChartRecord* TChartRecord::InsertRecord(int index, uint16_t recId, bool updatable, uint16_t length) {
  auto node = std::make_unique<TChartRecord>(recId, length, this);
  node->Updatable = updatable;
  TChartRecord* added = node.get();
  if (index < 0 || index >= static_cast<int>(Children.size()))
    Children.push_back(std::move(node));
  else
    Children.insert(Children.begin() + index, std::move(node));
  return added;
}

// Removes the first match among the direct children, along with its whole subtree; pointers into
// that subtree dangle afterwards.
bool TChartRecord::DeleteRecord(uint16_t recId) {
  int i = FindRecord(recId);
  if (i < 0) return false;
  Children.erase(Children.begin() + i);
  return true;
}

// Growth is filled with zeros, and shrinking stops at empty: 4 bytes with a delta of -6 leave 0.
void TChartRecord::Resize(int delta) {
  Data.resize(static_cast<size_t>(std::max<int>(0, static_cast<int>(Data.size()) + delta)));
}

TChartRecord* TChartRecord::GetRoot() {
  for (TChartRecord* n = this; n; n = n->Parent)
    if (n->RecId == CHREC_ROOT) return n;
  return nullptr;
}

TXFonts* TChartRecord::Fonts() {
  TChartRecord* root = GetRoot();
  return root && root->Owner ? root->Owner->ChartFonts() : nullptr;
}

// Searches just the root's direct children and compares the index stored in the record's data, not
// the current index of the font. In the default chart, FONTX F0 00 is index 240 and finds the FBI
// record whose bytes 8 and 9 are F0 00. A match without a font gives null too.
TXFont* TChartRecord::FindFBIFont(uint16_t fontIndex) {
  TChartRecord* root = GetRoot();
  if (!root) return nullptr;
  for (const auto& c : root->Children)
    if (c->RecId == CHREC_FBI && c->Data.size() >= 10 && GetU16(c->Data.data() + 8) == fontIndex) return c->Font;
  return nullptr;
}

// Appends to this node's children until END, EOF or a header that can't be read in full. An END
// closes the innermost call, and the caller goes on with the records after it.
void TChartRecord::ReadFromStream(TXLSStream& stream, TXFonts* fonts, int depth) {
  // Charts nest a handful of levels; a stream of BEGIN records must not exhaust the stack.
  if (depth > kMaxChartDepth) throw EXLSError("Chart records are nested too deeply");
  TBIFFHeader h;
  while (stream.ReadHeader(h) == 4) {
    if (h.RecID == CHREC_END) {
      // The body is consumed even though its content is dropped, so that the stream stands at the
      // next header.
      ReadRecordBody(stream, h.Length);
      return;
    }
    if (h.RecID == CHREC_BEGIN) {
      ReadRecordBody(stream, h.Length);
      // The records up to the END are the children of the record before the
      // BEGIN; a BEGIN that follows no record of its own (the first of a list,
      // or a second block after one record) keeps its level in a node of its own.
      TChartRecord* target = Children.empty() || Children.back()->HasBlock ? InsertRecord(-1, CHREC_BLOCK, false, 0)
                                                                           : Children.back().get();
      target->HasBlock = true;
      target->ReadFromStream(stream, fonts, depth + 1);
      continue;
    }
    if (h.RecID == BIFFRECID_MSODRAWING) {
      TChartRecord* root = GetRoot();
      if (!root || !root->Owner) throw EXLSError("Chart record parent is not of excpected type");
      // The node holds no data and only marks where the drawing belongs among the records. The
      // drawing reads its own content from the stream, starting just after the header taken here.
      InsertRecord(-1, h.RecID, false, 0)->Data.clear();
      TEscherDrawing* drawing = root->Owner->NewChartDrawing();
      drawing->ReadFromStream(stream);
      continue;
    }
    TChartRecord* node = InsertRecord(-1, h.RecID, h.RecID == CHREC_GELFRAME, 0);
    if (h.RecID == CHREC_FONTX) {
      std::vector<uint8_t> d = ReadRecordBody(stream, h.Length);
      node->FontIndex = d.size() >= 2 ? GetU16(d.data()) : 0;
      // The chart's own FBI records win; the workbook table is the fallback. The lookup happens at
      // once, so an FBI record that comes later in the stream is not considered.
      node->Font = FindFBIFont(node->FontIndex);
      if (!node->Font) node->Font = FontAt(fonts, node->FontIndex);
      continue;
    }
    if (TXLSStream::IsBOFRecord(h.RecID)) {
      node->Data.resize(h.Length);
      if (stream.ReadUnencrypted(node->Data.data(), h.Length) != h.Length)
        throw EXLSError("The record runs past the end of the stream");
      // A BOF stays in clear in an encrypted file, but some writers encrypt
      // that of an embedded chart all the same: its version word tells.
      auto known = [](const std::vector<uint8_t>& d) {
        return d.size() >= 4 && (GetU16(d.data()) == 0x0600 || GetU16(d.data()) == 0x0500);
      };
      if (stream.Decrypting() && !known(node->Data)) {
        // The decryption runs on a copy, and the copy replaces the data only if it then starts
        // with a known version word. Bytes 00 06 read as 0x0600; if neither form matches, the
        // bytes stay as they were read.
        std::vector<uint8_t> clear = node->Data;
        stream.Decrypt(clear.data(), h.Length);
        if (known(clear)) node->Data = std::move(clear);
      }
    } else {
      node->Data = ReadRecordBody(stream, h.Length);
    }
    // Linking the live font here lets the writer store whatever index the font has by then.
    // Shorter records keep their data without a font.
    if (h.RecID == CHREC_FBI && node->Data.size() >= 10) {
      node->FontIndex = GetU16(node->Data.data() + 8);
      node->Font = FontAt(fonts, node->FontIndex);
      if (node->Font) node->Font->ChartFont = 1;
    }
    // Gel frame data too long for one record goes on in further GELFRAME or CONTINUE records. They
    // are joined into this node, and WriteToStream() splits them again. The loop overwrites h,
    // which is why it comes after the other uses of the header's length.
    if (h.RecID == CHREC_GELFRAME)
      for (uint16_t next = stream.PeekRecId(); next == CHREC_GELFRAME || next == BIFFRECID_CONTINUE;
           next = stream.PeekRecId()) {
        stream.ReadHeader(h);
        std::vector<uint8_t> more = ReadRecordBody(stream, h.Length);
        node->Data.insert(node->Data.end(), more.begin(), more.end());
      }
    if (h.RecID == BIFFRECID_EOF) return;
  }
}

// Writes the children, not the node itself, so the root's made-up id never reaches the file.
void TChartRecord::WriteToStream(TXLSStream& stream) {
  for (auto& node : Children) {
    switch (node->RecId) {
      case BIFFRECID_MSODRAWING: {
        TChartRecord* root = GetRoot();
        TEscherDrawing* drawing = root && root->Owner ? root->Owner->ChartDrawing() : nullptr;
        if (!drawing) throw EXLSError("Chart record parent is not of excpected type");
        drawing->WriteToStream(stream);
        break;
      }
      case CHREC_FONTX: {
        uint8_t d[2];
        // The font's present index goes first, as fonts may have been renumbered since reading;
        // the index read is used only when no font was found.
        PutU16(d, node->Font ? static_cast<uint16_t>(node->Font->Index) : node->FontIndex);
        stream.WriteRecord(d, CHREC_FONTX, 2);
        break;
      }
      case CHREC_FBI:
        // Kept in step with the FONTX case: both take the index from the same font, so the
        // references still match in the written file.
        if (node->Font && node->Data.size() >= 10) PutU16(node->Data.data() + 8, static_cast<uint16_t>(node->Font->Index));
        stream.WriteRecord(node->Data.data(), CHREC_FBI, std::min<int32_t>(10, node->Length()));
        break;
      case CHREC_GELFRAME:
        // The callback comes before the data is passed on, because it may rebuild or resize it.
        if (node->Updatable && node->OnWrite) node->OnWrite(*node);
        // Takes the full size and not Length(), which is cut to 16 bits: 70000 bytes would come
        // out as 4464.
        stream.WriteSplitRecord(CHREC_GELFRAME, node->Data.data(), static_cast<int32_t>(node->Data.size()));
        break;
      // Writes no record of its own; the BEGIN and END below follow because reading set HasBlock.
      case CHREC_BLOCK: break;
      default:
        if (node->Updatable && node->OnWrite) node->OnWrite(*node);
        stream.WriteRecord(node->Data.data(), node->RecId, node->Length());
    }
    if (!node->Children.empty() || node->HasBlock) {
      stream.WriteRecord(nullptr, CHREC_BEGIN, 0);
      node->WriteToStream(stream);
      stream.WriteRecord(nullptr, CHREC_END, 0);
    }
  }
}

namespace {

// Declared ahead because AddEntries() and AddTextLabel() call each other.
void AddEntries(TChartRecord& list, const TDefaultRecord* entries, size_t count, size_t& at, TXFonts* fonts);

void AddTextLabel(TChartRecord& list, TXFonts* fonts) {
  size_t at = 0;
  AddEntries(list, kTextLabel, std::size(kTextLabel), at, fonts);
}

// The position is shared by reference through the recursion: a nested call consumes entries up to
// and including its END, and the caller resumes after it. A null font table still gives FBI nodes,
// only without fonts.
void AddEntries(TChartRecord& list, const TDefaultRecord* entries, size_t count, size_t& at, TXFonts* fonts) {
  while (at < count) {
    const TDefaultRecord& e = entries[at++];
    std::vector<uint8_t> data = HexBytes(e.Hex);
    switch (e.RecId) {
      case CHREC_END: return;
      case BIFFRECID_EOF: list.InsertRecord(-1, e.RecId, false, 0); return;
      case CHREC_BEGIN:
        if (!list.Children.empty()) AddEntries(*list.Children.back(), entries, count, at, fonts);
        break;
      case CHREC_FONTX: {
        TChartRecord* node = list.InsertRecord(-1, e.RecId, false, 0);
        node->FontIndex = GetU16(data.data());
        node->Font = list.FindFBIFont(node->FontIndex);
        break;
      }
      case CHREC_FBI: {
        TChartRecord* node = list.InsertRecord(-1, e.RecId, false, 10);
        // The template data has 14 bytes, of which the node keeps the first 10, the same length
        // the writer puts out.
        std::memcpy(node->Data.data(), data.data(), 10);
        if (fonts) {
          node->Font = fonts->Add();
          node->Font->ChartFont = 1;
        }
        break;
      }
      case CHREC_TEXTLABEL: AddTextLabel(list, fonts); break;
      default: {
        TChartRecord* node = list.InsertRecord(-1, e.RecId, false, static_cast<uint16_t>(data.size()));
        if (!data.empty()) std::memcpy(node->Data.data(), data.data(), data.size());
      }
    }
  }
}

}  // namespace

// Kinds 0 to 3 are the whole chart, a text label, a series and a data point; 4 to 10 are chart
// styles. Other values add nothing. Kind 0 belongs on the root, as FBI records are looked up only
// among its direct children.
void TChartRecord::ApplyTemplate(int kind) {
  TXFonts* fonts = Fonts();
  size_t at = 0;
  switch (kind) {
    case 0: AddEntries(*this, kWholeChart, std::size(kWholeChart), at, fonts); break;
    case 1: AddEntries(*this, kTextLabel, std::size(kTextLabel), at, fonts); break;
    case 2:
      // Starts inside the series block, just after its BEGIN. The END at entry 31 stops the run,
      // so the ten entries fill the caller's own series node.
      at = 22;
      AddEntries(*this, kWholeChart, 32, at, fonts);
      break;
    case 3: AddEntries(*this, kDataPoint, std::size(kDataPoint), at, fonts); break;
    default:
      if (kind < 4 || kind > 10) return;
      AddEntries(*this, &kStyleFirst[kind - 4], 1, at, fonts);
      at = 0;
      AddEntries(*this, kStyleTail, std::size(kStyleTail), at, fonts);
      // Area, radar, scatter and surface styles get a data format block as well. The position goes
      // back to 0 because the previous table left it at its end.
      if (kind == 4 || kind >= 8) {
        at = 0;
        AddEntries(*this, kStyleDataFormat, std::size(kStyleDataFormat), at, fonts);
      }
  }
}

// ---- Chart sheets -------------------------------------------------------------

TSheetChart::TSheetChart() = default;
// Defined here because destroying the owned drawing needs the complete type, which the header only
// declares.
TSheetChart::~TSheetChart() = default;

void TSheetChart::AddDrawing(std::unique_ptr<TEscherDrawing> drawing) { FDrawing = std::move(drawing); }

TSheetCharts::~TSheetCharts() = default;

// The caller has already taken the BOF off the stream, so it is put back as the first child and
// written first again. bof must hold bofLength bytes, of which at most 16 are kept.
void TSheetCharts::ReadChartSheet(TXLSStream& stream, const std::u16string& name, int sheetIndex, TXFonts* fonts,
                                  const uint8_t* bof, uint16_t bofLength) {
  FFonts = fonts;
  TSheetChart& item = Add(name, sheetIndex);
  TChartRecord* first = item.Root->InsertRecord(-1, BIFFRECID_BOF, false, std::min<uint16_t>(bofLength, 16));
  std::memcpy(first->Data.data(), bof, first->Data.size());
  item.Root->ReadFromStream(stream, fonts);
}

// The root points back to this collection as its owner. The reference stays valid when more sheets
// are added, until Clear() or destruction.
TSheetChart& TSheetCharts::Add(const std::u16string& name, int sheetIndex) {
  auto item = std::make_unique<TSheetChart>();
  item->Name = name;
  item->SheetIndex = sheetIndex;
  item->Root = NewChartRoot(this);
  FItems.push_back(std::move(item));
  return *FItems.back();
}

void TSheetCharts::WriteChartSheet(int index, TXLSStream& stream) {
  // Set before the tree is written, since ChartDrawing() uses it to pick the sheet whose drawing
  // an MSODRAWING node writes.
  FWriting = index;
  GetItem(index).Root->WriteToStream(stream);
}

// The new drawing goes to the last sheet, so a tree must be read while its sheet is the latest one
// added. A second drawing in the same sheet replaces the first.
TEscherDrawing* TSheetCharts::NewChartDrawing() {
  if (FItems.empty()) throw EXLSError("Chart record parent is not of excpected type");
  FItems.back()->AddDrawing(std::make_unique<TEscherDrawing>(FPictures, FFonts, nullptr));
  return FItems.back()->Drawing();
}

TEscherDrawing* TSheetCharts::ChartDrawing() const {
  if (FWriting < 0 || FWriting >= Count()) return nullptr;
  return FItems[static_cast<size_t>(FWriting)]->Drawing();
}

}  // namespace xls
