// Terminable threads on POSIX threads: termination is cancellation, deferred
// outside the terminable stretch and asynchronous inside it.
#include "win/Thread.h"

#include <pthread.h>

#include <ctime>

namespace win {

// The handle is kept as a uintptr_t, so the casts in Native and Start must lose no bits.
static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));

namespace {

pthread_t Native(uintptr_t handle) { return static_cast<pthread_t>(handle); }

}  // namespace

// Not noexcept and without catch (...): a terminated thread unwinds through here.
void* Thread::Run(void* self) {
  int old = 0;
  // POSIX threads start with cancellation enabled; once disabled, a request from Terminate stays
  // pending until BeginTerminable.
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  auto* t = static_cast<Thread*>(self);
  t->routine_(t->context_);
  return nullptr;
}

bool Thread::Start(Routine routine, void* context) {
  // Run reads both fields from the new thread, so they must be set before pthread_create.
  routine_ = routine;
  context_ = context;
  pthread_t thread{};
  started_ = pthread_create(&thread, nullptr, &Thread::Run, this) == 0;
  if (started_) handle_ = static_cast<uintptr_t>(thread);
  return started_;
}

void Thread::Join() {
  if (started_) pthread_join(Native(handle_), nullptr);
  started_ = false;
}

bool Thread::Terminate(int waitMs) {
  if (!started_) return true;
  // The thread is joined or detached below, so a later Join or Terminate must not use the handle
  // again.
  started_ = false;
  const pthread_t thread = Native(handle_);
  pthread_cancel(thread);
  timespec deadline{};
  // pthread_timedjoin_np takes an absolute realtime deadline: 1500 ms from 10.7 s gives 11 s plus
  // 1.2e9 ns, carried to 12.2 s.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += waitMs / 1000;
  deadline.tv_nsec += long(waitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  if (pthread_timedjoin_np(thread, nullptr, &deadline) == 0) return true;
  pthread_detach(thread);
  return false;
}

void BeginTerminable() {
  int old = 0;
  // The type changes while cancellation is still disabled; a pending request can act once the next
  // call enables it.
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &old);
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
}

void EndTerminable() {
  int old = 0;
  // Reverse order: disabling first closes the stretch before the type returns to deferred.
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &old);
}

}  // namespace win
