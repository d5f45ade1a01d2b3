// The HTTP sibling library: downloads one file over HTTP or HTTPS into
// memory, reporting the bytes received to the Xtra's progress callback.
#include "siblings/QevSibling.h"
#include "siblings/SiblingStream.h"
#include "siblings/SiblingText.h"

#include <curl/curl.h>

#include <climits>
#include <exception>
#include <utility>
#include <vector>

namespace {

// A workbook is far smaller; an address that streams without end is cut off.
constexpr size_t kMaxBytes = size_t(256) << 20;
constexpr long kTimeoutSeconds = 300;

QevProgress gProgress = nullptr;
qev::LoadedFile gFile;
int32_t gLastReported = -1;

// What a callback raised (running out of memory, or an error of the progress
// handler): it must not unwind through the transfer, which would leave its
// connection open; the transfer is stopped instead and the error raised again
// once it is cleaned up.
std::exception_ptr gRaised;

size_t Received(char* data, size_t size, size_t count, void*) {
  const size_t n = size * count;
  if (n > kMaxBytes - gFile.bytes.size()) return 0;  // aborts the transfer
  try {
    gFile.bytes.insert(gFile.bytes.end(), data, data + n);
  } catch (...) {
    gRaised = std::current_exception();
    return 0;
  }
  return n;
}

int Progress(void*, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  const int32_t v = now > INT32_MAX ? INT32_MAX : int32_t(now);
  if (gProgress && v != gLastReported) {
    gLastReported = v;
    try {
      gProgress(v);
    } catch (...) {
      gRaised = std::current_exception();
      return 1;  // aborts the transfer
    }
  }
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void getVersionHttp(QevBSTR* version) {
  if (version) *version = qev::NewBSTR(u"1.1");
}

__attribute__((visibility("default"))) void initHttp(QevProgress progress) { gProgress = progress; }

__attribute__((visibility("default"))) const QevStream* loadHttp(const char16_t* url) {
  gFile.Reset();
  gLastReported = -1;
  const std::string address = qev::Utf8OfUtf16(url);
  CURL* curl = curl_easy_init();
  if (!curl) return nullptr;
  // Only web addresses: an address from a script must not reach local files
  // or other protocols, also not through a redirect.
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Received);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  gRaised = nullptr;
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (gRaised) {
    gFile.Finish(false);
    std::rethrow_exception(std::exchange(gRaised, nullptr));
  }
  return gFile.Finish(rc == CURLE_OK);
}

}  // extern "C"
