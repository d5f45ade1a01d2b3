// Cost of one Lingo call from the host through the framework's dispatch: a
// method of the test Xtra that takes two integers and returns their sum.
#include "host/InProcessHost.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// By method number, as the host calls after parsing the method table once.
void LingoCallByNumber(benchmark::State& state) {
    host::Host h;
    host::Xtra& x = h.Load(DXTEST_PATH);
    host::Object obj = x.New();
    const int32_t method = x.MethodNumber("addInts");
    const std::vector<host::Value> args = {host::Value::Int(20), host::Value::Int(22)};
    int64_t sum = 0;
    for (auto _ : state) {
        host::Value r = obj.Call(method, args);
        sum += r.AsInt();
    }
    if (sum != 42 * int64_t(state.iterations())) state.SkipWithError("wrong sum");
    state.SetItemsProcessed(state.iterations());
}

// The same call with the host's argument array built once: what remains is
// the framework's part (argument and result conversion, lookup, the method).
void LingoCallRaw(benchmark::State& state) {
    host::Host h;
    host::Xtra& x = h.Load(DXTEST_PATH);
    host::Object obj = x.New();
    HostValue args[3] = {obj.AsValue().Raw(), h.Materialize(host::Value::Int(20)), h.Materialize(host::Value::Int(22))};
    XtraCallInfo info{};
    info.methodNumber = x.MethodNumber("addInts");
    info.argCount = 3;
    info.args = args;
    IMoaMmValue* mm = h.ValueInterface();
    for (auto _ : state) {
        info.result = HostValue{};
        obj.CallRaw(info);
        mm->vtbl->Drop(mm, &info.result);
    }
    h.Drop(args[1]);
    h.Drop(args[2]);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(LingoCallByNumber)->Iterations(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK(LingoCallRaw)->Iterations(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK_MAIN();
