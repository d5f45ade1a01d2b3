// The class registry: which classes this Xtra offers the host, in the order
// the class table lists them, with the per-class state built at first use.
#pragma once

#include "framework/DXMetaClass.h"
#include "framework/DXScriptFunctions.h"

#include "host/HostInterfaces.h"

#include <cstdint>
#include <vector>

namespace dx {

struct TDXMethodEntry;

inline constexpr int32_t kRegistryCapacity = 50;

struct TDXRegistryRow {
    const TDXMetaClass* Class = nullptr;
    HostGuid ClassId{};
    bool Initialised = false;
    // The Lingo method list of a script class, built at its first instance.
    DXRef<TDXScriptFunctions> Functions;
    // Named method of each method number, resolved once per class.
    std::vector<const TDXMethodEntry*> Dispatch;
    bool DispatchBuilt = false;
};

// Appends a row; false (and nothing written) once the registry is full.
bool RegisterDXClass(const TDXMetaClass& cls, const HostGuid& classId);
// Row of a class identifier (all 16 bytes; the first match wins), or -1.
int32_t FindDXClass(const HostGuid& classId);
// Identifier of the first row holding exactly that class; zero when none.
HostGuid IdOfDXClass(const TDXMetaClass& cls);

int32_t RegistryCount();
TDXRegistryRow& RegistryRow(int32_t row);
// Identifier of the last registered class deriving from TDXRegister.
const HostGuid& RegistrationClassId();
// Empties the registry and releases what its rows hold (library end).
void ClearRegistry();

// Framework objects allocated through the host and not yet freed.
int32_t LiveObjectCount();
void AddLiveObject(int32_t delta);

} // namespace dx
