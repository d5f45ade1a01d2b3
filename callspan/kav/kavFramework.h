// The maker's small Xtra framework: entry points and class table, registration,
// the script object's interfaces, the call operation and the three reporters.
// Each Xtra instantiates it with a policy of its own (see README.md).
#pragma once
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "host/HostInterfaces.h"
#include "kav/kavErrors.h"
#include "ui/MessageBox.h"

namespace kav {

// A null a counts as different, so class ids and interface ids from the host can be passed on
// unchecked.
inline bool kavSameGuid(const HostGuid* a, const HostGuid& b) { return a && std::memcmp(a, &b, sizeof b) == 0; }

// The value both words of every class-table record carry.
constexpr uint32_t kavClassWord = 0x1000043;

// Reporters and behaviour of the DLL-call Xtra; a policy derives from this
// (passing itself) and hides what its Xtra does differently.
template <class Policy>
struct kavPolicyDefaults {
  // Methods 0 and 1 are left without a preset result. A policy that declares its own
  // kPresetResult, or another of these constants, replaces the default, because the code reads
  // them through Policy:: and not directly.
  static constexpr bool kPresetResult = true;       // methods above 1 start with result 0
  static constexpr int32_t kNotifierCaption = 2;    // caption of reported errors
  static constexpr int32_t kInformationCaption = 1; // caption of notice boxes
  static constexpr int32_t kBugTrapCaption = 3;     // caption of internal-error boxes
  static constexpr int32_t kUnexpectedMessage = 52; // any other failure in a method
  static constexpr int32_t kUnknownMethodMessage = 67;
  static constexpr int32_t kErrorStatus = 5;

  // Sets the call's result to an integer, dropping what it held before.
  template <class Instance>
  static void kavSetResultInteger(Instance& inst, int32_t v) {
    // Does nothing while the instance has no value interface or no call to answer, so the
    // reporters may run in that state. Drop is needed because a call can set its result twice: the
    // preset 0 first, then the negative number of an error.
    if (!inst.value || !inst.call) return;
    inst.value->vtbl->Drop(inst.value, &inst.call->result);
    inst.value->vtbl->IntegerValue(inst.value, v, &inst.call->result);
  }
  template <class Instance>
  static void kavNotify(Instance& inst, const char* text, int32_t caption) {
    if (!inst.notifier) return;
    char buf[256];
    kavMessages<typename Policy::Table>::kavGetMessage(caption, buf);
    inst.notifier->vtbl->Notify(inst.notifier, text, buf, 1, 1, 5);
  }
  template <class P = Policy>
  static void kavBox(const char* text, int32_t caption) {
    // Works without an instance, which lets CreateScript show an error before the object is
    // usable. 256 bytes is the most kavGetMessage writes.
    char buf[256];
    kavMessages<typename P::Table>::kavGetMessage(caption, buf);
    ui::MessageBox(text, buf, ui::MB_OK);
  }

