// The help viewer: topic paths split as the help engine splits them,
// compiled help files served to a web view through the "chm" scheme, and
// one viewer window that shows the latest topic.
#include "ui/HelpViewer.h"

#include <chm_lib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>
#include <vector>

#include "ui/Gui.h"
#include "ui/GuiInternal.h"

namespace ui {

namespace {

// Objects larger than this are not served; no help page comes near it.
constexpr LONGUINT64 kMaxObject = 64ull << 20;

// The handle is owned by the table, which closes it; other code only borrows it.
struct Archive {
  std::string path;
  chmFile* chm = nullptr;
};

// Archives opened by the viewer, by the host number of their chm:// URIs;
// open until the process ends, since pages of a topic load at any time.
struct ArchiveTable {
  std::map<int, Archive> archives;
  ~ArchiveTable() {
    for (auto& [id, archive] : archives) chm_close(archive.chm);
  }
};
// The table is built on first use, and its destructor closes the handles at normal process exit.
std::map<int, Archive>& Archives() {
  static ArchiveTable table;
  return table.archives;
}

bool RegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Fails when the object is missing, is larger than the limit or arrives shorter than its stated
// length. An empty object is a success with an empty buffer, answered before any retrieval.
bool ReadObject(chmFile* chm, const std::string& name, std::vector<unsigned char>& out) {
  chmUnitInfo unit;
  if (chm_resolve_object(chm, name.c_str(), &unit) != CHM_RESOLVE_SUCCESS) return false;
  if (unit.length > kMaxObject) return false;
  out.resize(static_cast<size_t>(unit.length));
  if (unit.length == 0) return true;
  const LONGINT64 got = chm_retrieve_object(chm, &unit, out.data(), 0, static_cast<LONGINT64>(unit.length));
  return got == static_cast<LONGINT64>(unit.length);
}

std::string DefaultTopic(chmFile* chm) {
  std::vector<unsigned char> sys;
  if (!ReadObject(chm, "/#SYSTEM", sys)) return {};
  return DefaultTopicOfSystem(sys.data(), sys.size());
}

// A path that is already open keeps its handle and number, compared as exact text. New numbers are
// the table size plus one, so they start at 1; they stay unique because entries are never erased.
// A file that cannot be opened gives -1.
int OpenArchive(const std::string& path) {
  for (const auto& [id, archive] : Archives())
    if (archive.path == path) return id;
  chmFile* chm = chm_open(path.c_str());
  if (!chm) return -1;
  const int id = static_cast<int>(Archives().size()) + 1;
  Archives()[id] = {path, chm};
  return id;
}

// Answers a request by taking the archive number from the host part and the object name from the
// path. A malformed address, an unknown number and an unreadable object all end in the same
// not-found error.
void ServeChm(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, &error);
  std::vector<unsigned char> bytes;
  std::string name;
  bool ok = false;
  if (parsed) {
    const char* host = g_uri_get_host(parsed);
    // A host that is not a number becomes 0, which no archive has, so it fails the lookup like an
    // unknown number.
    const auto it = host ? Archives().find(std::atoi(host)) : Archives().end();
    // The parsed path is already percent-decoded, undoing the escaping in ResolveHelpTopic:
    // "/a%20b.htm" is looked up as "/a b.htm".
    name = g_uri_get_path(parsed);
    ok = it != Archives().end() && ReadObject(it->second.chm, name, bytes);
    g_uri_unref(parsed);
  }
  if (error) g_error_free(error);
  if (!ok) {
    GError* missing = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such help page: %s", uri);
    webkit_uri_scheme_request_finish_error(request, missing);
    g_error_free(missing);
    return;
  }
  gchar* type = g_content_type_guess(name.c_str(), bytes.data(), bytes.size(), nullptr);
  gchar* mime = g_content_type_get_mime_type(type);
  const gsize size = bytes.size();
  // The stream gets its own copy, freed with g_free, because it can be read after this function
  // returns and the local buffer is gone.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), size), size, g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime ? mime : "application/octet-stream");
  g_object_unref(stream);
  g_free(mime);
  g_free(type);
}

// Both are set at the first topic shown and then reused; closing the window only hides it, so they
// stay valid.
GtkWidget* g_viewer = nullptr;
WebKitWebView* g_viewerWeb = nullptr;

void OnTitle(WebKitWebView* web, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(web);
  // A page without a title leaves the file and topic caption that ShowHelpTopic set.
  if (title && *title && g_viewer) gtk_window_set_title(GTK_WINDOW(g_viewer), title);
}

}  // namespace

