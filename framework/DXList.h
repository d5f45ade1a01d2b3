// Lingo lists, property lists and symbols: wrappers over one host list value,
// read and changed item by item, with framework indexes counted from 0.
#pragma once

#include "framework/DXObject.h"
#include "framework/DXValue.h"

#include "host/HostInterfaces.h"

#include <string>
#include <string_view>

namespace dx {

class TDXBaseList;

class IDXList : public IDXUnknown {
public:
    virtual int32_t Count() const = 0;
    // No value (null) when the host has no item there.
    virtual DXRef<IDXValue> GetItem(int32_t i) const = 0;
    // Item i is host item i + 1; at Count the host appends.
    virtual void SetItem(int32_t i, IDXValue* value) = 0;
    virtual void Add(IDXValue* value) = 0;
    template <class V>
    void SetItem(int32_t i, const DXRef<V>& value) { SetItem(i, static_cast<IDXValue*>(value.Get())); }
    template <class V>
    void Add(const DXRef<V>& value) { Add(static_cast<IDXValue*>(value.Get())); }

    virtual TDXBaseList& ListObject() = 0;
};

class IDXPropertyList : public IDXUnknown {
public:
    virtual int32_t Count() const = 0;
    // The value of the i-th pair (with duplicate properties: the first pair
    // of that property, since the host looks the value up by property).
    virtual DXRef<IDXValue> GetItem(int32_t i) const = 0;
    virtual void SetItem(int32_t i, IDXValue* value) = 0;
    virtual DXRef<IDXValue> GetByProperty(int32_t symbol) const = 0;
    // Replaces the value of an existing property, else appends the pair.
    virtual void SetByProperty(int32_t symbol, IDXValue* value) = 0;
    virtual DXRef<IDXValue> GetByName(std::string_view name) const = 0;
    virtual void SetByName(std::string_view name, IDXValue* value) = 0;
    // Name of the i-th property, at most 255 characters; "" when there is
    // none or the property is not a symbol.
    virtual std::string PropertyName(int32_t i) const = 0;
    template <class V>
    void SetItem(int32_t i, const DXRef<V>& value) { SetItem(i, static_cast<IDXValue*>(value.Get())); }
    template <class V>
    void SetByProperty(int32_t symbol, const DXRef<V>& value) { SetByProperty(symbol, static_cast<IDXValue*>(value.Get())); }
    template <class V>
    void SetByName(std::string_view name, const DXRef<V>& value) { SetByName(name, static_cast<IDXValue*>(value.Get())); }

    virtual TDXBaseList& ListObject() = 0;
};

class IDXSymbolManager : public IDXUnknown {
public:
    virtual int32_t SymbolOf(std::string_view name) const = 0;
};

// Holds the host list value with one host reference, dropped on destruction.
class TDXBaseList : public TDXObject {
public:
    // Over an existing host list value (adds a host reference).
    TDXBaseList(IMoaMmValue* mm, const HostValue* value);
    // A new empty list or property list.
    TDXBaseList(IMoaMmValue* mm, bool propertyList);
    ~TDXBaseList() override;

    const HostValue& Value() const { return fValue; }
    // Copies the list value into a host slot with a reference of its own.
    void CopyToHost(HostValue* slot) const;

protected:
    int32_t HostCount() const;
    DXRef<IDXValue> HostItem(int32_t i) const;
    void HostSetItem(int32_t i, IDXValue* value);
    // value written to a zeroed host value the caller drops.
    HostValue Converted(IDXValue* value) const;

    IMoaMmValue* fMm = nullptr;
    IMoaMmList* fList = nullptr;
    HostValue fValue{};
};

class TDXList final : public TDXBaseList, public IDXList {
public:
    DX_IMPLEMENT_REFCOUNT
    using TDXBaseList::TDXBaseList;
    using IDXList::Add;
    using IDXList::SetItem;

    int32_t Count() const override { return HostCount(); }
    DXRef<IDXValue> GetItem(int32_t i) const override { return HostItem(i); }
    void SetItem(int32_t i, IDXValue* value) override { HostSetItem(i, value); }
    void Add(IDXValue* value) override;
    TDXBaseList& ListObject() override { return *this; }
};

class TDXPropertyList final : public TDXBaseList, public IDXPropertyList {
public:
    DX_IMPLEMENT_REFCOUNT
    using IDXPropertyList::SetByName;
    using IDXPropertyList::SetByProperty;
    using IDXPropertyList::SetItem;
    TDXPropertyList(IMoaMmValue* mm, const HostValue* value) : TDXBaseList(mm, value) {}
    explicit TDXPropertyList(IMoaMmValue* mm) : TDXBaseList(mm, true) {}

    int32_t Count() const override { return HostCount(); }
    DXRef<IDXValue> GetItem(int32_t i) const override;
    void SetItem(int32_t i, IDXValue* value) override { HostSetItem(i, value); }
    DXRef<IDXValue> GetByProperty(int32_t symbol) const override;
    void SetByProperty(int32_t symbol, IDXValue* value) override;
    DXRef<IDXValue> GetByName(std::string_view name) const override;
    void SetByName(std::string_view name, IDXValue* value) override;
    std::string PropertyName(int32_t i) const override;
    TDXBaseList& ListObject() override { return *this; }
};

class TDXSymbolManager final : public TDXObject, public IDXSymbolManager {
public:
    DX_IMPLEMENT_REFCOUNT
    explicit TDXSymbolManager(IMoaMmValue* mm);
    ~TDXSymbolManager() override;
    int32_t SymbolOf(std::string_view name) const override;

private:
    IMoaMmValue* fMm = nullptr;
};

} // namespace dx
