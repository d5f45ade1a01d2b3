// Initializer classes: the host's start and stop requests and the
// process-wide table of started initializers.
#include "framework/DXHost.h"
#include "framework/DXKinds.h"
#include "framework/DXRegistry.h"
#include "framework/DXStubs.h"

namespace dx {

namespace {

// The framework's own interface of an initializer, answered only by objects
// of this module, so that a started object can be reached from its stub.
constexpr HostGuid IID_IDXInitializer =
    HOST_GUID(0x7CEED249, 0xBBDE, 0x49BB, 0x89, 0xB4, 0x59, 0xF8, 0xC5, 0x1A, 0x9A, 0xDF);

struct StartedRow {
    IMoaUnknown* iface = nullptr; // one reference; null once stopped
    // The same object that iface refers to. It holds no reference itself, so it is valid only as
    // long as iface is held.
    TDXInitializer* object = nullptr;
    HostGuid classId{};
};

struct StartedTable {
    StartedRow rows[kStartedInitializersCapacity];
    int32_t count = 0;
};

StartedTable& Started() {
    static StartedTable t;
    return t;
}

// self is a stub inside the object, and OwnerOf leads back to the object. The downcast holds
// because kStartVtbl is installed only by the TDXInitializer constructor. Exceptions end here as a
// result code, since they must not pass into the host.
HostResult HOST_CALL StartSlot(IXtraInitializerStart* self) {
    try {
        return static_cast<TDXInitializer&>(TDXClass::OwnerOf(self)).HostStart();
    } catch (...) {
        return HOST_E_FAILED;
    }
}

HostResult HOST_CALL StopSlot(IXtraInitializerStop* self) {
    try {
        return static_cast<TDXInitializer&>(TDXClass::OwnerOf(self)).HostStop();
    } catch (...) {
        return HOST_E_FAILED;
    }
}

constexpr IXtraInitializerStartVtbl kStartVtbl = {DX_STUB_UNKNOWN(IXtraInitializerStart), &StartSlot};
constexpr IXtraInitializerStopVtbl kStopVtbl = {DX_STUB_UNKNOWN(IXtraInitializerStop), &StopSlot};
constexpr IMoaUnknownVtbl kInitializerVtbl = {DX_STUB_UNKNOWN(IMoaUnknown)};

// The id in the host's record comes first; the registry is asked by class type only when the
// object has no record or the record has no id.
HostGuid ClassIdOf(const TDXClass& object) {
    const HostObjectRecord* rec = object.HostRecord();
    if (rec && rec->classId) return *rec->classId;
    return IdOfDXClass(object.ClassType());
}

} // namespace

TDXInitializer::TDXInitializer()
    : fStartStub{&kStartVtbl, this}, fStopStub{&kStopVtbl, this}, fInitializerStub{&kInitializerVtbl, this} {}

HostResult TDXInitializer::QueryInterface(const HostGuid& iid, void** out) {
    if (host::SameGuid(iid, IID_InitializerStart)) *out = &fStartStub;
    else if (host::SameGuid(iid, IID_InitializerStop)) *out = &fStopStub;
    else if (host::SameGuid(iid, IID_IDXInitializer)) *out = &fInitializerStub;
    else return TDXClass::QueryInterface(iid, out);
    // Shared by the three stubs above. The base class path has returned already, so its reference
    // is not counted a second time here.
    AddRef();
    return HOST_OK;
}

// Runs on the object the host sent the request to, but starts another one: the host is asked to
// create a second object of the same class, and that one goes into the table and gets Start.
HostResult TDXInitializer::HostStart() {
    IHostCallback* cb = GetHostCallback();
    if (!cb) return HOST_E_FAILED;
    const HostGuid classId = ClassIdOf(*this);
    void* created = nullptr;
    if (cb->vtbl->CreateHostObject(cb, &classId, &IID_InitializerStart, &created) != HOST_OK || !created)
        return HOST_E_FAILED;
    auto* start = static_cast<IMoaUnknown*>(created);
    // Only an object of this module answers this id, which is what allows the cast to
    // TDXInitializer below. The query must come before the release of start, because mine is then
    // the reference that keeps the object alive.
    IMoaUnknown* mine = host::Query<IMoaUnknown>(start, IID_IDXInitializer);
    host::ReleaseInterface(start);
    if (!mine) return HOST_E_FAILED;
    StartedTable& t = Started();
    // A full table must not be written past: the new object goes again.
    if (t.count >= kStartedInitializersCapacity) {
        host::ReleaseInterface(mine);
        return HOST_E_FAILED;
    }
    // The row is complete before Start runs. If Start throws, StartSlot reports failure but the
    // row stays, so a later stop or the library end still releases the object.
    StartedRow& row = t.rows[t.count++];
    row.iface = mine;
    row.object = &static_cast<TDXInitializer&>(TDXClass::OwnerOf(mine));
    row.classId = classId;
    row.object->Start();
    return HOST_OK;
}

// Stops one object per call, the earliest started of this class that is still held; two starts
// therefore need two stops. With none left the request still succeeds.
HostResult TDXInitializer::HostStop() {
    const HostGuid classId = ClassIdOf(*this);
    StartedTable& t = Started();
    for (int32_t i = 0; i < t.count; ++i) {
        StartedRow& row = t.rows[i];
        // Stopped rows stay counted but hold nothing: never called or released again.
        if (!row.iface || !host::SameGuid(row.classId, classId)) continue;
        TDXInitializer* object = row.object;
        IMoaUnknown* iface = row.iface;
        // The row is emptied before Stop runs, so a stop request made from inside Stop cannot pick
        // the same object again. The local iface keeps the object alive until the call is over.
        row.iface = nullptr;
        row.object = nullptr;
        try {
            object->Stop();
        } catch (...) {
            host::ReleaseInterface(iface);
            // StopSlot turns this into HOST_E_FAILED; the reference is already given back by then.
            throw;
        }
        host::ReleaseInterface(iface);
        return HOST_OK;
    }
    return HOST_OK;
}

// Counts held rows, not used ones: after three starts and one stop the table's count is 3 and the
// answer is 2.
int32_t LiveStartedInitializers() {
    int32_t n = 0;
    for (int32_t i = 0; i < Started().count; ++i)
        if (Started().rows[i].iface) ++n;
    return n;
}

// Gives the references back without calling Stop. An exception from one release is swallowed so
// that the remaining rows are still handled, and the function can keep its noexcept promise.
void ReleaseStartedInitializers() noexcept {
    StartedTable& t = Started();
    for (int32_t i = 0; i < t.count; ++i)
        if (IMoaUnknown* iface = t.rows[i].iface) {
            // Emptied before the release, so nothing that runs during it finds the row still
            // holding the object.
            t.rows[i] = StartedRow{};
            try {
                iface->vtbl->Release(iface);
            } catch (...) {
            }
        }
    t.count = 0;
}

} // namespace dx
