// What the windows of the GUI library share: the dialog font's base units,
// the web context with its help scheme, and the program icon.
#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

namespace ui {

// Base units of the dialog font at `points`, in pixels, as Windows derives them.
void DialogBaseUnits(int points, double& baseWidth, double& baseHeight);

// The web context of every view, with the "chm" scheme of the help viewer.
WebKitWebContext* WebContext();

// The program icon at `size` pixels (owned by the caller).
GdkPixbuf* ApplicationIcon(int size);

}  // namespace ui
