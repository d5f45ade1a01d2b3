// Registry on regedit-export files: one file per hive, re-read when it
// changes, and rewritten under a lock through a temporary file and a rename
// so that concurrent writers never lose each other's values.
#include "win/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "win/ShellFolders.h"
#include "win/Unicode.h"

namespace win {

// ---------------------------------------------------------------------------
// Key tree

namespace {

// Keeps two registry hives as text files and serves handle-based reads and changes on them. A read
// resolves the handle to a hive and path, takes g_mutex, reloads the cached tree if the file looks
// different, and walks it. A change bypasses the cache: under g_mutex and a lock file it parses
// the file afresh, edits that tree, merges it into the original text line by line and renames the
// result into place. The cached tree is then dropped. Reading and rewriting share one line
// classifier, so both agree on which lines are keys and values.
enum class Hive { CurrentUser, LocalMachine };

// One key with its values and subkeys in the order they were added, which is also the order
// Flatten hands them on. Children are held by pointer, so a Node* stays valid while its parent's
// list grows.
struct Node {
  std::u16string name;
  std::vector<RegistryValue> values;
  std::vector<std::unique_ptr<Node>> children;

  Node* child(std::u16string_view n) const {
    for (auto& c : children)
      if (EqualsNoCase(c->name, n)) return c.get();
    return nullptr;
  }
  // Returns the existing child when the names differ only by case, so "Software" and "SOFTWARE"
  // are one key that keeps the spelling it was first given.
  Node* addChild(std::u16string_view n) {
    if (Node* c = child(n)) return c;
    children.push_back(std::make_unique<Node>());
    children.back()->name = std::u16string(n);
    return children.back().get();
  }
  // The pointer leads into the values vector and dies with the next insertion or removal there.
  RegistryValue* value(std::u16string_view n) {
    for (auto& v : values)
      if (EqualsNoCase(v.name, n)) return &v;
    return nullptr;
  }
};

// Indexed by the Hive enumerators, so the order must match theirs. The names also form the file
// names and the prefix of the key headers in the export text.
const std::u16string_view kHiveNames[] = {u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE"};
constexpr size_t kMaxNameLength = 16383;     // as Windows limits value names
// Applied when a value is set and when hex data is parsed, so binary data accepted by
// RegSetValueEx is not refused for its size on the next read.
constexpr size_t kMaxDataSize = 1u << 20;    // far above any value this system stores
constexpr size_t kMaxFileSize = 64u << 20;

// Names that the export text cannot carry on one line: control characters
// (a CR or LF would split the line and leave the value unreadable).
bool WritableName(std::u16string_view name) {
  for (char16_t c : name)
    if (c < 0x20) return false;
  return true;
}

// Splits "A\B\C" (one trailing "\" allowed); false for empty inner names
// and for names with control characters.
bool SplitPath(std::u16string_view path, std::vector<std::u16string>& parts) {
  // Parts are appended, not replaced: callers pass a handle's own path and get it extended by the
  // subkey. "A\B\" adds A and B, "A\\B" fails, and an empty path or a lone "\" adds nothing and so
  // means the starting key. After a failure, parts may already hold the names before the bad one.
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(u'\\', start);
    const std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? path.size() - start : end - start);
    if (part.empty() || part.size() > 255 || !WritableName(part)) return false;
    parts.emplace_back(part);
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

// No parts means the root itself; a missing level gives null and nothing is created.
Node* Find(Node* root, const std::vector<std::u16string>& parts) {
  Node* n = root;
  for (const auto& p : parts) {
    n = n->child(p);
    if (!n) return nullptr;
  }
  return n;
}

// Creates each missing level on the way down. The flag is only ever raised, so the caller has to
// start it at false.
Node* Ensure(Node* root, const std::vector<std::u16string>& parts, bool* created = nullptr) {
  Node* n = root;
  for (const auto& p : parts) {
    Node* c = n->child(p);
    if (!c) {
      c = n->addChild(p);
      if (created) *created = true;
    }
    n = c;
  }
  return n;
}

// Registry strings are little-endian UTF-16 with their terminator counted as data: "A" becomes 41
// 00 00 00.
std::vector<uint8_t> StringData(std::u16string_view s) {
  std::vector<uint8_t> d;
  d.reserve(2 * (s.size() + 1));
  for (char16_t c : s) {
    d.push_back(static_cast<uint8_t>(c & 0xFF));
    d.push_back(static_cast<uint8_t>(c >> 8));
  }
  d.push_back(0);
  d.push_back(0);
  return d;
}

// ---------------------------------------------------------------------------
// Facts of this machine that Windows keeps in HKEY_LOCAL_MACHINE; read-only,
// present only where the file holds no value of that name.

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The cut comes after the whole file was read, so it bounds what gets parsed and not what gets
  // read. A file that cannot be opened counts as empty.
  if (s.size() > (1u << 20)) s.resize(1u << 20);
  return s;
}

// Double quotes are stripped along with blanks, which unwraps the quoted values of os-release.
// Text made of nothing else becomes empty.
std::string Trim(std::string s) {
  const size_t a = s.find_first_not_of(" \t\r\n\"");
  const size_t b = s.find_last_not_of(" \t\r\n\"");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// An empty fact leaves no value behind, so a query reports it as not found instead of returning an
// empty string.
void AddString(Node* n, std::u16string_view name, const std::string& v, DWORD type = REG_SZ) {
  if (v.empty()) return;
  n->values.push_back({std::u16string(name), type, StringData(FromUtf8(v))});
}

// Builds a tree of its own that ReadHive lays under the file's tree. Values are appended without
// looking for duplicates, which works because the tree starts out empty.
void AddSystemFacts(Node* root) {
  Node* cpu = Ensure(root, {u"HARDWARE", u"DESCRIPTION", u"System", u"CentralProcessor", u"0"});
  std::istringstream info(ReadSmallFile("/proc/cpuinfo"));
  std::string line, vendor, model, family, modelNo, stepping, mhz;
  while (std::getline(info, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      // Processors are separated by a line without a colon. Before a vendor was seen such a line
      // is skipped; afterwards it ends the search.
      if (!vendor.empty()) break;  // first processor only
      continue;
    }
    const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (key == "vendor_id") vendor = value;
    else if (key == "model name") model = value;
    else if (key == "cpu family") family = value;
    else if (key == "model") modelNo = value;
    else if (key == "stepping") stepping = value;
    else if (key == "cpu MHz") mhz = value;
  }
  AddString(cpu, u"VendorIdentifier", vendor);
  AddString(cpu, u"ProcessorNameString", model);
  // Family and model are both required, the stepping is optional: "Intel64 Family 6 Model 158
  // Stepping 10".
  if (!family.empty() && !modelNo.empty()) {
    const char* arch = vendor == "AuthenticAMD" ? "AMD64" : "Intel64";
    AddString(cpu, u"Identifier", std::string(arch) + " Family " + family + " Model " + modelNo +
                                      (stepping.empty() ? "" : " Stepping " + stepping));
  }
  if (!mhz.empty()) {
    // Rounds to the nearest whole number and stores it little-endian: 2399.998 becomes 2400, which
    // is 0x960, or the bytes 60 09 00 00.
    const DWORD v = static_cast<DWORD>(std::strtod(mhz.c_str(), nullptr) + 0.5);
    cpu->values.push_back({u"~MHz", REG_DWORD, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}});
  }

  Node* system = Ensure(root, {u"HARDWARE", u"DESCRIPTION", u"System"});
  AddString(system, u"SystemBiosDate", Trim(ReadSmallFile("/sys/class/dmi/id/bios_date")));
  const std::string bios = Trim(ReadSmallFile("/sys/class/dmi/id/bios_version"));
  if (!bios.empty()) {
    // StringData ends the one string; the two further zero bytes are the empty string that closes
    // a REG_MULTI_SZ list.
    std::vector<uint8_t> d = StringData(FromUtf8(bios));
    d.push_back(0);
    d.push_back(0);
    system->values.push_back({u"SystemBiosVersion", REG_MULTI_SZ, d});
  }

  Node* nt = Ensure(root, {u"SOFTWARE", u"Microsoft", u"Windows NT", u"CurrentVersion"});
  std::istringstream os(ReadSmallFile("/etc/os-release"));
  while (std::getline(os, line))
    if (line.rfind("PRETTY_NAME=", 0) == 0) AddString(nt, u"ProductName", Trim(line.substr(12)));
  struct utsname u {};
  if (uname(&u) == 0) {
    const std::string release = u.release;
    const size_t dot = release.find('.');
    // Keeps the first two numbers: in "6.8.0-45-generic" the first non-digit after the first dot
    // is at index 3, which leaves "6.8". Without a dot, or with nothing after the second number,
    // the whole release is kept.
    const size_t dot2 = dot == std::string::npos ? dot : release.find_first_not_of("0123456789", dot + 1);
    AddString(nt, u"CurrentVersion", release.substr(0, dot2));
    AddString(nt, u"CurrentBuildNumber", release);
  }
}

// Values already in dst win, so a value stored in the file hides the machine fact of the same
// name. Keys present on both sides are merged because addChild returns the existing one.
void Overlay(Node* dst, const Node* src) {
  for (const auto& v : src->values)
    if (!dst->value(v.name)) dst->values.push_back(v);
  for (const auto& c : src->children) Overlay(dst->addChild(c->name), c.get());
}

// ---------------------------------------------------------------------------
// Hive files

// Whether a hive file holds text this layer reads: nothing, UTF-16LE (with or
// without its byte-order mark) or UTF-8, which has no NUL bytes. Anything
// else (UTF-16BE, binary) would read garbled, so it is never rewritten.
bool ReadableText(const std::vector<uint8_t>& file) {
  // Passes a byte-order mark FF FE, or an ASCII character with a zero high byte, such as 57 00 for
  // "W". Big-endian text starts FE FF or 00 57, fails here and is then refused for its NUL bytes.
  if (file.size() >= 2 && ((file[0] == 0xFF && file[1] == 0xFE) || (file[0] != 0 && file[0] < 0x80 && file[1] == 0)))
    return true;
  return file.empty() || std::memchr(file.data(), 0, file.size()) == nullptr;
}

// Empty when there is no folder for the hives.
std::string HivePath(Hive h) {
  const std::string dir = RegistryFolder();
  return dir.empty() ? std::string() : dir + "/" + ToUtf8(kHiveNames[static_cast<int>(h)]) + ".reg";
}

RegistryNoticeSink g_noticeSink = nullptr;
std::set<std::string> g_noticed;  // what was said already, under g_mutex

// Tells the sink once per `once` key (a file state, or the missing folder).
void Notice(const std::string& once, const std::string& text) {
  // The key is recorded even while no sink is set, so a sink installed later does not hear of a
  // state noticed before.
  if (!g_noticed.insert(once).second) return;
  if (g_noticeSink) g_noticeSink(FromUtf8(text));
}

std::string FileState(const std::string& path, const struct stat& st) {
  // Device, inode, size and modification time are part of the key, so a refused file is reported
  // again once it has been changed or replaced.
  return path + "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
         ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Why a hive file is not read, for the notice; empty when it is.
std::string Refusal(const struct stat& st, const std::vector<uint8_t>* bytes) {
  // Tested from the cheapest fact to the dearest. The bytes are null when the file was not read,
  // and then only its type and size can be the reason.
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (static_cast<uint64_t>(st.st_size) > kMaxFileSize)
    return "it holds " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(kMaxFileSize >> 20) +
           " MiB a hive may hold";
  if (bytes && !ReadableText(*bytes)) return "it is not UTF-16LE or UTF-8 text (a binary or big-endian file)";
  return {};
}

void NoticeRefused(Hive h, const std::string& path, const struct stat& st, const std::string& why) {
  Notice(FileState(path, st), "The registry hive " + ToUtf8(kHiveNames[static_cast<int>(h)]) + " in " + path +
                                  " is not read and never rewritten: " + why + "; its keys and values are missing");
}

void NoticeNoFolder() {
  Notice("no folder", "The registry has no folder: WINREG_DIR, XDG_CONFIG_HOME and HOME are unset and the password "
                      "database gives no home folder for this user; no value is read or written");
}

bool ReadWhole(int fd, std::vector<uint8_t>& out) {
  struct stat st {};
  // Checked on the open descriptor before any memory is reserved, so an oversized file or a device
  // costs no allocation.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileSize) return false;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t r = read(fd, out.data() + got, out.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  // A read that fails or ends early still returns true with the bytes received so far. A caller
  // that must have the complete file compares the count with the file size, as ModifyHive does.
  out.resize(got);
  return true;
}

// A key that appears twice in the file is merged into one node, and a later value of the same name
// replaces the earlier one in place. Keys whose path SplitPath rejects are left out of the tree;
// RewriteRegistryExport keeps their lines by the same test.
std::unique_ptr<Node> TreeFromFile(const std::vector<uint8_t>& bytes, Hive h) {
  auto root = std::make_unique<Node>();
  for (auto& k : ParseRegistryExport(bytes, kHiveNames[static_cast<int>(h)])) {
    std::vector<std::u16string> parts;
    if (!SplitPath(k.path, parts)) continue;
    Node* n = Ensure(root.get(), parts);
    for (auto& v : k.values) {
      if (RegistryValue* old = n->value(v.name)) *old = std::move(v);
      else n->values.push_back(std::move(v));
    }
  }
  return root;
}

// Parents come before their children. Keys without values are listed too, or empty keys would
// vanish on the next rewrite; only the root is left out when it has none.
void Flatten(const Node* n, const std::u16string& path, std::vector<RegistryExportKey>& out) {
  if (!path.empty() || !n->values.empty()) out.push_back({path, n->values});
  for (const auto& c : n->children) Flatten(c.get(), path.empty() ? c->name : path + u"\\" + c->name, out);
}

// A hive as last read, kept while the file stays the same.
struct CachedHive {
  // Compared as well, since the folder comes from environment variables that can change while the
  // process runs.
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtimeNs = -1;
  int64_t ctimeNs = -1;
  // Minus one records that no file was opened. A hive that is still missing then hits the cache,
  // while one that exists but could not be opened is tried again on each read.
  off_t size = -1;
  std::unique_ptr<Node> tree;
};

// Guards the cache, the noticed set and the sink within this process. It is not recursive:
// ReadHive and ModifyHive expect it to be held and must not take it. Other processes are kept out
// by the lock file in ModifyHive.
std::mutex g_mutex;
CachedHive g_cache[2];

int64_t MtimeNs(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }
int64_t CtimeNs(const struct stat& st) { return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec; }

// The hive for reading (caller holds g_mutex); never null.
const Node* ReadHive(Hive h) {
  // The returned tree belongs to the cache. It stays valid until this hive is reloaded or changed,
  // so callers finish with its nodes before they release g_mutex.
  CachedHive& c = g_cache[static_cast<int>(h)];
  const std::string path = HivePath(h);
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  // Change time is compared besides modification time because programs can set the latter back,
  // while the former moves with each change of the file.
  if (c.tree && c.path == path &&
      (exists ? (c.dev == st.st_dev && c.ino == st.st_ino && c.mtimeNs == MtimeNs(st) && c.ctimeNs == CtimeNs(st) && c.size == st.st_size)
              : c.size == -1))
    return c.tree.get();
  std::vector<uint8_t> bytes;
  if (path.empty()) NoticeNoFolder();
  // Without waiting: a FIFO in the hive's place is no hive.
  int fd = exists ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd >= 0) {
    // The file may have been replaced between stat and open. Asking the descriptor makes the
    // remembered identity that of the file actually read.
    fstat(fd, &st);
    const bool whole = ReadWhole(fd, bytes);
    const std::string why = Refusal(st, whole ? &bytes : nullptr);
    if (!whole || !why.empty()) {
      NoticeRefused(h, path, st, why.empty() ? "it cannot be read" : why);
      // A refused file reads as an empty hive. Its identity is still cached below, so it is not
      // read again until it changes.
      bytes.clear();
    }
    close(fd);
  } else if (exists) {
    NoticeRefused(h, path, st, std::string("it cannot be opened (") + std::strerror(errno) + ")");
  }
  c.tree = TreeFromFile(bytes, h);
  if (h == Hive::LocalMachine) {
    // Collected once per process and laid over each freshly loaded tree. ModifyHive parses the
    // file without them, so these facts do not leak into the hive file.
    static const std::unique_ptr<Node> facts = [] {
      auto n = std::make_unique<Node>();
      AddSystemFacts(n.get());
      return n;
    }();
    Overlay(c.tree.get(), facts.get());
  }
  c.path = path;
  c.dev = fd >= 0 ? st.st_dev : 0;
  c.ino = fd >= 0 ? st.st_ino : 0;
  c.mtimeNs = fd >= 0 ? MtimeNs(st) : -1;
  c.ctimeNs = fd >= 0 ? CtimeNs(st) : -1;
  c.size = fd >= 0 ? st.st_size : -1;
  return c.tree.get();
}

bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = dir.find_last_of('/');
  // Parents are made first: for "/a/b/c" the call recurses to "/a/b" and then "/a". A slash at
  // index 0 stops it, because the root needs no making.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) return false;
  // Another process may have created the folder since the stat above, so EEXIST counts as success.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Follows path through symbolic links to the file they name, which need not
// exist yet; false for a loop or a link that cannot be read.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A missing target is fine, since the first write will create it; other errors, such as a
    // forbidden folder, are failures.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    std::string to(4096, '\0');
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    // readlink cuts long targets without saying so, so a completely filled buffer is taken as
    // truncated.
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return false;
    to.resize(static_cast<size_t>(n));
    // A relative target counts from the link's own folder: "/a/x.reg" pointing to "../b/y.reg"
    // becomes "/a/../b/y.reg".
    if (to[0] != '/') {
      const size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) to = path.substr(0, slash + 1) + to;
    }
    path = std::move(to);
  }
  return false;
}

