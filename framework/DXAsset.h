// Cast-member classes: an asset (properties, methods, stored data, a size and
// a drawing) and a transition asset, the host requests they answer, and the
// property and method requests their actors share with them.
#pragma once

#include "framework/DXAwEvents.h"
#include "framework/DXClass.h"
#include "framework/DXScript.h"
#include "framework/DXStream.h"

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dx {

// Capability bits of TDXAssetInfo::Capabilities.
enum : uint8_t {
    kAssetCap0 = 1u << 0,
    kAssetCap1 = 1u << 1,
    kAssetCap2 = 1u << 2,
    kAssetCap3 = 1u << 3,
    kAssetCap4 = 1u << 4,
    kAssetCapNoAutoSize = 1u << 5,  // the asset handles its "width" and "height" itself
    kAssetCap6 = 1u << 6,
};

// What an asset class says of itself; zero-filled before the class fills it.
struct TDXAssetInfo {
    std::string SymbolString;
    std::string DisplayName;
    std::string DisplayCategory;
    std::string IconName;                     // bitmap resources <name> and <name>_BW
    const TDXMetaClass* ActorClass = nullptr;  // the sprite class the asset creates
    uint8_t Capabilities = 0;
    int32_t DefaultWidth = 0;   // 0 gives 32
    int32_t DefaultHeight = 0;  // 0 gives 32
    bool SafeForShockwave = false;
    // Set by the caller when it wants the event list; the class adds to it.
    DXRef<IDXAwEvents> AwEvents;
};

// What a transition asset class says of its transitions; zero-filled before.
struct TDXTransitionAssetInfo {
    const TDXMetaClass* TransitionClass = nullptr;
    uint8_t Flag1 = 0, Flag2 = 0, Flag3 = 0;
    int32_t DefaultDuration = 0;
    int32_t DefaultChunkSize = 0;
    uint8_t WholeArea = 0;
};

// The registry's "assetCaps" word of an asset or a transition asset.
uint32_t AssetCapsWord(uint8_t capabilities, bool transition);
// "transitionCaps" and "transitionDefaultArea".
uint32_t TransitionCapsWord(const TDXTransitionAssetInfo& info);
int32_t TransitionDefaultArea(const TDXTransitionAssetInfo& info);

// Class-level operations of an asset class, reached through its descriptor.
struct TDXAssetOperations {
    void (*AssetDescription)(TDXAssetInfo& info);
    void (*TransitionDescription)(TDXTransitionAssetInfo& info);  // null for a plain asset
};

// The descriptions of a class, filled into a zeroed record (safe for Shockwave
// preset true, the event list the caller set kept); false
// when the class is no asset or has none.
bool DescribeAsset(const TDXMetaClass& cls, TDXAssetInfo& info);
bool DescribeTransitionAsset(const TDXMetaClass& cls, TDXTransitionAssetInfo& info);

// A get_ or set_ named method of a cast member or actor: (value, handled).
// Looked up by its whole name ("get_width"), letter case ignored, the class's
// own table before its ancestors'.
using TDXPropertyMethod = void (TDXClass::*)(IDXValue& value, bool& handled);
struct TDXPropertyMethodEntry {
    std::string_view Name;
    TDXPropertyMethod Method;

    template <class C>
    TDXPropertyMethodEntry(std::string_view name, void (C::*method)(IDXValue&, bool&))
        : Name(name), Method(static_cast<TDXPropertyMethod>(method)) {}
};
const TDXPropertyMethodEntry* FindPropertyMethod(const TDXMetaClass& cls, std::string_view name);

// The property and method requests of assets and sprites. Each converts the
// host's values, runs the named method or, when none handles it, the
// fallback, and never lets an exception reach the host.
namespace member {
using GetFallback = std::function<void(int32_t symbol, IDXValue& result, bool& handled)>;
using SetFallback = std::function<void(int32_t symbol, IDXValue& value, bool& handled)>;
using CallFallback = std::function<void(int32_t symbol, IDXArgList& args, IDXValue& result, bool& handled)>;
// Runs on the value read from the host before the set_ method is looked up.
using BeforeSet = std::function<void(int32_t symbol, IDXValue& value)>;

inline constexpr int32_t kMaxCallDepth = 100;

// 0, or HOST_E_PROPERTY_NOT_HANDLED.
HostResult GetProperty(TDXClass& obj, HostSymbol symbol, HostValue* out, const GetFallback& fallback);
HostResult SetProperty(TDXClass& obj, HostSymbol symbol, const HostValue* value, const SetFallback& fallback,
                       const BeforeSet& before = nullptr);
// args holds count host values, element 0 the instance (not passed on).
// depth is the object's own call depth. 0, or HOST_E_METHOD_NOT_HANDLED.
HostResult CallMethod(TDXClass& obj, int32_t& depth, HostSymbol symbol, int32_t count, HostValue* args,
                      HostValue* out, const CallFallback& fallback);
} // namespace member

class TDXAsset : public TDXClass {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }

    TDXAsset();
    ~TDXAsset() override;
    HostResult QueryInterface(const HostGuid& iid, void** out) override;

    // Reads the asset description: size and automatic size handling.
    void Prelude() override;
    // Asks the host for an object of the actor class; 0 and the object, or
    // the host's failure.
    virtual HostResult CreateActor(IMoaUnknown** out);
    virtual bool AcceptFlags(bool a, bool b) { (void)a, (void)b; return true; }
    virtual bool LoadProperties(IDXReadStream& reader) { (void)reader; return true; }
    virtual bool SaveProperties(IDXWriteStream& writer) { (void)writer; return true; }
    virtual bool LoadData(IDXReadStream& reader) { (void)reader; return true; }
    virtual bool SaveData(IDXWriteStream& writer) { (void)writer; return true; }
    virtual int32_t PropertiesWord() { return 0; }
    virtual int32_t DataWord() { return 0; }
    virtual bool PropertiesReady() { return true; }
    virtual bool DataReady() { return true; }
    virtual void AssetRequest(int32_t a, int32_t b, bool& success) { (void)a, (void)b, (void)success; }
    virtual void GetPropertyFallback(int32_t symbol, IDXValue& result, bool& handled) {
        (void)symbol, (void)result, (void)handled;
    }
    virtual void SetPropertyFallback(int32_t symbol, IDXValue& value, bool& handled) {
        (void)symbol, (void)value, (void)handled;
    }
    virtual void CallFallback(int32_t symbol, IDXArgList& args, IDXValue& result, bool& handled) {
        (void)symbol, (void)args, (void)result, (void)handled;
    }
    virtual void FirstNotification() {}
    virtual void SecondNotification() {}
    virtual void QueryWithFlag(bool flag, bool& a, bool& b) { (void)flag, (void)a, (void)b; }
    virtual void QueryBits(bool& a, bool& b) { (void)a, (void)b; }
    // Draws into dc within rect; the context is in copy-pen mode and its
    // state is restored afterwards.
    virtual void Draw(gdi::HDC dc, const TDXRect& rect) { (void)dc, (void)rect; }
    virtual void AdjustWidth(int32_t& width) { (void)width; }
    virtual void AdjustHeight(int32_t& height) { (void)height; }

    // Every asset class provides:
    //   static void AssetDescription(dx::TDXAssetInfo& info);
    // and may provide the class-level hook run once before its first object:
    static void InitializeClass(const TDXInitializeClassInfo&) {}

    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }
    bool AutoSize() const { return fAutoSize; }
    // Let the class adjust the value, store it and tell the host when it changed.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);

    // The asset's description, read afresh from its class.
    TDXAssetInfo AssetInfo() const;

    // Host requests on the asset interface.
    HostResult HostGetProperty(HostSymbol symbol, HostValue* out);
    HostResult HostSetProperty(HostSymbol symbol, const HostValue* value);
    HostResult HostCall(HostSymbol symbol, int32_t count, HostValue* args, HostValue* out);
    HostResult HostSetCallback(IMoaUnknown* callback);
    HostResult HostAssetRequest(int32_t a, int32_t b);
    HostResult HostDefaultRect(HostRect* out);
    HostResult HostFlags(int32_t flags);
    HostResult HostSave(IMoaStream* stream, bool data);
    HostResult HostLoad(IMoaStream* stream, bool data);
    HostResult HostReady(bool data);
    HostResult HostWord(bool data, int32_t* out);
    HostResult HostSize(bool data, int32_t* out);
    HostResult HostCreateActor(IMoaUnknown** out);
    HostResult HostQueryBits(int32_t* outBits);
    HostResult HostQueryWithFlag(int32_t flag, int32_t* outBits);
    HostResult HostNotify(bool first);
    HostResult HostDraw(IMoaUnknown* graphicsContext, const HostRect* rect);
    // Event-list requests.
    HostResult HostEventText(char* buffer, int32_t size);
    HostResult HostDisplayName(char* buffer, int32_t size);

