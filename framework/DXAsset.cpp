// Assets: the host's asset and event-list requests turned into virtual calls,
// property and method requests by name, stored data through host streams,
// the actor the asset creates, and its drawing.
#include "framework/DXAsset.h"

#include "framework/DXHost.h"
#include "framework/DXRegistry.h"
#include "framework/DXStubs.h"
#include "framework/DXText.h"

#include <algorithm>

namespace dx {

// Built at compile time, since constinit rejects anything else, so other static initialisers can
// refer to this metaclass whatever order they run in. Parent links it into the chain that
// DerivesFrom and the lookups below walk; members not set here keep their defaults.
constinit const TDXMetaClass TDXAsset::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXAsset";
    m.Parent = &TDXClass::Meta;
    m.InstanceSize = sizeof(TDXAsset);
    m.InitializeClass = &TDXAsset::InitializeClass;
    return m;
}();

namespace {

// The asset whose actor is being created right now, null outside such a request. CurrentAssetScope
// is the only writer, and code that runs inside the create call reads it through CurrentDXAsset.
TDXAsset* gCurrentAsset = nullptr;

// The cast is unchecked. It holds because the two tables below are private to this file and only
// the TDXAsset constructor pairs them with an owner; putting either into a stub of another class
// would break it.
TDXAsset& AssetOf(const void* self) { return static_cast<TDXAsset&>(TDXClass::OwnerOf(self)); }

// Every slot: the request never lets an exception reach the host.
template <class F>
HostResult Guarded(HostResult onException, F&& f) {
    // The caller picks the answer for a throw: a property or method counts as not handled, a save
    // or load as failed, while notifications, queries and drawing still report HOST_OK. Several
    // Host methods also catch for themselves, so that they can clean up or write their outputs
    // first.
    try {
        return f();
    } catch (...) {
        return onException;
    }
}

// The host calls these by position, so the order and the signatures are a binary contract: never
// insert, drop or swap a slot. Save, load, ready, word and size each appear twice, first with
// false for the properties and then with true for the data. The last three slots accept the
// request without looking at their arguments.
const IXtraAssetVtbl kAssetVtbl = {
    DX_STUB_UNKNOWN(IXtraAsset),
    [](IXtraAsset* self, HostSymbol prop, HostValue* out) HOST_CALL -> HostResult {
        return Guarded(HOST_E_PROPERTY_NOT_HANDLED, [&] { return AssetOf(self).HostGetProperty(prop, out); });
    },
    [](IXtraAsset* self, HostSymbol prop, const HostValue* value) HOST_CALL -> HostResult {
        return Guarded(HOST_E_PROPERTY_NOT_HANDLED, [&] { return AssetOf(self).HostSetProperty(prop, value); });
    },
    [](IXtraAsset* self, HostSymbol method, int32_t count, HostValue* args, HostValue* out) HOST_CALL -> HostResult {
        return Guarded(HOST_E_METHOD_NOT_HANDLED, [&] { return AssetOf(self).HostCall(method, count, args, out); });
    },
    [](IXtraAsset* self, IMoaUnknown* callback) HOST_CALL -> HostResult {
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostSetCallback(callback); });
    },
    [](IXtraAsset* self, int32_t a, int32_t b) HOST_CALL -> HostResult {
        return Guarded(HOST_E_ASSET_REQUEST_FAILED, [&] { return AssetOf(self).HostAssetRequest(a, b); });
    },
    [](IXtraAsset* self, HostRect* out) HOST_CALL -> HostResult {
        return Guarded(HOST_E_FAILED, [&] { return AssetOf(self).HostDefaultRect(out); });
    },
    [](IXtraAsset* self, int32_t flags) HOST_CALL -> HostResult {
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostFlags(flags); });
    },
    [](IXtraAsset* self, IMoaStream* stream) HOST_CALL -> HostResult {
        return Guarded(HOST_E_SAVE_FAILED, [&] { return AssetOf(self).HostSave(stream, false); });
    },
    [](IXtraAsset* self, IMoaStream* stream) HOST_CALL -> HostResult {
        return Guarded(HOST_E_LOAD_FAILED, [&] { return AssetOf(self).HostLoad(stream, false); });
    },
    [](IXtraAsset* self) HOST_CALL -> HostResult {
        return Guarded(HOST_E_REFUSED, [&] { return AssetOf(self).HostReady(false); });
    },
    [](IXtraAsset* self, int32_t* out) HOST_CALL -> HostResult {
        return Guarded(HOST_E_FAILED, [&] { return AssetOf(self).HostWord(false, out); });
    },
    [](IXtraAsset* self, int32_t* out) HOST_CALL -> HostResult {
        return Guarded(HOST_E_FAILED, [&] { return AssetOf(self).HostSize(false, out); });
    },
    [](IXtraAsset* self, IMoaStream* stream) HOST_CALL -> HostResult {
        return Guarded(HOST_E_SAVE_FAILED, [&] { return AssetOf(self).HostSave(stream, true); });
    },
    [](IXtraAsset* self, IMoaStream* stream) HOST_CALL -> HostResult {
        return Guarded(HOST_E_LOAD_FAILED, [&] { return AssetOf(self).HostLoad(stream, true); });
    },
    [](IXtraAsset* self) HOST_CALL -> HostResult {
        return Guarded(HOST_E_REFUSED, [&] { return AssetOf(self).HostReady(true); });
    },
    [](IXtraAsset* self, int32_t* out) HOST_CALL -> HostResult {
        return Guarded(HOST_E_FAILED, [&] { return AssetOf(self).HostWord(true, out); });
    },
    [](IXtraAsset* self, int32_t* out) HOST_CALL -> HostResult {
        return Guarded(HOST_E_FAILED, [&] { return AssetOf(self).HostSize(true, out); });
    },
    [](IXtraAsset* self, IMoaUnknown** out) HOST_CALL -> HostResult {
        return Guarded(HOST_E_FAILED, [&] { return AssetOf(self).HostCreateActor(out); });
    },
    [](IXtraAsset* self, int32_t* outBits) HOST_CALL -> HostResult {
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostQueryBits(outBits); });
    },
    [](IXtraAsset* self) HOST_CALL -> HostResult {
        // False selects SecondNotification; the slot that passes true, two places further on,
        // selects FirstNotification. The table order and the method names therefore run in
        // opposite directions.
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostNotify(false); });
    },
    [](IXtraAsset* self, int32_t flag, int32_t* outBits) HOST_CALL -> HostResult {
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostQueryWithFlag(flag, outBits); });
    },
    [](IXtraAsset* self) HOST_CALL -> HostResult {
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostNotify(true); });
    },
    [](IXtraAsset* self, IMoaUnknown* graphicsContext, const HostRect* rect) HOST_CALL -> HostResult {
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostDraw(graphicsContext, rect); });
    },
    [](IXtraAsset*, int32_t, int32_t) HOST_CALL -> HostResult { return HOST_OK; },
    [](IXtraAsset*, int32_t, int32_t) HOST_CALL -> HostResult { return HOST_OK; },
    [](IXtraAsset*, int32_t, int32_t) HOST_CALL -> HostResult { return HOST_OK; },
};