// Runs `change` on the file's current tree under an exclusive lock and
// writes the result back through a temporary file when it says so.
template <class Change>
LONG ModifyHive(Hive h, Change change) {
  // The caller holds g_mutex. `change` runs at most once, on a tree parsed after the lock was won,
  // and sets its flag when the tree has to be saved; an error from it leaves the file as it was.
  const std::string dir = RegistryFolder();
  if (dir.empty()) {
    NoticeNoFolder();
    return ERROR_ACCESS_DENIED;
  }
  if (!MakeFolders(dir)) return ERROR_ACCESS_DENIED;
  const std::string path = HivePath(h);
  // A hive that is a link is rewritten where the link leads, the link kept.
  // The lock lies beside that file, so that every program reaching it, by
  // the link or by its own name, takes the same lock.
  std::string target = path;
  if (!FollowLinks(target)) return ERROR_ACCESS_DENIED;
  int lock = -1;
  for (int tries = 0;; ++tries) {
    // The lock is a separate file because the rename below replaces the hive's inode, and a lock
    // on the old inode would not stop a writer that opens the new one. It is left in place
    // afterwards: removing it would split waiting writers over two files.
    lock = open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return ERROR_ACCESS_DENIED;
    while (flock(lock, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(lock);
        return ERROR_ACCESS_DENIED;
      }
    }
    // The link may have been moved while we waited: the lock must be the
    // one of the file that is rewritten.
    std::string now = path;
    if (!FollowLinks(now)) {
      flock(lock, LOCK_UN);
      close(lock);
      return ERROR_ACCESS_DENIED;
    }
    if (now == target) break;
    flock(lock, LOCK_UN);
    close(lock);
    // Nine attempts in all, counted from 0 to 8, so a link that keeps moving cannot hold the
    // caller here forever.
    if (tries == 8) return ERROR_ACCESS_DENIED;
    target = std::move(now);
  }
  LONG result = ERROR_SUCCESS;
  std::vector<uint8_t> bytes;
  // A new hive is readable by its owner only; an existing one keeps its permissions through the
  // assignment further down.
  mode_t mode = 0600;
  {
    // Links were resolved above, so one found here appeared since and is refused. O_NONBLOCK keeps
    // a FIFO in the hive's place from stalling the open.
    const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      struct stat st {};
      // Rewriting a hive read only in part, or not at all, would lose the rest.
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = ERROR_ACCESS_DENIED;
      else if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) result = ERROR_FILE_TOO_LARGE;
      else if (!ReadWhole(fd, bytes) || bytes.size() != static_cast<size_t>(st.st_size)) result = ERROR_ACCESS_DENIED;
      else if (!ReadableText(bytes)) result = ERROR_BADDB;
      if (result != ERROR_SUCCESS) {
        const std::string why = Refusal(st, result == ERROR_BADDB ? &bytes : nullptr);
        NoticeRefused(h, path, st, why.empty() ? "it cannot be read" : why);
      }
      mode = st.st_mode & 07777;
      close(fd);
    } else if (errno != ENOENT) {
      // A missing file is no error: the bytes stay empty, the tree starts empty and the write
      // creates the hive.
      result = ERROR_ACCESS_DENIED;
    }
  }
  // Parsed from the bytes just read under the lock, not taken from the cache, so values another
  // process has stored meanwhile are kept.
  std::unique_ptr<Node> tree = TreeFromFile(bytes, h);
  bool write = false;
  if (result == ERROR_SUCCESS) result = change(tree.get(), write);
  if (result == ERROR_SUCCESS && write) {
    std::vector<RegistryExportKey> keys;
    Flatten(tree.get(), u"", keys);
    // Needs the original bytes besides the keys, so that comments, other hives and unreadable
    // lines survive the rewrite.
    const std::vector<uint8_t> text = RewriteRegistryExport(bytes, keys, kHiveNames[static_cast<int>(h)]);
    const size_t slash = target.find_last_of('/');
    // The temporary file lies beside the target because a rename is atomic only within one file
    // system. Readers then see either the old hive or the new one, not half of it.
    std::string tmp = (slash == std::string::npos ? std::string(".") : target.substr(0, slash)) + "/." +
                      ToUtf8(kHiveNames[static_cast<int>(h)]) + ".XXXXXX";
    const int out = mkstemp(tmp.data());
    bool ok = out >= 0;
    if (ok) {
      // mkstemp creates the file with mode 0600, so the permissions of the hive have to be put on
      // it explicitly.
      fchmod(out, mode);
      size_t done = 0;
      while (ok && done < text.size()) {
        // Qualified because the local flag named write hides the system call. A short write is
        // continued from where it stopped.
        const ssize_t w = ::write(out, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<size_t>(w);
      }
      // The data must reach the disk before the rename does, or a power loss could leave an empty
      // hive under the real name. fsync and close stand first in their conditions so that they run
      // even after a failed write.
      ok = (fsync(out) == 0) && ok;
      ok = (close(out) == 0) && ok;
      ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
      if (!ok) unlink(tmp.c_str());
    }
    if (!ok) result = ERROR_WRITE_FAULT;
  }
  // Our own write may reuse the old file's inode and time stamp.
  g_cache[static_cast<int>(h)].tree.reset();
  // Released only after the rename, so the next writer to get the lock parses the finished file.
  flock(lock, LOCK_UN);
  close(lock);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles

struct RegistryKeyHandle {
  Hive hive;
  // A path instead of a Node pointer, because trees are dropped and rebuilt. An open handle
  // therefore survives a reload, and a key deleted meanwhile shows up as not found on the next
  // query.
  std::vector<std::u16string> path;
  // Decided once from the access mask when the handle is made, and checked before values are set
  // or anything is deleted.
  bool writable;
};

namespace {

// The hive, path and access a handle stands for; false for a null handle.
bool Resolve(HKEY key, RegistryKeyHandle& k) {
  // The predefined keys are recognised before anything is dereferenced. They stand for the root of
  // their hive, with an empty path and write access.
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    k = {key == HKEY_CURRENT_USER ? Hive::CurrentUser : Hive::LocalMachine, {}, true};
    return true;
  }
  if (!key) return false;
  // Works on a copy, so extending the path by a subkey leaves the caller's handle unchanged.
  k = *key;
  return true;
}

bool Writes(REGSAM access) { return (access & 0x6) != 0; }  // KEY_SET_VALUE | KEY_CREATE_SUB_KEY

}  // namespace

