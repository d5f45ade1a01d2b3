// The Bezier Xtra through the in-process host: registration, the curve
// methods with good and bad arguments, the status rules, and curve files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/InProcessHost.h"
#include "platform/testsupport/TestSupport.h"

namespace {

using host::Value;

// XTRA_DIR, when set, names the directory of the built Xtra. The fallback is relative, so like the
// tests/data paths below it depends on the directory the tests are started from.
std::string XtraPath() {
  const char* dir = std::getenv("XTRA_DIR");
  return std::string(dir ? dir : "../build/xtras") + "/kavBezier.so";
}

// Message boxes of the Xtra go to standard error (one "[caption] text" line
// each) when no display is there; this collects them.
class StderrCapture {
 public:
  // The redirect works on descriptor 2 itself, not on a stream object, so text written by the
  // loaded library lands in the file too. Flushing first keeps earlier buffered text out of the
  // capture, and the copy in saved_ is what Stop puts back.
  StderrCapture() {
    std::fflush(stderr);
    char name[] = "/tmp/bezier-stderr-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() { Stop(); }
  // The body runs once: saved_ goes back to -1, so the destructor after an explicit Stop restores
  // nothing and a second call returns the text already kept. The destructor covers a test left
  // early by an ASSERT.
  std::string Stop() {
    if (saved_ >= 0) {
      // Buffered text has to be flushed while descriptor 2 still points at the file; after the
      // dup2 it would go to the real standard error and be missing from text_.
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
      close(fd_);
      std::ifstream in(path_);
      std::stringstream s;
      s << in.rdbuf();
      text_ = s.str();
      std::remove(path_.c_str());
    }
    return text_;
  }

 private:
  int fd_ = -1, saved_ = -1;
  std::string path_, text_;
};

// Each test gets a fresh host with the Xtra loaded and ends with a leak check: the counts of live
// values and blocks must be back at the numbers taken in SetUp. Locals of the test body are
// destroyed before TearDown runs, so what they own must be gone by then.
class BezierXtra : public ::testing::Test {
 protected:
  void SetUp() override {
    xtra_ = &host_.Load(XtraPath());
    // The baseline is taken after Load, so what loading leaves allocated does not count as a leak.
    values_ = host_.LiveValues();
    blocks_ = host_.LiveBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(host_.LiveValues(), values_);
    EXPECT_EQ(host_.LiveBlocks(), blocks_);
    for (const std::string& f : host_.Faults()) ADD_FAILURE() << "host fault: " << f;
  }
  // A list that lives in the host, so the Xtra's appends stay visible.
  Value HostList(std::vector<Value> items = {}) { return host_.Adopt(host_.Materialize(Value::List(std::move(items)))); }
  Value HostVector(float x, float y, float z) { return host_.Adopt(host_.Materialize(Value::Vector(x, y, z))); }
  std::string LastNotice() const { return host_.Notices().empty() ? "" : host_.Notices().back().text; }

