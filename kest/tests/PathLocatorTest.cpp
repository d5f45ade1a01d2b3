// The path locator: installation root, temporary folder, shell-folder
// locations and the DomainSettings search.
#include <sys/stat.h>

#include "KestTest.h"
#include "kest/File.h"
#include "kest/Registry.h"

using namespace kesttest;
using namespace Kest;

namespace {

// Asks getPathLocation for one location id after another and compares the answers with paths under
// the scratch folder. A test first arranges the surroundings: the module path, environment
// variables, folders that exist or not, and registry values. The answer follows them at once, so a
// test can change one thing between two calls and expect a different path for the same id. The
// DomainSettings search also depends on the global application name, which its test clears at the
// end.
class PathLocatorTest : public KestTest {
 protected:
  // mkdir -p comes first because touch cannot create a file in a missing folder; only then does
  // the new file become the current module.
  void Module(const std::string& relative) {
    testsupport::Run("mkdir -p \"$(dirname '" + (dir / relative) + "')\" && touch '" + (dir / relative) + "'");
    UseModule(dir / relative);
  }
};

TEST_F(PathLocatorTest, InstallationIsAboveAComponentsFolder) {
  // The folder matches when its path ends in "Components/", 11 characters, whatever the letter
  // case. "app/MyComponents/" therefore matches too, and the whole last folder is dropped: the
  // result is "app/", not "app/My".
  struct Case {
    const char* module;
    const char* installation;
  } cases[] = {
      {"app/Components/welcome", "app/"},
      {"app/components/welcome", "app/"},
      {"app/COMPONENTS/welcome", "app/"},
      {"app/MyComponents/welcome", "app/"},  // the test looks at the last 11 characters only
      {"app/bin/welcome", "app/bin/"},
  };
  for (const auto& c : cases) {
    Module(c.module);
    EXPECT_EQ(N(getPathLocation(LOCATION_DIR_INSTALLATION)), dir / c.installation) << c.module;
  }
  Module("app/Components/welcome");
  EXPECT_EQ(N(getPathLocation(LOCATION_FILE_MODULE)), dir / "app/Components/welcome");
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_PROGRAM)), dir / "app/Components/");
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_HELPDOCS)), dir / "app/HelpDocs/");
  EXPECT_EQ(N(getPathLocation(LOCATION_FILE_HELP)), dir / "app/HelpDocs/Tessarin.hlp");
  EXPECT_EQ(N(getPathLocation(LOCATION_FILE_STANDARDSETTINGS)), dir / "app/support/StandardSettings.txt");
}

TEST_F(PathLocatorTest, TemporaryFolderCandidates) {
  mkdir((dir / "temp").c_str(), 0700);
  mkdir((dir / "tmp2").c_str(), 0700);
  setenv("TEMP", (dir / "temp").c_str(), 1);
  setenv("TMP", (dir / "tmp2").c_str(), 1);
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_TEMP)), dir / "temp/");
  setenv("TEMP", (dir / "not-a-folder").c_str(), 1);  // TEMP unusable: TMP
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_TEMP)), dir / "tmp2/");
  unsetenv("TEMP");
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_TEMP)), dir / "tmp2/");
  unsetenv("TMP");
  // Neither set: the root's tmp, then var/tmp, the system folder's Temp and Tmp, the root itself.
  setenv("WINFOLDER_ROOT", (dir / "root").c_str(), 1);
  setenv("WINFOLDER_SYSTEM", (dir / "root/system").c_str(), 1);
  // The steps run from the weakest candidate to the strongest, and folders made earlier stay, so
  // each new folder must win over those before it: Temp over Tmp, then var/tmp, then tmp. In the
  // first step not even the root exists and the answer is empty.
  struct Step {
    const char* create;
    const char* expected;
  } steps[] = {{nullptr, ""}, {"root", "root/"}, {"root/system/Tmp", "root/system/Tmp/"},
               {"root/system/Temp", "root/system/Temp/"}, {"root/var/tmp", "root/var/tmp/"}, {"root/tmp", "root/tmp/"}};
  for (const auto& s : steps) {
    if (s.create) {
      ASSERT_TRUE(KestFile::RecursiveCreateDirectory(U(dir / s.create)));
    }
    EXPECT_EQ(N(getPathLocation(LOCATION_DIR_TEMP)), *s.expected ? dir / s.expected : "") << (s.create ? s.create : "none");
  }
  unsetenv("WINFOLDER_ROOT");
  unsetenv("WINFOLDER_SYSTEM");
  EXPECT_EQ(getPathLocation(LOCATION_DIR_TEMP), u"/tmp/");
}

