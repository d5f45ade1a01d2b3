// Chart object model: mapping the record tree of an embedded chart and the
// properties that read and write its records in place.
#include "engine/drawing/ChartObjects.h"

#include <cstring>

#include "engine/core/RecordBody.h"
#include "engine/cells/XFont.h"
#include "engine/core/BIFFRecs.h"
#include "engine/drawing/EscherDrawing.h"

namespace xls {

namespace {

// Binds typed chart objects to the nodes of a chart's record tree and reads and writes their
// settings as bytes at fixed offsets in those nodes. TDrwCharts adds an item, gives it a shape and
// calls MapRecords, which sorts the top records into series, plot area, frames and texts; these
// then map their own children by record id. The wrappers keep raw pointers into the tree, so code
// that adds or replaces child records has to map the new nodes afterwards. A GELFRAME fill works
// differently: it is parsed into a property table, and a write callback turns the table back into
// bytes.
enum : uint16_t {
  rCHART = 0x1002, rSERIES = 0x1003, rDATAFORMAT = 0x1006, rLINEFORMAT = 0x1007, rMARKERFORMAT = 0x1009,
  rAREAFORMAT = 0x100A, rPIEFORMAT = 0x100B, rATTACHEDLABEL = 0x100C, rSERIESTEXT = 0x100D, rCHARTFORMAT = 0x1014,
  rLEGEND = 0x1015, rBAR = 0x1017, rLINE = 0x1018, rPIE = 0x1019, rAREA = 0x101A, rSCATTER = 0x101B, rAXIS = 0x101D,
  rTICK = 0x101E, rVALUERANGE = 0x101F, rCATSERRANGE = 0x1020, rCHARTFORMATLINK = 0x1022, rDEFAULTTEXT = 0x1024,
  rTEXT = 0x1025, rFRAME = 0x1032, rCHART3D = 0x103A, rRADAR = 0x103E, rSURFACE = 0x103F, rRADARAREA = 0x1040,
  rAXISPARENT = 0x1041, rSHTPROPS = 0x1044, rAI = 0x1051, rBARSHAPE = 0x105F, rBOPPOP = 0x1061,
};

// The format must consume exactly one integer argument. snprintf cuts the result at 63 characters,
// so a longer message is shortened rather than written past buf.
std::string Formatted(const char* format, unsigned value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Replaces the whole data, so the length of the list becomes the length of the record. It must
// cover the highest offset that the wrapper mapped on the node will use.
void SetData(TChartRecord& node, std::initializer_list<uint8_t> bytes) { node.Data.assign(bytes); }

}  // namespace

// ---- Record objects -----------------------------------------------------------

uint8_t* TRecordObject::Field(size_t offset, size_t width) const {
  // The record must reach to the end of the field: a word at offset 10 needs 12 bytes. The pointer
  // returned goes straight into Data and holds until Data is resized or replaced.
  if (!FNode || FNode->Data.size() < offset + width) throw EXLSError("Property has no data.");
  return FNode->Data.data() + offset;
}

// Rewrites the word with one bit changed and the other fifteen kept: bit 1 switched on turns
// 0x0001 into 0x0003, and switched off again gives 0x0001.
void TRecordObject::SetBit(size_t offset, int bit, bool on) {
  uint16_t v = Word(offset);
  SetWord(offset, static_cast<uint16_t>(on ? v | (1u << bit) : v & ~(1u << bit)));
}

void TChartText::Map(TChartRecord* node) {
  TRecordObject::Map(node);
  // Reset before the search, so that a null node or one without a FONTX child does not keep the
  // font of an earlier mapping.
  FFont = nullptr;
  if (node)
    for (const auto& c : node->Children)
      if (c->RecId == CHREC_FONTX) FFont = c->Font;
}

TExcelColor TChartText::GetColor() const {
  uint16_t index = Word(26);
  // Indexes above 64 are folded to 64 before the conversion, so a stored 77 gives the same colour
  // as 64.
  return ColorIndexToExcelColor(index > 64 ? 64 : index);
}

void TChartText::SetColor(TExcelColor color) {
  SetWord(26, color);
  // Bits 0 and 5 of the flags are dropped with the colour change and the others stay: 0x00A1
  // becomes 0x0080.
  SetWord(24, static_cast<uint16_t>(Word(24) & ~0x0021));
}

void TLineFormat::SetLineColor(TExcelColor c) {
  // The colour is stored twice, as an index here and as RGB in the first four bytes, and the two
  // must agree. Writing offset 10 first makes a record shorter than 12 bytes raise before anything
  // has changed.
  SetWord(10, c);
  PutU32(Field(0, 4), ExcelColorToRGB(c));
}

void TAreaFormat::SetForegroundColor(TExcelColor c) {
  // Index and RGB are kept in step as for a line colour; the foreground pair sits at offsets 12
  // and 0.
  SetWord(12, c);
  PutU32(Field(0, 4), ExcelColorToRGB(c));
}

void TAreaFormat::SetBackgroundColor(TExcelColor c) {
  // The background pair sits at offsets 14 and 4. The index goes first, so a record shorter than
  // 16 bytes raises with its RGB untouched.
  SetWord(14, c);
  PutU32(Field(4, 4), ExcelColorToRGB(c));
}

void TPaintFrame::Map(TChartRecord* node) {
  TRecordObject::Map(node);
  // The parts are detached first, so a part whose record is absent from the new node reads as
  // missing instead of pointing into the old one. Mapping null stops after this step.
  LineFormat.Map(nullptr);
  AreaFormat.Map(nullptr);
  FillEffects.Map(nullptr);
  if (!node) return;
  for (const auto& c : node->Children) {
    if (c->RecId == rLINEFORMAT) LineFormat.Map(c.get());
    if (c->RecId == rAREAFORMAT) AreaFormat.Map(c.get());
    if (c->RecId == CHREC_GELFRAME) FillEffects.Map(c.get());
  }
}

// Adds or removes the GELFRAME child and keeps FillEffects in step with it, since
// GetHasFillEffects judges by that wrapper's node alone.
void TPaintFrame::SetHasFillEffects(bool on) {
  if (on == GetHasFillEffects()) return;
  if (!FNode) throw EXLSError("Property has no data.");
  if (on) {
    TChartRecord* gel = FNode->InsertRecord(-1, CHREC_GELFRAME, true, 0);
    // Bind is used because the new record has no data yet, and Map raises on a record without an
    // OPT header.
    FillEffects.Bind(gel);
    try {
      FillEffects.SetDefaultFill();
    } catch (...) {
      // The new record is the last child, so pop_back takes out just that one. The wrapper lets go
      // of it first, and the frame ends as it was before the call.
      FillEffects.Map(nullptr);
      FNode->Children.pop_back();
      throw;
    }
  } else {
    FNode->DeleteRecord(CHREC_GELFRAME);
    FillEffects.Map(nullptr);
  }
}

// ---- Gel frames ---------------------------------------------------------------

void TGelFrame::BindWrite() {
  // The callback captures the shared table and not this object. The record can thus still be
  // written after the wrapper is gone, for instance when a chart style is replaced. The capture is
  // tied to the present table, so a new FProperties needs a new BindWrite.
  std::shared_ptr<TOPT> properties = FProperties;
  FNode->OnWrite = [properties](TChartRecord& n) { RebuildData(*properties, n); };
}

void TGelFrame::Map(TChartRecord* node) {
  TRecordObject::Map(node);
  // A fresh table is made even for a null node, so FProperties is never null and nothing of the
  // earlier fill remains.
  FProperties = std::make_shared<TOPT>();
  TOPT& Properties = *FProperties;
  if (!node) return;
  const std::vector<uint8_t>& d = node->Data;
  if (d.size() < 8 || DecodeMSOHeader(d.data()).Type != MSO_OPT) throw EXLSError("First MSO record in Gelframe is not OPT");
  // Walks the records one 8-byte header at a time. The loop condition leaves a tail of fewer than
  // 8 bytes unread.
  for (size_t at = 0; at + 8 <= d.size();) {
    TMSOHeader h = DecodeMSOHeader(d.data() + at);
    at += 8;
    // Only the header of a container is skipped, so the records inside it are visited by the same
    // loop.
    if (h.IsContainer()) continue;
    // The header has already been counted in at, which is at most d.size(), so the subtraction
    // cannot wrap. A length beyond the data raises before the buffer is read.
    if (h.Length > d.size() - at) throw EXLSError("Error when reading OPT items, Length <> 0");
    // Several OPT records add up in one table, so the count passed is a running total: with 20
    // properties read, an Instance of 5 passes 25.
    if (h.Type == MSO_OPT) Properties.ReadFromBuffer(h.Length, d.data() + at, static_cast<uint16_t>(Properties.Count() + h.Instance));
    at += h.Length;
  }
  if (node->Updatable) {
    BindWrite();
    // From here the table is the only copy, and the bytes return when the write callback runs. The
    // clearing must come after the loop because d refers to this same vector.
    node->Data.clear();
  }
}

// Fills the bound record with a default property table and, where the chart has no drawing yet,
// creates one together with its MSODRAWING record. The record must already stand in the tree, as
// the chart is reached through its root.
void TGelFrame::SetDefaultFill() {
  if (!FNode) throw EXLSError("Property has no data.");
  TChartRecord* root = FNode->GetRoot();
  auto* chart = root ? dynamic_cast<TShapeOutsideMsoChart*>(root->Owner) : nullptr;
  int protect = root ? root->FindRecord(CHREC_PROTECT) : -1;
  if (chart && !chart->ChartDrawing()) {
    // Tested before the drawing is made, so a chart without a PROTECT record raises with no
    // drawing created. The new record goes right behind PROTECT.
    if (protect < 0) throw EXLSError("Can not find insertion point for MSODRAWING");
    TEscherDrawing* drawing = chart->NewChartDrawing();
    drawing->EnsureRegistered();
    root->InsertRecord(protect + 1, BIFFRECID_MSODRAWING, false, 0);
  }
  // A new table replaces the old one instead of being edited, so no property of an earlier fill is
  // left among the defaults. The ids below are added in ascending order.
  FProperties = std::make_shared<TOPT>();
  TOPT& Properties = *FProperties;
  Properties.Add(384, 7);
  Properties.Add(385, 0x08000009);
  Properties.Add(386, 0x00010000);
  Properties.Add(387, 0x08000016);
  Properties.Add(388, 0x00010000);
  Properties.Add(389, 0x100000F4);
  Properties.AddComplex(390, 0, true);
  Properties.AddComplex(391, 0);
  for (uint16_t id = 392; id <= 395; ++id) Properties.Add(id, 0);
  Properties.Add(396, 100);
  for (uint16_t id = 397; id <= 406; ++id) Properties.Add(id, 0);
  Properties.AddComplex(407, 0);
  for (uint16_t id = 408; id <= 411; ++id) Properties.Add(id, 0);
  Properties.Add(412, 0x40000003);
  Properties.Add(447, 0x001F001C);
  Properties.FixCount();
  // Needed after the table was replaced: a callback bound earlier would still write the old one.
  BindWrite();
}

// Tells the picture format from the first word of the data of property 390. The low four bits are
// shifted away, so 0x46A0 gives 0x46A and thus JPEG. Missing or too short data gives msoblipERROR,
// an unlisted signature msoblipUNKNOWN.
TMSOBlipType TGelFrame::GetPictureType() const {
  int i = FProperties->IndexOf(390);
  const std::vector<uint8_t>* data = i < 0 ? nullptr : FProperties->DataAt(i);
  if (!data || data->size() < 2) return msoblipERROR;
  switch (GetU16(data->data()) >> 4) {
    case 0x3D4: return msoblipEMF;
    case 0x216: return msoblipWMF;
    case 0x542: return msoblipPICT;
    case 0x46A: return msoblipJPEG;
    case 0x6E0: return msoblipPNG;
    case 0x7A8: return msoblipDIB;
    default: return msoblipUNKNOWN;
  }
}

void TMarkerFormat::SetMarkerStyle(TChartMarkerStyle s) {
  SetWord(8, static_cast<uint16_t>(s));
  // Clears the whole flags word, including bit 0 that GetAutomatic reads, so a style set here is
  // no longer marked automatic. SetAutomatic(true) has to come after this call to last.
  SetWord(10, 0);
}

void TMarkerFormat::SetForegroundColor(TExcelColor c) {
  SetWord(12, c);
  PutU32(Field(0, 4), ExcelColorToRGB(c));
}

void TMarkerFormat::SetBackgroundColor(TExcelColor c) {
  SetWord(14, c);
  PutU32(Field(4, 4), ExcelColorToRGB(c));
}

void TDataPoint::Map(TChartRecord* node) {
  TRecordObject::Map(node);
  LineFormat.Map(nullptr);
  AreaFormat.Map(nullptr);
  MarkerFormat.Map(nullptr);
  // These two are plain node pointers without a wrapper, so they are reset by hand; their
  // accessors raise while they are null.
  PieFormat = AttachedLabel = nullptr;
  if (!node) return;
  // A DATAFORMAT without children is refused. Code that creates one must therefore apply a
  // template before it maps the record.
  if (node->Children.empty()) throw EXLSError("DATAFORMAT has no child records");
  for (const auto& c : node->Children) {
    if (c->RecId == rLINEFORMAT) LineFormat.Map(c.get());
    if (c->RecId == rMARKERFORMAT) MarkerFormat.Map(c.get());
    if (c->RecId == rAREAFORMAT) AreaFormat.Map(c.get());
    if (c->RecId == rPIEFORMAT) PieFormat = c.get();
    if (c->RecId == rATTACHEDLABEL) AttachedLabel = c.get();
  }
}

void TDataPoint::SetPointIndex(int index) {
  if (index < 0) throw EXLSError("Point index out of range.");
  SetWord(0, static_cast<uint16_t>(index));
}

int TDataPoint::GetPieSliceDist() const {
  if (!PieFormat || PieFormat->Data.size() < 2) throw EXLSError("Property has no data.");
  return GetU16(PieFormat->Data.data());
}

// Accepts 0 to 100 inclusive. The record is checked before the value, so without a PIEFORMAT the
// missing data is what gets reported.
void TDataPoint::SetPieSliceDist(int distance) {
  if (!PieFormat || PieFormat->Data.size() < 2) throw EXLSError("Property has no data.");
  if (distance < 0 || distance > 100) throw EXLSError("Value out of range");
  PutU16(PieFormat->Data.data(), static_cast<uint16_t>(distance));
}

uint8_t TDataPoint::GetDataLablel() const {
  if (!AttachedLabel || AttachedLabel->Data.empty()) throw EXLSError("Property has no data.");
  return AttachedLabel->Data[0];
}

void TDataPoint::SetDataLablel(uint8_t labels) {
  if (!AttachedLabel || AttachedLabel->Data.size() < 2) throw EXLSError("Property has no data.");
  // Writes a full word, which sets the high byte to zero. This is why two bytes are required here,
  // while the getter is content with one.
  PutU16(AttachedLabel->Data.data(), labels);
}

// Shared by the crossing point and the two frequencies, for which zero and negative numbers are
// refused.
void TCatSerAxisScaling::SetPositive(size_t offset, int v) {
  if (v <= 0) throw EXLSError("Value out of range");
  SetWord(offset, static_cast<uint16_t>(v));
}

double TValueAxisScaling::Value(int index) const {
  double v;
  // Copied bytewise because the record's data is a byte buffer with no alignment for a double.
  // Index 4, the last in use, reads bytes 32 to 39.
  std::memcpy(&v, Field(size_t(8 * index), 8), 8);
  return v;
}

void TValueAxisScaling::SetValue(int index, double v) {
  // Fetched first, so a record that ends before the flags raises while the number is still
  // unchanged.
  uint8_t* flags = Field(40, 2);
  std::memcpy(Field(size_t(8 * index), 8), &v, 8);
  // 0 stands for "automatic".
  uint16_t f = GetU16(flags);
  // The flag bit has the same number as the value: for index 1, a value of 100 goes to bytes 8 to
  // 15 and clears bit 1, vasoAutoMax, while 0 sets that bit.
  PutU16(flags, static_cast<uint16_t>(v == 0 ? f | (1u << index) : f & ~(1u << index)));
}

// Hands the children to the matching members by record id. A newly built axis that lacks one of
// the scaling records still maps; the getters of that scaling raise when used.
void TChartAxis::Map(TChartRecord* node) {
  TRecordObject::Map(node);
  for (const auto& c : node->Children) {
    if (c->RecId == rTICK) Tick.Map(c.get());
    if (c->RecId == rCATSERRANGE) CatSerAxisScaling.Map(c.get());
    if (c->RecId == rVALUERANGE) ValueAxisScaling.Map(c.get());
  }
}

void TChart3D::SetChecked(size_t offset, int v, int low, int high) {
  if (v < low || v > high) throw EXLSError("Invalid value");
  // The cast keeps negative values in two's complement: -90 is stored as 0xFFA6, which
  // GetElevation reads back as -90 through int16_t.
  SetWord(offset, static_cast<uint16_t>(v));
}

uint8_t TChart3D::GetOptions() const {
  uint16_t f = Word(12);
  // Packs flag bits 0 to 2 and 5 into set bits 0 to 3. Flags of 0x0016 give 6, since bit 5 is
  // clear and bit 4 has no place in the set.
  return static_cast<uint8_t>((f & 7) | ((f >> 5) & 1) << 3);
}

void TChart3D::SetOptions(uint8_t options) {
  // The mask 0x0027 covers just the four bits of the set, so the other flags survive. Setting 9 on
  // 0x0016 leaves 0x0010, then adds 0x0001 and 0x0020 and stores 0x0031.
  uint16_t f = static_cast<uint16_t>(Word(12) & ~0x0027u);
  f = static_cast<uint16_t>(f | (options & 7) | ((options >> 3) & 1) << 5);
  SetWord(12, f);
}

void TChartLegend::SetHasFrame(bool on) {
  if (on == GetHasFrame()) return;
  if (!FNode) throw EXLSError("Property has no data.");
  if (on) {
    TChartRecord* frame = FNode->InsertRecord(-1, rFRAME, false, 4);
    // The frame and its two children get data long enough for the offsets of their wrappers. The
    // line and area defaults both have bit 0 of their flags set, so they read as automatic.
    SetData(*frame, {0, 0, 3, 0});
    TChartRecord* line = frame->InsertRecord(-1, rLINEFORMAT, false, 12);
    SetData(*line, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 9, 0, 0x4D, 0});
    TChartRecord* area = frame->InsertRecord(-1, rAREAFORMAT, false, 16);
    SetData(*area, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0x4E, 0, 0x4E, 0});
    // Mapped last, because TPaintFrame::Map finds the line and area formats by looking through
    // children that must already exist.
    Frame.Map(frame);
  } else {
    FNode->DeleteRecord(rFRAME);
    Frame.Map(nullptr);
  }
}

