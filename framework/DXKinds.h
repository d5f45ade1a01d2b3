// The class kinds besides scripts and registration: the host tells them
// apart by the interfaces of their class-table records. Their host requests
// are built on these bases; a class picks its kind by deriving from one.
#pragma once

#include "framework/DXAsset.h"
#include "framework/DXClass.h"
#include "framework/DXPropertyPage.h"
#include "framework/DXSprite.h"
#include "framework/DXTransition.h"

#include <string>

namespace dx {

// A class the host notifies when it starts and stops. The host's start
// request makes a second object of the class that lives in a process-wide
// table until the matching stop.
class IDXInitializer {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;

protected:
    ~IDXInitializer() = default;
};

class TDXInitializer : public TDXClass, public IDXInitializer {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }
    TDXInitializer();
    HostResult QueryInterface(const HostGuid& iid, void** out) override;
    void Start() override {}
    void Stop() override {}

    // Host requests on the start and stop interfaces.
    HostResult HostStart();
    HostResult HostStop();

private:
    Stub fStartStub;
    Stub fStopStub;
    Stub fInitializerStub;
};

// What a tool class tells the host about itself (its menu entry).
struct TDXToolInfo {
    std::string DisplayName;
    std::string DisplayCategory;
};

// Class-level operations of a tool class, reached through its descriptor.
struct TDXToolOperations {
    void (*ToolDescription)(TDXToolInfo& info);
};

// A tool the host lists in its menu. A descendant provides
// static void ToolDescription(dx::TDXToolInfo&) and overrides Invoke.
class TDXTool : public TDXClass {
public:
    static const TDXMetaClass Meta;
    const TDXMetaClass& ClassType() const override { return Meta; }
    TDXTool();
    HostResult QueryInterface(const HostGuid& iid, void** out) override;
    virtual bool Enabled() { return true; }
    virtual void Invoke() {}

    // Host requests on the tool interface.
    HostResult HostInvoke();
    HostResult HostGetEnabled(int32_t* out);

private:
    Stub fToolStub;
};

// The tool description of a class, or false when it has none.
bool DescribeTool(const TDXMetaClass& cls, TDXToolInfo& info);

inline constexpr int32_t kStartedInitializersCapacity = 20;
// Started initializers still in the table; library end releases them.
int32_t LiveStartedInitializers();
void ReleaseStartedInitializers() noexcept;

} // namespace dx
