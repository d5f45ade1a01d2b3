// Lingo values and argument lists as the framework's methods see them: a
// TDXValue holds one value in typed fields and converts to and from the host.
#pragma once

#include "framework/DXObject.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct IMoaMmValue;
struct HostValue;

namespace dx {

enum class TDXValueKind : uint8_t {
    Void = 0,
    Other = 1,       // a host kind the framework does not model
    Integer = 2,     // also booleans and symbols arriving from the host
    String = 3,
    Float = 4,
    Rect = 5,
    Point = 6,
    Color = 7,
    Symbol = 8,
    EightBytes = 9,
    List = 10,
    PropertyList = 11,
};

struct TDXPoint {
    int32_t x = 0, y = 0;
    bool operator==(const TDXPoint&) const = default;
};

struct TDXRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TDXRect&) const = default;
};

using TDX8Bytes = std::array<uint8_t, 8>;

class IDXList;
class IDXPropertyList;
class TDXValue;
class TDXArgList;

class IDXValue : public IDXUnknown {
public:
    // Getters give the field as stored, whatever the kind: no conversion.
    virtual bool AsBoolean() const = 0;
    virtual int32_t AsInteger() const = 0;
    virtual double AsFloat() const = 0;
    virtual const std::string& AsString() const = 0;
    virtual TDXPoint AsPoint() const = 0;
    virtual TDXRect AsRect() const = 0;
    virtual uint32_t AsColor() const = 0;
    virtual int32_t AsSymbol() const = 0;
    virtual TDX8Bytes As8Bytes() const = 0;
    virtual DXRef<IDXList> AsList() const = 0;
    virtual DXRef<IDXPropertyList> AsPropertyList() const = 0;
    virtual TDXValueKind Kind() const = 0;
    // Every setter clears the value first.
    virtual void SetBoolean(bool b) = 0;
    virtual void SetInteger(int32_t i) = 0;
    virtual void SetFloat(double x) = 0;
    virtual void SetString(std::string_view s) = 0;
    virtual void SetPoint(TDXPoint p) = 0;
    virtual void SetRect(TDXRect r) = 0;
    virtual void SetColor(uint32_t c) = 0;
    virtual void SetSymbol(int32_t s) = 0;
    virtual void Set8Bytes(const TDX8Bytes& b) = 0;
    virtual void SetList(IDXList* list) = 0;
    virtual void SetPropertyList(IDXPropertyList* list) = 0;
    template <class L>
    void SetList(const DXRef<L>& list) { SetList(static_cast<IDXList*>(list.Get())); }
    template <class L>
    void SetPropertyList(const DXRef<L>& list) { SetPropertyList(static_cast<IDXPropertyList*>(list.Get())); }

    // The value object behind the interface.
    virtual TDXValue& ValueObject() = 0;
};

class TDXValue final : public TDXObject, public IDXValue {
public:
    DX_IMPLEMENT_REFCOUNT
    using IDXValue::SetList;
    using IDXValue::SetPropertyList;
    TDXValue() = default;
    ~TDXValue() override;

    bool AsBoolean() const override { return fBoolean; }
    int32_t AsInteger() const override { return fInteger; }
    double AsFloat() const override { return fFloat; }
    const std::string& AsString() const override { return fString; }
    TDXPoint AsPoint() const override { return fPoint; }
    TDXRect AsRect() const override { return fRect; }
    uint32_t AsColor() const override { return fColor; }
    int32_t AsSymbol() const override { return fSymbol; }
    TDX8Bytes As8Bytes() const override { return f8Bytes; }
    DXRef<IDXList> AsList() const override;
    DXRef<IDXPropertyList> AsPropertyList() const override;
    TDXValueKind Kind() const override { return fKind; }

    void SetBoolean(bool b) override;
    void SetInteger(int32_t i) override;
    void SetFloat(double x) override;
    void SetString(std::string_view s) override;
    void SetPoint(TDXPoint p) override;
    void SetRect(TDXRect r) override;
    void SetColor(uint32_t c) override;
    void SetSymbol(int32_t s) override;
    void Set8Bytes(const TDX8Bytes& b) override;
    void SetList(IDXList* list) override;
    void SetPropertyList(IDXPropertyList* list) override;
    TDXValue& ValueObject() override { return *this; }

