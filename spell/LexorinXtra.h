// What the spell-check Xtra's entry points and its script class share:
// class identifiers, the method table text and the call operation.
#pragma once

#include "host/HostInterfaces.h"

namespace spell {

inline constexpr HostGuid kRegisterClassId =
    HOST_GUID(0x987656E3, 0x9838, 0x425F, 0x82, 0x33, 0xFF, 0xD5, 0x86, 0x7F, 0xB4, 0xFD);
inline constexpr HostGuid kScriptClassId =
    HOST_GUID(0x15D54A74, 0x3E9D, 0x4F37, 0xB1, 0xD7, 0x6B, 0xA6, 0x8A, 0x23, 0xD9, 0x1B);

// Both 32-bit words of every class-table record.
inline constexpr uint32_t kClassTableWord = 0x1000040;

// Registered under "msgTable": `new`, then the four global handlers.
extern const char kMsgTable[];

enum SpellMethod {
  kMethodNew = 0,
  kMethodCheckWord = 1,
  kMethodGetSuggestions = 2,
  kMethodFindAndReplace = 3,
  kMethodFindAndReplaceAll = 4,
};

// Runs one Lingo call of the script class; host services come from `callback`.
void InvokeSpellMethod(IHostCallback* callback, XtraCallInfo* call);

} // namespace spell
