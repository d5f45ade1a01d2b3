// The host application's information texts, read once per process at the
// first object creation, and what the framework derives from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dx {

struct TDXAppInfo {
    // Field 0 holds host text 1 (the run mode), field 1 text 0, fields 2 to 8
    // texts 2 to 8; field 5 is the host application's name.
    std::array<std::string, 9> Texts;

    const std::string& RunMode() const { return Texts[0]; }
    const std::string& ApplicationName() const { return Texts[5]; }
    bool IsAuthoring() const;    // run mode reads "AUTHOR" in any letter case
    bool IsAuthorware() const;   // application name reads "authorware" in any case
};

// Process-wide copy; empty until the first object is created.
const TDXAppInfo& AppInfo();
bool AppInfoRead();
// Fills the process copy (the create callback does this once).
void SetAppInfo(const TDXAppInfo& info);
void ClearAppInfo();

// True once the host said it runs in authoring mode; false before the first
// object is created.
bool IsAuthoringMode();

} // namespace dx
