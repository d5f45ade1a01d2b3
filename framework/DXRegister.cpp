// Registration of the Xtra's classes in the host registry cache.
#include "framework/DXRegister.h"

#include "framework/DXHost.h"
#include "framework/DXKinds.h"
#include "framework/DXRegistry.h"
#include "framework/DXScript.h"
#include "framework/DXStubs.h"

namespace dx {

constinit const TDXMetaClass TDXRegister::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXRegister";
    m.Parent = &TDXClass::Meta;
    m.InstanceSize = sizeof(TDXRegister);
    m.Construct = [](void* p) -> TDXClass* { return ::new (p) TDXRegister(); };
    return m;
}();

namespace {

HostResult HOST_CALL RegisterSlot(IMoaRegister* self, IHostRegistryCache* cache, HostXtraHandle xtra) {
    return static_cast<TDXRegister&>(TDXClass::OwnerOf(self)).Register(cache, xtra);
}

const IMoaRegisterVtbl kRegisterVtbl = {DX_STUB_UNKNOWN(IMoaRegister), &RegisterSlot};

HostResult AddEntry(IHostRegistryCache* cache, HostXtraHandle xtra, const HostGuid& cls, const HostGuid& iid,
                    IMoaDict** dict) {
    *dict = nullptr;
    const HostResult r = cache->vtbl->AddEntry(cache, xtra, &cls, &iid, dict);
    if (r == HOST_OK && !*dict) return HOST_E_FAILED;
    return r;
}

} // namespace

TDXBuiltScript BuildScriptFunctions(const TDXMetaClass& cls) {
    TDXScriptInfo info;
    info.SafeForShockwave = true;
    auto functions = MakeDX<TDXScriptFunctions>();
    info.Functions = functions;
    if (cls.RegisterFunctions) cls.RegisterFunctions(info);
    TDXBuiltScript built;
    built.SafeForShockwave = info.SafeForShockwave;
    built.MsgTable = functions->BuildMsgTable(info.XtraName);
    if (built.MsgTable.empty()) built.MsgTable = info.MsgTable;
    built.Functions = functions;
    return built;
}

TDXRegister::TDXRegister() : fRegisterStub{&kRegisterVtbl, this} {}

HostResult TDXRegister::QueryInterface(const HostGuid& iid, void** out) {
    if (!host::SameGuid(iid, IID_IMoaRegister)) return TDXClass::QueryInterface(iid, out);
    *out = &fRegisterStub;
    AddRef();
    return HOST_OK;
}

HostResult TDXRegister::Register(IHostRegistryCache* cache, HostXtraHandle xtra) {
    if (!cache) return HOST_E_BAD_INTERFACE;
    try {
        const HostResult r = RegisterRows(cache, xtra);
        if (r != HOST_OK) return r;
        return ExtraRegistration() ? HOST_OK : HOST_E_OUT_OF_MEMORY;
    } catch (...) {
        return HOST_E_FAILED;
    }
}

HostResult TDXRegister::RegisterRows(IHostRegistryCache* cache, HostXtraHandle xtra) {
    IMoaDict* dict = nullptr;
    // The registration entries come first, so that the host finds them
    // before any class asks for its dictionary.
    for (int32_t i = 0; i < RegistryCount(); ++i) {
        const TDXRegistryRow& row = RegistryRow(i);
        if (!row.Class->DerivesFrom(TDXRegister::Meta)) continue;
        if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_IMoaRegister, &dict); r != HOST_OK) return r;
    }
    for (int32_t i = 0; i < RegistryCount(); ++i) {
        const TDXRegistryRow& row = RegistryRow(i);
        const TDXMetaClass& cls = *row.Class;
        if (cls.DerivesFrom(TDXRegister::Meta)) {
            continue;  // its entry is written above, with no keys
        } else if (cls.DerivesFrom(TDXInitializer::Meta)) {
            if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_InitializerStart, &dict); r != HOST_OK) return r;
            if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_InitializerStop, &dict); r != HOST_OK) return r;
        } else if (cls.DerivesFrom(TDXScript::Meta)) {
            const TDXBuiltScript built = BuildScriptFunctions(cls);
            if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_IMoaMmXScript, &dict); r != HOST_OK) return r;
            if (HostResult r = dict->vtbl->Store(dict, HOST_DICT_TEXT, built.MsgTable.c_str(), 0, "msgTable");
                r != HOST_OK)
                return r;
            const int32_t safe = built.SafeForShockwave ? -1 : 0;
            if (HostResult r = dict->vtbl->Store(dict, HOST_DICT_BOOLEAN, &safe, 1, "safeForShockwave"); r != HOST_OK)
                return r;
        }
        else if (cls.DerivesFrom(TDXTool::Meta)) {
            TDXToolInfo info;
            DescribeTool(cls, info);
            if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_Tool, &dict); r != HOST_OK) return r;
            if (HostResult r = dict->vtbl->Store(dict, HOST_DICT_TEXT, info.DisplayName.c_str(), 0, "displayNameString");
                r != HOST_OK)
                return r;
            if (HostResult r =
                    dict->vtbl->Store(dict, HOST_DICT_TEXT, info.DisplayCategory.c_str(), 0, "displayCategoryString");
                r != HOST_OK)
                return r;
            const int32_t alwaysEnabled = 0;
            if (HostResult r = dict->vtbl->Store(dict, HOST_DICT_INTEGER, &alwaysEnabled, 4, "alwaysEnabled");
                r != HOST_OK)
                return r;
        }
        // Property pages, assets and transition assets describe
        // themselves through class-level operations of their kinds; their
        // entries come with those kinds.
    }
    return HOST_OK;
}

} // namespace dx