  // Returns true when the instance keeps the error object as its last error.
  template <class Instance>
  static bool kavReportException(Instance& inst, kavCException* error) {
    // The result becomes minus the message number, so message 31 is returned as -31. The notice is
    // shown while the error still belongs to the caller; lastError takes it near the end, and the
    // returned true tells InvokeMethod to let go of it.
    kavSetResultInteger(inst, -error->number);
    Policy::kavFreeTemporaryBlocks(inst);
    kavNotify(inst, error->text, Policy::kNotifierCaption);
    // unique_ptr::reset with the pointer it already owns would delete the object and keep its
    // address, so this case becomes internal error 91, which goes to InvokeMethod's outer
    // handlers.
    if (inst.lastError.get() == error) kavMessages<typename Policy::Table>::kavThrowBugTrap(91);
    inst.lastError.reset(error);
    inst.status = Policy::kErrorStatus;
    return true;
  }
  template <class Instance>
  static void kavReportInformation(Instance& inst, kavCInformation* info) {
    // Leaves status and lastError alone, so unlike an error it does not put the instance into the
    // error state, and shows a box instead of using the notifier. The object stays the caller's to
    // delete.
    kavSetResultInteger(inst, -info->number);
    kavBox(info->text, Policy::kInformationCaption);
  }
  template <class Instance>
  static void kavReportBugTrap(Instance& inst, kavCBugTrap* bug) {
    // Sets the error status as an exception does but keeps no object: lastError still holds the
    // last ordinary error, if there is one.
    kavSetResultInteger(inst, -bug->number);
    inst.status = Policy::kErrorStatus;
    kavBox(bug->text, Policy::kBugTrapCaption);
  }
  // A hook for policies whose methods hold temporary memory; kavReportException runs it after the
  // result is set and before the notice is shown.
  template <class Instance>
  static void kavFreeTemporaryBlocks(Instance&) {}
};

// Policy requirements (static members):
//   Table                         message table (Text, kSuffixMessage)
//   kRegisterClassId, kScriptClassId   HostGuid constants
//   std::string MethodTable()     the "msgTable" text
//   Instance                      the script object's state, with fields value
//                                 (IMoaMmValue*), notifier (IHostNotifier*),
//                                 call (XtraCallInfo*), status (int32_t) and
//                                 lastError (std::unique_ptr<kavCException>)
//   void OnCreate(Instance&, IHostCallback*)   throws kav errors
//   void OnDestroy(Instance&)     must not throw
//   bool Dispatch(Instance&, int32_t method)   false for an unknown number
template <class Policy>
class kavFramework {
 public:
  using Instance = typename Policy::Instance;
  using Messages = kavMessages<typename Policy::Table>;

  struct ScriptObject;
  template <class Vtbl>
  struct Iface {
    // The address of an Iface is what the host gets as interface pointer. vtbl must stay the first
    // field, where the host looks for the function table; owner behind it leads OwnerOf back to
    // the object.
    const Vtbl* vtbl;
    ScriptObject* owner;
  };
  // The host releases its reference after the destroy callback, so the
  // interface tables stay in place; alive says whether the instance exists.
  struct ScriptObject {
    HostObjectHeader* header;
    // False in the zero-filled record the host passes in, and set once creation has succeeded.
    // ScriptCall and DestroyScript do nothing while it is false.
    bool alive;
    Iface<IMoaMmXScriptVtbl> script;
    Iface<IXtraScriptCompanionVtbl> companion;
    Iface<IXtraClassFactoryVtbl> factory;
    // Lives in raw memory: CreateScript builds it with placement new, and Abandon or DestroyScript
    // ends it with an explicit destructor call.
    Instance inst;
  };
  struct ScriptRecord {
    // The header must come first, because GetInterface reads the class id through a
    // HostObjectHeader pointer before it knows which record it has. GetClassForm reports the size
    // of this struct as the record size.
    HostObjectHeader header;
    ScriptObject object;
  };
  struct RegisterObject {
    const IMoaRegisterVtbl* vtbl;
    HostObjectHeader* header;
    bool alive;
  };
  struct RegisterRecord {
    HostObjectHeader header;
    RegisterObject object;
    Iface<IXtraClassFactoryVtbl> factory;
  };

  // Counts registration and script objects together, up when a create succeeds and down at the
  // destroy; CanUnloadNow refuses while it is not 0.
  static inline int liveObjects = 0;

  // ---- entry points ----------------------------------------------------------
  static HostResult GetClassInfo(IHostAllocator* allocator, XtraClassTableRecord** outTable) {
    if (!outTable) return HOST_E_BAD_ARGUMENT;
    *outTable = nullptr;
    if (!allocator) return HOST_E_OUT_OF_MEMORY;
    // Registration class first, then the script class with its two interfaces.
    const HostGuid* rows[][2] = {
        {&Policy::kRegisterClassId, &IID_ClassFactory},
        {&Policy::kRegisterClassId, &IID_IMoaRegister},
        {&Policy::kScriptClassId, &IID_ClassFactory},
        {&Policy::kScriptClassId, &IID_IMoaMmXScript},
        {&Policy::kScriptClassId, &IID_ScriptCompanion},
    };
    constexpr size_t n = sizeof rows / sizeof rows[0];
    // The memory comes from the host's allocator and is left to the host. The table is returned
    // without a count, so one record more than the five rows is allocated and stays zero: six
    // records, the last marking the end.
    auto* table = static_cast<XtraClassTableRecord*>(
        allocator->vtbl->Alloc(allocator, uint32_t((n + 1) * sizeof(XtraClassTableRecord))));
    if (!table) return HOST_E_OUT_OF_MEMORY;
    std::memset(table, 0, (n + 1) * sizeof(XtraClassTableRecord));
    for (size_t i = 0; i < n; ++i) {
      table[i].classId = *rows[i][0];
      table[i].classWord = kavClassWord;
      table[i].interfaceId = *rows[i][1];
      table[i].interfaceWord = kavClassWord;
    }
    *outTable = table;
    return HOST_OK;
  }

