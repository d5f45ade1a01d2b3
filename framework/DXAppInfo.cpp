// Process-wide host application information.
#include "framework/DXAppInfo.h"

#include "framework/DXText.h"

namespace dx {

namespace {
TDXAppInfo gAppInfo;
bool gAppInfoRead = false;
} // namespace

bool TDXAppInfo::IsAuthoring() const { return SameTextAscii(RunMode(), "AUTHOR"); }
bool TDXAppInfo::IsAuthorware() const { return SameTextAscii(ApplicationName(), "authorware"); }

const TDXAppInfo& AppInfo() { return gAppInfo; }
bool AppInfoRead() { return gAppInfoRead; }

void SetAppInfo(const TDXAppInfo& info) {
    gAppInfo = info;
    gAppInfoRead = true;
}

void ClearAppInfo() {
    gAppInfo = TDXAppInfo{};
    gAppInfoRead = false;
}

bool IsAuthoringMode() { return gAppInfoRead && gAppInfo.IsAuthoring(); }

} // namespace dx
