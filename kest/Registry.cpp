// Typed registry reads and writes, and the stamp-driven copy of
// administrator values from the machine hive to the user's.
#include "kest/Registry.h"

#include "kest/Diagnostics.h"
#include "kest/Library.h"

namespace Kest {
namespace Registry {

namespace {

using namespace win;

// The value's bytes when it has one of the wanted types.
bool Query(HKEY key, const std::u16string& name, std::initializer_list<DWORD> types, std::vector<uint8_t>& data) {
  // Another process may change the value between the size and the read.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD type = 0, size = 0;
    // The null buffer asks only for type and size, so a value of the wrong type is refused before
    // anything is read.
    if (RegQueryValueEx(key, name, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    bool wanted = false;
    for (DWORD t : types) wanted = wanted || t == type;
    if (!wanted) return false;
    data.resize(size);
    const LONG r = RegQueryValueEx(key, name, &type, data.data(), &size);
    // The value grew since its size was asked, so the next round starts again with the new size.
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) return false;
    // The second call reports the type anew, and the value may have been replaced by one of
    // another type in between.
    wanted = false;
    for (DWORD t : types) wanted = wanted || t == type;
    // The value may also have shrunk; this cuts the buffer to the bytes really read.
    data.resize(size);
    return wanted;
  }
  // The value outgrew its buffer three times in a row, which counts as a failed read.
  return false;
}

// Joins two bytes, low one first: 0x41 0x00 gives "A". The caller keeps i below d.size() / 2.
char16_t Unit(const std::vector<uint8_t>& d, size_t i) { return static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8)); }

}  // namespace

// On success the caller owns the key and must close it; on failure the caller's variable is left
// as it was. With create the key is opened for writing, otherwise for reading, so a missing key is
// created only on the write path.
bool openKey(HKEY root, const std::u16string& path, bool create, HKEY& key) {
  HKEY opened = nullptr;
  // Hive files are created private to the user; that stands for the empty
  // security descriptor of a new key.
  const LONG r = create ? RegCreateKeyEx(root, path, KEY_WRITE, &opened) : RegOpenKeyEx(root, path, KEY_READ, &opened);
  if (r != ERROR_SUCCESS) return false;
  key = opened;
  return true;
}

bool closeKey(HKEY key) { return RegCloseKey(key) == ERROR_SUCCESS; }

bool readDWORD(HKEY key, const std::u16string& name, DWORD& value) {
  std::vector<uint8_t> d;
  // A REG_DWORD whose data are not exactly four bytes is refused, which also keeps the indexing
  // below in range.
  if (!Query(key, name, {REG_DWORD}, d) || d.size() != 4) return false;
  // Low byte first: 01 02 00 00 gives 0x0201, or 513. The top byte is widened to DWORD before the
  // shift so that it cannot run into the sign bit of an int.
  value = d[0] | (d[1] << 8) | (d[2] << 16) | (DWORD(d[3]) << 24);
  return true;
}

bool readBool(HKEY key, const std::u16string& name, bool& value) {
  DWORD v = 0;
  if (!readDWORD(key, name, v)) return false;
  // Only 1 is true. Any other number, such as 2, reads successfully as false.
  value = v == 1;
  return true;
}

bool readString(HKEY key, const std::u16string& name, std::u16string& value) {
  std::vector<uint8_t> d;
  if (!Query(key, name, {REG_SZ, REG_EXPAND_SZ}, d)) return false;
  // Stored data need not end with its NUL: the size bounds the text.
  std::u16string text;
  // Stops at the first NUL or at the end of the data, and ignores an odd last byte. A
  // REG_EXPAND_SZ text is returned with its variables unexpanded.
  for (size_t i = 0; i < d.size() / 2 && Unit(d, i); ++i) text += Unit(d, i);
  value = std::move(text);
  return true;
}

// Splits the data at each NUL: "a", NUL, "b", NUL, NUL gives the two entries "a" and "b". The
// caller's list is replaced only when the read succeeds.
bool readMultiString(HKEY key, const std::u16string& name, std::vector<std::u16string>& value) {
  std::vector<uint8_t> d;
  if (!Query(key, name, {REG_MULTI_SZ}, d)) return false;
  std::vector<std::u16string> list;
  std::u16string current;
  for (size_t i = 0; i < d.size() / 2; ++i) {
    const char16_t c = Unit(d, i);
    if (c) {
      current += c;
      continue;
    }
    if (current.empty()) break;  // the second NUL ends the list
    list.push_back(std::move(current));
    current.clear();
  }
  // Data that end without a NUL still keep their last entry.
  if (!current.empty()) list.push_back(std::move(current));
  value = std::move(list);
  return true;
}

