// The class kinds besides scripts and registration: the host tells them
// apart by the interfaces of their class-table records. Their host requests
// are built on these bases; a class picks its kind by deriving from one.
#pragma once

#include "framework/DXClass.h"

namespace dx {

#define DX_KIND_CLASS(Name)                                                    \
    class Name : public TDXClass {                                             \
    public:                                                                    \
        static const TDXMetaClass Meta;                                        \
        const TDXMetaClass& ClassType() const override { return Meta; }        \
    };

DX_KIND_CLASS(TDXInitializer)
DX_KIND_CLASS(TDXTool)
DX_KIND_CLASS(TDXPropertyPage)
DX_KIND_CLASS(TDXAsset)
DX_KIND_CLASS(TDXTransition)
DX_KIND_CLASS(TDXSprite)

// A transition cast member is an asset too, and is tested before the asset.
class TDXTransitionAsset : public TDXAsset {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }
};

#undef DX_KIND_CLASS

} // namespace dx
