// Stand-ins of the ZIP library for tests: one answers version 1.0 (its load
// function must never run), one accepts the version and has no load function.
#include "siblings/QevSibling.h"
#include "siblings/SiblingText.h"

#include <cstdlib>

extern "C" {

__attribute__((visibility("default"))) void getVersionZip(QevBSTR* version) {
#ifdef FAKE_OLD_VERSION
  *version = qev::NewBSTR(u"1.0");
#else
  *version = qev::NewBSTR(u"1.1");
#endif
}

#ifdef FAKE_OLD_VERSION
__attribute__((visibility("default"))) const QevStream* loadZip(const char16_t*, const char16_t*, const char16_t*) {
  std::abort();
}
#endif

}  // extern "C"
