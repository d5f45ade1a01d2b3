// Thin calls of the host slots the framework uses: null-safe, ignoring the
// host's result codes where the framework does, so that callers read plainly.
#pragma once

#include "host/HostInterfaces.h"

#include <cstring>
#include <string>

namespace dx::host {

inline bool SameGuid(const HostGuid& a, const HostGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// A null pointer on the left matches no id.
inline bool SameGuid(const HostGuid* a, const HostGuid& b) { return a && SameGuid(*a, b); }

// Any host interface: all start with the same three slots.
template <class I>
inline void AddRefInterface(I* i) {
    if (i) i->vtbl->AddRef(i);
}
// Takes the caller's pointer by reference and clears it before the release, so code that runs
// during Release already finds null, and a second call on the same variable does nothing.
template <class I>
inline void ReleaseInterface(I*& i) {
    if (I* p = i) {
        i = nullptr;
        p->vtbl->Release(p);
    }
}
// A non-null result carries a reference of its own, which the caller gives back with
// ReleaseInterface. Null means that i was null or that the host refused the id. The cast from
// void* is unchecked, so Out must be the type that belongs to iid.
template <class Out, class I>
inline Out* Query(I* i, const HostGuid& iid) {
    if (!i) return nullptr;
    void* out = nullptr;
    if (i->vtbl->QueryInterface(i, &iid, &out) != HOST_OK) return nullptr;
    return static_cast<Out*>(out);
}

// Values.
inline int32_t ValueKind(IMoaMmValue* mm, const HostValue* v) {
    int32_t k = HOST_VALUE_VOID;
    // -1 reports a null interface or a failed call.
    if (!mm || mm->vtbl->GetKind(mm, v, &k) != HOST_OK) return -1;
    return k;
}
// Each reference added here needs a DropValue of its own later.
inline void AddValueRef(IMoaMmValue* mm, const HostValue* v) {
    if (mm) mm->vtbl->AddValueRef(mm, v);
}
// Drops a value the framework obtained and zeroes the slot.
inline void DropValue(IMoaMmValue* mm, HostValue* v) {
    // Without an interface nothing is dropped and the slot keeps its content, so the interface
    // must outlive the values obtained through it.
    if (!mm || !v) return;
    mm->vtbl->Drop(mm, v);
    *v = HostValue{};
}
// The result code is ignored: the preset 0 is the answer when there is no interface or the host
// writes nothing, so a caller that must tell this from a real 0 checks ValueKind first. SymbolOf
// and FloatOf work the same way.
inline int32_t IntegerOf(IMoaMmValue* mm, const HostValue* v) {
    int32_t i = 0;
    if (mm) mm->vtbl->GetInteger(mm, v, &i);
    return i;
}
inline int32_t SymbolOf(IMoaMmValue* mm, const HostValue* v) {
    HostSymbol s = 0;
    if (mm) mm->vtbl->GetSymbol(mm, v, &s);
    return s;
}
inline double FloatOf(IMoaMmValue* mm, const HostValue* v) {
    double d = 0;
    if (mm) mm->vtbl->GetDouble(mm, v, &d);
    return d;
}
std::string StringOf(IMoaMmValue* mm, const HostValue* v);
// The vertical part comes first: a point with h 50 and v 20 gives w = {20, 50}. On failure w keeps
// what the caller put there.
inline void PointOf(IMoaMmValue* mm, const HostValue* v, int32_t w[2]) {
    HostPoint p{0, 0};
    if (mm && mm->vtbl->GetPoint(mm, v, &p) == HOST_OK) {
        w[0] = p.v;
        w[1] = p.h;
    }
}
// The order is top, left, bottom, right, and w changes only when the call succeeds, so the caller
// presets it.
inline void RectOf(IMoaMmValue* mm, const HostValue* v, int32_t w[4]) {
    HostRect r{0, 0, 0, 0};
    if (mm && mm->vtbl->GetRect(mm, v, &r) == HOST_OK) {
        w[0] = r.top;
        w[1] = r.left;
        w[2] = r.bottom;
        w[3] = r.right;
    }
}
void EightBytesOf(IMoaMmValue* mm, const HostValue* v, uint8_t out[8]);
uint32_t ColorOf(IMoaMmValue* mm, const HostValue* v);

// The Make functions write nothing to out when mm is null, so callers start from a zeroed
// HostValue. What they fill in is the caller's to drop.
inline void MakeInteger(IMoaMmValue* mm, int32_t i, HostValue* out) { if (mm) mm->vtbl->IntegerValue(mm, i, out); }
inline void MakeSymbol(IMoaMmValue* mm, int32_t s, HostValue* out) { if (mm) mm->vtbl->SymbolValue(mm, s, out); }
inline void MakeFloat(IMoaMmValue* mm, double d, HostValue* out) { if (mm) mm->vtbl->DoubleValue(mm, d, out); }
inline void MakeString(IMoaMmValue* mm, const char* s, HostValue* out) { if (mm) mm->vtbl->StringValue(mm, s, out); }
inline void MakePoint(IMoaMmValue* mm, const int32_t w[2], HostValue* out) {
    // Filled by position, so w must follow the order in which HostPoint declares its members.
    const HostPoint p{w[0], w[1]};
    if (mm) mm->vtbl->PointValue(mm, &p, out);
}
inline void MakeRect(IMoaMmValue* mm, const int32_t w[4], HostValue* out) {
    // Also by position: the words must stand in the declaration order of HostRect.
    const HostRect r{w[0], w[1], w[2], w[3]};
    if (mm) mm->vtbl->RectValue(mm, &r, out);
}
void MakeColor(IMoaMmValue* mm, uint32_t colorWord, HostValue* out);
void Make8Bytes(IMoaMmValue* mm, const uint8_t bytes[8], HostValue* out);

// Gives 0 when there is no interface or the host writes no symbol.
inline int32_t SymbolOfText(IMoaMmValue* mm, const char* text) {
    HostSymbol s = 0;
    if (mm) mm->vtbl->SymbolOfText(mm, text, &s);
    return s;
}
// size is the full size of buf. Nothing is written without an interface, so callers hand in a
// zeroed buffer.
inline void TextOfSymbol(IMoaMmValue* mm, int32_t sym, char* buf, int32_t size) {
    if (mm) mm->vtbl->TextOfSymbol(mm, sym, buf, size);
}

// Lists (indexes are the host's, from 1).
inline IMoaMmList* QueryList(IMoaMmValue* mm) { return Query<IMoaMmList>(mm, IID_IMoaMmList); }
inline void NewList(IMoaMmList* l, HostValue* out) { if (l) l->vtbl->NewList(l, out); }
inline void NewPropertyList(IMoaMmList* l, HostValue* out) { if (l) l->vtbl->NewPropList(l, out); }
// A negative host answer counts as an empty list, so loops up to the count do not run.
inline int32_t ListCount(IMoaMmList* l, const HostValue* v) {
    if (!l) return 0;
    const int32_t n = l->vtbl->Count(l, v);
    return n < 0 ? 0 : n;
}
// On true, out holds a value the caller must drop. The result code is kept here because false is
// how callers learn that there is no such item.
inline bool ListItem(IMoaMmList* l, const HostValue* v, int32_t index, HostValue* out) {
    return l && l->vtbl->GetItem(l, v, index, out) == HOST_OK;
}
inline void ListSetItem(IMoaMmList* l, HostValue* v, int32_t index, const HostValue* item) {
    if (l) l->vtbl->SetItem(l, v, index, item);
}
inline void ListAppend(IMoaMmList* l, HostValue* v, const HostValue* item) {
    if (l) l->vtbl->Append(l, v, item);
}
inline bool PropertyAt(IMoaMmList* l, const HostValue* v, int32_t index, HostValue* out) {
    return l && l->vtbl->GetPropAt(l, v, index, out) == HOST_OK;
}
inline bool ValueByProperty(IMoaMmList* l, const HostValue* v, const HostValue* prop, HostValue* out) {
    return l && l->vtbl->GetByProp(l, v, prop, out) == HOST_OK;
}
// False tells the caller that nothing was replaced; TDXPropertyList::SetByProperty then appends
// the pair instead.
inline bool SetValueByProperty(IMoaMmList* l, HostValue* v, const HostValue* prop, const HostValue* value) {
    return l && l->vtbl->SetByProp(l, v, prop, value) == HOST_OK;
}
inline void AppendPair(IMoaMmList* l, HostValue* v, const HostValue* prop, const HostValue* value) {
    if (l) l->vtbl->AppendPair(l, v, prop, value);
}

} // namespace dx::host