bool writeString(HKEY key, const std::u16string& name, const std::u16string& text, DWORD type) {
  std::vector<uint8_t> d;
  // Two bytes for each unit and for the closing NUL, so "ab" takes 6 bytes; the stored size
  // includes that NUL.
  d.reserve(2 * (text.size() + 1));
  for (char16_t c : text) {
    d.push_back(static_cast<uint8_t>(c));
    d.push_back(static_cast<uint8_t>(c >> 8));
  }
  d.push_back(0);
  d.push_back(0);
  return RegSetValueEx(key, name, type, d.data(), static_cast<DWORD>(d.size())) == ERROR_SUCCESS;
}

// The type is stored as given while the data are always four bytes. readDWORD() finds the value
// again only when the type is REG_DWORD.
bool writeDWORD(HKEY key, const std::u16string& name, DWORD value, DWORD type) {
  KEST_ASSERT(name.empty() ? (type == REG_SZ) : true);
  const uint8_t d[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return RegSetValueEx(key, name, type, d, 4) == ERROR_SUCCESS;
}

// The functions ending in "At" open the key, do one operation and close it again. A missing key
// and a missing value both come back as false.
bool readDWORDAt(HKEY root, const std::u16string& path, const std::u16string& name, DWORD& value) {
  HKEY key = nullptr;
  if (!openKey(root, path, false, key)) return false;
  const bool ok = readDWORD(key, name, value);
  RegCloseKey(key);
  return ok;
}

bool readStringAt(HKEY root, const std::u16string& path, const std::u16string& name, std::u16string& value) {
  HKEY key = nullptr;
  if (!openKey(root, path, false, key)) return false;
  const bool ok = readString(key, name, value);
  RegCloseKey(key);
  return ok;
}

bool readMultiStringAt(HKEY root, const std::u16string& path, const std::u16string& name, std::vector<std::u16string>& value) {
  HKEY key = nullptr;
  if (!openKey(root, path, false, key)) return false;
  const bool ok = readMultiString(key, name, value);
  KEST_VERIFY(RegCloseKey(key) == ERROR_SUCCESS);
  return ok;
}

// Creates the key when it does not exist yet, unlike the reading functions.
bool writeStringAt(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text) {
  HKEY key = nullptr;
  if (!openKey(root, path, true, key)) return false;
  const bool ok = writeString(key, name, text, REG_SZ);
  KEST_VERIFY(RegCloseKey(key) == ERROR_SUCCESS);
  return ok;
}

// The user's hive gives the answer; the machine hive only feeds it when its stamp differs. With
// machine stamp "7" and user stamp "6" the value and stamp are copied; on the next call they
// match, and a value the user has changed since then stays until the administrator sets another
// stamp.
bool readRemoteConfigurable(const std::u16string& name, const std::u16string& product, std::u16string& value) {
  const std::u16string key = getRemoteConfigurableKey(product);
  const std::u16string stamps = key + u"\\Stamps";
  std::u16string machineStamp, machineValue;
  // Both the stamp and the value must exist in the machine hive; with either missing, the user's
  // value is left alone.
  if (readStringAt(HKEY_LOCAL_MACHINE, stamps, name, machineStamp) &&
      readStringAt(HKEY_LOCAL_MACHINE, key, name, machineValue)) {
    std::u16string userStamp;
    // Stamps compare exactly: a change of letter case is a new stamp.
    if (!readStringAt(HKEY_CURRENT_USER, stamps, name, userStamp) || userStamp != machineStamp) {
      // The value goes before the stamp: if the process ends between the two writes, the old stamp
      // remains and the next call copies again.
      writeStringAt(HKEY_CURRENT_USER, key, name, machineValue);
      writeStringAt(HKEY_CURRENT_USER, stamps, name, machineStamp);
    }
  }
  // Runs whether or not anything was copied, so a value present only in the user's hive is found
  // too.
  return readStringAt(HKEY_CURRENT_USER, key, name, value);
}

}  // namespace Registry
}  // namespace Kest