LONG RegOpenKeyEx(HKEY key, std::u16string_view subKey, REGSAM access, HKEY* result) {
  RegistryKeyHandle k;
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!Resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!SplitPath(subKey, k.path)) return ERROR_BAD_PATHNAME;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The cast only serves Find, which takes a mutable node; nothing in the cached tree is altered
    // here.
    if (!Find(const_cast<Node*>(ReadHive(k.hive)), k.path)) return ERROR_FILE_NOT_FOUND;
  }
  *result = new RegistryKeyHandle{k.hive, std::move(k.path), Writes(access)};
  return ERROR_SUCCESS;
}

// Returns a handle whether the key was there or not, and creates missing parents too. Neither the
// handle nor the disposition is set on failure.
LONG RegCreateKeyEx(HKEY key, std::u16string_view subKey, REGSAM access, HKEY* result, DWORD* disposition) {
  RegistryKeyHandle k;
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!Resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!SplitPath(subKey, k.path)) return ERROR_BAD_PATHNAME;
  std::lock_guard<std::mutex> lock(g_mutex);
  bool created = false;
  const LONG r = ModifyHive(k.hive, [&](Node* root, bool& write) {
    Ensure(root, k.path, &created);
    // An existing key leaves the file and its time stamps untouched, although the lock was taken
    // to find out.
    write = created;
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = new RegistryKeyHandle{k.hive, std::move(k.path), Writes(access)};
  return ERROR_SUCCESS;
}

// The predefined keys are not allocated and closing them does nothing. Any other handle is freed
// here, so it may be closed once and not used afterwards.
LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  if (!key) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

// Passing no data buffer asks for the type and size alone. The buffer receives the raw bytes,
// including whatever terminator was stored with a string.
LONG RegQueryValueEx(HKEY key, std::u16string_view name, DWORD* type, uint8_t* data, DWORD* size) {
  RegistryKeyHandle k;
  if (!Resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  Node* n = Find(const_cast<Node*>(ReadHive(k.hive)), k.path);
  if (!n) return ERROR_FILE_NOT_FOUND;
  const RegistryValue* v = n->value(name);
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  const DWORD need = static_cast<DWORD>(v->data.size());
  if (data) {
    // A buffer of 2 bytes for a 6-byte value copies nothing and reports 6 in *size, so the caller
    // can allocate and ask again. The type has been set by then.
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(data, v->data.data(), need);
  }
  if (size) *size = need;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, std::u16string_view name, DWORD type, const uint8_t* data, DWORD size) {
  RegistryKeyHandle k;
  if (!Resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!k.writable) return ERROR_ACCESS_DENIED;
  // Refuses what could not be stored and read back: names that break a line or exceed the parser's
  // limit, oversized data, and a size without data.
  if (name.size() > kMaxNameLength || !WritableName(name) || size > kMaxDataSize || (size && !data))
    return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  return ModifyHive(k.hive, [&](Node* root, bool& write) {
    // Ensure, not Find: a key deleted since the handle was opened comes back when a value is set
    // through it.
    Node* n = Ensure(root, k.path);
    std::vector<uint8_t> bytes(data, data + size);
    if (RegistryValue* v = n->value(name)) {
      // Only type and data are replaced; the value keeps its place and the spelling of its name.
      v->type = type;
      v->data = std::move(bytes);
    } else {
      n->values.push_back({std::u16string(name), type, std::move(bytes)});
    }
    write = true;
    return ERROR_SUCCESS;
  });
}

// Removes one value. When the key or the value is missing, the error from the change keeps the
// file from being rewritten.
LONG RegDeleteValue(HKEY key, std::u16string_view name) {
  RegistryKeyHandle k;
  if (!Resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!k.writable) return ERROR_ACCESS_DENIED;
  std::lock_guard<std::mutex> lock(g_mutex);
  return ModifyHive(k.hive, [&](Node* root, bool& write) -> LONG {
    Node* n = Find(root, k.path);
    if (!n) return ERROR_FILE_NOT_FOUND;
    for (auto it = n->values.begin(); it != n->values.end(); ++it) {
      if (EqualsNoCase(it->name, name)) {
        n->values.erase(it);
        write = true;
        // Must leave the loop at once, because erase has invalidated the iterator.
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteTree(HKEY key, std::u16string_view subKey) {
  RegistryKeyHandle k;
  if (!Resolve(key, k)) return ERROR_INVALID_HANDLE;
  if (!k.writable) return ERROR_ACCESS_DENIED;
  if (!SplitPath(subKey, k.path)) return ERROR_BAD_PATHNAME;
  std::lock_guard<std::mutex> lock(g_mutex);
  return ModifyHive(k.hive, [&](Node* root, bool& write) -> LONG {
    // A predefined key with an empty subkey names the whole hive. Its root cannot be removed, so
    // it is emptied instead.
    if (k.path.empty()) {
      root->values.clear();
      root->children.clear();
      write = true;
      return ERROR_SUCCESS;
    }
    const std::u16string last = k.path.back();
    // Shortens the captured path to reach the parent, which holds the list to erase from. That is
    // harmless because ModifyHive does not call the change twice.
    k.path.pop_back();
    Node* parent = Find(root, k.path);
    if (!parent) return ERROR_FILE_NOT_FOUND;
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
      if (EqualsNoCase((*it)->name, last)) {
        // The children are owned pointers, so erasing one frees the whole subtree below it.
        parent->children.erase(it);
        write = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

// The first variable that is set and not empty decides; an empty one counts as unset. Evaluated on
// each call, so a changed variable takes effect with the next access.
std::string RegistryFolder() {
  if (const char* d = std::getenv("WINREG_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/winreg";
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config/winreg";
}

void SetRegistryNoticeSink(RegistryNoticeSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_noticeSink = sink;
}

// ---------------------------------------------------------------------------
// Export text

namespace {

// UTF-16LE without a byte-order mark, as some tools save it: the first
// character ASCII, its high byte zero.
bool Utf16WithoutMark(const std::vector<uint8_t>& file) {
  return file.size() >= 2 && file[0] != 0 && file[0] < 0x80 && file[1] == 0;
}

std::u16string DecodeText(const std::vector<uint8_t>& file) {
  const bool marked = file.size() >= 2 && file[0] == 0xFF && file[1] == 0xFE;
  if (marked || Utf16WithoutMark(file)) {
    std::u16string s;
    s.reserve(file.size() / 2);
    // An odd byte at the end forms no character and is dropped. The bytes 41 00 give "A".
    for (size_t i = marked ? 2 : 0; i + 1 < file.size(); i += 2) s += static_cast<char16_t>(file[i] | (file[i + 1] << 8));
    return s;
  }
  size_t skip = (file.size() >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) ? 3 : 0;
  return FromUtf8(std::string_view(reinterpret_cast<const char*>(file.data()) + skip, file.size() - skip));
}

// Trailing blanks have to go before ClassifyLines looks for a backslash at the end of a line or a
// closing bracket.
std::u16string TrimRight(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) s.pop_back();
  return s;
}

// A quoted text starting at s[pos] == '"'; pos moves past the closing quote.
bool ParseQuoted(const std::u16string& s, size_t& pos, std::u16string& out) {
  if (pos >= s.size() || s[pos] != u'"') return false;
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
      out += s[++i];
    } else if (s[i] == u'"') {
      pos = i + 1;
      return true;
    } else {
      out += s[i];
    }
  }
  // No closing quote was found; pos is left where it was.
  return false;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Takes pairs of digits parted by commas, with blanks around them: "01, ff" gives two bytes. An
// empty list is valid, and so is a comma at the end.
bool ParseHexBytes(std::u16string_view s, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i == s.size()) break;
    if (i + 1 >= s.size()) return false;
    const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0 || out.size() >= kMaxDataSize) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i < s.size()) {
      if (s[i] != u',') return false;
      ++i;
    }
  }
  return true;
}

// Expects a non-empty, right-trimmed line with continuations already joined. On false the value
// may be half filled, and ClassifyLines then leaves the line unclassified.
bool ParseValue(const std::u16string& line, RegistryValue& v) {
  size_t pos = 0;
  if (line[0] == u'@') {
    v.name.clear();
    pos = 1;
  } else if (!ParseQuoted(line, pos, v.name) || v.name.size() > kMaxNameLength) {
    return false;
  }
  while (pos < line.size() && line[pos] == u' ') ++pos;
  if (pos >= line.size() || line[pos] != u'=') return false;
  ++pos;
  while (pos < line.size() && line[pos] == u' ') ++pos;
  const std::u16string rest = line.substr(pos);
  if (!rest.empty() && rest[0] == u'"') {
    std::u16string text;
    size_t p = 0;
    if (!ParseQuoted(rest, p, text)) return false;
    v.type = REG_SZ;
    v.data = StringData(text);
    return true;
  }
  if (rest.rfind(u"dword:", 0) == 0) {
    const std::u16string digits = rest.substr(6);
    // Eight digits fill 32 bits, so the loop below cannot overflow. Fewer are accepted: "dword:1f"
    // is 31, stored as 1f 00 00 00.
    if (digits.empty() || digits.size() > 8) return false;
    DWORD d = 0;
    for (char16_t c : digits) {
      const int h = HexDigit(c);
      if (h < 0) return false;
      d = d * 16 + static_cast<DWORD>(h);
    }
    v.type = REG_DWORD;
    v.data = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
    return true;
  }
  if (rest.rfind(u"hex:", 0) == 0) {
    v.type = REG_BINARY;
    v.data.clear();
    return ParseHexBytes(std::u16string_view(rest).substr(4), v.data);
  }
  if (rest.rfind(u"hex(", 0) == 0) {
    const size_t close = rest.find(u"):");
    // The type starts at index 4, so a bracket at 5 to 12 leaves one to eight digits. In
    // "hex(2):41,00" it is at 5, the type is 2 and the data starts at 7.
    if (close == std::u16string::npos || close == 4 || close > 12) return false;
    DWORD t = 0;
    for (size_t i = 4; i < close; ++i) {
      const int h = HexDigit(rest[i]);
      if (h < 0) return false;
      t = t * 16 + static_cast<DWORD>(h);
    }
    v.type = t;
    v.data.clear();
    return ParseHexBytes(std::u16string_view(rest).substr(close + 2), v.data);
  }
  return false;
}

// A REG_SZ that the quoted form can carry: one terminating NUL and no
// control characters.
bool QuotableString(const RegistryValue& v, std::u16string& text) {
  if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return false;
  // Leaves out the terminator: 6 bytes hold 2 characters and the NUL, which the next line requires
  // to be zero.
  const size_t n = v.data.size() / 2 - 1;
  if (v.data[2 * n] || v.data[2 * n + 1]) return false;
  text.clear();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
    // Catches a NUL inside the text as well, which the quoted form would not bring back. Such
    // strings are written as hex(1) instead.
    if (c < 0x20) return false;
    text += c;
  }
  return true;
}

// Counterpart of ParseQuoted: C:\a becomes "C:\\a", and a quote gets a backslash in front.
std::u16string Quote(std::u16string_view s) {
  std::u16string out = u"\"";
  for (char16_t c : s) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  return out + u"\"";
}

std::u16string FromAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

namespace {

// One logical line of an export file (a hex value continued over several
// lines is one) and what it is to this layer.
struct ExportLine {
  // Lines start as kOther and stay so unless they are fully understood; the rewrite copies such
  // lines unchanged.
  enum Kind { kOther, kHeader, kValue } kind = kOther;
  std::u16string raw;   // as in the file, its physical lines joined by CR LF
  std::u16string path;  // kHeader: the key below the hive
  RegistryValue value;  // kValue
};

// Works in two passes: the first cuts the text into logical lines, the second decides what each
// one is. `lines` and `parsed` run in parallel, so an entry added to or removed from one must be
// matched in the other.
std::vector<ExportLine> ClassifyLines(const std::vector<uint8_t>& file, std::u16string_view hiveName) {
  const std::u16string text = DecodeText(file);
  std::vector<ExportLine> lines;
  std::vector<std::u16string> parsed;  // each line trimmed, continuations joined
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string raw = text.substr(start, end - start);
    if (!raw.empty() && raw.back() == u'\r') raw.pop_back();
    std::u16string line = TrimRight(raw);
    // Hex data continues on the next line after a trailing backslash.
    if (!parsed.empty() && parsed.back().size() && parsed.back().back() == u'\\' && parsed.back().find(u"=hex") != std::u16string::npos) {
      // The backslash is removed and the next line appended without its indent, so "hex:01,\" and
      // "  02" parse as "hex:01,02". The raw text keeps both physical lines.
      parsed.back().pop_back();
      const size_t lead = line.find_first_not_of(u" \t");
      parsed.back() += lead == std::u16string::npos ? u"" : line.substr(lead);
      lines.back().raw += u"\r\n" + raw;
    } else {
      parsed.push_back(std::move(line));
      lines.push_back({ExportLine::kOther, std::move(raw), {}, {}});
    }
    start = end + 1;
  }
  // A file that ends with a line end has no last line.
  if (!lines.empty() && lines.back().raw.empty() && parsed.back().empty()) {
    lines.pop_back();
    parsed.pop_back();
  }
  bool inHive = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u16string& line = parsed[i];
    if (i == 0 || line.empty() || line[0] == u';') continue;  // the version line, blanks, comments
    if (line[0] == u'[') {
      // Any bracketed line ends the current key, even an unusable one, so the values below it are
      // not credited to the key before.
      inHive = false;
      // "[-key]" is a deletion instruction in export files, not a key.
      if (line.size() < 2 || line.back() != u']' || line[1] == u'-') continue;
      const std::u16string path = line.substr(1, line.size() - 2);
      if (!StartsWithNoCase(path, hiveName)) continue;
      // The prefix alone is not enough: the name must end there or be followed by a backslash, so
      // "HKEY_CURRENT_USERS" does not pass for HKEY_CURRENT_USER.
      if (path.size() == hiveName.size()) {
        lines[i].path.clear();
      } else if (path[hiveName.size()] == u'\\') {
        lines[i].path = path.substr(hiveName.size() + 1);
      } else {
        continue;
      }
      lines[i].kind = ExportLine::kHeader;
      inHive = true;
      continue;
    }
    if (!inHive || (line[0] != u'"' && line[0] != u'@')) continue;
    if (ParseValue(line, lines[i].value)) lines[i].kind = ExportLine::kValue;
  }
  return lines;
}

// A value's line as the registry editor writes it.
std::u16string ValueLine(const RegistryValue& v) {
  static const char kHex[] = "0123456789abcdef";
  std::u16string line = v.name.empty() ? u"@=" : Quote(v.name) + u"=";
  std::u16string s;
  // The most readable form that loses nothing is chosen. A REG_DWORD that does not have 4 bytes
  // falls through to hex(4), as other types do to their own number.
  if (QuotableString(v, s)) {
    line += Quote(s);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    char buf[16];
    // The top byte is widened to unsigned first, since shifting 0x80 or more by 24 would overflow
    // a signed int.
    std::snprintf(buf, sizeof buf, "dword:%08x", v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (unsigned(v.data[3]) << 24));
    line += FromAscii(buf);
  } else {
    if (v.type == REG_BINARY) {
      line += u"hex:";
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
      line += FromAscii(buf);
    }
    // Wrapped as the registry editor wraps: lines of at most 80 columns.
    for (size_t i = 0; i < v.data.size(); ++i) {
      line += static_cast<char16_t>(kHex[v.data[i] >> 4]);
      line += static_cast<char16_t>(kHex[v.data[i] & 15]);
      if (i + 1 < v.data.size()) {
        line += u',';
        // Measures the current physical line only. A continuation has 2 blanks and 3 characters
        // per byte, so it breaks after 25 bytes, at 77 characters, and the backslash makes 78.
        if (line.size() - (line.rfind(u'\n') == std::u16string::npos ? 0 : line.rfind(u'\n') + 1) > 75)
          line += u"\\\r\n  ";
      }
    }
  }
  return line;
}

std::u16string HeaderLine(const RegistryExportKey& k, std::u16string_view hiveName) {
  return u"[" + std::u16string(hiveName) + (k.path.empty() ? u"" : u"\\" + k.path) + u"]";
}

std::vector<uint8_t> EncodeLines(const std::vector<std::u16string>& lines) {
  // Starts with the little-endian byte-order mark. A raw entry may hold several physical lines,
  // whose inner line ends are already in it; only the last one is added here.
  std::vector<uint8_t> out{0xFF, 0xFE};
  for (const auto& line : lines) {
    for (char16_t c : line + u"\r\n") {
      out.push_back(static_cast<uint8_t>(c & 0xFF));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  return out;
}

// Case-blind lookup keys for key paths and value names.
std::u16string Folded(std::u16string_view s) {
  std::u16string f(s);
  for (auto& c : f) c = FoldCase(c);
  return f;
}

}  // namespace

std::vector<RegistryExportKey> ParseRegistryExport(const std::vector<uint8_t>& file, std::u16string_view hiveName) {
  std::vector<RegistryExportKey> keys;
  for (auto& line : ClassifyLines(file, hiveName)) {
    // ClassifyLines marks values only below a header of this hive, so there is a key to append to.
    // A repeated header gives a repeated entry, which TreeFromFile merges.
    if (line.kind == ExportLine::kHeader) keys.push_back({std::move(line.path), {}});
    else if (line.kind == ExportLine::kValue) keys.back().values.push_back(std::move(line.value));
  }
  return keys;
}

std::vector<uint8_t> WriteRegistryExport(const std::vector<RegistryExportKey>& keys, std::u16string_view hiveName) {
  return RewriteRegistryExport({}, keys, hiveName);
}

// Merges the new tree into the old text. A first pass assigns each line to a key and finds the
// last occurrence of every key and value; a second copies, replaces or drops lines on that basis.
// Keys without a header in the original are appended at the end.
std::vector<uint8_t> RewriteRegistryExport(const std::vector<uint8_t>& original, const std::vector<RegistryExportKey>& keys,
                                           std::u16string_view hiveName) {
  std::map<std::u16string, size_t> keyIndex;
  for (size_t i = 0; i < keys.size(); ++i) keyIndex.emplace(Folded(keys[i].path), i);
  const std::vector<ExportLine> lines = ClassifyLines(original, hiveName);

  // The key each line belongs to (npos: not a key of the new tree), and the
  // last line of each key's values, sections and each value name: where a
  // key appears twice, its later values are the ones read.
  constexpr size_t npos = static_cast<size_t>(-1);
  std::vector<size_t> owner(lines.size(), npos);
  // Tells two cases of a missing owner apart: an understood line without an owner belongs to a
  // deleted key and is dropped, while one that is not understood is copied as it is.
  std::vector<bool> understood(lines.size(), false);
  std::vector<size_t> lastSection(keys.size(), npos);
  std::map<std::pair<size_t, std::u16string>, size_t> lastValue;
  size_t current = npos;
  bool currentUnderstood = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const ExportLine& line = lines[i];
    if (line.kind == ExportLine::kHeader) {
      std::vector<std::u16string> parts;
      // Splitting and rejoining drops a trailing backslash, so a header is matched under the same
      // path TreeFromFile gave its key.
      currentUnderstood = SplitPath(line.path, parts);
      std::u16string path;
      for (const auto& p : parts) path += (path.empty() ? u"" : u"\\") + p;
      const auto it = currentUnderstood ? keyIndex.find(Folded(path)) : keyIndex.end();
      current = it == keyIndex.end() ? npos : it->second;
      if (current != npos) lastSection[current] = i;
    } else if (line.kind != ExportLine::kValue) {
      // A bracketed line of another kind, such as another hive's key, ends the section here too.
      if (!lines[i].raw.empty() && lines[i].raw[0] == u'[') current = npos, currentUnderstood = false;
      continue;
    }
    understood[i] = currentUnderstood;
    owner[i] = current;
    if (line.kind == ExportLine::kValue && current != npos) lastValue[{current, Folded(line.value.name)}] = i;
  }

  std::vector<std::u16string> out = {u"Windows Registry Editor Version 5.00"};
  std::vector<bool> shown(keys.size(), false);
  // The folded names already put out for each key; closeSection adds the values that are not among
  // them.
  std::vector<std::set<std::u16string>> written(keys.size());
  // Values that no line of their key held go at the end of its last section,
  // before its closing blank lines.
  auto closeSection = [&](size_t key, size_t headerAt) {
    if (key == npos) return;
    size_t at = out.size();
    while (at > headerAt + 1 && out[at - 1].empty()) --at;
    std::vector<std::u16string> added;
    for (const auto& v : keys[key].values)
      if (!written[key].count(Folded(v.name))) added.push_back(ValueLine(v));
    // The insertion point lies after the section's header, so the remembered header index stays
    // right.
    out.insert(out.begin() + static_cast<long>(at), added.begin(), added.end());
  };
  size_t open = npos, openHeader = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const ExportLine& line = lines[i];
    const bool starts = line.kind == ExportLine::kHeader || (!line.raw.empty() && line.raw[0] == u'[');
    if (starts) {
      if (open != npos && lastSection[open] < i) closeSection(open, openHeader);
      open = npos;
    }
    if (!understood[i]) {
      // Comments, blank lines, other hives, and lines this layer cannot read.
      out.push_back(line.raw);
      continue;
    }
    const size_t key = owner[i];
    if (line.kind == ExportLine::kHeader) {
      if (key == npos) continue;  // a deleted key
      shown[key] = true;
      out.push_back(line.raw);
      // Only the last section of a key is opened, so new values are added once even if the key
      // appears several times.
      if (lastSection[key] == i) open = key, openHeader = out.size() - 1;
      continue;
    }
    if (key == npos) continue;  // a value of a deleted key
    const std::u16string name = Folded(line.value.name);
    // With "x"=1 and later "x"=2 under the same key, only the second line is considered, because
    // that is the one the tree was built from.
    if (lastValue[{key, name}] != i) continue;  // read over by a later line
    // A value deleted from the tree matches nothing in this loop, and so its line is dropped.
    for (const auto& v : keys[key].values) {
      if (Folded(v.name) != name) continue;
      // An unchanged value keeps its line as it was written.
      const bool same = v.type == line.value.type && v.data == line.value.data && EqualsNoCase(v.name, line.value.name);
      out.push_back(same ? line.raw : ValueLine(v));
      written[key].insert(name);
      break;
    }
  }
  if (open != npos) closeSection(open, openHeader);
  // Puts a blank line between the copied text and the first appended key, unless one is already
  // there.
  if (out.size() == 1 || !out.back().empty()) out.push_back(u"");
  for (size_t k = 0; k < keys.size(); ++k) {
    // Keys whose header was copied above are complete by now. For an empty original none was, so
    // the whole tree is written here.
    if (shown[k]) continue;
    out.push_back(HeaderLine(keys[k], hiveName));
    for (const auto& v : keys[k].values) out.push_back(ValueLine(v));
    out.push_back(u"");
  }
  return EncodeLines(out);
}

}  // namespace win
