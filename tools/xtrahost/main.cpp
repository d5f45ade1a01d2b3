// xtrahost: loads every Xtra of a folder and runs Lingo message-window lines from a
// script, from -e arguments or from standard input.
#include "MessageWindow.h"

#include "platform/win/Module.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

const char kUsage[] =
    "usage: xtrahost [--xtras DIR] [--list] [--mode author|projector] [--app NAME] [--bytes]\n"
    "                [SCRIPT | -e LINE ...]\n"
    "  --xtras DIR  folder of the Xtras to load (default: $XTRA_DIR, else the xtras folder\n"
    "               beside the folder of this program)\n"
    "  --list       print each loaded Xtra's method table\n"
    "  --mode M     run mode the host reports: author (default) or projector\n"
    "  --app NAME   application name the host reports (default Director)\n"
    "  --bytes      pass the script's bytes to the Xtras unchanged and show strings as they\n"
    "               are, for a script written in the host's code page; by default the\n"
    "               script is UTF-8 and strings cross in the host's code page (Windows-1252)\n"
    "Without SCRIPT or -e, lines are read from standard input.\n";

// One line on standard error, whatever the text holds.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// The xtras folder beside the program's own folder (build/bin/xtrahost gives
// build/xtras), found through the program's file, so that the default does not
// depend on the current folder. A link to the program leads to the program itself.
std::string DefaultXtraFolder(const char* argv0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path program = win::ModuleHandle::Program().path();
  if (program.empty() && argv0 && std::strchr(argv0, '/')) program = fs::weakly_canonical(argv0, ec);
  if (program.empty()) return "xtras";
  return (program.parent_path().parent_path() / "xtras").string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  if (const char* env = std::getenv("XTRA_DIR"); env && *env) dir = env;
  else dir = DefaultXtraFolder(argc > 0 ? argv[0] : nullptr);
  bool list = false;
  xtrahost::TextMode mode = xtrahost::TextMode::Utf8;
  host::HostOptions options;
  std::vector<std::string> lines;
  bool haveLines = false;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "xtrahost: " << a << " needs " << what << "\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--xtras") dir = value("a folder");
    else if (a == "--list") list = true;
    else if (a == "--bytes") mode = xtrahost::TextMode::Bytes;
    else if (a == "--mode") {
      const std::string m = value("author or projector");
      if (m == "author") options.runMode = "Author";
      else if (m == "projector") options.runMode = "Projector";
      else {
        std::cerr << "xtrahost: --mode is author or projector, not " << m << "\n";
        return 2;
      }
    } else if (a == "--app") options.appName = value("a name");
    else if (a == "-e") {
      lines.push_back(value("a line"));
      haveLines = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::cerr << "xtrahost: unknown option " << a << "\n" << kUsage;
      return 2;
    } else if (script.empty() && !haveLines) script = a;
    else {
      std::cerr << "xtrahost: give either one script or -e lines\n" << kUsage;
      return 2;
    }
  }
  if (!script.empty() && haveLines) {
    std::cerr << "xtrahost: give either one script or -e lines\n" << kUsage;
    return 2;
  }

  // The application name is the host's text, in its code page like script text.
  try {
    options.appName = xtrahost::HostText(options.appName, mode);
  } catch (const xtrahost::ScriptError& e) {
    std::cerr << "xtrahost: --app: " << e.what() << "\n";
    return 2;
  }
  host::Host h(options);
  // Notices and host messages never wait: one line each on standard error.
  // What the Xtras say is in the host's code page, like their strings.
  auto shown = [mode](const std::string& text) { return xtrahost::ShownText(text, mode); };
  h.SetNoticeSink([shown](const host::Notice& n) {
    if (n.kind == "notice")
      std::cerr << "notice: " << OneLine(shown(n.caption)) << ": " << OneLine(shown(n.text)) << "\n";
    else
      std::cerr << "message: " << OneLine(shown(n.text)) << "\n";
  });
  std::vector<std::string> errors;
  h.LoadFolder(dir, &errors);
  for (const std::string& e : errors) std::cerr << "xtrahost: " << OneLine(e) << "\n";

  if (list) {
    for (host::Xtra* x : h.Xtras()) {
      std::cout << shown(x->MsgTable());
      if (!x->MsgTable().empty() && x->MsgTable().back() != '\n') std::cout << "\n";
      std::cout << "\n";
    }
    if (script.empty() && !haveLines) return 0;
  }

  if (!haveLines) {
    std::istream* in = &std::cin;
    std::ifstream file;
    if (!script.empty() && script != "-") {
      file.open(script, std::ios::binary);
      if (!file) {
        std::cerr << "xtrahost: cannot open " << script << "\n";
        return 2;
      }
      in = &file;
    }
    for (std::string line; std::getline(*in, line);) lines.push_back(line);
    // A UTF-8 script may start with a byte-order mark, as some editors save it.
    if (mode == xtrahost::TextMode::Utf8 && !lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0)
      lines[0].erase(0, 3);
  }

  int status = 0;
  {
    xtrahost::MessageWindow w(h, std::cout, mode);
    for (size_t n = 0; n < lines.size(); ++n) {
      try {
        w.Run(lines[n]);
      } catch (const xtrahost::ScriptError& e) {
        std::cout.flush();
        std::cerr << "line " << n + 1 << ": " << OneLine(e.what()) << "\n";
        status = 1;
        break;
      } catch (const std::exception& e) {
        // Host errors (a call that failed in the host) and anything else the line raised.
        std::cout.flush();
        std::cerr << "line " << n + 1 << ": " << OneLine(shown(e.what())) << "\n";
        status = 1;
        break;
      }
    }
  }
  std::cout.flush();
  return status;
}
