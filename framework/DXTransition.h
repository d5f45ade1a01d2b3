// Transitions: the actor of a transition cast member, which draws the change
// from one frame to the next. The framework keeps a copy of the screen area
// the transition starts on and calls the class once per step.
#pragma once

#include "framework/DXClass.h"

#include "platform/gdi/Gdi.h"

#include <cstdint>

namespace dx {

class TDXAsset;

class TDXTransition : public TDXClass {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }

    TDXTransition();
    ~TDXTransition() override;
    HostResult QueryInterface(const HostGuid& iid, void** out) override;
    void Prelude() override;

    // One step: the bitmap and context hold the screen as it was at the
    // start; source and target are the host's contexts. The progress words
    // come in the order the host's record holds them 4, 2, 1. True when the
    // transition is done.
    virtual bool Step(gdi::HBITMAP /*bitmap*/, gdi::HDC /*dc*/, gdi::HDC /*source*/, gdi::HDC /*target*/,
                      const TDXRect& /*rect*/, int32_t /*progress4*/, int32_t /*progress2*/, int32_t /*progress1*/) {
        return true;
    }
    virtual void Start(gdi::HBITMAP /*bitmap*/, gdi::HDC /*dc*/, int32_t /*width*/, int32_t /*height*/,
                       const TDXRect& /*rect*/) {}
    virtual void Finish() {}

    // Host requests on the transition interface.
    HostResult HostStart(IMoaUnknown* graphicsContext, const HostRect* rect);
    HostResult HostStep(IMoaUnknown* target, IMoaUnknown* source, const HostRect* rect,
                        const HostTransitionProgress* progress, int32_t* outDone);
    HostResult HostFinish(IMoaUnknown* graphicsContext, IMoaUnknown* source, const HostRect* rect);

    // The transition asset that created it (not counted).
    TDXAsset* Asset() const { return fAsset; }
    gdi::HBITMAP OffscreenBitmap() const { return fOffBitmap; }
    gdi::HDC OffscreenDC() const { return fOffDC; }

private:
    void FreeOffscreen();

    TDXAsset* fAsset = nullptr;
    gdi::HBITMAP fOffBitmap = nullptr;
    gdi::HDC fOffDC = nullptr;
    Stub fTransitionStub;
};

} // namespace dx
