// Property pages: the page description built from the class's lists and the
// names of the asset it belongs to, handed to the host as a Lingo string.
#include "framework/DXPropertyPage.h"

#include "framework/DXAsset.h"
#include "framework/DXHost.h"
#include "framework/DXStubs.h"

namespace dx {

// Answers the host's request for a page description. The host calls through the stub's table,
// which finds the owning page and runs HostDescription; that has DescriptionText build the text
// and then turns it into a host string. DescriptionText calls the class's FillLists and reaches
// the asset's names through DescribePropertyPage, which needs only the class descriptor and no
// page object.
constinit const TDXMetaClass TDXPropertyPage::Meta = [] {
    TDXMetaClass m;
    m.Name = "TDXPropertyPage";
    m.Parent = &TDXClass::Meta;
    m.InstanceSize = sizeof(TDXPropertyPage);
    return m;
}();

namespace {

TDXPropertyPage& PageOf(const void* self) { return static_cast<TDXPropertyPage&>(TDXClass::OwnerOf(self)); }

const IXtraPropertyPageVtbl kPageVtbl = {
    DX_STUB_UNKNOWN(IXtraPropertyPage),
    [](IXtraPropertyPage* self, HostValue* out) HOST_CALL -> HostResult {
        try {
            return PageOf(self).HostDescription(out);
        } catch (...) {
            // An exception must not unwind into the host, so it ends here and the host still gets
            // HOST_OK.
            return HOST_OK;
        }
    },
    [](IXtraPropertyPage*, int32_t) HOST_CALL -> HostResult { return HOST_OK; },
    [](IXtraPropertyPage*, int32_t) HOST_CALL -> HostResult { return HOST_OK; },
    [](IXtraPropertyPage*, int32_t) HOST_CALL -> HostResult { return HOST_OK; },
    [](IXtraPropertyPage*, int32_t) HOST_CALL -> HostResult { return HOST_OK; },
};

} // namespace

bool DescribePropertyPage(const TDXMetaClass& cls, TDXPropertyPageInfo& info) {
    info = TDXPropertyPageInfo{};
    if (!cls.DerivesFrom(TDXPropertyPage::Meta)) return false;
    // Climbs from the class itself, so the nearest descriptor with operations wins and a class
    // without its own uses its ancestor's. Testing each ancestor's kind keeps the cast valid,
    // since KindOperations has another type for other kinds.
    for (const TDXMetaClass* m = &cls; m; m = m->Parent)
        if (m->KindOperations && m->DerivesFrom(TDXPropertyPage::Meta)) {
            auto* ops = static_cast<const TDXPropertyPageOperations*>(m->KindOperations);
            if (!ops->PageDescription) return false;
            ops->PageDescription(info);
            return true;
        }
    return false;
}

TDXPropertyPage::TDXPropertyPage() : fPageStub{&kPageVtbl, this} {}

HostResult TDXPropertyPage::QueryInterface(const HostGuid& iid, void** out) {
    if (!host::SameGuid(iid, IID_PropertyPage)) return TDXClass::QueryInterface(iid, out);
    *out = &fPageStub;
    // The stub is a member of this object, so the reference handed out is counted on the object.
    AddRef();
    return HOST_OK;
}

void TDXPropertyPage::DescriptionText(std::string& out) {
    // Without this reset, a FillLists that appends would double the lists on a second request.
    PropertyDescription.clear();
    ItemDescription.clear();
    Layout = kDefaultLayout;
    FillLists();
    TDXPropertyPageInfo page;
    DescribePropertyPage(ClassType(), page);
    TDXAssetInfo asset;
    if (page.AssetClass) DescribeAsset(*page.AssetClass, asset);
    // With symbol Foo, display name Bar and empty lists the result is [ #FooPropPage: [ #comment:
    // "Bar", #propertyDescriptionList: [  ], #itemDescriptionList: [  ] ] ].
    out = "[ #";
    out += asset.SymbolString;
    out += "PropPage";
    out += ": [ ";
    out += "#comment: \"";
    out += asset.DisplayName;
    out += "\", #propertyDescriptionList: [ ";
    out += PropertyDescription;
    out += " ], #itemDescriptionList: [ ";
    out += ItemDescription;
    out += " ]";
    out += " ] ]";
}

HostResult TDXPropertyPage::HostDescription(HostValue* out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    std::string text;
    DescriptionText(text);
    IMoaMmValue* mm = GetValueInterface();
    if (mm) host::MakeString(mm, text.c_str(), out);
    host::ReleaseInterface(mm);
    return HOST_OK;
}

} // namespace dx
