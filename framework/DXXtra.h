// What an Xtra built on the framework includes: every framework class, the
// helper that describes a class to the framework, and the one place where
// the Xtra lists its unit start-ups.
//
//   class Txls : public dx::TDXScript {
//       DX_CLASS(Txls, dx::TDXScript)
//       static void RegisterFunctions(dx::TDXScriptInfo& info);
//       void errorMsg(dx::IDXArgList& args, dx::IDXValue& result, bool& handled);
//   };
//   const dx::TDXMethodEntry kTxlsMethods[] = {{"errorMsg", &Txls::errorMsg}};
//   DX_DEFINE_CLASS(Txls, kTxlsMethods)
//
//   static void StartScriptUnit() { dx::RegisterDXClass(Txls::Meta, CLSID_Txls); }
//   DX_XTRA_STARTUP(CLSID_Register, &StartScriptUnit)
//
// In CMake: add_xtra(...), target_link_libraries(... PRIVATE dxframework) and
// dx_xtra_exports(target) so that only the five entry points are exported.
// Methods read Lingo arguments from Item(1) on (Item(0) is the instance); an
// argument Lingo did not pass reads as a void value.
//
// A cast-member class (dx::TDXAsset) provides
// static void AssetDescription(dx::TDXAssetInfo&), names its property
// methods in a second table and gets its Lingo arguments from Item(0), as
// the host passes no instance to cast members:
//   const dx::TDXPropertyMethodEntry kWidgetProperties[] = {{"get_color", &TWidget::get_color}};
//   DX_DEFINE_CLASS(TWidget, kWidgetMethods, kWidgetProperties)
#pragma once

#include "framework/DXAppInfo.h"
#include "framework/DXAsset.h"
#include "framework/DXClass.h"
#include "framework/DXKinds.h"
#include "framework/DXList.h"
#include "framework/DXMetaClass.h"
#include "framework/DXPropertyPage.h"
#include "framework/DXRegister.h"
#include "framework/DXRegistry.h"
#include "framework/DXScript.h"
#include "framework/DXScriptFunctions.h"
#include "framework/DXSprite.h"
#include "framework/DXTransition.h"
#include "framework/DXValue.h"
#include "framework/DXWrappers.h"

#include <iterator>
#include <new>
#include <span>
#include <type_traits>