void TChartStyle::SetHasDefDataPoint(bool on) {
  // Switching off is ignored, and an existing default format is kept as it is.
  if (!on || GetHasDefDataPoint()) return;
  if (!FNode) throw EXLSError("Property has no data.");
  TChartRecord* df = FNode->InsertRecord(-1, rDATAFORMAT, false, 8);
  // The word at offset 4 is 0xFFFD. It has to lie above 0xF000, or TChartStyle::Map would not
  // recognise the record as the default format.
  SetData(*df, {0, 0, 0, 0, 0xFD, 0xFF, 0, 0});
  // The template supplies the child records without which TDataPoint::Map raises.
  df->ApplyTemplate(3);
  DefDataPoint.Map(df);
}

void TChartLegend::Map(TChartRecord* node) {
  TRecordObject::Map(node);
  Frame.Map(nullptr);
  if (!node) return;
  for (const auto& c : node->Children)
    if (c->RecId == rFRAME) Frame.Map(c.get());
}

void TChartStyle::Map(TChartRecord* node) {
  TRecordObject::Map(node);
  Chart3D.Map(nullptr);
  Legend.Map(nullptr);
  DefDataPoint.Map(nullptr);
  for (const auto& c : node->Children) {
    // A value above 0xF000 at offset 4 marks the default format of the whole style. The size test
    // comes first because that word ends at byte 6.
    if (c->RecId == rDATAFORMAT && c->Data.size() >= 6 && GetU16(c->Data.data() + 4) > 0xF000)
      DefDataPoint.Map(c.get());
    if (c->RecId == rLEGEND) Legend.Map(c.get());
    if (c->RecId == rCHART3D) Chart3D.Map(c.get());
  }
}

