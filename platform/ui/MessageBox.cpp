// Message boxes: a replaceable sink, a windowed box once a program has
// started its GUI, standard error when nobody can answer.
#include "ui/MessageBox.h"

#include "ui/MessageBoxDisplay.h"

#include <cstdio>
#include <mutex>

namespace ui {
namespace {
std::mutex g_sinkMutex;
MessageBoxSink& Sink() {
  static MessageBoxSink sink;
  return sink;
}
MessageBoxSink& DisplayBox() {
  static MessageBoxSink box;
  return box;
}
}  // namespace

int DefaultAnswer(unsigned type) {
  const unsigned buttons = type & 0xF;
  const bool second = (type & 0xF00) == MB_DEFBUTTON2;
  switch (buttons) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_YESNO: return second ? IDNO : IDYES;
    default: return IDOK;
  }
}

void SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  Sink() = std::move(sink);
}

void SetDisplayMessageBox(MessageBoxSink box) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  DisplayBox() = std::move(box);
}

std::vector<std::string> QuestionBoxCommand(const std::string& text, const std::string& caption) {
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (!DisplayBox()) return {};
  }
  // The running program's own file, even when its name has been replaced
  // since it started.
  return {"/proc/self/exe", kQuestionBoxFlag, caption, text};
}

int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  MessageBoxSink sink, display;
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    sink = Sink();
    display = DisplayBox();
  }
  if (sink) return sink(text, caption, type);
  if (display) return display(text, caption, type);
  // Message text may hold line breaks; keep it one line on standard error.
  std::string line;
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), line.c_str());
  return DefaultAnswer(type);
}

}  // namespace ui