    void Clear();
    // Host conversions; host result codes are ignored and a failed read
    // leaves the field zero.
    void FromHost(IMoaMmValue* mm, const HostValue* hv);
    void ToHost(IMoaMmValue* mm, HostValue* hv) const;

private:
    TDXValueKind fKind = TDXValueKind::Void;
    int32_t fInteger = 0;
    double fFloat = 0;
    std::string fString;
    TDXPoint fPoint;
    TDXRect fRect;
    uint32_t fColor = 0;
    int32_t fSymbol = 0;
    bool fBoolean = false;
    TDX8Bytes f8Bytes{};
    IDXList* fList = nullptr;             // one reference held
    IDXPropertyList* fPropertyList = nullptr;  // one reference held
};

// Truncation toward zero that is defined for every double: 0 for NaN and
// infinities, values beyond the 64-bit range saturate, then the low 32 bits.
int32_t TruncateToInt32(double x) noexcept;

class IDXArgList : public IDXUnknown {
public:
    virtual int32_t Count() const = 0;
    // Item i counted from 0; an index outside the list gives a void value,
    // which is what Lingo means by a missing argument.
    virtual DXRef<IDXValue> Item(int32_t index) const = 0;
    virtual void Clear() = 0;
    virtual void AddInteger(int32_t i) = 0;
    virtual void AddFloat(double x) = 0;
    virtual void AddString(std::string_view s) = 0;
    virtual void AddPoint(TDXPoint p) = 0;
    virtual void AddRect(TDXRect r) = 0;
    virtual void AddColor(uint32_t c) = 0;
    virtual void AddSymbol(int32_t s) = 0;
    virtual void Add8Bytes(const TDX8Bytes& b) = 0;
    virtual void AddList(IDXList* list) = 0;
    virtual void AddPropertyList(IDXPropertyList* list) = 0;
    template <class L>
    void AddList(const DXRef<L>& list) { AddList(static_cast<IDXList*>(list.Get())); }
    template <class L>
    void AddPropertyList(const DXRef<L>& list) { AddPropertyList(static_cast<IDXPropertyList*>(list.Get())); }

    virtual TDXArgList& ArgListObject() = 0;
};

class TDXArgList final : public TDXObject, public IDXArgList {
public:
    DX_IMPLEMENT_REFCOUNT
    using IDXArgList::AddList;
    using IDXArgList::AddPropertyList;

    int32_t Count() const override { return int32_t(fItems.size()); }
    DXRef<IDXValue> Item(int32_t index) const override;
    void Clear() override { fItems.clear(); }
    void AddInteger(int32_t i) override { NewItem().SetInteger(i); }
    void AddFloat(double x) override { NewItem().SetFloat(x); }
    void AddString(std::string_view s) override { NewItem().SetString(s); }
    void AddPoint(TDXPoint p) override { NewItem().SetPoint(p); }
    void AddRect(TDXRect r) override { NewItem().SetRect(r); }
    void AddColor(uint32_t c) override { NewItem().SetColor(c); }
    void AddSymbol(int32_t s) override { NewItem().SetSymbol(s); }
    void Add8Bytes(const TDX8Bytes& b) override { NewItem().Set8Bytes(b); }
    void AddList(IDXList* list) override { NewItem().SetList(list); }
    void AddPropertyList(IDXPropertyList* list) override { NewItem().SetPropertyList(list); }
    TDXArgList& ArgListObject() override { return *this; }

    // Items from elements first to end - 1 of a host array.
    void FromHost(IMoaMmValue* mm, const HostValue* values, int32_t first, int32_t end);
    // Empties the items nobody else holds, keeping them for the next FromHost.
    void Recycle();
    // Item i to element first + i, for i from 0 to n - 1.
    void ToHost(IMoaMmValue* mm, HostValue* values, int32_t n, int32_t first) const;

private:
    TDXValue& NewItem();
    std::vector<DXRef<TDXValue>> fItems;
};

} // namespace dx