// ---- Plot area ----------------------------------------------------------------

static std::unique_ptr<TChartStyle> StyleFor(uint16_t recId) {
  switch (recId) {
    case rBAR: return std::make_unique<TChartStyle>(xctColumn);
    case rLINE: return std::make_unique<TChartStyle>(xctLine);
    case rPIE: return std::make_unique<TChartStyle>(xctPie);
    case rAREA: return std::make_unique<TChartStyle>(xctArea);
    case rSCATTER: return std::make_unique<TChartStyle>(xctScatter);
    case rRADAR: return std::make_unique<TChartStyle>(xctRadar);
    case rSURFACE: return std::make_unique<TChartStyle>(xctSurface);
    // These two are accepted so that the chart still maps, but they have no type of their own and
    // read as xctNone. An id outside the list raises.
    case rRADARAREA:
    case rBOPPOP: return std::make_unique<TChartStyle>(xctNone);
    default: throw EXLSError(Formatted("Unknown chart style %.4X", recId));
  }
}

// The first child of the CHARTFORMAT decides the type, so inserted records must never go in front
// of it. The former ChartStyle is destroyed here, and pointers to its legend or 3-D settings die
// with it.
void TChartPlotArea::MapStyle(TChartRecord* chartFormat) {
  if (chartFormat->Children.empty()) throw EXLSError("Chart style record is missing");
  ChartStyle = StyleFor(chartFormat->Children.front()->RecId);
  ChartStyle->Map(chartFormat);
  FChartFormat = chartFormat;
}