protected:
    // Stores a size without asking the class or telling the host.
    void StoreSize(int32_t width, int32_t height) { fWidth = width, fHeight = height; }
    // Creates a host object of class cls answering iid while this asset is
    // the current one, so that the new object's prelude finds it.
    HostResult CreateHostActor(const TDXMetaClass* cls, const HostGuid& iid, IMoaUnknown** out);

private:
    void ReleaseCallbacks();
    void TellSizeChanged();

    IMoaUnknown* fCallback = nullptr;            // as the host passed it, one reference held
    IHostAssetCallback* fDrCallback = nullptr;   // queried from it
    IHostAssetCallback* fAwCallback = nullptr;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fCallDepth = 0;
    bool fAutoSize = false;
    Stub fAssetStub;
    Stub fEventListStub;
    Stub fExtrasStub;
};

// The asset whose create-actor request is running (it lasts across the
// host's re-entrant creation of the actor); null at any other time.
TDXAsset* CurrentDXAsset();

// A transition cast member: its actors are transitions.
class TDXTransitionAsset : public TDXAsset {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }

    // A transition asset has no size of its own: width and height are 0.
    void Prelude() override;
    HostResult CreateActor(IMoaUnknown** out) override;

    // Every transition asset class also provides:
    //   static void TransitionDescription(dx::TDXTransitionAssetInfo& info);
    TDXTransitionAssetInfo TransitionInfo() const;
};

} // namespace dx
