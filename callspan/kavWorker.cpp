// The worker thread: one native call with cancellation enabled only around
// the callee, and the bounded kill.
#include "kavWorker.h"

#include <ctime>

namespace callspan {

namespace {

// Not noexcept and without catch (...): a cancelled thread unwinds through here.
void* kavWorkerMain(void* p) {
  auto* r = static_cast<kavWorkerRecord*>(p);
  int old = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  try {
    kavPrepareSignature(r->signature, r->argFormat, r->resultFormat, r->packing, r->argSize);
    kavCallThunk(r->procedure, r->signature, r->argBlock, r->resultBlock, r->resultSize, true);
    r->done.store(1, std::memory_order_release);
  } catch (kavCException* e) {
    r->error = e;
    r->done.store(e->number ? e->number : 1, std::memory_order_release);
  }
  return nullptr;
}

}  // namespace

bool kavStartWorker(kavWorkerRecord& record) {
  record.started = pthread_create(&record.thread, nullptr, &kavWorkerMain, &record) == 0;
  return record.started;
}

void kavJoinWorker(kavWorkerRecord& record) {
  if (record.started) pthread_join(record.thread, nullptr);
  record.started = false;
}

bool kavKillWorker(kavWorkerRecord& record) {
  if (!record.started) return true;
  pthread_cancel(record.thread);
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += kavKillWaitMs / 1000;
  deadline.tv_nsec += long(kavKillWaitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  if (pthread_timedjoin_np(record.thread, nullptr, &deadline) == 0) {
    record.started = false;
    return true;
  }
  pthread_detach(record.thread);
  record.started = false;
  return false;
}

}  // namespace callspan
