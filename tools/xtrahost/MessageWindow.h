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

class MessageWindow {
 public:
  MessageWindow(host::Host& host, std::ostream& out) : host_(host), out_(out) {}
  ~MessageWindow();

  // Runs one line; throws ScriptError.
  void Run(const std::string& line);
  // A variable's value (VOID when unset), for tests.
  host::Value Variable(const std::string& name) const;

 private:
  host::Host& host_;
  std::ostream& out_;
  std::map<std::string, host::Value> vars_;  // lower-case names, as Lingo ignores case
  std::map<std::string, host::AssetMember> members_;  // variables holding cast members
  friend class Parser;
};

}  // namespace xtrahost
