// Framework object base: host memory, binding to the host record, the
// release rule that keeps the record in step, and the host services.
#include "framework/DXClass.h"

#include "framework/DXHost.h"
#include "framework/DXRegistry.h"
#include "framework/DXStubs.h"
#include "framework/DXText.h"

#include <cstring>
#include <new>

namespace dx {

// Objects are built in host memory and tied to a host object record. NewBound allocates the memory
// and publishes the record in gBinding, where the constructor picks it up, then runs Prelude and
// Create. From then on the reference count decides the lifetime: Release also maintains the
// record, ReleaseBase touches the object alone, and both end in FreeInstance. The service methods
// work through the callback and allocator copied at construction, mostly querying a host
// interface, using it and dropping it within one call. gBinding and gSymbols are shared by the
// objects of the process.
constinit const TDXMetaClass TDXClass::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXClass";
    m.InstanceSize = sizeof(TDXClass);
    return m;
}();

namespace {

// Record of the object being constructed; TDXClass's constructor takes it.
HostObjectRecord* gBinding = nullptr;
// The symbols stay 0 until ReadAppInfoOnce has obtained the value interface.
TDXCommonSymbols gSymbols;

// The record holds this interface, so its release is the plain one, which leaves the record alone.
const IMoaUnknownVtbl kBaseVtbl = {
    &stubs::Query<IMoaUnknown>, &stubs::AddRef<IMoaUnknown>, &stubs::ReleaseBase<IMoaUnknown>};

HostResult HOST_CALL FactoryCreateInstance(IXtraClassFactory*, void*, const HostGuid*, void** out) {
    // Creates nothing; the output is at least left defined.
    if (out) *out = nullptr;
    return HOST_OK;
}
HostResult HOST_CALL FactoryLockServer(IXtraClassFactory*, int32_t) { return HOST_OK; }

const IXtraClassFactoryVtbl kClassFactoryVtbl = {
    DX_STUB_UNKNOWN(IXtraClassFactory), &FactoryCreateInstance, &FactoryLockServer};

// An entry must match both the class id and the interface id. The match goes out through data with
// a reference of its own and yields 1; other entries yield 0.
int32_t HOST_CALL FindRegisterEntry(IMoaDict* dict, const HostGuid* classId, const HostGuid* iid, void* data) {
    auto* found = static_cast<IMoaDict**>(data);
    if (!dict || !host::SameGuid(classId, RegistrationClassId()) || !host::SameGuid(iid, IID_IMoaRegister))
        return 0;
    // The host lends the dictionary for the callback only: keep our own reference.
    host::AddRefInterface(dict);
    *found = dict;
    return 1;
}

} // namespace

const TDXCommonSymbols& CommonSymbols() { return gSymbols; }

// A null callback returns before anything is stored, so a later call with a real one can still do
// the reading.
void ReadAppInfoOnce(IHostCallback* callback) {
    if (AppInfoRead() || !callback) return;
    TDXAppInfo info;
    IHostAppInfo* ai = host::Query<IHostAppInfo>(callback, IID_IHostAppInfo);
    // Slot i of Texts receives item kOrder[i]: the first two are swapped, so slot 0 holds item 1
    // and slot 1 holds item 0, and the rest match.
    static constexpr int32_t kOrder[9] = {1, 0, 2, 3, 4, 5, 6, 7, 8};
    for (size_t i = 0; i < 9; ++i) {
        char buf[256] = {};
        if (ai) ai->vtbl->GetInfo(ai, kOrder[i], buf, int32_t(sizeof buf));
        // The host may fill the whole buffer without a NUL.
        info.Texts[i] = TextOfBuffer(buf, sizeof buf);
    }
    host::ReleaseInterface(ai);
    if (IMoaMmValue* mm = host::Query<IMoaMmValue>(callback, IID_IMoaMmValue)) {
        gSymbols.Width = host::SymbolOfText(mm, "width");
        gSymbols.Height = host::SymbolOfText(mm, "height");
        gSymbols.Frame = host::SymbolOfText(mm, "frame");
        host::ReleaseInterface(mm);
    }
    // Stored last, once the texts and the symbols are both in place.
    SetAppInfo(info);
}

