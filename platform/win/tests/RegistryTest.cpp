// Registry stand-in: typed values, case-blind names, the regedit-export
// files (read back by an outside reader), refused names, hand-edited
// lines kept by rewrites, and concurrent writers.
#include "win/Registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"
#include "win/ShellFolders.h"
#include "win/Unicode.h"

using namespace win;

namespace {

// Each test gets a new scratch folder as its registry folder, so no hive carries over from one
// test to the next. Forked children inherit WINREG_DIR and so work on the same files as the parent
// unless they set it anew.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("WINREG_DIR", dir.path().c_str(), 1); }
  testsupport::ScratchDir dir;

  // Builds string data as the registry stores it: two bytes a unit, low byte first, then a
  // two-byte terminator. u"t" becomes 74 00 00 00. A character beyond the basic plane goes in as
  // its two surrogate units.
  static std::vector<uint8_t> Utf16z(std::u16string_view s) {
    std::vector<uint8_t> d;
    for (char16_t c : s) { d.push_back(uint8_t(c)); d.push_back(uint8_t(c >> 8)); }
    d.push_back(0); d.push_back(0);
    return d;
  }
  static LONG Set(HKEY k, std::u16string_view name, DWORD type, const std::vector<uint8_t>& d) {
    return RegSetValueEx(k, name, type, d.data(), static_cast<DWORD>(d.size()));
  }
  // Asks for the size with a null buffer first, then reads into a buffer of just that size. False
  // means that either call failed or that the size differed between them; type and d are then not
  // to be relied on.
  static bool Get(HKEY k, std::u16string_view name, DWORD& type, std::vector<uint8_t>& d) {
    DWORD size = 0;
    if (RegQueryValueEx(k, name, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    d.resize(size);
    return RegQueryValueEx(k, name, &type, d.data(), &size) == ERROR_SUCCESS && size == d.size();
  }
};

TEST_F(RegistryTest, TypedValuesRoundTripWithNamesComparedWithoutCase) {
  HKEY k = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"software\\corvex\\welcome", KEY_WRITE, &k, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The list is "a", "b" and the closing empty string in UTF-16, 10 bytes in all. The binary value
  // has a zero and an 0xFF in it, so any handling as text would show.
  const std::vector<uint8_t> dword{1, 0, 0, 0}, multi = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}, binary = {0, 0xFF, 7};
  struct Case { std::u16string name; DWORD type; std::vector<uint8_t> data; } cases[] = {
      {u"Atlas", REG_DWORD, dword},
      {u"Path", REG_EXPAND_SZ, Utf16z(u"%TEMP%\\x")},
      {u"Quoted", REG_SZ, Utf16z(u"a\\b \"q\" \u00e9\U0001F600")},
      {u"Lines", REG_SZ, Utf16z(u"one\r\ntwo")},  // not expressible as a quoted string
      {u"List", REG_MULTI_SZ, multi},
      {u"Blob", REG_BINARY, binary},
      {u"", REG_SZ, Utf16z(u"default")},
      {u"Empty", REG_SZ, {}},
  };
  for (const auto& c : cases) ASSERT_EQ(Set(k, c.name, c.type, c.data), ERROR_SUCCESS) << ToUtf8(c.name);
  // The writing handle is closed and the key opened again under another spelling, with other case
  // and a trailing backslash, so the values are found by the compared name and not through a
  // handle that is still open.
  RegCloseKey(k);

  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Corvex\\WELCOME\\", KEY_READ, &r), ERROR_SUCCESS);
  for (const auto& c : cases) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    std::u16string upper;
    // The lookup uses the folded name, while the value was stored under the name as first spelled.
    for (char16_t ch : c.name) upper += FoldCase(ch);
    ASSERT_TRUE(Get(r, upper, type, data)) << ToUtf8(c.name);
    EXPECT_EQ(type, c.type) << ToUtf8(c.name);
    EXPECT_EQ(data, c.data) << ToUtf8(c.name);
  }
  // Too small a buffer: the size needed and ERROR_MORE_DATA.
  uint8_t small[2];
  DWORD size = sizeof small, type = 0;
  EXPECT_EQ(RegQueryValueEx(r, u"Path", &type, small, &size), ERROR_MORE_DATA);
  // The size goes in as 2 and comes back as the bytes needed: 8 characters and a terminator, 9
  // units, so 18.
  EXPECT_EQ(size, Utf16z(u"%TEMP%\\x").size());
  // A key opened for reading does not write.
  EXPECT_EQ(Set(r, u"Atlas", REG_DWORD, dword), ERROR_ACCESS_DENIED);
  RegCloseKey(r);

