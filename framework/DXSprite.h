// Sprites: the actor an asset puts on the stage. The framework answers the
// host's sprite requests (properties, methods, drawing, hit tests, mouse and
// key events) and turns each into a virtual operation of the class.
#pragma once

#include "framework/DXClass.h"

#include "platform/gdi/Gdi.h"

#include <cstdint>

namespace dx {

class TDXAsset;

// Capability set of a sprite class (its class-level capabilities).
enum TDXSpriteCapability : uint8_t {
    kSpriteCapability1 = 1u << 0, // answers the first capability query
    kSpriteCapability2 = 1u << 1, // answers the second capability query
    kSpriteOffscreen = 1u << 2,   // draws into its own bitmap, handed to the host as an image
    kSpriteCapability3 = 1u << 3, // the fourth capability word is 2
};

// Members of the shift set of key events.
enum TDXShiftMember : uint8_t {
    kShiftFirst = 1u << 0,  // modifier bit 0
    kShiftSecond = 1u << 1, // modifier bit 1 or 3
};

struct TDXSpriteOperations {
    void (*ClassCapabilities)(uint8_t& caps);
};

// A descendant names its Lingo methods (TDXMethodEntry) and get_/set_
// properties (TDXPropertyMethodEntry) in DX_DEFINE_CLASS, and may declare
// static void ClassCapabilities(uint8_t& caps).
class TDXSprite : public TDXClass {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }

    TDXSprite();
    ~TDXSprite() override;
    HostResult QueryInterface(const HostGuid& iid, void** out) override;
    void Prelude() override;

    // Class-level capabilities; none here.
    static void ClassCapabilities(uint8_t&) {}

    // Virtual operations, in the order of the host's requests that reach them.
    virtual bool QueryFirstCapability() { return fCapability1; }
    virtual bool QuerySecondCapability() { return fCapability2; }
    virtual void GetPropertyFallback(int32_t /*symbol*/, IDXValue& /*result*/, bool& /*handled*/) {}
    virtual void SetPropertyFallback(int32_t /*symbol*/, IDXValue& /*value*/, bool& /*handled*/) {}
    virtual void MethodFallback(int32_t /*symbol*/, IDXArgList& /*args*/, IDXValue& /*result*/, bool& /*handled*/) {}
    virtual void Request6(int32_t /*a*/, int32_t /*b*/) {}
    // Draws into dc within rect (left, top, right, bottom): the host's
    // context at the sprite rect, or the off-screen bitmap at (0, 0).
    virtual void Draw(gdi::HDC /*dc*/, const TDXRect& /*rect*/) {}
    virtual void InkChanged(int32_t /*ink*/) {}
    // Point relative to the sprite's left and top; false: the answer is "outside".
    virtual bool HitTest(int32_t x, int32_t y, bool& inside);
    virtual void Event23(bool& /*handled*/) {}
    virtual void Event24(bool& /*handled*/) {}
    virtual void Event25(int32_t /*x*/, int32_t /*y*/, bool& /*handled*/) {}
    // Button 0 or 1; points relative to the sprite.
    virtual void MouseDown(int32_t /*button*/, int32_t /*x*/, int32_t /*y*/, bool& /*handled*/) {}
    virtual void MouseUpInside(int32_t /*button*/, int32_t /*x*/, int32_t /*y*/, bool& /*handled*/) {}
    virtual void MouseUpOutside(int32_t /*button*/, int32_t /*x*/, int32_t /*y*/, bool& /*handled*/) {}
    virtual void KeyDown(int32_t /*key*/, uint8_t /*shiftSet*/, int32_t /*character*/, bool& /*handled*/) {}
    virtual void KeyUp(int32_t /*key*/, uint8_t /*shiftSet*/, int32_t /*character*/, bool& /*handled*/) {}
    virtual void Event13() {}
    virtual void Begin(bool& /*handled*/) {}
    virtual void End(bool& /*handled*/) {}
    virtual void Event16() {}
    virtual void Event17() {}
    // Events 11 (true) and 12 (false).
    virtual void Event11Or12(bool /*flag*/) {}

    // Host requests on the sprite interface.
    HostResult HostGetProp(HostSymbol prop, HostValue* out);
    HostResult HostSetProp(HostSymbol prop, const HostValue* value);
    HostResult HostCallMethod(HostSymbol method, int32_t count, HostValue* args, HostValue* out);
    HostResult HostSetCallback(IMoaUnknown* callback);
    HostResult HostRequest5(int32_t a, int32_t b);
    HostResult HostGetCaps(int32_t* outFourWords);
    HostResult HostRequest7(int32_t a, IMoaUnknown* iface);
    HostResult HostHitTest(const HostPoint* point, int32_t* out);
    HostResult HostDraw(const HostSpriteDrawRecord* draw, const int32_t* flag, IMoaUnknown* graphicsService);
    HostResult HostEvent(const HostSpriteEvent* event, const int32_t* flag, int32_t* outHandled);

    // What descendants read.
    TDXAsset* Asset() const { return fAsset; }
    IMoaUnknown* SpriteCallback() const { return fCallback; }
    bool IsAuthoring() const { return fAuthoring; }
    bool IsBegun() const { return fBegun; }
    bool DrawsOffscreen() const { return fOffscreen; }
    int32_t Left() const { return fLeft; }
    int32_t Top() const { return fTop; }
    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }
    TDXRect SpriteRect() const { return fSpriteRect; }
    int32_t Ink() const { return fInk; }
    uint32_t ForeColor() const { return fForeColor; }
    uint32_t BackColor() const { return fBackColor; }
    int32_t DrawWord() const { return fDrawWord; }

private:
    bool MakeOffscreen(int32_t width, int32_t height);
    void FreeOffscreen();
    void ReleaseCallbacks();

    bool fCapability1 = false;
    bool fCapability2 = false;
    bool fCapability3 = false;
    bool fOffscreen = false;
    bool fAuthoring = false;
    IMoaUnknown* fCallback = nullptr;       // one reference each
    IMoaUnknown* fDrSpriteCallback = nullptr;
    IMoaUnknown* fAwSpriteCallback = nullptr;
    TDXAsset* fAsset = nullptr;             // not counted: the asset outlives its actors
    int32_t fWidth = 0, fHeight = 0, fLeft = 0, fTop = 0;
    int32_t fLastInk = 0;
    TDXRect fSpriteRect;
    int32_t fInk = 0;
    uint32_t fForeColor = 0, fBackColor = 0;
    int32_t fDrawWord = 0;
    int32_t fCallDepth = 0;
    bool fBegun = false;
    int32_t fOffWidth = 0, fOffHeight = 0;
    gdi::HDC fOffDC = nullptr;
    gdi::HBITMAP fOffBitmap = nullptr;
    IMoaUnknown* fHostImage = nullptr;      // one reference
    gdi::BitmapInfoHeader fOffHeader;
    void* fOffBits = nullptr;

    Stub fSpriteStub;
    Stub fExtrasStub;
};

// The class-level capabilities of a sprite class (0 when it declares none).
uint8_t SpriteClassCapabilities(const TDXMetaClass& cls);
// Whether the process-wide started flag is set (the first begin that
// counted, or an end).
bool SpritesStarted();

} // namespace dx
