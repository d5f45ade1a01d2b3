// Version blocks of files and of the running module, with cached lookups.
#include "kest/VersionBlock.h"

#include <atomic>
#include <cstring>

#include "kest/Diagnostics.h"
#include "kest/PathLocator.h"
#include "win/Unicode.h"

namespace Kest {

namespace {

// Atomic, so that calls of queryString on several threads are all counted.
std::atomic<unsigned long> g_queries{0};

// Splits two 32-bit halves into four words, the high word of each first: ms 0x00010002 and ls
// 0x00030004 give {1, 2, 3, 4}.
std::vector<uint16_t> Words(uint32_t ms, uint32_t ls) {
  return {uint16_t(ms >> 16), uint16_t(ms & 0xFFFF), uint16_t(ls >> 16), uint16_t(ls & 0xFFFF)};
}

}  // namespace

std::unique_ptr<VersionBuffer> CVersionBase::readVersionBuffer(const std::u16string& path) {
  if (path.empty()) return nullptr;
  auto block = win::GetFileVersionInfo(win::ToUtf8(path));
  if (!block) return nullptr;
  return std::make_unique<VersionBuffer>(std::move(*block));
}

bool CVersionBase::getTranslation(const VersionBuffer& buffer, uint16_t& language, uint16_t& codePage) {
  win::VersionValue v;
  // An empty value answers false here, before the assertion, so only a damaged size is reported.
  if (!win::VerQueryValue(buffer, u"\\VarFileInfo\\Translation", &v) || v.size == 0) return false;
  // A size that is no multiple of 4 is damaged: no translation.
  KEST_ASSERT(v.size % 4 == 0);
  if (v.size < 4 || v.size % 4 != 0) return false;
  // The bytes are put together low byte first, and only the first language and code page pair is
  // read. Bytes 09 04 B0 04 give language 0x0409 and code page 0x04B0.
  language = static_cast<uint16_t>(v.data[0] | (v.data[1] << 8));
  codePage = static_cast<uint16_t>(v.data[2] | (v.data[3] << 8));
  return true;
}

std::optional<win::VS_FIXEDFILEINFO> CVersionBase::getFixedFileInfo(const VersionBuffer& buffer) {
  win::VersionValue v;
  if (!win::VerQueryValue(buffer, u"\\", &v)) return std::nullopt;
  KEST_ASSERT(v.size == sizeof(win::VS_FIXEDFILEINFO));
  // Tested again after the assertion, so that the copy below reads exactly one whole structure.
  if (v.size != sizeof(win::VS_FIXEDFILEINFO)) return std::nullopt;
  win::VS_FIXEDFILEINFO info;
  // Copied rather than cast, because the bytes in the buffer need not be aligned for the
  // structure.
  std::memcpy(&info, v.data, sizeof info);
  return info;
}

bool CVersionBase::queryString(const std::u16string& key, const VersionBuffer& buffer, std::u16string& value) {
  // Counted before anything can fail, so unsuccessful queries count too. A getString answered from
  // its cache does not come here and leaves the count alone.
  ++g_queries;
  uint16_t language = 0, codePage = 0;
  if (!getTranslation(buffer, language, codePage)) return false;
  // Language 0x0409, code page 0x04B0 and key "FileVersion" give
  // "\StringFileInfo\040904B0\FileVersion". The four-digit padding matters, since the block's name
  // is matched as text.
  const std::u16string sub = Format(u"\\StringFileInfo\\%04hX%04hX\\%s", language, codePage, key);
  win::VersionValue v;
  if (!win::VerQueryValue(buffer, sub, &v)) return false;
  value = win::VersionText(v);
  return true;
}

std::vector<uint16_t> CVersionBase::getFileVersion(const VersionBuffer& buffer) {
  const auto info = getFixedFileInfo(buffer);
  return info ? Words(info->dwFileVersionMS, info->dwFileVersionLS) : std::vector<uint16_t>();
}

std::vector<uint16_t> CVersionBase::getProductVersion(const VersionBuffer& buffer) {
  const auto info = getFixedFileInfo(buffer);
  return info ? Words(info->dwProductVersionMS, info->dwProductVersionLS) : std::vector<uint16_t>();
}

unsigned long CVersionBase::queryCount() { return g_queries.load(); }

// m_bValid is computed from m_pVersionBuffer, so the buffer must stay declared before it in the
// class: members are initialised in the order of declaration.
CVersionBlockDynamic::CVersionBlockDynamic(const std::u16string& path)
    : m_pVersionBuffer(readVersionBuffer(path)), m_bValid(m_pVersionBuffer != nullptr) {}

CVersionBlockDynamic::~CVersionBlockDynamic() {
  if (m_bValid) KEST_ASSERT(m_pVersionBuffer != nullptr);
  m_cache.clear();
}

std::u16string CVersionBlockDynamic::getString(const std::u16string& key) {
  KEST_ASSERT(m_bValid);
  if (!m_bValid) return {};
  if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
  std::u16string value;
  // A key that is not found is not cached, so asking for it again runs the query again.
  if (!queryString(key, *m_pVersionBuffer, value)) return {};
  m_cache.emplace(key, value);
  return value;
}

std::vector<uint16_t> CVersionBlockDynamic::getFileVersion() const {
  // The qualified name picks the static function of the base class, which this member of the same
  // name hides.
  return m_bValid ? CVersionBase::getFileVersion(*m_pVersionBuffer) : std::vector<uint16_t>();
}

std::vector<uint16_t> CVersionBlockDynamic::getProductVersion() const {
  return m_bValid ? CVersionBase::getProductVersion(*m_pVersionBuffer) : std::vector<uint16_t>();
}

namespace {

struct OwnBlock {
  bool m_bInitialised = false;
  std::unique_ptr<VersionBuffer> buffer;
  bool preRelease = false;
  std::map<std::u16string, std::u16string> cache;
};

// The block is built on the first call, so it exists whenever any of the functions below asks for
// it.
OwnBlock& Own() {
  static OwnBlock block;
  return block;
}

}  // namespace

bool CVersionBlock::initialise() {
  OwnBlock& o = Own();
  KEST_ASSERT(!o.m_bInitialised);
  o.cache.clear();
  o.preRelease = false;
  o.buffer = CVersionBase::readVersionBuffer(getPathLocation(LOCATION_FILE_MODULE));
  // Without a buffer the block stays uninitialised with an empty cache, and initialise may be
  // called again.
  o.m_bInitialised = o.buffer != nullptr;
  if (!o.m_bInitialised) return false;
  const auto info = CVersionBase::getFixedFileInfo(*o.buffer);
  KEST_ASSERT(info.has_value());
  // A flag counts only when the mask declares it valid: the bit must be set in both the mask and
  // the flags. A block without fixed information is not a pre-release but still counts as
  // initialised.
  o.preRelease = info && (info->dwFileFlagsMask & info->dwFileFlags & win::VS_FF_PRERELEASE) != 0;
  return o.m_bInitialised;
}

void CVersionBlock::uninitialise() {
  OwnBlock& o = Own();
  KEST_ASSERT(o.m_bInitialised);
  // Puts all four fields back to their first state, so that initialise can follow. The cached
  // strings go with the buffer they were read from.
  o.buffer.reset();
  o.cache.clear();
  o.preRelease = false;
  o.m_bInitialised = false;
}

bool CVersionBlock::isInitialised() { return Own().m_bInitialised; }

bool CVersionBlock::isPreRelease() { return Own().preRelease; }

std::u16string CVersionBlock::getString(const std::u16string& key) {
  OwnBlock& o = Own();
  KEST_ASSERT(o.m_bInitialised);
  if (!o.m_bInitialised) return {};
  if (auto it = o.cache.find(key); it != o.cache.end()) return it->second;
  std::u16string value;
  if (!CVersionBase::queryString(key, *o.buffer, value)) return {};
  o.cache.emplace(key, value);
  return value;
}

}  // namespace Kest