  // Gives the host the record size and the create and destroy functions of the two classes. Each
  // out pointer may be null and is then skipped; for an unknown class none is written.
  static HostResult GetClassForm(const HostGuid* classId, uint32_t* outSize, XtraCreateProc* outCreate,
                                 XtraDestroyProc* outDestroy) {
    if (kavSameGuid(classId, Policy::kRegisterClassId)) {
      if (outSize) *outSize = sizeof(RegisterRecord);
      if (outCreate) *outCreate = &CreateRegister;
      if (outDestroy) *outDestroy = &DestroyRegister;
      return HOST_OK;
    }
    if (kavSameGuid(classId, Policy::kScriptClassId)) {
      if (outSize) *outSize = sizeof(ScriptRecord);
      if (outCreate) *outCreate = &CreateScript;
      if (outDestroy) *outDestroy = &DestroyScript;
      return HOST_OK;
    }
    return HOST_E_BAD_CLASS;
  }

  static HostResult GetInterface(HostObjectRecord* record, uint32_t, const HostGuid* iid, void** out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    *out = nullptr;
    if (!record || !iid) return HOST_E_BAD_INTERFACE;
    auto* header = reinterpret_cast<HostObjectHeader*>(record);
    if (kavSameGuid(header->classId, Policy::kScriptClassId)) {
      auto* r = reinterpret_cast<ScriptRecord*>(record);
      return QueryScript(&r->object, iid, out);
    }
    if (kavSameGuid(header->classId, Policy::kRegisterClassId)) {
      auto* r = reinterpret_cast<RegisterRecord*>(record);
      return QueryRegister(r, iid, out);
    }
    return HOST_E_BAD_INTERFACE;
  }

  static HostResult GetClassObject(const void*, const void*, void**) { return HOST_E_BAD_CLASS; }
  static HostResult CanUnloadNow() { return liveObjects == 0 ? HOST_OK : HOST_E_OBJECTS_ALIVE; }

  // The script object of an interface pointer handed out for it (tests).
  static Instance* InstanceOf(void* scriptInterface) {
    return scriptInterface ? &static_cast<Iface<IMoaMmXScriptVtbl>*>(scriptInterface)->owner->inst : nullptr;
  }

  // ---- registration ----------------------------------------------------------
  static HostResult RegisterXtra(IHostCallback* callback, IHostRegistryCache* cache, HostXtraHandle xtra) {
    if (!callback || !cache) return HOST_E_BAD_INTERFACE;
    IHostAppInfo* info = nullptr;
    HostResult r = callback->vtbl->QueryInterface(callback, &IID_IHostAppInfo, reinterpret_cast<void**>(&info));
    if (r != HOST_OK) return r;
    if (!info) return HOST_E_BAD_INTERFACE;
    r = RegisterWith(info, cache, xtra);
    // Released after RegisterWith has finished, whatever its result. Keeping the work in a
    // function of its own lets it return early in several places without repeating this call.
    info->vtbl->Release(info);
    return r;
  }

