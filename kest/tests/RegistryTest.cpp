// Registry access of the library: typed reads that leave their out argument
// alone on failure, and the stamp-driven administrator values.
#include "KestTest.h"
#include "kest/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace kesttest;
using namespace Kest;

namespace {

class KestRegistryTest : public KestTest {
 protected:
  void SetRaw(HKEY root, const std::u16string& path, const std::u16string& name, DWORD type, std::vector<uint8_t> data) {
    HKEY k = nullptr;
    ASSERT_TRUE(Registry::openKey(root, path, true, k));
    ASSERT_EQ(win::RegSetValueEx(k, name, type, data.data(), static_cast<DWORD>(data.size())), win::ERROR_SUCCESS);
    Registry::closeKey(k);
  }
  static std::vector<uint8_t> Units(std::u16string_view s) {
    std::vector<uint8_t> d;
    for (char16_t c : s) { d.push_back(uint8_t(c)); d.push_back(uint8_t(c >> 8)); }
    return d;
  }
  const std::u16string key = u"Software\\Corvex\\Welcome";
};

TEST_F(KestRegistryTest, TypedReadsCheckTypeAndBounds) {
  SetRaw(win::HKEY_CURRENT_USER, key, u"AsText", win::REG_SZ, Units(std::u16string(u"1\0", 2)));
  SetRaw(win::HKEY_CURRENT_USER, key, u"Two", win::REG_DWORD, {2, 0, 0, 0});
  SetRaw(win::HKEY_CURRENT_USER, key, u"Short", win::REG_DWORD, {1, 0});
  SetRaw(win::HKEY_CURRENT_USER, key, u"Expand", win::REG_EXPAND_SZ, Units(std::u16string(u"%TEMP%\\x\0", 9)));
  SetRaw(win::HKEY_CURRENT_USER, key, u"NoNul", win::REG_SZ, Units(u"abc"));
  SetRaw(win::HKEY_CURRENT_USER, key, u"Odd", win::REG_SZ, {'a', 0, 'b'});
  SetRaw(win::HKEY_CURRENT_USER, key, u"Multi", win::REG_MULTI_SZ, Units(std::u16string(u"a\0b\0\0", 5)));
  SetRaw(win::HKEY_CURRENT_USER, key, u"MultiGap", win::REG_MULTI_SZ, Units(std::u16string(u"a\0\0b\0\0", 6)));
  SetRaw(win::HKEY_CURRENT_USER, key, u"MultiOpen", win::REG_MULTI_SZ, Units(u"a"));

  HKEY k = nullptr;
  ASSERT_TRUE(Registry::openKey(win::HKEY_CURRENT_USER, u"software\\corvex\\welcome", false, k));
  DWORD d = 0xDEAD;
  EXPECT_FALSE(Registry::readDWORD(k, u"AsText", d));
  EXPECT_FALSE(Registry::readDWORD(k, u"Short", d));
  EXPECT_FALSE(Registry::readDWORD(k, u"Missing", d));
  EXPECT_EQ(d, 0xDEADu);
  bool b = true;
  EXPECT_TRUE(Registry::readBool(k, u"Two", b));
  EXPECT_FALSE(b);
  std::u16string s = u"sentinel";
  EXPECT_FALSE(Registry::readString(k, u"Two", s));
  EXPECT_EQ(s, u"sentinel");
  EXPECT_TRUE(Registry::readString(k, u"Expand", s));
  EXPECT_EQ(s, u"%TEMP%\\x");
  EXPECT_TRUE(Registry::readString(k, u"NoNul", s));
  EXPECT_EQ(s, u"abc");
  EXPECT_TRUE(Registry::readString(k, u"Odd", s));
  EXPECT_EQ(s, u"a");
  std::vector<std::u16string> list{u"sentinel"};
  EXPECT_FALSE(Registry::readMultiString(k, u"Expand", list));
  EXPECT_EQ(list, std::vector<std::u16string>{u"sentinel"});
  EXPECT_TRUE(Registry::readMultiString(k, u"Multi", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_TRUE(Registry::readMultiString(k, u"MultiGap", list));
  EXPECT_EQ(list, std::vector<std::u16string>{u"a"});
  EXPECT_TRUE(Registry::readMultiString(k, u"MultiOpen", list));
  EXPECT_EQ(list, std::vector<std::u16string>{u"a"});
  Registry::closeKey(k);

  // A trailing "\" opens the key itself; a missing key is a failure.
  EXPECT_TRUE(Registry::readDWORDAt(win::HKEY_CURRENT_USER, key + u"\\", u"two", d));
  EXPECT_EQ(d, 2u);
  EXPECT_FALSE(Registry::readStringAt(win::HKEY_CURRENT_USER, u"Software\\Nowhere", u"x", s));
  EXPECT_FALSE(Registry::openKey(win::HKEY_LOCAL_MACHINE, key, false, k));
}

TEST_F(KestRegistryTest, WritesStoreTheTerminatingNul) {
  ASSERT_TRUE(Registry::writeStringAt(win::HKEY_CURRENT_USER, u"software\\corvex\\welcome", u"Atlas", u"ab"));
  HKEY k = nullptr;
  ASSERT_TRUE(Registry::openKey(win::HKEY_CURRENT_USER, key, true, k));
  ASSERT_TRUE(Registry::writeDWORD(k, u"Count", 7));
  Registry::closeKey(k);
  HKEY r = nullptr;
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_CURRENT_USER, key, win::KEY_READ, &r), win::ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  ASSERT_EQ(win::RegQueryValueEx(r, u"atlas", &type, nullptr, &size), win::ERROR_SUCCESS);
  EXPECT_EQ(type, win::REG_SZ);
  EXPECT_EQ(size, 6u);
  ASSERT_EQ(win::RegQueryValueEx(r, u"COUNT", &type, nullptr, &size), win::ERROR_SUCCESS);
  EXPECT_EQ(type, win::REG_DWORD);
  EXPECT_EQ(size, 4u);
  win::RegCloseKey(r);
}

TEST_F(KestRegistryTest, UsersTakeOverAdministratorValuesOncePerStamp) {
  const std::u16string remote = u"Software\\Corvex\\Welcome\\Remote Configurable";
  auto machine = [&](const std::u16string& value, const std::u16string* stamp) {
    ASSERT_TRUE(Registry::writeStringAt(win::HKEY_LOCAL_MACHINE, remote, u"Server", value));
    if (stamp) {
      ASSERT_TRUE(Registry::writeStringAt(win::HKEY_LOCAL_MACHINE, remote + u"\\Stamps", u"Server", *stamp));
    }
  };
  auto user = [&] {
    std::u16string v = u"<none>";
    Registry::readRemoteConfigurable(u"Server", u"", v);
    return v;
  };
  Kest::G_sApplicationName = u"Welcome";
  // A value without a stamp is never copied.
  machine(u"v0", nullptr);
  EXPECT_EQ(user(), u"<none>");
  const std::u16string s1 = u"s1", s2 = u"s2", S2 = u"S2";
  machine(u"v1", &s1);
  EXPECT_EQ(user(), u"v1");
  std::u16string stamp;
  EXPECT_TRUE(Registry::readStringAt(win::HKEY_CURRENT_USER, remote + u"\\Stamps", u"Server", stamp));
  EXPECT_EQ(stamp, u"s1");
  machine(u"v2", &s1);  // same stamp: the user keeps v1
  EXPECT_EQ(user(), u"v1");
  ASSERT_TRUE(Registry::writeStringAt(win::HKEY_CURRENT_USER, remote, u"Server", u"mine"));
  EXPECT_EQ(user(), u"mine");
  machine(u"v2", &s2);
  EXPECT_EQ(user(), u"v2");
  machine(u"v3", &S2);  // stamps compare with letter case
  EXPECT_EQ(user(), u"v3");
  // An explicit product reads below its own key.
  std::u16string other = u"<none>";
  EXPECT_FALSE(Registry::readRemoteConfigurable(u"Server", u"Atlas", other));
  EXPECT_EQ(other, u"<none>");
  Kest::G_sApplicationName.clear();
}

// Hive files as other programs and users leave them: behind a symbolic link,
// saved as UTF-16 without a byte-order mark or big-endian, too large to
// rewrite, or a named pipe. A write keeps every other value or is refused
// with the file as it was; nothing blocks.
TEST_F(KestRegistryTest, HiveFilesAsLeftByOthers) {
  const std::string hive = dir / "reg/HKEY_CURRENT_USER.reg";
  const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Corvex\\Welcome]\r\n"
                           "\"Kept\"=\"old\"\r\n\r\n";
  auto utf16 = [](const std::string& s, const char* mark, bool big) {
    std::string b = mark;
    for (char c : s) b += big ? std::string{'\0', c} : std::string{c, '\0'};
    return b;
  };
  // What Python's own UTF-16 decoder finds in a hive file.
  auto values = [&](const std::string& path) {
    testsupport::WriteText(dir / "tmp/values.py",
                           "import re, sys\nt = open(sys.argv[1], encoding='utf-16').read()\n"
                           "print(' '.join(sorted(a + '=' + b for a, b in re.findall(r'^\"(\\w+)\"=\"(\\w+)\"', t, re.M))))\n");
    return testsupport::Run("/usr/bin/python3 " + dir / "tmp/values.py '" + path + "' 2>&1");
  };
  std::u16string s;

  // A link: the file it names is rewritten, the link stays.
  mkdir((dir / "elsewhere").c_str(), 0700);
  testsupport::WriteText(dir / "elsewhere/user.reg", utf16(text, "\xFF\xFE", false));
  ASSERT_EQ(symlink("../elsewhere/user.reg", hive.c_str()), 0);
  ASSERT_TRUE(Registry::writeStringAt(win::HKEY_CURRENT_USER, key, u"Added", u"new"));
  struct stat st {};
  ASSERT_EQ(lstat(hive.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(values(dir / "elsewhere/user.reg"), "Added=new Kept=old\n");
  EXPECT_TRUE(Registry::readStringAt(win::HKEY_CURRENT_USER, key, u"Kept", s));
  EXPECT_EQ(s, u"old");
  ASSERT_EQ(unlink(hive.c_str()), 0);

  // UTF-16LE without a byte-order mark reads and keeps its values.
  testsupport::WriteText(hive, utf16(text, "", false));
  EXPECT_TRUE(Registry::readStringAt(win::HKEY_CURRENT_USER, key, u"Kept", s));
  EXPECT_EQ(s, u"old");
  ASSERT_TRUE(Registry::writeStringAt(win::HKEY_CURRENT_USER, key, u"Added", u"new"));
  EXPECT_EQ(values(hive), "Added=new Kept=old\n");

  // Big-endian UTF-16 is not read as garbage, nor rewritten.
  const std::string big = utf16(text, "\xFE\xFF", true);
  testsupport::WriteText(hive, big);
  EXPECT_FALSE(Registry::writeStringAt(win::HKEY_CURRENT_USER, key, u"Added", u"new"));
  EXPECT_EQ(testsupport::ReadText(hive), big);
  s = u"sentinel";
  EXPECT_FALSE(Registry::readStringAt(win::HKEY_CURRENT_USER, key, u"Kept", s));
  EXPECT_EQ(s, u"sentinel");

  // A hive too large to rewrite refuses the write and stays as it was.
  testsupport::WriteText(hive, utf16(text, "\xFF\xFE", false));
  ASSERT_EQ(truncate(hive.c_str(), 65 << 20), 0);
  ASSERT_EQ(stat(hive.c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  EXPECT_FALSE(Registry::writeStringAt(win::HKEY_CURRENT_USER, key, u"Added", u"new"));
  ASSERT_EQ(stat(hive.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_size, 65 << 20);
  ASSERT_EQ(unlink(hive.c_str()), 0);

  // A named pipe in the hive's place is no hive: reads find nothing and
  // writes are refused, without waiting for a writer.
  ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0);
  EXPECT_FALSE(Registry::readStringAt(win::HKEY_CURRENT_USER, key, u"Kept", s));
  EXPECT_FALSE(Registry::writeStringAt(win::HKEY_CURRENT_USER, key, u"Added", u"new"));
  ASSERT_EQ(stat(hive.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
