// Identification of an installation from its ".ivx" file.
#include "kest/Identification.h"

#include "kest/Diagnostics.h"
#include "kest/File.h"
#include "kest/PathLocator.h"
#include "kest/VersionBlock.h"
#include "win/Unicode.h"

namespace Kest {
namespace Installation {

namespace {

// Builds a product's identity from the version block of an ".ivx" file lying beside a module. The
// constructor does all the reading: module path to folder, folder to file, file to version block,
// block to fields. The helpers before it turn block entries into text or enum values, and a
// version number becomes text only when it has exactly four parts. With an empty path the module
// comes from the path locator, so the module handle must be set before then.
std::u16string VersionText(const std::vector<uint16_t>& v) {
  return v.size() == 4 ? Format(u"%d.%d.%d.%d", v[0], v[1], v[2], v[3]) : std::u16string();
}

// The whole string must match, letter case included: "Beta" gives RELEASE_BETA, "beta" gives
// RELEASE_UNKNOWN. Because no prefix is compared, "Release Candidate" cannot be taken for
// "Release" and the table order does not matter.
int ReleaseStateOf(const std::u16string& special) {
  static const std::pair<const char16_t*, int> kTable[] = {
      {u"Development", CIdentification::RELEASE_DEVELOPMENT}, {u"Alpha", CIdentification::RELEASE_ALPHA},
      {u"Beta", CIdentification::RELEASE_BETA},               {u"Release Candidate", CIdentification::RELEASE_CANDIDATE},
      {u"Release", CIdentification::RELEASE_FINAL}};
  for (const auto& [text, state] : kTable)
    if (special == text) return state;
  return CIdentification::RELEASE_UNKNOWN;
}

// Matches exactly as well; an absent or different text gives EDITION_UNKNOWN.
int EditionOf(const std::u16string& privateBuild) {
  if (privateBuild == u"int") return CIdentification::EDITION_INTERNAL;
  if (privateBuild == u"ext") return CIdentification::EDITION_EXTERNAL;
  if (privateBuild == u"tutorix") return CIdentification::EDITION_TUTORIX;
  return CIdentification::EDITION_UNKNOWN;
}

}  // namespace

CIdentification::CIdentification(const std::u16string& path) {
  // The path is an argument of the inner text, never a format of its own.
  traceFormat(u"Kest::Installation::CIdentification::CIdentification(%s)\n", Format(u"Module=\"%s\"", path));
  m_sModulePath = path.empty() ? getPathLocation(LOCATION_FILE_MODULE) : path;
  m_sFolder = KestFile::GetFolder(m_sModulePath);

  // "application.ivx" in any letter case, as the Windows file system finds it.
  const std::u16string application = m_sFolder + u"application.ivx";
  // With no module path the folder is empty too, and the search below would run on a bare "*.ivx"
  // pattern.
  if (m_sModulePath.empty()) {
    // No module file: nothing to look beside.
  } else if (KestFile::FileExists(application)) {
    m_sIdentificationFile = application;
    m_bApplicationFile = true;
  } else {
    // On a file system that tells letter case apart, the direct check misses a name such as
    // "Application.IVX", so the folder is listed and names are compared without case.
    const std::vector<std::u16string> found = KestFile::FindFiles(m_sFolder + u"*.ivx");
    for (const auto& f : found) {
      if (KestFile::FileExists(f) && win::EqualsNoCase(KestFile::GetFileName(f), u"application.ivx")) {
        m_sIdentificationFile = f;
        m_bApplicationFile = true;
        break;
      }
    }
    // Else the first one; a folder of such a name is no identification file.
    for (const auto& f : found) {
      // Stops at once when the loop above already chose a file, so a plain "*.ivx" never replaces
      // the application file.
      if (!m_sIdentificationFile.empty()) break;
      if (KestFile::FileExists(f)) m_sIdentificationFile = f;
    }
  }
  traceFormat(u"** sIVX = \"%s\"\n", m_sIdentificationFile);

  CVersionBlockDynamic block(m_sIdentificationFile);
  m_bValid = block.isValid();
  // An invalid object keeps its paths and file name, but product texts and numbers stay empty and
  // both states stay unknown.
  if (!m_bValid) return;

  // Only the application file names its product in the block; any other ".vx"-style match with the
  // "*.ivx" pattern is named by its file title.
  m_sProductName = m_bApplicationFile ? block.getString(u"ProductName") : KestFile::GetFileTitle(m_sIdentificationFile);
  KEST_ASSERT(!m_sProductName.empty());
  traceFormat(u"** ProductName = \"%s\"\n", m_sProductName);
  m_sProductVersion = block.getString(u"ProductVersion");
  KEST_ASSERT(!m_sProductVersion.empty());
  traceFormat(u"** ProductVersion (String) = \"%s\"\n", m_sProductVersion);
  m_vProductVersion = block.getProductVersion();
  KEST_ASSERT(m_vProductVersion.size() == 4);
  traceFormat(u"** ProductVersion (Number) = %s\n", VersionText(m_vProductVersion));
  m_vFileVersion = block.getFileVersion();
  KEST_ASSERT(m_vFileVersion.size() == 4);
  traceFormat(u"** FileVersion (Number) = %s\n", VersionText(m_vFileVersion));
  // Two parts are enough here: {5, 2, 1, 300} gives the label "5.2".
  if (m_vProductVersion.size() >= 2) m_sVersionLabel = Format(u"%hu.%hu", m_vProductVersion[0], m_vProductVersion[1]);
  traceFormat(u"** VersionLabel (String) = \"%s\"\n", m_sVersionLabel);
  m_sPrivateBuild = block.getString(u"PrivateBuild");
  traceFormat(u"** PrivateBuild (String) = \"%s\"\n", m_sPrivateBuild);
  m_sSpecialBuild = block.getString(u"SpecialBuild");
  traceFormat(u"** SpecialBuild (String) = \"%s\"\n", m_sSpecialBuild);
  m_eReleaseState = ReleaseStateOf(m_sSpecialBuild);
  m_eEdition = EditionOf(m_sPrivateBuild);
}

// The name is empty on an invalid object, so callers ask isValid() first, as getApplicationID()
// does.
const std::u16string& CIdentification::getProductName() const {
  KEST_ASSERT(isValid());
  return m_sProductName;
}

}  // namespace Installation
}  // namespace Kest
