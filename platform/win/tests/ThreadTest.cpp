// Threads started, joined and terminated: inside a terminable stretch they
// end and unwind, outside it a termination gives up after its wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "win/Thread.h"

using namespace win;

namespace {

struct Flags {
  std::atomic<bool> entered{false}, release{false}, finished{false}, unwound{false};
};

struct SetOnUnwind {
  std::atomic<bool>& flag;
  ~SetOnUnwind() { flag = true; }
};

void WaitFor(const std::atomic<bool>& flag) {
  for (int k = 0; k < 2000 && !flag; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SleepAWhile(void* p) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  static_cast<Flags*>(p)->finished = true;
}

// Spins inside a terminable stretch until released.
void SpinTerminable(void* p) {
  auto* f = static_cast<Flags*>(p);
  SetOnUnwind guard{f->unwound};
  BeginTerminable();
  f->entered = true;
  while (!f->release) {
  }
  EndTerminable();
  f->finished = true;
}

// Waits until released, never terminable.
void WaitForRelease(void* p) {
  auto* f = static_cast<Flags*>(p);
  f->entered = true;
  while (!f->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  f->finished = true;
}

TEST(Thread, JoinWaitsForTheRoutine) {
  Flags f;
  Thread t;
  ASSERT_TRUE(t.Start(&SleepAWhile, &f));
  EXPECT_TRUE(t.started());
  t.Join();
  EXPECT_TRUE(f.finished);
  EXPECT_FALSE(t.started());
  EXPECT_TRUE(t.Terminate(10));  // nothing left to end
}

TEST(Thread, TerminateEndsATerminableStretchAndUnwinds) {
  Flags f;
  Thread t;
  ASSERT_TRUE(t.Start(&SpinTerminable, &f));
  WaitFor(f.entered);
  ASSERT_TRUE(f.entered);
  EXPECT_TRUE(t.Terminate(2000));
  EXPECT_FALSE(f.finished);
  EXPECT_TRUE(f.unwound);
  EXPECT_FALSE(t.started());
}

TEST(Thread, TerminateOutsideTheStretchGivesUpAndLeavesTheThread) {
  Flags f;
  Thread t;
  ASSERT_TRUE(t.Start(&WaitForRelease, &f));
  WaitFor(f.entered);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.Terminate(100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_FALSE(t.started());
  // The detached thread runs on and ends by itself.
  f.release = true;
  WaitFor(f.finished);
  EXPECT_TRUE(f.finished);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace
