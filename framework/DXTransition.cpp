// Transition requests of the host: start (a copy of the screen area), steps
// inside a saved state of the target, and finish (the source copied over).
#include "framework/DXTransition.h"

#include "framework/DXAsset.h"
#include "framework/DXBitmaps.h"
#include "framework/DXHost.h"
#include "framework/DXStubs.h"

namespace dx {

// Serves the host's transition calls by turning each into a virtual call on the framework object
// behind the stub. HostStart copies the screen rectangle into a bitmap selected into a memory
// context, HostStep hands that pair to Step and reports through outDone whether the transition is
// over, and HostFinish draws the source, calls Finish and frees the pair. The pair is the state
// these requests share: the object owns it, and a new start or the destructor frees it too. The
// free functions for these requests catch exceptions so that none reaches the host.
constinit const TDXMetaClass TDXTransition::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXTransition";
    m.Parent = &TDXClass::Meta;
    m.InstanceSize = sizeof(TDXTransition);
    return m;
}();

namespace {

// The cast is unchecked. It holds because kTransitionVtbl, whose functions call this, is installed
// only in the stub of a TDXTransition.
TDXTransition& TransitionOf(const void* self) { return static_cast<TDXTransition&>(TDXClass::OwnerOf(self)); }

HostResult HOST_CALL TransitionRequest1(IXtraTransition*, int32_t, int32_t) { return HOST_OK; }

HostResult HOST_CALL TransitionStart(IXtraTransition* self, IMoaUnknown* graphicsContext, int32_t,
                                     const HostRect* rect, int32_t) {
    try {
        return TransitionOf(self).HostStart(graphicsContext, rect);
    } catch (...) {
        return HOST_OK;
    }
}

HostResult HOST_CALL TransitionStep(IXtraTransition* self, IMoaUnknown* target, IMoaUnknown* source,
                                    const HostRect* rect, const HostTransitionProgress* progress, int32_t* outDone) {
    try {
        return TransitionOf(self).HostStep(target, source, rect, progress, outDone);
    } catch (...) {
        // HostStep already handles a throwing Step; anything else that escapes also reports -1,
        // the done value, so the host is not told to go on.
        if (outDone) *outDone = -1;
        return HOST_OK;
    }
}

HostResult HOST_CALL TransitionFinish(IXtraTransition* self, IMoaUnknown* graphicsContext, IMoaUnknown* source,
                                      const HostRect* rect, int32_t) {
    try {
        return TransitionOf(self).HostFinish(graphicsContext, source, rect);
    } catch (...) {
        return HOST_OK;
    }
}

// The order is the binary layout the host calls through: three shared slots, then these four.
// Stubs keep a pointer to the table, so it needs static lifetime.
constexpr IXtraTransitionVtbl kTransitionVtbl = {DX_STUB_UNKNOWN(IXtraTransition), &TransitionRequest1,
                                                 &TransitionStart, &TransitionStep, &TransitionFinish};

// The device context a graphics context reports, or null.
gdi::HDC ContextOf(IMoaUnknown* graphicsContext) {
    if (!graphicsContext) return nullptr;
    auto* g = reinterpret_cast<IHostGraphicsContext*>(graphicsContext);
    HostGraphicsInfo info{};
    // A failed query counts as no context, so callers must expect null here just as for a null
    // argument.
    if (g->vtbl->GetInfo(g, &info) != HOST_OK) return nullptr;
    return static_cast<gdi::HDC>(info.deviceContext);
}

TDXRect RectOf(const HostRect& r) { return TDXRect{r.left, r.top, r.right, r.bottom}; }
// Width or height of a host rect, wrapping instead of overflowing (outside input).
int32_t Extent(int32_t from, int32_t to) { return int32_t(uint32_t(to) - uint32_t(from)); }

} // namespace

TDXTransition::TDXTransition() : fTransitionStub{&kTransitionVtbl, this} {}

TDXTransition::~TDXTransition() { FreeOffscreen(); }

