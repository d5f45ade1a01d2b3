// Version information of a file as xtraVersion reports it: the platform's
// version-block reader queried for the fixed part and the string table.
#include "qevxls/qevVersion.h"

#include "platform/win/CodePage.h"
#include "platform/win/Module.h"
#include "platform/win/Unicode.h"
#include "platform/win/VersionResource.h"

#include <cstdio>

namespace qev {

namespace {

// Turns the version block of a file into a TFileVersionInfo record. GetFileVersionInfo fetches the
// block and VersionInfoOfBlock queries it for the translation, the strings stored under that
// translation, and the fixed part with its flags and file kind. A query that finds nothing leaves
// its fields at their defaults. All queries go through QueryVersionValue, whose result is a
// pointer and a size, so the block must outlive the value. The type name comes from the path
// alone.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Assembles the number low byte first, whatever the alignment of p or the machine's byte order: BD
// 04 EF FE gives 0xFEEF04BD. Each byte is widened before its shift, since shifting a promoted int
// by 24 could overflow.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

bool QueryVersionValue(const std::vector<uint8_t>& block, std::u16string_view subBlock, TVersionValue& value) {
  // Cleared first, so a failed query leaves no data from an earlier one in a reused value.
  value = {};
  win::VersionValue found;
  if (!win::VerQueryValue(block, subBlock, &found)) return false;
  value.Data = found.data;
  value.Size = found.size;
  value.Text = found.text;
  return true;
}

// The subtype matters for types 3, 4 and 5 only. It indexes a table for drivers and fonts, where a
// number past the end gives an empty text: type 3 with subtype 1 is "Printer Driver", with subtype
// 11 it is "".
std::string KindOfFileText(uint32_t fileType, uint32_t subtype) {
  static const char* const drivers[] = {"Unknown Driver", "Printer Driver", "Keyboard Driver", "Language Driver",
                                        "Display Driver", "Mouse Driver", "Network Driver", "System Driver",
                                        "InstallableDriver", "Sound Driver", "Communications Driver"};
  static const char* const fonts[] = {"Unknown Font", "Raster Font", "Vector Font", "Truetype Font"};
  switch (fileType) {
  case 0: return "Unknown";
  case 1: return "Application";
  case 2: return "DLL";
  case 3: return subtype < std::size(drivers) ? drivers[subtype] : "";
  case 4: return subtype < std::size(fonts) ? fonts[subtype] : "";
  case 5: {
    char buf[48];
    std::snprintf(buf, sizeof buf, "Virtual Defice Identifier = %08X", unsigned(subtype));
    return buf;
  }
  case 7: return "Static-link Library";
  default: return "";
  }
}

TFileVersionInfo VersionInfoOfBlock(const std::vector<uint8_t>& block) {
  TFileVersionInfo info;
  if (block.empty()) return info;
  // Runs parallel to keys: entry i receives the string named by keys[i], so both arrays must
  // change together and keep the same order.
  std::string* const fields[] = {&info.CompanyName,  &info.FileDescription,  &info.FileVersion,
                                 &info.InternalName, &info.LegalCopyRight,   &info.LegalTradeMarks,
                                 &info.OriginalFileName, &info.ProductName,  &info.ProductVersion,
                                 &info.Comments,     &info.SpecialBuild,     &info.PrivateBuild};
  static const char16_t* const keys[] = {u"CompanyName",  u"FileDescription", u"FileVersion",    u"InternalName",
                                         u"LegalCopyRight", u"LegalTradeMarks", u"OriginalFileName", u"ProductName",
                                         u"ProductVersion", u"Comments",      u"SpecialBuild",   u"PrivateBuild"};
  TVersionValue v;
  // Four bytes hold one language and code page pair; further pairs are ignored. Without a pair the
  // string fields stay empty, but the fixed part is still read.
  if (QueryVersionValue(block, u"\\VarFileInfo\\Translation", v) && v.Size >= 4) {
    char hex[16];
    // Padding to four digits each makes exactly eight characters: 0x0409 and 0x04B0 give
    // "040904b0", the name of the string table.
    std::snprintf(hex, sizeof hex, "%.4x%.4x", unsigned(U16(v.Data)), unsigned(U16(v.Data + 2)));
    const std::u16string prefix = u"\\StringFileInfo\\" + std::u16string(hex, hex + 8) + u"\\";
    for (size_t i = 0; i < std::size(keys); ++i) {
      TVersionValue s;
      if (!QueryVersionValue(block, prefix + keys[i], s)) continue;
      *fields[i] = win::WideToMultiByte(win::VersionText({s.Data, s.Size, s.Text}));
    }
  }
  // The signature confirms the layout before fixed offsets are used. The farthest read ends at
  // byte 44, inside the 52 required.
  if (QueryVersionValue(block, u"\\", v) && v.Size >= 52 && U32(v.Data) == 0xFEEF04BD) {
    // A flag counts only where the mask marks it as valid: flags 0x03 with mask 0x01 leave Debug
    // alone set.
    const uint32_t mask = U32(v.Data + 24), flags = U32(v.Data + 28) & mask;
    info.Debug = flags & 0x01;
    info.PreRelease = flags & 0x02;
    info.Patched = flags & 0x04;
    info.PrivateBuildFlag = flags & 0x08;
    info.InfoInferred = flags & 0x10;
    info.SpecialBuildFlag = flags & 0x20;
    info.KindOfFile = KindOfFileText(U32(v.Data + 36), U32(v.Data + 40));
  }
  return info;
}

std::string ShellTypeName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // Covers names without a dot and names ending in one. A leading dot counts as well: ".abc" gives
  // "ABC File".
  if (dot == std::string::npos || dot + 1 == name.size()) return "File";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  std::string text = ext + " File";
  // Extensions of up to 74 characters fit whole, since " File" adds five.
  if (text.size() > 79) text.resize(79);
  return text;
}

TFileVersionInfo GetFileVersionInfo(const std::string& path) {
  TFileVersionInfo info;
  if (auto block = win::GetFileVersionInfo(path)) info = VersionInfoOfBlock(*block);
  // Must follow the block, because assigning the parsed record replaces every field, FileType
  // included.
  info.FileType = ShellTypeName(path);
  return info;
}

std::string OwnModulePath() {
  // The address of this static lies in the module holding this code, so the lookup finds the
  // Xtra's own file even when another program has loaded it.
  static const int anchor = 0;
  return win::ModuleHandle::Containing(&anchor).path();
}

}  // namespace qev
