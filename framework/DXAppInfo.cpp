// Process-wide host application information.
#include "framework/DXAppInfo.h"

#include "framework/DXText.h"

namespace dx {

namespace {
// On the heap for the same reason as the registry rows: cleared by the
// library end, which must not meet an already destroyed object.
TDXAppInfo* gAppInfo = nullptr;
const TDXAppInfo kNoAppInfo{};
} // namespace

bool TDXAppInfo::IsAuthoring() const { return SameTextAscii(RunMode(), "AUTHOR"); }
bool TDXAppInfo::IsAuthorware() const { return SameTextAscii(ApplicationName(), "authorware"); }

const TDXAppInfo& AppInfo() { return gAppInfo ? *gAppInfo : kNoAppInfo; }
bool AppInfoRead() { return gAppInfo != nullptr; }

void SetAppInfo(const TDXAppInfo& info) {
    if (gAppInfo) *gAppInfo = info;
    else gAppInfo = new TDXAppInfo(info);
}

void ClearAppInfo() {
    delete gAppInfo;
    gAppInfo = nullptr;
}

bool IsAuthoringMode() { return gAppInfo && gAppInfo->IsAuthoring(); }

} // namespace dx