void TChartPlotArea::Map(TChartRecord* node) {
  TRecordObject::Map(node);
  for (const auto& c : node->Children) {
    switch (c->RecId) {
      case rCHARTFORMAT: MapStyle(c.get()); break;
      case rAXIS: {
        // A record too short for a type yields 0xFFFF, which matches no axis and raises below.
        uint16_t type = c->Data.size() >= 2 ? GetU16(c->Data.data()) : 0xFFFF;
        if (type == 0)
          CategoryAxis.Map(c.get());
        else if (type == 1)
          ValueAxis.Map(c.get());
        else if (type == 2)
          SerieAxis.Map(c.get());
        else
          throw EXLSError(Formatted("Unknown axis type %d", type));
        break;
      }
      case rFRAME: Frame.Map(c.get()); break;
      default: break;
    }
  }
}

// Rebuilds the chart format from a template. The checks stand before the first change, so a
// refused type or a missing CHARTFORMAT leaves the chart alone. Asking for the present type does
// nothing and keeps its settings.
void TChartPlotArea::SetChartType(TXLSChartType type) {
  if (type == xctNone) throw EXLSError("Invalid chart type");
  if (type == GetChartType()) return;
  if (!FChartFormat) throw EXLSError("Chart style record is missing");
  int kind;
  switch (type) {
    case xctArea: kind = 4; break;
    case xctBubble:
    case xctScatter: kind = 9; break;
    case xctColumn: kind = 5; break;
    case xctLine: kind = 6; break;
    case xctPie: kind = 7; break;
    case xctRadar: kind = 8; break;
    // Only xctSurface gets here, as xctNone was refused above and the other types have their own
    // case.
    default: kind = 10;
  }
  // Legend, 3-D and default point records of the old style go with the children. ChartStyle then
  // points at freed nodes, so it is dropped at once and built anew by MapStyle.
  FChartFormat->Children.clear();
  ChartStyle.reset();
  FChartFormat->ApplyTemplate(kind);
  if (type == xctColumn) {
    TChartRecord& bar = *FChartFormat->Children.front();
    // Clears bit 0 of the word at offset 4 for a column chart and keeps the other flags, so 3
    // becomes 2.
    PutU16(bar.Data.data() + 4, static_cast<uint16_t>(GetU16(bar.Data.data() + 4) & ~1u));
  }
  MapStyle(FChartFormat);
}

