// Threads that another thread may end (CreateThread, WaitForSingleObject,
// TerminateThread), for calls into foreign code that may never return.
#pragma once
#include <cstdint>

namespace win {

class Thread {
 public:
  using Routine = void (*)(void* context);

  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs routine(context) on a new thread; false when none can be created.
  // The routine cannot be terminated except inside a terminable stretch
  // (BeginTerminable .. EndTerminable). The Thread must outlive the routine.
  bool Start(Routine routine, void* context);
  bool started() const { return started_; }

  // Waits for the routine to end (WaitForSingleObject without timeout).
  void Join();

  // Ends the thread at its next terminable instruction and waits up to
  // `waitMs` for it. True when it ended; false when it did not, and then the
  // thread is left to run on its own: what it uses must stay alive.
  bool Terminate(int waitMs);

 private:
  static void* Run(void* self);

  Routine routine_ = nullptr;
  void* context_ = nullptr;
  uintptr_t handle_ = 0;
  bool started_ = false;
};

// Between these two calls on a thread of Thread::Start, Terminate may end it
// at any instruction, so only a call that holds no lock and owns nothing
// belongs there. Termination unwinds the thread's stack: nothing on the way
// out of the routine may swallow it (no catch (...) without a rethrow).
void BeginTerminable();
void EndTerminable();

}  // namespace win
