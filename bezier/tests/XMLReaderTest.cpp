// The curve files' XML reader: one case per fault code, the quirks the
// curve files rely on, and accepted documents cross-checked with xmllint and
// python3's ElementTree.
#include "XMLReader.h"

#include <gtest/gtest.h>

#include "platform/testsupport/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kavBezier {
namespace {

// A file of the scratch folder holding `content`; its path.
std::string Write(const testsupport::ScratchDir& dir, const std::string& name, const std::string& content) {
  testsupport::WriteText(dir / name, content);
  return dir / name;
}

std::string Dump(const kavXMLNode& node) {
  if (node.Kind() == kavXMLTextNode) return "\"" + node.Text() + "\"";
  std::string s = static_cast<const kavXMLElement&>(node).Name() + "(";
  for (size_t i = 0; i < node.ChildCount(); ++i) s += (i ? " " : "") + Dump(*node.Child(i));
  return s + ")";
}

// The code the text fails with, or nullopt when it parses.
std::optional<int> ParseCode(kavXMLDocument& doc, const std::string& text) {
  try {
    doc.Parse(text.c_str());
  } catch (kavEXMLException code) {
    return code;
  }
  return std::nullopt;
}

int RunStatus(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string RunOutput(const std::string& cmd) {
  std::string out = testsupport::Run(cmd);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct FaultCase {
  const char* text;
  int code;
  const char* snippet;    // Snippet(10, 20) afterwards
  bool xmllintRejects;    // the fault is also a well-formedness error
};

TEST(kavXMLDocument, FaultCodesAndSnippets) {
  const FaultCase cases[] = {
      {"<a>", 1003, "<a>**ERROR**", true},
      {"<a></a>x", 1004, "<a></a>**ERROR**x", true},
      {"<a>x>y</a>", 1005, "<a>x**ERROR**>y</a>", false},
      {"<?x", 1006, "", true},
      {"<a><?xml ?></a>", 1007, "<a>**ERROR**<?xml ?>", true},
      {"<a><?XmL v?></a>", 1007, "<a>**ERROR**<?XmL v?", true},
      {"<!-- x", 1008, "", true},
      {"<!-- < -->", 1009, "<!-- **ERROR**< -->", false},
      {"<!-- x ->", 1010, "<!-- x**ERROR** ->", true},
      {"<a", 1011, "", true},
      {"<a>1</A>", 1012, "<a>1**ERROR**</A>", true},
      {"<a>1</ a>", 1012, "<a>1**ERROR**</ a>", true},
      {"<a<b>", 1013, "<a**ERROR**<b>", true},
      {"<a></a><b></b>", 1014, "/a><b></b>**ERROR**", true},
      {"<a></a>x<b></b>", 1014, "a>x<b></b>**ERROR**", true},
      // Rules of the reader's own: self-closing tags and attributes.
      {"<a><b/></a>", 1012, "<a><b/>**ERROR**</a>", false},
      {"<a id=\"1\">x</a>", 1012, "a id=\"1\">x**ERROR**<", false},
      // A document type is an element named by its whole text.
      {"<!DOCTYPE a><a></a>", 1003, " a><a></a>**ERROR**", false},
      // The snippet window starts ten characters ahead of the fault.
      {"<curve>0123456789abcdef>x</curve>", 1005, "6789abcdef**ERROR**>", false},
  };
  testsupport::ScratchDir tmp;
  for (const FaultCase& c : cases) {
    kavXMLDocument doc;
    EXPECT_EQ(ParseCode(doc, c.text), c.code) << c.text;
    EXPECT_EQ(doc.Snippet(10, 20), c.snippet) << c.text;
    if (c.xmllintRejects) {
      const std::string file = Write(tmp, "fault.xml", c.text);
      EXPECT_NE(RunStatus("xmllint --noout '" + file + "' 2>/dev/null"), 0) << c.text;
    }
  }
}

TEST(kavXMLDocument, AcceptedDocumentsAgreeWithXmllintAndElementTree) {
  const char* cases[][2] = {
      {"<?xml version=\"1.0\"?><a>1,2,3</a>", "a(\"1,2,3\")"},
      {"<a >x</a>", "a(\"x\")"},
      {"<curve><segment>0,0,0</segment><segment>1,1,1</segment></curve>",
       "curve(segment(\"0,0,0\") segment(\"1,1,1\"))"},
      {"<p><a>1</a> mid <b>2</b>tail</p>", "p(a(\"1\") \"mid\" b(\"2\") \"tail\")"},
      {"<!-- c --><a><!--x--><b></b></a><!-- d -->", "a(b())"},
      {"<a>x&gt;y</a>", "a(\"x&gt;y\")"},
  };
  testsupport::ScratchDir tmp;
  for (const auto& c : cases) {
    kavXMLDocument doc;
    ASSERT_EQ(ParseCode(doc, c[0]), std::nullopt) << c[0];
    EXPECT_EQ(Dump(doc.Top()), c[1]);
    const std::string file = Write(tmp, "ok.xml", c[0]);
    EXPECT_EQ(RunStatus("xmllint --noout '" + file + "'"), 0) << c[0];
    if (std::string(c[0]).find('&') == std::string::npos) {
      EXPECT_EQ(RunOutput("/usr/bin/python3 tests/etree_dump.py '" + file + "'"), Dump(doc.Top()));
    }
  }
}

TEST(kavXMLDocument, LoadTrimsEachLineAndJoinsWithNothingBetween) {
  testsupport::ScratchDir tmp;
  struct Case {
    std::string content, tree;
  } cases[] = {
      {"<a>\n  1,2,3 \n</a>\n", "a(\"1,2,3\")"},
      {"<a>1,2,\n3</a>", "a(\"1,2,3\")"},
      {"<a>hello\r\nworld\r\n</a>\r\n", "a(\"helloworld\")"},
      {"\t<?xml version=\"1.0\"?>\n<curve>\n\t<segment>\n\t\t0,0,0\n\t</segment>\n</curve>\n",
       "curve(segment(\"0,0,0\"))"},
      // A line longer than the read buffer arrives in pieces, each trimmed alone.
      {"<a>1" + std::string(2043, ' ') + "2</a>", "a(\"12\")"},
  };
  for (const Case& c : cases) {
    kavXMLDocument doc;
    doc.Load(Write(tmp, "c.xml", c.content));
    EXPECT_EQ(Dump(doc.Top()), c.tree);
  }
}

TEST(kavXMLDocument, FileFaults) {
  testsupport::ScratchDir tmp;
  auto loadCode = [](const std::string& path) -> std::optional<int> {
    kavXMLDocument doc;
    try {
      doc.Load(path);
    } catch (kavEXMLException code) {
      return code;
    }
    return std::nullopt;
  };
  EXPECT_EQ(loadCode(Write(tmp, "x", "") + ".missing"), 1001);
  // Folders, devices and pipes are refused before anything is read (a pipe would block).
  EXPECT_EQ(loadCode("/tmp"), 1001);
  EXPECT_EQ(loadCode("/dev/zero"), 1001);
  const std::string fifo = Write(tmp, "x", "") + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(loadCode(fifo), 1001);
  EXPECT_EQ(loadCode(Write(tmp, "empty.xml", "")), 1002);
  EXPECT_EQ(loadCode(Write(tmp, "blank.xml", "  \n\t\r\n\n")), 1002);
  // A UTF-8 byte-order mark, as editors save it, is no text of the file: the
  // declaration after it still comes first. Anywhere else it is text.
  EXPECT_EQ(loadCode(Write(tmp, "bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a></a>")), std::nullopt);
  EXPECT_EQ(loadCode(Write(tmp, "late-bom.xml", "<?xml version=\"1.0\"?>\n\xEF\xBB\xBF<a></a>")), 1014);
}

TEST(kavXMLDocument, NoTopNodeIsAnEmptyDocument) {
  kavXMLDocument doc;
  ASSERT_EQ(ParseCode(doc, "<?xml version=\"1.0\"?><!-- only a comment -->"), std::nullopt);
  try {
    doc.Top();
    FAIL() << "no top node";
  } catch (kavEXMLException code) {
    EXPECT_EQ(code, kavXMLEmpty);
  }
}

TEST(kavXMLDocument, EmptyTagIsNotAReaderCode) {
  for (const char* text : {"<>", "<a><  ></a>"}) {
    kavXMLDocument doc;
    EXPECT_THROW(doc.Parse(text), kavXMLEmptyTag) << text;
  }
}

TEST(kavXMLDocument, DeepNestingAndHugeInputAreBounded) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  kavXMLDocument doc;
  EXPECT_EQ(ParseCode(doc, deep), kavXMLTooDeep);

  std::string ok;
  for (int i = 0; i < kMaxXMLDepth; ++i) ok += "<a>";
  for (int i = 0; i < kMaxXMLDepth; ++i) ok += "</a>";
  kavXMLDocument shallow;
  EXPECT_EQ(ParseCode(shallow, ok), std::nullopt);

  testsupport::ScratchDir tmp;
  const std::string line(2000, 'x');
  std::string big = "<a>\n";
  while (big.size() <= kMaxXMLText + kMaxXMLText / 100) big += line + "\n";
  kavXMLDocument large;
  try {
    large.Load(Write(tmp, "big.xml", big + "</a>\n"));
    FAIL() << "loaded";
  } catch (kavEXMLException code) {
    EXPECT_EQ(code, kavXMLTooLarge);
  }
}

}  // namespace
}  // namespace kavBezier
