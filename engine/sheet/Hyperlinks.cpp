// Hyperlinks: HLINK/HLINKTOOLTIP records and the kinds of link addresses.
#include "engine/sheet/Hyperlinks.h"

#include <cstring>

#include "engine/sheet/SheetPartRecords.h"
#include "engine/formula/FormulaHandler.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Converts the links of a sheet between HLINK records, each with an optional HLINKTOOLTIP after
// it, and THyperlink items. On reading, the option flags give the kind FType, and for web and file
// links the moniker in the body then settles LinkKind, the layout that is read and written; the
// two can differ. A link of unknown kind is carried as its raw bytes. SetAddress derives both
// kinds from the text instead, and the Changed mark makes HLINKBody bring Options in line before
// writing.
constexpr uint16_t kHLINK = 0x01B8;
constexpr uint16_t kHLINKTOOLTIP = 0x0800;

// Class identifiers in their file layout.
const uint8_t kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                              0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
// This and kFileMoniker tell ReadHLINK which layout the address has, and HLINKBody writes the one
// that suits LinkKind.
const uint8_t kURLMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
const uint8_t kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

const std::u16string kUpLevel = u"..\\";

// Text up to its first zero character.
std::u16string UpToZero(std::u16string s) {
  size_t z = s.find(u'\0');
  if (z != std::u16string::npos) s.resize(z);
  return s;
}

// A character count (with the terminating zero) and UTF-16 characters.
std::u16string ReadCounted(TRecordReader& r) {
  uint32_t count = r.U32();
  // Halving what is left, rather than doubling the count, keeps a huge 32-bit count from
  // overflowing the comparison.
  if (count > r.Left() / 2) throw EXLSError("HLINK record is too short");
  return UpToZero(ReadChars(r, count, true));
}

void WriteCounted(TRecordWriter& w, const std::u16string& s) {
  // The count includes the terminating zero: "abc" gives 4, followed by 8 bytes.
  w.U32(static_cast<uint32_t>(s.size() + 1));
  WriteUTF16(w, s);
  w.U16(0);
}

// Folds A to Z in the text but not in the prefix, so the prefix has to be given in lower case.
bool StartsWithLower(const std::u16string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

}  // namespace

void THyperlink::SetAddress(const std::u16string& text) {
  THyperlinkType kind;
  // The old mark goes first, or a link that used to point into the workbook would still write its
  // place after the new address.
  TextMark.clear();
  if (StartsWithLower(text, "http://") || StartsWithLower(text, "https://") || StartsWithLower(text, "www.") ||
      StartsWithLower(text, "ftp://") || StartsWithLower(text, "mailto:")) {
    kind = hltURL;
  } else if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\') {
    kind = hltUNC;
  } else {
    kind = hltFile;
    auto* owner = static_cast<THyperlinks*>(Collection);
    if (owner && owner->FormulaHandler() && !text.empty()) {
      uint8_t buffer[THyperlinks::MaxFormulaSize];
      try {
        // Compiling serves as a test here and the tokens are dropped. The kind changes after the
        // call, so a text that raises remains a file path, while one that compiles also becomes
        // the text mark with "#" in front.
        owner->FormulaHandler()->EncodeFormula(text, 0, buffer, THyperlinks::MaxFormulaSize);
        kind = hltWorkbook;
        TextMark = u"#" + text;
      } catch (const std::exception&) {
        // Not a place in the workbook: a file path.
      }
    }
  }
  FType = LinkKind = kind;
  FAddress = text;
  Changed = 1;
}

void THyperlink::Assign(const TCollectionItem& other) {
  const auto* src = dynamic_cast<const THyperlink*>(&other);
  // Another class of item, or the link itself, leaves this link as it is.
  if (!src || src == this) return;
  FType = src->FType;
  LinkKind = src->LinkKind;
  Col1 = src->Col1;
  Col2 = src->Col2;
  Row1 = src->Row1;
  Row2 = src->Row2;
  Options = src->Options;
  FDescription = src->FDescription;
  TargetFrame = src->TargetFrame;
  FAddress = src->FAddress;
  TextMark = src->TextMark;
  FToolTip = src->FToolTip;
  // A link of a kind not modelled is nothing but its record: without it the
  // copy would go out as an empty HLINK.
  RawData = src->RawData;
  Changed = 1;
}

