// Entry points of the spell-check Xtra: class table, class forms, and the two
// objects the host creates (the registration object and the script object).
#include <cstddef>
#include <cstring>
#include <new>

#include "LexorinXtra.h"

namespace spell {
namespace {

bool SameGuid(const HostGuid& a, const HostGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Objects allocated through the host allocator and not yet freed.
int32_t gLiveObjects = 0;

// One object of either class. It offers its own interface (first member) and
// the do-nothing class factory every Xtra object answers.
struct XtraObject {
  // Must stay the first member: Query hands out the object's own address as its interface, and
  // QueryOf, AddRefOf and ReleaseOf cast that address straight back.
  const void* vtbl;
  // The address of this field, not of the object, is the class factory interface pointer;
  // FromFactory turns it back.
  const IXtraClassFactoryVtbl* factoryVtbl;
  // One count for both interfaces. It starts at 1 for the reference that the record's
  // baseInterface holds, which DestroyObject gives up.
  uint32_t refs;
  bool isScript;
  HostObjectRecord* record; // cleared by the destroy callback
  // Kept here because the last Release may come after the record has been detached, and the block
  // must go back to the allocator it came from.
  IHostAllocator* allocator;
  IHostCallback* callback;
};
static_assert(offsetof(XtraObject, vtbl) == 0);

// Steps back from the factoryVtbl field to the start of the object, so factory calls reach the
// same reference count as calls on the main interface.
XtraObject* FromFactory(void* self) {
  return reinterpret_cast<XtraObject*>(static_cast<char*>(self) - offsetof(XtraObject, factoryVtbl));
}

uint32_t AddRef(XtraObject* obj) {
  ++obj->refs;
  if (obj->record) obj->record->refCount = int32_t(obj->refs);
  return obj->refs;
}

// A successful query adds one reference that the caller must release. A refused one adds none and
// sets *out to null, provided out itself is not null.
HostResult Query(XtraObject* obj, const HostGuid* iid, void** out) {
  if (!out) return HOST_E_BAD_INTERFACE;
  if (!iid) {
    *out = nullptr;
    return HOST_E_BAD_INTERFACE;
  }
  const HostGuid& own = obj->isScript ? IID_IMoaMmXScript : IID_IMoaRegister;
  // The base interface is answered with the object's own address even when asked through the
  // factory, so both routes yield the same pointer.
  if (SameGuid(*iid, own) || SameGuid(*iid, IID_IMoaUnknown)) {
    *out = obj;
  } else if (SameGuid(*iid, IID_ClassFactory)) {
    *out = &obj->factoryVtbl;
  } else {
    *out = nullptr;
    return HOST_E_BAD_INTERFACE;
  }
  AddRef(obj);
  return HOST_OK;
}

uint32_t Release(XtraObject* obj) {
  if (obj->refs == 0) return 0;
  uint32_t left = --obj->refs;
  if (obj->record) obj->record->refCount = int32_t(left);
  if (left == 0) {
    // Read before the destructor runs, since the object's fields may not be used after it.
    IHostAllocator* allocator = obj->allocator;
    obj->~XtraObject();
    allocator->vtbl->Free(allocator, obj);
    --gLiveObjects;
  }
  return left;
}

template <class Iface>
HostResult HOST_CALL QueryOf(Iface* self, const HostGuid* iid, void** out) {
  return Query(reinterpret_cast<XtraObject*>(self), iid, out);
}
template <class Iface>
uint32_t HOST_CALL AddRefOf(Iface* self) { return AddRef(reinterpret_cast<XtraObject*>(self)); }
template <class Iface>
uint32_t HOST_CALL ReleaseOf(Iface* self) { return Release(reinterpret_cast<XtraObject*>(self)); }

// ---- Class factory: answered, does nothing -------------------------------------

HostResult HOST_CALL FactoryQuery(IXtraClassFactory* self, const HostGuid* iid, void** out) {
  return Query(FromFactory(self), iid, out);
}
uint32_t HOST_CALL FactoryAddRef(IXtraClassFactory* self) { return AddRef(FromFactory(self)); }
uint32_t HOST_CALL FactoryRelease(IXtraClassFactory* self) { return Release(FromFactory(self)); }
HostResult HOST_CALL FactoryCreateInstance(IXtraClassFactory*, void*, const HostGuid*, void**) {
  return HOST_OK;
}
HostResult HOST_CALL FactoryLockServer(IXtraClassFactory*, int32_t) { return HOST_OK; }

const IXtraClassFactoryVtbl kFactoryVtbl = {FactoryQuery, FactoryAddRef, FactoryRelease,
                                            FactoryCreateInstance, FactoryLockServer};

// ---- CRegister_IMoaRegister ----------------------------------------------------

HostResult HOST_CALL RegisterXtra(IMoaRegister*, IHostRegistryCache* cache, HostXtraHandle xtra) {
  if (!cache) return HOST_E_BAD_INTERFACE;
  IMoaDict* dict = nullptr; // borrowed from the cache
  HostResult r = cache->vtbl->AddEntry(cache, xtra, &kScriptClassId, &IID_IMoaMmXScript, &dict);
  if (r != HOST_OK) return r;
  // A cache that reports success but gives no dictionary counts as a failure, because neither
  // value could be stored.
  if (!dict) return HOST_E_FAILED;
  // Both values are stored whatever the first store answers; a refused
  // one is the result, so that a lost method table never reads as success.
  const HostResult table = dict->vtbl->Store(dict, HOST_DICT_TEXT, kMsgTable, 0, "msgTable");
  const uint8_t safeForShockwave = 1;
  r = dict->vtbl->Store(dict, HOST_DICT_BOOLEAN, &safeForShockwave, 1, "safeForShockwave");
  // When both stores are refused, the answer for the method table wins; when only the second is
  // refused, its answer is returned.
  return table != HOST_OK ? table : r;
}

const IMoaRegisterVtbl kRegisterVtbl = {QueryOf<IMoaRegister>, AddRefOf<IMoaRegister>,
                                        ReleaseOf<IMoaRegister>, RegisterXtra};

// ---- CScript_IMoaMmXScript -----------------------------------------------------

HostResult HOST_CALL InvokeMethod(IMoaMmXScript* self, XtraCallInfo* call) {
  // Nothing is reported to Lingo; whatever goes wrong leaves the result as it is.
  try {
    // The exception is caught here because it must not unwind into the host that made the call.
    InvokeSpellMethod(reinterpret_cast<XtraObject*>(self)->callback, call);
  } catch (...) {
  }
  return HOST_OK;
}

const IMoaMmXScriptVtbl kScriptVtbl = {QueryOf<IMoaMmXScript>, AddRefOf<IMoaMmXScript>,
                                       ReleaseOf<IMoaMmXScript>, InvokeMethod};

// ---- Class forms ----------------------------------------------------------------

HostResult HOST_CALL CreateObject(HostObjectRecord* record) {
  // Every check comes before the allocation, so a refused call leaves the record and gLiveObjects
  // as they were.
  if (!record || !record->classId || !record->allocator) return HOST_E_BAD_CLASS;
  bool isScript = SameGuid(*record->classId, kScriptClassId);
  if (!isScript && !SameGuid(*record->classId, kRegisterClassId)) return HOST_E_BAD_CLASS;
  IHostAllocator* allocator = record->allocator;
  void* block = allocator->vtbl->Alloc(allocator, sizeof(XtraObject));
  if (!block) return HOST_E_OUT_OF_MEMORY;
  ++gLiveObjects;
  // The values follow the declaration order of the fields in XtraObject, so reordering the fields
  // means reordering this list. The 1 is the initial reference.
  auto* obj = new (block) XtraObject{
      isScript ? static_cast<const void*>(&kScriptVtbl) : static_cast<const void*>(&kRegisterVtbl),
      &kFactoryVtbl, 1, isScript, record, allocator, record->callback};
  record->refCount = 1;
  // The cast relies on vtbl being first and on both method tables starting with query, add
  // reference and release.
  record->baseInterface = reinterpret_cast<IMoaUnknown*>(obj);
  return HOST_OK;
}

// Gives up the creation reference; the object is freed only if no other is held. With refs at 2,
// it lives on at 1 until the other holder releases it. A second call finds baseInterface null and
// does nothing.
HostResult HOST_CALL DestroyObject(HostObjectRecord* record) {
  if (!record || !record->baseInterface) return HOST_OK;
  auto* obj = reinterpret_cast<XtraObject*>(record->baseInterface);
  record->baseInterface = nullptr;
  // Detached before Release, so that neither this call nor a later one through a remaining
  // reference writes a count into the record.
  obj->record = nullptr;
  Release(obj);
  return HOST_OK;
}

void PutRecord(XtraClassTableRecord& rec, const HostGuid& classId, const HostGuid& iid) {
  rec.classId = classId;
  rec.classWord = kClassTableWord;
  rec.interfaceId = iid;
  rec.interfaceWord = kClassTableWord;
}

} // namespace
} // namespace spell

using namespace spell;

// Registration class, then script class; each first with the class factory.
HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassInfo(IHostAllocator* allocator,
                                                               XtraClassTableRecord** outTable) {
  if (!outTable) return HOST_E_BAD_INTERFACE;
  *outTable = nullptr;
  if (!allocator) return HOST_E_BAD_INTERFACE;
  // Four records are filled below and the fifth stays zeroed by the memset. Adding a record means
  // raising this number too, or the zeroed one at the end is lost. The table is not counted in
  // gLiveObjects.
  constexpr int kRecords = 5;
  void* block = allocator->vtbl->Alloc(allocator, kRecords * sizeof(XtraClassTableRecord));
  if (!block) return HOST_E_OUT_OF_MEMORY;
  auto* table = static_cast<XtraClassTableRecord*>(block);
  std::memset(table, 0, kRecords * sizeof(XtraClassTableRecord));
  PutRecord(table[0], kRegisterClassId, IID_ClassFactory);
  PutRecord(table[1], kRegisterClassId, IID_IMoaRegister);
  PutRecord(table[2], kScriptClassId, IID_ClassFactory);
  PutRecord(table[3], kScriptClassId, IID_IMoaMmXScript);
  *outTable = table;
  return HOST_OK;
}

HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassForm(const HostGuid* classId, uint32_t* outSize,
                                                               XtraCreateProc* outCreate,
                                                               XtraDestroyProc* outDestroy) {
  if (!classId || !(SameGuid(*classId, kRegisterClassId) || SameGuid(*classId, kScriptClassId)))
    return HOST_E_BAD_CLASS;
  // The size is that of the host's record, not of XtraObject, which CreateObject allocates
  // separately.
  if (outSize) *outSize = sizeof(HostObjectRecord);
  if (outCreate) *outCreate = CreateObject;
  if (outDestroy) *outDestroy = DestroyObject;
  return HOST_OK;
}

// Works only between CreateObject and DestroyObject, while baseInterface is set. The query adds
// the caller's reference, and any failure is reported as a bad interface.
HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetInterface(HostObjectRecord* record, uint32_t,
                                                               const HostGuid* iid, void** out) {
  if (!record || !record->baseInterface) return HOST_E_BAD_INTERFACE;
  IMoaUnknown* base = record->baseInterface;
  return base->vtbl->QueryInterface(base, iid, out) == HOST_OK ? HOST_OK : HOST_E_BAD_INTERFACE;
}

// Refuses every request without touching its arguments; creation goes through the callbacks from
// DllGetClassForm.
HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassObject(const void*, const void*, void**) {
  return HOST_E_BAD_CLASS;
}

// An object that outlives DestroyObject through another reference still counts, since its method
// tables and code are in this library.
HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllCanUnloadNow(void) {
  return gLiveObjects == 0 ? HOST_OK : HOST_E_OBJECTS_ALIVE;
}
