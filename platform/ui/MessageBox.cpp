// Message boxes: a replaceable sink, standard error when nobody can answer.
#include "ui/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace ui {
namespace {
std::mutex g_sinkMutex;
MessageBoxSink& Sink() {
  static MessageBoxSink sink;
  return sink;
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

int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  MessageBoxSink sink;
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    sink = Sink();
  }
  if (sink) return sink(text, caption, type);
  // Message text may hold line breaks; keep it one line on standard error.
  std::string line;
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), line.c_str());
  return DefaultAnswer(type);
}

}  // namespace ui