 private:
  static HostResult RegisterWith(IHostAppInfo* info, IHostRegistryCache* cache, HostXtraHandle xtra) {
    // The results of GetInfo are not looked at. The buffer is zeroed instead, so a query that
    // writes nothing leaves an empty name, which fails the comparison.
    char text[1024] = {0};
    info->vtbl->GetInfo(info, HOST_INFO_APP_NAME, text, sizeof text);
    text[sizeof text - 1] = 0;
    if (std::strcmp(text, "Director") != 0) return HOST_E_BAD_INTERFACE;
    // Clearing matters: were the name still there after a query that wrote nothing, the 'D' of
    // "Director" would pass the test against '6' as a recent version.
    std::memset(text, 0, sizeof text);
    info->vtbl->GetInfo(info, HOST_INFO_APP_VERSION, text, sizeof text);
    text[sizeof text - 1] = 0;
    // An empty version counts as too old rather than reading past its end.
    bool recent = text[0] != 0 && (text[0] >= '6' || (text[1] != 0 && text[1] != '.'));
    // The version test looks at two characters. A first digit from 6 up passes; otherwise a second
    // character other than a point means a major number of two digits. So "7" and "10.1" pass, the
    // latter through its '0', while "5.0" and "5" fail.
    if (!recent) return HOST_E_FAILED;

    IMoaDict* dict = nullptr;
    // This entry is optional: if it cannot be added, registration goes on without it. The script
    // entry below is required and its failure is returned.
    if (cache->vtbl->AddEntry(cache, xtra, &Policy::kScriptClassId, &IID_XtraLoadControl, &dict) == HOST_OK && dict) {
      int32_t options = 3;
      dict->vtbl->Store(dict, HOST_DICT_INTEGER, &options, sizeof options, "XtraLoadControlOptions");
    }
    // Reset so that an AddEntry that reports success without writing a dictionary is caught by the
    // null test and the table is not stored into the first one.
    dict = nullptr;
    HostResult r = cache->vtbl->AddEntry(cache, xtra, &Policy::kScriptClassId, &IID_IMoaMmXScript, &dict);
    if (r != HOST_OK) return r;
    if (!dict) return HOST_E_FAILED;
    const std::string table = Policy::MethodTable();
    return dict->vtbl->Store(dict, HOST_DICT_TEXT, table.c_str(), 0, "msgTable");
  }

  // ---- object plumbing -------------------------------------------------------
  // The host frees the record after the destroy callback; a release only counts.
  static uint32_t AddRefOf(HostObjectHeader* h) { return uint32_t(++h->refCount); }
  static uint32_t ReleaseOf(HostObjectHeader* h) { return uint32_t(h->refCount > 0 ? --h->refCount : 0); }

  static HostResult QueryScript(ScriptObject* o, const HostGuid* iid, void** out) {
    // A request for IID_IMoaUnknown gets the script interface, whichever of the three interfaces
    // it is made through, so one object has one identity pointer. The count goes up just on
    // success.
    if (kavSameGuid(iid, IID_IMoaMmXScript) || kavSameGuid(iid, IID_IMoaUnknown)) *out = &o->script;
    else if (kavSameGuid(iid, IID_ScriptCompanion)) *out = &o->companion;
    else if (kavSameGuid(iid, IID_ClassFactory)) *out = &o->factory;
    else { *out = nullptr; return HOST_E_BAD_INTERFACE; }
    ++o->header->refCount;
    return HOST_OK;
  }
  static HostResult QueryRegister(RegisterRecord* r, const HostGuid* iid, void** out) {
    if (kavSameGuid(iid, IID_IMoaRegister) || kavSameGuid(iid, IID_IMoaUnknown)) *out = &r->object;
    else if (kavSameGuid(iid, IID_ClassFactory)) *out = &r->factory;
    else { *out = nullptr; return HOST_E_BAD_INTERFACE; }
    ++r->header.refCount;
    return HOST_OK;
  }

  template <class Self>
  static ScriptObject* OwnerOf(Self* self) {
    using Vtbl = std::remove_const_t<std::remove_pointer_t<decltype(self->vtbl)>>;
    // Relies on self being the address of an Iface member; the type of its table is recovered from
    // the parameter.
    return reinterpret_cast<Iface<Vtbl>*>(self)->owner;
  }

