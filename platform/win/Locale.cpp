// The process's locale settings behind a lock.
#include "win/Locale.h"

#include <mutex>

namespace win {

namespace {
std::mutex g_mutex;
LocaleSettings& Current() {
  static LocaleSettings settings;
  return settings;
}
}  // namespace

LocaleSettings GetLocaleSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Current();
}

void SetLocaleSettings(const LocaleSettings& settings) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Current() = settings;
}

void ResetLocaleSettings() { SetLocaleSettings(LocaleSettings()); }

}  // namespace win