  // Keys and paths that are not there.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Missing", KEY_READ, &r), ERROR_FILE_NOT_FOUND);
  // An empty part in the middle of a path is a bad path, not a missing key, although the single
  // trailing backslash above was accepted.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\\\Corvex", KEY_READ, &r), ERROR_BAD_PATHNAME);
  // The key exists under the other root only, so the two roots must not share their contents.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\corvex\\welcome", KEY_READ, &r), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, WritesValidRegeditExportText) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Welcome", KEY_WRITE, &k), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Atlas", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  // A quote in the name and a backslash in the data both need escaping in the file; the last check
  // of this test looks for the escaped line.
  ASSERT_EQ(Set(k, u"Say \"hi\"", REG_SZ, Utf16z(u"C:\\dir")), ERROR_SUCCESS);
  // Sixty bytes take 179 characters as comma-separated hex, too long for one line of 80, so this
  // value makes the writer use continuation lines.
  std::vector<uint8_t> longList;
  for (int i = 0; i < 60; ++i) longList.push_back(uint8_t(i));
  ASSERT_EQ(Set(k, u"Long", REG_BINARY, longList), ERROR_SUCCESS);
  RegCloseKey(k);

  const std::string file = dir / "HKEY_CURRENT_USER.reg";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Only the owner may read or write the hive file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The script checks the byte-order mark, the line ends and the header, then wants each further
  // line to be blank, a key of this hive, a value or an indented continuation. A failed assert
  // ends it with a nonzero status. On success it prints the lines after the header, which the
  // checks below search.
  const std::string check = R"(
import re, sys
raw = open(sys.argv[1], 'rb').read()
assert raw[:2] == b'\xff\xfe', 'no byte-order mark'
text = raw[2:].decode('utf-16-le')
assert '\n' not in text.replace('\r\n', ''), 'bare line feed'
lines = text.split('\r\n')
assert lines[0] == 'Windows Registry Editor Version 5.00', lines[0]
assert lines[1] == ''
string = r'"(?:[^"\\]|\\.)*"'
value = re.compile('^(?:@|' + string + ')=(?:' + string + '|dword:[0-9a-f]{8}|hex(?:\\([0-9a-f]+\\))?:[0-9a-f,]*\\\\?)$')
for line in lines[2:]:
    if line == '' or re.match(r'^\[HKEY_CURRENT_USER(\\[^\\\]]+)*\]$', line) or value.match(line):
        continue
    assert re.match(r'^  [0-9a-f,]+\\?$', line), 'bad line: ' + line
    assert len(line) <= 80
print('\n'.join(lines[2:]))
)";
  testsupport::WriteText(dir / "check.py", check);
  int status = 0;
  const std::string out = testsupport::Run("/usr/bin/python3 " + (dir / "check.py") + " " + file, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[HKEY_CURRENT_USER\\Software\\Corvex\\Welcome]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Atlas\"=dword:00000001"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("Say \"hi\""="C:\\dir")"), std::string::npos) << out;
}

