// Lingo values and argument lists: typed fields, setters, and the conversion
// to and from the host's values.
#include "framework/DXValue.h"

#include "framework/DXHost.h"
#include "framework/DXList.h"

#include <cmath>
#include <cstring>

namespace dx {

// Moves values between typed fields and the host's own format, singly or as argument lists. A
// TDXValue holds a kind and one field per type; storing a new value resets the old one, and ToHost
// then goes by the kind alone. Integers, booleans and floats also fill each other's fields, with
// TruncateToInt32 giving the integer of a float. TDXArgList refills its value objects from a host
// array and Recycle empties them for reuse, both relying on a reference count of one to tell that
// nobody else holds an item.
int32_t TruncateToInt32(double x) noexcept {
    if (!std::isfinite(x)) return 0;
    double t = std::trunc(x);
    int64_t wide;
    // As a double this constant rounds up to 2^63, the first value an int64_t cannot hold, so the
    // cast below sees only values that fit.
    if (t >= 9223372036854775807.0) wide = INT64_MAX;
    else if (t <= -9223372036854775808.0) wide = INT64_MIN;
    else wide = int64_t(t);
    // Keeps the low 32 bits: 3000000000.0 becomes -1294967296, and a value saturated to INT64_MAX
    // becomes -1.
    return int32_t(uint32_t(uint64_t(wide)));
}

TDXValue::~TDXValue() { Clear(); }

DXRef<IDXList> TDXValue::AsList() const { return DXRef<IDXList>(fList); }
DXRef<IDXPropertyList> TDXValue::AsPropertyList() const { return DXRef<IDXPropertyList>(fPropertyList); }

// Resets every field, since the getters return fields without looking at the kind. The list
// pointers are nulled before Release, so code run by the release cannot find the old pointer here.
void TDXValue::Clear() {
    fKind = TDXValueKind::Void;
    fInteger = 0;
    fFloat = 0;
    fString.clear();
    fPoint = {};
    fRect = {};
    fColor = 0;
    fSymbol = 0;
    fBoolean = false;
    f8Bytes = {};
    if (IDXList* l = std::exchange(fList, nullptr)) l->Release();
    if (IDXPropertyList* l = std::exchange(fPropertyList, nullptr)) l->Release();
}

void TDXValue::SetBoolean(bool b) {
    Clear();
    fKind = TDXValueKind::Integer;
    fBoolean = b;
    fInteger = b ? 1 : 0;
    fFloat = fInteger;
}

void TDXValue::SetInteger(int32_t i) {
    Clear();
    fKind = TDXValueKind::Integer;
    fInteger = i;
    fBoolean = i != 0;
    fFloat = i;
}

void TDXValue::SetFloat(double x) {
    Clear();
    fKind = TDXValueKind::Float;
    fFloat = x;
    // The boolean follows the truncated integer, not the float: 0.5 gives integer 0 and therefore
    // false.
    fInteger = TruncateToInt32(x);
    fBoolean = fInteger != 0;
}

void TDXValue::SetString(std::string_view s) {
    // The argument may point into this value's own string.
    std::string copy(s);
    Clear();
    fKind = TDXValueKind::String;
    fString = std::move(copy);
}

void TDXValue::SetPoint(TDXPoint p) { Clear(); fKind = TDXValueKind::Point; fPoint = p; }
void TDXValue::SetRect(TDXRect r) { Clear(); fKind = TDXValueKind::Rect; fRect = r; }
void TDXValue::SetColor(uint32_t c) { Clear(); fKind = TDXValueKind::Color; fColor = c; }
// Fills only the symbol field, so AsInteger gives 0 here, whereas a symbol read by FromHost also
// fills the integer.
void TDXValue::SetSymbol(int32_t s) { Clear(); fKind = TDXValueKind::Symbol; fSymbol = s; }
void TDXValue::Set8Bytes(const TDX8Bytes& b) { Clear(); fKind = TDXValueKind::EightBytes; f8Bytes = b; }

// A null list is accepted and gives a value of kind List without an object; ToHost then writes
// nothing.
void TDXValue::SetList(IDXList* list) {
    if (list) list->AddRef();  // before Clear: the list may be our own
    Clear();
    fKind = TDXValueKind::List;
    fList = list;
}

void TDXValue::SetPropertyList(IDXPropertyList* list) {
    if (list) list->AddRef();
    Clear();
    fKind = TDXValueKind::PropertyList;
    fPropertyList = list;
}

// With a null interface or host value the result is Void, as the old content is cleared before the
// check.
void TDXValue::FromHost(IMoaMmValue* mm, const HostValue* hv) {
    Clear();
    if (!mm || !hv) return;
    switch (host::ValueKind(mm, hv)) {
    case HOST_VALUE_VOID:
        return;
    case HOST_VALUE_INTEGER:
        fKind = TDXValueKind::Integer;
        fInteger = host::IntegerOf(mm, hv);
        fBoolean = fInteger != 0;
        fFloat = fInteger;
        return;
    case HOST_VALUE_SYMBOL:
        // The kind becomes Integer, so ToHost would send this value back as an integer. SetSymbol
        // is needed to send a symbol.
        fKind = TDXValueKind::Integer;
        fSymbol = host::SymbolOf(mm, hv);
        fInteger = fSymbol;
        fBoolean = fInteger != 0;
        fFloat = fInteger;
        return;
    case HOST_VALUE_STRING:
        fKind = TDXValueKind::String;
        fString = host::StringOf(mm, hv);
        return;
    case HOST_VALUE_FLOAT:
        fKind = TDXValueKind::Float;
        fFloat = host::FloatOf(mm, hv);
        fInteger = TruncateToInt32(fFloat);
        fBoolean = fInteger != 0;
        return;
    case HOST_VALUE_LIST:
        fKind = TDXValueKind::List;
        fList = new TDXList(mm, hv);
        // This is the one reference the value holds and Clear gives back.
        fList->AddRef();
        return;
    case HOST_VALUE_POINT: {
        fKind = TDXValueKind::Point;
        int32_t w[2] = {0, 0};
        host::PointOf(mm, hv, w);
        // The host array has the vertical coordinate first: {20, 10} becomes x = 10, y = 20. Rects
        // follow the same order as top, left, bottom, right, and ToHost swaps both back.
        fPoint.x = w[1];
        fPoint.y = w[0];
        return;
    }
    case HOST_VALUE_RECT: {
        fKind = TDXValueKind::Rect;
        int32_t w[4] = {0, 0, 0, 0};
        host::RectOf(mm, hv, w);
        fRect.left = w[1];
        fRect.top = w[0];
        fRect.right = w[3];
        fRect.bottom = w[2];
        return;
    }
    case HOST_VALUE_PROPLIST:
        fKind = TDXValueKind::PropertyList;
        fPropertyList = new TDXPropertyList(mm, hv);
        fPropertyList->AddRef();
        return;
    case HOST_VALUE_EIGHT_BYTES:
        fKind = TDXValueKind::EightBytes;
        host::EightBytesOf(mm, hv, f8Bytes.data());
        return;
    case HOST_VALUE_COLOR:
        fKind = TDXValueKind::Color;
        // Only the low 24 bits are kept; ToHost sets bit 24 again, so 0x112233 goes out as
        // 0x01112233.
        fColor = host::ColorOf(mm, hv) & 0xFFFFFFu;
        return;
    default:
        fKind = TDXValueKind::Other;
        return;
    }
}

// Void, Other and null lists leave hv untouched, so the caller must pass one that is already
// initialised.
void TDXValue::ToHost(IMoaMmValue* mm, HostValue* hv) const {
    if (!mm || !hv) return;
    switch (fKind) {
    case TDXValueKind::Void:
    case TDXValueKind::Other:
        return;
    case TDXValueKind::Integer: host::MakeInteger(mm, fInteger, hv); return;
    // Passed without a length, so the host's string ends at the first NUL inside fString.
    case TDXValueKind::String: host::MakeString(mm, fString.c_str(), hv); return;
    case TDXValueKind::Float: host::MakeFloat(mm, fFloat, hv); return;
    case TDXValueKind::Rect: {
        const int32_t w[4] = {fRect.top, fRect.left, fRect.bottom, fRect.right};
        host::MakeRect(mm, w, hv);
        return;
    }
    case TDXValueKind::Point: {
        const int32_t w[2] = {fPoint.y, fPoint.x};
        host::MakePoint(mm, w, hv);
        return;
    }
    case TDXValueKind::Color: host::MakeColor(mm, (fColor & 0xFFFFFFu) | 0x01000000u, hv); return;
    case TDXValueKind::Symbol: host::MakeSymbol(mm, fSymbol, hv); return;
    case TDXValueKind::EightBytes: host::Make8Bytes(mm, f8Bytes.data(), hv); return;
    case TDXValueKind::List:
        if (fList) fList->ListObject().CopyToHost(hv);
        return;
    case TDXValueKind::PropertyList:
        if (fPropertyList) fPropertyList->ListObject().CopyToHost(hv);
        return;
    }
}

// The void value for a bad index is a new object outside the list, so setting it does not change
// the arguments.
DXRef<IDXValue> TDXArgList::Item(int32_t index) const {
    if (index < 0 || index >= Count()) return MakeDX<TDXValue>();
    return DXRef<IDXValue>(fItems[size_t(index)].Get());
}

// The reference is to the value object, not to the vector's slot, so it survives later growth
// while the list holds the item.
TDXValue& TDXArgList::NewItem() {
    fItems.push_back(MakeDX<TDXValue>());
    return *fItems.back();
}

void TDXArgList::FromHost(IMoaMmValue* mm, const HostValue* values, int32_t first, int32_t end) {
    // A null array or an empty or reversed range gives 0 and empties the list. With first = 1 and
    // end = 4, elements 1 to 3 become items 0 to 2.
    const size_t n = (values && end > first) ? size_t(end - first) : 0;
    if (fItems.size() > n) fItems.resize(n);
    fItems.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // An item nobody else holds is refilled in place; one a method kept
        // is left to it and replaced here.
        if (i == fItems.size()) fItems.push_back(MakeDX<TDXValue>());
        else if (fItems[i]->RefCount() != 1) fItems[i] = MakeDX<TDXValue>();
        fItems[i]->FromHost(mm, &values[first + int32_t(i)]);
    }
}

void TDXArgList::Recycle() {
    // Items a method kept are its own now; FromHost replaces them.
    for (auto& item : fItems)
        if (item->RefCount() == 1) item->Clear();
}

void TDXArgList::ToHost(IMoaMmValue* mm, HostValue* values, int32_t n, int32_t first) const {
    if (!values) return;
    // Stops at the shorter of n and the list; array elements beyond that keep what they had.
    const int32_t m = n < Count() ? n : Count();
    for (int32_t i = 0; i < m; ++i) fItems[size_t(i)]->ToHost(mm, &values[first + i]);
}

} // namespace dx