// Only the two text slots reach the asset. The others answer HOST_OK and touch none of their
// arguments, but they must stay to keep the later positions right.
const IXtraEventListVtbl kEventListVtbl = {
    DX_STUB_UNKNOWN(IXtraEventList),
    [](IXtraEventList*) HOST_CALL -> HostResult { return HOST_OK; },
    [](IXtraEventList* self, char* buffer, int32_t size) HOST_CALL -> HostResult {
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostEventText(buffer, size); });
    },
    [](IXtraEventList* self, char* buffer, int32_t size) HOST_CALL -> HostResult {
        return Guarded(HOST_OK, [&] { return AssetOf(self).HostDisplayName(buffer, size); });
    },
    [](IXtraEventList*, int32_t, int32_t, int32_t) HOST_CALL -> HostResult { return HOST_OK; },
};

// The value interface for the length of one request.
struct ValueInterface {
    // Owned: the destructor releases it on every way out, exceptions included. Copying is deleted
    // because two holders would release the same reference twice.
    IMoaMmValue* mm;
    explicit ValueInterface(const TDXClass& obj) : mm(obj.GetValueInterface()) {}
    ~ValueInterface() { host::ReleaseInterface(mm); }
    ValueInterface(const ValueInterface&) = delete;
    ValueInterface& operator=(const ValueInterface&) = delete;
};

