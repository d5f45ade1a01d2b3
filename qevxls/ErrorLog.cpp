// Error log lines and the error message box.
#include "qevxls/ErrorLog.h"

#include "qevxls/DateTimeText.h"

#include "platform/ui/MessageBox.h"
#include "platform/win/CodePage.h"
#include "platform/win/Unicode.h"

#include <cstdio>
#include <ctime>

namespace qev {

namespace {
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
}

void ShowErrorBox(const std::string& message) { ui::MessageBox(message, "Error", ui::MB_OK | MB_SYSTEMMODAL); }

void (*OnDateTimeFormatsChanged)() = nullptr;

void LogErrorLine(const std::string& logFile, const std::string& message) {
  TDateTimeSettings& s = DateTimeSettings();
  s.ShortDateFormat = "mm.dd.yyyy";
  s.LongTimeFormat = "hh:mm:ss";
  if (OnDateTimeFormatsChanged) OnDateTimeFormatsChanged();
  if (logFile.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  double serial = 0;
  double time = 0;
  if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, serial)) return;
  TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0, time);
  const std::string line = FormatDateTime("", serial + time, s) + "\t" + message + "\r\n";
  // Binary append: the bytes as they are, no byte-order mark, lines only ever added.
  // Lingo paths are code-page text; the file system takes UTF-8.
  const std::string path = win::ToUtf8(win::MultiByteToWide(logFile));
  if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

}  // namespace qev
