// Registry stand-in: typed values, case-blind names, the regedit-export
// files and concurrent writers.
#include "win/Registry.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"
#include "win/Unicode.h"

using namespace win;

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("WINREG_DIR", dir.path().c_str(), 1); }
  testsupport::ScratchDir dir;

  static std::vector<uint8_t> Utf16z(std::u16string_view s) {
    std::vector<uint8_t> d;
    for (char16_t c : s) { d.push_back(uint8_t(c)); d.push_back(uint8_t(c >> 8)); }
    d.push_back(0); d.push_back(0);
    return d;
  }
  static LONG Set(HKEY k, std::u16string_view name, DWORD type, const std::vector<uint8_t>& d) {
    return RegSetValueEx(k, name, type, d.data(), static_cast<DWORD>(d.size()));
  }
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
  RegCloseKey(k);

  HKEY r = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Corvex\\WELCOME\\", KEY_READ, &r), ERROR_SUCCESS);
  for (const auto& c : cases) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    std::u16string upper;
    for (char16_t ch : c.name) upper += FoldCase(ch);
    ASSERT_TRUE(Get(r, upper, type, data)) << ToUtf8(c.name);
    EXPECT_EQ(type, c.type) << ToUtf8(c.name);
    EXPECT_EQ(data, c.data) << ToUtf8(c.name);
  }
  // Too small a buffer: the size needed and ERROR_MORE_DATA.
  uint8_t small[2];
  DWORD size = sizeof small, type = 0;
  EXPECT_EQ(RegQueryValueEx(r, u"Path", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, Utf16z(u"%TEMP%\\x").size());
  // A key opened for reading does not write.
  EXPECT_EQ(Set(r, u"Atlas", REG_DWORD, dword), ERROR_ACCESS_DENIED);
  RegCloseKey(r);

  // Keys and paths that are not there.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Missing", KEY_READ, &r), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\\\Corvex", KEY_READ, &r), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\corvex\\welcome", KEY_READ, &r), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, WritesValidRegeditExportText) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Welcome", KEY_WRITE, &k), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Atlas", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Say \"hi\"", REG_SZ, Utf16z(u"C:\\dir")), ERROR_SUCCESS);
  std::vector<uint8_t> longList;
  for (int i = 0; i < 60; ++i) longList.push_back(uint8_t(i));
  ASSERT_EQ(Set(k, u"Long", REG_BINARY, longList), ERROR_SUCCESS);
  RegCloseKey(k);

  const std::string file = dir / "HKEY_CURRENT_USER.reg";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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
  EXPECT_EQ(d, Utf16z(u"%TEMP%"));
  ASSERT_TRUE(Get(k, u"Multi", type, d));
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(d.size(), 10u);
  ASSERT_TRUE(Get(k, u"Dword", type, d));
  EXPECT_EQ(d, (std::vector<uint8_t>{42, 0, 0, 0}));
  ASSERT_TRUE(Get(k, u"", type, d));
  EXPECT_EQ(d, Utf16z(u"dflt"));
  EXPECT_FALSE(Get(k, u"Broken", type, d));
  EXPECT_FALSE(Get(k, u"NoEquals", type, d));
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Gone", KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Other", KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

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
        if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Shared", KEY_WRITE, &k) != ERROR_SUCCESS) { ++failures; continue; }
        const std::u16string name = FromUtf8("w" + std::to_string(w) + "_" + std::to_string(i));
        const uint8_t v[4] = {uint8_t(w), uint8_t(i), 0, 0};
        if (RegSetValueEx(k, name, REG_DWORD, v, 4) != ERROR_SUCCESS) ++failures;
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
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Corvex\\Shared", KEY_READ, &k), ERROR_SUCCESS);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValuesEach; ++i) {
      DWORD type = 0;
      std::vector<uint8_t> d;
      ASSERT_TRUE(Get(k, FromUtf8("w" + std::to_string(w) + "_" + std::to_string(i)), type, d)) << w << "_" << i;
      EXPECT_EQ(d, (std::vector<uint8_t>{uint8_t(w), uint8_t(i), 0, 0}));
    }
  }
  RegCloseKey(k);
}

TEST_F(RegistryTest, MachineHiveAnswersProcessorFacts) {
  const std::string vendor = testsupport::Run("awk -F': *' '/^vendor_id/{print $2; exit}' /proc/cpuinfo");
  if (vendor.empty()) GTEST_SKIP() << "no vendor_id in /proc/cpuinfo";
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", KEY_READ, &k), ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<uint8_t> d;
  ASSERT_TRUE(Get(k, u"VendorIdentifier", type, d));
  EXPECT_EQ(d, Utf16z(FromUtf8(vendor.substr(0, vendor.find('\n')))));
  // The facts are never written to the machine file.
  EXPECT_EQ(Set(k, u"x", REG_DWORD, {0, 0, 0, 0}), ERROR_ACCESS_DENIED);
  RegCloseKey(k);
}

}  // namespace