// Names of Lingo symbols are bounded by the host's symbol table, not by the
// few characters a short buffer would keep.
std::string SymbolText(IMoaMmValue* mm, HostSymbol symbol) {
    // Zeroed first, so that a host call that writes little or nothing cannot leave stray stack
    // bytes to be read as part of a name.
    char buf[256] = {};
    host::TextOfSymbol(mm, symbol, buf, int32_t(sizeof buf));
    return TextOfBuffer(buf, sizeof buf);
}

// Keeps the current asset for the length of a create request, nested ones included.
struct CurrentAssetScope {
    // The asset that was current before, put back on destruction. If creating an actor for one
    // asset leads to a create request on a second, the first is current again once the inner
    // request returns, even by an exception.
    TDXAsset* outer;
    explicit CurrentAssetScope(TDXAsset* a) : outer(std::exchange(gCurrentAsset, a)) {}
    ~CurrentAssetScope() { gCurrentAsset = outer; }
};

// Brackets class code the host asked for.
struct HostBracket {
    // Opened in the constructor and closed in the destructor, so the pair stays balanced when
    // class code throws.
    TDXClass& obj;
    explicit HostBracket(TDXClass& o) : obj(o) { obj.OpenHostBracket(); }
    ~HostBracket() { obj.CloseHostBracket(); }
};

// Packs two answers into one word, the first in bit 0 and the second in bit 1: false and true give
// 2, both true give 3.
int32_t Bits(bool a, bool b) { return (a ? 1 : 0) | (b ? 2 : 0); }

} // namespace

// ---- descriptions --------------------------------------------------------------------

uint32_t AssetCapsWord(uint8_t caps, bool transition) {
    // The capability bits do not map in order: capability 0 sets 2 while capability 1 sets 1, and
    // capability 3 sets two bits at once. Capabilities 0 and 3 together give 2 | 0x30 = 0x32.
    // Capabilities 4 and 6 are left out for a transition.
    uint32_t w = 0;
    if (caps & kAssetCap0) w |= 2;
    if (caps & kAssetCap1) w |= 1;
    if (caps & kAssetCap2) w |= 8;
    if (caps & kAssetCap3) w |= 0x30;
    if (!transition) {
        if (caps & kAssetCap4) w |= 0x200;
        if (caps & kAssetCap6) w |= 0x100;
    }
    return w;
}

// Flag3 weighs 2 and Flag2 weighs 4, not the other way round: Flag1 with Flag2 gives 5, Flag1 with
// Flag3 gives 3.
uint32_t TransitionCapsWord(const TDXTransitionAssetInfo& info) {
    return (info.Flag1 ? 1u : 0u) + (info.Flag3 ? 2u : 0u) + (info.Flag2 ? 4u : 0u);
}

// The && binds before the ?:, so the result is 1 only when both Flag1 and WholeArea are set;
// WholeArea alone gives 0.
int32_t TransitionDefaultArea(const TDXTransitionAssetInfo& info) { return info.Flag1 && info.WholeArea ? 1 : 0; }

