// A modal dialog filled by an HTML page: element clicks reach a handler
// through an event map, check boxes of the page are read and set by id.
// On GTK 3 with a WebKitGTK view when a display is up.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace ui {

// One entry of the event map: clicks on elements of a class, or on the
// element of an id (a click inside the element counts, as events bubble).
struct HtmlEventEntry {
  enum Kind { ByClass, ById } kind;
  std::string name;
};

struct HtmlEvent {
  HtmlEventEntry::Kind kind = HtmlEventEntry::ById;
  std::string name;       // the class or id of the entry that matched
  std::string elementId;  // id of the element that carries the class or id ("" when it has none)
  // The page was reached by the dialog's own navigation, not by a link or
  // script the page followed later.
  bool fromOwnPage = false;
};

struct HtmlDialogSpec {
  std::string caption;
  // Size in dialog units of the dialog font (point size), as resource
  // scripts give it.
  int widthDlu = 0, heightDlu = 0, fontPoints = 8;
  std::string initialHtml;  // shown until the first navigation finishes
  std::vector<HtmlEventEntry> events;
  // About box of the system command: caption, size in dialog units, text lines.
  std::string aboutCaption;
  int aboutWidthDlu = 0, aboutHeightDlu = 0;
  std::vector<std::string> aboutLines;
  // The system command that the keys of a window's menu send (Shift+F10 and
  // the Menu key: a GTK window has no system menu of its own, and the window
  // manager keeps Alt+Space); 0 for none.
  unsigned windowMenuCommand = 0;
};

enum : unsigned { ICON_APPLICATION = 128 };

// What a handler can do with the dialog while it runs.
class HtmlDialogView {
 public:
  virtual ~HtmlDialogView() = default;
  virtual void Minimise() = 0;
  // The program icon as the big and the small window icon.
  virtual void SetIcon(unsigned resourceId) = 0;
  // A URL, or an absolute file path. Shown once the initial page is up.
  virtual void Navigate(const std::string& address) = 0;
  // The checked state of the page's check box of that id; none when the
  // page has no such element or does not answer in time.
  virtual std::optional<bool> GetCheckBox(const std::string& id) = 0;
  virtual void SetCheckBox(const std::string& id, bool checked) = 0;
  virtual void ShowAbout() = 0;
  // Ends the modal run with the result.
  virtual void EndDialog(int result) = 0;
};

class HtmlDialogHandler {
 public:
  virtual ~HtmlDialogHandler() = default;
  virtual void OnInitDialog(HtmlDialogView& view) = 0;
  // A page has finished loading; `ownPage` as in HtmlEvent.
  virtual void OnDocumentComplete(HtmlDialogView& view, bool ownPage) = 0;
  virtual void OnHtmlEvent(HtmlDialogView& view, const HtmlEvent& event) = 0;
  // The window's close box (or Escape).
  virtual void OnClose(HtmlDialogView& view) = 0;
  virtual void OnSysCommand(HtmlDialogView& view, unsigned id) = 0;
  // The help command (F1).
  virtual void OnHelp(HtmlDialogView&) {}
};

// Dialog units to pixels with the base units of the dialog font: the
// average width of the Latin letters and the font's line height.
struct DialogSize {
  int width = 0, height = 0;
};
DialogSize DialogUnitsToPixels(int widthDlu, int heightDlu, double baseWidth, double baseHeight);

// Runs the dialog modally and returns the result given to EndDialog. Without
// a display (InitGui not run or failed) it says so on standard error and
// returns -1 without calling the handler.
int RunHtmlDialog(const HtmlDialogSpec& spec, HtmlDialogHandler& handler);

// The click glue injected into every page: posts {kind, name, id} for each
// map entry that a click reaches. Exposed for tests of the script alone.
std::string EventScript(const std::vector<HtmlEventEntry>& events);

}  // namespace ui