DXRef<IDXDictionary> FindRegistryDictionary(IHostCallback* callback) {
    if (!callback) return nullptr;
    IHostRegistryCache* cache = callback->vtbl->GetRegistryCache(callback);  // borrowed
    if (!cache) return nullptr;
    IMoaDict* found = nullptr;
    cache->vtbl->Enumerate(cache, &FindRegisterEntry, &found);
    if (!found) return nullptr;
    return MakeDX<TDXDictionary>(found);
}

// The token is the only state that outlives the call, and CloseHostBracket needs it back. It stays
// 0 when the host offers no windowing interface.
int32_t OpenHostBracket(IHostCallback* callback) {
    int32_t token = 0;
    if (IHostWindowing* w = host::Query<IHostWindowing>(callback, IID_IHostWindowing)) {
        w->vtbl->OpenBracket(w, &token);
        host::ReleaseInterface(w);
    }
    return token;
}

void CloseHostBracket(IHostCallback* callback, int32_t token) {
    if (IHostWindowing* w = host::Query<IHostWindowing>(callback, IID_IHostWindowing)) {
        w->vtbl->CloseBracket(w, token);
        host::ReleaseInterface(w);
    }
}

// GetWindow fills two outputs and only the second is passed on; it is null without the windowing
// interface.
void* HostWindowOf(IHostCallback* callback) {
    void* first = nullptr;
    void* window = nullptr;
    if (IHostWindowing* w = host::Query<IHostWindowing>(callback, IID_IHostWindowing)) {
        w->vtbl->GetWindow(w, &first, &window);
        host::ReleaseInterface(w);
    }
    return window;
}

// The callback and allocator are copied out of the record so that they remain usable once the
// object is detached from it. Without a binding all three pointers are null.
TDXClass::TDXClass()
    : fResult(MakeDX<TDXValue>()),
      fHostRecord(gBinding),
      fCallback(gBinding ? gBinding->callback : nullptr),
      fAllocator(gBinding ? gBinding->allocator : nullptr),
      fRefCount(1),  // construction holds a reference until it is done
      fBaseStub{&kBaseVtbl, this},
      fClassFactoryStub{&kClassFactoryVtbl, this} {}

TDXClass::~TDXClass() = default;

// Both interfaces are stubs inside the object and share its one reference count. For an unknown
// id, out is left untouched.
HostResult TDXClass::QueryInterface(const HostGuid& iid, void** out) {
    if (host::SameGuid(iid, IID_IMoaUnknown)) *out = &fBaseStub;
    else if (host::SameGuid(iid, IID_ClassFactory)) *out = &fClassFactoryStub;
    else return HOST_E_BAD_INTERFACE;
    AddRef();
    return HOST_OK;
}

uint32_t TDXClass::AddRef() { return ++fRefCount; }

// At a count of 2 with the record still holding the object, one reference is the record's and the
// other is the caller's. Both are then dropped, 2 to 1 to 0, which destroys the object, and the
// record is freed after it. At 3, the record's count becomes 2 and only one reference goes.
uint32_t TDXClass::Release() {
    if (fRefCount == 0) return 0;
    HostObjectRecord* rec = fDetached ? nullptr : fHostRecord;
    const uint32_t n = fRefCount;
    if (rec) rec->refCount = int32_t(n - 1);
    // Only while the record still holds this object: after the destroy
    // callback the host owns the record, and freeing it here would leave the
    // host (and this object) with a dangling record.
    const bool freeRecord = rec && n == 2 && rec->baseInterface == BaseInterface();
    // Read into a local, as the object may be gone by the time the record is freed.
    IHostAllocator* recordAllocator = rec ? rec->allocator : nullptr;
    if (freeRecord) {
        rec->baseInterface = nullptr;
        // Set before the references go, so a Release made while the object is finalising no longer
        // writes to the record.
        fDetached = true;
        ReleaseBase();
    }
    const uint32_t r = ReleaseBase();
    if (freeRecord && recordAllocator) recordAllocator->vtbl->Free(recordAllocator, rec);
    return r;
}