namespace {
// Finds the table of the nearest class that has one, so a class without its own inherits its
// parent's. The pointer is untyped, and the DerivesFrom tests keep a table that belongs to another
// kind of class from being read as asset operations.
const TDXAssetOperations* AssetOperationsOf(const TDXMetaClass& cls) {
    if (!cls.DerivesFrom(TDXAsset::Meta)) return nullptr;
    for (const TDXMetaClass* m = &cls; m; m = m->Parent)
        if (m->KindOperations && m->DerivesFrom(TDXAsset::Meta))
            return static_cast<const TDXAssetOperations*>(m->KindOperations);
    return nullptr;
}
} // namespace

bool DescribeAsset(const TDXMetaClass& cls, TDXAssetInfo& info) {
    // Whatever else the caller set, the list it wants the events in stays.
    DXRef<IDXAwEvents> events = std::move(info.AwEvents);
    // Everything else the caller put in is dropped, so no old value can pass for part of the
    // description. The class description runs last and may override the Shockwave default set
    // here.
    info = TDXAssetInfo{};
    info.SafeForShockwave = true;
    info.AwEvents = std::move(events);
    // Only the nearest table is asked. A table whose AssetDescription is null ends the search with
    // false, even if a parent's table has one, and info then holds just the defaults.
    const TDXAssetOperations* ops = AssetOperationsOf(cls);
    if (!ops || !ops->AssetDescription) return false;
    ops->AssetDescription(info);
    return true;
}

// Unlike DescribeAsset, this keeps nothing the caller set. On false, info holds the plain
// defaults.
bool DescribeTransitionAsset(const TDXMetaClass& cls, TDXTransitionAssetInfo& info) {
    info = TDXTransitionAssetInfo{};
    const TDXAssetOperations* ops = AssetOperationsOf(cls);
    if (!ops || !ops->TransitionDescription) return false;
    ops->TransitionDescription(info);
    return true;
}

// Searches from the class itself towards the root, ignoring ASCII case, so a derived class's entry
// hides a parent's of the same name. The 255 limit counts the prefix the callers add: "get_"
// before a 255-character symbol makes 259, of which the last four are cut.
const TDXPropertyMethodEntry* FindPropertyMethod(const TDXMetaClass& cls, std::string_view name) {
    if (name.size() > 255) name = name.substr(0, 255);
    for (const TDXMetaClass* m = &cls; m; m = m->Parent)
        for (size_t i = 0; i < m->PropertyMethodCount; ++i)
            if (SameTextAscii(m->PropertyMethods[i].Name, name)) return &m->PropertyMethods[i];
    return nullptr;
}

// ---- property and method requests ------------------------------------------------------

