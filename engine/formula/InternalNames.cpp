// Defined names: the list in file order, lookups by text and position, NAME
// records, and following a deleted name in the tokens that count names.
#include "engine/formula/InternalNames.h"

#include <iterator>

#include "engine/core/RecordBody.h"
#include "engine/formula/DecodeFormula.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Keeps names as the parts of their NAME records: ReadRecord splits a body into fields, and
// RecordBody joins them again in the layout they were read in. Tokens count a name by its place in
// the list, so the order is itself data. Delete therefore erases the entry, runs
// AdjustNameReferences over the definitions that remain and only then fires OnNameDeleted, whose
// listener can do the same for tokens held elsewhere. Texts carry a leading flag byte in both
// layouts, so lookups need no version test. InternalEntry has to be set before Delete if
// external-name tokens are to follow.
constexpr uint8_t kPtgAttr = 0x19;
constexpr uint8_t kPtgErr = 0x1C;
constexpr uint8_t kErrName = 0x1D;

bool IsNameToken(uint8_t id) { return id == 0x23 || id == 0x43 || id == 0x63; }
bool IsNameXToken(uint8_t id) { return id == 0x39 || id == 0x59 || id == 0x79; }

// Position of the size word of a token that heads a sub-expression (the
// ptgMem tokens), -1 for any other token.
int SubExpressionSizeAt(uint8_t id) {
  // Folds the operand classes onto one row: 0x46 and 0x66 both become 0x26. Operators below 0x20
  // fold too, 0x08 to 0x28, but they are one byte long and fail the caller's test that the size
  // word lies inside the token.
  switch ((id & 0x1F) | 0x20) {
    case 0x26: case 0x27: case 0x28: return 5;
    case 0x29: case 0x2E: case 0x2F: return 1;
    default: return -1;
  }
}

// Lessens by count every jump and sub-expression size of the tokens whose span
// holds the byte at removed, before those bytes are taken out.
void FollowRemovedBytes(uint8_t* tokens, int length, int removed, int count) {
  // The walk reads the sizes as they were before the removal, so the tokens must still be whole. A
  // token of unknown size ends it and leaves the later ones as they are.
  for (int at = 0; at < length;) {
    uint8_t* p = tokens + at;
    const int size = FormulaTokenSize(xvExcel97, p, static_cast<size_t>(length - at));
    if (size <= 0) return;
    const int end = at + size;
    if (p[0] == kPtgAttr && size >= 4) {
      const uint8_t flags = p[1];
      if (flags & 0x04) {
        // The choose table's offsets count from the start of the table.
        const int base = at + 4;
        const int entries = GetU16(p + 2) + 1;
        for (int i = 0; i < entries && 4 + 2 * i + 2 <= size; ++i) {
          uint8_t* q = p + 4 + 2 * i;
          // An offset that ends at or before the removed bytes stays. With the table at 20,
          // offsets 8 and 30, and 3 bytes removed at 35, only the second changes, to 27.
          if (removed >= base && removed < base + GetU16(q)) PutU16(q, GetU16(q) - count);
        }
      } else if (flags & (0x02 | 0x08)) {
        // The goto form stores its distance less one, hence the added 1. A goto at 10 with the
        // word 7 ends at 14 and lands on 22; taking 3 bytes out at 16 lowers the word to 4 and the
        // target to 19.
        const int target = end + GetU16(p + 2) + ((flags & 0x08) ? 1 : 0);
        if (removed >= end && removed < target) PutU16(p + 2, GetU16(p + 2) - count);
      }
    }
    const int cce = SubExpressionSizeAt(p[0]);
    // The size counts the bytes after the head token. The walk then steps into the sub-expression,
    // so nested ones are corrected as well.
    if (cce > 0 && cce + 2 <= size && removed >= end && removed < end + GetU16(p + cce))
      PutU16(p + cce, GetU16(p + cce) - count);
    at = end;
  }
}

void PutStoredText(TRecordWriter& w, const std::string& stored) { w.Bytes(stored.data(), stored.size()); }

}  // namespace

