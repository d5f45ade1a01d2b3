// Lingo lists, property lists and symbols over the host's list interface.
#include "framework/DXList.h"

#include "framework/DXHost.h"
#include "framework/DXText.h"

namespace dx {

// The list value is copied and given a host reference of its own, so the caller may drop its copy
// afterwards. A null value leaves fValue zeroed. If the host offers no list interface, fList is
// null and the list calls do nothing.
TDXBaseList::TDXBaseList(IMoaMmValue* mm, const HostValue* value) : fMm(mm) {
    host::AddRefInterface(fMm);
    fList = host::QueryList(fMm);
    if (value) {
        fValue = *value;
        host::AddValueRef(fMm, &fValue);
    }
}

// No AddValueRef here: the reference that comes with the new list is the one the destructor drops.
TDXBaseList::TDXBaseList(IMoaMmValue* mm, bool propertyList) : fMm(mm) {
    host::AddRefInterface(fMm);
    fList = host::QueryList(fMm);
    if (propertyList) host::NewPropertyList(fList, &fValue);
    else host::NewList(fList, &fValue);
}

// The order matters: dropping the value goes through fMm, so fMm is released last.
TDXBaseList::~TDXBaseList() {
    host::DropValue(fMm, &fValue);
    host::ReleaseInterface(fList);
    host::ReleaseInterface(fMm);
}

// Overwrites the slot without dropping what it held, so a slot that still owns a value must be
// dropped by the caller first.
void TDXBaseList::CopyToHost(HostValue* slot) const {
    if (!slot) return;
    *slot = fValue;
    host::AddValueRef(fMm, slot);
}

int32_t TDXBaseList::HostCount() const { return host::ListCount(fList, &fValue); }

DXRef<IDXValue> TDXBaseList::HostItem(int32_t i) const {
    HostValue item{};
    // Framework item 0 is host item 1.
    if (!host::ListItem(fList, &fValue, i + 1, &item)) return nullptr;
    auto v = MakeDX<TDXValue>();
    try {
        v->FromHost(fMm, &item);
    } catch (...) {
        // The item's reference is given back on this path too, before the exception goes on to the
        // caller.
        host::DropValue(fMm, &item);
        throw;
    }
    host::DropValue(fMm, &item);
    return v;
}

// A null value gives a zeroed HostValue, which is then passed to the host like any other.
HostValue TDXBaseList::Converted(IDXValue* value) const {
    HostValue hv{};
    if (value) value->ValueObject().ToHost(fMm, &hv);
    return hv;
}

void TDXBaseList::HostSetItem(int32_t i, IDXValue* value) {
    HostValue hv = Converted(value);
    host::ListSetItem(fList, &fValue, i + 1, &hv);
    host::DropValue(fMm, &hv);
}

void TDXList::Add(IDXValue* value) {
    HostValue hv = Converted(value);
    host::ListAppend(fList, &fValue, &hv);
    host::DropValue(fMm, &hv);
}

// Takes two host calls: the property at position i + 1, then the value under that property. In a
// list with the pairs a: 1, b: 2, a: 3, GetItem(2) finds property a and so returns 1.
DXRef<IDXValue> TDXPropertyList::GetItem(int32_t i) const {
    HostValue prop{};
    if (!host::PropertyAt(fList, &fValue, i + 1, &prop)) return nullptr;
    HostValue item{};
    DXRef<IDXValue> result;
    if (host::ValueByProperty(fList, &fValue, &prop, &item)) {
        auto v = MakeDX<TDXValue>();
        v->FromHost(fMm, &item);
        result = v;
        host::DropValue(fMm, &item);
    }
    host::DropValue(fMm, &prop);
    return result;
}

// Null when the host finds no such property. The temporary symbol value is dropped in both cases.
DXRef<IDXValue> TDXPropertyList::GetByProperty(int32_t symbol) const {
    HostValue prop{};
    host::MakeSymbol(fMm, symbol, &prop);
    HostValue item{};
    DXRef<IDXValue> result;
    if (host::ValueByProperty(fList, &fValue, &prop, &item)) {
        auto v = MakeDX<TDXValue>();
        v->FromHost(fMm, &item);
        result = v;
        host::DropValue(fMm, &item);
    }
    host::DropValue(fMm, &prop);
    return result;
}

void TDXPropertyList::SetByProperty(int32_t symbol, IDXValue* value) {
    HostValue prop{};
    host::MakeSymbol(fMm, symbol, &prop);
    HostValue hv = Converted(value);
    // Replacing is tried first and the pair is appended only when the host refuses: with the pair
    // a: 1, setting a to 5 keeps one pair, and setting b adds a second.
    if (!host::SetValueByProperty(fList, &fValue, &prop, &hv))
        host::AppendPair(fList, &fValue, &prop, &hv);
    host::DropValue(fMm, &hv);
    host::DropValue(fMm, &prop);
}

DXRef<IDXValue> TDXPropertyList::GetByName(std::string_view name) const {
    // A string_view need not end in a NUL, which the host call needs, hence the copy into a
    // string.
    return GetByProperty(host::SymbolOfText(fMm, std::string(name).c_str()));
}

void TDXPropertyList::SetByName(std::string_view name, IDXValue* value) {
    SetByProperty(host::SymbolOfText(fMm, std::string(name).c_str()), value);
}

std::string TDXPropertyList::PropertyName(int32_t i) const {
    HostValue prop{};
    // Past the last pair the host has no property, and the name is empty.
    if (!host::PropertyAt(fList, &fValue, i + 1, &prop)) return {};
    std::string name;
    if (host::ValueKind(fMm, &prop) == HOST_VALUE_SYMBOL) {
        // The size given is the whole buffer, its NUL included, so that a
        // name of 255 characters comes back whole; longer ones are cut there.
        char buf[256] = {};
        host::TextOfSymbol(fMm, host::SymbolOf(fMm, &prop), buf, int32_t(sizeof buf));
        name = TextOfBuffer(buf, sizeof buf - 1);
    }
    host::DropValue(fMm, &prop);
    return name;
}

// Holds a reference of its own, so the creator may release its pointer straight away, as
// ClassInfoOf does.
TDXSymbolManager::TDXSymbolManager(IMoaMmValue* mm) : fMm(mm) { host::AddRefInterface(fMm); }
TDXSymbolManager::~TDXSymbolManager() { host::ReleaseInterface(fMm); }

int32_t TDXSymbolManager::SymbolOf(std::string_view name) const {
    return host::SymbolOfText(fMm, std::string(name).c_str());
}

} // namespace dx
