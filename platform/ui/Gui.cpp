// GTK start-up of a windowed program and the windowed message box.
#include "ui/Gui.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "ui/GuiInternal.h"
#include "ui/MessageBoxDisplay.h"

namespace ui {

namespace {

bool g_gui = false;
std::string g_title;

GtkMessageType MessageTypeOf(unsigned type) {
  switch (type & 0xF0) {
    case MB_ICONERROR: return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
    case MB_ICONWARNING: return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

int ShowGtkBox(const std::string& text, const std::string& caption, unsigned type) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeOf(type), GTK_BUTTONS_NONE, "%s",
                                          text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.empty() ? g_title.c_str() : caption.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  switch (type & 0xF) {
    case MB_OKCANCEL:
      gtk_dialog_add_buttons(GTK_DIALOG(box), "OK", IDOK, "Cancel", IDCANCEL, nullptr);
      break;
    case MB_YESNO:
      gtk_dialog_add_buttons(GTK_DIALOG(box), "_Yes", IDYES, "_No", IDNO, nullptr);
      break;
    default:
      gtk_dialog_add_button(GTK_DIALOG(box), "OK", IDOK);
      break;
  }
  const int fallback = DefaultAnswer(type);
  gtk_dialog_set_default_response(GTK_DIALOG(box), fallback);
  int answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Closed by the window manager: Windows answers Cancel (or No) only where
  // such a button exists, else the only button's answer.
  if (answer < 0) {
    switch (type & 0xF) {
      case MB_OKCANCEL: answer = IDCANCEL; break;
      case MB_YESNO: answer = IDNO; break;
      default: answer = IDOK; break;
    }
  }
  while (gtk_events_pending()) gtk_main_iteration();
  return answer;
}

// A program started again by QuestionBoxCommand asks its question before
// anything of its own runs, and ends. The C library hands the program's
// arguments to constructor functions.
[[gnu::constructor]] void AskQuestionWhenStartedForIt(int argc, char** argv, char**) {
  if (argc != 4 || !argv || !argv[1] || std::strcmp(argv[1], kQuestionBoxFlag) != 0) return;
  if (!InitGui(argv[2])) std::_Exit(2);
  const int answer = ShowGtkBox(argv[3], argv[2], MB_YESNO | MB_ICONQUESTION);
  std::_Exit(answer == IDYES ? 0 : 1);
}

}  // namespace

bool InitGui(const std::string& title) {
  if (g_gui) return true;
  g_title = title;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return false;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  g_set_application_name(title.c_str());
  g_gui = true;
  SetDisplayMessageBox(ShowGtkBox);
  return true;
}

bool HaveGui() { return g_gui; }

const std::string& ApplicationTitle() { return g_title; }

void DialogBaseUnits(int points, double& baseWidth, double& baseHeight) {
  // Windows takes the average width of the 52 Latin letters and the text
  // height of the dialog font; the desktop's sans-serif stands for the
  // dialog font here.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  GdkScreen* screen = gdk_screen_get_default();
  const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
  pango_cairo_context_set_resolution(context, dpi > 0 ? dpi : 96.0);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_size(font, points * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  baseWidth = (width / 26.0 + 1) / 2;
  baseHeight = height;
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
}

GdkPixbuf* ApplicationIcon(int size) {
  // A blue tile with a white check mark: drawn, so the program carries no
  // image file of its own.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size, r = s / 6;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, s - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.12, 0.38, 0.72);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s / 8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, s * 0.25, s * 0.52);
  cairo_line_to(cr, s * 0.43, s * 0.72);
  cairo_line_to(cr, s * 0.76, s * 0.30);
  cairo_stroke(cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace ui