namespace member {

// Tries the class's "get_" entry first and the fallback second. The host's output is written only
// when one of them handled the request.
HostResult GetProperty(TDXClass& obj, HostSymbol symbol, HostValue* out, const GetFallback& fallback) {
    ValueInterface v(obj);
    auto result = MakeDX<TDXValue>();
    bool handled = false;
    try {
        const std::string name = SymbolText(v.mm, symbol);
        if (const TDXPropertyMethodEntry* m = FindPropertyMethod(obj.ClassType(), "get_" + name)) {
            // Set before the call, so an entry that does nothing special counts as having handled
            // the request. An entry can clear it to pass the request on to the fallback.
            handled = true;
            (obj.*(m->Method))(*result, handled);
        }
        if (!handled && fallback) fallback(symbol, *result, handled);
    } catch (...) {
        handled = false;
    }
    if (!handled) return HOST_E_PROPERTY_NOT_HANDLED;
    result->ToHost(v.mm, out);
    return HOST_OK;
}

// One value object goes through the before hook, the "set_" entry and the fallback in turn, so
// each sees what an earlier one changed in it. The hook runs whether or not a setter exists, and
// if it throws, no setter is tried and the request counts as not handled. A null value leaves the
// object as it was made.
HostResult SetProperty(TDXClass& obj, HostSymbol symbol, const HostValue* value, const SetFallback& fallback,
                       const BeforeSet& before) {
    ValueInterface v(obj);
    auto given = MakeDX<TDXValue>();
    bool handled = false;
    try {
        if (value) given->FromHost(v.mm, value);
        if (before) before(symbol, *given);
        const std::string name = SymbolText(v.mm, symbol);
        if (const TDXPropertyMethodEntry* m = FindPropertyMethod(obj.ClassType(), "set_" + name)) {
            handled = true;
            (obj.*(m->Method))(*given, handled);
        }
        if (!handled && fallback) fallback(symbol, *given, handled);
    } catch (...) {
        handled = false;
    }
    return handled ? HOST_OK : HOST_E_PROPERTY_NOT_HANDLED;
}

HostResult CallMethod(TDXClass& obj, int32_t& depth, HostSymbol symbol, int32_t count, HostValue* args,
                      HostValue* out, const CallFallback& fallback) {
    ValueInterface v(obj);
    const std::string name = SymbolText(v.mm, symbol);
    // Refused while the guard's limit is reached, without resetting the
    // depth: the frames below are still running.
    if (depth >= kMaxCallDepth) {
        // This return comes before the depth is raised, so it must not lower it either; each
        // running frame takes back its own step.
        obj.HostMessage(("ERR: Recursive loop detected: \"" + name + "\"\r").c_str());
        return HOST_E_METHOD_NOT_HANDLED;
    }
    // A nested call gets a value of its own so that the outer result survives.
    DXRef<TDXValue> result = depth == 0 ? DXRef<TDXValue>(&obj.ResultValue()) : MakeDX<TDXValue>();
    // The outermost call uses the object's own result value, which may still hold the result of an
    // earlier call.
    result->Clear();
    auto list = MakeDX<TDXArgList>();
    // Conversion starts at index 1, so entry 0 is never passed on as an argument: a count of 3
    // covers entries 1 and 2, and a count of 1 leaves the list empty.
    if (args && count > 1) list->FromHost(v.mm, args, 1, count);
    // Raised only after the conversions above, which may throw. From here to the matching
    // decrement all class code runs inside the try, so the count cannot be left one too high.
    ++depth;
    bool handled = false;
    try {
        // Property accessors cannot be called as methods: "Get_Size" lowers to the head "get_",
        // skips the method table and goes straight to the fallback.
        const std::string head = LowerAscii(std::string_view(name).substr(0, 4));
        if (head != "get_" && head != "set_") {
            if (const TDXMethodEntry* m = TDXScript::FindMethod(obj.ClassType(), name)) {
                handled = true;
                (obj.*(m->Method))(*list, *result, handled);
            }
        }
        if (!handled && fallback) fallback(symbol, *list, *result, handled);
    } catch (...) {
        handled = false;
    }
    if (depth > 0) --depth;
    // The result goes to the host even when the call was not handled, unlike in GetProperty.
    result->ToHost(v.mm, out);
    return handled ? HOST_OK : HOST_E_METHOD_NOT_HANDLED;
}

} // namespace member

// ---- the asset ---------------------------------------------------------------------------

TDXAsset* CurrentDXAsset() { return gCurrentAsset; }

// Each stub pairs a function table with this object, which is how a slot finds its asset again.
// The stubs are members, so a pointer to one is good only as long as the asset lives.
TDXAsset::TDXAsset()
    : fAssetStub{&kAssetVtbl, this}, fEventListStub{&kEventListVtbl, this}, fExtrasStub{ScriptExtrasTable(), this} {}

TDXAsset::~TDXAsset() { ReleaseCallbacks(); }

void TDXAsset::ReleaseCallbacks() {
    host::ReleaseInterface(fDrCallback);
    host::ReleaseInterface(fAwCallback);
    host::ReleaseInterface(fCallback);
}

