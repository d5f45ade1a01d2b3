// Registration of the Xtra's classes in the host registry cache.
#include "framework/DXRegister.h"

#include "framework/DXHost.h"
#include "framework/DXKinds.h"
#include "framework/DXRegistry.h"
#include "framework/DXScript.h"
#include "framework/DXStubs.h"

#include "platform/gdi/Gdi.h"

#include <climits>
#include <string>

namespace dx {

// Writes the host's registry entries for the classes in the class registry, which must be filled
// beforehand. The host enters through RegisterSlot, Register keeps exceptions in, and RegisterRows
// walks the rows, opens entries with AddEntry and stores the keys of each class's kind in the
// dictionary it gets back. The first host call that fails ends the walk, and nothing here takes
// back entries already written. BuildScriptFunctions supplies the method table of script classes
// and depends on the class descriptor alone.
constinit const TDXMetaClass TDXRegister::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXRegister";
    m.Parent = &TDXClass::Meta;
    m.InstanceSize = sizeof(TDXRegister);
    m.Construct = [](void* p) -> TDXClass* { return ::new (p) TDXRegister(); };
    return m;
}();

namespace {

// The host passes the stub, not the object, so OwnerOf has to find the object behind it. No
// handler is needed around the call because Register catches exceptions itself.
HostResult HOST_CALL RegisterSlot(IMoaRegister* self, IHostRegistryCache* cache, HostXtraHandle xtra) {
    return static_cast<TDXRegister&>(TDXClass::OwnerOf(self)).Register(cache, xtra);
}

const IMoaRegisterVtbl kRegisterVtbl = {DX_STUB_UNKNOWN(IMoaRegister), &RegisterSlot};

// Clears dict first and turns a success without a dictionary into HOST_E_FAILED. After HOST_OK
// callers can therefore store through dict without testing it, and a pointer from an earlier row
// is never reused.
HostResult AddEntry(IHostRegistryCache* cache, HostXtraHandle xtra, const HostGuid& cls, const HostGuid& iid,
                    IMoaDict** dict) {
    *dict = nullptr;
    const HostResult r = cache->vtbl->AddEntry(cache, xtra, &cls, &iid, dict);
    if (r == HOST_OK && !*dict) return HOST_E_FAILED;
    return r;
}

// Passes the four bytes of value under whichever type the caller names, so the same helper writes
// numbers and capability words. Signed values come in cast to uint32_t with their bits unchanged:
// -1 travels as 0xFFFFFFFF.
HostResult StoreInteger(IMoaDict* dict, int32_t type, uint32_t value, const char* key) {
    return dict->vtbl->Store(dict, type, &value, 4, key);
}

// An icon is stored only when the Xtra carries a bitmap resource of that name.
HostResult StoreIcon(IMoaDict* dict, const std::string& name, const char* key) {
    const gdi::Resource* icon = gdi::FindResource(name.c_str());
    // A missing or empty icon counts as success, so it does not stop the registration; the key is
    // just left out. The upper limit keeps the cast to int32_t below in range.
    if (!icon || !icon->data || icon->size == 0 || icon->size > size_t(INT32_MAX)) return HOST_OK;
    return dict->vtbl->Store(dict, HOST_DICT_BYTES, icon->data, int32_t(icon->size), key);
}

HostResult StoreAssetKeys(IMoaDict* dict, const TDXMetaClass& cls) {
    const bool transition = cls.DerivesFrom(TDXTransitionAsset::Meta);
    TDXAssetInfo info;
    DescribeAsset(cls, info);
    TDXTransitionAssetInfo trans;
    if (transition) DescribeTransitionAsset(cls, trans);
    // The rows refer to the strings inside info instead of copying them, so info has to outlive
    // this table.
    const struct {
        const std::string& text;
        const char* key;
    } texts[] = {{info.SymbolString, "symbolString"},
                 {info.DisplayName, "displayNameString"},
                 {info.DisplayCategory, "displayCategoryString"}};
    for (const auto& t : texts)
        if (HostResult r = dict->vtbl->Store(dict, HOST_DICT_TEXT, t.text.c_str(), 0, t.key); r != HOST_OK) return r;
    if (HostResult r = StoreInteger(dict, HOST_DICT_INTEGER, transition ? 2 : 1, "actorType"); r != HOST_OK) return r;
    if (HostResult r = StoreInteger(dict, HOST_DICT_BYTES, AssetCapsWord(info.Capabilities, transition), "assetCaps");
        r != HOST_OK)
        return r;
    if (transition) {
        // The defaults go with their 4 bytes: an integer stored without a
        // size would reach the registry empty.
        const struct {
            int32_t type;
            uint32_t value;
            const char* key;
        } words[] = {{HOST_DICT_BYTES, TransitionCapsWord(trans), "transitionCaps"},
                     {HOST_DICT_INTEGER, uint32_t(trans.DefaultChunkSize), "transitionDefaultChunkSize"},
                     {HOST_DICT_INTEGER, uint32_t(TransitionDefaultArea(trans)), "transitionDefaultArea"},
                     {HOST_DICT_INTEGER, uint32_t(trans.DefaultDuration), "transitionDefaultDuration"}};
        for (const auto& w : words)
            if (HostResult r = StoreInteger(dict, w.type, w.value, w.key); r != HOST_OK) return r;
    }
    // IconName "Star" looks up "Star" and "Star_BW"; an empty name looks up the two DXLIB
    // resources. The choice depends on the name alone: a named icon whose resource is absent does
    // not fall back to the DXLIB ones.
    const std::string color = info.IconName.empty() ? "DXLIB_ICON" : info.IconName;
    const std::string bw = info.IconName.empty() ? "DXLIB_ICON_BW" : info.IconName + "_BW";
    if (HostResult r = StoreIcon(dict, color, "colorIcon"); r != HOST_OK) return r;
    if (HostResult r = StoreIcon(dict, bw, "BWIcon"); r != HOST_OK) return r;
    // All bits of -1 are set, so the single byte covered by the size of 1 is 0xFF for true and
    // 0x00 for false, whatever the byte order.
    const int32_t safe = info.SafeForShockwave ? -1 : 0;
    return dict->vtbl->Store(dict, HOST_DICT_BOOLEAN, &safe, 1, "safeForShockwave");
}

} // namespace

