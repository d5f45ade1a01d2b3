// The five entry points the host finds the Xtra's classes through, the
// create and destroy callbacks, and the library start and end.
#include "framework/DXXtra.h"

#include "framework/DXHost.h"
#include "framework/DXKinds.h"

#include <cstring>

using namespace dx;

namespace {

// The class kinds in the order their interface records are decided.
struct KindRecords {
    const TDXMetaClass* Kind;
    const HostGuid* Interfaces[2];
};

const KindRecords kKindRecords[] = {
    {&TDXRegister::Meta, {&IID_IMoaRegister, nullptr}},
    {&TDXInitializer::Meta, {&IID_InitializerStart, &IID_InitializerStop}},
    {&TDXScript::Meta, {&IID_IMoaMmXScript, nullptr}},
    {&TDXTool::Meta, {&IID_Tool, nullptr}},
    {&TDXPropertyPage::Meta, {&IID_PropertyPage, nullptr}},
    {&TDXAsset::Meta, {&IID_Asset, nullptr}},
    {&TDXTransition::Meta, {&IID_Transition, nullptr}},
    {&TDXSprite::Meta, {&IID_Sprite, nullptr}},
};

void WriteRecord(XtraClassTableRecord& rec, const HostGuid& cls, const HostGuid& iid) {
    rec.classId = cls;
    rec.classWord = 1;
    rec.interfaceId = iid;
    rec.interfaceWord = 1;
}

// What a class's set-up hook gets of the host.
TDXInitializeClassInfo ClassInfoOf(IHostCallback* callback) {
    TDXInitializeClassInfo info;
    if (IMoaMmValue* mm = host::Query<IMoaMmValue>(callback, IID_IMoaMmValue)) {
        info.SymbolManager = MakeDX<TDXSymbolManager>(mm);
        host::ReleaseInterface(mm);
    }
    info.RegistryDictionary = FindRegistryDictionary(callback);
    info.HostWindow = HostWindowOf(callback);
    return info;
}

// Class-level set-up of a script class, once per registry row. Nothing of
// it may stop the object's creation.
void InitializeScriptClass(TDXRegistryRow& row, IHostCallback* callback) {
    row.Initialised = true;
    TDXInitializeClassInfo info = ClassInfoOf(callback);
    const int32_t token = OpenHostBracket(callback);
    try {
        if (row.Class->InitializeClass) row.Class->InitializeClass(info);
        row.Functions = MakeDX<TDXScriptFunctions>();
        TDXScriptInfo scriptInfo;
        scriptInfo.Functions = row.Functions;
        if (row.Class->RegisterFunctions) row.Class->RegisterFunctions(scriptInfo);
    } catch (...) {
        // The class then has an empty or partial function list; its calls
        // reach the fallback.
    }
    CloseHostBracket(callback, token);
}

// Class-level set-up of an asset class: its hook only, no function list.
void InitializeAssetClass(TDXRegistryRow& row, IHostCallback* callback) {
    row.Initialised = true;
    TDXInitializeClassInfo info = ClassInfoOf(callback);
    const int32_t token = OpenHostBracket(callback);
    try {
        if (row.Class->InitializeClass) row.Class->InitializeClass(info);
    } catch (...) {
    }
    CloseHostBracket(callback, token);
}

HostResult HOST_CALL CreateObject(HostObjectRecord* record) {
    if (!record) return HOST_E_FAILED;
    try {
        ReadAppInfoOnce(record->callback);
        const int32_t rowIndex = record->classId ? FindDXClass(*record->classId) : -1;
        if (rowIndex < 0) return HOST_E_BAD_CLASS;
        TDXRegistryRow& row = RegistryRow(rowIndex);
        if (!row.Initialised && row.Class->DerivesFrom(TDXScript::Meta))
            InitializeScriptClass(row, record->callback);
        else if (!row.Initialised && row.Class->DerivesFrom(TDXAsset::Meta))
            InitializeAssetClass(row, record->callback);
        TDXClass* obj = TDXClass::NewBound(*row.Class, record);
        if (!obj) return HOST_E_OUT_OF_MEMORY;
        obj->AddRef();
        record->baseInterface = obj->BaseInterface();
        record->refCount = int32_t(obj->RefCount());
        return HOST_OK;
    } catch (const std::bad_alloc&) {
        return HOST_E_OUT_OF_MEMORY;
    } catch (...) {
        return HOST_E_FAILED;
    }
}

HostResult HOST_CALL DestroyObject(HostObjectRecord* record) {
    if (!record || !record->baseInterface) return HOST_OK;
    TDXClass& obj = TDXClass::OwnerOf(record->baseInterface);
    record->baseInterface = nullptr;
    obj.DetachFromRecord();
    obj.ReleaseBase();
    return HOST_OK;
}

void StartLibrary() noexcept {
    ClearRegistry();
    try {
        const TDXXtraStartup& startup = XtraStartup();
        for (size_t i = 0; i < startup.UnitCount; ++i)
            if (startup.Units[i]) startup.Units[i]();
        RegisterDXClass(*startup.RegisterClass, startup.RegisterClassId);
    } catch (...) {
        // A unit that fails to start leaves the classes registered so far.
    }
}

void EndLibrary() noexcept {
    // Started initializers the host never stopped: only rows still holding one.
    ReleaseStartedInitializers();
    ClearRegistry();
    ClearAppInfo();
}

// The single constructor and destructor of the library: registration order
// is the order of the start-up list, whatever the order of static objects.
[[gnu::constructor]] void DXLibraryStart() { StartLibrary(); }
[[gnu::destructor]] void DXLibraryEnd() { EndLibrary(); }

} // namespace

