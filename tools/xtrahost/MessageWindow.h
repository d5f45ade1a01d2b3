// The message window: runs Lingo lines (put, assignments, Xtra calls, global handlers,
// cast members of the Xtras' asset types) against the Xtras loaded in an in-process host.
#pragma once

#include "host/InProcessHost.h"

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace xtrahost {

// A script error: syntax, an unknown Xtra, method, handler or variable. The caller
// reports it as "line N: message".
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the window passes text between the lines it runs and the Xtras. Lingo strings
// are 8-bit text in the host's code page (the Windows ANSI code page, 1252 unless
// changed), while lines come from a UTF-8 terminal or file.
enum class TextMode {
  // Lines are UTF-8: their string literals become strings in the host's code page
  // (a character the code page lacks is a script error), and what the window shows
  // is turned from the code page into UTF-8, as the host's own message window
  // converts between the keyboard, the screen and the system code page.
  Utf8,
  // Lines pass to the Xtras byte for byte, and strings are shown as they are: for
  // scripts written in the code page.
  Bytes,
};

// Text of the host (a Lingo string, an Xtra's message or method table) as the window
// shows it: UTF-8 from the host's code page, or unchanged in byte mode.
std::string ShownText(const std::string& hostText, TextMode mode);
// UTF-8 text (of a script line, an option) in the host's code page; throws
// ScriptError for a character the code page lacks. Unchanged in byte mode.
std::string HostText(const std::string& text, TextMode mode);

class MessageWindow {
 public:
  MessageWindow(host::Host& host, std::ostream& out, TextMode mode = TextMode::Utf8)
      : host_(host), out_(out), mode_(mode) {}
  ~MessageWindow();

  // Runs one line; throws ScriptError.
  void Run(const std::string& line);
  // A variable's value (VOID when unset), for tests.
  host::Value Variable(const std::string& name) const;

  // Text of the host (a Lingo string, an Xtra's message) as the window shows it:
  // UTF-8 from the code page, or unchanged in byte mode.
  std::string Shown(const std::string& hostText) const { return ShownText(hostText, mode_); }
  // Text of a line as a Lingo string; throws ScriptError for a character the code
  // page lacks. Unchanged in byte mode.
  std::string ToHost(const std::string& lineText) const;
  TextMode Mode() const { return mode_; }

 private:
  host::Host& host_;
  std::ostream& out_;
  TextMode mode_;
  std::map<std::string, host::Value> vars_;  // lower-case names, as Lingo ignores case
  std::map<std::string, host::AssetMember> members_;  // variables holding cast members
  friend class Parser;
};

}  // namespace xtrahost