// Walks the tokens once and edits them in place. With deletedIndex 3, a token that counts 5 then
// counts 4, one that counts 2 stays, and one that counts 3 becomes a two-byte error token. Sizes
// are taken from the Excel 97 layout, so older tokens must not be passed in. A token of unknown
// size stops the walk, but changes made before it stay and are reported.
bool AdjustNameReferences(TDynByteArray& data, int& tokenSize, int deletedIndex,
                          const TInternalEntryTest& internalEntry) {
  bool changed = false;
  if (tokenSize < 0 || static_cast<size_t>(tokenSize) > data.size()) return false;
  for (int at = 0; at < tokenSize;) {
    uint8_t* p = data.data() + at;
    const int size = FormulaTokenSize(xvExcel97, p, static_cast<size_t>(tokenSize - at));
    if (size <= 0) break;
    // An external-name token holds the EXTERNSHEET index in its first word and the name's index in
    // the second, hence offset 3 instead of 1. Without an internalEntry test such tokens are left
    // alone.
    int indexAt = -1;
    if (IsNameToken(p[0]))
      indexAt = 1;
    else if (IsNameXToken(p[0]) && internalEntry && internalEntry(GetU16(p + 1)))
      indexAt = 3;
    if (indexAt < 0) {
      at += size;
      continue;
    }
    const int index = GetU16(p + indexAt);
    if (index > deletedIndex) {
      PutU16(p + indexAt, index - 1);
      changed = true;
    } else if (index == deletedIndex) {
      const int removed = size - 2;
      // Has to come before the id is overwritten: the walk takes the size from the id, and an
      // error token here would send it into the leftover bytes.
      FollowRemovedBytes(data.data(), tokenSize, at + 2, removed);
      p[0] = kPtgErr;
      p[1] = kErrName;
      data.erase(data.begin() + at + 2, data.begin() + at + size);
      tokenSize -= removed;
      changed = true;
      at += 2;
      continue;
    }
    at += size;
  }
  return changed;
}

// Because built-in names give an empty text, IndexOf does not find them by the word DisplayName
// shows; FindBuiltIn looks them up by number.
std::u16string TInternalName::GetName() const {
  if (Options & OptionBuiltIn) return u"";
  return StoredTextToWide(Name);
}

std::u16string TInternalName::DisplayName() const {
  static const char16_t* const builtIn[] = {
      u"Consolidate_Area", u"Auto_Open", u"Auto_Close", u"Extract", u"Database", u"Criteria", u"Print_Area",
      u"Print_Titles", u"Recorder", u"Data_Form", u"Auto_Activate", u"Auto_Deactivate", u"Sheet_Title",
      u"_FilterDatabase"};
  if (!(Options & OptionBuiltIn)) return GetName();
  // The place in the table is the built-in number: 6 is Print_Area, 13 is _FilterDatabase. A
  // number past the table falls through to the stored character.
  for (uint8_t i = 0; i < std::size(builtIn); ++i)
    if (IsBuiltIn(i)) return builtIn[i];
  return StoredTextToWide(Name);
}

// Both checks come before the assignment, so a refused text leaves the old name in place. Options
// are not touched, and duplicates are not looked for.
void TInternalName::SetName(const std::u16string& text) {
  if (text.size() < 3) throw EXLSError("Invalid name. Must be at least 3 characters");
  // The NAME record counts the characters in one byte.
  if (text.size() > 255) throw EXLSError("Invalid name. Must be at most 255 characters");
  Name = WideToStoredText(text);
}

void TInternalName::SetMacro(bool macro) {
  if (macro)
    Options = 0x000C;
  else
    Options &= static_cast<uint16_t>(~0x000C);
}

// Compares the first stored character and does not consult OptionBuiltIn. Number 6 is stored as
// the bytes 00 06, or as 01 06 00 in UTF-16.
bool TInternalName::IsBuiltIn(uint8_t number) const {
  if (Name.size() < 2) return false;
  const uint8_t first = static_cast<uint8_t>(Name[1]);
  // A UTF-16 built-in number has its high byte 0.
  if ((Name[0] & 1) && (Name.size() < 3 || Name[2] != 0)) return false;
  return first == number;
}

