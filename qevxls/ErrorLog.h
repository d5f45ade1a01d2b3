// The error log line and the error box of the Lingo object, apart from the
// workbook so that they also serve an Xtra built without it.
#pragma once

#include <string>

namespace qev {

// Sets the Xtra-wide short date and long time formats to "mm.dd.yyyy" and
// "hh:mm:ss" (they stay so), then appends the current local time, a tab, the
// message and CR LF to the file, creating it when missing. Failures are ignored.
void LogErrorLine(const std::string& logFile, const std::string& message);
// Called after the line's change of the formats, for other holders of them.
extern void (*OnDateTimeFormatsChanged)();
void ShowErrorBox(const std::string& message);

}  // namespace qev
