// The registration class: when the host registers the Xtra it writes, for
// every registered class, the registry entry and keys the host needs.
#pragma once

#include "framework/DXClass.h"
#include "framework/DXScriptFunctions.h"

namespace dx {

class TDXRegister : public TDXClass {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }

    TDXRegister();
    HostResult QueryInterface(const HostGuid& iid, void** out) override;

    // Runs after every entry is written; false makes Register fail with
    // HOST_E_OUT_OF_MEMORY.
    virtual bool ExtraRegistration() { return true; }

    // Never throws; a failure of the host is returned at once, an exception
    // of a class's registration gives HOST_E_FAILED.
    HostResult Register(IHostRegistryCache* cache, HostXtraHandle xtra);

private:
    HostResult RegisterRows(IHostRegistryCache* cache, HostXtraHandle xtra);
    Stub fRegisterStub;
};

// Builds the method-table text a script class registers (also used to build
// the list for calls, which must come out the same).
struct TDXBuiltScript {
    bool SafeForShockwave = true;
    std::string MsgTable;
    DXRef<TDXScriptFunctions> Functions;
};
TDXBuiltScript BuildScriptFunctions(const TDXMetaClass& cls);

} // namespace dx