void TChartPlotArea::SetIs3D(bool on) {
  if (on == GetIs3D() || !ChartStyle) return;
  if (on) {
    if (FChartFormat->Children.size() < 2) throw EXLSError("Invalid record");
    // The new record goes behind the type record, which must stay first, and behind a
    // CHARTFORMATLINK if that follows it. The size test above makes Children[1] valid.
    int at = FChartFormat->Children[1]->RecId == rCHARTFORMATLINK ? 2 : 1;
    TChartRecord* node = FChartFormat->InsertRecord(at, rCHART3D, false, 14);
    // Read through TChart3D this is rotation 20, elevation 15, distance 30, height and depth 100,
    // series space 150 and flags 0x16, hence options 6.
    SetData(*node, {0x14, 0, 0x0F, 0, 0x1E, 0, 0x64, 0, 0x64, 0, 0x96, 0, 0x16, 0});
    ChartStyle->Chart3D.Map(node);
  } else {
    FChartFormat->DeleteRecord(rCHART3D);
    ChartStyle->Chart3D.Map(nullptr);
  }
}

void TChartPlotArea::SetHasLegend(bool on) {
  if (on == GetHasLegend() || !ChartStyle) return;
  if (on) {
    TChartRecord* node = FChartFormat->InsertRecord(-1, rLEGEND, false, 20);
    // In TChartLegend's terms, byte 16 holds 3, cltRight, byte 17 holds 1, clsMedium, and 0x1F at
    // byte 18 has bit 4 set, so the legend is vertical.
    SetData(*node, {0x3C, 0x0E, 0, 0, 0xCE, 0x06, 0, 0, 0x50, 0x01, 0, 0, 0x5E, 0x01, 0, 0, 0x03, 0x01, 0x1F, 0});
    ChartStyle->Legend.Map(node);
    node->ApplyTemplate(1);
  } else {
    FChartFormat->DeleteRecord(rLEGEND);
    ChartStyle->Legend.Map(nullptr);
  }
}

