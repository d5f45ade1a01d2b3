// Transition assets: a cast member without a size of its own whose actors
// are transitions.
#include "framework/DXAsset.h"

namespace dx {

constinit const TDXMetaClass TDXTransitionAsset::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXTransitionAsset";
    m.Parent = &TDXAsset::Meta;
    m.InstanceSize = sizeof(TDXTransitionAsset);
    return m;
}();

void TDXTransitionAsset::Prelude() {
    TDXAsset::Prelude();
    StoreSize(0, 0);
}

TDXTransitionAssetInfo TDXTransitionAsset::TransitionInfo() const {
    TDXTransitionAssetInfo info;
    DescribeTransitionAsset(ClassType(), info);
    return info;
}

HostResult TDXTransitionAsset::CreateActor(IMoaUnknown** out) {
    return CreateHostActor(TransitionInfo().TransitionClass, IID_Transition, out);
}

} // namespace dx