// The host gets the address of the stub member, not of the object, and the AddRef counts that
// pointer. The out pointer is written unchecked; the Query stub has tested it before.
HostResult TDXTransition::QueryInterface(const HostGuid& iid, void** out) {
    if (!host::SameGuid(iid, IID_Transition)) return TDXClass::QueryInterface(iid, out);
    *out = &fTransitionStub;
    AddRef();
    return HOST_OK;
}

// The current asset is read once, so this has to run while the creating asset is still the current
// one.
void TDXTransition::Prelude() { fAsset = CurrentDXAsset(); }

// The context goes first because GDI does not delete a bitmap that is still selected into one.
// Clearing both fields makes a repeated call harmless to the old handles.
void TDXTransition::FreeOffscreen() {
    gdi::DeleteDC(fOffDC);
    gdi::DeleteBitmap(fOffBitmap);
    fOffDC = nullptr;
    fOffBitmap = nullptr;
}

HostResult TDXTransition::HostStart(IMoaUnknown* graphicsContext, const HostRect* rect) {
    if (!rect) return HOST_E_BAD_ARGUMENT;
    gdi::HDC screen = ContextOf(graphicsContext);
    const TDXRect r = RectOf(*rect);
    const int32_t width = Extent(r.left, r.right), height = Extent(r.top, r.bottom);
    // A start without a finish before it leaves nothing behind.
    FreeOffscreen();
    fOffBitmap = gdi::CreateCompatibleBitmap(width, height);
    fOffDC = gdi::CreateMemoryDC();
    // Without a bitmap the copy is skipped but Start still runs, so an override has to cope with a
    // null bitmap.
    if (fOffBitmap) {
        gdi::SelectBitmap(fOffDC, fOffBitmap);
        // The copy is moved to the origin: for a rect of 10, 20, 110, 80 the bitmap is 100 by 60
        // and its pixel 0, 0 is the screen's 10, 20. Start and Step still get the rect in its
        // original coordinates.
        gdi::BitBlt(fOffDC, 0, 0, width, height, screen, r.left, r.top);
    }
    Start(fOffBitmap, fOffDC, width, height, r);
    return HOST_OK;
}

HostResult TDXTransition::HostStep(IMoaUnknown* target, IMoaUnknown* source, const HostRect* rect,
                                   const HostTransitionProgress* progress, int32_t* outDone) {
    if (!outDone) return HOST_E_BAD_ARGUMENT;
    *outDone = 0;
    if (!rect || !progress) return HOST_E_BAD_ARGUMENT;
    gdi::HDC targetDC = ContextOf(target);
    gdi::HDC sourceDC = ContextOf(source);
    // The mode is changed before SaveDC, so the saved state contains kCopyPen. That is why the old
    // mode is set again after RestoreDC below.
    const int32_t oldMode = gdi::SetDrawMode(targetDC, gdi::kCopyPen);
    const int32_t saved = gdi::SaveDC(targetDC);
    bool done = true;
    try {
        done = Step(fOffBitmap, fOffDC, sourceDC, targetDC, RectOf(*rect), progress->word4, progress->word2,
                    progress->word1);
    } catch (...) {
        // A failing step ends the transition rather than repeating.
        done = true;
    }
    if (targetDC) {
        if (saved > 0) gdi::RestoreDC(targetDC, saved);
        gdi::SetDrawMode(targetDC, oldMode);
    }
    *outDone = done ? -1 : 0;
    return HOST_OK;
}

// The source is drawn before Finish runs, so whatever an override draws lands on top of it. A null
// rect skips only the drawing.
HostResult TDXTransition::HostFinish(IMoaUnknown* graphicsContext, IMoaUnknown* source, const HostRect* rect) {
    if (rect) {
        const TDXRect r = RectOf(*rect);
        gdi::BitBlt(ContextOf(graphicsContext), r.left, r.top, Extent(r.left, r.right), Extent(r.top, r.bottom),
                    ContextOf(source), r.left, r.top);
    }
    try {
        Finish();
    } catch (...) {
        FreeOffscreen();
        // The off-screen pair is already freed; TransitionFinish catches this and answers HOST_OK.
        throw;
    }
    FreeOffscreen();
    return HOST_OK;
}

} // namespace dx
