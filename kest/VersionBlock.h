// Version blocks: operations on a raw version buffer, the cached block of
// any file, and the one block of the running module read at start-up.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/VersionResource.h"

namespace Kest {

using VersionBuffer = std::vector<uint8_t>;

class CVersionBase {
 public:
  // The file's whole version resource, or null.
  static std::unique_ptr<VersionBuffer> readVersionBuffer(const std::u16string& path);
  static bool getTranslation(const VersionBuffer& buffer, uint16_t& language, uint16_t& codePage);
  static std::optional<win::VS_FIXEDFILEINFO> getFixedFileInfo(const VersionBuffer& buffer);
  // The string under the first translation, bounded by its node.
  static bool queryString(const std::u16string& key, const VersionBuffer& buffer, std::u16string& value);
  // Four words, major first; empty without fixed information.
  static std::vector<uint16_t> getFileVersion(const VersionBuffer& buffer);
  static std::vector<uint16_t> getProductVersion(const VersionBuffer& buffer);

  // How many times queryString has run in this process (for tests).
  static unsigned long queryCount();
};

class CVersionBlockDynamic : public CVersionBase {
 public:
  explicit CVersionBlockDynamic(const std::u16string& path);
  virtual ~CVersionBlockDynamic();
  bool isValid() const { return m_bValid; }
  // Empty when not found (and for an invalid block).
  std::u16string getString(const std::u16string& key);
  std::vector<uint16_t> getFileVersion() const;
  std::vector<uint16_t> getProductVersion() const;

 private:
  std::unique_ptr<VersionBuffer> m_pVersionBuffer;
  bool m_bValid = false;
  std::map<std::u16string, std::u16string> m_cache;
};

class CVersionBlock {
 public:
  static bool initialise();
  static void uninitialise();
  static bool isInitialised();
  static bool isPreRelease();
  static std::u16string getString(const std::u16string& key);
};

}  // namespace Kest