TEST_F(PathLocatorTest, ShellFolderLocationsAndInvalidIds) {
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_USERCORVEXDATA)), dir / "appdata/Corvex/");
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_USERTESSARINDATA)), dir / "appdata/Tessarin/");
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_USERLOCALCORVEXDATA)), dir / "local/Corvex/");
  setenv("WINFOLDER_PROGRAM_FILES_COMMON", (dir / "common").c_str(), 1);
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_COMMONFILESCORVEX)), dir / "common/Corvex/");
  unsetenv("WINFOLDER_PROGRAM_FILES_COMMON");
  G_bAssertions = true;
  for (int id : {0, 19, 27, -1}) EXPECT_EQ(getPathLocation(id), u"") << id;
  EXPECT_EQ(boxes.size(), 6u);  // two checks fail for 0 and 19, one for each other id
  // A module path far beyond 260 characters is kept whole.
  std::string deep = "deep";
  while (deep.size() < 400) deep += "/abcdefghijklmnopqrstuvwxyz";
  // Each round adds 27 characters to the 4 of "deep", so the loop stops after 15 rounds at 4 + 15
  // * 27 = 409.
  Module(deep + "/welcome");
  EXPECT_EQ(N(getPathLocation(LOCATION_FILE_MODULE)), dir / (deep + "/welcome"));
}

TEST_F(PathLocatorTest, DomainSettingsSearch) {
  Module("root/app/Components/welcome");  // installation: root/app/
  G_sApplicationName = u"Welcome";
  G_bDiagnosticsOutput = true;  // traces go to standard output only
  testing::internal::CaptureStdout();
  // Neither candidate exists, yet a path comes back: the second one, two levels above root/app/,
  // with its ".." parts resolved.
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_DOMAINSETTINGS)), dir / "DomainSettings/");
  const std::string traced = testing::internal::GetCapturedStdout();
  EXPECT_NE(traced.find("Testing for DomainSettings: 0: \"" + dir.path() + "/root/app/../DomainSettings\", bFound = 0"),
            std::string::npos) << traced;
  EXPECT_NE(traced.find("Testing for DomainSettings: 1: \"" + dir.path() + "/root/app/../../DomainSettings\", bFound = 0"),
            std::string::npos) << traced;
  EXPECT_EQ(N(getPathLocation(LOCATION_FILE_DOMAINSETTINGS)), dir / "DomainSettings/DomainSettings.txt");

  ASSERT_TRUE(KestFile::RecursiveCreateDirectory(U(dir / "root/DomainSettings")));
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_DOMAINSETTINGS)), dir / "root/DomainSettings/");
  ASSERT_TRUE(KestFile::RecursiveCreateDirectory(U(dir / "shared")));
  // For Welcome this variable outranks the folder found beside the installation; for Postwarden,
  // tested next, the same variable is passed over.
  setenv("KEST_DOMAIN_SETTINGS_DIR", (dir / "shared").c_str(), 1);
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_DOMAINSETTINGS)), dir / "shared/");
  G_sApplicationName = u"Postwarden";
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_DOMAINSETTINGS)), dir / "root/DomainSettings/");
  // The administrator's value comes first.
  ASSERT_TRUE(KestFile::RecursiveCreateDirectory(U(dir / "admin")));
  const std::u16string key = u"Software\\Corvex\\Postwarden\\Remote Configurable";
  ASSERT_TRUE(Registry::writeStringAt(win::HKEY_LOCAL_MACHINE, key, u"Domain Settings", U(dir / "admin")));
  // The value takes effect through its stamp: an administrator value with no entry under Stamps is
  // not copied to the user.
  ASSERT_TRUE(Registry::writeStringAt(win::HKEY_LOCAL_MACHINE, key + u"\\Stamps", u"Domain Settings", u"1"));
  EXPECT_EQ(N(getPathLocation(LOCATION_DIR_DOMAINSETTINGS)), dir / "admin/");
  G_sApplicationName.clear();
}

}  // namespace