// Runs the class's RegisterFunctions on a fresh info that starts out as safe for Shockwave, so a
// class has to clear the flag itself. A class without that operation yields an empty function
// list.
TDXBuiltScript BuildScriptFunctions(const TDXMetaClass& cls) {
    TDXScriptInfo info;
    info.SafeForShockwave = true;
    auto functions = MakeDX<TDXScriptFunctions>();
    info.Functions = functions;
    if (cls.RegisterFunctions) cls.RegisterFunctions(info);
    TDXBuiltScript built;
    built.SafeForShockwave = info.SafeForShockwave;
    built.MsgTable = functions->BuildMsgTable(info.XtraName);
    // The text built from the function list takes precedence; the text a class wrote into
    // info.MsgTable counts only when the list produces none.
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
        // Reached only when every row succeeded. The call sits inside the try block, so an
        // exception from an override gives HOST_E_FAILED, while a plain false gives
        // HOST_E_OUT_OF_MEMORY.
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
        // DerivesFrom also holds for the class itself, so TDXRegister and its descendants are both
        // covered.
        if (!row.Class->DerivesFrom(TDXRegister::Meta)) continue;
        if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_IMoaRegister, &dict); r != HOST_OK) return r;
    }
    for (int32_t i = 0; i < RegistryCount(); ++i) {
        const TDXRegistryRow& row = RegistryRow(i);
        const TDXMetaClass& cls = *row.Class;
        // The first matching kind decides which entry a class gets, and a class of none of these
        // kinds is passed over without an error.
        if (cls.DerivesFrom(TDXRegister::Meta)) {
            continue;  // its entry is written above, with no keys
        } else if (cls.DerivesFrom(TDXInitializer::Meta)) {
            // An initializer gets two entries under one class identifier, one for each interface,
            // and no keys in either.
            if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_InitializerStart, &dict); r != HOST_OK) return r;
            if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_InitializerStop, &dict); r != HOST_OK) return r;
        } else if (cls.DerivesFrom(TDXScript::Meta)) {
            // The table is built before the entry is opened, so an exception in the class's code
            // leaves no entry without its msgTable. The tool and property-page branches keep the
            // same order.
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
            // Store takes the address of its value, so even this constant, the same for each tool,
            // needs a variable.
            const int32_t alwaysEnabled = 0;
            if (HostResult r = dict->vtbl->Store(dict, HOST_DICT_INTEGER, &alwaysEnabled, 4, "alwaysEnabled");
                r != HOST_OK)
                return r;
        }
        else if (cls.DerivesFrom(TDXPropertyPage::Meta)) {
            TDXPropertyPageInfo page;
            DescribePropertyPage(cls, page);
            TDXAssetInfo asset;
            if (page.AssetClass) DescribeAsset(*page.AssetClass, asset);
            // For an asset symbol Foo the path is "member", a line break and "Foo". A page that
            // names no asset class gets the default symbol of TDXAssetInfo instead.
            const std::string path = "member\n" + asset.SymbolString;
            if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_PropertyPage, &dict); r != HOST_OK) return r;
            if (HostResult r = dict->vtbl->Store(dict, HOST_DICT_TEXT, path.c_str(), 0, "VDLPath"); r != HOST_OK)
                return r;
        } else if (cls.DerivesFrom(TDXAsset::Meta)) {
            // The entry has to come first here, because StoreAssetKeys writes into the dictionary
            // that this call returns.
            if (HostResult r = AddEntry(cache, xtra, row.ClassId, IID_Asset, &dict); r != HOST_OK) return r;
            if (HostResult r = StoreAssetKeys(dict, cls); r != HOST_OK) return r;
        }
    }
    return HOST_OK;
}

} // namespace dx