// The addresses handed out are those of member stubs, so the reference is taken on the whole
// asset. The base class branch returns before AddRef and leaves the counting to the base.
HostResult TDXAsset::QueryInterface(const HostGuid& iid, void** out) {
    if (host::SameGuid(iid, IID_Asset)) *out = &fAssetStub;
    else if (host::SameGuid(iid, IID_EventList)) *out = &fEventListStub;
    else if (host::SameGuid(iid, IID_ScriptExtras)) *out = &fExtrasStub;
    else return TDXClass::QueryInterface(iid, out);
    AddRef();
    return HOST_OK;
}

// Asks the class afresh on each call. The outcome of DescribeAsset is ignored, so a class without
// a description yields the defaults.
TDXAssetInfo TDXAsset::AssetInfo() const {
    TDXAssetInfo info;
    DescribeAsset(ClassType(), info);
    return info;
}

void TDXAsset::Prelude() {
    const TDXAssetInfo info = AssetInfo();
    // Zero means the description gave no size: a default of 0 by 100 becomes 32 by 100. The fields
    // are set directly, so neither the Adjust methods nor the host's size callback run here.
    fWidth = info.DefaultWidth ? info.DefaultWidth : 32;
    fHeight = info.DefaultHeight ? info.DefaultHeight : 32;
    fAutoSize = (info.Capabilities & kAssetCapNoAutoSize) == 0;
}

HostResult TDXAsset::CreateHostActor(const TDXMetaClass* cls, const HostGuid& iid, IMoaUnknown** out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    *out = nullptr;
    IHostCallback* callback = GetHostCallback();
    if (!callback || !cls) return HOST_E_FAILED;
    const HostGuid classId = IdOfDXClass(*cls);
    void* object = nullptr;
    HostResult r;
    {
        // Current only while the host creates the object, so that the actor's code can find its
        // asset through CurrentDXAsset. The inner block ends the scope before the result is looked
        // at.
        CurrentAssetScope current(this);
        r = callback->vtbl->CreateHostObject(callback, &classId, &iid, &object);
    }
    // The output was cleared at the start, so it stays null on anything but HOST_OK.
    if (r == HOST_OK) *out = static_cast<IMoaUnknown*>(object);
    return r;
}

HostResult TDXAsset::CreateActor(IMoaUnknown** out) { return CreateHostActor(AssetInfo().ActorClass, IID_Sprite, out); }

void TDXAsset::TellSizeChanged() {
    // The host hears of it through the callback it passed, not through the
    // interfaces queried from it; without a callback there is nobody to tell.
    if (!fCallback) return;
    auto* callback = reinterpret_cast<IHostAssetCallback*>(fCallback);
    callback->vtbl->SizeChanged(callback);
}

void TDXAsset::SetWidth(int32_t width) {
    // The class may correct the width before it is compared. If 50 is asked for, the class makes
    // it 32 and the width is already 32, nothing is stored and the host is not told.
    AdjustWidth(width);
    if (width == fWidth) return;
    // Stored before the host is told, so that a host asking for the default rectangle from within
    // the callback gets the new size.
    fWidth = width;
    TellSizeChanged();
}

// Works as SetWidth does, and separately from it: changing both sizes tells the host twice.
void TDXAsset::SetHeight(int32_t height) {
    AdjustHeight(height);
    if (height == fHeight) return;
    fHeight = height;
    TellSizeChanged();
}

HostResult TDXAsset::HostGetProperty(HostSymbol symbol, HostValue* out) {
    return member::GetProperty(*this, symbol, out, [this](int32_t s, IDXValue& result, bool& handled) {
        GetPropertyFallback(s, result, handled);
    });
}

HostResult TDXAsset::HostSetProperty(HostSymbol symbol, const HostValue* value) {
    return member::SetProperty(
        *this, symbol, value, [this](int32_t s, IDXValue& v, bool& handled) { SetPropertyFallback(s, v, handled); },
        [this](int32_t s, IDXValue& v) {
            // Without automatic sizing the hook leaves the stored size alone, but the request
            // still goes on to the class's setter and fallback.
            if (!fAutoSize) return;
            // Setting the size here does not mark the request as handled. The answer to the host
            // still depends on a "set_" entry or SetPropertyFallback taking it.
            if (s == CommonSymbols().Width) SetWidth(v.AsInteger());
            else if (s == CommonSymbols().Height) SetHeight(v.AsInteger());
        });
}

