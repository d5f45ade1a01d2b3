// Conversions to Windows code pages through ICU: the text is composed (NFC),
// marks left without a composed form are dropped, then each character is
// mapped without best-fit guesses.
#include "qevxls/AnsiText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "platform/win/CodePage.h"
#include "platform/win/Module.h"

namespace qev {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Code pages Windows refuses with these flags; the UTF-16 and UTF-32 pages
// are not conversion targets at all.
bool RefusesFlags(unsigned cp) {
  return cp == 65000 || cp == 65001 || cp == 42 || cp == 54936 || (cp >= 50220 && cp <= 50229) || cp == 52936 ||
         (cp >= 57002 && cp <= 57011) || cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001;
}

// The four aliases name the process's pages: ANSI (0 and the thread's, 3),
// OEM (1) and Mac (2). The OEM and Mac pages are those of the US-English
// settings the platform layer defaults to.
unsigned ResolveAlias(unsigned cp) {
  switch (cp) {
    case 0:
    case 3:
      return win::AnsiCodePage();
    case 1:
      return 437;
    case 2:
      return 10000;
    default:
      return cp;
  }
}

Converter Open(unsigned cp) {
  const std::string n = std::to_string(cp);
  for (const std::string& name : {"windows-" + n, "ibm-" + n, "cp" + n}) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &err);
    if (U_SUCCESS(err) && c) return Converter(c);
  }
  return nullptr;
}

// ICU keeps its tables for the life of the process and frees them only on a
// process-wide clean-up, which would pull them from under any other user of
// ICU in the host. So the library stays loaded once we have used it, and its
// tables stay reachable instead of being lost with an unloaded library.
void KeepIcuLoaded() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  win::PinModule(reinterpret_cast<const void*>(&ucnv_open));
}

}  // namespace

std::string WideToCodePage(const std::u16string& text, unsigned codePage) {
  const unsigned cp = ResolveAlias(codePage & 0xFFFF);
  if (RefusesFlags(cp)) return "";
  KeepIcuLoaded();
  Converter cnv = Open(cp);
  if (!cnv) return "";
  if (text.empty()) return "";
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err)) return "";
  icu::UnicodeString composed = nfc->normalize(icu::UnicodeString(false, text.data(), int32_t(text.size())), err);
  if (U_FAILURE(err)) return "";
  // Marks that found no composed form are dropped rather than written as
  // default characters; a mark at the very start has no base and stays.
  icu::UnicodeString kept;
  for (int32_t i = 0; i < composed.length();) {
    const UChar32 c = composed.char32At(i);
    const int32_t width = U16_LENGTH(c);
    if (!(i > 0 && u_charType(c) == U_NON_SPACING_MARK)) kept.append(c);
    i += width;
  }
  ucnv_setFallback(cnv.get(), false);
  char sub = '?';
  ucnv_setSubstChars(cnv.get(), &sub, 1, &err);
  err = U_ZERO_ERROR;
  std::string out(size_t(kept.length()) * 4 + 16, '\0');
  const int32_t n = ucnv_fromUChars(cnv.get(), out.data(), int32_t(out.size()), kept.getBuffer(), kept.length(), &err);
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return "";
  out.resize(size_t(n));
  return out;
}

}  // namespace qev
