// Lingo call dispatch by method name, and handler calls into the movie.
#include "framework/DXScript.h"

#include "framework/DXHost.h"
#include "framework/DXRegistry.h"
#include "framework/DXStubs.h"
#include "framework/DXText.h"

#include <cstring>

namespace dx {

constinit const TDXMetaClass TDXScript::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXScript";
    m.Parent = &TDXClass::Meta;
    m.InstanceSize = sizeof(TDXScript);
    m.InitializeClass = &TDXScript::InitializeClass;
    return m;
}();

namespace {

HostResult HOST_CALL ScriptCall(IMoaMmXScript* self, XtraCallInfo* call) {
    return static_cast<TDXScript&>(TDXClass::OwnerOf(self)).Call(call);
}

const IMoaMmXScriptVtbl kScriptVtbl = {DX_STUB_UNKNOWN(IMoaMmXScript), &ScriptCall};

HostResult HOST_CALL ExtrasQuery(IXtraScriptExtras*, int32_t* out) {
    if (out) *out = 0;
    return HOST_OK;
}
HostResult HOST_CALL ExtrasNothing(IXtraScriptExtras*, int32_t) { return HOST_OK; }

const IXtraScriptExtrasVtbl kExtrasVtbl = {DX_STUB_UNKNOWN(IXtraScriptExtras), &ExtrasQuery, &ExtrasNothing,
                                           &ExtrasNothing};

// Restores the call depth however the call ends.
struct DepthGuard {
    int32_t& depth;
    explicit DepthGuard(int32_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

const IXtraScriptExtrasVtbl* ScriptExtrasTable() { return &kExtrasVtbl; }

TDXScript::TDXScript() : fScriptStub{&kScriptVtbl, this}, fExtrasStub{&kExtrasVtbl, this} {}

HostResult TDXScript::QueryInterface(const HostGuid& iid, void** out) {
    if (host::SameGuid(iid, IID_IMoaMmXScript)) *out = &fScriptStub;
    else if (host::SameGuid(iid, IID_ScriptExtras)) *out = &fExtrasStub;
    else return TDXClass::QueryInterface(iid, out);
    AddRef();
    return HOST_OK;
}

void TDXScript::CallFallback(int32_t, IDXArgList&, IDXValue&) {}

const TDXMethodEntry* TDXScript::FindMethod(const TDXMetaClass& cls, std::string_view name) {
    if (name.size() > 255) name = name.substr(0, 255);
    for (const TDXMetaClass* m = &cls; m; m = m->Parent)
        for (size_t i = 0; i < m->MethodCount; ++i)
            if (SameTextAscii(m->Methods[i].Name, name)) return &m->Methods[i];
    return nullptr;
}

const TDXMethodEntry* TDXScript::MethodOfNumber(int32_t methodNumber) {
    if (!fRowLooked) {
        fRowLooked = true;
        const TDXMetaClass& cls = ClassType();
        for (int32_t i = 0; i < RegistryCount(); ++i)
            if (RegistryRow(i).Class == &cls) {
                fRow = &RegistryRow(i);
                break;
            }
    }
    if (!fRow || !fRow->Functions) return nullptr;
    const TDXScriptFunctions& list = *fRow->Functions;
    if (!fRow->DispatchBuilt) {
        // Names resolve the same for every instance of the class: once per row.
        fRow->Dispatch.assign(list.Count(), nullptr);
        for (size_t i = 0; i < list.Count(); ++i)
            if (!list.Item(i).Name.empty()) fRow->Dispatch[i] = FindMethod(ClassType(), list.Item(i).Name);
        fRow->DispatchBuilt = true;
    }
    if (methodNumber < 0 || size_t(methodNumber) >= fRow->Dispatch.size()) return nullptr;
    return fRow->Dispatch[size_t(methodNumber)];
}

HostResult TDXScript::Call(XtraCallInfo* call) {
    // Everything, the value interface and the argument conversion included,
    // stays inside the handler: nothing may unwind into the host.
    try {
        if (!call) return HOST_OK;
        IMoaMmValue* mm = GetValueInterface();
        struct ReleaseMm {
            IMoaMmValue*& mm;
            ~ReleaseMm() { host::ReleaseInterface(mm); }
        } releaseMm{mm};
        const int32_t count = call->args ? call->argCount : 0;
        DepthGuard depth(fCallDepth);
        // The outermost call reuses the object's argument list unless a
        // method kept it; what the items hold is let go when the call ends.
        DXRef<TDXArgList> args;
        if (fCallDepth == 1) {
            if (!fArgs || fArgs->RefCount() != 1) fArgs = MakeDX<TDXArgList>();
            args = fArgs;
        } else {
            args = MakeDX<TDXArgList>();
        }
        struct Recycle {
            TDXArgList& list;
            ~Recycle() { list.Recycle(); }
        } recycle{*args};
        args->FromHost(mm, call->args, 0, count);

        // A method that calls back into Lingo may re-enter this object; the
        // nested call gets a value of its own so the outer result survives.
        DXRef<TDXValue> result = fCallDepth == 1 ? fResult : MakeDX<TDXValue>();
        result->Clear();

        bool handled = false;
        if (const TDXMethodEntry* m = MethodOfNumber(call->methodNumber)) {
            handled = true;
            (this->*(m->Method))(*args, *result, handled);
        }
        if (!handled) CallFallback(call->methodNumber, *args, *result);
        result->ToHost(mm, &call->result);
    } catch (...) {
        // The host's result slot keeps what it held.
    }
    return HOST_OK;
}

DXRef<IDXValue> TDXScript::CallHandler(int32_t handlerSymbol, IDXArgList* args) {
    if (!GetPlayer()) return nullptr;
    const int32_t n = args ? args->Count() : 0;
    auto* values = static_cast<HostValue*>(AllocBlock(uint32_t(n) * sizeof(HostValue)));
    if (!values) return nullptr;
    std::memset(values, 0, size_t(n) * sizeof(HostValue));
    IMoaMmValue* mm = GetValueInterface();
    IMoaDrPlayer* player = nullptr;
    HostValue hostResult{};
    DXRef<IDXValue> result;
    auto cleanup = [&] {
        host::DropValue(mm, &hostResult);
        for (int32_t i = 0; i < n; ++i) host::DropValue(mm, &values[i]);
        FreeBlock(values);
        host::ReleaseInterface(player);
        host::ReleaseInterface(mm);
    };
    try {
        if (args) args->ArgListObject().ToHost(mm, values, n, 0);
        player = host::Query<IMoaDrPlayer>(GetHostCallback(), IID_IMoaDrPlayer);
        if (player && player->vtbl->CallHandler(player, handlerSymbol, n, values, &hostResult) == HOST_OK) {
            auto v = MakeDX<TDXValue>();
            v->FromHost(mm, &hostResult);
            result = v;
        }
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    return result;
}

} // namespace dx
