// Message boxes as the Xtras and the launcher ask for them: a Windows-style
// call (text, caption, MB_* type) that never blocks when there is no display.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace ui {

// The subset of Windows' MB_* and ID* values the system uses.
enum : unsigned {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4,
  MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

using MessageBoxSink = std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

// Shows the message and returns the answer. Without a sink and without a
// display the text goes to standard error as one line and the default answer
// (the first button, or the second with MB_DEFBUTTON2) is taken.
int MessageBox(const std::string& text, const std::string& caption, unsigned type);

// The answer a box of this type gives when nobody can answer it.
int DefaultAnswer(unsigned type);

// Replaces how boxes are shown (tests record them); an empty sink restores the default.
void SetMessageBoxSink(MessageBoxSink sink);

// A Yes/No question asked by a process of its own: the program started again
// with these arguments shows the box and ends with status 0 for Yes, 1 for
// No, 2 when it could not show it. For callers that cannot open a window
// themselves (a crash handler). Empty while this program shows no windows.
std::vector<std::string> QuestionBoxCommand(const std::string& text, const std::string& caption);

}  // namespace ui
