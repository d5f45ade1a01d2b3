// Fixture of the end-to-end tests: the in-process host with the test Xtra
// loaded, and the check that every test leaves host memory and values as it
// found them.
#pragma once

#include "host/InProcessHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

inline std::string TestXtraPath(const char* name) { return std::string(DX_TEST_XTRA_DIR) + "/" + name + ".so"; }

// Class identifiers of the test Xtra's rows.
inline constexpr HostGuid kTestScriptId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x01);
inline constexpr HostGuid kTestInitializerId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x02);
inline constexpr HostGuid kTestToolId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x04);
inline constexpr HostGuid kTestRegisterId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x03);

// The second build: no global handler, so nothing of it stays alive between
// calls, and a class-level hook that throws.
inline constexpr HostGuid kThrowScriptId = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x11);
inline constexpr HostGuid kThrowRegisterId = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x13);

inline bool SameGuid(const HostGuid& a, const HostGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class DXTestHost : public ::testing::Test {
protected:
    explicit DXTestHost(const char* xtra = "dxtest", host::HostOptions options = {}) : h(std::move(options)), fXtra(xtra) {}

    void SetUp() override {
        x = &h.Load(TestXtraPath(fXtra));
        fBlocks = h.LiveBlocks();
        fValues = h.LiveValues();
        fInterfaceRefs = h.OutstandingInterfaceRefs();
    }

    void TearDown() override {
        EXPECT_EQ(h.LiveBlocks(), fBlocks) << "host blocks left behind";
        EXPECT_EQ(h.LiveValues(), fValues) << "host values left behind";
        EXPECT_EQ(h.OutstandingInterfaceRefs(), fInterfaceRefs) << "host interfaces still held";
        EXPECT_EQ(h.BadFrees(), 0u);
        for (const std::string& f : h.Faults()) ADD_FAILURE() << "host fault: " << f;
    }

    // A call with a result slot that already holds a value, to see whether
    // the Xtra left it alone.
    HostResult CallWithPresetResult(const host::Object& obj, const char* method, HostValue preset,
                                    HostValue* resultOut) {
        HostValue args[1] = {obj.AsValue().Raw()};
        XtraCallInfo info{};
        info.methodNumber = x->MethodNumber(method);
        info.result = preset;
        info.argCount = 1;
        info.args = args;
        const HostResult rc = obj.CallRaw(info);
        *resultOut = info.result;
        return rc;
    }

    host::Host h;
    host::Xtra* x = nullptr;

private:
    const char* fXtra;
    size_t fBlocks = 0, fValues = 0;
    int32_t fInterfaceRefs = 0;
};
