// Descriptors of the class kinds.
#include "framework/DXKinds.h"

namespace dx {

namespace {
constexpr TDXMetaClass KindMeta(const char* name, const TDXMetaClass& parent, size_t size) {
    TDXMetaClass m;
    m.Name = name;
    m.Parent = &parent;
    m.InstanceSize = size;
    return m;
}
} // namespace

constinit const TDXMetaClass TDXInitializer::Meta = KindMeta("TDXInitializer", TDXClass::Meta, sizeof(TDXInitializer));
constinit const TDXMetaClass TDXTool::Meta = KindMeta("TDXTool", TDXClass::Meta, sizeof(TDXTool));
constinit const TDXMetaClass TDXPropertyPage::Meta = KindMeta("TDXPropertyPage", TDXClass::Meta, sizeof(TDXPropertyPage));
constinit const TDXMetaClass TDXAsset::Meta = KindMeta("TDXAsset", TDXClass::Meta, sizeof(TDXAsset));
constinit const TDXMetaClass TDXTransitionAsset::Meta =
    KindMeta("TDXTransitionAsset", TDXAsset::Meta, sizeof(TDXTransitionAsset));
constinit const TDXMetaClass TDXTransition::Meta = KindMeta("TDXTransition", TDXClass::Meta, sizeof(TDXTransition));
constinit const TDXMetaClass TDXSprite::Meta = KindMeta("TDXSprite", TDXClass::Meta, sizeof(TDXSprite));

} // namespace dx