TEST_F(RegistryTest, ReadsExportWrittenByHand) {
  // The sample mixes what must be read with what must be passed over: a section of another hive, a
  // key marked as deleted with "[-", and two malformed values. Good values follow the bad ones,
  // which shows that a bad line costs only itself.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"Skip\"=\"other hive\"\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n\"Skip\"=\"deleted key\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Corvex]\r\n"
      "\"Expand\"=hex(2):25,00,54,00,\\\r\n  45,00,4d,00,50,00,25,00,00,00\r\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Broken\"=hex:zz\r\n"
      "\"NoEquals\"\r\n"
      "\"Dword\"=dword:0000002a\r\n"
      "@=\"dflt\"\r\n";
  // The file is built by hand as UTF-16LE with its byte-order mark, so this test of the reader
  // does not lean on the layer's own writer.
  std::u16string wide = FromUtf8(text);
  std::vector<uint8_t> bytes{0xFF, 0xFE};
  for (char16_t c : wide) { bytes.push_back(uint8_t(c)); bytes.push_back(uint8_t(c >> 8)); }
  testsupport::WriteFile(dir / "HKEY_CURRENT_USER.reg", bytes);

  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"software\\corvex", KEY_READ, &k), ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<uint8_t> d;
  ASSERT_TRUE(Get(k, u"Expand", type, d));
  EXPECT_EQ(type, REG_EXPAND_SZ);
  // The hex bytes run over two lines joined by the trailing backslash: 25 00 54 00, then 45 00 4d
  // 00 and so on, which spell %TEMP% and its terminator.
  EXPECT_EQ(d, Utf16z(u"%TEMP%"));
  ASSERT_TRUE(Get(k, u"Multi", type, d));
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(d.size(), 10u);
  ASSERT_TRUE(Get(k, u"Dword", type, d));
  // dword:0000002a is a number written high digit first; the stored bytes are low byte first, so
  // 0x2a comes out as 42, 0, 0, 0.
  EXPECT_EQ(d, (std::vector<uint8_t>{42, 0, 0, 0}));
  ASSERT_TRUE(Get(k, u"", type, d));
  EXPECT_EQ(d, Utf16z(u"dflt"));
  EXPECT_FALSE(Get(k, u"Broken", type, d));
  EXPECT_FALSE(Get(k, u"NoEquals", type, d));
  RegCloseKey(k);
  // Neither skipped section may leave a key behind, not even an empty one.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Gone", KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Other", KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

// Each writer adds values of its own names to one shared key, 8 times 5, so 40 in all. If a writer
// rewrote the hive from a copy read before another's change, that other value would be gone at the
// end.
TEST_F(RegistryTest, ConcurrentWritersLoseNoValue) {
  constexpr int kWriters = 8, kValuesEach = 5;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kValuesEach; ++i) {
        HKEY k = nullptr;
        // The same call creates the key for the first writer and opens it for the others, so no
        // writer has to go ahead of the rest.
        if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Shared", KEY_WRITE, &k) != ERROR_SUCCESS) { ++failures; continue; }
        const std::u16string name = FromUtf8("w" + std::to_string(w) + "_" + std::to_string(i));
        const uint8_t v[4] = {uint8_t(w), uint8_t(i), 0, 0};
        if (RegSetValueEx(k, name, REG_DWORD, v, 4) != ERROR_SUCCESS) ++failures;
        RegCloseKey(k);
      }
      // The exit status carries the failure count, which is at most 5 and so fits. _exit also
      // keeps the child from running on into the test runner and from destroying the parent's
      // scratch folder object.
      _exit(failures);
    }
    children.push_back(pid);
  }
  // Waiting starts only after all the children are forked; a wait inside the loop above would run
  // them one after another and test no contention.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Shared", KEY_READ, &k), ERROR_SUCCESS);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValuesEach; ++i) {
      DWORD type = 0;
      std::vector<uint8_t> d;
      ASSERT_TRUE(Get(k, FromUtf8("w" + std::to_string(w) + "_" + std::to_string(i)), type, d)) << w << "_" << i;
      // The data holds the writer and the index, so a value stored under another's name would be
      // noticed too.
      EXPECT_EQ(d, (std::vector<uint8_t>{uint8_t(w), uint8_t(i), 0, 0}));
    }
  }
  RegCloseKey(k);
}

