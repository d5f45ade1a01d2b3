// The welcome dialog: the product of the context path, its welcome page,
// help links into the product's folder, and the stored don't-show choice.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kest/Identification.h"
#include "ui/HtmlDialog.h"
#include "win/Registry.h"

namespace welcome {

class CWelcomeDlg : public ui::HtmlDialogHandler {
 public:
  // What the dialog asks of the desktop; tests put fakes in.
  struct Services {
    std::function<int(const ui::HtmlDialogSpec&, ui::HtmlDialogHandler&)> runDialog;
    // The help engine's "display topic": whether a window came up.
    std::function<bool(const std::string& path)> htmlHelp;
    // The application's help command, which the dialog passes on.
    std::function<void()> help;
  };

  // Reads the identification, the stored choice and the page address.
  CWelcomeDlg(const std::u16string& contextPath, bool startMinimised, Services services = {});

  int DoModal();

  void OnInitDialog(ui::HtmlDialogView& view) override;
  void OnDocumentComplete(ui::HtmlDialogView& view, bool ownPage) override;
  void OnHtmlEvent(ui::HtmlDialogView& view, const ui::HtmlEvent& event) override;
  void OnClose(ui::HtmlDialogView& view) override;
  void OnSysCommand(ui::HtmlDialogView& view, unsigned id) override;
  void OnHelp(ui::HtmlDialogView& view) override;

  // A click on an element of class "helplink" with that id.
  void OnHelpLink(const std::u16string& id);
  // A click on the element "finish".
  void OnFinish(ui::HtmlDialogView& view);

  const std::u16string& address() const { return m_sAddress; }
  const std::u16string& folder() const { return m_sFolder; }
  const std::u16string& product() const { return m_sProduct; }
  win::DWORD dontShow() const { return m_dwDontShow; }
  bool startMinimised() const { return m_bStartMinimised; }

 private:
  // Reads the check box and stores the choice, once per dialog.
  void SaveChoice(ui::HtmlDialogView& view);

  std::u16string m_sAddress;
  bool m_bStartMinimised = false;
  std::unique_ptr<Kest::Installation::CIdentification> m_pIdentification;
  std::u16string m_sFolder;
  win::DWORD m_dwDontShow = 0;

  std::u16string m_sProduct;
  Services m_services;
  bool m_bSaved = false;
};

// The help path to open for an id, when the file it names lies inside
// `folder` (after links are followed) and exists: the file's real path with
// the id's topic and window. None for an id that climbs out of the folder,
// is absolute, carries a drive or URL scheme, or names no file.
std::optional<std::u16string> HelpTopicPath(const std::u16string& folder, const std::u16string& id);

// %NAME% replaced by the environment's NAME where it is set, as an
// expandable registry string is expanded.
std::u16string ExpandEnvironmentStrings(const std::u16string& text);

}  // namespace welcome
