// The launcher's resources: identifiers, the welcome dialog, the loading
// page, the About box and the message texts.
#pragma once
#include <string>

#include "ui/HtmlDialog.h"

namespace welcome {

enum : unsigned {
  IDD_ABOUTBOX = 100,
  IDS_ABOUTBOX = 101,
  IDD_WELCOME_DIALOG = 102,
  IDR_HTML_WELCOME_DIALOG = 104,
  IDR_MAINFRAME = 128,
  IDM_ABOUTBOX = 0x0010,
};

inline constexpr char kAppTitle[] = "Welcome";
inline constexpr char kNotRunDirectly[] = "This module can not be run directly";
inline constexpr char kInvalidContext[] = "Invalid context:\n";
inline constexpr char kHelpFailed[] = "Failed to access documentation page:\n";
inline constexpr char kHelpNotLaunched[] = "Failed to launch help.";
// The application's registry key: the company under "Software".
inline constexpr char16_t kRegistryKey[] = u"Corvex";

// HTML resource 104: shown until the welcome page has loaded.
const std::string& LoadingPageHtml();

// Dialog 102 with its event map (class "helplink", element "finish") and
// the About box of dialog 100, which the window-menu keys open.
ui::HtmlDialogSpec WelcomeDialogSpec();

}  // namespace welcome