// The fixed 14 bytes hold the name's length at 3, the token size at 4 and the four text lengths at
// 10 to 13; the parts behind them are found by adding these up. Fields are filled before later
// checks can raise, so a name whose read failed must be dropped, as AddFromRecord does.
void TInternalName::ReadRecord(const uint8_t* data, size_t length, TExcelVersion version) {
  static const char* const bad = "Bad NAME record";
  if (length < 14) throw EXLSError(bad);
  Options = GetU16(data);
  Shortcut = data[2];
  Reserved = GetU16(data + 6);
  Sheet = GetU16(data + 8);
  BIFF5 = version != xvExcel97;
  if (BIFF5) {
    // 8-bit texts without flag bytes; whatever the texts leave after the name is the definition.
    size_t texts = 0;
    for (int i = 0; i < 4; ++i) texts += data[10 + i];
    const size_t tokens = GetU16(data + 4);
    // Keeps the subtraction for the definition from wrapping below zero, and makes sure that the
    // definition covers at least the tokens.
    if (14 + data[3] + tokens + texts > length) throw EXLSError(bad);
    // The zero flag byte in front gives these texts the same stored form as 8-bit texts of an
    // Excel 97 name.
    auto text8 = [&](size_t at, size_t count) {
      return std::string(1, '\0') + std::string(data + at, data + at + count);
    };
    Name = text8(14, data[3]);
    size_t at = 14 + data[3];
    // Array data has no length field, so its size is what remains. A 60-byte body with a
    // 5-character name and 10 bytes of texts leaves 60 - 19 - 10 = 31 bytes; if the tokens take
    // 11, the other 20 are array data.
    const size_t definition = length - at - texts;
    Definition.assign(data + at, data + at + definition);
    DefinitionSize = static_cast<uint16_t>(tokens);
    at += definition;
    std::string* parts[] = {&MenuText, &Description, &HelpTopic, &StatusText};
    for (int i = 0; i < 4; ++i) {
      parts[i]->clear();
      if (data[10 + i] != 0) *parts[i] = text8(at, data[10 + i]);
      at += data[10 + i];
    }
    Tail.clear();
    ReadFromFile = true;
    return;
  }
  if (length < 15) throw EXLSError(bad);
  size_t at = ReadStoredText(data, length, 14, data[3], Name, bad);
  const size_t tokens = GetU16(data + 4);
  if (tokens > length - at) throw EXLSError(bad);
  size_t total = length - at;
  try {
    // The texts start behind the array data, whose size can only be worked out from the tokens.
    // When that fails and texts are announced, their start is unknown, hence the rethrow below.
    const int arrays = FormulaArrayDataSize(data + at, static_cast<int>(tokens), static_cast<int>(length - at));
    total = tokens + static_cast<size_t>(arrays < 0 ? 0 : arrays);
  } catch (const std::exception&) {
    // Tokens the scanner does not know: without texts after them everything
    // left is the definition, kept as read.
    if (data[10] || data[11] || data[12] || data[13]) throw;
  }
  if (total > length - at) throw EXLSError(bad);
  Definition.assign(data + at, data + at + total);
  DefinitionSize = static_cast<uint16_t>(tokens);
  at += total;
  std::string* texts[] = {&MenuText, &Description, &HelpTopic, &StatusText};
  for (int i = 0; i < 4; ++i) {
    texts[i]->clear();
    if (data[10 + i] != 0) at = ReadStoredText(data, length, at, data[10 + i], *texts[i], bad);
  }
  Tail.assign(data + at, data + length);
  ReadFromFile = true;
}

namespace {

// A stored text as the 8-bit characters of an Excel 5.0 record.
std::string Text8(const std::string& stored) {
  if (stored.empty()) return stored;
  // Flag 0 means the characters are 8-bit already, so dropping the flag byte is enough.
  if (!(stored[0] & 1)) return stored.substr(1);
  return win::WideToMultiByte(StoredTextToWide(stored));
}

}  // namespace

// Text lengths are worked out anew from the fields, but DefinitionSize is written as it stands, so
// whoever changes Definition must keep it equal to the size of the tokens.
TDynByteArray TInternalName::RecordBody() const {
  TRecordWriter w;
  if (BIFF5) {
    // The count has one byte, and a double-byte code page can turn 200 characters into as many as
    // 400 bytes, hence the cut. The other texts are cut to 255 where they are written.
    const std::string name = Text8(Name).substr(0, 255);
    const std::string texts[] = {Text8(MenuText), Text8(Description), Text8(HelpTopic), Text8(StatusText)};
    w.U16(Options);
    w.U8(Shortcut);
    w.U8(static_cast<unsigned>(name.size()));
    w.U16(DefinitionSize);
    w.U16(Reserved);
    w.U16(Sheet);
    for (const std::string& t : texts) w.U8(static_cast<unsigned>(std::min<size_t>(t.size(), 255)));
    w.Bytes(name.data(), name.size());
    w.Bytes(Definition.data(), Definition.size());
    for (const std::string& t : texts) w.Bytes(t.data(), std::min<size_t>(t.size(), 255));
    return w.Body;
  }
  w.U16(Options);
  w.U8(Shortcut);
  w.U8(static_cast<unsigned>(StoredTextLength(Name)));
  w.U16(DefinitionSize);
  w.U16(Reserved);
  w.U16(Sheet);
  const std::string* texts[] = {&MenuText, &Description, &HelpTopic, &StatusText};
  for (const std::string* t : texts) w.U8(static_cast<unsigned>(StoredTextLength(*t)));
  // The flag byte of the name is written even without characters, while an absent text takes no
  // bytes at all. ReadRecord counts on both.
  PutStoredText(w, Name.empty() ? std::string(1, '\0') : Name);
  w.Bytes(Definition.data(), Definition.size());
  for (const std::string* t : texts)
    if (StoredTextLength(*t) != 0) PutStoredText(w, *t);
  w.Bytes(Tail.data(), Tail.size());
  return w.Body;
}