  static HostResult HOST_CALL ScriptQuery(IMoaMmXScript* self, const HostGuid* iid, void** out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    return QueryScript(OwnerOf(self), iid, out);
  }
  static uint32_t HOST_CALL ScriptAddRef(IMoaMmXScript* self) { return AddRefOf(OwnerOf(self)->header); }
  static uint32_t HOST_CALL ScriptRelease(IMoaMmXScript* self) { return ReleaseOf(OwnerOf(self)->header); }
  static HostResult HOST_CALL ScriptCall(IMoaMmXScript* self, XtraCallInfo* call) {
    // A missing call or an object that is not alive is ignored. HOST_OK says nothing about the
    // method: its failure is reported in the call's result.
    if (call && OwnerOf(self)->alive) InvokeMethod(OwnerOf(self)->inst, call);
    return HOST_OK;
  }

  static HostResult HOST_CALL CompanionQuery(IXtraScriptCompanion* self, const HostGuid* iid, void** out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    return QueryScript(OwnerOf(self), iid, out);
  }
  static uint32_t HOST_CALL CompanionAddRef(IXtraScriptCompanion* self) { return AddRefOf(OwnerOf(self)->header); }
  static uint32_t HOST_CALL CompanionRelease(IXtraScriptCompanion* self) { return ReleaseOf(OwnerOf(self)->header); }
  static HostResult HOST_CALL CompanionNothing(IXtraScriptCompanion*) { return HOST_OK; }

  static HostResult HOST_CALL FactoryQuery(IXtraClassFactory* self, const HostGuid* iid, void** out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    return QueryScript(OwnerOf(self), iid, out);
  }
  static uint32_t HOST_CALL FactoryAddRef(IXtraClassFactory* self) { return AddRefOf(OwnerOf(self)->header); }
  static uint32_t HOST_CALL FactoryRelease(IXtraClassFactory* self) { return ReleaseOf(OwnerOf(self)->header); }
  static HostResult HOST_CALL FactoryCreate(IXtraClassFactory*, void*, const HostGuid*, void**) { return HOST_OK; }
  static HostResult HOST_CALL FactoryLock(IXtraClassFactory*, int32_t) { return HOST_OK; }

  // The registration object's factory interface points back at its record.
  static RegisterRecord* RecordOfFactory(IXtraClassFactory* self) {
    // The record is found by subtracting the member's offset. CreateRegister leaves owner null in
    // this interface, so OwnerOf cannot be used on it.
    return reinterpret_cast<RegisterRecord*>(reinterpret_cast<char*>(self) - offsetof(RegisterRecord, factory));
  }
  static HostResult HOST_CALL RegFactoryQuery(IXtraClassFactory* self, const HostGuid* iid, void** out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    return QueryRegister(RecordOfFactory(self), iid, out);
  }
  static uint32_t HOST_CALL RegFactoryAddRef(IXtraClassFactory* self) { return AddRefOf(&RecordOfFactory(self)->header); }
  static uint32_t HOST_CALL RegFactoryRelease(IXtraClassFactory* self) { return ReleaseOf(&RecordOfFactory(self)->header); }

  static RegisterRecord* RecordOf(IMoaRegister* self) {
    return reinterpret_cast<RegisterRecord*>(reinterpret_cast<char*>(self) - offsetof(RegisterRecord, object));
  }
  static HostResult HOST_CALL RegQuery(IMoaRegister* self, const HostGuid* iid, void** out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    return QueryRegister(RecordOf(self), iid, out);
  }
  static uint32_t HOST_CALL RegAddRef(IMoaRegister* self) { return AddRefOf(&RecordOf(self)->header); }
  static uint32_t HOST_CALL RegRelease(IMoaRegister* self) { return ReleaseOf(&RecordOf(self)->header); }
  static HostResult HOST_CALL RegRegister(IMoaRegister* self, IHostRegistryCache* cache, HostXtraHandle xtra) {
    return RegisterXtra(RecordOf(self)->header.callback, cache, xtra);
  }