void THyperlink::ReadHLINK(TXLSStream& stream, const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "HLINK");
  Row1 = r.U16();
  Row2 = r.U16();
  Col1 = r.U16();
  Col2 = r.U16();
  // The class identifier and the number after it are stepped over; HLINKBody writes kStdLink and 2
  // in these places.
  r.Bytes(16);
  r.U32();
  Options = r.U32();
  uint32_t o = Options;
  // The order matters: the web test needs both low bits and must precede the file test, which
  // needs just the lowest. Flags 0x0017 give a web link, 0x0001 a file, 0x0103 a network path
  // because bit 0x0100 rules out the first two, and 0x0008 a place in the workbook.
  if (!(o & 0x0160) && (o & 0x0003) == 0x0003)
    FType = hltURL;
  else if (!(o & 0x0160) && (o & 0x0001))
    FType = hltFile;
  else if (!(o & 0x0060) && (o & 0x0103) == 0x0103)
    FType = hltUNC;
  else if (o & 0x0008)
    FType = hltWorkbook;
  else
    FType = hltUnknown;
  LinkKind = FType;
  if (FType == hltUnknown) {
    RawData.assign(body, body + size);
  } else {
    if ((o & 0x0014) == 0x0014) FDescription = ReadCounted(r);
    if (o & 0x0080) TargetFrame = ReadCounted(r);
    if (FType == hltURL || FType == hltFile) {
      const uint8_t* clsid = r.Bytes(16);
      // The moniker overrides the flags for the layout: flags 0x0003 with a file moniker leave
      // FType at hltURL but set LinkKind to hltFile.
      if (std::memcmp(clsid, kURLMoniker, 16) == 0) LinkKind = hltURL;
      else if (std::memcmp(clsid, kFileMoniker, 16) == 0) LinkKind = hltFile;
      // Any other moniker: its data cannot be read; keep the whole record.
      else {
        FType = LinkKind = hltUnknown;
        RawData.assign(body, body + size);
      }
    }
    if (LinkKind == hltURL) {
      uint32_t bytes = r.U32();
      if (bytes > r.Left()) throw EXLSError("HLINK record is too short");
      // The size is in bytes: 9 bytes are read as four characters, and the odd byte is then
      // skipped. The address ends at its first zero, whatever else the size covers.
      FAddress = UpToZero(ReadChars(r, bytes / 2, true));
      r.Bytes(bytes % 2);
    } else if (LinkKind == hltFile) {
      uint16_t upLevel = r.U16();
      uint32_t length = r.U32();
      const uint8_t* p = r.Bytes(length);
      std::string narrow(reinterpret_cast<const char*>(p), length);
      // Cuts the 8-bit path at its first zero, as the length given includes the terminator.
      narrow.resize(std::strlen(narrow.c_str()));
      r.Bytes(24);
      uint32_t rest = r.U32();
      // The end of the optional UTF-16 part is noted before it is read, so the text mark is looked
      // for in the right place even if the part holds more than the path.
      size_t after = r.Pos() + rest;
      if (rest > r.Left()) throw EXLSError("HLINK record is too short");
      if (rest > 0) {
        uint32_t bytes = r.U32();
        r.U16();
        if (bytes > r.Left()) throw EXLSError("HLINK record is too short");
        FAddress = UpToZero(ReadChars(r, bytes / 2, true));
      } else {
        // Without a UTF-16 path, the 8-bit one is all there is.
        FAddress = win::MultiByteToWide(narrow);
      }
      std::u16string prefix;
      // An up-level count of 2 and "a.xls" become "..\..\a.xls"; HLINKBody takes the levels off
      // again.
      for (int i = 0; i < upLevel; ++i) prefix += kUpLevel;
      FAddress = prefix + FAddress;
      r.Seek(after);
    } else if (LinkKind == hltUNC) {
      FAddress = ReadCounted(r);
    }
    // After a moniker of unknown layout the reader's position means nothing, so no text mark is
    // read.
    if (LinkKind != hltUnknown && (o & 0x0008)) {
      TextMark = ReadCounted(r);
      if (FType == hltWorkbook) FAddress = TextMark;
    }
  }
  std::vector<uint8_t> tip;
  if (ReadFollowingRecord(stream, kHLINKTOOLTIP, tip)) {
    TRecordReader t(tip.data(), tip.size(), "HLINKTOOLTIP");
    // Skips the record number and the four range words that TooltipBody puts before the text.
    t.Bytes(10);
    FToolTip = UpToZero(ReadChars(t, t.Left() / 2, true));
  }
}

