// The worker thread: one native call that may be terminated only while the
// callee runs, and the bounded kill.
#include "kavWorker.h"

namespace callspan {

namespace {

// Not noexcept and without catch (...): a killed thread unwinds through here.
void kavWorkerMain(void* p) {
  auto* r = static_cast<kavWorkerRecord*>(p);
  try {
    kavPrepareSignature(r->signature, r->argFormat, r->resultFormat, r->packing, r->argSize);
    kavCallThunk(r->procedure, r->signature, r->argBlock, r->resultBlock, r->resultSize, true);
    r->done.store(1, std::memory_order_release);
  } catch (kavCException* e) {
    r->error = e;
    r->done.store(e->number ? e->number : 1, std::memory_order_release);
  }
}

}  // namespace

bool kavStartWorker(kavWorkerRecord& record) { return record.thread.Start(&kavWorkerMain, &record); }

void kavJoinWorker(kavWorkerRecord& record) { record.thread.Join(); }

bool kavKillWorker(kavWorkerRecord& record) { return record.thread.Terminate(kavKillWaitMs); }

}  // namespace callspan
