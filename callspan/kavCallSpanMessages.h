// The DLL-call Xtra's numbered messages and its throwers.
#pragma once
#include "kav/kavErrors.h"

namespace callspan {

using kav::kavArg;
using kav::kavCBugTrap;
using kav::kavCException;
using kav::kavCInformation;
using kav::kavThrowBase;

struct kavCallSpanTable {
  static constexpr int32_t kMessageCount = 123;
  static constexpr int32_t kSuffixMessage = 11;
  static const char* Text(int32_t n);
};
using kavMsg = kav::kavMessages<kavCallSpanTable>;

// Message numbers with a role of their own.
enum : int32_t {
  kMsgInfoCaption = 1, kMsgErrorCaption = 2, kMsgBugCaption = 3, kMsgLastErrorCaption = 4,
  kMsgDecoratedName = 6,
  kMsgStatusWorking = 13, kMsgStatusReleased = 14, kMsgStatusReady = 15,
  kMsgStatusDllLoaded = 16, kMsgStatusError = 17,
  kMsgMediaProperty = 18, kMsgMediaFormat = 19, kMsgMemberType = 20,
  // Memory at an address from outside (Lingo, a foreign function) that is
  // not there or not writable; the argument is the address.
  kMsgUnreadable = 61, kMsgUnwritable = 62,
};

[[noreturn]] inline void kavThrowException(int32_t hostCode, int32_t number, kavArg arg = {}) {
  kavMsg::kavThrowException(hostCode, number, arg);
}
[[noreturn]] inline void kavThrowInformation(int32_t number, kavArg arg = {}) {
  kavMsg::kavThrowInformation(number, arg);
}
[[noreturn]] inline void kavThrowBugTrap(int32_t number, kavArg arg = {}) {
  kavMsg::kavThrowBugTrap(number, arg);
}
inline char* kavGetMessage(int32_t number, char* buffer) { return kavMsg::kavGetMessage(number, buffer); }

}  // namespace callspan
