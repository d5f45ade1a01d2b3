// Help topics as the help engine's "display topic" command opens them:
// "file.chm::/topic.htm>window" in a viewer window of ours, or a plain
// HTML file. Compiled help files are read with chmlib.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace ui {

struct HelpTopic {
  std::string file;    // the help file ("\" turned into "/")
  std::string topic;   // "/topic.htm" inside a compiled file, "" for its default topic
  std::string window;  // the window type after ">", unused here
};

HelpTopic SplitHelpPath(const std::string& path);

// The topic's content type and bytes when it can be shown: the file exists,
// and for a compiled file the topic (or its default topic) is inside it.
struct HelpPage {
  std::string uri;   // what the viewer loads
  std::string title;
};
std::optional<HelpPage> ResolveHelpTopic(const HelpTopic& topic);

// The default topic recorded in a compiled file's "#SYSTEM" object (entry
// code 2), made absolute; "" when it records none or the object is damaged.
std::string DefaultTopicOfSystem(const unsigned char* system, size_t size);

// Opens the viewer on the topic. False, as "no window", when the topic
// cannot be shown or there is no display.
bool ShowHelpTopic(const std::string& path);

}  // namespace ui
