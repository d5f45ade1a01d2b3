// The DLL-call Xtra's Lingo methods: status gate, memory blocks, DLL loading
// and calling, the worker thread, and the handle conversions.
#include "kavCallSpan.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "kavFormatValues.h"
#include "win/CodePage.h"
#include "win/Module.h"
#include "win/ProcessMemory.h"
#include "win/Unicode.h"

namespace callspan {

namespace {

const char* const kMethods[kMethodCount][2] = {
    {"new", "object me"},
    {"forget", "object me"},
    {"kavcInitialise", "object me"},
    {"kavcRelease", "object me"},
    {"kavcMemAlloc", "object me, integer nByteCount"},
    {"kavcMemFree", "object me, float pMemAddress"},
    {"kavcMemSetValues", "object me, float pMemAddress, string strFormat, object lstSetValList, * nPackingSize"},
    {"kavcMemGetValues", "object me, float pMemAddress, string strFormat, object lstGetValList, * nPackingSize"},
    {"kavcMemSizeOf", "object me, string strFormat, * nPackingSize"},
    {"kavcManagedMemAlloc", "object me, integer nByteCount"},
    {"kavcManagedMemFree", "object me, float pMemAddress"},
    {"kavcManagedMemSetValues", "object me, float pMemAddress, string strFormat, object lstSetValList, * nPackingSize"},
    {"kavcDllLoad", "object me, string strDllName"},
    {"kavcDllFree", "object me"},
    {"kavcCallDllFun",
     "object me, string strFnName, string strArgFormat, object lstArgList, string strRetValFormat, object "
     "lstRetValList, * nPackingSize"},
    {"kavcCallDllFunThread",
     "object me, string strFnName, string strArgFormat, object lstArgList, string strRetValFormat"},
    {"kavcGetFunThreadResults", "object me, object lstArgList, object lstRetValList"},
    {"kavcKillFunThread", "object me"},
    {"kavcSetPackingSize", "object me, integer nPackingSize"},
    {"kavcGetLastError", "object me"},
    {"kavcGetStatus", "object me"},
};

const HostValue kVoid{};

template <class I>
void releaseInto(I*& p) {
  if (p) p->vtbl->Release(p);
  p = nullptr;
}

// kavLingo of a script object: the host's slots plus its handle conversions.
class ScriptLingo : public kavHostLingo {
 public:
  explicit ScriptLingo(kavCScript& s) : kavHostLingo(s.value, s.list), s_(s) {}
  uintptr_t HandleFromValue(const HostValue& v) override { return s_.kavHandleFromValue(v); }
  void ValueFromHandle(uintptr_t handle, HostValue& out) override { s_.kavValueFromHandle(handle, out); }

