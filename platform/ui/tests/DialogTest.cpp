// Dialog units, the message-box order (sink, windowed box, standard error)
// and the dialog's refusal to run without a display.
#include <gtest/gtest.h>

#include "ui/HtmlDialog.h"
#include "ui/MessageBox.h"
#include "ui/MessageBoxDisplay.h"

namespace {

// The second row shows that base units are cut to whole pixels first: 7.4 and 15.2 count as 7 and
// 15, so the width is (428 * 7 + 2) / 4 = 749. The third row has a width of 352.5 before rounding,
// which goes up to 353.
TEST(DialogTest, DialogUnitsToPixels) {
  struct Case {
    int w, h;
    double bw, bh;
    int pw, ph;
  } cases[] = {
      {428, 278, 6, 13, 642, 452},  // the classic dialog font at 96 dpi
      {428, 278, 7.4, 15.2, 749, 521},
      {235, 55, 6, 13, 353, 89},
      {0, 0, 6, 13, 0, 0},
  };
  for (const auto& c : cases) {
    const ui::DialogSize s = ui::DialogUnitsToPixels(c.w, c.h, c.bw, c.bh);
    EXPECT_EQ(s.width, c.pw) << c.w;
    EXPECT_EQ(s.height, c.ph) << c.h;
  }
}

// The windowed box is tried alone first, then with a sink set as well, which must win; with both
// cleared, only standard error is left.
TEST(DialogTest, SinkThenWindowedBoxThenStandardError) {
  std::vector<std::string> seen;
  ui::SetDisplayMessageBox([&](const std::string& text, const std::string&, unsigned) {
    seen.push_back("window " + text);
    return ui::IDNO;
  });
  EXPECT_EQ(ui::MessageBox("a", "c", ui::MB_YESNO), ui::IDNO);
  ui::SetMessageBoxSink([&](const std::string& text, const std::string&, unsigned) {
    seen.push_back("sink " + text);
    return ui::IDOK;
  });
  EXPECT_EQ(ui::MessageBox("b", "c", ui::MB_OK), ui::IDOK);
  // Both are process-wide and their lambdas refer to the local list, so they must be cleared
  // before the test returns.
  ui::SetMessageBoxSink(nullptr);
  ui::SetDisplayMessageBox(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ui::MessageBox("line one\nline two", "Caption", ui::MB_YESNO | ui::MB_DEFBUTTON2), ui::IDNO);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Caption] line one line two\n");
  // Shows that each box was asked exactly once and that the last message reached neither.
  EXPECT_EQ(seen, (std::vector<std::string>{"window a", "sink b"}));
}

// Any callback fails the test. OnHelp is not overridden because the base class gives it an empty
// body.
struct NeverCalled : ui::HtmlDialogHandler {
  void OnInitDialog(ui::HtmlDialogView&) override { ADD_FAILURE(); }
  void OnDocumentComplete(ui::HtmlDialogView&, bool) override { ADD_FAILURE(); }
  void OnHtmlEvent(ui::HtmlDialogView&, const ui::HtmlEvent&) override { ADD_FAILURE(); }
  void OnClose(ui::HtmlDialogView&) override { ADD_FAILURE(); }
  void OnSysCommand(ui::HtmlDialogView&, unsigned) override { ADD_FAILURE(); }
};

// Relies on no GUI having been started in the test process.
TEST(DialogTest, NoDisplayNoDialog) {
  ui::HtmlDialogSpec spec;
  spec.caption = "Welcome";
  NeverCalled handler;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ui::RunHtmlDialog(spec, handler), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Welcome] no display to show the dialog on\n");
}

}  // namespace
