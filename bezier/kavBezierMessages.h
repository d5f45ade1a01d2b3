// The Bezier Xtra's numbered messages and its throwers. The numbers and what
// each one formats are fixed; the wording is this Xtra's own.
#pragma once
#include "kav/kavErrors.h"

namespace kavBezier {

using kav::kavArg;
using kav::kavCException;
using kav::kavCInformation;
using kav::kavThrowBase;

struct kavBezierTable {
  static constexpr int32_t kMessageCount = 39;
  static constexpr int32_t kSuffixMessage = 2;
  static const char* Text(int32_t n);
};
using kavMsg = kav::kavMessages<kavBezierTable>;

// Message numbers.
enum : int32_t {
  kMsgInfoCaption = 0, kMsgErrorCaption = 1, kMsgHostCode = 2,
  kMsgNotNew = 9, kMsgReleased = 10, kMsgAfterError = 11,
  kMsgUnexpected = 12, kMsgUnknownMethod = 13, kMsgInterface = 14,
  kMsgDrop = 15, kMsgAppend = 16, kMsgPair = 17, kMsgNewList = 18, kMsgNewPropList = 19,
  kMsgNotList = 20, kMsgSymbol = 21, kMsgInteger = 22, kMsgResult = 23,
  kMsgText = 24, kMsgTextBack = 25, kMsgPoint = 26, kMsgVector = 27, kMsgVectorBack = 28,
  kMsgMakePoint = 29, kMsgMakeVector = 30, kMsgCount = 31,
  kMsgFileOpen = 32, kMsgFileEmpty = 33, kMsgFileEnds = 34, kMsgXMLSyntax = 35, kMsgXMLOther = 36,
  kMsgNodeKind = 37, kMsgShortSegment = 38,
};

// The most points one call may ask for or produce.
inline constexpr int32_t kMaxCurvePoints = 1000000;

[[noreturn]] inline void kavThrowException(int32_t hostCode, int32_t number, kavArg arg = {}) {
  kavMsg::kavThrowException(hostCode, number, arg);
}
[[noreturn]] inline void kavThrowInformation(int32_t number, kavArg arg = {}) {
  kavMsg::kavThrowInformation(number, arg);
}
inline char* kavGetMessage(int32_t number, char* buffer) { return kavMsg::kavGetMessage(number, buffer); }

}  // namespace kavBezier
