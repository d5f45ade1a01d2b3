// Resource texts of the launcher.
#include "welcome/Resources.h"

namespace welcome {

// Supplies the launcher's dialog description and the page it starts with. WelcomeDialogSpec fills
// a new spec on each call, while LoadingPageHtml builds its string once, on first use, and returns
// a reference that stays valid until the program exits.
const std::string& LoadingPageHtml() {
  static const std::string html =
      "<html>\n"
      "<body id=\"CCheckUpdatesDlg\" style=\"background-color: Window; font: 8pt sans-serif; margin: 0\">\n"
      "<table width=\"100%\">\n"
      "<tr height=\"75\"><td valign=\"bottom\" align=\"left\">Loading welcome page...</td></tr>\n"
      "</table>\n"
      "</body>\n"
      "</html>\n";
  return html;
}

ui::HtmlDialogSpec WelcomeDialogSpec() {
  ui::HtmlDialogSpec spec;
  spec.caption = kAppTitle;
  spec.widthDlu = 428;
  spec.heightDlu = 278;
  spec.fontPoints = 8;
  spec.initialHtml = LoadingPageHtml();
  // Nothing in the loading page has this class or this id.
  spec.events = {{ui::HtmlEventEntry::ByClass, "helplink"}, {ui::HtmlEventEntry::ById, "finish"}};
  spec.aboutCaption = "About Welcome";
  spec.aboutWidthDlu = 235;
  spec.aboutHeightDlu = 55;
  spec.aboutLines = {"Welcome Version 1.0", "Copyright (C) Corvex"};
  spec.windowMenuCommand = IDM_ABOUTBOX;
  return spec;
}

}  // namespace welcome
