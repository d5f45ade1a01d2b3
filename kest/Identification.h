// Installation identification: the product an installation folder belongs
// to, from the version block of its "application.ivx" or first "*.ivx" file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Kest {
namespace Installation {

// Holds the identity of one installation as a snapshot: the constructor finds the file and fills
// the fields, and the public getters only read them afterwards. Check isValid() before using
// product data, since a failed read leaves it at its defaults. The string and vector getters
// return references into the object, which must outlive them.
class CIdentification {
 public:
  // Derived from the block's SpecialBuild text; RELEASE_FINAL stands for the text "Release".
  enum ReleaseState { RELEASE_UNKNOWN = 0, RELEASE_DEVELOPMENT = 1, RELEASE_ALPHA = 2, RELEASE_BETA = 3,
                      RELEASE_CANDIDATE = 4, RELEASE_FINAL = 5 };
  // Derived from the block's PrivateBuild text.
  enum Edition { EDITION_UNKNOWN = 0, EDITION_INTERNAL = 1, EDITION_EXTERNAL = 2, EDITION_TUTORIX = 3 };

  // An empty path identifies the running module's own folder.
  explicit CIdentification(const std::u16string& path);
  virtual ~CIdentification() = default;

  bool isValid() const { return m_bValid; }
  const std::u16string& getProductName() const;

  const std::u16string& getModulePath() const { return m_sModulePath; }
  const std::u16string& getFolder() const { return m_sFolder; }
  // May be set although isValid() is false, when a file was found but its version block could not
  // be read.
  const std::u16string& getIdentificationFile() const { return m_sIdentificationFile; }
  // Tells a file named "application.ivx", in any letter case, from the first other "*.ivx" file.
  bool isApplicationFile() const { return m_bApplicationFile; }
  const std::u16string& getProductVersion() const { return m_sProductVersion; }
  const std::u16string& getVersionLabel() const { return m_sVersionLabel; }
  const std::u16string& getSpecialBuild() const { return m_sSpecialBuild; }
  const std::u16string& getPrivateBuild() const { return m_sPrivateBuild; }
  int getReleaseState() const { return m_eReleaseState; }
  int getEdition() const { return m_eEdition; }
  const std::vector<uint16_t>& getFileVersion() const { return m_vFileVersion; }
  // The numeric form; getProductVersion() returns the block's own string, which is read
  // separately.
  const std::vector<uint16_t>& getProductVersionNumber() const { return m_vProductVersion; }

 private:
  bool m_bValid = false;
  std::u16string m_sModulePath;
  std::u16string m_sFolder;
  std::u16string m_sIdentificationFile;
  bool m_bApplicationFile = false;
  std::u16string m_sProductName;
  std::u16string m_sProductVersion;
  std::u16string m_sVersionLabel;
  std::u16string m_sSpecialBuild;
  std::u16string m_sPrivateBuild;
  int m_eReleaseState = RELEASE_UNKNOWN;
  int m_eEdition = EDITION_UNKNOWN;
  std::vector<uint16_t> m_vFileVersion;
  std::vector<uint16_t> m_vProductVersion;
};

}  // namespace Installation
}  // namespace Kest