HostResult TDXAsset::HostCall(HostSymbol symbol, int32_t count, HostValue* args, HostValue* out) {
    // The depth is counted per asset, so calls that pass back and forth between two assets add to
    // two separate counts.
    return member::CallMethod(*this, fCallDepth, symbol, count, args, out,
                              [this](int32_t s, IDXArgList& a, IDXValue& result, bool& handled) {
                                  CallFallback(s, a, result, handled);
                              });
}

HostResult TDXAsset::HostSetCallback(IMoaUnknown* callback) {
    // A callback set before is let go: the host may hand a new one at any
    // time, or the same one again, so the new references are taken first.
    IHostAssetCallback* dr = host::Query<IHostAssetCallback>(callback, IID_IHostAssetCallback);
    IHostAssetCallback* aw = host::Query<IHostAssetCallback>(callback, IID_IHostAssetCallbackAlt);
    // The two queried interfaces bring references of their own, while the callback is only lent by
    // the caller. This gives all three fields a reference for ReleaseCallbacks to drop.
    host::AddRefInterface(callback);
    ReleaseCallbacks();
    fCallback = callback;
    fDrCallback = dr;
    fAwCallback = aw;
    return HOST_OK;
}

HostResult TDXAsset::HostAssetRequest(int32_t a, int32_t b) {
    // The class clears it to refuse; one that does nothing agrees.
    bool success = true;
    AssetRequest(a, b, success);
    return success ? HOST_OK : HOST_E_ASSET_REQUEST_FAILED;
}

// HostRect is filled as top, left, bottom, right, so the height comes before the width: 32 wide
// and 100 high gives {0, 0, 100, 32}.
HostResult TDXAsset::HostDefaultRect(HostRect* out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    *out = HostRect{0, 0, fHeight, fWidth};
    return HOST_OK;
}

// Bit 0 is the first argument and bit 1 the second, so 2 arrives as false and true. Higher bits
// are ignored.
HostResult TDXAsset::HostFlags(int32_t flags) {
    return AcceptFlags((flags & 1) != 0, (flags & 2) != 0) ? HOST_OK : HOST_E_REFUSED_FLAGS;
}

// The flag chooses between SaveData and SaveProperties. A missing stream, a failed open, a false
// return and an exception all reach the host as the same code.
HostResult TDXAsset::HostSave(IMoaStream* stream, bool data) {
    if (!stream || stream->vtbl->Open(stream, HOST_STREAM_WRITE, 0) != HOST_OK) return HOST_E_SAVE_FAILED;
    try {
        auto writer = MakeDX<TDXWriteStream>(stream);
        const bool ok = data ? SaveData(*writer) : SaveProperties(*writer);
        return ok ? HOST_OK : HOST_E_SAVE_FAILED;
    } catch (...) {
        return HOST_E_SAVE_FAILED;
    }
}

// The mirror of HostSave: what each Load method reads must match what its Save counterpart wrote,
// as nothing here checks the layout.
HostResult TDXAsset::HostLoad(IMoaStream* stream, bool data) {
    if (!stream || stream->vtbl->Open(stream, HOST_STREAM_READ, 0) != HOST_OK) return HOST_E_LOAD_FAILED;
    try {
        auto reader = MakeDX<TDXReadStream>(stream);
        const bool ok = data ? LoadData(*reader) : LoadProperties(*reader);
        return ok ? HOST_OK : HOST_E_LOAD_FAILED;
    } catch (...) {
        return HOST_E_LOAD_FAILED;
    }
}

HostResult TDXAsset::HostReady(bool data) {
    return (data ? DataReady() : PropertiesReady()) ? HOST_OK : HOST_E_REFUSED;
}

