// External references: EXTERNSHEET entries and SUPBOOK lookups for the encoder
// and the decoder.
#include "engine/formula/ExternalNames.h"

#include "engine/XLSUtils.h"

namespace xls {

std::u16string StoredTextToWide(const std::string& stored) {
  if (stored.empty()) return u"";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(stored.data()) + 1;
  size_t n = stored.size() - 1;
  std::u16string s;
  if (stored[0] != 0) {
    for (size_t i = 0; i + 1 < n; i += 2) s += static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    return s;
  }
  return std::u16string(p, p + n);
}

std::string WideToStoredText(const std::u16string& text) { return WideStrToBIFF8Str(text); }

void TExternalNames::Clear() {
  ExtSheets.clear();
  SupBooks.clear();
}

TSupBook& TExternalNames::AddSupBook(const TSupBook& s) {
  SupBooks.push_back(std::make_unique<TSupBook>(s));
  return *SupBooks.back();
}

int TExternalNames::FindOrAddSheet(int sheet, int sheetCount) {
  int internal = -1;
  for (size_t i = 0; i < ExtSheets.size(); ++i) {
    const TExtSheetEntry& e = ExtSheets[i];
    if (e.SupBook < 0 || e.SupBook >= SupBookCount() || !SupBooks[static_cast<size_t>(e.SupBook)]->Internal())
      continue;
    internal = e.SupBook;
    if (e.FirstSheet == sheet && e.LastSheet == sheet) return static_cast<int>(i);
  }
  if (internal < 0) {
    for (int i = 0; i < SupBookCount(); ++i)
      if (SupBooks[static_cast<size_t>(i)]->Internal()) internal = i;
  }
  if (internal < 0) {
    TSupBook s;
    s.Marker = TSupBook::MarkerInternal;
    s.SheetCount = static_cast<uint16_t>(sheetCount);
    AddSupBook(s);
    internal = SupBookCount() - 1;
  }
  ExtSheets.push_back({internal, static_cast<uint16_t>(sheet), static_cast<uint16_t>(sheet)});
  return ExtSheetCount() - 1;
}

std::u16string TExternalNames::RenderFileName(const std::string& encoded, bool display, bool withSheets) {
  std::u16string chars = StoredTextToWide(encoded);
  size_t i = 0;
  if (!chars.empty() && chars[0] <= 2) ++i;
  // Where the last directory separator of the rendered text stands, for the "[" of the display form.
  std::u16string out;
  size_t lastSeparator = std::u16string::npos;
  for (; i < chars.size(); ++i) {
    char16_t c = chars[i];
    switch (c) {
      case 1:
        if (i + 1 < chars.size() && chars[i + 1] == u'@') {
          out += u"\\\\";
          ++i;
        } else if (i + 1 < chars.size()) {
          out += chars[i + 1];
          out += u":";
          ++i;
          // The separator code that usually follows gives the backslash.
          if (i + 1 >= chars.size() || (chars[i + 1] != 2 && chars[i + 1] != 3)) out += u"\\";
        }
        break;
      case 2: case 3:
        if (display && !withSheets) {
          out += u"|";
        } else {
          out += u"\\";
          lastSeparator = out.size();
        }
        break;
      case 4: out += u"..\\"; lastSeparator = out.size(); break;
      case 5: case 6: case 7: case 8: break;
      default: out += c; break;
    }
  }
  if (display && withSheets) {
    if (lastSeparator == std::u16string::npos) {
      // A drive prefix "C:\" ends with a separator too.
      size_t backslash = out.rfind(u'\\');
      lastSeparator = backslash == std::u16string::npos ? 0 : backslash + 1;
    }
    out.insert(lastSeparator, u"[");
    out += u"]";
  } else if (display) {
    out += u"!";
  }
  return out;
}

namespace {
bool MatchesFile(const TSupBook& s, const std::u16string& path, const std::u16string& file) {
  if (s.Internal() || s.Marker == TSupBook::MarkerAddIn) return false;
  return WideUpperCaseStr(TExternalNames::RenderFileName(s.FileName, false, false)) ==
         WideUpperCaseStr(path + file);
}
}  // namespace

void TExternalNames::FindExternSheet(const std::u16string& path, const std::u16string& file,
                                     const std::u16string& sheet, int& extSheet, int& position) {
  const std::u16string wanted = WideUpperCaseStr(sheet);
  for (size_t i = 0; i < ExtSheets.size(); ++i) {
    int sb = ExtSheets[i].SupBook;
    if (sb < 0 || sb >= SupBookCount()) continue;
    const TSupBook& s = *SupBooks[static_cast<size_t>(sb)];
    if (!MatchesFile(s, path, file)) continue;
    for (size_t p = 0; p < s.Sheets.size(); ++p) {
      if (WideUpperCaseStr(StoredTextToWide(s.Sheets[p].Name)) != wanted) continue;
      for (size_t j = 0; j < ExtSheets.size(); ++j) {
        const TExtSheetEntry& e = ExtSheets[j];
        if (e.SupBook == sb && e.FirstSheet == p && e.LastSheet == p) {
          extSheet = static_cast<int>(j);
          position = static_cast<int>(p);
          return;
        }
      }
      ExtSheets.push_back({sb, static_cast<uint16_t>(p), static_cast<uint16_t>(p)});
      extSheet = ExtSheetCount() - 1;
      position = static_cast<int>(p);
      return;
    }
  }
}

void TExternalNames::AddExternSheet(const std::u16string& path, const std::u16string& file,
                                    const std::u16string& sheet, int& extSheet, int& position) {
  std::u16string p = path;
  if (!p.empty() && p.back() == u'\\') p.pop_back();
  TSupBook s;
  s.SheetCount = 1;
  s.FileName = WideToStoredText(p + char16_t(3) + file);
  s.Sheets.push_back({WideToStoredText(sheet)});
  AddSupBook(s);
  ExtSheets.push_back({SupBookCount() - 1, 0, 0});
  extSheet = ExtSheetCount() - 1;
  position = SupBookCount() - 1;
}

void TExternalNames::FindExternName(const std::u16string& path, const std::u16string& file,
                                    const std::u16string& name, int& extSheet, int& position) {
  const std::u16string wanted = WideUpperCaseStr(name);
  for (size_t i = 0; i < ExtSheets.size(); ++i) {
    int sb = ExtSheets[i].SupBook;
    if (sb < 0 || sb >= SupBookCount()) continue;
    const TSupBook& s = *SupBooks[static_cast<size_t>(sb)];
    if (!MatchesFile(s, path, file)) continue;
    for (size_t n = 0; n < s.Names.size(); ++n) {
      if (WideUpperCaseStr(StoredTextToWide(s.Names[n].Name)) == wanted) {
        extSheet = static_cast<int>(i);
        position = static_cast<int>(n);
        return;
      }
    }
  }
}

int TExternalNames::GetInternalSheet(int index) const {
  if (index < 0 || index >= ExtSheetCount()) return -1;
  const TExtSheetEntry& e = ExtSheets[static_cast<size_t>(index)];
  if (e.SupBook < 0 || e.SupBook >= SupBookCount() || !SupBooks[static_cast<size_t>(e.SupBook)]->Internal())
    return -1;
  return e.FirstSheet;
}

std::u16string TExternalNames::GetExternRefText(int index, int nameIndex) const {
  // An entry the lists lack: a sheet prefix that points nowhere, or a lost name.
  const std::u16string lost = nameIndex < 0 ? u"#REF!!" : u"#REF!";
  if (index < 0 || index >= ExtSheetCount()) return lost;
  const TExtSheetEntry& e = ExtSheets[static_cast<size_t>(index)];
  if (e.SupBook < 0 || e.SupBook >= SupBookCount()) return lost;
  const TSupBook& s = *SupBooks[static_cast<size_t>(e.SupBook)];
  if (nameIndex < 0) {
    std::u16string sheet;
    if (e.FirstSheet < s.Sheets.size()) sheet = StoredTextToWide(s.Sheets[e.FirstSheet].Name);
    return u"'" + RenderFileName(s.FileName, true, true) + sheet + u"'!";
  }
  std::u16string name;
  if (nameIndex >= 1 && static_cast<size_t>(nameIndex) <= s.Names.size())
    name = StoredTextToWide(s.Names[static_cast<size_t>(nameIndex - 1)].Name);
  return RenderFileName(s.FileName, true, !s.Sheets.empty()) + name;
}

}  // namespace xls
