// The HTML dialog on a GTK window with a WebKitGTK view: the initial page,
// then the navigated page; clicks come back through a script message
// channel, check boxes are read and set by evaluating script in the page.
#include "ui/HtmlDialog.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>

#include "ui/Gui.h"
#include "ui/GuiInternal.h"

namespace ui {

namespace {

// How long a closing dialog waits for the page to answer a read.
constexpr gint64 kScriptTimeoutUs = 2 * G_USEC_PER_SEC;

// A JavaScript string literal of any text.
std::string JsString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c == '<') {
      out += "\\u003c";  // never closes a script element
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string AddressToUri(const std::string& address) {
  if (address.empty() || address[0] != '/') return address;
  gchar* uri = g_filename_to_uri(address.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : address;
  g_free(uri);
  return out;
}

// Lives for one modal run. GTK and WebKit signals reach the static callbacks with this object as
// their data, and these pass them to the handler. Once ended_ is set the callbacks stop calling
// the handler, although the window exists until Run tears it down.
class GtkHtmlDialog : public HtmlDialogView {
 public:
  GtkHtmlDialog(const HtmlDialogSpec& spec, HtmlDialogHandler& handler) : spec_(spec), handler_(handler) {}

  // Builds the view and window, lets the handler prepare the dialog, then blocks in a nested main
  // loop until EndDialog. The result stays -1 if the loop ends without a call to EndDialog.
  int Run() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The channel name has to be the same in three places: here, in the signal detail below and in
    // the messageHandlers call of EventScript. A mismatch would silently lose every click.
    webkit_user_content_manager_register_script_message_handler(content, "kest");
    g_signal_connect(content, "script-message-received::kest", G_CALLBACK(OnScriptMessage), this);
    // Injected at document end into each page the view loads, so the click glue survives
    // navigation. Only the top frame gets it; clicks inside an embedded frame are not reported.
    WebKitUserScript* script =
        webkit_user_script_new(EventScript(spec_.events).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The content manager can be given to a view only at construction, so it is prepared first.
    // The view keeps its own reference, and ours can be dropped right after.
    web_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext(), "user-content-manager",
                                        content, nullptr));
    g_object_unref(content);
    g_signal_connect(web_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(web_, "context-menu", G_CALLBACK(OnContextMenu), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), spec_.caption.c_str());
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    double bw = 0, bh = 0;
    DialogBaseUnits(spec_.fontPoints, bw, bh);
    const DialogSize size = DialogUnitsToPixels(spec_.widthDlu, spec_.heightDlu, bw, bh);
    // The size is requested for the view, not the window: a window that cannot be resized shrinks
    // to what its child asks for, so the page area gets exactly the dialog's size without the
    // frame.
    gtk_widget_set_size_request(GTK_WIDGET(web_), size.width, size.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    // Before the page: the window's own keys never reach the browser.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);

    // Loading is asynchronous: the load events come only when the main loop turns. The handler can
    // therefore call Navigate in OnInitDialog, and the address waits until the initial page has
    // finished.
    webkit_web_view_load_html(web_, spec_.initialHtml.c_str(), "about:blank");
    handler_.OnInitDialog(*this);
    // The handler may already have ended the dialog in OnInitDialog. There was no loop to quit
    // then, so starting one now would block forever.
    if (!ended_) {
      gtk_widget_show_all(window_);
      // Presenting would undo a minimised start.
      if (!minimised_) gtk_window_present(GTK_WINDOW(window_));
      loop_ = g_main_loop_new(nullptr, FALSE);
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
      loop_ = nullptr;
    }
    // Nothing the page still sends may reach a dialog that is gone.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_), this);
    // Disconnected before the load is stopped and the window destroyed, since both can still emit
    // signals. The view belongs to the window and goes with it.
    g_signal_handlers_disconnect_by_data(web_, this);
    webkit_web_view_stop_loading(web_);
    gtk_widget_destroy(window_);
    while (gtk_events_pending()) gtk_main_iteration();
    return result_;
  }

  void Minimise() override {
    // Remembered because OnInitDialog runs before the window is shown; Run checks it to skip
    // presenting the window.
    minimised_ = true;
    gtk_window_iconify(GTK_WINDOW(window_));
  }

  void SetIcon(unsigned) override {
    GdkPixbuf* big = ApplicationIcon(32);
    GdkPixbuf* small = ApplicationIcon(16);
    GList* icons = g_list_append(g_list_append(nullptr, big), small);
    // The window takes its own references to the icons, so the list and both pixbufs are released
    // here.
    gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    g_list_free(icons);
    g_object_unref(big);
    g_object_unref(small);
  }

  // Only the latest address is kept: a second call before the initial page has finished replaces
  // the first.
  void Navigate(const std::string& address) override {
    pending_ = AddressToUri(address);
    havePending_ = true;
    if (initialDone_) StartPending();
  }

  // Makes the asynchronous script call look synchronous by turning the main context until the
  // reply arrives. Other events are dispatched meanwhile, so a click or a close can re-enter the
  // handler before this returns. The script answers 1 or 0 for the state and -1 when there is no
  // such element or it has no checked property.
  std::optional<bool> GetCheckBox(const std::string& id) override {
    const std::string js = "(function(){var e=document.getElementById(" + JsString(id) +
                           ");return (e && 'checked' in e) ? (e.checked ? 1 : 0) : -1;})()";
    struct Reply {
      bool done = false;
      int value = -1;
    } reply;
    GCancellable* cancel = g_cancellable_new();
    webkit_web_view_evaluate_javascript(
        web_, js.c_str(), -1, nullptr, nullptr, cancel,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
          if (v) {
            // A script error or a reply that is not a number leaves the value at -1, which the
            // caller sees as no answer.
            if (jsc_value_is_number(v)) r->value = jsc_value_to_int32(v);
            g_object_unref(v);
          }
          if (error) g_error_free(error);
          r->done = true;
        },
        &reply);
    const gint64 deadline = g_get_monotonic_time() + kScriptTimeoutUs;
    while (!reply.done && g_get_monotonic_time() < deadline) {
      // The iteration does not block, so the deadline is noticed even when no event arrives; the
      // short sleep keeps the wait from spinning.
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    if (!reply.done) {
      // The callback still runs once on cancellation; wait for it so it never
      // touches a reply that is gone.
      g_cancellable_cancel(cancel);
      while (!reply.done) g_main_context_iteration(nullptr, TRUE);
      // The real answer may have come in during the cancellation. It is dropped, so that a timeout
      // gives the same result each time.
      reply.value = -1;
    }
    g_object_unref(cancel);
    if (reply.value < 0) return std::nullopt;
    return reply.value != 0;
  }

  void SetCheckBox(const std::string& id, bool checked) override {
    const std::string js = "(function(){var e=document.getElementById(" + JsString(id) + ");if (e && 'checked' in e) e.checked=" +
                           (checked ? "true" : "false") + ";})()";
    // Sent without waiting for a result: a missing element goes unnoticed. Setting the property
    // from script does not fire the page's change event.
    webkit_web_view_evaluate_javascript(web_, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void ShowAbout() override {
    GtkWidget* about = gtk_dialog_new_with_buttons(spec_.aboutCaption.c_str(), GTK_WINDOW(window_),
                                                   static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                   "OK", GTK_RESPONSE_OK, nullptr);
    double bw = 0, bh = 0;
    DialogBaseUnits(spec_.fontPoints, bw, bh);
    const DialogSize size = DialogUnitsToPixels(spec_.aboutWidthDlu, spec_.aboutHeightDlu, bw, bh);
    gtk_window_set_default_size(GTK_WINDOW(about), size.width, size.height);
    gtk_window_set_resizable(GTK_WINDOW(about), FALSE);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(about));
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    GdkPixbuf* icon = ApplicationIcon(32);
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
    g_object_unref(icon);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    for (const auto& line : spec_.aboutLines) {
      GtkWidget* label = gtk_label_new(line.c_str());
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_box_pack_start(GTK_BOX(lines), label, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), lines, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(area), row, TRUE, TRUE, 0);
    gtk_widget_show_all(about);
    // Runs a nested loop until the box is answered or closed. It does not destroy the box, hence
    // the call after it.
    gtk_dialog_run(GTK_DIALOG(about));
    gtk_widget_destroy(about);
  }

  // Only asks the loop to stop: the handler that called this continues to its end, and Run returns
  // after that. If it is called again before then, the later result wins.
  void EndDialog(int result) override {
    result_ = result;
    ended_ = true;
    if (loop_) g_main_loop_quit(loop_);
  }

 private:
  // Clears the flag before loading, so each address is started once, even if the handler navigates
  // again from OnDocumentComplete.
  void StartPending() {
    if (!havePending_) return;
    havePending_ = false;
    // An empty address leaves the initial page in place.
    if (pending_.empty()) return;
    // Set before the load so that the next commit counts as the dialog's own. OnLoadChanged uses
    // it up there, and a link followed afterwards commits with the flag false.
    expectOwnCommit_ = true;
    webkit_web_view_load_uri(web_, pending_.c_str());
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkHtmlDialog*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      // Decided at commit, when the new page replaces the old one. Initial page: false. Page from
      // Navigate: true. Page reached from a link on that one: false again.
      self->ownPage_ = self->expectOwnCommit_;
      self->expectOwnCommit_ = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
      if (!self->initialDone_) {
        // Set before the handler is called: a Navigate from inside it then loads at once, and the
        // StartPending below finds nothing left to do. The first finished load is taken as the
        // initial page.
        self->initialDone_ = true;
        self->handler_.OnDocumentComplete(*self, false);
        if (!self->ended_) self->StartPending();
        return;
      }
      if (!self->ended_) self->handler_.OnDocumentComplete(*self, self->ownPage_);
    }
  }

  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkHtmlDialog*>(data);
    if (self->ended_) return;
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(v)) return;
    // Gives "" for a property that is missing or not a string, so odd messages simply match no
    // entry.
    auto field = [v](const char* name) {
      JSCValue* f = jsc_value_object_get_property(v, name);
      std::string out;
      if (f && jsc_value_is_string(f)) {
        char* s = jsc_value_to_string(f);
        out = s ? s : "";
        g_free(s);
      }
      if (f) g_object_unref(f);
      return out;
    };
    const std::string kind = field("kind"), name = field("name");
    // Only names of the event map get through, whatever a page posts.
    for (const auto& entry : self->spec_.events) {
      const char* wanted = entry.kind == HtmlEventEntry::ByClass ? "class" : "id";
      if (kind == wanted && name == entry.name) {
        HtmlEvent event;
        event.kind = entry.kind;
        event.name = entry.name;
        // The element id is passed on as the page sent it, while kind and name come from the map
        // entry. An event has no id when the element has none.
        event.elementId = field("id");
        event.fromOwnPage = self->ownPage_;
        self->handler_.OnHtmlEvent(*self, event);
        return;
      }
    }
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkHtmlDialog*>(data);
    // The handler decides what closing means. If it does not call EndDialog, the window stays
    // open.
    if (!self->ended_) self->handler_.OnClose(*self);
    return TRUE;  // the window goes when the run ends
  }

  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkHtmlDialog*>(data);
    if (self->ended_) return FALSE;
    // Leaves out Caps Lock and Num Lock, so F1 works with either of them on, while Ctrl+F1 goes on
    // to the page.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (event->keyval == GDK_KEY_F1 && modifiers == 0) {
      self->handler_.OnHelp(*self);
      return TRUE;
    }
    const bool menuKey = event->keyval == GDK_KEY_Menu || (event->keyval == GDK_KEY_F10 && modifiers == GDK_SHIFT_MASK);
    // With no command set, the menu keys fall through to the page like any other key.
    if (menuKey && self->spec_.windowMenuCommand != 0) {
      self->handler_.OnSysCommand(*self, self->spec_.windowMenuCommand);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // a dialog, not a browser: no page menu
  }

  // Both are references to the caller's objects and must outlive the run.
  const HtmlDialogSpec& spec_;
  HtmlDialogHandler& handler_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_ = nullptr;
  // Null except while the loop runs, which is how EndDialog knows whether there is one to quit.
  GMainLoop* loop_ = nullptr;
  int result_ = -1;
  bool ended_ = false;
  bool minimised_ = false;
  bool initialDone_ = false;
  // Kept apart from the address because an empty address is a valid request, to stay on the
  // initial page.
  bool havePending_ = false;
  std::string pending_;
  bool expectOwnCommit_ = false;
  bool ownPage_ = false;
};

}  // namespace

