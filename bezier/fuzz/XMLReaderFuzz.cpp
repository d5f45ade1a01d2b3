// libFuzzer target for the curve files' reader: parsing, the error snippet,
// and point texts of every text node.
#include "PointText.h"
#include "XMLReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Walk(const kavBezier::kavXMLNode& node) {
  if (node.Kind() == kavBezier::kavXMLTextNode) kavBezier::ReadPointText(node.Text());
  for (size_t i = 0; i < node.ChildCount(); ++i) Walk(*node.Child(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kavBezier::kavXMLDocument doc;
  try {
    doc.Parse(text.c_str());
    Walk(doc.Top());
  } catch (kavBezier::kavEXMLException) {
    doc.Snippet(10, 20);
  } catch (const kavBezier::kavXMLEmptyTag&) {
  }
  return 0;
}
