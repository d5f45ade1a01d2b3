// Property pages of cast-member classes: the page a class describes to the
// host as one Lingo property-list literal.
#pragma once

#include "framework/DXClass.h"

#include <array>
#include <cstdint>
#include <string>

namespace dx {

// What a property-page class says of itself: the asset class it describes.
struct TDXPropertyPageInfo {
    const TDXMetaClass* AssetClass = nullptr;
    std::string Text;
};

struct TDXPropertyPageOperations {
    void (*PageDescription)(TDXPropertyPageInfo& info);
};

// The page description of a class; false when the class is no property page.
bool DescribePropertyPage(const TDXMetaClass& cls, TDXPropertyPageInfo& info);

class TDXPropertyPage : public TDXClass {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }

    TDXPropertyPage();
    HostResult QueryInterface(const HostGuid& iid, void** out) override;

    // The page as a Lingo literal: resets the texts and layout, lets the
    // class fill them (FillLists), then joins them with the asset's names.
    virtual void DescriptionText(std::string& out);
    // Fills PropertyDescription and ItemDescription; nothing here.
    virtual void FillLists() {}
    // Every property-page class provides:
    //   static void PageDescription(dx::TDXPropertyPageInfo& info);

    // Host request of slot 1: the description as a Lingo string.
    HostResult HostDescription(HostValue* out);

    static constexpr std::array<int32_t, 9> kDefaultLayout = {8, 8, 184, 12, 20, 22, 14, 22, 24};

protected:
    std::string PropertyDescription;
    std::string ItemDescription;
    std::array<int32_t, 9> Layout = kDefaultLayout;

private:
    Stub fPageStub;
};

} // namespace dx
