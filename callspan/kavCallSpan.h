// The DLL-call Xtra's script object: its state, its Lingo methods, and the
// policy that instantiates the maker's framework for it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/HostInterfaces.h"
#include "kav/kavFramework.h"
#include "kavBlockList.h"
#include "kavCallSpanMessages.h"
#include "kavFormat.h"
#include "kavFormatValues.h"
#include "kavLingo.h"
#include "kavWorker.h"

namespace callspan {

// Lingo method numbers, in method-table order.
enum : int32_t {
  // Numbering starts at 0, so kMethodCount comes out as 21, one past kGetStatus. Inserting a name
  // in the middle shifts every later number, so the method table has to change in the same place.
  kNew, kForget, kInitialise, kRelease, kMemAlloc, kMemFree, kMemSetValues, kMemGetValues, kMemSizeOf,
  kManagedMemAlloc, kManagedMemFree, kManagedMemSetValues, kDllLoad, kDllFree, kCallDllFun, kCallDllFunThread,
  kGetFunThreadResults, kKillFunThread, kSetPackingSize, kGetLastError, kGetStatus, kMethodCount
};

// The "msgTable" text.
std::string kavMethodTable();

// One script instance: framework state, host interfaces, memory blocks, the loaded DLL and the
// worker. OnCreate and OnDestroy bracket its life, and Dispatch takes the method number in
// between.
class kavCScript {
 public:
  kavCScript() = default;
  // A copy would hold the same raw interface pointers and DLL handle as its source, leaving two
  // instances in charge of one set of resources.
  kavCScript(const kavCScript&) = delete;
  kavCScript& operator=(const kavCScript&) = delete;

  // Fields the framework reads.
  IMoaMmValue* value = nullptr;
  // The framework is a template over this class and binds these members by name, so renaming one
  // here breaks its instantiation.
  IHostNotifier* notifier = nullptr;
  XtraCallInfo* call = nullptr;
  int32_t status = 0;
  std::unique_ptr<kavCException> lastError;

  // Host interfaces and state of the instance.
  IHostCallback* callback = nullptr;
  IHostAppInfo* appInfo = nullptr;
  IMoaMmList* list = nullptr;
  IHostAllocator* allocator = nullptr;
  IMoaDrPlayer* player = nullptr;
  IHostHandleValue* handleValue = nullptr;
  IMoaDrCastMem* scratchMember = nullptr;
  IMoaDrCast* cast = nullptr;
  IMoaDrMovie* movie = nullptr;
  std::unique_ptr<kavWorkerRecord> worker;
  kavBlockList temporary{true};  // a call's result may point into them after they are gone
  kavBlockList managed{true};
  void* dll = nullptr;
  // Upper limit for alignment in a layout. With 8, a byte followed by a double puts the double at
  // offset 8; with 1 it sits at offset 1.
  uint32_t packing = 8;
  int32_t scratchMemberNumber = 0;

  void OnCreate(IHostCallback* cb);
  void OnDestroy();
  bool Dispatch(int32_t method);

  // Lingo methods.
  void kavOnNew();
  void kavcInitialise();
  void kavcRelease();
  void kavcMemAlloc();
  void kavcMemFree();
  void kavcMemSetValues();
  void kavcMemGetValues();
  void kavcMemSizeOf();
  void kavcManagedMemAlloc();
  void kavcManagedMemFree();
  void kavcManagedMemSetValues();
  void kavcDllLoad();
  void kavcDllFree();
  void kavcCallDllFun();
  void kavcCallDllFunThread();
  void kavcGetFunThreadResults();
  void kavcKillFunThread();
  void kavcSetPackingSize();
  void kavcGetLastError();
  void kavcGetStatus();

  // Handle conversions of the letter I, through a scratch cast member.
  uintptr_t kavHandleFromValue(const HostValue& v);
  void kavValueFromHandle(uintptr_t handle, HostValue& out);
  void kavOpenScratchMember();
  void kavCloseScratchMember();

 private:
  void acquire(bool again);
  void releaseInterfaces();
  void gate(std::initializer_list<int32_t> accepted, int32_t internal, int32_t refusedLoaded = 0);
  const HostValue& arg(int32_t n) const;
  std::string textArg(int32_t n, int32_t message);
  int32_t intArg(int32_t n, int32_t message);
  int32_t countArg(int32_t n);
  uintptr_t addressArg(int32_t n);
  uint32_t packingArg(int32_t n);
  // A double holds integers exactly only up to 2^53; a larger size or address could be rounded.
  void setResult(double d);
  bool checkRange(uintptr_t address, uint64_t size);
  // The caller owns copy. A pointer into that vector stays valid only until the vector is resized
  // or destroyed.
  unsigned char* bytesAt(uintptr_t address, uint64_t size, bool write, std::vector<unsigned char>& copy);
  void storeBack(uintptr_t address, const std::vector<unsigned char>& copy, uint64_t size);
  kavOwnBlocks ownBlocks(const kavBlockList* more = nullptr) const;
  void freeDll();
  void killWorker();
  struct Prepared;
  // The block list is a parameter, so the caller decides which list, and therefore which lifetime,
  // the call's memory belongs to.
  void prepare(Prepared& p, uint32_t packingSize, kavBlockList& blocks);
};

// The policy of the framework for this Xtra.
struct kavCallSpanPolicy : kav::kavPolicyDefaults<kavCallSpanPolicy> {
  using Table = kavCallSpanTable;
  using Instance = kavCScript;
  static constexpr HostGuid kRegisterClassId =
      HOST_GUID(0x72AF26B5, 0x93B0, 0x44C3, 0x8A, 0xE7, 0xE7, 0xA0, 0x5C, 0x3B, 0x37, 0xEF);
  static constexpr HostGuid kScriptClassId =
      HOST_GUID(0x1F51C24F, 0xA016, 0x4D2E, 0xA2, 0x33, 0x8E, 0xC4, 0xCF, 0xA8, 0x56, 0xF6);
  static std::string MethodTable() { return kavMethodTable(); }
  static void OnCreate(kavCScript& s, IHostCallback* cb) { s.OnCreate(cb); }
  static void OnDestroy(kavCScript& s) { s.OnDestroy(); }
  static bool Dispatch(kavCScript& s, int32_t method) { return s.Dispatch(method); }
  // Touches only the temporary list. Managed blocks stay allocated, so addresses already handed to
  // Lingo from them survive this step.
  static void kavFreeTemporaryBlocks(kavCScript& s) {
    if (!s.temporary.empty()) s.temporary.freeAll();
  }
};

using kavCallSpanFramework = kav::kavFramework<kavCallSpanPolicy>;

}  // namespace callspan