// The pointer stays valid while the list grows, since the vector holds pointers; Delete of this
// name or Clear ends it. WriteRecords raises for the new name until SetName gives it a text.
TInternalName* TInternalNames::Add() {
  Names.push_back(std::make_unique<TInternalName>(this));
  return Names.back().get();
}

// The name joins the list only after its record was read, so a bad record leaves the list as it
// was.
TInternalName* TInternalNames::AddFromRecord(const uint8_t* data, size_t length, TExcelVersion version) {
  auto name = std::make_unique<TInternalName>(this);
  name->ReadRecord(data, length, version);
  Names.push_back(std::move(name));
  return Names.back().get();
}

TInternalName* TInternalNames::GetItem(int index) const {
  if (index < 0 || index >= Count())
    throw vcl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return Names[static_cast<size_t>(index)].get();
}

void TInternalNames::Delete(int index) {
  // Called for its range check alone, before anything changes.
  GetItem(index);
  Names.erase(Names.begin() + index);
  for (auto& n : Names) {
    // Excel 5.0 definitions stay as read, because the walk knows only Excel 97 token sizes.
    if (n->BIFF5) continue;
    int size = std::min<int>(n->DefinitionSize, static_cast<int>(n->Definition.size()));
    // Tokens count from 1, so deleting index 2 passes 3.
    if (AdjustNameReferences(n->Definition, size, index + 1, InternalEntry))
      n->DefinitionSize = static_cast<uint16_t>(size);
  }
  // Fired when list and definitions agree again, so the listener sees the shortened list.
  if (OnNameDeleted) OnNameDeleted(this, index, -1);
}

int TInternalNames::IndexOf(const std::u16string& text) const {
  const std::u16string wanted = WideUpperCaseStr(text);
  for (int i = 0; i < Count(); ++i)
    if (WideUpperCaseStr(Names[static_cast<size_t>(i)]->GetName()) == wanted) return i;
  return -1;
}

int TInternalNames::IndexOf(const std::u16string& text, int sheetWord) const {
  const std::u16string wanted = WideUpperCaseStr(text);
  int workbook = -1, first = -1;
  for (int i = 0; i < Count(); ++i) {
    const TInternalName& n = *Names[static_cast<size_t>(i)];
    if (WideUpperCaseStr(n.GetName()) != wanted) continue;
    // The sheet's own name wins at once, while the other candidates are only remembered. With one
    // text held for sheets 2, 0 and 1 at places 0, 1 and 2, sheetWord 1 gives 2 and sheetWord 3
    // gives 1; without the workbook's name, 3 would give 0.
    if (sheetWord != 0 && n.Sheet == sheetWord) return i;
    if (n.Sheet == 0 && workbook < 0) workbook = i;
    if (first < 0) first = i;
  }
  return workbook >= 0 ? workbook : first;
}

// Passing -1 finds a workbook-level name, as Sheet is then compared with 0.
TInternalName* TInternalNames::FindBuiltIn(uint8_t number, int sheet) const {
  for (const auto& n : Names)
    if (n->IsBuiltIn(number) && n->Sheet == sheet + 1) return n.get();
  return nullptr;
}

void TInternalNames::DeleteBuiltIn(uint8_t number, int sheet) {
  for (int i = 0; i < Count(); ++i) {
    const TInternalName* n = Names[static_cast<size_t>(i)].get();
    if (n->IsBuiltIn(number) && n->Sheet == sheet) {
      // Going through Delete makes the tokens follow and fires the event. The loop must end here,
      // since the positions have moved.
      Delete(i);
      return;
    }
  }
}

// Each name is checked just before it is written, so when one raises, the sink has already
// received the records before it.
void TInternalNames::WriteRecords(const TRecordSink& sink) const {
  for (int i = 0; i < Count(); ++i) {
    const TInternalName& n = *Names[static_cast<size_t>(i)];
    if (StoredTextLength(n.Name) == 0 && !n.ReadFromFile)
      throw EXLSError("Defined name " + std::to_string(i + 1) + " has no text");
    const TDynByteArray body = n.RecordBody();
    // NAME records take no CONTINUE records.
    if (body.size() > 8224) throw EXLSError("Defined name " + std::to_string(i + 1) + " is too long");
    sink(BIFFRECID_NAME8, body);
  }
}

}  // namespace xls