  host::Host host_;
  host::Xtra* xtra_ = nullptr;
  size_t values_ = 0, blocks_ = 0;
};

// Compares exact text and order, so a changed space, argument name or method order fails here.
TEST_F(BezierXtra, RegistersItsMethodTableAndClasses) {
  // Lifecycle lines carry the plain "object me"; the curve lines pad every type word to nine.
  const std::string c2 =
      "object   me, object   pntStart, object   pntEnd, object   pntStartHandle, object   pntEndHandle, "
      "integer  nCount, object   lstPointList\n";
  const std::string c3 =
      "object   me, object   vctStart, object   vctEnd, object   vctStartHandle, object   vctEndHandle, "
      "integer  nCount, object   lstPointList\n";
  const std::string expected =
      "xtra kavBezierCurve\n"
      "new            object me\n"
      "forget         object me\n"
      "kavcRelease    object me\n"
      "kavcGet2DBezier " + c2 +
      "kavcGet3DBezier " + c3 +
      "kavcGet2DBezierOffset " + c2 +
      "kavcGet3DBezierOffset " + c3 +
      "kavcGet3DBezierFromXMLFile object   me, string   strFileName, integer  nCount, object   lstPointList\n"
      "kavcReadBezierXMLFile object   me, string   strFileName\n"
      "kavcReadBezierXMLFileLinear object   me, string   strFileName\n";
  EXPECT_EQ(xtra_->MsgTable(), expected);
  EXPECT_EQ(xtra_->Name(), "kavBezierCurve");
  const char* names[] = {"new", "forget", "kavcRelease", "kavcGet2DBezier", "kavcGet3DBezier",
                         "kavcGet2DBezierOffset", "kavcGet3DBezierOffset", "kavcGet3DBezierFromXMLFile",
                         "kavcReadBezierXMLFile", "kavcReadBezierXMLFileLinear"};
  // A method's number is its position in the table, from 0. The order matters beyond this test:
  // InvokeMethod in the framework can preset a result for numbers above 1, which leaves out new
  // and forget at 0 and 1.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(xtra_->MethodNumber(names[i]), i) << names[i];
  EXPECT_EQ(xtra_->RegisterResult(), HOST_OK);

  // Registration class first, then the script class with its two interfaces.
  const HostGuid reg = HOST_GUID(0x7777EC1D, 0xD1E5, 0x4F58, 0x9C, 0x05, 0xEC, 0xD2, 0x67, 0x60, 0xA0, 0x01);
  const HostGuid script = HOST_GUID(0x7777A3DD, 0x532F, 0x46B0, 0xB7, 0x22, 0x2F, 0x71, 0x04, 0x1E, 0x25, 0x4A);
  const HostGuid rows[][2] = {{reg, IID_ClassFactory}, {reg, IID_IMoaRegister}, {script, IID_ClassFactory},
                              {script, IID_IMoaMmXScript}, {script, IID_ScriptCompanion}};
  const auto& table = xtra_->ClassTable();
  ASSERT_EQ(table.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(std::memcmp(&table[i].classId, &rows[i][0], 16), 0) << i;
    EXPECT_EQ(std::memcmp(&table[i].interfaceId, &rows[i][1], 16), 0) << i;
    EXPECT_EQ(table[i].classWord, 0x1000043u);
    EXPECT_EQ(table[i].interfaceWord, 0x1000043u);
  }
  // Without this flag the test would pass when no load-control entry was registered, as the loop
  // would just skip everything.
  bool loadControl = false;
  for (const host::RegistryEntry& e : xtra_->Registrations()) {
    if (std::memcmp(&e.interfaceId, &IID_XtraLoadControl, 16) != 0) continue;
    const host::DictEntry* k = e.Find("XtraLoadControlOptions");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->type, 3);
    // The framework stores an int32_t holding 3, hence four bytes, with the 3 in the first one on
    // a little-endian machine.
    ASSERT_EQ(k->data.size(), 4u);
    EXPECT_EQ(k->data[0], 3);
    loadControl = true;
  }
  EXPECT_TRUE(loadControl);
}

// No fixture here, because each case needs a host of its own built with a different name and
// version. The name is compared with its letter case and before the version, so "director" 11.5 is
// refused with HOST_E_BAD_INTERFACE although its version would do.
TEST(BezierXtraRegistration, OnlyDirectorSixOrLater) {
  struct Case {
    const char* app;
    const char* version;
    HostResult result;
  } cases[] = {
      {"Director", "6.0", HOST_OK}, {"Director", "10.1", HOST_OK}, {"Director", "7", HOST_OK},
      {"director", "11.5", HOST_E_BAD_INTERFACE}, {"Director", "5.0", HOST_E_FAILED},
      {"Director", "5", HOST_E_FAILED}, {"Director", "", HOST_E_FAILED},
  };
  for (const Case& c : cases) {
    host::HostOptions options;
    options.appName = c.app;
    options.appVersion = c.version;
    host::Host h(options);
    host::Xtra& x = h.Load(XtraPath());
    EXPECT_EQ(x.RegisterResult(), c.result) << c.app << " " << c.version;
    // A refused registration returns before it adds an entry, so the message table must be empty
    // exactly when the result is not HOST_OK.
    EXPECT_EQ(x.MsgTable().empty(), c.result != HOST_OK) << c.app << " " << c.version;
  }
}

TEST_F(BezierXtra, Points2D) {
  host::Object o = xtra_->New();
  // With n = 3 the middle point is the curve at t = 1/2, which is (P0 + 3·P1 + 3·P2 + P3) / 8.
  // First case: (0 + 0 + 30 + 10) / 8 = 5. Second: (0 + 0 - 15 - 5) / 8 = -2.5, expected as -3.
  // Far coordinates: (-2 + 6 - 6 + 2) · 10^9 / 8 = 0, although 3·P1 - 3·P0 is 12 · 10^9 on the
  // way. With n = 2 just the two anchors come out, whatever the handles.
  struct Case {
    const char* method;
    Value start, end, startHandle, endHandle;
    int n;
    std::string points;
  } cases[] = {
      {"kavcGet2DBezier", Value::Point(0, 0), Value::Point(10, 10), Value::Point(0, 0), Value::Point(10, 10), 3,
       "[point(0, 0), point(5, 5), point(10, 10)]"},
      // Exactly -2.5 and 2.5 at the middle: half away from zero.
      {"kavcGet2DBezier", Value::Point(0, 0), Value::Point(-5, 5), Value::Point(0, 0), Value::Point(-5, 5), 3,
       "[point(0, 0), point(-3, 3), point(-5, 5)]"},
      {"kavcGet2DBezier", Value::Point(1, 2), Value::Point(3, 4), Value::Point(9, 9), Value::Point(9, 9), 2,
       "[point(1, 2), point(3, 4)]"},
      // Handles relative to their anchors: (0, 0) puts each on its anchor.
      {"kavcGet2DBezierOffset", Value::Point(0, 0), Value::Point(300, 600), Value::Point(0, 0), Value::Point(0, 0), 3,
       "[point(0, 0), point(150, 300), point(300, 600)]"},
      // Coordinates whose 3·P1 - 3·P0 leaves 32 bits.
      {"kavcGet2DBezier", Value::Point(-2000000000, 0), Value::Point(2000000000, 0), Value::Point(2000000000, 0),
       Value::Point(-2000000000, 0), 3, "[point(-2000000000, 0), point(0, 0), point(2000000000, 0)]"},
  };
  for (const Case& c : cases) {
    // The list starts with one element, which shows that points are appended and what was there
    // stays.
    Value list = HostList({Value::Sym("kept")});
    Value r = o.Call(c.method, {c.start, c.end, c.startHandle, c.endHandle, Value::Int(c.n), list});
    EXPECT_EQ(r, Value::Int(0)) << c.points;
    EXPECT_EQ(list.Print(), "[#kept, " + c.points.substr(1)) << c.method;
  }
  // The offset form equals the absolute form with the handles added.
  Value a = HostList(), b = HostList();
  o.Call("kavcGet2DBezierOffset",
         {Value::Point(10, 20), Value::Point(110, 20), Value::Point(5, 40), Value::Point(-7, 40), Value::Int(9), a});
  // Handles as anchor plus offset: 10 + 5 = 15 and 20 + 40 = 60 at the start, 110 - 7 = 103 and 20
  // + 40 = 60 at the end.
  o.Call("kavcGet2DBezier",
         {Value::Point(10, 20), Value::Point(110, 20), Value::Point(15, 60), Value::Point(103, 60), Value::Int(9), b});
  // Checked as well as the texts, since two lists left empty would also print the same.
  EXPECT_EQ(a.Count(), 9);
  EXPECT_EQ(a.Print(), b.Print());
}

TEST_F(BezierXtra, Points3DAndUntouchedHandles) {
  host::Object o = xtra_->New();
  Value list = HostList();
  EXPECT_EQ(o.Call("kavcGet3DBezier", {Value::Vector(0, 0, 0), Value::Vector(10, 10, 10), Value::Vector(0, 0, 0),
                                       Value::Vector(10, 10, 10), Value::Int(3), list}),
            Value::Int(0));
  EXPECT_EQ(list.Print(), "[vector(0.0000, 0.0000, 0.0000), vector(5.0000, 5.0000, 5.0000), "
                          "vector(10.0000, 10.0000, 10.0000)]");

  // A small handle on a huge anchor: adding and subtracting in place would give it back as 0.
  Value start = HostVector(1e8f, 1e8f, 1e8f), end = HostVector(2e8f, 2e8f, 2e8f);
  // Near 1e8 neighbouring floats are 8 apart, so 1e8f + 0.1f is 1e8f again, and taking the anchor
  // off afterwards leaves 0 where 0.1 was.
  Value sh = HostVector(0.1f, 0.1f, 0.1f), eh = HostVector(-0.1f, 0.1f, 0.3f);
  Value offset = HostList(), absolute = HostList();
  EXPECT_EQ(o.Call("kavcGet3DBezierOffset", {start, end, sh, eh, Value::Int(5), offset}), Value::Int(0));
  EXPECT_EQ(sh.AsVector(), (std::vector<float>{0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(eh.AsVector(), (std::vector<float>{-0.1f, 0.1f, 0.3f}));
  o.Call("kavcGet3DBezier", {start, end, Value::Vector(1e8f + 0.1f, 1e8f + 0.1f, 1e8f + 0.1f),
                             Value::Vector(2e8f - 0.1f, 2e8f + 0.1f, 2e8f + 0.3f), Value::Int(5), absolute});
  ASSERT_EQ(offset.Count(), 5);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(offset.Item(i).AsVector(), absolute.Item(i).AsVector()) << i;
}

// A refused call answers minus the number of its message, so -31 means message 31. The checks have
// an order: three points alone give -22 for the count, not the -26 of a bad point or the -20 of a
// bad list.
TEST_F(BezierXtra, BadArgumentsGiveMinusTheirMessageAndLeaveTheListAlone) {
  const Value p = Value::Point(1, 1), v = Value::Vector(1, 1, 1);
  struct Case {
    const char* method;
    std::vector<Value> args;  // the list argument, when a list, is the host list below
    int32_t result;
  } cases[] = {
      {"kavcGet2DBezier", {p, p, p, p, Value::Int(1), Value()}, -31},
      {"kavcGet2DBezier", {p, p, p, p, Value::Int(0), Value()}, -31},
      {"kavcGet2DBezier", {p, p, p, p, Value::Int(3), Value::Int(5)}, -20},
      {"kavcGet2DBezier", {p, Value::Str("x"), p, p, Value::Int(3), Value()}, -26},
      {"kavcGet2DBezier", {p, p, p, p, Value::Str("3"), Value()}, -22},
      {"kavcGet2DBezier", {p, p, p}, -22},
      {"kavcGet2DBezierOffset", {p, p, p, Value::Int(4), Value::Int(3), Value()}, -26},
      {"kavcGet3DBezier", {v, p, v, v, Value::Int(3), Value()}, -27},
      {"kavcGet3DBezier", {v, v, v, v, Value::Int(1), Value()}, -31},
      {"kavcGet3DBezier", {v, v, v, v, Value::Int(3000000), Value()}, -31},
      // A float count past 32 bits is too many points, not its low bits (5, 3).
      {"kavcGet2DBezier", {p, p, p, p, Value::Float(4294967301.0), Value()}, -31},
      {"kavcGet3DBezier", {v, v, v, v, Value::Float(8589934595.0), Value()}, -31},
      {"kavcGet3DBezier", {v, v, v, v, Value::Float(-4294967293.0), Value()}, -31},
      {"kavcGet3DBezierOffset", {v, v, v, v, Value::Int(3), Value::PropList({})}, -20},
      {"kavcGet3DBezierFromXMLFile", {Value::Int(3), Value::Int(4), Value()}, -24},
      {"kavcGet3DBezierFromXMLFile", {Value::Str("tests/data/segments-apart.xml"), Value::Int(4), Value::Int(0)}, -20},
      {"kavcGet3DBezierFromXMLFile", {Value::Str("tests/data/segments-apart.xml"), Value::Int(1), Value()}, -31},
      {"kavcGet3DBezierFromXMLFile", {Value::Str("tests/data/segments-apart.xml"), Value::Void(), Value()}, -22},
      {"kavcReadBezierXMLFile", {}, -24},
      {"kavcReadBezierXMLFileLinear", {Value::Sym("file")}, -24},
  };
  for (Case& c : cases) {
    // A fresh instance for each case, because an error changes the instance's status and later
    // calls would be answered with -11 instead of the result under test.
    host::Object o = xtra_->New();
    Value list = HostList({Value::Int(7)});
    for (Value& a : c.args) {
      // A void argument is the placeholder for this case's host list. It is replaced wherever it
      // stands, so the file case with Value::Void() as its count passes the list there, which is
      // no integer, and expects -22.
      if (a.IsVoid()) a = list;
    }
    Value r = o.Call(c.method, std::span<const Value>(c.args));
    EXPECT_EQ(r, Value::Int(c.result)) << c.method << " " << c.result;
    EXPECT_EQ(list.Print(), "[7]") << c.method << " " << c.result;
    ASSERT_FALSE(host_.Notices().empty());
    EXPECT_EQ(host_.Notices().back().caption, "kavBezierCurve error");
  }
}

// Walks one instance through its states: usable, failed, released, usable again. Each step builds
// on the one before, so the calls cannot be reordered.
TEST_F(BezierXtra, StatusRulesAfterErrorsAndRelease) {
  host::Object o = xtra_->New();
  const std::vector<Value> good = {Value::Point(0, 0), Value::Point(4, 4), Value::Point(1, 1), Value::Point(3, 3),
                                   Value::Int(2), Value()};
  auto callGood = [&] {
    Value list = HostList();
    std::vector<Value> args = good;
    args.back() = list;
    return o.Call("kavcGet2DBezier", std::span<const Value>(args));
  };
  EXPECT_EQ(callGood(), Value::Int(0));

  // A missing file: -32, and a notice naming it with the reader's code as host code.
  EXPECT_EQ(o.Call("kavcReadBezierXMLFile", {Value::Str("tests/data/no-such-file.xml")}), Value::Int(-32));
  EXPECT_NE(LastNotice().find("tests/data/no-such-file.xml"), std::string::npos) << LastNotice();
  // 0x000003E9 is 1001, printed in eight hex digits by the host-code suffix.
  EXPECT_NE(LastNotice().find("0x000003E9"), std::string::npos) << LastNotice();

  // A file name is data in the message, never a format.
  o.Call("kavcRelease");
  // The failed read left the instance in its error state; release followed by new clears it,
  // otherwise the next read would answer -11 and not try the file.
  o.Call("new");
  EXPECT_EQ(o.Call("kavcReadBezierXMLFileLinear", {Value::Str("tests/data/%s%n%d.xml")}), Value::Int(-32));
  EXPECT_NE(LastNotice().find("\"tests/data/%s%n%d.xml\""), std::string::npos) << LastNotice();

  // From here the refused calls show message boxes instead of notices, so LastNotice would still
  // hold the old text and the output has to be captured.
  StderrCapture boxes;
  // -11 answers a call on an instance with an earlier error, -10 one on a released instance. The
  // status is looked at before the file: the name "x" below gets -10, not the -32 of a missing
  // file.
  EXPECT_EQ(callGood(), Value::Int(-11));
  EXPECT_EQ(o.Call("new"), Value());  // new acts only on a released instance
  EXPECT_EQ(callGood(), Value::Int(-11));
  EXPECT_EQ(o.Call("kavcRelease"), Value());
  EXPECT_EQ(callGood(), Value::Int(-10));
  EXPECT_EQ(o.Call("kavcReadBezierXMLFileLinear", {Value::Str("x")}), Value::Int(-10));
  EXPECT_EQ(o.Call("new"), Value());
  EXPECT_EQ(callGood(), Value::Int(0));
  EXPECT_EQ(o.Call("forget"), Value());
  EXPECT_EQ(callGood(), Value::Int(-10));
  const std::string shown = boxes.Stop();
  // Notices are message boxes captioned with message 0.
  EXPECT_NE(shown.find("[kavBezierCurve] An error was reported"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[kavBezierCurve] The kavBezierCurve instance was released"), std::string::npos) << shown;
}

// The table holds numbers 0 to 9, so 10 is the first unknown one. The refusal takes the ordinary
// error path of InvokeMethod, which is why it ends in a notice with the host-code suffix.
TEST_F(BezierXtra, UnknownMethodNumber) {
  host::Object o = xtra_->New();
  EXPECT_EQ(o.Call(10, {}), Value::Int(-13));
  const std::string text = LastNotice();
  const std::string suffix = " (host code 0x80040004)";
  // Without this check a shorter text would make the unsigned subtraction wrap and substr throw.
  ASSERT_GE(text.size(), suffix.size());
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
}

// In this form an element is a property list with its name and a list of its contents; a text of
// three numbers comes out as a vector.
TEST_F(BezierXtra, CurveFileAsTree) {
  host::Object o = xtra_->New();
  Value tree = o.Call("kavcReadBezierXMLFile", {Value::Str("tests/data/curve-two-points.xml")});
  EXPECT_EQ(tree.Print(),
            "[#name: \"curve\", #data: [vector(0.0000, 0.0000, 0.0000), vector(1.0000, 2.0000, 3.0000)]]");
  // Lines join with nothing between, so two points on two lines are one text.
  tree = o.Call("kavcReadBezierXMLFile", {Value::Str("tests/data/curve-lines-joined.xml")});
  EXPECT_EQ(tree.Print(), "[#name: \"curve\", #data: [vector(0.0000, 0.0000, 1.0000)]]");

  // Nested elements: each child element's list holds its own children.
  tree = o.Call("kavcReadBezierXMLFile", {Value::Str("tests/data/segments-joined.xml")});
  ASSERT_EQ(tree.Kind(), HOST_VALUE_PROPLIST);
  Value segments = tree.Prop("data");
  ASSERT_EQ(segments.Count(), 3);
  EXPECT_EQ(segments.Item(2).Prop("name"), Value::Str("SEGMENT"));
  Value points = segments.Item(3).Prop("data");
  ASSERT_EQ(points.Count(), 4);
  EXPECT_EQ(points.Item(2).Print(), "[#name: \"point\", #data: [vector(90.0000, 0.0000, 0.5000)]]");
}

// The linear form leaves out the element names and keeps the nesting. A single vector comes back
// bare, while two vectors come in a list.
TEST_F(BezierXtra, CurveFileAsNestedLists) {
  host::Object o = xtra_->New();
  struct Case {
    const char* file;
    std::string printed;
  } cases[] = {
      {"tests/data/linear-vector.xml", "vector(1.0000, 2.0000, 3.0000)"},
      {"tests/data/linear-two-vectors.xml", "[vector(1.0000, 2.0000, 3.0000), vector(4.0000, 5.0000, 6.0000)]"},
      // An element whose first child is a text stands for that text alone.
      {"tests/data/curve-two-points.xml", "vector(0.0000, 0.0000, 0.0000)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(o.Call("kavcReadBezierXMLFileLinear", {Value::Str(c.file)}).Print(), c.printed) << c.file;
  Value nested = o.Call("kavcReadBezierXMLFileLinear", {Value::Str("tests/data/segments-apart.xml")});
  ASSERT_EQ(nested.Count(), 2);
  EXPECT_EQ(nested.Item(2).Count(), 4);
  EXPECT_EQ(nested.Item(2).Item(4).Print(), "vector(7.0000, 1.0000, 0.0000)");
}

// Number of segment elements (any letter case) as xmllint counts them.
int CountSegments(const std::string& file) {
  // translate lowers just the letters of SEGMENT, and local-name drops a namespace prefix. The
  // file name stands between single quotes in a shell command, so it must not contain one.
  const std::string cmd = "xmllint --xpath \"count(//*[translate(local-name(),'SEGMENT','segment')='segment'])\" '" +
                          file + "' 2>/dev/null";
  // -1 stays when xmllint cannot be run or prints no number; its messages are thrown away, so a
  // missing tool shows up as the caller's failed ASSERT.
  int k = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%d", &k) != 1) k = -1;
    pclose(p);
  }
  return k;
}

TEST_F(BezierXtra, PointListsFromCurveFiles) {
  host::Object o = xtra_->New();
  const std::string joined = "tests/data/segments-joined.xml";
  const int k = CountSegments(joined);
  ASSERT_EQ(k, 3);
  // With three segments, n = 2 gives 1 + 3·1 = 4 points, n = 4 gives 10 and n = 9 gives 25.
  for (int n : {2, 4, 9}) {
    Value list = HostList();
    EXPECT_EQ(o.Call("kavcGet3DBezierFromXMLFile", {Value::Str(joined), Value::Int(n), list}), Value::Int(0));
    // Joined segments share their joints: 1 + k (n - 1) points.
    EXPECT_EQ(list.Count(), 1 + k * (n - 1)) << n;
    EXPECT_EQ(list.Item(1).Print(), "vector(0.0000, 0.0000, 0.0000)");
    EXPECT_EQ(list.Item(list.Count()).Print(), "vector(90.0000, 0.0000, 0.5000)");
    if (n == 4) {
      // Point 4 ends the first segment and starts the second, and is stored once.
      EXPECT_EQ(list.Item(4).Print(), "vector(30.0000, 0.0000, 0.0000)");
    }
  }
  // Segments that do not meet keep both ends; a list that already ends on the
  // first start point does not get it twice.
  Value apart = HostList();
  o.Call("kavcGet3DBezierFromXMLFile", {Value::Str("tests/data/segments-apart.xml"), Value::Int(4), apart});
  // Two segments of four points with no shared joint. The next list already holds the first start
  // point, so it ends at 8 as well: 1 + 3 + 4.
  EXPECT_EQ(apart.Count(), 8);
  Value continued = HostList({Value::Vector(0, 0, 0)});
  o.Call("kavcGet3DBezierFromXMLFile", {Value::Str("tests/data/segments-apart.xml"), Value::Int(4), continued});
  EXPECT_EQ(continued.Count(), 8);
  // One call makes at most a million points; what was made before stays.
  Value capped = HostList();
  EXPECT_EQ(o.Call("kavcGet3DBezierFromXMLFile",
                   {Value::Str("tests/data/segments-apart.xml"), Value::Int(500001), capped}),
            Value::Int(-31));
  // Two segments of 500001 points would make 1000002. The first one fits and stays in the list;
  // the second adds nothing.
  EXPECT_EQ(capped.Count(), 500001);
  o.Call("kavcRelease");
  o.Call("new");
  // "segment id=1" is not a segment: its points are collected and never stepped.
  Value none = HostList();
  EXPECT_EQ(o.Call("kavcGet3DBezierFromXMLFile",
                   {Value::Str("tests/data/segment-with-attribute.xml"), Value::Int(4), none}),
            Value::Int(0));
  EXPECT_EQ(none.Count(), 0);
}

TEST_F(BezierXtra, CurveFileFaults) {
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  auto write = [&](const char* name, const std::string& text) {
    testsupport::WriteText(dir / name, text);
    return dir / name;
  };
  std::string deep;  // nested past the reader's bound
  // None of the 300 elements is closed, yet -36 is expected and not the -34 of an unclosed file:
  // the depth bound is met before the end of the text.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  struct Case {
    std::string file;
    int32_t result;
    const char* notice;  // part of the notice text
  } cases[] = {
      {"tests/data/segment-three-points.xml", -38, "3 points"},
      {"tests/data/segment-case-mismatch.xml", -35, "here: ,0</point>**ERROR**< (host code 0x000003F4)"},
      {write("empty.xml", ""), -33, "empty.xml"},
      {write("comment.xml", "<!-- nothing else -->"), -33, "comment.xml"},
      {write("open.xml", "<curve><segment>"), -34, "open.xml"},
      {write("gt.xml", "<a>x>y</a>"), -35, "<a>x**ERROR**>y</a>"},
      {write("empty-tag.xml", "<a><></a>"), -12, "unexpected"},
      {write("deep.xml", deep), -36, "cannot be read"},
  };
  // Each file goes through the three file methods, which must report the same fault with the same
  // number, apart from the skip below.
  for (const Case& c : cases) {
    for (const char* method : {"kavcGet3DBezierFromXMLFile", "kavcReadBezierXMLFile", "kavcReadBezierXMLFileLinear"}) {
      // The short segment is only a fault where segments are stepped.
      if (c.result == -38 && std::strcmp(method, "kavcGet3DBezierFromXMLFile") != 0) continue;
      host::Object o = xtra_->New();
      Value list = HostList();
      Value r = std::strcmp(method, "kavcGet3DBezierFromXMLFile") == 0
                    ? o.Call(method, {Value::Str(c.file), Value::Int(4), list})
                    : o.Call(method, {Value::Str(c.file)});
      EXPECT_EQ(r, Value::Int(c.result)) << method << " " << c.file;
      EXPECT_NE(LastNotice().find(c.notice), std::string::npos) << method << ": " << LastNotice();
    }
  }
}

}  // namespace

namespace {

// The field which is the number the message prints for the refused interface. Each interface is
// withheld twice, at creation and at new, which fail in different ways: creation makes the host
// throw, new answers -14.
TEST_F(BezierXtra, MissingHostInterfacesAtCreationAndNew) {
  struct Case {
    HostGuid iid;
    int which;
  } cases[] = {{IID_IHostAppInfo, 1}, {IID_IHostVectorValue, 2}, {IID_IMoaMmValue, 3}, {IID_IMoaMmList, 4}};
  for (const Case& c : cases) {
    // The creation error is a message box and not a notice: CreateScript shows it with kavBox,
    // under the caption of errors.
    const std::string expected = "[kavBezierCurve error] Host interface " + std::to_string(c.which) +
                                 " cannot be obtained. (host code 0x80040004)";
    {
      // A failed creation is shown and refused; the host goes on.
      StderrCapture box;
      host_.RefuseInterface(c.iid);
      EXPECT_THROW(xtra_->New(), host::HostError);
      host_.RefuseInterface(c.iid, false);
      EXPECT_NE(box.Stop().find(expected), std::string::npos) << c.which;
    }
    // `new` on a released instance queries again; a refusal is an error of the call.
    host::Object o = xtra_->New();
    o.Call("kavcRelease");
    host_.RefuseInterface(c.iid);
    EXPECT_EQ(o.Call("new"), Value::Int(-14));
    host_.RefuseInterface(c.iid, false);
    EXPECT_NE(LastNotice().find("Host interface " + std::to_string(c.which)), std::string::npos);
    // A failed new leaves the error state, and new acts just on a released instance, so release
    // comes first again. The curve call then shows that the instance has recovered.
    o.Call("kavcRelease");
    o.Call("new");
    Value list = HostList();
    EXPECT_EQ(o.Call("kavcGet3DBezier", {Value::Vector(0, 0, 0), Value::Vector(1, 1, 1), Value::Vector(0, 0, 0),
                                         Value::Vector(1, 1, 1), Value::Int(2), list}),
              Value::Int(0));
    EXPECT_EQ(list.Count(), 2);
  }
  // The objects made in the loop are gone here, so the interfaces they took, also in a creation
  // that failed halfway, must have been given back.
  EXPECT_EQ(host_.OutstandingInterfaceRefs(), 0);
}

}  // namespace
