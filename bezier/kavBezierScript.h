// The Bezier Xtra's script object: its instance record, status rules, method
// table and the framework policy that ties them to the shared Xtra framework.
#pragma once
#include <cstdint>
#include <string>

#include "host/HostInterfaces.h"
#include "kav/kavFramework.h"
#include "kavBezierMessages.h"

namespace kavBezier {

// Instance status.
enum : int32_t { kStatusCreated = 0, kStatusReleased = 1, kStatusReady = 2, kStatusError = 3 };

// Method numbers, in method-table order.
enum : int32_t {
  kMethodNew = 0, kMethodForget, kMethodRelease, kMethodGet2D, kMethodGet3D, kMethodGet2DOffset,
  kMethodGet3DOffset, kMethodGet3DFromXML, kMethodReadXML, kMethodReadXMLLinear, kMethodCount
};

HOST_GUID_CONST HostGuid CLSID_kavCRegister =
    HOST_GUID(0x7777EC1D, 0xD1E5, 0x4F58, 0x9C, 0x05, 0xEC, 0xD2, 0x67, 0x60, 0xA0, 0x01);
HOST_GUID_CONST HostGuid CLSID_kavCScript =
    HOST_GUID(0x7777A3DD, 0x532F, 0x46B0, 0xB7, 0x22, 0x2F, 0x71, 0x04, 0x1E, 0x25, 0x4A);

struct kavBezierInstance {
  IHostVectorValue* vector = nullptr;
  IMoaMmValue* value = nullptr;
  IMoaMmList* list = nullptr;
  IHostNotifier* notifier = nullptr;
  IHostAppInfo* appInfo = nullptr;
  XtraCallInfo* call = nullptr;
  HostValue nameValue{};  // #name and #data while a curve file is read as a tree
  HostValue dataValue{};
  HostSymbol nameSymbol = 0;
  HostSymbol dataSymbol = 0;
  int32_t status = kStatusCreated;
  // A second reference to the value interface, kept from creation until
  // destruction, so that results can be set in every status (a released
  // instance still answers its notices with a result).
  IMoaMmValue* resultValue = nullptr;
  IHostCallback* callback = nullptr;  // the host's, borrowed; `new` queries through it
};

// The "msgTable" text.
std::string kavBezierMethodTable();

// This Xtra's differences from the framework's defaults: no result preset,
// its own captions and message numbers, reporters that keep nothing.
struct kavBezierPolicy : kav::kavPolicyDefaults<kavBezierPolicy> {
  using Table = kavBezierTable;
  using Instance = kavBezierInstance;
  static constexpr bool kPresetResult = false;
  static constexpr int32_t kNotifierCaption = kMsgErrorCaption;
  static constexpr int32_t kInformationCaption = kMsgInfoCaption;
  static constexpr int32_t kUnexpectedMessage = kMsgUnexpected;
  static constexpr int32_t kUnknownMethodMessage = kMsgUnknownMethod;
  static constexpr int32_t kErrorStatus = kStatusError;
  static constexpr const HostGuid& kRegisterClassId = CLSID_kavCRegister;
  static constexpr const HostGuid& kScriptClassId = CLSID_kavCScript;

  static std::string MethodTable() { return kavBezierMethodTable(); }
  static void OnCreate(Instance& inst, IHostCallback* callback);
  static void OnDestroy(Instance& inst);
  static bool Dispatch(Instance& inst, int32_t method);

  // The reporters keep nothing: the framework frees the error object.
  static bool kavReportException(Instance& inst, kavCException* error);
  static void kavReportInformation(Instance& inst, kavCInformation* info);
  // This Xtra throws no internal errors; one would be reported as unexpected.
  static void kavReportBugTrap(Instance& inst, kav::kavCBugTrap* bug);
  static void kavSetResultInteger(Instance& inst, int32_t v);
};

using kavBezierFramework = kav::kavFramework<kavBezierPolicy>;

}  // namespace kavBezier