// Two programs reaching one hive by two names, a link and the file it names
// (each with its own WINREG_DIR), take the same lock: no write is lost.
TEST_F(RegistryTest, WritersThroughALinkAndItsTargetShareOneLock) {
  const std::string linked = dir / "linked", real = dir / "real";
  ASSERT_EQ(mkdir(linked.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  // The link is made before the file it names exists, so the first write through it has to create
  // the file in the other folder.
  ASSERT_EQ(symlink((real + "/HKEY_CURRENT_USER.reg").c_str(), (linked + "/HKEY_CURRENT_USER.reg").c_str()), 0);
  constexpr int kWriters = 8, kValuesEach = 15;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Odd writers go through the link and even ones through the real folder. A lock named after
      // the path as given would be two locks here, and the two groups could overwrite each other's
      // changes.
      setenv("WINREG_DIR", (w % 2 ? linked : real).c_str(), 1);
      int failures = 0;
      for (int i = 0; i < kValuesEach; ++i) {
        HKEY k = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Shared", KEY_WRITE, &k) != ERROR_SUCCESS) { ++failures; continue; }
        const uint8_t v[4] = {uint8_t(w), uint8_t(i), 0, 0};
        if (RegSetValueEx(k, FromUtf8("w" + std::to_string(w) + "_" + std::to_string(i)), REG_DWORD, v, 4) != ERROR_SUCCESS)
          ++failures;
        RegCloseKey(k);
      }
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The parent reads through the link, and so also finds what the even writers put in the real
  // folder.
  setenv("WINREG_DIR", linked.c_str(), 1);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Shared", KEY_READ, &k), ERROR_SUCCESS);
  int missing = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValuesEach; ++i) {
      DWORD type = 0;
      std::vector<uint8_t> d;
      if (!Get(k, FromUtf8("w" + std::to_string(w) + "_" + std::to_string(i)), type, d)) ++missing;
    }
  }
  RegCloseKey(k);
  EXPECT_EQ(missing, 0) << "of " << kWriters * kValuesEach;
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it. A rewrite that renamed a new file
  // over the link would leave a plain file here and split the hive in two.
  EXPECT_EQ(lstat((linked + "/HKEY_CURRENT_USER.reg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A hive file the layer does not read says why, once for each state of the
// file; the values it holds are missing, not silently empty.
TEST_F(RegistryTest, RefusedHivesSayWhyOnce) {
  // Static, so that the sink's lambda can reach it without a capture. It outlives the test, hence
  // the clear before use.
  static std::vector<std::string> heard;
  heard.clear();
  SetRegistryNoticeSink([](std::u16string_view text) { heard.push_back(ToUtf8(std::u16string(text))); });
  const std::string hive = dir / "HKEY_CURRENT_USER.reg";
  // Two reads and two writes on the same state of the file, of which only the first may give a
  // notice. The write has to fail as well: a rewrite based on a hive that was not read would drop
  // what the file holds.
  auto readTwice = [&] {
    for (int k = 0; k < 2; ++k) {
      HKEY key = nullptr;
      EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
      const uint8_t v[4] = {1, 0, 0, 0};
      EXPECT_NE(RegSetValueEx(HKEY_CURRENT_USER, u"Refused", REG_DWORD, v, 4), ERROR_SUCCESS);
    }
  };
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"A\"=dword:00000001\r\n";
  // The same text in UTF-16 with the high byte first: the opposite byte-order mark, then a zero
  // before each character.
  std::string big = "\xFE\xFF";
  for (char c : text) big += std::string{'\0', c};
  // A size of 0 leaves the file as written. The last case starts as valid text and is stretched to
  // 65 MiB, so its size alone is the reason for refusal. The 7F literal is split from ELF because
  // the E would otherwise be read as another hex digit.
  const struct {
    std::string bytes;
    off_t size;
    const char* why;
  } cases[] = {
      {big, 0, "not UTF-16LE or UTF-8 text"},
      {std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), 0, "not UTF-16LE or UTF-8 text"},
      {text, off_t(65) << 20, "more than the 64 MiB"},
  };
  for (const auto& c : cases) {
    heard.clear();
    testsupport::WriteText(hive, c.bytes);
    if (c.size) {
      // truncate lengthens the file with zeros, so the test need not write 65 MiB itself.
      ASSERT_EQ(truncate(hive.c_str(), c.size), 0);
    }
    readTwice();
    // Each case writes a new state of the file, which earns one new notice, and four accesses must
    // not make it more.
    ASSERT_EQ(heard.size(), 1u) << c.why;
    EXPECT_NE(heard[0].find(hive), std::string::npos) << heard[0];
    EXPECT_NE(heard[0].find(c.why), std::string::npos) << heard[0];
  }
  // A readable hive again says nothing.
  heard.clear();
  testsupport::WriteText(hive, text);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(heard.empty());
  // The sink is shared by the whole process; left in place, it would go on collecting notices from
  // later tests.
  SetRegistryNoticeSink(nullptr);
}

// Without HOME the hives lie in the home the password database gives, never
// under "/"; a user without one has no hives, and is told so.
TEST_F(RegistryTest, WithoutHomeTheHivesLieInThePasswordDatabasesHome) {
  // SetUp has set WINREG_DIR; it has to go, or the folder would not be looked up by way of the
  // home at all.
  unsetenv("WINREG_DIR");
  unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // Copied before the unsetenv below, since the pointer from getenv need not stay valid after it.
  const std::string savedHome = home ? home : "";
  unsetenv("HOME");
  const struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // A home of /home/u gives /home/u/.config/winreg, while a home of "/" counts as none and gives
  // an empty folder.
  const std::string want = std::string(pw->pw_dir) == "/" ? "" : std::string(pw->pw_dir) + "/.config/winreg";
  EXPECT_EQ(RegistryFolder(), want);
  // rfind with position 0 tests the start of the string only, so this fails just when the folder
  // begins with two slashes.
  EXPECT_NE(RegistryFolder().rfind("//", 0), 0u);
  // Only root can switch to another user id. It is done in a child because the change cannot be
  // taken back and would hold for the tests that follow.
  if (geteuid() == 0) {
    // A user the password database does not know.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static std::vector<std::string> heard;
      SetRegistryNoticeSink([](std::u16string_view text) { heard.push_back(ToUtf8(std::u16string(text))); });
      // The group goes first, since after setuid the process may no longer change it. Each step
      // has its own exit code from 10 to 14, so the status the parent reports tells which one
      // failed.
      if (setgid(54321) != 0 || setuid(54321) != 0 || getpwuid(54321)) _exit(10);
      if (!RegistryFolder().empty() || !HomeFolder().empty()) _exit(11);
      HKEY k = nullptr;
      if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex", KEY_WRITE, &k) != ERROR_ACCESS_DENIED) _exit(12);
      if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", KEY_READ, &k) != ERROR_FILE_NOT_FOUND) _exit(13);
      // Both calls above meet the same missing folder, yet only one notice may come of it.
      if (heard.size() != 1 || heard[0].find("no folder") == std::string::npos) _exit(14);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(RegistryTest, MachineHiveAnswersProcessorFacts) {
  // Only the first processor's line is taken. Where the system gives no vendor_id, there is
  // nothing to compare with and the test is skipped.
  const std::string vendor = testsupport::Run("awk -F': *' '/^vendor_id/{print $2; exit}' /proc/cpuinfo");
  if (vendor.empty()) GTEST_SKIP() << "no vendor_id in /proc/cpuinfo";
  HKEY k = nullptr;
  // Nothing has been written to the scratch folder, so the key cannot come from a hive file.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", KEY_READ, &k), ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<uint8_t> d;
  ASSERT_TRUE(Get(k, u"VendorIdentifier", type, d));
  EXPECT_EQ(d, Utf16z(FromUtf8(vendor.substr(0, vendor.find('\n')))));
  // The facts are never written to the machine file.
  EXPECT_EQ(Set(k, u"x", REG_DWORD, {0, 0, 0, 0}), ERROR_ACCESS_DENIED);
  RegCloseKey(k);
}


// The hive file as an outside reader sees it: its lines, and each value of
// HKEY_CURRENT_USER as "path|name|type|data" (UTF-8, data in hex).
struct OutsideReading {
  std::vector<std::string> lines;
  std::map<std::string, std::string> values;
};

std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up give a valid index: 0xE9 becomes
  // "e9".
  for (unsigned char c : s) out += {digits[c >> 4], digits[c & 15]};
  return out;
}
std::string Hex(const std::vector<uint8_t>& d) { return Hex(std::string(d.begin(), d.end())); }
// Undoes Hex. A lone "-" stands for an empty field, which could not be told apart in output split
// at blanks.
std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; h != "-" && i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Runs the script and takes its output word by word: "line" is followed by one field, any other
// kind by path, name, type and data. Names, paths and lines come in hex, so blanks and line ends
// inside them survive the splitting. Error output is joined in, so that a failed run explains
// itself in the message.
OutsideReading ReadOutside(const std::string& file) {
  int status = 0;
  const std::string out = testsupport::Run("/usr/bin/python3 '" + testsupport::SourcePath("platform/win/tests/data/read_reg_export.py") +
                                           "' '" + file + "' HKEY_CURRENT_USER 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  OutsideReading r;
  std::istringstream in(out);
  for (std::string kind; in >> kind;) {
    if (kind == "line") {
      std::string text;
      in >> text;
      r.lines.push_back(Unhex(text));
    } else {
      std::string path, name, type, data;
      in >> path >> name >> type >> data;
      r.values[Unhex(path) + "|" + Unhex(name)] = type + "|" + (data == "-" ? "" : data);
    }
  }
  return r;
}

TEST_F(RegistryTest, NamesAndTextsReadBackOutsideOrAreRefused) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Welcome", KEY_WRITE, &k), ERROR_SUCCESS);
  // Line ends are fine in a text, which can be stored as hex, but control characters in a name are
  // refused. The second refused name would, if written as it stands, add a value line of its own
  // to the file.
  const struct {
    std::u16string name, text;
    bool refused;
  } cases[] = {
      {u"Plain", u"text", false},
      {u"Say \"hi\"", u"a \"quoted\" word", false},
      {u"C:\\dir\\", u"C:\\dir\\", false},
      {u"\u0410\u0442\u043b\u0430\u0441 \u5730\u56f3", u"\u00e9t\u00e9 \u03b1\u03b2 \U0001F600", false},
      {u"Text lines", u"one\r\ntwo\rthree\nfour", false},
      {u"Atlas\r\n", u"x", true},
      {u"Atlas\n\"x\"=\"y\"", u"x", true},
      {u"Tab\there", u"x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(Set(k, c.name, REG_SZ, Utf16z(c.text)), c.refused ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
  }
  // Key names with line ends are refused too.
  HKEY bad = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Atlas\r\n", KEY_WRITE, &bad), ERROR_BAD_PATHNAME);
  RegCloseKey(k);

  const OutsideReading r = ReadOutside(dir / "HKEY_CURRENT_USER.reg");
  size_t written = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    const auto it = r.values.find("Software\\Corvex\\Welcome|" + ToUtf8(c.name));
    if (c.refused) {
      EXPECT_EQ(it, r.values.end());
      continue;
    }
    ++written;
    ASSERT_NE(it, r.values.end());
    // Type 1 is REG_SZ; the data is compared byte for byte, terminator included.
    EXPECT_EQ(it->second, "1|" + Hex(Utf16z(c.text)));
  }
  EXPECT_EQ(r.values.size(), written);  // nothing else read from the lines the refused names would have made
  // The refused names that contain Atlas must leave no trace, not even part of a line. The
  // accepted Cyrillic name looks alike but has other characters and does not match.
  for (const auto& line : r.lines) EXPECT_EQ(line.find("Atlas"), std::string::npos) << line;
}

TEST_F(RegistryTest, RewritesKeepCommentsAndLinesNotUnderstood) {
  // These lines must come through each rewrite unchanged, down to the blanks around the indented
  // note. The last one stands under a key that is deleted later and has to outlive it.
  const std::vector<std::string> kept = {
      "; written by hand",
      "[HKEY_LOCAL_MACHINE\\Software\\Other]",
      "\"Elsewhere\"=\"other hive\"",
      "[-HKEY_CURRENT_USER\\Software\\Gone]",
      "; the switches",
      "\"Broken\"=hex:zz",
      "this line means nothing here",
      "  ; an indented note  ",
      "\"NoEquals\"",
      "; under a key that goes",
  };
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n" + kept[0] + "\r\n\r\n" + kept[1] + "\r\n" + kept[2] +
                           "\r\n\r\n" + kept[3] + "\r\n\r\n[HKEY_CURRENT_USER\\Software\\Corvex]\r\n" + kept[4] +
                           "\r\n\"DebugStartup\"=dword:00000001\r\n" + kept[5] + "\r\n" + kept[6] + "\r\n" +
                           "\"Hand\"=hex:01,02,\\\r\n    03\r\n" + kept[7] + "\r\n" + kept[8] + "\r\n\r\n" +
                           "[HKEY_CURRENT_USER\\Software\\Temp]\r\n" + kept[9] + "\r\n\"T\"=\"t\"\r\n";
  std::vector<uint8_t> bytes{0xFF, 0xFE};
  for (char16_t c : FromUtf8(text)) bytes.push_back(uint8_t(c)), bytes.push_back(uint8_t(c >> 8));
  const std::string file = dir / "HKEY_CURRENT_USER.reg";
  testsupport::WriteFile(file, bytes);

  // Every kind of rewrite, each checked by the outside reader.
  HKEY k = nullptr;
  // The steps run in order and build on each other: the first opens k, which the later ones and
  // the checks in the loop use, and the third deletes the value that the first added.
  const std::vector<std::function<void()>> changes = {
      [&] {
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex", KEY_WRITE, &k), ERROR_SUCCESS);
        ASSERT_EQ(Set(k, u"AssertStartup", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
      },
      [&] { ASSERT_EQ(Set(k, u"DebugStartup", REG_DWORD, {0, 0, 0, 0}), ERROR_SUCCESS); },
      [&] { ASSERT_EQ(RegDeleteValue(k, u"AssertStartup"), ERROR_SUCCESS); },
      [&] {
        HKEY n = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Welcome", KEY_WRITE, &n), ERROR_SUCCESS);
        ASSERT_EQ(Set(n, u"Atlas", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
        RegCloseKey(n);
      },
      [&] { ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Software\\Temp"), ERROR_SUCCESS); },
  };
  // Entry i is the whole set of values after step i, so a value that is lost, left over or added
  // by mistake shows as a difference. Types are 1 for text, 3 for binary and 4 for DWORD.
  const std::map<std::string, std::string> expected[] = {
      {{"Software\\Corvex|DebugStartup", "4|01000000"}, {"Software\\Corvex|Hand", "3|010203"},
       {"Software\\Corvex|AssertStartup", "4|01000000"}, {"Software\\Temp|T", "1|" + Hex(Utf16z(u"t"))}},
      {{"Software\\Corvex|DebugStartup", "4|00000000"}, {"Software\\Corvex|Hand", "3|010203"},
       {"Software\\Corvex|AssertStartup", "4|01000000"}, {"Software\\Temp|T", "1|" + Hex(Utf16z(u"t"))}},
      {{"Software\\Corvex|DebugStartup", "4|00000000"}, {"Software\\Corvex|Hand", "3|010203"},
       {"Software\\Temp|T", "1|" + Hex(Utf16z(u"t"))}},
      {{"Software\\Corvex|DebugStartup", "4|00000000"}, {"Software\\Corvex|Hand", "3|010203"},
       {"Software\\Temp|T", "1|" + Hex(Utf16z(u"t"))}, {"Software\\Corvex\\Welcome|Atlas", "4|01000000"}},
      {{"Software\\Corvex|DebugStartup", "4|00000000"}, {"Software\\Corvex|Hand", "3|010203"},
       {"Software\\Corvex\\Welcome|Atlas", "4|01000000"}},
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    changes[i]();
    const OutsideReading r = ReadOutside(file);
    EXPECT_EQ(r.values, expected[i]);
    // The kept lines, each once and in their order.
    size_t at = 0;
    // Each search starts where the previous line was found, so a kept line that moved ahead of its
    // predecessor is not found. The count catches a line that a rewrite wrote twice.
    for (const auto& line : kept) {
      const auto it = std::find(r.lines.begin() + static_cast<long>(at), r.lines.end(), line);
      ASSERT_NE(it, r.lines.end()) << line;
      EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), line), 1) << line;
      at = static_cast<size_t>(it - r.lines.begin());
    }
    // Our own reader agrees with the outside one.
    DWORD type = 0;
    std::vector<uint8_t> d;
    // k stays open over all the steps, so this also shows that an open handle sees changes made
    // after it was opened.
    ASSERT_TRUE(Get(k, u"DebugStartup", type, d));
    EXPECT_EQ("4|" + Hex(d), expected[i].at("Software\\Corvex|DebugStartup"));
  }
  RegCloseKey(k);
  const OutsideReading r = ReadOutside(file);
  // The value was written by hand over two lines. Had a rewrite formatted it anew, three bytes
  // would not need the break after 02.
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "\"Hand\"=hex:01,02,\\"), r.lines.end()) << "an unchanged value keeps its lines";
}

}  // namespace
