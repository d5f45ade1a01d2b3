// Sprite requests of the host: properties and methods by name, capabilities,
// hit tests, drawing (on the host's context or through an off-screen image)
// and the mapping of event kinds to the class's operations.
#include "framework/DXSprite.h"

#include "framework/DXAppInfo.h"
#include "framework/DXAsset.h"
#include "framework/DXBitmaps.h"
#include "framework/DXHost.h"
#include "framework/DXScript.h"
#include "framework/DXStubs.h"

namespace dx {

// Receives the host's sprite requests and passes them to the virtual operations of the sprite
// class. The functions in the interface table find the sprite behind the host's pointer, stop
// exceptions and call the matching Host method, which checks its arguments and does the work.
// HostDraw stores the sprite's position and size, and later events and hit tests are measured
// against them. A begin event has to be accepted before properties are answered or anything is
// drawn. The sprite owns its callbacks, off-screen bitmap and host image, and gives them up in the
// destructor.
constinit const TDXMetaClass TDXSprite::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXSprite";
    m.Parent = &TDXClass::Meta;
    m.InstanceSize = sizeof(TDXSprite);
    return m;
}();

namespace {

// Set by the first begin that counted (or by an end) for every sprite of
// the process: from then on begin events begin at once.
bool gSpritesStarted = false;

// The host's pointer is to a Stub inside the sprite, not to the sprite itself. The downcast holds
// because kSpriteVtbl is installed only by TDXSprite's constructor.
TDXSprite& SpriteOf(const void* self) { return static_cast<TDXSprite&>(TDXClass::OwnerOf(self)); }

// Every slot keeps exceptions inside: the host sees the request's code.
template <class F>
HostResult Guarded(F&& f, HostResult onException) {
    try {
        return f();
    } catch (...) {
        return onException;
    }
}

HostResult HOST_CALL SpriteGetProp(IXtraSprite* self, HostSymbol prop, HostValue* out) {
    return Guarded([&] { return SpriteOf(self).HostGetProp(prop, out); }, HOST_E_PROPERTY_NOT_HANDLED);
}
HostResult HOST_CALL SpriteSetProp(IXtraSprite* self, HostSymbol prop, const HostValue* value) {
    return Guarded([&] { return SpriteOf(self).HostSetProp(prop, value); }, HOST_E_PROPERTY_NOT_HANDLED);
}
HostResult HOST_CALL SpriteCallMethod(IXtraSprite* self, HostSymbol method, int32_t count, HostValue* args,
                                      HostValue* out) {
    return Guarded([&] { return SpriteOf(self).HostCallMethod(method, count, args, out); }, HOST_E_METHOD_NOT_HANDLED);
}
HostResult HOST_CALL SpriteSetCallback(IXtraSprite* self, IMoaUnknown* callback) {
    return Guarded([&] { return SpriteOf(self).HostSetCallback(callback); }, HOST_E_FAILED);
}
HostResult HOST_CALL SpriteRequest5(IXtraSprite* self, int32_t a, int32_t b) {
    return Guarded([&] { return SpriteOf(self).HostRequest5(a, b); }, HOST_OK);
}
HostResult HOST_CALL SpriteGetCaps(IXtraSprite* self, int32_t* out) {
    return Guarded([&] { return SpriteOf(self).HostGetCaps(out); }, HOST_E_FAILED);
}
HostResult HOST_CALL SpriteRequest7(IXtraSprite* self, int32_t a, IMoaUnknown* iface) {
    return Guarded([&] { return SpriteOf(self).HostRequest7(a, iface); }, HOST_OK);
}
// Has its own catch because the output must be reset too: a hit test that throws answers "outside"
// with HOST_OK.
HostResult HOST_CALL SpriteHitTest(IXtraSprite* self, int32_t, const HostPoint* point, int32_t* out) {
    try {
        return SpriteOf(self).HostHitTest(point, out);
    } catch (...) {
        if (out) *out = 0;
        return HOST_OK;
    }
}
HostResult HOST_CALL SpriteDraw(IXtraSprite* self, const HostSpriteDrawRecord* draw, const int32_t* flag,
                                IMoaUnknown* graphicsService) {
    return Guarded([&] { return SpriteOf(self).HostDraw(draw, flag, graphicsService); }, HOST_OK);
}
HostResult HOST_CALL SpriteEvent(IXtraSprite* self, const HostSpriteEvent* event, const int32_t* flag,
                                 int32_t* outHandled) {
    // A throwing operation may already have set its handled flag, but that is a local of
    // HostEvent, so the host is told the event was not handled.
    try {
        return SpriteOf(self).HostEvent(event, flag, outHandled);
    } catch (...) {
        if (outHandled) *outHandled = 0;
        return HOST_OK;
    }
}

// Entries are positional: their order must match the slots of IXtraSpriteVtbl.
constexpr IXtraSpriteVtbl kSpriteVtbl = {
    DX_STUB_UNKNOWN(IXtraSprite), &SpriteGetProp,  &SpriteSetProp, &SpriteCallMethod, &SpriteSetCallback,
    &SpriteRequest5,              &SpriteGetCaps,  &SpriteRequest7, &SpriteHitTest,   &SpriteDraw,
    &SpriteEvent};

// Runs a virtual operation whose exceptions the host never sees.
template <class F>
void Swallowing(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

// a - b of host coordinates, wrapping instead of overflowing: a rect or a
// point of the host's is outside input.
int32_t Minus(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// A colour word 0x00RRGGBB as the drawing layer's 0x00BBGGRR, so that the
// pixel bytes come out B, G, R.
uint32_t ColorRef(uint32_t rgb) {
    // Swaps red and blue and drops the top byte: 0x00FF8000 becomes 0x000080FF.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

} // namespace

bool SpritesStarted() { return gSpritesStarted; }

// Walks from the class towards its ancestors and stops at the first sprite class with an
// operations table, even if that table has no ClassCapabilities; the result is then 0. The
// DerivesFrom test must precede the cast, since KindOperations carries no type of its own.
uint8_t SpriteClassCapabilities(const TDXMetaClass& cls) {
    uint8_t caps = 0;
    for (const TDXMetaClass* m = &cls; m; m = m->Parent)
        if (m->KindOperations && m->DerivesFrom(TDXSprite::Meta)) {
            auto* ops = static_cast<const TDXSpriteOperations*>(m->KindOperations);
            if (ops->ClassCapabilities) ops->ClassCapabilities(caps);
            break;
        }
    return caps;
}

TDXSprite::TDXSprite() : fSpriteStub{&kSpriteVtbl, this}, fExtrasStub{ScriptExtrasTable(), this} {}

TDXSprite::~TDXSprite() {
    FreeOffscreen();
    ReleaseCallbacks();
}

HostResult TDXSprite::QueryInterface(const HostGuid& iid, void** out) {
    // The AddRef below belongs to these two stubs only; other interfaces return early with the
    // base class's answer.
    if (host::SameGuid(iid, IID_Sprite)) *out = &fSpriteStub;
    else if (host::SameGuid(iid, IID_ScriptExtras)) *out = &fExtrasStub;
    else return TDXClass::QueryInterface(iid, out);
    AddRef();
    return HOST_OK;
}

// Copies the class-level capability bits into the instance. This has to happen before the first
// draw, because fOffscreen selects the drawing path there and is false until set.
void TDXSprite::Prelude() {
    fAsset = CurrentDXAsset();
    const uint8_t caps = SpriteClassCapabilities(ClassType());
    fCapability1 = caps & kSpriteCapability1;
    fCapability2 = caps & kSpriteCapability2;
    fCapability3 = caps & kSpriteCapability3;
    fOffscreen = caps & kSpriteOffscreen;
    fAuthoring = IsAuthoringMode();
}

bool TDXSprite::HitTest(int32_t x, int32_t y, bool& inside) {
    // The right and bottom edges are outside: a width of 10 accepts x from 0 to 9. Before the
    // first draw the size is 0 by 0, so no point is inside.
    inside = x >= 0 && x < fWidth && y >= 0 && y < fHeight;
    return true;
}

HostResult TDXSprite::HostGetProp(HostSymbol prop, HostValue* out) {
    // Until the sprite has begun, the class is not asked at all, not even its fallback.
    if (!fBegun) return HOST_E_PROPERTY_NOT_HANDLED;
    return member::GetProperty(*this, prop, out,
                               [this](int32_t s, IDXValue& r, bool& h) { GetPropertyFallback(s, r, h); });
}

HostResult TDXSprite::HostSetProp(HostSymbol prop, const HostValue* value) {
    if (!fBegun) return HOST_E_PROPERTY_NOT_HANDLED;
    return member::SetProperty(*this, prop, value,
                               [this](int32_t s, IDXValue& v, bool& h) { SetPropertyFallback(s, v, h); });
}

// Unlike the property requests, method calls are not held back until the sprite has begun.
HostResult TDXSprite::HostCallMethod(HostSymbol method, int32_t count, HostValue* args, HostValue* out) {
    return member::CallMethod(*this, fCallDepth, method, count, args, out,
                              [this](int32_t s, IDXArgList& a, IDXValue& r, bool& h) { MethodFallback(s, a, r, h); });
}

void TDXSprite::ReleaseCallbacks() {
    host::ReleaseInterface(fAwSpriteCallback);
    host::ReleaseInterface(fDrSpriteCallback);
    host::ReleaseInterface(fCallback);
}

HostResult TDXSprite::HostSetCallback(IMoaUnknown* callback) {
    // A second callback replaces the first, which is let go.
    ReleaseCallbacks();
    // A null callback simply clears the previous one.
    if (!callback) return HOST_OK;
    host::AddRefInterface(callback);
    fCallback = callback;
    // The two queried interfaces are held beside the callback itself, which is why
    // ReleaseCallbacks lets go of three pointers.
    fDrSpriteCallback = host::Query<IMoaUnknown>(callback, IID_IHostSpriteCallback);
    fAwSpriteCallback = host::Query<IMoaUnknown>(callback, IID_IHostSpriteCallbackAlt);
    return HOST_OK;
}

HostResult TDXSprite::HostRequest5(int32_t a, int32_t b) {
    Swallowing([&] { Request6(a, b); });
    return HOST_OK;
}

HostResult TDXSprite::HostGetCaps(int32_t* out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    const bool first = QueryFirstCapability();
    const bool second = QuerySecondCapability();
    // The first word is 0xEA, or 0xEE with the first capability. The second word needs both
    // capabilities: the second alone leaves it 0. Both answers come from virtual queries, so a
    // class can override them, whereas the fourth word follows the flag set in Prelude.
    out[0] = 0xEA + (first ? 4 : 0);
    out[1] = first && second ? 2 : 0;
    out[2] = 0;
    out[3] = fCapability3 ? 2 : 1;
    return HOST_OK;
}

HostResult TDXSprite::HostRequest7(int32_t a, IMoaUnknown* iface) {
    if (!iface) return HOST_E_BAD_ARGUMENT;
    // The pointer is used as a notice interface without a query, so the caller must pass one that
    // has that layout.
    auto* notice = reinterpret_cast<IHostSpriteNotice*>(iface);
    notice->vtbl->Notice(notice, a);
    return HOST_OK;
}

HostResult TDXSprite::HostHitTest(const HostPoint* point, int32_t* out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    *out = 0;
    if (!point) return HOST_E_BAD_ARGUMENT;
    bool inside = false;
    // The host's "true" is -1. With fLeft at 100, a point at h 105 is tested as x 5; fLeft and
    // fTop date from the last HostDraw.
    if (HitTest(Minus(point->h, fLeft), Minus(point->v, fTop), inside) && inside) *out = -1;
    return HOST_OK;
}

void TDXSprite::FreeOffscreen() {
    // The host image was registered with a pointer to the bitmap's pixels, so it is released
    // before the bitmap is freed.
    host::ReleaseInterface(fHostImage);
    DXFreeBitmap(fOffDC, fOffBitmap);
    fOffBits = nullptr;
    fOffWidth = fOffHeight = 0;
}

bool TDXSprite::MakeOffscreen(int32_t width, int32_t height) {
    FreeOffscreen();
    // The size is recorded before the attempt and kept if it fails. HostDraw then finds a matching
    // size with null fOffBits and skips drawing instead of retrying at every draw.
    fOffWidth = width;
    fOffHeight = height;
    // A sprite of no area has no section: nothing is drawn off-screen for it.
    if (!DXMake24BitBitmap(width, height, fOffDC, fOffBitmap, fOffBits) || !fOffBits) {
        DXFreeBitmap(fOffDC, fOffBitmap);
        fOffBits = nullptr;
        return false;
    }
    // The image record points at this header and at the pixels, so both live in members rather
    // than in locals.
    fOffHeader = fOffBitmap->header;
    IHostServices* services = host::Query<IHostServices>(GetHostCallback(), IID_IHostServices);
    if (services) {
        const HostImageRecord record{2, 0, &fOffHeader, fOffBits, 0};
        IMoaUnknown* image = nullptr;
        // Failure to register is not failure of the bitmap: the result is still true and the class
        // draws, but with fHostImage null nothing is passed to the host.
        if (services->vtbl->RegisterImage(services, &record, &image) == HOST_OK) fHostImage = image;
        host::ReleaseInterface(services);
    }
    return true;
}

HostResult TDXSprite::HostDraw(const HostSpriteDrawRecord* draw, const int32_t* flag, IMoaUnknown* graphicsService) {
    if (!fBegun) return HOST_OK;
    if (!draw || !graphicsService) return HOST_E_BAD_ARGUMENT;
    // A missing flag counts as 0; authoring also requires the application itself to be in
    // authoring mode.
    fAuthoring = (!flag || *flag == 0) && IsAuthoringMode();
    fInk = draw->ink;
    fForeColor = ColorOfIndex(uint32_t(draw->foreColor));
    fBackColor = ColorOfIndex(uint32_t(draw->backColor));
    fDrawWord = draw->extra;
    fLeft = draw->rect.left;
    fTop = draw->rect.top;
    fWidth = Minus(draw->rect.right, draw->rect.left);
    fHeight = Minus(draw->rect.bottom, draw->rect.top);
    fSpriteRect = TDXRect{draw->rect.left, draw->rect.top, draw->rect.right, draw->rect.bottom};

    auto* g = reinterpret_cast<IHostGraphicsContext*>(graphicsService);
    HostGraphicsInfo info{};
    // A failed query leaves a zeroed record, so no ink change is reported and the device context
    // is null.
    if (g->vtbl->GetInfo(g, &info) != HOST_OK) info = HostGraphicsInfo{};
    // The class hears of an ink only when it differs from the last one reported. fLastInk starts
    // at 0, so an initial ink of 0 is not announced. It is updated before the call, so an
    // exception does not cause a repeat.
    if (info.kind == 1 && info.ink != fLastInk) {
        fLastInk = info.ink;
        Swallowing([&] { InkChanged(info.ink); });
    }
    auto* dc = static_cast<gdi::HDC>(info.deviceContext);
    // The context belongs to the host, so its state is saved here and put back at the end. Draw
    // runs inside Swallowing so that an exception cannot skip the restoring.
    const int32_t saved = gdi::SaveDC(dc);
    const int32_t oldMode = gdi::SetDrawMode(dc, gdi::kCopyPen);

    if (fOffscreen) {
        // A bitmap of unchanged size is reused; a new one is made only when width or height
        // differs.
        const bool ready = (fWidth == fOffWidth && fHeight == fOffHeight) ? fOffBits != nullptr
                                                                          : MakeOffscreen(fWidth, fHeight);
        if (ready) {
            // The reused bitmap still holds the previous picture, so it is filled with the back
            // colour before each Draw.
            gdi::FillRect(fOffDC, 0, 0, fWidth, fHeight, ColorRef(fBackColor));
            Swallowing([&] { Draw(fOffDC, TDXRect{0, 0, fWidth, fHeight}); });
            if (fHostImage) {
                // Height comes before width here, the opposite of the TDXRect passed to Draw.
                const HostRect area{0, 0, fHeight, fWidth};
                g->vtbl->DrawImage(g, fHostImage, draw, &area, fInk, int32_t(fForeColor), int32_t(fBackColor));
            }
        }
    } else {
        Swallowing([&] { Draw(dc, fSpriteRect); });
    }

    if (dc) {
        // The draw mode is put back separately, which covers the case where SaveDC returned 0 and
        // there is no state to restore.
        gdi::SetDrawMode(dc, oldMode);
        if (saved > 0) gdi::RestoreDC(dc, saved);
    }
    return HOST_OK;
}

HostResult TDXSprite::HostEvent(const HostSpriteEvent* event, const int32_t* flag, int32_t* outHandled) {
    if (outHandled) *outHandled = 0;
    if (!event) return HOST_E_BAD_ARGUMENT;
    fAuthoring = (!flag || *flag == 0) && IsAuthoringMode();
    const int32_t x = Minus(event->x, fLeft);
    const int32_t y = Minus(event->y, fTop);
    uint8_t shift = 0;
    if (event->modifiers & 1) shift |= kShiftFirst;
    // Either bit gives the same member: modifiers of 9 (bits 0 and 3) yield both kShiftFirst and
    // kShiftSecond.
    if (event->modifiers & (2 | 8)) shift |= kShiftSecond;
    bool handled = false;
    // Only releases are hit-tested. A HitTest that returns false counts as outside, whatever it
    // left in inside.
    auto mouseUp = [&](int32_t button) {
        bool inside = false;
        if (HitTest(x, y, inside) && inside) MouseUpInside(button, x, y, handled);
        else MouseUpOutside(button, x, y, handled);
    };
    switch (event->kind) {
    case 1:
    case 2: MouseDown(0, x, y, handled); break;
    case 3:
    case 4: mouseUp(0); break;
    case 5:
    case 6: MouseDown(1, x, y, handled); break;
    case 7:
    case 8: mouseUp(1); break;
    case 9: KeyDown(event->key, shift, event->character, handled); break;
    case 10: KeyUp(event->key, shift, event->character, handled); break;
    case 11: Event11Or12(true); break;
    case 12: Event11Or12(false); break;
    case 13: Event13(); break;
    case 14:
        // During playback, a begin on frame 1 is passed over: fBegun stays false and Begin is not
        // called. Authoring mode, a missing movie or a frame above 1 sets the flag, which then
        // holds for later sprites too.
        if (!gSpritesStarted) {
            DXRef<IDXMovie> movie = IsAuthoringMode() ? nullptr : GetMovie();
            if (IsAuthoringMode() || !movie || movie->Frame() > 1) gSpritesStarted = true;
        }
        if (gSpritesStarted) {
            // Set before Begin, so that property requests arriving while Begin runs are already
            // answered.
            fBegun = true;
            Begin(handled);
        }
        break;
    case 15:
        // A sprite that never began gets no End, yet the event still raises the process-wide flag.
        if (fBegun) End(handled);
        gSpritesStarted = true;
        break;
    case 16:
        fAuthoring = false;
        Swallowing([&] { Event16(); });
        break;
    case 17:
        // The flag turns true only after Event17 has run, whereas event 16 clears it before the
        // class is told. Swallowing keeps an exception from skipping the assignment.
        Swallowing([&] { Event17(); });
        fAuthoring = true;
        break;
    case 20: handled = false; break;
    case 23: Event23(handled); break;
    case 24: Event24(handled); break;
    case 25: Event25(x, y, handled); break;
    default: break;
    }
    if (outHandled) *outHandled = handled ? -1 : 0;
    return HOST_OK;
}

} // namespace dx
