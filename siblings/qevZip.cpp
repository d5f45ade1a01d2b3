// The ZIP sibling library: reads one member of an archive into memory,
// decrypting it with the password when the member is encrypted.
#include "siblings/QevSibling.h"
#include "siblings/SiblingStream.h"
#include "siblings/SiblingText.h"

#include <zip.h>

#include <vector>

namespace {

// Members are read only up to this size, whatever the archive claims.
constexpr zip_uint64_t kMaxBytes = zip_uint64_t(256) << 20;

qev::LoadedFile gFile;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void getVersionZip(QevBSTR* version) {
  if (version) *version = qev::NewBSTR(u"1.1");
}

__attribute__((visibility("default"))) const QevStream* loadZip(const char16_t* zipFile, const char16_t* password,
                                                                const char16_t* file) {
  gFile.Reset();
  const std::string zipName = qev::Utf8OfUtf16(zipFile);
  const std::string pw = qev::Utf8OfUtf16(password);
  const std::string memberName = qev::Utf8OfUtf16(file);
  int error = 0;
  zip_t* archive = zip_open(zipName.c_str(), ZIP_RDONLY, &error);
  if (!archive) return nullptr;
  // Closed also when the copy runs out of memory.
  struct Discard {
    zip_t* archive;
    ~Discard() { zip_discard(archive); }
  } discard{archive};
  zip_file_t* member = zip_fopen_encrypted(archive, memberName.c_str(), 0, pw.empty() ? nullptr : pw.c_str());
  bool ok = member != nullptr;
  if (ok) {
    uint8_t buffer[65536];
    try {
      for (;;) {
        const zip_int64_t n = zip_fread(member, buffer, sizeof buffer);
        if (n < 0 || gFile.bytes.size() + zip_uint64_t(n) > kMaxBytes) {
          ok = false;
          break;
        }
        if (n == 0) break;
        gFile.bytes.insert(gFile.bytes.end(), buffer, buffer + n);
      }
    } catch (...) {
      zip_fclose(member);
      gFile.Finish(false);
      throw;
    }
    // A wrong password or a damaged member shows as a failed checksum on close.
    if (zip_fclose(member) != 0) ok = false;
  }
  return gFile.Finish(ok);
}

}  // extern "C"
