// Descriptors of the class kinds.
#include "framework/DXKinds.h"

#include "framework/DXHost.h"
#include "framework/DXStubs.h"

namespace dx {

namespace {
constexpr TDXMetaClass KindMeta(const char* name, const TDXMetaClass& parent, size_t size) {
    TDXMetaClass m;
    m.Name = name;
    m.Parent = &parent;
    m.InstanceSize = size;
    return m;
}
} // namespace

// constinit makes the compiler insist on constant initialization, so the descriptors are ready
// before any start-up code runs, whatever the order of static objects. Only the parent's address
// is stored here.
constinit const TDXMetaClass TDXInitializer::Meta = KindMeta("TDXInitializer", TDXClass::Meta, sizeof(TDXInitializer));
constinit const TDXMetaClass TDXTool::Meta = KindMeta("TDXTool", TDXClass::Meta, sizeof(TDXTool));

namespace {

HostResult HOST_CALL ToolInvoke(IXtraTool* self) {
    try {
        return static_cast<TDXTool&>(TDXClass::OwnerOf(self)).HostInvoke();
    } catch (...) {
        return HOST_OK;
    }
}

// If Enabled throws, the host is told that the tool is disabled, and the request still counts as
// successful.
HostResult HOST_CALL ToolGetEnabled(IXtraTool* self, int32_t* out) {
    try {
        return static_cast<TDXTool&>(TDXClass::OwnerOf(self)).HostGetEnabled(out);
    } catch (...) {
        if (out) *out = 0;
        return HOST_OK;
    }
}

constexpr IXtraToolVtbl kToolVtbl = {DX_STUB_UNKNOWN(IXtraTool), &ToolInvoke, &ToolGetEnabled};

} // namespace

// Walks from the class up through its parents, and the first tool descriptor with operations
// decides. If that one has no ToolDescription the answer is false; the parents above it are not
// asked.
bool DescribeTool(const TDXMetaClass& cls, TDXToolInfo& info) {
    for (const TDXMetaClass* m = &cls; m; m = m->Parent)
        if (m->KindOperations && m->DerivesFrom(TDXTool::Meta)) {
            // KindOperations is untyped, so this cast relies on the DerivesFrom test just before
            // it.
            auto* ops = static_cast<const TDXToolOperations*>(m->KindOperations);
            if (!ops->ToolDescription) return false;
            ops->ToolDescription(info);
            return true;
        }
    return false;
}

TDXTool::TDXTool() : fToolStub{&kToolVtbl, this} {}

HostResult TDXTool::QueryInterface(const HostGuid& iid, void** out) {
    if (!host::SameGuid(iid, IID_Tool)) return TDXClass::QueryInterface(iid, out);
    *out = &fToolStub;
    AddRef();
    return HOST_OK;
}

HostResult TDXTool::HostInvoke() {
    // The bracket is closed after the try block, and the handler lets nothing out, so a throwing
    // Invoke cannot leave it open.
    OpenHostBracket();
    try {
        TDXToolInfo info;
        DescribeTool(ClassType(), info);
        Invoke();
    } catch (...) {
        // The tool's failure stays inside the tool; the host request succeeds.
    }
    CloseHostBracket();
    return HOST_OK;
}

// out is zeroed before Enabled is asked, so it holds 0 even if that call throws. A null out is
// refused before the tool is asked at all.
HostResult TDXTool::HostGetEnabled(int32_t* out) {
    if (!out) return HOST_E_BAD_ARGUMENT;
    *out = 0;
    *out = Enabled() ? 1 : 0;
    return HOST_OK;
}

} // namespace dx
