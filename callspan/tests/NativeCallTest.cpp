// Native calls by format into the test library: every argument and result
// kind, structures by value, refusals, and the worker's collect and kill.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Errors.h"
#include "FakeLingo.h"
#include "kavFormatValues.h"
#include "kavNativeCall.h"
#include "kavWorker.h"
#include "ThreadCount.h"

namespace callspan::test {
namespace {

// Calls functions of the test library through the format code directly, with no host in between.
// The fixture's call lays out and fills an argument block, prepares the signature, runs the thunk,
// then reads the result and the arguments back, so one string shows the result and what was
// written back. The Worker fixture instead hands a prepared record to a second thread and drives
// start, join and kill on it. Both suites reach the library through the static handle, which gtest
// opens before and closes after each suite.
class NativeCall : public ::testing::Test {
 protected:
  static void* lib;
  static void SetUpTestSuite() { lib = dlopen(KAVTEST_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
  static void TearDownTestSuite() { dlclose(lib); }

  FakeLingo L;
  // Blocks made while the arguments are written. The argument block may point into them, so call
  // frees them after the read-back, not right after the native call.
  kavBlockList blocks;

  // Writes the arguments, calls, reads the result back: as a call on the
  // host's thread does.
  std::string call(const char* fn, const std::string& argFormat, HostValue args, const std::string& resultFormat,
                   uint32_t p = 8) {
    void* proc = dlsym(lib, fn);
    EXPECT_NE(proc, nullptr) << fn;
    auto argItems = kavParseFormat(argFormat, false, false);
    kavLayout argLayout(argFormat, p);
    uint64_t argSize = argLayout.total(argItems, kavMode::Argument);
    // The extra byte keeps data() a real pointer when the format is empty and the size is 0.
    std::vector<unsigned char> argBlock(argSize + 1);
    int32_t pos = 0;
    uint64_t off = 0;
    kavSetValues(L, argLayout, argItems, args, pos, argBlock.data(), off, kavMode::Argument, blocks);
    kavLayout resLayout(resultFormat, p);
    uint64_t resSize = resLayout.total(kavParseFormat(resultFormat, false, false), kavMode::Argument);
    std::vector<unsigned char> resBlock(resSize + 1);
    kavSignature sig;
    kavPrepareSignature(sig, argFormat, resultFormat, p, argSize);
    kavCallThunk(proc, sig, argBlock.data(), resBlock.data(), resSize, false);
    HostValue out = L.list();
    if (resSize) {
      pos = 0;
      off = 0;
      kavGetValues(L, resLayout, kavParseFormat(resultFormat, true, true), out, pos, resBlock.data(), off, true,
                   kavMode::Single);
    }
    // The argument block is walked again from its start, which is how a change behind a pointer
    // shows: 5 passed as *D to kt_inc comes back as 6.0000.
    pos = 0;
    off = 0;
    kavGetValues(L, argLayout, kavParseFormat(argFormat, false, true), args, pos, argBlock.data(), off, false,
                 kavMode::Argument);
    if (!blocks.empty()) blocks.freeAll();
    return L.show(out) + " " + L.show(args);
  }
};
void* NativeCall::lib = nullptr;

TEST_F(NativeCall, ArgumentAndResultKinds) {
  EXPECT_EQ(call("kt_add", "D D", L.list({L.i(2), L.i(40)}), "d"), "[42] [2, 40]");
  // D results come back as floats, which can hold 4294967295; d reads the same 32 bits as -1.
  EXPECT_EQ(call("kt_minus_one", "", L.list(), "D"), "[4294967295.0000] []");
  EXPECT_EQ(call("kt_minus_one", "", L.list(), "d"), "[-1] []");
  EXPECT_EQ(call("kt_square", "F", L.list({L.f(0.5)}), "F"), "[0.2500] [0.5000]");
  EXPECT_EQ(call("kt_sum", "Q Q", L.list({L.f(1.25), L.f(2.5)}), "Q"), "[3.7500] [1.2500, 2.5000]");
  EXPECT_EQ(call("kt_mix", "B W D F Q", L.list({L.i(-1), L.i(-2), L.i(3), L.f(0.5), L.f(10)}), "Q"),
            "[10.5000] [-1, -2, 3, 0.5000, 10.0000]");
  // Wide integers are cut to the item's size: 0x1FF gives 0xFF and 0x12345 gives 0x2345, and 255 *
  // 65536 + 9029 is 16720709. The caller's list keeps 511 and 74565.
  EXPECT_EQ(call("kt_bytes", "B W", L.list({L.i(0x1FF), L.i(0x12345)}), "d"), "[16720709] [511, 74565]");
  EXPECT_EQ(call("kt_greeting", "", L.list(), "s64"), "[\"hello from kavtest\"] []");
}

TEST_F(NativeCall, WideResultsComeBackByTheirClass) {
  EXPECT_EQ(call("kt_pair64", "", L.list(), "{d d}"), "[[1, 2]] []");
  EXPECT_EQ(call("kt_pair_struct", "", L.list(), "{d d}"), "[[7, -8]] []");
  // Without braces the read stops after the first item, so the -8 is dropped.
  EXPECT_EQ(call("kt_pair_struct", "", L.list(), "d d"), "[7] []");
  EXPECT_EQ(call("kt_triple_struct", "D", L.list({L.i(5)}), "{d d d}"), "[[5, 6, 7]] [5]");
  EXPECT_EQ(call("kt_quad_struct", "", L.list(), "{Q Q d d}"), "[[0.5000, 1.5000, 3, 4]] []");
}

TEST_F(NativeCall, StructuresByValueAndWriteBack) {
  EXPECT_EQ(call("kt_pair_by_value", "{D D}", L.list({L.list({L.i(4), L.i(2)})}), "d"), "[42] [[4, 2]]");
  EXPECT_EQ(call("kt_quad_by_value", "{Q Q D D}", L.list({L.list({L.f(1), L.f(2), L.i(3), L.i(4)})}), "Q"),
            "[10.0000] [[1.0000, 2.0000, 3, 4]]");
  EXPECT_EQ(call("kt_fill", "s32 D", L.list({L.s(""), L.i(32)}), "d"), "[17] [\"filled by kt_fill\", 32]");
  EXPECT_EQ(call("kt_inc", "*D", L.list({L.i(5)}), ""), "[] [6.0000]");
  // Items passed by value keep the caller's integers, while what lies behind a pointer is read
  // again, so these D values turn into floats.
  EXPECT_EQ(call("kt_sum_array", "[3 D] D", L.list({L.list({L.i(1), L.i(2), L.i(3)}), L.i(3)}), "d"),
            "[6] [[1.0000, 2.0000, 3.0000], 3]");
  EXPECT_EQ(call("kt_square_array", "[2 Q] D", L.list({L.list({L.f(3), L.f(4)}), L.i(2)}), ""),
            "[] [[9.0000, 16.0000], 2]");
}

TEST_F(NativeCall, PackedStructuresByPointerMatchTheCompiler) {
  // The packing moves the fields: Q starts at offset 7 with packing 1, at 8 with 2, at 12 with 4
  // and at 16 with 8 or 16. A layout that disagrees with the library's structure would give a
  // wrong sum or wrong fields.
  for (int p : {1, 2, 4, 8, 16}) {
    std::string fill = "kt_mix_fill_p" + std::to_string(p);
    std::string sum = "kt_mix_sum_p" + std::to_string(p);
    HostValue arg = L.list({L.list({L.i(1), L.i(2), L.i(3), L.f(0.25), L.list({L.i(4), L.i(5), L.i(6)}), L.i(7)})});
    EXPECT_EQ(call(sum.c_str(), "*{B D W Q (3 W) B}", arg, "Q", uint32_t(p)).substr(0, 9), "[28.2500]") << p;
    HostValue out = L.list({L.list()});
    EXPECT_EQ(call(fill.c_str(), "*{B D W Q (3 W) B}", out, "", uint32_t(p)),
              "[] [[171, 3735928559.0000, 4660, 2.5000, [1, 2, 65535], 127]]")
        << p;
  }
}

TEST_F(NativeCall, CallbacksThroughPointers) {
  std::string got = call("kt_get_twice", "", L.list(), "P");
  // The parse starts after the opening bracket and stops at the first character that is no number.
  // A double holds whole numbers up to 2^53 exactly.
  double address = std::stod(got.substr(1));
  EXPECT_EQ(call("kt_apply", "P D", L.list({L.f(address), L.i(21)}), "d").substr(0, 4), "[42]");
}

// Any argument block of whole 32-bit words is passed: inline texts and
// packed structures by value included; other sizes are message 51.
TEST_F(NativeCall, ArgumentBlocksOfWholeWordsArePassed) {
  struct Case {
    const char* args;
    uint32_t packing;
    // 0 stands for no error. The total decides, not the single item: {D B} at packing 1 has 5
    // bytes and is refused, {B D} S3 has 5 + 3 = 8 and passes.
    int32_t number;
  } cases[] = {{"S3", 8, 51},        {"{D B}", 1, 51}, {"B S3", 8, 51}, {"S4", 8, 0},      {"{B B D W}", 2, 0},
               {"{Q B}", 4, 0}, {"B S4", 8, 0},    {"{} D", 8, 0},   {"{B D} S3", 1, 0}};
  for (const Case& c : cases) {
    Thrown t = Catch([&] {
      kavSignature sig;
      kavLayout layout(c.args, c.packing);
      kavPrepareSignature(sig, c.args, "", c.packing,
                          layout.total(kavParseFormat(c.args, false, false), kavMode::Argument));
    });
    EXPECT_EQ(t.number, c.number) << c.args << " at " << c.packing;
  }
}

class Worker : public NativeCall {
 protected:
  // The record is filled before the thread starts, and it lives on the heap so that its address
  // stays the same when the pointer is returned.
  std::unique_ptr<kavWorkerRecord> start(const char* fn, const std::string& argFormat, int32_t arg,
                                         uint64_t argSize = 4) {
    auto r = std::make_unique<kavWorkerRecord>();
    r->procedure = dlsym(lib, fn);
    r->argFormat = argFormat;
    r->resultFormat = "d";
    r->argSize = argFormat.empty() ? 0 : argSize;
    r->resultSize = 4;
    if (r->argSize) {
      // Four bytes are reserved even for an argSize of 3, as the whole int32 is copied in.
      r->argBlock = static_cast<unsigned char*>(r->blocks.push(4));
      std::memcpy(r->argBlock, &arg, 4);
    }
    r->resultBlock = static_cast<unsigned char*>(r->blocks.push(4));
    EXPECT_TRUE(kavStartWorker(*r));
    return r;
  }
};

TEST_F(Worker, FinishedCallIsCollected) {
  auto r = start("kt_sleep", "D", 100);
  EXPECT_EQ(r->done.load(), 0);
  // Polls for about 2 seconds at most instead of joining at once, so a call that hangs fails the
  // check below.
  for (int k = 0; k < 200 && r->done.load(std::memory_order_acquire) == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(r->done.load(), 1);
  kavJoinWorker(*r);
  int32_t result;
  std::memcpy(&result, r->resultBlock, 4);
  EXPECT_EQ(result, 100);
}

TEST_F(Worker, ErrorsOnTheWorkerAreHandedOver) {
  auto r = start("kt_add", "S3", 0, 3);  // 3 bytes, as measured for "S3"
  for (int k = 0; k < 200 && r->done.load(std::memory_order_acquire) == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kavJoinWorker(*r);
  // On failure done holds the message number, where a finished call has 1.
  EXPECT_EQ(r->done.load(), 51);
  ASSERT_NE(r->error, nullptr);
  EXPECT_EQ(r->error->number, 51);
}

TEST_F(Worker, BusyAndBlockedCallsAreKilled) {
  const int before = threadCount();
  for (const char* fn : {"kt_spin", "kt_pause"}) {
    auto r = start(fn, "", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(threadCount(), before + 1) << fn;
    EXPECT_TRUE(kavKillWorker(*r)) << fn;
    // A killed call does not report itself finished.
    EXPECT_EQ(r->done.load(), 0);
    EXPECT_EQ(threadCountSettled(before), before) << fn;
  }
}

}  // namespace
}  // namespace callspan::test
