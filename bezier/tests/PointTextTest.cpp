// Point texts read as three floats, in the "C" notation whatever the process
// locale; the comma-decimal case runs under a locale generated for the test.
#include "PointText.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kavBezier {
namespace {

using P = std::array<float, 3>;

TEST(ReadPointText, PiecesCommasAndMissingCoordinates) {
  struct Case {
    const char* text;
    P point;
  } cases[] = {
      {"1,2,3", {1, 2, 3}},
      {" 1, 2.5, -3", {1, 2.5f, -3}},
      {"1,2", {1, 2, 0}},
      {"7", {7, 0, 0}},
      {"", {0, 0, 0}},
      {"1,2,3,4", {1, 2, 3}},
      {",,5", {0, 0, 5}},
      {"a,b1,2x", {0, 0, 2}},
      {"1e2,.5,-.25e1", {100, 0.5f, -2.5f}},
      {"1e,2E+,3e-1", {1, 2, 0.3f}},
      // Only decimal notation: no hexadecimal, infinities or NaNs.
      {"0x10,inf,nan", {0, 0, 0}},
      {"1e39,-1e39,1e-50", {INFINITY, -INFINITY, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadPointText(c.text), c.point) << c.text;
}

class CommaLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/bezier-locale-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return;
    setenv("LOCPATH", dir_.c_str(), 1);
    ready_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  static void TearDownTestSuite() {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no comma-decimal locale could be generated";
  }
  static inline std::string dir_;
  static inline bool ready_ = false;
};

TEST_F(CommaLocale, NumbersReadTheSameUnderACommaDecimalLocale) {
  // The locale really is in force: the process's own strtod stops at the dot.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  ASSERT_EQ(std::strtod("2.5", nullptr), 2.0);
  EXPECT_EQ(ReadPointText(" 1, 2.5, -3"), (P{1, 2.5f, -3}));
  EXPECT_EQ(ReadPointText("1,2"), (P{1, 2, 0}));
  EXPECT_EQ(ReadDecimal("-0.125e2"), -12.5);
}

}  // namespace
}  // namespace kavBezier