HostResult HOST_CALL DllGetClassInfo(IHostAllocator* allocator, XtraClassTableRecord** outTable) {
    if (!outTable) return HOST_E_FAILED;
    *outTable = nullptr;
    if (!allocator) return HOST_E_OUT_OF_MEMORY;
    const int32_t count = RegistryCount();
    const size_t records = size_t(3 * count + 1);
    auto* table = static_cast<XtraClassTableRecord*>(
        allocator->vtbl->Alloc(allocator, uint32_t(records * sizeof(XtraClassTableRecord))));
    if (!table) return HOST_E_OUT_OF_MEMORY;
    // Zeroing the whole block writes the terminator, words included.
    std::memset(table, 0, records * sizeof(XtraClassTableRecord));
    size_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TDXRegistryRow& row = RegistryRow(i);
        WriteRecord(table[n++], row.ClassId, IID_ClassFactory);
        for (const KindRecords& k : kKindRecords) {
            if (!row.Class->DerivesFrom(*k.Kind)) continue;
            for (const HostGuid* iid : k.Interfaces)
                if (iid) WriteRecord(table[n++], row.ClassId, *iid);
            break;
        }
    }
    *outTable = table;
    return HOST_OK;
}

HostResult HOST_CALL DllGetClassForm(const HostGuid* classId, uint32_t* outSize, XtraCreateProc* outCreate,
                                     XtraDestroyProc* outDestroy) {
    if (!classId || FindDXClass(*classId) < 0) return HOST_E_BAD_CLASS;
    if (outSize) *outSize = uint32_t(sizeof(HostObjectRecord));
    if (outCreate) *outCreate = &CreateObject;
    if (outDestroy) *outDestroy = &DestroyObject;
    return HOST_OK;
}

HostResult HOST_CALL DllGetInterface(HostObjectRecord* record, uint32_t, const HostGuid* iid, void** out) {
    if (!out) return HOST_E_BAD_INTERFACE;
    // After the destroy callback the record holds no object any more.
    if (!record || !record->baseInterface || !iid) {
        *out = nullptr;
        return HOST_E_BAD_INTERFACE;
    }
    IMoaUnknown* base = record->baseInterface;
    return base->vtbl->QueryInterface(base, iid, out) == HOST_OK ? HOST_OK : HOST_E_BAD_INTERFACE;
}

HostResult HOST_CALL DllGetClassObject(const void*, const void*, void**) { return HOST_E_BAD_CLASS; }

HostResult HOST_CALL DllCanUnloadNow(void) { return LiveObjectCount() == 0 ? HOST_OK : HOST_E_OBJECTS_ALIVE; }