namespace dx {

template <class C>
inline constexpr TDXToolOperations kToolOperationsOf{&C::ToolDescription};
template <class C>
inline constexpr TDXSpriteOperations kSpriteOperationsOf{&C::ClassCapabilities};

template <class C>
constexpr TDXAssetOperations AssetOperationsOf() {
    if constexpr (std::is_base_of_v<TDXTransitionAsset, C>)
        return {&C::AssetDescription, &C::TransitionDescription};
    else
        return {&C::AssetDescription, nullptr};
}
template <class C>
inline constexpr TDXAssetOperations kAssetOperationsOf = AssetOperationsOf<C>();

template <class C>
inline constexpr TDXPropertyPageOperations kPropertyPageOperationsOf{&C::PageDescription};

// The descriptor of class C, whose parent is C::Inherited. Class-level
// operations are C's own or, where C declares none, its nearest ancestor's.
template <class C>
constexpr TDXMetaClass DXMetaOf(const char* name, std::span<const TDXMethodEntry> methods = {},
                               std::span<const TDXPropertyMethodEntry> propertyMethods = {}) {
    static_assert(std::is_base_of_v<TDXClass, C>);
    TDXMetaClass m;
    m.Name = name;
    m.Parent = &C::Inherited::Meta;
    m.InstanceSize = sizeof(C);
    m.InstanceAlign = alignof(C);
    if constexpr (!std::is_abstract_v<C>)
        m.Construct = [](void* memory) -> TDXClass* { return ::new (memory) C(); };
    if constexpr (std::is_base_of_v<TDXScript, C>) {
        static_assert(requires { C::RegisterFunctions; },
                      "a scripting class provides static void RegisterFunctions(dx::TDXScriptInfo&)");
        m.RegisterFunctions = &C::RegisterFunctions;
        m.InitializeClass = &C::InitializeClass;
    }
    if constexpr (std::is_base_of_v<TDXTool, C>) {
        static_assert(requires(TDXToolInfo& i) { C::ToolDescription(i); },
                      "a tool class provides static void ToolDescription(dx::TDXToolInfo&)");
        m.KindOperations = &kToolOperationsOf<C>;
    }
    if constexpr (std::is_base_of_v<TDXAsset, C>) {
        static_assert(requires(TDXAssetInfo& i) { C::AssetDescription(i); },
                      "an asset class provides static void AssetDescription(dx::TDXAssetInfo&)");
        if constexpr (std::is_base_of_v<TDXTransitionAsset, C>)
            static_assert(requires(TDXTransitionAssetInfo& i) { C::TransitionDescription(i); },
                          "a transition asset class provides static void "
                          "TransitionDescription(dx::TDXTransitionAssetInfo&)");
        m.KindOperations = &kAssetOperationsOf<C>;
        m.InitializeClass = &C::InitializeClass;
    }
    if constexpr (std::is_base_of_v<TDXPropertyPage, C>) {
        static_assert(requires(TDXPropertyPageInfo& i) { C::PageDescription(i); },
                      "a property-page class provides static void PageDescription(dx::TDXPropertyPageInfo&)");
        m.KindOperations = &kPropertyPageOperationsOf<C>;
    }
    if constexpr (std::is_base_of_v<TDXSprite, C>) m.KindOperations = &kSpriteOperationsOf<C>;
    m.Methods = methods.data();
    m.MethodCount = methods.size();
    m.PropertyMethods = propertyMethods.data();
    m.PropertyMethodCount = propertyMethods.size();
    return m;
}

using TDXUnitStartup = void (*)();

// What the Xtra gives the library start: its unit start-ups in the order
// their classes must appear in the class table, and the identifier of its
// registration class, registered after them.
struct TDXXtraStartup {
    const TDXUnitStartup* Units;
    size_t UnitCount;
    HostGuid RegisterClassId;
    const TDXMetaClass* RegisterClass;
};

// Defined by the Xtra, with DX_XTRA_STARTUP.
const TDXXtraStartup& XtraStartup();

} // namespace dx

// Inside a class body: its parent and descriptor. Leaves the access public.
#define DX_CLASS(Class, Base)                                                      \
public:                                                                            \
    using Inherited = Base;                                                        \
    static const ::dx::TDXMetaClass Meta;                                          \
    const ::dx::TDXMetaClass& ClassType() const override { return Meta; }

// In one source file, after the class: its descriptor, with its named methods.
#define DX_DEFINE_CLASS(Class, ...) \
    constinit const ::dx::TDXMetaClass Class::Meta = ::dx::DXMetaOf<Class>(#Class __VA_OPT__(, ) __VA_ARGS__);

// Once per Xtra: the unit start-ups, run in order by the library start,
// then the registration class with the given identifier. Also pulls the
// framework's entry points into the Xtra.
#define DX_XTRA_STARTUP(registerClassId, ...)                                                         \
    namespace {                                                                                       \
    constexpr ::dx::TDXUnitStartup dxXtraUnits_[] = {__VA_ARGS__};                                   \
    [[gnu::used]] const void* const dxEntryAnchor_ = reinterpret_cast<const void*>(&DllGetClassInfo); \
    }                                                                                                 \
    const ::dx::TDXXtraStartup& ::dx::XtraStartup() {                                                 \
        static constexpr ::dx::TDXXtraStartup startup{dxXtraUnits_, std::size(dxXtraUnits_),          \
                                                      registerClassId, &::dx::TDXRegister::Meta};     \
        return startup;                                                                               \
    }