// ---- Series -------------------------------------------------------------------

void TXLSChartSerie::Map(TChartRecord* series) {
  FSeries = series;
  // The AI records are remembered by position, not by pointer, because the text of a literal name
  // is found in the child that follows. An index of -1 means absent and makes AI raise.
  FName = FValues = FValues2 = FCategory = -1;
  for (size_t i = 0; i < series->Children.size(); ++i) {
    TChartRecord* c = series->Children[i].get();
    if (c->RecId == rDATAFORMAT) {
      // The index 0xFFFF marks the format of the whole series; other values belong to single
      // points and get a TDataPoint each.
      if (c->Data.size() >= 2 && GetU16(c->Data.data()) == 0xFFFF) {
        DefDataPoint.Map(c);
        if (!c->Children.empty() && c->Children.front()->RecId == rBARSHAPE) FBarShape = c->Children.front().get();
      } else {
        DataPoints.push_back(std::make_unique<TDataPoint>());
        DataPoints.back()->Map(c);
      }
    } else if (c->RecId == rAI && !c->Data.empty()) {
      int index = static_cast<int>(i);
      switch (c->Data[0]) {
        case 0: FName = index; break;
        case 1: FValues = index; break;
        case 2: FCategory = index; break;
        case 3: FValues2 = index; break;
        default: break;
      }
    }
  }
}

// Gate for all formula access: it turns an index into a record and guarantees the 8 bytes in front
// of the tokens, so callers may read the count at offset 6 unchecked.
TChartRecord& TXLSChartSerie::AI(int index) const {
  if (!FSeries || index < 0 || index >= static_cast<int>(FSeries->Children.size()) ||
      FSeries->Children[size_t(index)]->Data.size() < 8)
    throw EXLSError("Property has no data");
  return *FSeries->Children[size_t(index)];
}

std::u16string TXLSChartSerie::Formula(int index) const {
  TChartRecord& ai = AI(index);
  uint16_t count = GetU16(ai.Data.data() + 6);
  // An empty reference returns before the formula handler is needed. Otherwise the tokens start at
  // byte 8, and a count of 7 needs a record of at least 15 bytes.
  if (count == 0) return {};
  if (ai.Data.size() < 8u + count) throw EXLSError("Property has no data");
  if (!FFormulas) throw EXLSError("[int] The chart has no formula handler");
  return FFormulas->DecodeFormula(std::vector<uint8_t>(ai.Data.begin() + 8, ai.Data.begin() + 8 + count));
}

void TXLSChartSerie::SetFormula(int index, const std::u16string& text) {
  TChartRecord& ai = AI(index);
  if (!FFormulas) throw EXLSError("[int] The chart has no formula handler");
  std::vector<uint8_t> tokens = FFormulas->EncodeFormula(text);
  // Encoding and the length test come before the first write, so a bad or overlong formula leaves
  // the record as it was. 8224 is the BIFF8 limit for one record's data, which leaves 8216 bytes
  // for tokens.
  if (tokens.size() > 8224 - 8) throw EXLSError("Formula is too long");
  ai.Data.resize(8 + tokens.size());
  std::copy(tokens.begin(), tokens.end(), ai.Data.begin() + 8);
  PutU16(ai.Data.data() + 6, static_cast<uint16_t>(tokens.size()));
  // Byte 1 tells GetSerieName where the name comes from: 1 sends it to the literal text, any other
  // value to the formula.
  ai.Data[1] = tokens.empty() ? 1 : 2;
}