  static inline const IMoaMmXScriptVtbl kScriptVtbl = {
      &ScriptQuery, &ScriptAddRef, &ScriptRelease, &ScriptCall};
  static inline const IXtraScriptCompanionVtbl kCompanionVtbl = {&CompanionQuery, &CompanionAddRef,
                                                                 &CompanionRelease, &CompanionNothing};
  static inline const IXtraClassFactoryVtbl kFactoryVtbl = {&FactoryQuery, &FactoryAddRef, &FactoryRelease,
                                                            &FactoryCreate, &FactoryLock};
  // Query and counting have functions of their own, because this record is found by offset; create
  // and lock are shared with the script factory since they do not look at self.
  static inline const IXtraClassFactoryVtbl kRegFactoryVtbl = {&RegFactoryQuery, &RegFactoryAddRef,
                                                               &RegFactoryRelease, &FactoryCreate, &FactoryLock};
  static inline const IMoaRegisterVtbl kRegisterVtbl = {&RegQuery, &RegAddRef, &RegRelease, &RegRegister};

  // ---- creation and destruction ----------------------------------------------
  static HostResult HOST_CALL CreateRegister(HostObjectRecord* record) {
    if (!record) return HOST_E_BAD_ARGUMENT;
    auto* r = reinterpret_cast<RegisterRecord*>(record);
    r->object.vtbl = &kRegisterVtbl;
    r->object.header = &r->header;
    r->factory.vtbl = &kRegFactoryVtbl;
    r->factory.owner = nullptr;
    r->object.alive = true;
    ++liveObjects;
    return HOST_OK;
  }
  static HostResult HOST_CALL DestroyRegister(HostObjectRecord* record) {
    if (!record) return HOST_E_BAD_ARGUMENT;
    auto* r = reinterpret_cast<RegisterRecord*>(record);
    // The flag keeps a second destroy from lowering liveObjects twice.
    if (r->object.alive) {
      r->object.alive = false;
      --liveObjects;
    }
    return HOST_OK;
  }

  static HostResult HOST_CALL CreateScript(HostObjectRecord* record) {
    if (!record) return HOST_E_BAD_ARGUMENT;
    auto* r = reinterpret_cast<ScriptRecord*>(record);
    ScriptObject* o = &r->object;
    o->header = &r->header;
    o->script = {&kScriptVtbl, o};
    o->companion = {&kCompanionVtbl, o};
    o->factory = {&kFactoryVtbl, o};
    // The record arrives zero-filled; the instance is built in place.
    new (&o->inst) Instance();
    // A failure is shown and reported to the host as a failing create: the
    // host process goes on and nothing of the object stays alive.
    try {
      // The inner handlers show what OnCreate threw; the outer one is for a failure while showing
      // it. Each inner handler calls Abandon as its last step, so when showing fails the instance
      // has not been taken down yet and the outer handler does it.
      try {
        Policy::OnCreate(o->inst, r->header.callback);
      } catch (kavCException* e) {
        // Errors are thrown as pointers, so the handler owns the object; hold deletes it also when
        // the box throws.
        std::unique_ptr<kavCException> hold(e);
        Policy::kavBox(e->text, Policy::kNotifierCaption);
        return Abandon(o, HOST_E_FAILED);
      } catch (kavThrowBase* e) {
        std::unique_ptr<kavThrowBase> hold(e);
        Policy::kavBox(e->text, Policy::kNotifierCaption);
        return Abandon(o, HOST_E_FAILED);
      } catch (...) {
        char text[256];
        Messages::kavGetMessage(Policy::kUnexpectedMessage, text);
        Policy::kavBox(text, Policy::kNotifierCaption);
        return Abandon(o, HOST_E_FAILED);
      }
    } catch (...) {
      return Abandon(o, HOST_E_FAILED);
    }
    // Set last, so a failed create is neither counted nor destroyed again.
    o->alive = true;
    ++liveObjects;
    return HOST_OK;
  }
  static HostResult Abandon(ScriptObject* o, HostResult r) {
    // OnDestroy also runs after an OnCreate that stopped halfway, so a policy must accept a partly
    // filled instance. liveObjects is not touched, because the object was not counted yet.
    try { Policy::OnDestroy(o->inst); } catch (...) {}
    o->inst.~Instance();
    o->alive = false;
    return r;
  }
  static HostResult HOST_CALL DestroyScript(HostObjectRecord* record) {
    if (!record) return HOST_E_BAD_ARGUMENT;
    auto* r = reinterpret_cast<ScriptRecord*>(record);
    ScriptObject* o = &r->object;
    if (!o->alive) return HOST_OK;  // never created, or destroyed already
    // OnDestroy works on the instance, so it comes before the destructor, which also frees the
    // kept lastError. The memory itself belongs to the host.
    try { Policy::OnDestroy(o->inst); } catch (...) {}
    o->inst.~Instance();
    o->alive = false;
    --liveObjects;
    return HOST_OK;
  }

