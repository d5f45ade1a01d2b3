// The link between the message-box call and the windowed box of the GUI
// library, so that the call itself needs no toolkit.
#pragma once
#include "ui/MessageBox.h"

namespace ui {

// Shows boxes while no sink is set; empty falls back to standard error.
void SetDisplayMessageBox(MessageBoxSink box);

// The first argument of a program started again to ask a question.
inline constexpr char kQuestionBoxFlag[] = "--question-box";

}  // namespace ui