std::u16string TXLSChartSerie::GetSerieName() const {
  TChartRecord& ai = AI(FName);
  if (ai.Data[1] != 1) {
    uint16_t count = GetU16(ai.Data.data() + 6);
    if (!FFormulas || ai.Data.size() < 8u + count) throw EXLSError("Property has no data");
    return FFormulas->EvaluateFormula(std::vector<uint8_t>(ai.Data.begin() + 8, ai.Data.begin() + 8 + count));
  }
  size_t next = size_t(FName) + 1;
  // A literal name lives in the SERIESTEXT right behind the name's AI record; without one the name
  // is empty and has no quotes.
  if (next >= FSeries->Children.size() || FSeries->Children[next]->RecId != rSERIESTEXT) return {};
  const std::vector<uint8_t>& d = FSeries->Children[next]->Data;
  if (d.size() < 4) return u"\"\"";
  size_t chars = d[2];
  std::u16string text;
  // Bit 0 of byte 3 chooses two-byte characters, otherwise each byte is widened. Both loops also
  // stop at the end of the data, so a count larger than the text only shortens the result.
  if (d[3] & 1) {
    for (size_t i = 0; i < chars && 4 + 2 * i + 1 < d.size(); ++i) text.push_back(static_cast<char16_t>(GetU16(d.data() + 4 + 2 * i)));
  } else {
    for (size_t i = 0; i < chars && 4 + i < d.size(); ++i) text.push_back(d[4 + i]);
  }
  return u"\"" + text + u"\"";
}

void TXLSChartSerie::SetSerieName(const std::u16string& text) {
  TChartRecord& ai = AI(FName);
  // A leading quote marks literal text and anything else is taken as a formula. GetSerieName
  // returns literals in quotes, so its result can be passed back here.
  if (text.empty() || text[0] != u'"') return SetFormula(FName, text);
  std::u16string literal = text.substr(1);
  if (!literal.empty() && literal.back() == u'"') literal.pop_back();
  // The one-byte character count holds at most 255 characters.
  if (literal.size() > 255) literal.resize(255);
  size_t next = size_t(FName) + 1;
  if (next >= FSeries->Children.size()) return;
  TChartRecord* st = FSeries->Children[next].get();
  if (st->RecId != rSERIESTEXT) {
    st = FSeries->InsertRecord(static_cast<int>(next), rSERIESTEXT, false, 0);
    // The insertion moved the later children up by one, so their stored positions follow: with the
    // name at 0, values at 1 become 2. The name's own index lies before the gap. The ai reference
    // stays valid, since children are held by pointer.
    for (int* idx : {&FValues, &FValues2, &FCategory})
      if (*idx >= static_cast<int>(next)) ++*idx;
  }
  st->Data.assign(4 + 2 * literal.size(), 0);
  st->Data[2] = static_cast<uint8_t>(literal.size());
  st->Data[3] = 1;
  for (size_t i = 0; i < literal.size(); ++i) PutU16(st->Data.data() + 4 + 2 * i, literal[i]);
  // A literal name has no formula: the reference it had goes.
  ai.Data[1] = 1;
  // Cuts the record back to its 8 leading bytes, which removes the tokens; the count is then set
  // to 0 to match.
  ai.Data.resize(8);
  PutU16(ai.Data.data() + 6, 0);
}

bool TXLSChartSerie::GetHasDefDataPoint() const {
  // The record alone is not enough: it must have more than two children to count as a default
  // format.
  return DefDataPoint.Node() && DefDataPoint.Node()->Children.size() > 2;
}

void TXLSChartSerie::SetHasDefDataPoint(bool on) {
  TChartRecord* df = DefDataPoint.Node();
  // Switching off, or on without a default DATAFORMAT, changes nothing.
  if (!on || !df || GetHasDefDataPoint()) return;
  df->ApplyTemplate(3);
  // Mapped again after the template has worked on the children, and the bar shape pointer is
  // looked up anew for the same reason.
  DefDataPoint.Map(df);
  if (!df->Children.empty() && df->Children.front()->RecId == rBARSHAPE) FBarShape = df->Children.front().get();
}

// The position in the table is the ordinal of TSerieItemGeomtery, so both must change together.
// 0x0101 stands at index 4 and therefore means sigCone.
static const uint16_t kGeometry[] = {0x0000, 0x0001, 0x0100, 0x0200, 0x0101, 0x0201};

TSerieItemGeomtery TXLSChartSerie::GetGeomtery() const {
  if (!FBarShape || FBarShape->Data.size() < 2) return sigDefault;
  uint16_t v = GetU16(FBarShape->Data.data());
  for (size_t i = 0; i < std::size(kGeometry); ++i)
    if (kGeometry[i] == v) return static_cast<TSerieItemGeomtery>(i);
  return sigDefault;
}