std::string DefaultTopicOfSystem(const unsigned char* sys, size_t size) {
  // A version word, then entries of a 16-bit code, a 16-bit length and the data.
  size_t at = 4;
  // The size is tested first because the subtraction is unsigned and would wrap for fewer than 4
  // bytes.
  while (size >= 4 && at <= size - 4) {
    const unsigned code = sys[at] | (sys[at + 1] << 8);
    const size_t len = sys[at + 2] | (sys[at + 3] << 8);
    at += 4;
    // An entry that claims more data than remains ends the search. In 18 bytes, an entry of length
    // 10 at offset 4 has its data at 8 with exactly 10 left, so it is accepted; with code 2 and
    // "index.htm" plus its terminator, the answer is "/index.htm".
    if (len > size - at) break;
    if (code == 2) {
      std::string topic(reinterpret_cast<const char*>(sys + at), len);
      topic = topic.substr(0, topic.find('\0'));
      return topic.empty() || topic[0] == '/' ? topic : "/" + topic;
    }
    at += len;
  }
  return {};
}

// The static initializer runs once, so the scheme is registered a single time and before the first
// view that uses this context exists.
WebKitWebContext* WebContext() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* c = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(c, "chm", ServeChm, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(c), "chm");
    return c;
  }();
  return context;
}

// Cuts from the right first: the window follows the last '>', then the topic follows the first
// "::". For "help\app.chm::intro.htm>main" the file is "help/app.chm", the topic "/intro.htm" and
// the window "main". Parts that are absent stay empty.
HelpTopic SplitHelpPath(const std::string& path) {
  HelpTopic t;
  std::string rest = path;
  const size_t gt = rest.rfind('>');
  if (gt != std::string::npos) {
    t.window = rest.substr(gt + 1);
    rest.resize(gt);
  }
  const size_t sep = rest.find("::");
  t.file = rest.substr(0, sep);
  if (sep != std::string::npos) t.topic = rest.substr(sep + 2);
  std::replace(t.file.begin(), t.file.end(), '\\', '/');
  std::replace(t.topic.begin(), t.topic.end(), '\\', '/');
  if (!t.topic.empty() && t.topic[0] != '/') t.topic = "/" + t.topic;
  return t;
}

std::optional<HelpPage> ResolveHelpTopic(const HelpTopic& topic) {
  if (!RegularFile(topic.file)) return std::nullopt;
  // With no slash in the path, rfind gives npos and adding 1 wraps to 0, so the whole path is the
  // name.
  const std::string fileName = topic.file.substr(topic.file.rfind('/') + 1);
  if (!EndsWithNoCase(topic.file, ".chm")) {
    // A plain page has no topics inside it.
    if (!topic.topic.empty()) return std::nullopt;
    // GLib converts only absolute paths, so a relative one ends here without a page.
    gchar* uri = g_filename_to_uri(topic.file.c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    HelpPage page{uri, fileName};
    g_free(uri);
    return page;
  }
  const int id = OpenArchive(topic.file);
  if (id < 0) return std::nullopt;
  chmFile* chm = Archives()[id].chm;
  const std::string name = topic.topic.empty() ? DefaultTopic(chm) : topic.topic;
  chmUnitInfo unit;
  // Looked up now so that a missing topic is reported to the caller rather than shown as an error
  // page.
  if (name.empty() || chm_resolve_object(chm, name.c_str(), &unit) != CHM_RESOLVE_SUCCESS) return std::nullopt;
  gchar* escaped = g_uri_escape_string(name.c_str(), "/", FALSE);
  HelpPage page{"chm://" + std::to_string(id) + escaped, fileName + "::" + name};
  g_free(escaped);
  return page;
}

// The topic is resolved before the display is considered, so an unknown page returns false without
// the message. True means the page was handed to the view, not that it has finished loading.
bool ShowHelpTopic(const std::string& path) {
  const std::optional<HelpPage> page = ResolveHelpTopic(SplitHelpPath(path));
  if (!page) return false;
  if (!HaveGui()) {
    std::fprintf(stderr, "[Help] no display to show %s on\n", path.c_str());
    return false;
  }
  if (!g_viewer) {
    g_viewerWeb = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext(), nullptr));
    g_signal_connect(g_viewerWeb, "notify::title", G_CALLBACK(OnTitle), nullptr);
    g_viewer = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(g_viewer), 760, 560);
    GdkPixbuf* icon = ApplicationIcon(32);
    gtk_window_set_icon(GTK_WINDOW(g_viewer), icon);
    g_object_unref(icon);
    gtk_container_add(GTK_CONTAINER(g_viewer), GTK_WIDGET(g_viewerWeb));
    // Closing hides the viewer; the next topic shows it again.
    g_signal_connect(g_viewer, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  }
  // Stands until the page reports a title of its own, which OnTitle then puts in its place.
  gtk_window_set_title(GTK_WINDOW(g_viewer), page->title.c_str());
  webkit_web_view_load_uri(g_viewerWeb, page->uri.c_str());
  gtk_widget_show_all(g_viewer);
  gtk_window_present(GTK_WINDOW(g_viewer));
  return true;
}

}  // namespace ui
