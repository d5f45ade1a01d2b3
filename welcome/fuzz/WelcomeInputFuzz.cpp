// Fuzz target over what reaches the launcher from outside: help ids of the
// page, the stored page address, the command line and the default-topic
// record of a compiled help file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/HelpViewer.h"
#include "welcome/CommandLine.h"
#include "welcome/WelcomeDlg.h"
#include "win/Unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      const std::u16string id = win::FromUtf8(text);
      welcome::HelpTopicPath(u"/tmp/", id);
      ui::SplitHelpPath(text);
      break;
    }
    case 1:
      welcome::ExpandEnvironmentStrings(win::FromUtf8(text));
      break;
    case 2: {
      std::vector<std::u16string> args;
      size_t start = 0;
      for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
          args.push_back(win::FromUtf8(text.substr(start, i - start)));
          start = i + 1;
        }
      }
      welcome::CCommandLineInfo info;
      welcome::ParseCommandLine(args, info);
      break;
    }
    default:
      ui::DefaultTopicOfSystem(data + 1, size - 1);
      break;
  }
  return 0;
}
