// Lifecycle, status rules, dispatch and reporters of the Bezier Xtra's
// script object, and its method table.
#include "kavBezierScript.h"

#include "kavBezierMethods.h"

namespace kavBezier {
namespace {

// Clearing the pointer along with the release makes a second call a no-op and marks the field as
// empty for QueryInto, which queries a field only while it is null.
template <class I>
void ReleaseInto(I*& iface) {
  if (iface) iface->vtbl->Release(iface);
  iface = nullptr;
}

// Queries one interface into its field; a failure is message 14 with the
// interface's number and the query's code.
template <class I>
void QueryInto(IHostCallback* callback, const HostGuid& iid, I*& field, int32_t which) {
  if (field) return;
  void* out = nullptr;
  // Without a callback the query counts as failed, and so does a success code that comes with a
  // null pointer.
  const HostResult r = callback ? callback->vtbl->QueryInterface(callback, &iid, &out) : HOST_E_BAD_INTERFACE;
  if (r != HOST_OK || !out) kavThrowException(r, kMsgInterface, kavArg(which));
  field = static_cast<I*>(out);
}

void CreateNotifier(kavBezierInstance& inst) {
  if (inst.notifier || !inst.callback) return;
  void* out = nullptr;
  // The notifier is optional: errors are then only returned to Lingo.
  if (inst.callback->vtbl->CreateHostObject(inst.callback, &CLSID_HostNotifier, &IID_IHostNotifier, &out) == HOST_OK)
    inst.notifier = static_cast<IHostNotifier*>(out);
}

// Throws at the first refusal; interfaces fetched before it stay in their fields, and a later call
// skips them. The last argument is the number put into message 14, so a refused list interface
// reports 4.
void AcquireInterfaces(kavBezierInstance& inst) {
  QueryInto(inst.callback, IID_IHostAppInfo, inst.appInfo, 1);
  QueryInto(inst.callback, IID_IHostVectorValue, inst.vector, 2);
  QueryInto(inst.callback, IID_IMoaMmValue, inst.value, 3);
  QueryInto(inst.callback, IID_IMoaMmList, inst.list, 4);
  // Taken once per instance: ReleaseInterfaces leaves resultValue alone, so a later new finds it
  // set. The AddRef is needed because value and resultValue are released separately.
  if (!inst.resultValue) {
    inst.value->vtbl->AddRef(inst.value);
    inst.resultValue = inst.value;
  }
  CreateNotifier(inst);
}

void ReleaseInterfaces(kavBezierInstance& inst) {
  ReleaseInto(inst.vector);
  ReleaseInto(inst.value);
  ReleaseInto(inst.list);
  ReleaseInto(inst.notifier);
  ReleaseInto(inst.appInfo);
}

// Works only on a released instance. In the error status it does nothing, so forget or kavcRelease
// has to come before new can make the instance ready again.
void OnNew(kavBezierInstance& inst) {
  if (inst.status != kStatusReleased) return;
  // The notifier comes first here, so that a refused interface is still shown.
  CreateNotifier(inst);
  AcquireInterfaces(inst);
  inst.status = kStatusReady;
}

void OnRelease(kavBezierInstance& inst) {
  if (inst.status == kStatusReleased) return;
  ReleaseInterfaces(inst);
  if (inst.status != kStatusCreated) inst.status = kStatusReleased;
}

// Pads a method name for its table line.
std::string Line(const char* name, const char* args, bool padded) {
  std::string line = name;
  if (padded) {
    // The name new gets twelve spaces to reach fifteen characters. kavcGet2DBezier already has
    // fifteen and would run straight into its arguments, hence the single space in the other
    // branch.
    if (line.size() < 15) line.append(15 - line.size(), ' ');
  } else {
    line += ' ';
  }
  return line + args + "\n";
}

}  // namespace

std::string kavBezierMethodTable() {
  // Every type word of the curve methods is padded to nine characters; the
  // three lifecycle lines carry the plain "object me".
  static const char kCurve2D[] =
      "object   me, object   pntStart, object   pntEnd, object   pntStartHandle, "
      "object   pntEndHandle, integer  nCount, object   lstPointList";
  static const char kCurve3D[] =
      "object   me, object   vctStart, object   vctEnd, object   vctStartHandle, "
      "object   vctEndHandle, integer  nCount, object   lstPointList";
  std::string t = "xtra kavBezierCurve\n";
  // The lines follow the order of the kMethod constants, starting with new as 0, because Dispatch
  // selects by those numbers. A line added or moved here needs the same change in the enum.
  t += Line("new", "object me", true);
  t += Line("forget", "object me", true);
  t += Line("kavcRelease", "object me", true);
  t += Line("kavcGet2DBezier", kCurve2D, false);
  t += Line("kavcGet3DBezier", kCurve3D, false);
  t += Line("kavcGet2DBezierOffset", kCurve2D, false);
  t += Line("kavcGet3DBezierOffset", kCurve3D, false);
  t += Line("kavcGet3DBezierFromXMLFile",
            "object   me, string   strFileName, integer  nCount, object   lstPointList", false);
  t += Line("kavcReadBezierXMLFile", "object   me, string   strFileName", false);
  t += Line("kavcReadBezierXMLFileLinear", "object   me, string   strFileName", false);
  return t;
}

// Results go through the kept value interface, dropping what the result held.
void kavBezierPolicy::kavSetResultInteger(Instance& inst, int32_t v) {
  IMoaMmValue* value = inst.resultValue;
  if (!value || !inst.call) return;
  // The old result is dropped before the slot is blanked; the other way round, its contents could
  // no longer be released.
  value->vtbl->Drop(value, &inst.call->result);
  inst.call->result = HostValue{};
  value->vtbl->IntegerValue(value, v, &inst.call->result);
}

// The status leaves created before the queries, because kavReportException does not move a created
// instance to error. The callback is stored first since the queries go through it.
void kavBezierPolicy::OnCreate(Instance& inst, IHostCallback* callback) {
  inst.status = kStatusReleased;
  inst.callback = callback;
  AcquireInterfaces(inst);
  inst.call = nullptr;
  inst.status = kStatusReady;
}

void kavBezierPolicy::OnDestroy(Instance& inst) {
  ReleaseInterfaces(inst);
  ReleaseInto(inst.resultValue);
  inst.callback = nullptr;
}

// Lingo receives the negated message number: a refused interface, message 14, returns -14.
bool kavBezierPolicy::kavReportException(Instance& inst, kavCException* error) {
  kavSetResultInteger(inst, -error->number);
  kavNotify(inst, error->text, kNotifierCaption);
  if (inst.status != kStatusCreated) inst.status = kStatusError;
  return false;
}

void kavBezierPolicy::kavReportInformation(Instance& inst, kavCInformation* info) {
  kavSetResultInteger(inst, -info->number);
  kavBox(info->text, kInformationCaption);
}

// The substitute error lives on this stack frame, so kavReportException must not keep its address.
// Going through it also puts the instance into the error status.
void kavBezierPolicy::kavReportBugTrap(Instance& inst, kav::kavCBugTrap*) {
  kavCException unexpected{};
  kavMsg::kavGetMessage(kMsgUnexpected, unexpected.text);
  unexpected.number = kMsgUnexpected;
  kavReportException(inst, &unexpected);
}

// False means only that the number is unknown; a call that changes nothing, such as new on a ready
// instance, still returns true.
bool kavBezierPolicy::Dispatch(Instance& inst, int32_t method) {
  switch (method) {
    case kMethodNew: OnNew(inst); return true;
    case kMethodForget:
    case kMethodRelease: OnRelease(inst); return true;
    case kMethodGet2D: kavcGet2DBezier(inst, false); return true;
    case kMethodGet3D: kavcGet3DBezier(inst, false); return true;
    case kMethodGet2DOffset: kavcGet2DBezier(inst, true); return true;
    case kMethodGet3DOffset: kavcGet3DBezier(inst, true); return true;
    case kMethodGet3DFromXML: kavcGet3DBezierFromXMLFile(inst); return true;
    case kMethodReadXML: kavcReadBezierXMLFile(inst); return true;
    case kMethodReadXMLLinear: kavcReadBezierXMLFileLinear(inst); return true;
    default: return false;
  }
}

}  // namespace kavBezier
