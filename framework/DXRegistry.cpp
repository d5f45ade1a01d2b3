// Class registry rows, the registration class identifier and the live-object
// count: plain process globals, used on the host's thread only.
#include "framework/DXRegistry.h"

#include "framework/DXHost.h"
#include "framework/DXRegister.h"


namespace dx {

namespace {
// On the heap and trivially held, so that the library end (which runs among
// the static destructors) never meets rows that were already destroyed.
TDXRegistryRow* gRows = nullptr;
int32_t gCount = 0;
HostGuid gRegistrationClassId{};
int32_t gLiveObjects = 0;
} // namespace

bool RegisterDXClass(const TDXMetaClass& cls, const HostGuid& classId) {
    if (gCount >= kRegistryCapacity) return false;
    if (!gRows) gRows = new TDXRegistryRow[kRegistryCapacity];
    TDXRegistryRow& row = gRows[size_t(gCount++)];
    row = TDXRegistryRow{};
    row.Class = &cls;
    row.ClassId = classId;
    if (cls.DerivesFrom(TDXRegister::Meta)) gRegistrationClassId = classId;
    return true;
}

int32_t FindDXClass(const HostGuid& classId) {
    for (int32_t i = 0; i < gCount; ++i)
        if (host::SameGuid(gRows[size_t(i)].ClassId, classId)) return i;
    return -1;
}

HostGuid IdOfDXClass(const TDXMetaClass& cls) {
    for (int32_t i = 0; i < gCount; ++i)
        if (gRows[size_t(i)].Class == &cls) return gRows[size_t(i)].ClassId;
    return HostGuid{};
}

int32_t RegistryCount() { return gCount; }
TDXRegistryRow& RegistryRow(int32_t row) { return gRows[size_t(row)]; }
const HostGuid& RegistrationClassId() { return gRegistrationClassId; }

void ClearRegistry() {
    delete[] gRows;
    gRows = nullptr;
    gCount = 0;
    gRegistrationClassId = HostGuid{};
}

int32_t LiveObjectCount() { return gLiveObjects; }
void AddLiveObject(int32_t delta) { gLiveObjects += delta; }

} // namespace dx