std::vector<uint8_t> THyperlink::HLINKBody() {
  // Raw bytes go out before Options is looked at, so Changed has no effect on a link of unknown
  // kind.
  if (FType == hltUnknown) return RawData;
  if (Changed) {
    // Sets the bits of the kind and clears those that contradict it. A new web link gets 0x0003,
    // and 0x0017 once it has a description. Changed stays set, but repeating the step gives the
    // same flags.
    switch (LinkKind) {
      case hltURL: Options = (Options & ~0x0160u) | 0x0003; break;
      case hltFile: Options = (Options & ~0x0160u) | 0x0001; break;
      case hltUNC: Options = (Options & ~0x0060u) | 0x0103; break;
      case hltWorkbook: Options = (Options & ~0x0163u) | 0x0008; break;
      default: break;
    }
    if (FDescription.empty()) Options &= ~0x0014u;
    else Options |= 0x0014;
  }
  TRecordWriter w;
  w.U16(Row1);
  w.U16(Row2);
  w.U16(Col1);
  w.U16(Col2);
  w.Bytes(kStdLink, 16);
  w.U32(2);
  w.U32(Options);
  if (!FDescription.empty()) WriteCounted(w, FDescription);
  if (!TargetFrame.empty()) WriteCounted(w, TargetFrame);
  if (LinkKind == hltURL) {
    w.Bytes(kURLMoniker, 16);
    w.U32(static_cast<uint32_t>(2 * FAddress.size() + 2));
    WriteUTF16(w, FAddress);
    w.U16(0);
  } else if (LinkKind == hltFile) {
    unsigned upLevel = 0;
    std::u16string path = FAddress;
    // Each leading "..\" is counted instead of written, and the rest of the path is what both path
    // fields hold.
    while (path.compare(0, kUpLevel.size(), kUpLevel) == 0) {
      path.erase(0, kUpLevel.size());
      ++upLevel;
    }
    auto* owner = static_cast<THyperlinks*>(Collection);
    // Without a collection or a ShortPathName function the 8-bit field is written with length 0.
    std::string shortPath = owner && owner->ShortPathName ? owner->ShortPathName(path) : std::string();
    w.Bytes(kFileMoniker, 16);
    w.U16(upLevel);
    if (shortPath.empty()) {
      w.U32(0);
    } else {
      w.U32(static_cast<uint32_t>(shortPath.size() + 1));
      w.Bytes(shortPath.data(), shortPath.size());
      w.U8(0);
    }
    // This number and the five zeros make up the 24 bytes that ReadHLINK skips.
    w.U32(0xDEADFFFF);
    for (int i = 0; i < 5; ++i) w.U32(0);
    if (path.empty()) {
      w.U32(0);
    } else {
      // The outer size covers the inner size (4 bytes), the word 3 (2 bytes) and the characters:
      // "a.xls" gives 16 outside and 10 inside. No terminating zero is written.
      w.U32(static_cast<uint32_t>(2 * path.size() + 6));
      w.U32(static_cast<uint32_t>(2 * path.size()));
      w.U16(3);
      WriteUTF16(w, path);
    }
  } else if (LinkKind == hltUNC) {
    WriteCounted(w, FAddress);
  }
  // The text mark comes last, after the address part, where ReadHLINK expects it.
  if (!TextMark.empty()) WriteCounted(w, TextMark);
  return std::move(w.Body);
}

std::vector<uint8_t> THyperlink::TooltipBody() const {
  // The empty result tells WriteHLINKs to leave the record out.
  if (FToolTip.empty()) return {};
  TRecordWriter w;
  w.U16(kHLINKTOOLTIP);
  w.U16(Row1);
  w.U16(Row2);
  w.U16(Col1);
  w.U16(Col2);
  WriteUTF16(w, FToolTip);
  w.U16(0);
  return std::move(w.Body);
}

void THyperlinks::ReadHLINK(TXLSStream& stream, const uint8_t* body, size_t size) {
  auto link = std::make_unique<THyperlink>();
  // The link is read before it joins the collection, so a body that raises adds nothing.
  link->ReadHLINK(stream, body, size);
  AddItem(std::move(link));
}

void THyperlinks::WriteHLINKs(TXLSStream& stream) {
  for (int i = 0; i < Count(); ++i) {
    THyperlink* link = GetItem(i);
    WriteSheetPartRecord(stream, kHLINK, link->HLINKBody(), "HLINK");
    std::vector<uint8_t> tip = link->TooltipBody();
    // The tooltip has to follow its own link directly, since ReadHLINK looks for it in the next
    // record.
    if (!tip.empty()) WriteSheetPartRecord(stream, kHLINKTOOLTIP, tip, "HLINKTOOLTIP");
  }
}

}  // namespace xls