HostResult TDXAsset::HostWord(bool data, int32_t* out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    *out = data ? DataWord() : PropertiesWord();
    return HOST_OK;
}

// Measures by running the real save on a writer without a stream and taking its count. The Save
// methods therefore run more often than the host saves, and must not change state or write a
// different length the second time. A failed save gives a size of -1, still with HOST_OK.
HostResult TDXAsset::HostSize(bool data, int32_t* out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    int32_t size = -1;
    try {
        auto counter = MakeDX<TDXWriteStream>(nullptr);
        if (data ? SaveData(*counter) : SaveProperties(*counter)) size = counter->Size();
    } catch (...) {
        size = -1;
    }
    *out = size;
    return HOST_OK;
}

HostResult TDXAsset::HostCreateActor(IMoaUnknown** out) { return CreateActor(out); }

HostResult TDXAsset::HostQueryBits(int32_t* outBits) {
    bool a = false, b = false;
    {
        HostBracket bracket(*this);
        try {
            QueryBits(a, b);
        } catch (...) {
        }
    }
    // Written after the bracket has closed. If QueryBits threw, the answers it had set by then are
    // what the host gets, with false for the rest.
    if (outBits) *outBits = Bits(a, b);
    return HOST_OK;
}

// Same packing and same treatment of exceptions as HostQueryBits, but the class code runs without
// a host bracket.
HostResult TDXAsset::HostQueryWithFlag(int32_t flag, int32_t* outBits) {
    bool a = false, b = false;
    try {
        QueryWithFlag(flag != 0, a, b);
    } catch (...) {
    }
    if (outBits) *outBits = Bits(a, b);
    return HOST_OK;
}

HostResult TDXAsset::HostNotify(bool first) {
    // Declared outside the try, so the bracket closes after an exception has been swallowed as
    // well as on a normal return.
    HostBracket bracket(*this);
    try {
        if (first) FirstNotification();
        else SecondNotification();
    } catch (...) {
    }
    return HOST_OK;
}

HostResult TDXAsset::HostDraw(IMoaUnknown* graphicsContext, const HostRect* rect) {
    if (!graphicsContext || !rect) return HOST_OK;
    auto* g = reinterpret_cast<IHostGraphicsContext*>(graphicsContext);
    HostGraphicsInfo info{};
    if (g->vtbl->GetInfo(g, &info) != HOST_OK || !info.deviceContext) return HOST_OK;
    auto dc = static_cast<gdi::HDC>(info.deviceContext);
    // The host's rectangle is copied by member name because TDXRect takes left before top.
    const TDXRect r{rect->left, rect->top, rect->right, rect->bottom};
    // The mode is changed before the context is saved, so the saved state already contains the
    // copy pen and the old mode has to be kept separately.
    const int32_t mode = gdi::SetDrawMode(dc, gdi::kCopyPen);
    const int32_t saved = gdi::SaveDC(dc);
    try {
        Draw(dc, r);
    } catch (...) {
    }
    // Zero means nothing was saved, so there is nothing to go back to. This must come before the
    // mode is reset: restoring afterwards would bring the copy pen back.
    if (saved) gdi::RestoreDC(dc, saved);
    gdi::SetDrawMode(dc, mode);
    return HOST_OK;
}

HostResult TDXAsset::HostEventText(char* buffer, int32_t size) {
    // Defined even when the description fails.
    CopyTextToHostBuffer("", buffer, size);
    // Shared with the description: DescribeAsset carries the list through its reset, the class
    // adds its events to it, and the text is then read through this reference.
    auto events = MakeDX<TDXAwEvents>();
    TDXAssetInfo info;
    info.AwEvents = events;
    DescribeAsset(ClassType(), info);
    CopyTextToHostBuffer(events->Text(), buffer, size);
    return HOST_OK;
}

HostResult TDXAsset::HostDisplayName(char* buffer, int32_t size) {
    CopyTextToHostBuffer(AssetInfo().DisplayName, buffer, size);
    return HOST_OK;
}

} // namespace dx