void TXLSChartSerie::SetGeomtery(TSerieItemGeomtery g) {
  // sigLast is refused because it has no entry in the table. A series without a bar shape record
  // is left unchanged without an error.
  if (g == sigLast || !FBarShape || FBarShape->Data.size() < 2) return;
  PutU16(FBarShape->Data.data(), kGeometry[g]);
}

// ---- Charts -------------------------------------------------------------------

void TDrwChart::MapRecords() {
  auto* object = BoundShape() ? dynamic_cast<TShapeOutsideMsoChart*>(BoundShape()->Object.get()) : nullptr;
  if (!object) throw EXLSError("[int] The chart item's shape has no chart");
  TChartRecord* list = object->Root.get();
  // A list that opens with a BOF record, 0x0809, is a whole chart substream, and the records
  // wanted here are the children of its CHART node. Otherwise they stand directly under the root.
  if (!list->Children.empty() && list->Children.front()->RecId == 0x0809) {
    int at = list->FindRecord(rCHART);
    if (at >= 0) list = list->Children[size_t(at)].get();
  }
  for (size_t i = 0; i < list->Children.size(); ++i) {
    TChartRecord* c = list->Children[i].get();
    switch (c->RecId) {
      case rSERIES: Series.Add(FFormulas)->Map(c); break;
      case rDEFAULTTEXT: {
        // A DEFAULTTEXT only announces the TEXT behind it, so the two are handled as a pair.
        // Stepping over the TEXT keeps it out of Labels, even when the id is neither 2 nor 3.
        if (i + 1 >= list->Children.size() || list->Children[i + 1]->RecId != rTEXT)
          throw EXLSError("Excpected Chart record missing: TEXT");
        uint16_t id = c->Data.size() >= 2 ? GetU16(c->Data.data()) : 0;
        if (id == 2) DefaultTextA.Map(list->Children[i + 1].get());
        if (id == 3) DefaultTextB.Map(list->Children[i + 1].get());
        ++i;
        break;
      }
      case rTEXT: Labels.push_back(c); break;
      case rFRAME: Frame.Map(c); break;
      case rAXISPARENT: PlotArea.Map(c); break;
      case rSHTPROPS: FShtProps = c; break;
      default: break;
    }
  }
}

uint8_t TDrwChart::GetSheetOptions() const {
  if (!FShtProps || FShtProps->Data.size() < 2) throw EXLSError("Property has no data.");
  uint16_t v = GetU16(FShtProps->Data.data());
  // The record keeps the two options one bit higher than the set does: a word of 0x0006 gives 3.
  // The setter shifts them back and preserves the remaining bits.
  return static_cast<uint8_t>(((v >> 1) & 1 ? csoOnlyVisibleCells : 0) | ((v >> 2) & 1 ? csoDoNotSize : 0));
}

void TDrwChart::SetSheetOptions(uint8_t options) {
  if (!FShtProps || FShtProps->Data.size() < 2) throw EXLSError("Property has no data.");
  uint16_t v = static_cast<uint16_t>(GetU16(FShtProps->Data.data()) & ~0x0006);
  if (options & csoOnlyVisibleCells) v |= 0x0002;
  if (options & csoDoNotSize) v |= 0x0004;
  PutU16(FShtProps->Data.data(), v);
}

TDrwChart* TDrwCharts::Add() {
  TShapeClientAnchor* shape = FDrawing->NewChartShape();
  TDrwChart* item = FItems.Add(FFormulas);
  item->SetDisplayNameFrom("Chart ");
  item->SetShape(shape);
  try {
    // The template must fill the tree before MapRecords looks for series and axes, and the shape
    // must already be set, as MapRecords starts from it.
    static_cast<TShapeOutsideMsoChart&>(*shape->Object).Root->ApplyTemplate(0);
    item->MapRecords();
    // The template's series points at the first sheet of the link table;
    // written anew it points at the chart's own sheet.
    if (FSheetName && item->Series.Count() > 0) {
      std::u16string quoted;
      // An apostrophe in the sheet name is doubled inside the quotes: Year's End gives 'Year''s
      // End'!$A$1:$A$10.
      for (char16_t c : FSheetName()) quoted += c == u'\'' ? u"''" : std::u16string(1, c);
      item->Series.Items(0)->SetValues(u"'" + quoted + u"'!$A$1:$A$10");
    }
  } catch (...) {
    // The failed item is the last one added. It is removed before its shape, so it never refers to
    // a deleted shape.
    FItems.Delete(FItems.Count() - 1);
    FDrawing->DeleteShapeById(shape->ShapeId);
    throw;
  }
  return item;
}

TDrwChart* TDrwCharts::AddFromShape(TShapeClientAnchor* shape) {
  TDrwChart* item = FItems.Add(FFormulas);
  item->SetDisplayNameFrom("Chart ");
  item->SetShape(shape);
  try {
    item->MapRecords();
  } catch (...) {
    // The shape was there before the call, so only the item is taken back.
    FItems.Delete(FItems.Count() - 1);
    throw;
  }
  return item;
}

}  // namespace xls
