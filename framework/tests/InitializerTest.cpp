// Initializer and tool classes end to end: the host's start and stop
// requests, the table of started initializers and its limit, tool requests.
#include "DXTestHost.h"

namespace {

using host::Value;

class Initializers : public DXTestHost {
protected:
    HostResult Request(const HostGuid& iid) {
        host::RawObject obj = x->CreateRaw(kTestInitializerId, iid);
        HostResult r;
        if (&iid == &IID_InitializerStart)
            r = static_cast<IXtraInitializerStart*>(obj.iface)->vtbl->Start(static_cast<IXtraInitializerStart*>(obj.iface));
        else
            r = static_cast<IXtraInitializerStop*>(obj.iface)->vtbl->Stop(static_cast<IXtraInitializerStop*>(obj.iface));
        x->DestroyRaw(obj);
        return r;
    }
    // Starts, stops and live rows, as the test Xtra counts them.
    std::vector<int32_t> Counts() {
        host::Object o = x->New();
        const Value info = o.Call("initInfo");
        return {info.Item(6).AsInt(), info.Item(7).AsInt(), info.Item(8).AsInt()};
    }
};

TEST_F(Initializers, StartStopPairsNeverReachAStoppedObject) {
    const std::vector<int32_t> before = Counts();
    EXPECT_EQ(Request(IID_InitializerStart), HOST_OK);
    EXPECT_EQ(Counts()[2], before[2] + 1);
    EXPECT_EQ(Request(IID_InitializerStop), HOST_OK);
    EXPECT_EQ(Request(IID_InitializerStart), HOST_OK);
    EXPECT_EQ(Request(IID_InitializerStop), HOST_OK);
    // A stop with nothing started left finds no live row and calls nothing.
    EXPECT_EQ(Request(IID_InitializerStop), HOST_OK);
    const std::vector<int32_t> after = Counts();
    EXPECT_EQ(after[0] - before[0], 2);
    EXPECT_EQ(after[1] - before[1], 2);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(h.BracketDepth(), 0);
}

TEST_F(Initializers, TheTableHoldsTwentyAndRefusesTheNext) {
    // Rows stay counted after their stop, so the limit is reached by starts alone.
    int32_t started = 0;
    HostResult r = HOST_OK;
    while (started <= 25 && (r = Request(IID_InitializerStart)) == HOST_OK) {
        ++started;
        EXPECT_EQ(Request(IID_InitializerStop), HOST_OK);
    }
    EXPECT_EQ(r, HOST_E_FAILED);
    EXPECT_EQ(started, 20);
    EXPECT_EQ(Request(IID_InitializerStart), HOST_E_FAILED);
    EXPECT_EQ(Counts()[2], 0);
}

// Started and never stopped: unloading the library releases the row once.
TEST(InitializerLibraryEnd, ReleasesRowsStillLive) {
    host::Host h;
    host::Xtra& x = h.Load(TestXtraPath("dxtest"));
    host::RawObject obj = x.CreateRaw(kTestInitializerId, IID_InitializerStart);
    EXPECT_EQ(static_cast<IXtraInitializerStart*>(obj.iface)->vtbl->Start(static_cast<IXtraInitializerStart*>(obj.iface)),
              HOST_OK);
    x.DestroyRaw(obj);
    (void)h.Unload(x);
    EXPECT_EQ(h.BadFrees(), 0u);
}

TEST_F(Initializers, ToolInvokesInsideABracketAndReportsEnabled) {
    host::Object script = x->New();
    host::RawObject tool = x->CreateRaw(kTestToolId, IID_Tool);
    auto* t = static_cast<IXtraTool*>(tool.iface);
    std::vector<int32_t> depths;
    h.SetNoticeSink([&](const host::Notice& n) {
        if (n.text == "tool invoked") depths.push_back(h.BracketDepth());
    });
    int32_t enabled = -5;
    for (int32_t on : {1, 0}) {
        script.Call("toolState", {Value::Int(on), Value::Int(0)});
        EXPECT_EQ(t->vtbl->GetEnabled(t, &enabled), HOST_OK);
        EXPECT_EQ(enabled, on);
    }
    const int32_t before = script.Call("toolState", {Value::Int(1), Value::Int(0)}).AsInt();
    EXPECT_EQ(t->vtbl->Invoke(t), HOST_OK);
    script.Call("toolState", {Value::Int(1), Value::Int(1)});
    // A throwing tool still closes its bracket and answers success.
    EXPECT_EQ(t->vtbl->Invoke(t), HOST_OK);
    EXPECT_EQ(script.Call("toolState", {Value::Int(1), Value::Int(0)}).AsInt(), before + 2);
    EXPECT_EQ(depths, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(h.BracketDepth(), 0);
    h.SetNoticeSink(nullptr);
    x->DestroyRaw(tool);
}

} // namespace
