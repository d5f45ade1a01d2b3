// The welcome dialog's handlers and its registry settings.
#include "welcome/WelcomeDlg.h"

#include <cstdlib>
#include <memory>

#include "kest/Diagnostics.h"
#include "kest/Exceptions.h"
#include "kest/File.h"
#include "kest/Registry.h"
#include "ui/HelpViewer.h"
#include "ui/MessageBox.h"
#include "welcome/Resources.h"
#include "win/FileSystem.h"
#include "win/Unicode.h"

namespace welcome {

namespace {

// Carries one welcome dialog from its stored settings to its close. The constructor takes the
// folder and product name from the context path, then reads the user's choice and the machine's
// page address. DoModal hands the object to the dialog runner, whose callbacks load the page, set
// its box, open help topics and end the dialog. The finish element and the close box both pass
// through SaveChoice, which writes the choice back under the product name.
const std::u16string kUserKey = u"software\\corvex\\welcome";
// Ends in a backslash because the product name is appended as a subkey; under the user's key the
// product name is a value instead.
const std::u16string kMachineKey = u"software\\corvex\\welcome\\";

// The stored address, expanded when it is stored as an expandable string.
std::u16string ReadAddress(win::HKEY key) {
  std::u16string address;
  if (!Kest::Registry::readString(key, u"url", address)) return {};
  win::DWORD type = 0, size = 0;
  // Asks for the type alone, without a data buffer: only REG_EXPAND_SZ text is expanded, so a
  // plain string keeps its percent signs.
  if (win::RegQueryValueEx(key, u"url", &type, nullptr, &size) == win::ERROR_SUCCESS && type == win::REG_EXPAND_SZ)
    address = ExpandEnvironmentStrings(address);
  return address;
}

void ReportException(const std::exception& e) {
  if (const auto* k = dynamic_cast<const Kest::CException*>(&e)) k->ReportError();
  else ui::MessageBox(e.what(), kAppTitle, ui::MB_OK | ui::MB_ICONERROR);
}

}  // namespace

std::u16string ExpandEnvironmentStrings(const std::u16string& text) {
  std::u16string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(u'%', at);
    const size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
    // Also reached when no opening sign is left, as close then takes the same npos; the rest is
    // copied unchanged.
    if (close == std::u16string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::u16string name = text.substr(open + 1, close - open - 1);
    // An empty name counts as unset. With HOME=/h, "100%%HOME%" first yields "100%", then the
    // second sign opens HOME and the result is "100%/h". Inserted values are not scanned again.
    const char* value = name.empty() ? nullptr : std::getenv(win::ToUtf8(name).c_str());
    if (value) {
      out += win::FromUtf8(value);
      at = close + 1;
    } else {
      // Left as written; the closing sign may open the next name.
      out += text.substr(open, close - open);
      at = close;
    }
  }
  return out;
}

std::optional<std::u16string> HelpTopicPath(const std::u16string& folder, const std::u16string& id) {
  const ui::HelpTopic topic = ui::SplitHelpPath(win::ToUtf8(id));
  const std::string& file = topic.file;
  // Tested on the file part alone, after the split, so the "::" before a topic does not count as a
  // drive or scheme.
  if (file.empty() || file[0] == '/' || file.find(':') != std::string::npos) return std::nullopt;
  const std::string base = win::GetFinalPathName(folder.empty() ? "." : win::ToUtf8(folder));
  const std::string target = win::GetFinalPathName(win::ToUtf8(folder) + file);
  if (base.empty() || target.empty()) return std::nullopt;
  // The closing slash keeps out sibling folders that share a prefix: for base "/opt/atlas", the
  // target "/opt/atlas2/x.chm" differs at the eleventh character. The root already ends in a
  // slash, and a second one would match nothing.
  const std::string inside = base == "/" ? base : base + "/";
  if (target.compare(0, inside.size(), inside) != 0) return std::nullopt;
  if (!KestFile::FileExists(win::FromUtf8(target))) return std::nullopt;
  // The file as checked, so that a link changed meanwhile is not followed.
  std::string path = target;
  if (!topic.topic.empty()) path += "::" + topic.topic;
  if (!topic.window.empty()) path += ">" + topic.window;
  return win::FromUtf8(path);
}

CWelcomeDlg::CWelcomeDlg(const std::u16string& contextPath, bool startMinimised, Services services)
    : m_bStartMinimised(startMinimised), m_services(std::move(services)) {
  // The runner and the help engine get working defaults, but help may stay empty, which is why
  // OnHelp tests it.
  if (!m_services.runDialog) m_services.runDialog = ui::RunHtmlDialog;
  if (!m_services.htmlHelp) m_services.htmlHelp = ui::ShowHelpTopic;
  m_pIdentification = std::make_unique<Kest::Installation::CIdentification>(contextPath);
  m_sFolder = KestFile::GetFolder(contextPath);
  m_sProduct = m_pIdentification->getProductName();

  win::HKEY key = nullptr;
  // Neither key has to exist: without them the choice stays 0 and the address empty. The stored
  // choice only sets the box and does not stop the dialog from opening.
  if (Kest::Registry::openKey(win::HKEY_CURRENT_USER, kUserKey, false, key)) {
    Kest::Registry::readDWORD(key, m_sProduct, m_dwDontShow);
    Kest::Registry::closeKey(key);
  }
  if (Kest::Registry::openKey(win::HKEY_LOCAL_MACHINE, kMachineKey + m_sProduct, false, key)) {
    m_sAddress = ReadAddress(key);
    Kest::Registry::closeKey(key);
  }
  Kest::traceFormat(u"Welcome: product \"%s\", address \"%s\", don't show %u\n", m_sProduct, m_sAddress, m_dwDontShow);
}

int CWelcomeDlg::DoModal() { return m_services.runDialog(WelcomeDialogSpec(), *this); }

void CWelcomeDlg::OnInitDialog(ui::HtmlDialogView& view) {
  if (m_bStartMinimised) view.Minimise();
  view.SetIcon(IDR_MAINFRAME);
  try {
    view.Navigate(win::ToUtf8(m_sAddress));
  } catch (const std::exception& e) {
    // Reported here, and the dialog is ended directly instead of through SaveChoice, so a failed
    // start does not rewrite the stored choice.
    ReportException(e);
    view.EndDialog(ui::IDCANCEL);
  }
}

void CWelcomeDlg::OnDocumentComplete(ui::HtmlDialogView& view, bool ownPage) {
  // The page shows the stored choice, so that closing it untouched keeps it.
  if (ownPage) view.SetCheckBox("dontshow", m_dwDontShow != 0);
}

void CWelcomeDlg::OnHtmlEvent(ui::HtmlDialogView& view, const ui::HtmlEvent& event) {
  if (event.kind == ui::HtmlEventEntry::ByClass && event.name == "helplink") {
    // On every page, the welcome page and those reached from it alike: the
    // topic is always a file inside the product's folder (HelpTopicPath).
    OnHelpLink(win::FromUtf8(event.elementId));
  } else if (event.kind == ui::HtmlEventEntry::ById && event.name == "finish") {
    OnFinish(view);
  }
}

void CWelcomeDlg::OnHelpLink(const std::u16string& elementId) {
  if (elementId.empty()) return;
  std::u16string id = elementId;
  // Only the part after the last bar is dropped: "help.chm::/a.htm|2" becomes "help.chm::/a.htm".
  // Elements with different ids can thus open the same topic.
  const size_t bar = id.rfind(u'|');
  if (bar != std::u16string::npos) id.resize(bar);
  // The unchecked path serves only the trace and the message; the help engine gets the checked
  // one.
  const std::u16string path = m_sFolder + id;
  const std::optional<std::u16string> checked = HelpTopicPath(m_sFolder, id);
  if (checked && m_services.htmlHelp(win::ToUtf8(*checked))) {
    Kest::traceFormat(u"Welcome: help topic \"%s\" shown\n", path);
    return;
  }
  ui::MessageBox(kHelpFailed + win::ToUtf8(path), kAppTitle, ui::MB_OK | ui::MB_ICONERROR);
}

void CWelcomeDlg::SaveChoice(ui::HtmlDialogView& view) {
  if (m_bSaved) return;
  // Set before the write, so a write that fails is traced and not tried again by a later call.
  m_bSaved = true;
  // A page without the box (still loading, failed, another page) keeps the
  // stored choice rather than clearing it.
  if (const std::optional<bool> box = view.GetCheckBox("dontshow")) m_dwDontShow = *box ? 1 : 0;
  win::HKEY key = nullptr;
  bool stored = false;
  if (Kest::Registry::openKey(win::HKEY_CURRENT_USER, kUserKey, true, key)) {
    stored = Kest::Registry::writeDWORD(key, m_sProduct, m_dwDontShow, win::REG_DWORD);
    Kest::Registry::closeKey(key);
  }
  if (stored)
    Kest::traceFormat(u"Welcome: don't show %u stored for \"%s\"\n", m_dwDontShow, m_sProduct);
  else
    Kest::traceFormat(u"Welcome: don't show %u not stored for \"%s\"\n", m_dwDontShow, m_sProduct);
}

void CWelcomeDlg::OnFinish(ui::HtmlDialogView& view) {
  SaveChoice(view);
  view.EndDialog(ui::IDCANCEL);
}

void CWelcomeDlg::OnClose(ui::HtmlDialogView& view) {
  SaveChoice(view);
  view.EndDialog(ui::IDCANCEL);
}

void CWelcomeDlg::OnSysCommand(ui::HtmlDialogView& view, unsigned id) {
  // The low four bits are masked off because Windows uses them itself in system commands: 0x0012
  // still matches 0x0010.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) view.ShowAbout();
}

void CWelcomeDlg::OnHelp(ui::HtmlDialogView&) {
  if (m_services.help) m_services.help();
}

}  // namespace welcome
