// Start of the desktop interface for a program that wants windows: after
// InitGui succeeds, message boxes are GTK dialogs. Plug-ins never call it,
// so they keep the standard-error boxes whatever the display.
#pragma once
#include <string>

namespace ui {

// Opens the display when there is one (DISPLAY or WAYLAND_DISPLAY set and
// GTK can connect). `title` is the caption of boxes that bring none.
// Answers whether windows can be shown; safe to call more than once.
bool InitGui(const std::string& title);

// InitGui succeeded: windows can be shown.
bool HaveGui();

// The caption given to InitGui ("" before it).
const std::string& ApplicationTitle();

}  // namespace ui
