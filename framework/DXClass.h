// Base of every object the host creates from this Xtra: it lives in host
// memory bound to its host object record, keeps the record's reference count
// in step, and gives descendants one place to reach host services.
#pragma once

#include "framework/DXAppInfo.h"
#include "framework/DXList.h"
#include "framework/DXMetaClass.h"
#include "framework/DXObject.h"
#include "framework/DXValue.h"
#include "framework/DXWrappers.h"

#include "host/HostInterfaces.h"

#include <cstdint>
#include <string>

namespace dx {

// Handed to the class-level initialisation hooks.
struct TDXInitializeClassInfo {
    DXRef<IDXSymbolManager> SymbolManager;
    DXRef<IDXDictionary> RegistryDictionary;  // null when the host has no entry
    void* HostWindow = nullptr;
};

class TDXClass {
public:
    static const TDXMetaClass Meta;
    virtual const TDXMetaClass& ClassType() const { return Meta; }

    // Runs while the create callback binds the object: the host record and
    // its services are already reachable from here on.
    TDXClass();
    TDXClass(const TDXClass&) = delete;
    TDXClass& operator=(const TDXClass&) = delete;
    virtual ~TDXClass();

    // Virtual constructor, run once the object is built and bound; the place
    // for set-up that needs virtual calls.
    virtual void Create() {}
    // Runs between construction and Create: the place where a class kind
    // takes what its class describes or what the object creating it left.
    virtual void Prelude() {}
    // Runs before destruction, while virtual calls still reach descendants.
    virtual void Destroy() {}

    // The interfaces this object offers the host; descendants add theirs and
    // fall back to this one. Gives 0 and one reference, or HOST_E_BAD_INTERFACE.
    virtual HostResult QueryInterface(const HostGuid& iid, void** out);
    uint32_t AddRef();
    // Release of every interface but the base one: keeps the record's count
    // in step and frees the record when the last outside reference goes.
    uint32_t Release();
    // Ordinary release, used by the base interface the record holds.
    uint32_t ReleaseBase();
    uint32_t RefCount() const { return fRefCount; }
    IMoaUnknown* BaseInterface() { return reinterpret_cast<IMoaUnknown*>(&fBaseStub); }

    // Host services. Interfaces carry a fresh reference the caller drops.
    HostObjectRecord* HostRecord() const { return fHostRecord; }
    IHostCallback* GetHostCallback() const { return fCallback; }
    IMoaMmValue* GetValueInterface() const;
    DXRef<IDXPlayer> GetPlayer();
    DXRef<IDXMovie> GetMovie();
    DXRef<IDXDictionary> GetRegistryDictionary();
    TDXAppInfo GetAppInfo() const;
    uint32_t ColorOfIndex(uint32_t value) const;
    void HostMessage(const char* text) const;
    void OpenHostBracket();
    void CloseHostBracket();
    DXRef<IDXArgList> NewArgList() const;
    DXRef<IDXValue> NewValue() const;
    DXRef<IDXValue> NewIntegerValue(int32_t i) const;
    DXRef<IDXValue> NewStringValue(std::string_view s) const;
    DXRef<IDXValue> NewPropertyListValue(IDXPropertyList* list) const;
    DXRef<IDXList> NewList() const;
    DXRef<IDXPropertyList> NewPropertyList() const;
    DXRef<IDXSymbolManager> NewSymbolManager() const;
    void* AllocBlock(uint32_t bytes) const;
    void FreeBlock(void* block) const;

    // The value every Lingo call fills.
    TDXValue& ResultValue() { return *fResult; }

    // Called by the destroy callback: the record lets go of the object and
    // the object no longer touches the record.
    void DetachFromRecord();

    // An interface the host holds: a table pointer and the object it belongs
    // to, so that one object can offer several interfaces.
    struct Stub {
        const void* vtbl;
        TDXClass* owner;
    };
    static TDXClass& OwnerOf(const void* iface) { return *static_cast<const Stub*>(iface)->owner; }

    // Builds an object of the class in memory from the record's allocator
    // and binds it to the record; null when memory runs out.
    static TDXClass* NewBound(const TDXMetaClass& cls, HostObjectRecord* record);

protected:
    DXRef<TDXValue> fResult;

private:
    void FreeInstance();

    HostObjectRecord* fHostRecord = nullptr;
    IHostCallback* fCallback = nullptr;
    IHostAllocator* fAllocator = nullptr;
    DXRef<IDXPlayer> fPlayer;
    DXRef<IDXMovie> fMovie;
    DXRef<IDXDictionary> fRegistryDictionary;
    int32_t fHostToken = 0;
    uint32_t fRefCount = 0;
    bool fDetached = false;
    Stub fBaseStub;
    Stub fClassFactoryStub;
};

// Shared by the create callback's class-level set-up and by the objects.
DXRef<IDXDictionary> FindRegistryDictionary(IHostCallback* callback);
int32_t OpenHostBracket(IHostCallback* callback);
void CloseHostBracket(IHostCallback* callback, int32_t token);
void* HostWindowOf(IHostCallback* callback);

// Symbols fetched with the application information.
struct TDXCommonSymbols {
    int32_t Width = 0, Height = 0, Frame = 0;
};
const TDXCommonSymbols& CommonSymbols();
// Reads the application information once per process.
void ReadAppInfoOnce(IHostCallback* callback);

} // namespace dx