  // ---- the call operation ------------------------------------------------------
 public:
  static void InvokeMethod(Instance& inst, XtraCallInfo* call) {
    inst.call = call;
    // Nothing may reach the host: reporters are guarded too, and what they
    // throw (an internal error) is reported once more without a guard.
    try {
      try {
        // With the preset, a method that sets no result answers 0. Numbers 0 and 1 are left out,
        // so their result stays as the host passed it unless the method sets one.
        if (Policy::kPresetResult && call->methodNumber > 1) Policy::kavSetResultInteger(inst, 0);
        // An unknown number is turned into an ordinary error and takes the same way as one thrown
        // inside a method; in the Bezier Xtra number 10 ends as -13.
        if (!Policy::Dispatch(inst, call->methodNumber))
          Messages::kavThrowException(HOST_E_BAD_INTERFACE, Policy::kUnknownMethodMessage, kavArg(call->methodNumber));
      } catch (kavCException* e) {
        std::unique_ptr<kavCException> hold(e);
        // hold gives the object up when the reporter says it was kept in lastError. If the
        // reporter returns false, hold deletes the error.
        if (Policy::kavReportException(inst, e)) hold.release();
      } catch (kavCInformation* e) {
        std::unique_ptr<kavCInformation> hold(e);
        Policy::kavReportInformation(inst, e);
      } catch (kavCBugTrap* e) {
        std::unique_ptr<kavCBugTrap> hold(e);
        Policy::kavReportBugTrap(inst, e);
      } catch (...) {
        // Anything else, such as std::bad_alloc, becomes an error object made here with
        // HOST_E_FAILED as its host code, and is then reported like a thrown one.
        std::unique_ptr<kavCException> e(Messages::kavMakeException(HOST_E_FAILED, Policy::kUnexpectedMessage));
        if (Policy::kavReportException(inst, e.get())) e.release();
      }
    } catch (kavCBugTrap* e) {
      // Reached when a reporter itself throws an internal error, such as number 91 of
      // kavReportException. A second failure while reporting is swallowed, so it does not reach
      // the host.
      std::unique_ptr<kavCBugTrap> hold(e);
      try { Policy::kavReportBugTrap(inst, e); } catch (...) {}
    } catch (kavThrowBase* e) {
      delete e;
    } catch (...) {
    }
  }
};

}  // namespace kav

// Defines the five exported entry points of an Xtra for its policy.
#define KAV_XTRA_ENTRY_POINTS(Policy)                                                                       \
  HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassInfo(IHostAllocator* a, XtraClassTableRecord** t) { \
    return ::kav::kavFramework<Policy>::GetClassInfo(a, t);                                                    \
  }                                                                                                         \
  HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassForm(const HostGuid* c, uint32_t* s,               \
                                                                 XtraCreateProc* cr, XtraDestroyProc* d) {    \
    return ::kav::kavFramework<Policy>::GetClassForm(c, s, cr, d);                                             \
  }                                                                                                         \
  HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetInterface(HostObjectRecord* r, uint32_t x,              \
                                                                 const HostGuid* i, void** o) {               \
    return ::kav::kavFramework<Policy>::GetInterface(r, x, i, o);                                              \
  }                                                                                                         \
  HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassObject(const void* a, const void* b, void** c) {   \
    return ::kav::kavFramework<Policy>::GetClassObject(a, b, c);                                               \
  }                                                                                                         \
  HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllCanUnloadNow(void) {                                      \
    return ::kav::kavFramework<Policy>::CanUnloadNow();                                                        \
  }