uint32_t TDXClass::ReleaseBase() {
    if (fRefCount == 0) return 0;
    if (--fRefCount != 0) return fRefCount;
    FreeInstance();
    return 0;
}

// With the flag set, Release treats the record as absent: it neither updates the count nor frees
// the record.
void TDXClass::DetachFromRecord() {
    fDetached = true;
}

void TDXClass::FreeInstance() {
    // Copied first, because the member cannot be read after the destructor has run.
    IHostAllocator* allocator = fAllocator;
    fRefCount = 1;  // references taken and dropped while finalising do not re-enter
    try {
        // An exception from Destroy is swallowed so that the destructor and the freeing of the
        // memory still follow.
        Destroy();
    } catch (...) {
    }
    this->~TDXClass();
    if (allocator) allocator->vtbl->Free(allocator, this);
    AddLiveObject(-1);
}

// Returns an object with a count of 0 unless Prelude or Create kept references, so the caller must
// take the first one. A failure in construction, Prelude or Create gives back the memory and the
// live count, then rethrows.
TDXClass* TDXClass::NewBound(const TDXMetaClass& cls, HostObjectRecord* record) {
    if (!cls.Construct || !record || !record->allocator) return nullptr;
    IHostAllocator* allocator = record->allocator;
    void* memory = allocator->vtbl->Alloc(allocator, uint32_t(cls.InstanceSize));
    if (!memory) return nullptr;
    std::memset(memory, 0, cls.InstanceSize);
    AddLiveObject(1);
    // The previous binding is saved because a constructor may lead to another NewBound; each level
    // puts back the record it found.
    HostObjectRecord* const outer = std::exchange(gBinding, record);
    TDXClass* obj = nullptr;
    try {
        obj = cls.Construct(memory);
    } catch (...) {
        gBinding = outer;
        allocator->vtbl->Free(allocator, memory);
        AddLiveObject(-1);
        throw;
    }
    gBinding = outer;
    try {
        obj->Prelude();
        obj->Create();
    } catch (...) {
        // Destroy is not run for an object whose set-up failed, only its destructor.
        obj->~TDXClass();
        allocator->vtbl->Free(allocator, memory);
        AddLiveObject(-1);
        throw;
    }
    // Drops the construction reference directly, since Release or ReleaseBase would destroy the
    // object on reaching 0.
    --obj->fRefCount;
    return obj;
}

IMoaMmValue* TDXClass::GetValueInterface() const {
    // Queried afresh each time: between calls the object holds no host
    // interface but the player and dictionary it caches.
    return host::Query<IMoaMmValue>(fCallback, IID_IMoaMmValue);
}

// A failed query is not remembered, so the next call tries again.
DXRef<IDXPlayer> TDXClass::GetPlayer() {
    if (!fPlayer) {
        if (IMoaDrPlayer* p = host::Query<IMoaDrPlayer>(fCallback, IID_IMoaDrPlayer))
            fPlayer = MakeDX<TDXPlayer>(*this, p);
    }
    return fPlayer;
}

// Asks for the active movie on each call, as it can change; the wrapper kept from the previous
// call is dropped first, even if no new one is found.
DXRef<IDXMovie> TDXClass::GetMovie() {
    fMovie.Reset();
    IMoaDrPlayer* p = host::Query<IMoaDrPlayer>(fCallback, IID_IMoaDrPlayer);
    if (!p) return nullptr;
    IMoaDrMovie* movie = nullptr;
    if (p->vtbl->GetActiveMovie(p, &movie) != HOST_OK) movie = nullptr;
    host::ReleaseInterface(p);
    if (movie) fMovie = MakeDX<TDXMovie>(*this, movie);
    return fMovie;
}