 private:
  kavCScript& s_;
};

// Blocks of the host allocator handed to Lingo, with their size, by allocator
// and address. One registry for every instance: a block made through one
// instance may be freed through another, and only a live block ever reaches
// the allocator's free. All calls come on the host's thread.
struct RawKey {
  const void* allocator;
  uintptr_t address;
  bool operator<(const RawKey& o) const {
    return allocator != o.allocator ? std::less<const void*>()(allocator, o.allocator) : address < o.address;
  }
};
std::map<RawKey, uint32_t>& rawBlocks() {
  static std::map<RawKey, uint32_t> blocks;
  return blocks;
}

}  // namespace

std::string kavMethodTable() {
  std::string text = "xtra kavCallSpan\n";
  for (int32_t k = 0; k < kMethodCount; ++k) {
    std::string name = kMethods[k][0];
    name.resize(k <= kForget ? 7 : 27, ' ');
    text += name + kMethods[k][1] + "\n";
  }
  return text;
}

// ---- creation, destruction, dispatch -------------------------------------------

// At creation a query that answers without an interface carries no host
// code; in kavcInitialise it carries 0x80040014.
void kavCScript::acquire(bool again) {
  struct Want {
    const HostGuid* iid;
    void** field;
    int32_t message;
  } wants[] = {
      {&IID_IHostAppInfo, reinterpret_cast<void**>(&appInfo), 69},
      {&IID_IMoaMmValue, reinterpret_cast<void**>(&value), 70},
      {&IID_IMoaMmList, reinterpret_cast<void**>(&list), 71},
      {&IID_IHostAllocator, reinterpret_cast<void**>(&allocator), 72},
      {&IID_IHostHandleValue, reinterpret_cast<void**>(&handleValue), 73},
      {&IID_IMoaDrPlayer, reinterpret_cast<void**>(&player), 74},
  };
  if (!callback) kavThrowException(kav::kavOwnFailure, 69);
  for (const Want& w : wants) {
    void* out = nullptr;
    HostResult r = callback->vtbl->QueryInterface(callback, w.iid, &out);
    if (r != HOST_OK) kavThrowException(r, w.message);
    if (!out) kavThrowException(again ? kav::kavOwnFailure : 0, w.message);
    // The value interface is still held (results need it until a new one is had).
    if (*w.field) static_cast<IMoaUnknown*>(*w.field)->vtbl->Release(static_cast<IMoaUnknown*>(*w.field));
    *w.field = out;
  }
  void* n = nullptr;
  callback->vtbl->CreateHostObject(callback, &CLSID_HostNotifier, &IID_IHostNotifier, &n);
  notifier = static_cast<IHostNotifier*>(n);
}

void kavCScript::OnCreate(IHostCallback* cb) {
  callback = cb;
  acquire(false);
  status = 0;
  packing = 8;
}

void kavCScript::releaseInterfaces() {
  releaseInto(appInfo);
  releaseInto(list);
  releaseInto(allocator);
  releaseInto(player);
  releaseInto(handleValue);
  releaseInto(scratchMember);
  releaseInto(cast);
  releaseInto(movie);
  releaseInto(notifier);
}

void kavCScript::killWorker() {
  if (!worker) return;
  if (kavKillWorker(*worker)) {
    worker.reset();
    return;
  }
  // The thread did not end: its record and blocks are left to it, and the
  // DLL whose code it runs stays loaded for good.
  win::PinModule(worker->procedure);
  worker.release();
}

void kavCScript::freeDll() {
  win::FreeLibrary(dll);
  dll = nullptr;
}

void kavCScript::OnDestroy() {
  // The worker may run code of the DLL and use the blocks: it ends first.
  killWorker();
  freeDll();
  releaseInterfaces();
  releaseInto(value);
  lastError.reset();
  if (!temporary.empty()) temporary.freeAll();
  if (!managed.empty()) managed.freeAll();
}

bool kavCScript::Dispatch(int32_t method) {
  switch (method) {
    case kNew: kavOnNew(); return true;
    case kForget: kavcRelease(); return true;
    case kInitialise: kavcInitialise(); return true;
    case kRelease: kavcRelease(); return true;
    case kMemAlloc: kavcMemAlloc(); return true;
    case kMemFree: kavcMemFree(); return true;
    case kMemSetValues: kavcMemSetValues(); return true;
    case kMemGetValues: kavcMemGetValues(); return true;
    case kMemSizeOf: kavcMemSizeOf(); return true;
    case kManagedMemAlloc: kavcManagedMemAlloc(); return true;
    case kManagedMemFree: kavcManagedMemFree(); return true;
    case kManagedMemSetValues: kavcManagedMemSetValues(); return true;
    case kDllLoad: kavcDllLoad(); return true;
    case kDllFree: kavcDllFree(); return true;
    case kCallDllFun: kavcCallDllFun(); return true;
    case kCallDllFunThread: kavcCallDllFunThread(); return true;
    case kGetFunThreadResults: kavcGetFunThreadResults(); return true;
    case kKillFunThread: kavcKillFunThread(); return true;
    case kSetPackingSize: kavcSetPackingSize(); return true;
    case kGetLastError: kavcGetLastError(); return true;
    case kGetStatus: kavcGetStatus(); return true;
  }
  return false;
}

// ---- helpers ---------------------------------------------------------------------

void kavCScript::gate(std::initializer_list<int32_t> accepted, int32_t internal, int32_t refusedLoaded) {
  for (int32_t s : accepted)
    if (s == status) return;
  switch (status) {
    case 0: kavThrowInformation(27, kavArg(int32_t(0)));
    case 1: kavThrowInformation(30);
    case 2:
    case 3:
      if (refusedLoaded) kavThrowInformation(refusedLoaded);
      kavThrowBugTrap(internal, kavArg(status));
    case 4: kavThrowInformation(29);
    case 5: kavThrowInformation(31);
    default: kavThrowBugTrap(internal, kavArg(status));
  }
}

const HostValue& kavCScript::arg(int32_t n) const {
  if (!call || n < 0 || n >= call->argCount || !call->args) return kVoid;
  return call->args[n];
}

std::string kavCScript::textArg(int32_t n, int32_t message) {
  std::string text;
  ScriptLingo lingo(*this);
  int32_t kind = 0;
  if (n >= (call ? call->argCount : 0) || lingo.Kind(arg(n), kind) != HOST_OK || kind != HOST_VALUE_STRING)
    kavThrowException(kav::kavOwnFailure, message);
  HostResult r = lingo.ToText(arg(n), text);
  if (r != HOST_OK) kavThrowException(r, message);
  // A longer text would be cut and then load or call something else.
  if (text.size() > kavMaxText) kavThrowException(kav::kavOwnFailure, message);
  return text;
}

int32_t kavCScript::intArg(int32_t n, int32_t message) {
  int32_t v = 0;
  if (n >= (call ? call->argCount : 0) || !value) kavThrowException(kav::kavOwnFailure, message);
  HostResult r = value->vtbl->GetInteger(value, &arg(n), &v);
  if (r != HOST_OK) kavThrowException(r, message);
  return v;
}

// A byte count from Lingo: an integer, or a float whose whole part is read.
// A float of 2^31 or more is too large (message 45), never the low 32 bits
// of it: 4294967304.0 is not 8.
int32_t kavCScript::countArg(int32_t n) {
  if (n >= (call ? call->argCount : 0) || !value) kavThrowException(kav::kavOwnFailure, 53);
  int32_t kind = 0;
  value->vtbl->GetKind(value, &arg(n), &kind);
  if (kind == HOST_VALUE_FLOAT) {
    double d = 0;
    HostResult r = value->vtbl->GetDouble(value, &arg(n), &d);
    if (r != HOST_OK) kavThrowException(r, 53);
    if (d != d) kavThrowException(kav::kavOwnFailure, 53);  // not a number
    if (d >= 2147483648.0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.0f", d < 1e300 ? d : 1e300);
      kavThrowException(kav::kavOwnFailure, 45, kavArg(text));
    }
  }
  int32_t v = intArg(n, 53);
  if (v < 0) kavThrowException(kav::kavOwnFailure, 53);
  return v;
}

uintptr_t kavCScript::addressArg(int32_t n) {
  if (n >= (call ? call->argCount : 0) || !value) kavThrowException(kav::kavOwnFailure, 55);
  int32_t kind = 0;
  value->vtbl->GetKind(value, &arg(n), &kind);
  uintptr_t a = 0;
  if (kind == HOST_VALUE_INTEGER) {
    int32_t i = 0;
    HostResult r = value->vtbl->GetInteger(value, &arg(n), &i);
    if (r != HOST_OK || i < 0) kavThrowException(r != HOST_OK ? r : kav::kavOwnFailure, 55);
    return uintptr_t(i);
  }
  double d = 0;
  HostResult r = value->vtbl->GetDouble(value, &arg(n), &d);
  if (r != HOST_OK) kavThrowException(r, 55);
  if (!kavAddressFromDouble(d, a)) kavThrowException(kav::kavOwnFailure, 55);
  return a;
}

uint32_t kavCScript::packingArg(int32_t n) {
  int32_t p = intArg(n, 56);
  if (!kavValidPacking(p)) kavThrowException(kav::kavOwnFailure, 57, kavArg(p));
  return uint32_t(p);
}

void kavCScript::setResult(double d) {
  if (!value || !call) kavThrowException(kav::kavOwnFailure, 54);
  value->vtbl->Drop(value, &call->result);
  HostResult r = value->vtbl->DoubleValue(value, d, &call->result);
  if (r != HOST_OK) kavThrowException(r, 54);
}

// Writes and reads into blocks the Xtra knows must stay inside them; other
// addresses (memory of a DLL) are the script's own affair. True for an
// address inside a live block of ours.
bool kavCScript::checkRange(uintptr_t address, uint64_t size) {
  bool inside = true;
  bool known = managed.covers(address, size_t(size), inside);
  if (!known && allocator) {
    auto& raw = rawBlocks();
    auto it = raw.upper_bound(RawKey{allocator, address});
    if (it != raw.begin()) {
      --it;
      const uintptr_t base = it->first.address;
      if (it->first.allocator == allocator && address - base < (it->second ? it->second : 1)) {
        known = true;
        inside = size <= it->second && address - base <= it->second - size;
      }
    }
  }
  if (known && !inside) kavThrowException(kav::kavOwnFailure, 49, kavArg(kavAddressText(address).c_str()));
  return known;
}

// The bytes a format covers at an address from Lingo. Inside a live block of
// ours they are used in place. Anywhere else the address may name anything:
// they are copied out, and written back by storeBack, only where the system
// says they can be (messages 61 and 62), never touched directly; a write
// checks first that they can be written, before any block is made for them.
unsigned char* kavCScript::bytesAt(uintptr_t address, uint64_t size, bool write, std::vector<unsigned char>& copy) {
  if (checkRange(address, size)) return reinterpret_cast<unsigned char*>(address);
  // A block we freed is refused as if it were not there: the heap may have
  // handed its memory to anyone since.
  if (kavIsFreed(address, size))
    kavThrowException(kav::kavOwnFailure, write ? kMsgUnwritable : kMsgUnreadable, kavArg(kavAddressText(address).c_str()));
  copy.assign(size_t(size ? size : 1), 0);
  if (!win::ReadProcessMemory(address, copy.data(), size_t(size)))
    kavThrowException(kav::kavOwnFailure, kMsgUnreadable, kavArg(kavAddressText(address).c_str()));
  if (write) storeBack(address, copy, size);
  return copy.data();
}

void kavCScript::storeBack(uintptr_t address, const std::vector<unsigned char>& copy, uint64_t size) {
  if (!copy.empty() && !win::WriteProcessMemory(address, copy.data(), size_t(size)))
    kavThrowException(kav::kavOwnFailure, kMsgUnwritable, kavArg(kavAddressText(address).c_str()));
}

kavOwnBlocks kavCScript::ownBlocks(const kavBlockList* more) const {
  return kavOwnBlocks{{&temporary, &managed, more}};
}

// ---- new, initialise, release ------------------------------------------------------

void kavCScript::kavOnNew() {
  // A second new must not reopen an instance that holds a DLL or a running
  // worker; a released one takes its interfaces again.
  switch (status) {
    case 0:
    case 2: status = 2; break;
    case 5:
      // Ready means no DLL and no worker: an error reported while either was
      // there leaves them to be ended here, or a later load or call would
      // lose the handle or meet the old record.
      killWorker();
      freeDll();
      status = 2;
      break;
    case 1: kavcInitialise(); break;
    default: break;
  }
}

void kavCScript::kavcInitialise() {
  kavcRelease();
  if (status != 1) kavThrowBugTrap(92);
  acquire(true);
  scratchMemberNumber = 0;
  status = 2;
  packing = 8;
}

void kavCScript::kavcRelease() {
  if (status == 1) return;
  if (status < 0 || status > 5) kavThrowBugTrap(95, kavArg(status));
  // A worker ends first, in status 4 and also when an error was reported
  // while it ran: its record and blocks must not outlive the release.
  if (worker) killWorker();
  // The value interface stays until destruction: results and notices of a
  // released instance still need it.
  releaseInterfaces();
  freeDll();
  lastError.reset();
  bool blocksLeft = !temporary.empty();
  if (blocksLeft) temporary.freeAll();
  if (!managed.empty()) managed.freeAll();
  status = 1;
  // Reported only once the release is complete.
  if (blocksLeft) kavThrowBugTrap(94);
}

// ---- memory ------------------------------------------------------------------------

void kavCScript::kavcMemAlloc() {
  gate({2, 3}, 96);
  int32_t n = countArg(1);
  void* block = allocator ? allocator->vtbl->Alloc(allocator, uint32_t(n)) : nullptr;
  if (!block) kavThrowException(kav::kavNoMemory, 43, kavArg(n));
  const RawKey key{allocator, uintptr_t(block)};
  rawBlocks()[key] = uint32_t(n);
  kavNoteTaken(uintptr_t(block), size_t(n));
  try {
    setResult(kavAddressToDouble(uintptr_t(block)));
  } catch (...) {
    rawBlocks().erase(key);
    allocator->vtbl->Free(allocator, block);
    throw;
  }
}

void kavCScript::kavcMemFree() {
  gate({2, 3}, 97);
  uintptr_t a = addressArg(1);
  if (a == 0) return;
  auto& raw = rawBlocks();
  auto it = allocator ? raw.find(RawKey{allocator, a}) : raw.end();
  // Only live blocks of the host's allocator are given back: a wrong or
  // second free would corrupt the host's heap.
  if (it == raw.end()) kavThrowException(kav::kavOwnFailure, 49, kavArg(kavAddressText(a).c_str()));
  kavNoteFreed(a, it->second);
  raw.erase(it);
  allocator->vtbl->Free(allocator, reinterpret_cast<void*>(a));
}

void kavCScript::kavcMemSetValues() {
  gate({2, 3}, 98);
  uintptr_t a = addressArg(1);
  if (a == 0) kavThrowException(kav::kavOwnFailure, 59);
  uint32_t p = call->argCount == 5 ? packingArg(4) : packing;
  std::string f = textArg(2, 38);
  auto items = kavParseFormat(f, false, false);
  if (kavMakesPointers(items)) kavThrowException(kav::kavOwnFailure, 60, kavArg(f.c_str()));
  if (!temporary.empty()) kavThrowBugTrap(121);
  kavLayout layout(f, p);
  const uint64_t size = layout.total(items, kavMode::Argument);
  std::vector<unsigned char> copy;
  unsigned char* bytes = bytesAt(a, size, true, copy);
  ScriptLingo lingo(*this);
  int32_t pos = 0;
  uint64_t off = 0;
  kavSetValues(lingo, layout, items, arg(3), pos, bytes, off, kavMode::Argument, temporary);
  storeBack(a, copy, size);
  if (!temporary.empty()) temporary.freeAll();
}

void kavCScript::kavcMemGetValues() {
  gate({2, 3}, 99);
  uintptr_t a = addressArg(1);
  if (a == 0) kavThrowException(kav::kavOwnFailure, 59);
  uint32_t p = call->argCount == 5 ? packingArg(4) : packing;
  std::string f = textArg(2, 38);
  if (!temporary.empty()) kavThrowBugTrap(120);
  auto items = kavParseFormat(f, true, true);
  kavLayout layout(f, p);
  const uint64_t size = layout.total(items, kavMode::Single);
  std::vector<unsigned char> copy;
  const unsigned char* bytes = bytesAt(a, size, false, copy);
  ScriptLingo lingo(*this);
  int32_t pos = 0;
  uint64_t off = 0;
  HostValue target = arg(3);
  kavGetValues(lingo, layout, items, target, pos, bytes, off, true, kavMode::Single, ownBlocks());
  if (!temporary.empty()) temporary.freeAll();
}

void kavCScript::kavcMemSizeOf() {
  gate({2, 3}, 100);
  uint32_t p = call->argCount == 3 ? packingArg(2) : packing;
  std::string f = textArg(1, 38);
  auto items = kavParseFormat(f, true, false);
  kavLayout layout(f, p);
  kavCallSpanPolicy::kavSetResultInteger(*this, int32_t(layout.total(items, kavMode::Single)));
}

void kavCScript::kavcManagedMemAlloc() {
  gate({2, 3}, 115);
  int32_t n = countArg(1);
  void* block = managed.push(size_t(n));
  setResult(kavAddressToDouble(uintptr_t(block)));
}

void kavCScript::kavcManagedMemFree() {
  gate({2, 3}, 116);
  uintptr_t a = addressArg(1);
  if (a != 0 && !managed.empty()) managed.unlink(reinterpret_cast<void*>(a));
}

void kavCScript::kavcManagedMemSetValues() {
  gate({2, 3}, 117);
  uintptr_t a = addressArg(1);
  if (a == 0) kavThrowException(kav::kavOwnFailure, 59);
  std::string f = textArg(2, 38);
  uint32_t p = call->argCount == 5 ? packingArg(4) : packing;
  auto items = kavParseFormat(f, false, false);
  kavLayout layout(f, p);
  const uint64_t size = layout.total(items, kavMode::Argument);
  std::vector<unsigned char> copy;
  unsigned char* bytes = bytesAt(a, size, true, copy);
  ScriptLingo lingo(*this);
  int32_t pos = 0;
  uint64_t off = 0;
  kavSetValues(lingo, layout, items, arg(3), pos, bytes, off, kavMode::Argument, managed);
  storeBack(a, copy, size);
}

void kavCScript::kavcSetPackingSize() {
  gate({2, 3}, 112);
  packing = packingArg(1);
}

void kavCScript::kavcGetLastError() {
  gate({2, 3, 5}, 113);
  if (!lastError) return;
  kavCallSpanPolicy::kavSetResultInteger(*this, -lastError->number);
  kavCallSpanPolicy::kavNotify(*this, lastError->text, kMsgLastErrorCaption);
}

void kavCScript::kavcGetStatus() {
  gate({1, 2, 3, 4, 5}, 114);
  static const int32_t messages[6] = {0, kMsgStatusReleased, kMsgStatusReady, kMsgStatusDllLoaded,
                                      kMsgStatusWorking, kMsgStatusError};
  static const int32_t failures[6] = {0, 2, 3, 4, 1, 5};
  char text[256];
  kavGetMessage(messages[status], text);
  HostSymbol sym = 0;
  HostResult r = value->vtbl->SymbolOfText(value, text, &sym);
  if (r != HOST_OK) kavThrowException(r, 77, kavArg(failures[status]));
  value->vtbl->Drop(value, &call->result);
  r = value->vtbl->SymbolValue(value, sym, &call->result);
  if (r != HOST_OK) kavThrowException(r, 78);
}

// ---- DLLs ----------------------------------------------------------------------------

void kavCScript::kavcDllLoad() {
  // A reload gives the first library back before the second is asked for.
  if (status == 3) kavcDllFree();
  gate({2}, 101);
  std::string name = textArg(1, 34);
  // The library's symbols stay out of the host's namespace; a bare name is
  // looked up on the loader's path, never in the current folder.
  // The name comes in the host's code page; the file system takes UTF-8.
  void* h = win::LoadLibrary(win::ToUtf8(win::MultiByteToWide(name)));
  if (!h) kavThrowException(kav::kavOwnFailure, 35, kavArg(name.c_str()));
  dll = h;
  status = 3;
}

void kavCScript::kavcDllFree() {
  gate({2, 3}, 103);
  if (status == 2) return;
  if (!dll) kavThrowBugTrap(102);
  freeDll();
  status = 2;
}

struct kavCScript::Prepared {
  std::string name, argFormat, resultFormat;
  uint32_t packing = 8;
  uint64_t argSize = 0, resultSize = 0;
  unsigned char* argBlock = nullptr;
  unsigned char* resultBlock = nullptr;
  void* procedure = nullptr;
};

void kavCScript::prepare(Prepared& p, uint32_t packingSize, kavBlockList& blocks) {
  p.name = textArg(1, 37);
  p.argFormat = textArg(2, 38);
  p.packing = packingSize;
  auto args = kavParseFormat(p.argFormat, false, false);
  kavLayout argLayout(p.argFormat, p.packing);
  p.argSize = argLayout.total(args, kavMode::Argument);
  if (p.argSize) {
    p.argBlock = static_cast<unsigned char*>(blocks.push(size_t(p.argSize)));
    ScriptLingo lingo(*this);
    int32_t pos = 0;
    uint64_t off = 0;
    kavSetValues(lingo, argLayout, args, arg(3), pos, p.argBlock, off, kavMode::Argument, blocks);
  }
  p.resultFormat = textArg(4, 39);
  auto results = kavParseFormat(p.resultFormat, false, false);
  kavLayout resultLayout(p.resultFormat, p.packing);
  p.resultSize = resultLayout.total(results, kavMode::Argument);
  if (p.resultSize) p.resultBlock = static_cast<unsigned char*>(blocks.push(size_t(p.resultSize)));
  if (!dll) kavThrowException(kav::kavOwnFailure, 65, kavArg(p.name.c_str()));
  p.procedure = win::GetProcAddress(dll, p.name.c_str());
  if (!p.procedure) {
    char format[256], decorated[1100];
    kavGetMessage(kMsgDecoratedName, format);
    kav::kavFormatText(decorated, sizeof decorated, format, {kavArg(p.name.c_str()), kavArg(int32_t(p.argSize))});
    p.procedure = win::GetProcAddress(dll, decorated);
  }
  if (!p.procedure) kavThrowException(kav::kavOwnFailure, 36, kavArg(p.name.c_str()));
}

void kavCScript::kavcCallDllFun() {
  gate({3}, 104, 32);
  uint32_t p = call->argCount == 7 ? packingArg(6) : packing;
  Prepared c;
  prepare(c, p, temporary);
  kavSignature sig;
  kavPrepareSignature(sig, c.argFormat, c.resultFormat, c.packing, c.argSize);
  kavCallThunk(c.procedure, sig, c.argBlock, c.resultBlock, c.resultSize, false);
  ScriptLingo lingo(*this);
  if (c.argBlock) {
    auto args = kavParseFormat(c.argFormat, false, true);
    kavLayout layout(c.argFormat, c.packing);
    int32_t pos = 0;
    uint64_t off = 0;
    HostValue target = arg(3);
    kavGetValues(lingo, layout, args, target, pos, c.argBlock, off, false, kavMode::Argument, ownBlocks());
  }
  if (c.resultBlock) {
    auto results = kavParseFormat(c.resultFormat, true, true);
    kavLayout layout(c.resultFormat, c.packing);
    int32_t pos = 0;
    uint64_t off = 0;
    HostValue target = arg(5);
    kavGetValues(lingo, layout, results, target, pos, c.resultBlock, off, true, kavMode::Single, ownBlocks());
  }
  if (!temporary.empty()) temporary.freeAll();
}

void kavCScript::kavcCallDllFunThread() {
  gate({3}, 106, 32);
  if (worker) kavThrowBugTrap(105);
  auto record = std::make_unique<kavWorkerRecord>();
  Prepared c;
  // The call's blocks go straight to the record: a report on the host's
  // thread frees the instance's temporary blocks, never the worker's.
  prepare(c, packing, record->blocks);
  record->procedure = c.procedure;
  record->argBlock = c.argBlock;
  record->resultBlock = c.resultBlock;
  record->argFormat = c.argFormat;
  record->resultFormat = c.resultFormat;
  record->argSize = c.argSize;
  record->resultSize = c.resultSize;
  record->packing = c.packing;
  if (!kavStartWorker(*record)) kavThrowException(kav::kavOwnFailure, 110);
  worker = std::move(record);
  status = 4;
}

void kavCScript::kavcGetFunThreadResults() {
  gate({4}, 108, 28);
  if (!worker) kavThrowBugTrap(107);
  if (worker->done.load(std::memory_order_acquire) == 0) return;
  // The record is freed on every path out, a failed read-back included.
  std::unique_ptr<kavWorkerRecord> record = std::move(worker);
  kavJoinWorker(*record);
  status = dll ? 3 : 2;
  if (record->error) {
    std::unique_ptr<kavCException> error(record->error);
    record->error = nullptr;
    status = 4;  // until the error is reported
    throw error.release();
  }
  ScriptLingo lingo(*this);
  if (record->argBlock) {
    auto args = kavParseFormat(record->argFormat, false, true);
    kavLayout layout(record->argFormat, packing);
    int32_t pos = 0;
    uint64_t off = 0;
    HostValue target = arg(1);
    kavGetValues(lingo, layout, args, target, pos, record->argBlock, off, false, kavMode::Argument,
                 ownBlocks(&record->blocks));
  }
  if (record->resultBlock) {
    auto results = kavParseFormat(record->resultFormat, true, true);
    kavLayout layout(record->resultFormat, packing);
    int32_t pos = 0;
    uint64_t off = 0;
    HostValue target = arg(2);
    kavGetValues(lingo, layout, results, target, pos, record->resultBlock, off, true, kavMode::Single,
                 ownBlocks(&record->blocks));
  }
  if (!temporary.empty()) temporary.freeAll();
  kavCallSpanPolicy::kavSetResultInteger(*this, 1);
}

void kavCScript::kavcKillFunThread() {
  gate({4}, 111, 33);
  killWorker();
  if (!temporary.empty()) temporary.freeAll();
  status = dll ? 3 : 2;
}

// ---- handle conversions -----------------------------------------------------------------

void kavCScript::kavOpenScratchMember() {
  if (!movie) {
    if (!player || player->vtbl->GetActiveMovie(player, &movie) != HOST_OK || !movie)
      kavThrowException(kav::kavOwnFailure, 75);
  }
  if (!cast) {
    if (movie->vtbl->GetCast(movie, 1, &cast) != HOST_OK || !cast) kavThrowException(kav::kavOwnFailure, 76);
  }
  if (scratchMember) return;
  char text[256];
  kavGetMessage(kMsgMemberType, text);
  HostSymbol type = 0;
  HostResult r = value->vtbl->SymbolOfText(value, text, &type);
  if (r != HOST_OK) kavThrowException(r, 77, kavArg(int32_t(1)));
  int32_t number = 0;
  r = cast->vtbl->NextFreeMember(cast, 1, &number);
  if (r != HOST_OK) kavThrowException(r, 79);
  r = cast->vtbl->CreateMember(cast, number, type);
  if (r != HOST_OK) kavThrowException(r, 80);
  scratchMemberNumber = number;
  r = cast->vtbl->GetMember(cast, number, &scratchMember);
  if (r != HOST_OK || !scratchMember) {
    scratchMember = nullptr;
    cast->vtbl->DeleteMember(cast, number);
    kavThrowException(r != HOST_OK ? r : kav::kavOwnFailure, 81);
  }
}

void kavCScript::kavCloseScratchMember() {
  if (!cast) kavThrowBugTrap(118);
  if (!scratchMember) kavThrowBugTrap(119);
  HostResult r = cast->vtbl->DeleteMember(cast, scratchMemberNumber);
  releaseInto(scratchMember);
  releaseInto(cast);
  releaseInto(movie);
  if (r != HOST_OK) kavThrowException(r, 52);
}

namespace {
// Closes the scratch member on every path, so no stray member stays in the
// user's cast when a step between fails.
struct ScratchScope {
  kavCScript& s;
  bool open = false;
  explicit ScratchScope(kavCScript& x) : s(x) {
    s.kavOpenScratchMember();
    open = true;
  }
  void close() {
    open = false;
    s.kavCloseScratchMember();
  }
  ~ScratchScope() {
    if (!open) return;
    try {
      s.kavCloseScratchMember();
    } catch (kavThrowBase* e) {
      delete e;
    }
  }
};

HostSymbol symbolOf(kavCScript& s, int32_t message, int32_t failure) {
  char text[256];
  kavGetMessage(message, text);
  HostSymbol sym = 0;
  HostResult r = s.value->vtbl->SymbolOfText(s.value, text, &sym);
  if (r != HOST_OK) kavThrowException(r, 77, kavArg(failure));
  return sym;
}
}  // namespace

uintptr_t kavCScript::kavHandleFromValue(const HostValue& v) {
  ScratchScope scope(*this);
  HostSymbol prop = symbolOf(*this, kMsgMediaProperty, 1);
  HostResult r = scratchMember->vtbl->SetProp(scratchMember, prop, &v);
  if (r != HOST_OK) kavThrowException(r, 85);
  HostMediaRecord media{};
  media.label = symbolOf(*this, kMsgMediaProperty, 2);
  media.format = symbolOf(*this, kMsgMediaFormat, 3);
  r = scratchMember->vtbl->GetMedia(scratchMember, &media);
  if (r != HOST_OK) kavThrowException(r, 83);
  scope.close();
  return uintptr_t(media.data);
}

void kavCScript::kavValueFromHandle(uintptr_t handle, HostValue& out) {
  ScratchScope scope(*this);
  HostMediaRecord media{};
  media.label = symbolOf(*this, kMsgMediaProperty, 1);
  media.format = symbolOf(*this, kMsgMediaFormat, 2);
  media.data = reinterpret_cast<HostHandle>(handle);
  HostResult r = scratchMember->vtbl->AttachMedia(scratchMember, &media);
  if (r != HOST_OK) kavThrowException(r, 82);
  HostValue prop{};
  r = scratchMember->vtbl->GetProp(scratchMember, symbolOf(*this, kMsgMediaProperty, 3), &prop);
  if (r != HOST_OK) kavThrowException(r, 84);
  r = handleValue ? handleValue->vtbl->ValueOfProperty(handleValue, &prop, &out) : HOST_E_BAD_INTERFACE;
  HostResult dropped = value->vtbl->Drop(value, &prop);
  if (r != HOST_OK) kavThrowException(r, 86);
  if (dropped != HOST_OK) kavThrowException(dropped, 41);
  scope.close();
}

}  // namespace callspan
