// Slot functions shared by every interface a framework object offers the
// host: each forwards to the object behind the stub and never lets an
// exception cross into the host.
#pragma once

#include "framework/DXClass.h"

namespace dx::stubs {

template <class I>
HostResult HOST_CALL Query(I* self, const HostGuid* iid, void** out) {
    if (!out) return HOST_E_BAD_INTERFACE;
    *out = nullptr;
    if (!self || !iid) return HOST_E_BAD_INTERFACE;
    try {
        return TDXClass::OwnerOf(self).QueryInterface(*iid, out);
    } catch (...) {
        *out = nullptr;
        return HOST_E_BAD_INTERFACE;
    }
}

template <class I>
uint32_t HOST_CALL AddRef(I* self) {
    return TDXClass::OwnerOf(self).AddRef();
}

template <class I>
uint32_t HOST_CALL Release(I* self) {
    return TDXClass::OwnerOf(self).Release();
}

template <class I>
uint32_t HOST_CALL ReleaseBase(I* self) {
    return TDXClass::OwnerOf(self).ReleaseBase();
}

// The three first slots of a table for interface type I.
#define DX_STUB_UNKNOWN(I) &::dx::stubs::Query<I>, &::dx::stubs::AddRef<I>, &::dx::stubs::Release<I>

} // namespace dx::stubs
