// The worker thread of the DLL-call Xtra: one asynchronous native call per
// instance, its record, and how it is started, collected and killed.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "kavBlockList.h"
#include "kavCallSpanMessages.h"
#include "kavNativeCall.h"
#include "win/Thread.h"

namespace callspan {

struct kavWorkerRecord {
  void* procedure = nullptr;
  unsigned char* argBlock = nullptr;
  unsigned char* resultBlock = nullptr;
  std::string argFormat;
  std::string resultFormat;
  kavCException* error = nullptr;  // raised on the worker, thrown again on the host's thread
  win::Thread thread;
  uint64_t argSize = 0;
  uint64_t resultSize = 0;
  // 0 while the call runs, 1 when it returned, else the error's number;
  // written last by the worker (release), read first by the host (acquire).
  std::atomic<int32_t> done{0};
  uint32_t packing = 8;
  kavSignature signature;  // built on the worker, owned here so a cancelled thread leaves nothing on its stack
  // The call's temporary blocks: they belong to the record, not to the
  // instance; their frees are noted like the instance's.
  kavBlockList blocks{true};

  ~kavWorkerRecord() { delete error; }
};

// How long a kill waits for the cancelled thread before leaving it behind.
constexpr int kavKillWaitMs = 2000;

// Starts the thread; false when it cannot be created.
bool kavStartWorker(kavWorkerRecord& record);

// Waits for a finished worker's thread.
void kavJoinWorker(kavWorkerRecord& record);

// Cancels the worker and waits a bounded time. True when the thread ended;
// false when it did not, and then the thread is detached: the record and its
// blocks must be left alive, since the thread may still use them.
bool kavKillWorker(kavWorkerRecord& record);

}  // namespace callspan