DXRef<IDXDictionary> TDXClass::GetRegistryDictionary() {
    if (!fRegistryDictionary) fRegistryDictionary = FindRegistryDictionary(fCallback);
    return fRegistryDictionary;
}

TDXAppInfo TDXClass::GetAppInfo() const { return AppInfo(); }

// Values below 256 are palette indexes and larger ones are colours cut to 24 bits: 255 is looked
// up, while 0x01FF8000 gives 0xFF8000. A failed lookup gives 0.
uint32_t TDXClass::ColorOfIndex(uint32_t value) const {
    if (value >= 256) return value & 0xFFFFFFu;
    uint32_t colour = 0;
    if (IHostServices* s = host::Query<IHostServices>(fCallback, IID_IHostServices)) {
        if (s->vtbl->PaletteColor(s, int32_t(value), &colour) != HOST_OK) colour = 0;
        host::ReleaseInterface(s);
    }
    return colour & 0xFFFFFFu;
}

void TDXClass::HostMessage(const char* text) const {
    if (IHostServices* s = host::Query<IHostServices>(fCallback, IID_IHostServices)) {
        s->vtbl->Message(s, text ? text : "");
        host::ReleaseInterface(s);
    }
}

// One token is kept per object, so a bracket must be closed before the next is opened; a second
// opening would overwrite the first token.
void TDXClass::OpenHostBracket() { fHostToken = dx::OpenHostBracket(fCallback); }

void TDXClass::CloseHostBracket() {
    dx::CloseHostBracket(fCallback, fHostToken);
    fHostToken = 0;
}

DXRef<IDXArgList> TDXClass::NewArgList() const { return MakeDX<TDXArgList>(); }
DXRef<IDXValue> TDXClass::NewValue() const { return MakeDX<TDXValue>(); }

DXRef<IDXValue> TDXClass::NewIntegerValue(int32_t i) const {
    auto v = MakeDX<TDXValue>();
    v->SetInteger(i);
    return v;
}

DXRef<IDXValue> TDXClass::NewStringValue(std::string_view s) const {
    auto v = MakeDX<TDXValue>();
    v->SetString(s);
    return v;
}

DXRef<IDXValue> TDXClass::NewPropertyListValue(IDXPropertyList* list) const {
    auto v = MakeDX<TDXValue>();
    v->SetPropertyList(list);
    return v;
}

// GetValueInterface hands over a reference, so it is dropped here once the list is built;
// NewPropertyList and NewSymbolManager follow the same pattern.
DXRef<IDXList> TDXClass::NewList() const {
    IMoaMmValue* mm = GetValueInterface();
    DXRef<IDXList> l = MakeDX<TDXList>(mm, false);
    host::ReleaseInterface(mm);
    return l;
}

DXRef<IDXPropertyList> TDXClass::NewPropertyList() const {
    IMoaMmValue* mm = GetValueInterface();
    DXRef<IDXPropertyList> l = MakeDX<TDXPropertyList>(mm);
    host::ReleaseInterface(mm);
    return l;
}

DXRef<IDXSymbolManager> TDXClass::NewSymbolManager() const {
    IMoaMmValue* mm = GetValueInterface();
    DXRef<IDXSymbolManager> s = MakeDX<TDXSymbolManager>(mm);
    host::ReleaseInterface(mm);
    return s;
}

// Gives null when the object has no allocator. Blocks belong to the host's allocator and must go
// back through FreeBlock, not delete or free.
void* TDXClass::AllocBlock(uint32_t bytes) const {
    return fAllocator ? fAllocator->vtbl->Alloc(fAllocator, bytes) : nullptr;
}

void TDXClass::FreeBlock(void* block) const {
    if (fAllocator && block) fAllocator->vtbl->Free(fAllocator, block);
}

} // namespace dx
