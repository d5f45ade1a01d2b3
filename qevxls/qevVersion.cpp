// Reader of version blocks: walks the node tree (length, value length, type,
// key, padding, children) with every length bounded by its parent node.
#include "qevxls/qevVersion.h"

#include "platform/win/CodePage.h"
#include "platform/win/Module.h"
#include "platform/win/Unicode.h"
#include "platform/win/VersionResource.h"

#include <cstdio>
#include <cstdlib>
#include <limits.h>

namespace qev {

namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// One node of the tree, inside [begin, end) of the block.
struct Node {
  size_t begin = 0, end = 0;  // the node's bytes as its length gives them
  std::u16string key;
  size_t value = 0, valueSize = 0;
  bool text = false;
  size_t children = 0;  // first child, 4-aligned
};

size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// Reads the node at `at`; false when its header, key or value do not fit.
bool ReadNode(const std::vector<uint8_t>& b, size_t at, size_t limit, Node& n) {
  if (at > limit || limit - at < 6) return false;
  const size_t length = U16(&b[at]);
  if (length < 6 || length > limit - at) return false;
  n.begin = at;
  n.end = at + length;
  const size_t valueLength = U16(&b[at + 2]);
  n.text = U16(&b[at + 4]) == 1;
  size_t p = at + 6;
  n.key.clear();
  for (;;) {
    if (n.end - p < 2) return false;
    const char16_t c = U16(&b[p]);
    p += 2;
    if (c == 0) break;
    n.key += c;
  }
  p = Align4(p);
  if (p > n.end) p = n.end;
  n.value = p;
  // Text lengths count characters; a value that claims more than its node holds is cut to it.
  size_t bytes = n.text ? valueLength * 2 : valueLength;
  if (bytes > n.end - p) bytes = n.end - p;
  n.valueSize = bytes;
  n.children = Align4(p + bytes);
  return true;
}

}  // namespace

bool QueryVersionValue(const std::vector<uint8_t>& block, std::u16string_view subBlock, TVersionValue& value) {
  value = {};
  Node node;
  if (!ReadNode(block, 0, block.size(), node)) return false;
  size_t pos = 0;
  while (pos < subBlock.size()) {
    while (pos < subBlock.size() && subBlock[pos] == u'\\') ++pos;
    if (pos >= subBlock.size()) break;
    size_t stop = subBlock.find(u'\\', pos);
    if (stop == std::u16string_view::npos) stop = subBlock.size();
    const std::u16string_view want = subBlock.substr(pos, stop - pos);
    pos = stop;
    bool found = false;
    Node child;
    for (size_t at = node.children; at < node.end;) {
      if (!ReadNode(block, at, node.end, child)) break;
      if (SameKey(child.key, want)) {
        found = true;
        break;
      }
      const size_t next = Align4(child.end);
      if (next <= at) break;
      at = next;
    }
    if (!found) return false;
    node = child;
  }
  value.Data = block.data() + node.value;
  value.Size = node.valueSize;
  value.Text = node.text;
  return true;
}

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
  std::string* const fields[] = {&info.CompanyName,  &info.FileDescription,  &info.FileVersion,
                                 &info.InternalName, &info.LegalCopyRight,   &info.LegalTradeMarks,
                                 &info.OriginalFileName, &info.ProductName,  &info.ProductVersion,
                                 &info.Comments,     &info.SpecialBuild,     &info.PrivateBuild};
  static const char16_t* const keys[] = {u"CompanyName",  u"FileDescription", u"FileVersion",    u"InternalName",
                                         u"LegalCopyRight", u"LegalTradeMarks", u"OriginalFileName", u"ProductName",
                                         u"ProductVersion", u"Comments",      u"SpecialBuild",   u"PrivateBuild"};
  TVersionValue v;
  if (QueryVersionValue(block, u"\\VarFileInfo\\Translation", v) && v.Size >= 4) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%.4x%.4x", unsigned(U16(v.Data)), unsigned(U16(v.Data + 2)));
    const std::u16string prefix = u"\\StringFileInfo\\" + std::u16string(hex, hex + 8) + u"\\";
    for (size_t i = 0; i < std::size(keys); ++i) {
      TVersionValue s;
      if (!QueryVersionValue(block, prefix + keys[i], s)) continue;
      std::u16string text;
      for (size_t k = 0; k + 2 <= s.Size; k += 2) {
        const char16_t c = U16(s.Data + k);
        if (c == 0) break;
        text += c;
      }
      *fields[i] = win::WideToMultiByte(text);
    }
  }
  if (QueryVersionValue(block, u"\\", v) && v.Size >= 52 && U32(v.Data) == 0xFEEF04BD) {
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
  if (dot == std::string::npos || dot + 1 == name.size()) return "File";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  std::string text = ext + " File";
  if (text.size() > 79) text.resize(79);
  return text;
}

TFileVersionInfo GetFileVersionInfo(const std::string& path) {
  TFileVersionInfo info;
  if (auto block = win::GetFileVersionInfo(path)) info = VersionInfoOfBlock(*block);
  info.FileType = ShellTypeName(path);
  return info;
}

std::string OwnModulePath() {
  static const int anchor = 0;
  const std::string path = win::ModuleHandle::Containing(&anchor).path();
  if (path.empty()) return path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  return path;
}

}  // namespace qev