DialogSize DialogUnitsToPixels(int widthDlu, int heightDlu, double baseWidth, double baseHeight) {
  // As MapDialogRect: horizontal units are a quarter, vertical an eighth of
  // the base units, rounded.
  const long bw = std::lround(std::floor(baseWidth)), bh = std::lround(std::floor(baseHeight));
  // Adding half the divisor rounds to nearest for sizes from zero up. With base units 6 and 13,
  // 235 by 55 gives (1410 + 2) / 4 = 353 and (715 + 4) / 8 = 89.
  return {static_cast<int>((widthDlu * bw + 2) / 4), static_cast<int>((heightDlu * bh + 4) / 8)};
}

// Builds the map as a script array, such as [["id","ok"],["class","link"]]. Names go through
// JsString, so quotes in them cannot break the script.
std::string EventScript(const std::vector<HtmlEventEntry>& events) {
  std::string map = "[";
  for (const auto& e : events) {
    if (map.size() > 1) map += ",";
    map += "[" + JsString(e.kind == HtmlEventEntry::ByClass ? "class" : "id") + "," + JsString(e.name) + "]";
  }
  map += "]";
  // The flag on the window object prevents binding twice in one document. The listener runs in the
  // capture phase, ahead of page handlers that might stop the click, and does not cancel it, so
  // links still work. Every map entry is tried: one click can post several messages, in map order,
  // each with the nearest matching element at or above the target.
  return "(function(){\n"
         "if (window.__kestEventsBound) return; window.__kestEventsBound = true;\n"
         "var map = " + map + ";\n"
         "function nearest(node, kind, name) {\n"
         "  for (var e = node; e && e.nodeType === 1; e = e.parentElement) {\n"
         "    if (kind === 'class' ? (e.classList && e.classList.contains(name)) : e.id === name) return e;\n"
         "  }\n"
         "  return null;\n"
         "}\n"
         "document.addEventListener('click', function(ev) {\n"
         "  var node = ev.target;\n"
         "  if (node && node.nodeType !== 1) node = node.parentElement;\n"
         "  for (var i = 0; i < map.length; i++) {\n"
         "    var e = nearest(node, map[i][0], map[i][1]);\n"
         "    if (!e) continue;\n"
         "    try {\n"
         "      window.webkit.messageHandlers.kest.postMessage({kind: map[i][0], name: map[i][1], id: e.id || ''});\n"
         "    } catch (x) {}\n"
         "  }\n"
         "}, true);\n"
         "})();\n";
}

int RunHtmlDialog(const HtmlDialogSpec& spec, HtmlDialogHandler& handler) {
  // Tested before any widget is created, since GTK cannot be used without a display.
  if (!HaveGui()) {
    std::fprintf(stderr, "[%s] no display to show the dialog on\n", spec.caption.c_str());
    return -1;
  }
  GtkHtmlDialog dialog(spec, handler);
  return dialog.Run();
}

}  // namespace ui
