// Inner workings of the in-process host: the value table, the allocator, the registry
// cache, loaded Xtras and instances. Private to platform/host.
#pragma once

#include "host/InProcessHost.h"

#include <deque>
#include <map>
#include <set>
#include <unordered_map>

namespace host {

// A literal value built in C++ (no host reference).
struct Literal {
  HostValueKind kind = HOST_VALUE_VOID;
  int32_t i = 0;
  double f = 0;
  std::string s;  // string, or symbol name
  std::vector<Value> items;
  std::vector<std::pair<Value, Value>> props;
  int32_t w[4] = {0, 0, 0, 0};  // point (v, h), rect (t, l, b, r), colour in w[0]
  float vec[3] = {0, 0, 0};
  uint8_t bytes[8] = {0};
};

// One host value.
struct Node {
  HostValueKind kind = HOST_VALUE_VOID;
  int32_t i = 0;  // integer, symbol number
  double f = 0;
  std::string s;
  std::vector<HostValue> items;                      // list items (one reference each)
  std::vector<std::pair<HostValue, HostValue>> props;  // property list pairs
  int32_t w[4] = {0, 0, 0, 0};
  float vec[3] = {0, 0, 0};
  uint8_t bytes[8] = {0};
  std::shared_ptr<Instance> obj;
  int32_t borrows = 0;  // strings or floats lent out and not given back
};

struct Slot {
  uint32_t gen = 1;
  int32_t refs = 0;  // 0: free
  uint32_t nextFree = 0;
  Node node;
};

// Every host object the Xtras see: the table pointer first (what the interface struct
// of the header holds), then its owner and the references the Xtras hold.
struct HostObj {
  const void* vtbl = nullptr;
  HostImpl* host = nullptr;
  int32_t refs = 0;
  const char* name = "";
};

struct DictObject : HostObj {
  RegistryEntry entry;
  LoadedXtra* owner = nullptr;
};

class Instance {
 public:
  LoadedXtra* xtra = nullptr;
  HostObjectRecord* record = nullptr;
  IMoaMmXScript* script = nullptr;
  XtraDestroyProc destroy = nullptr;
  size_t recordSerial = 0;
  bool global = false;
  bool alive = true;
  ~Instance();
  void Release();
};

class LoadedXtra {
 public:
  HostImpl* host = nullptr;
  std::string path, name, msgTable;
  void* dl = nullptr;
  XtraGetClassInfoProc getClassInfo = nullptr;
  XtraGetClassFormProc getClassForm = nullptr;
  XtraGetInterfaceProc getInterface = nullptr;
  XtraGetClassObjectProc getClassObject = nullptr;
  XtraCanUnloadNowProc canUnloadNow = nullptr;
  std::vector<XtraClassTableRecord> classTable;
  std::vector<MethodInfo> methods;
  std::unordered_map<std::string, int32_t> byLowerName;
  HostGuid scriptClass{};
  HostGuid classIdStore[64];  // stable class identifiers for host object records
  size_t classIdCount = 0;
  HostResult registerResult = HOST_OK;
  std::set<Instance*> instances;
  Value globalInstance;
  Xtra facade{nullptr};
  LoadedXtra() : facade(this) {}
  const HostGuid* StableClassId(const HostGuid& id);
};

struct HandleBlock {
  std::vector<uint8_t> bytes;
  int32_t locks = 0;
  // A handle made from a member's property value carries that value (one reference),
  // so that giving the handle to another member's media brings the value along.
  HostValue held{};
};

struct Member {
  HostSymbol type = 0;
  std::string name;
  std::map<HostSymbol, HostValue> props;  // one reference each
  std::map<HostSymbol, std::pair<HostSymbol, std::vector<uint8_t>>> media;  // label -> (format, bytes)
};

struct Cast {
  std::string name;
  std::map<int32_t, Member> members;
};

struct CastObject : HostObj {
  int32_t cast = 0;  // 1-based
};

struct MemberObject : HostObj {
  int32_t cast = 0;
  int32_t member = 0;
};

// The callback the host hands an asset or sprite. Each identifier queried from it
// is answered by an object of its own, so that a test can tell which one a
// notice went to; querying the unknown identifier of any of them gives this one.
struct CallbackFace : HostObj {
  struct CallbackObject* owner = nullptr;
  int32_t sizeChanged = 0;
};

struct CallbackObject : HostObj {
  int32_t sizeChanged = 0;
  // Asset, asset (second identifier), sprite, sprite (second identifier).
  std::unique_ptr<CallbackFace> faces[4];
};

struct GraphicsObject : HostObj {
  void* deviceContext = nullptr;
  int32_t ink = 0;
  int32_t draws = 0;
  std::vector<DrawnImage> drawn;
};

// An image an Xtra registered (IHostServices slot 6): its header as given and the
// Xtra's pixels, which the host reads whenever the image is drawn.
struct ImageObject : HostObj {
  uint8_t header[40] = {};
  const uint8_t* bits = nullptr;
  size_t pixelBytes = 0;
  int32_t serial = 0;
};

// Sprite request 7's interface: logs the words it is given.
struct NoticeObject : HostObj {
  std::vector<int32_t> words;
};

struct StreamObject : HostObj {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  int32_t mode = -1;  // not opened: reads and writes both allowed
  std::vector<std::pair<int32_t, int32_t>> opens;  // (mode, flags) of every open request
  size_t writeLimit = SIZE_MAX;  // a write that would take the stream past it fails
  bool refuseOpen = false;
};

class HostImpl {
 public:
  explicit HostImpl(Host* facade, HostOptions options);
  ~HostImpl();

  Host* facade;
  HostOptions options;

  // ---- values
  std::deque<Slot> slots;
  Node voidNode;
  uint32_t freeHead = 0;  // index + 1 of the first free slot, 0 none
  size_t liveValues = 0;
  Node* Lookup(const HostValue* v, const char* what);  // null (and a fault) if dead
  const Node* Peek(const HostValue& v) const;          // null if dead, no fault
  HostValue NewValue(Node** out);
  void AddRef(const HostValue& v);
  void DropValue(HostValue& v);
  HostValue FromLiteral(const Value& v);
  HostValue NewInt(int32_t i);
  HostValue NewString(std::string s);
  HostValue NewSymbol(HostSymbol s);
  HostValue NewObject(std::shared_ptr<Instance> inst);

  // ---- symbols
  std::vector<std::string> symbolNames{""};
  std::unordered_map<std::string, HostSymbol> symbolByLower;
  HostSymbol Sym(std::string_view name);

  // ---- allocator
  struct Block {
    size_t size;
    size_t serial;  // which allocation made it: an address can come back for a new block
  };
  std::unordered_map<void*, Block> blocks;
  bool IsBlock(void* p, size_t serial) const {
    auto it = blocks.find(p);
    return it != blocks.end() && (serial == 0 || it->second.serial == serial);
  }
  std::set<void*> freed;
  size_t allocations = 0, badFrees = 0, failAt = 0;
  size_t failStoreAt = 0;
  HostResult failStoreCode = HOST_E_FAILED;
  std::vector<HostGuid> refused;
  std::vector<CreateRequest> createRequests;
  std::vector<std::string> symbolRequests;
  void* Alloc(size_t bytes);
  HostResult Free(void* p);

  // ---- diagnostics
  std::vector<std::string> faults;
  std::vector<Notice> notices;
  std::function<void(const Notice&)> sink;
  void Fault(std::string text);
  void AddNotice(Notice n);

  // ---- app info, player, palette
  std::string infoTexts[9];
  std::vector<std::pair<int32_t, int32_t>> infoRequests;
  std::map<std::string, Host::Handler> handlers;  // lower-case names
  std::vector<HandlerCall> handlerCalls;
  std::map<HostSymbol, HostValue> playerProps, movieProps;
  std::map<int32_t, std::string> frameLabels;  // frame -> label
  // Requests to the slots whose meaning the host leaves open, as text.
  std::vector<std::string> openRequests;
  void OpenRequest(std::string text) { openRequests.push_back(std::move(text)); }
  uint32_t palette[256];
  HostResult CallHandler(HostSymbol handler, int32_t count, const HostValue* args, HostValue* out);

  // ---- registry
  std::vector<std::unique_ptr<DictObject>> registry;
  LoadedXtra* registering = nullptr;

  // ---- Xtras and instances
  std::vector<std::unique_ptr<LoadedXtra>> xtras;
  LoadedXtra& Load(const std::string& path);
  HostResult Unload(LoadedXtra& x);
  RawObject CreateRaw(LoadedXtra& x, const HostGuid& classId, const HostGuid& iid);
  void DestroyRaw(RawObject& obj);
  std::shared_ptr<Instance> CreateInstance(LoadedXtra& x);
  Value CallMethod(Instance* inst, const HostValue& self, int32_t method, std::span<const Value> args);
  HostResult CreateHostObject(const HostGuid* classId, const HostGuid* iid, void** out);
  HostResult CreateHostObjectLogged(const HostGuid* classId, const HostGuid* iid, void** out);

  // ---- movie, casts, handles, streams, brackets
  std::vector<Cast> casts;  // cast n at index n - 1
  std::set<HandleBlock*> handles;
  std::vector<int32_t> brackets;
  int32_t nextToken = 0;
  std::vector<std::unique_ptr<StreamObject>> streams;
  std::vector<std::unique_ptr<CallbackObject>> callbacks;
  std::vector<std::unique_ptr<GraphicsObject>> graphics;
  Member* FindMember(int32_t cast, int32_t member);
  HostHandle NewHandle(const uint8_t* data, size_t n);
  HandleBlock* FindHandle(HostHandle h, const char* what);
  void FreeHandle(HandleBlock* b);

  // ---- interface objects
  HostObj callback, allocator, registryCache, appInfo, value, list, eightBytes, color, handleValue, vector,
      valueAccess, services, windowing, handlesIface, player, movie, movieExtras;
  std::vector<std::unique_ptr<HostObj>> notifiers;
  std::vector<std::unique_ptr<CastObject>> castIfaces;
  std::vector<std::unique_ptr<MemberObject>> memberIfaces;
  std::vector<std::unique_ptr<ImageObject>> images;
  std::vector<std::unique_ptr<NoticeObject>> spriteNotices;
  CastObject* CastIface(int32_t cast);
  MemberObject* MemberIface(int32_t cast, int32_t member);
  bool playerPresent = true;
  // A query on any host service interface: the host is one object to the Xtras.
  HostResult QueryService(const HostGuid* iid, void** out);
  int32_t OutstandingRefs() const;
  static Instance* InstanceOf(const Value& v);
  static HostImpl* Of(const void* self) { return static_cast<const HostObj*>(self)->host; }
};

// Tables of the host's interfaces (HostInterfaceTables.cpp).
const IHostCallbackVtbl* CallbackTable();
const IHostAllocatorVtbl* AllocatorTable();
const IHostRegistryCacheVtbl* RegistryCacheTable();
const IMoaDictVtbl* DictTable();
const IHostAppInfoVtbl* AppInfoTable();
const IHostNotifierVtbl* NotifierTable();
const IMoaMmValueVtbl* ValueTable();
const IMoaMmListVtbl* ListTable();
const IHostEightBytesVtbl* EightBytesTable();
const IHostColorValueVtbl* ColorTable();
const IHostHandleValueVtbl* HandleValueTable();
const IHostVectorValueVtbl* VectorTable();
const IHostValueAccessVtbl* ValueAccessTable();
const IHostServicesVtbl* ServicesTable();
const IHostWindowingVtbl* WindowingTable();
const IHostHandlesVtbl* HandlesTable();
const IMoaDrPlayerVtbl* PlayerTable();
const IMoaDrMovieVtbl* MovieTable();
const IHostMovieExtrasVtbl* MovieExtrasTable();
const IMoaDrCastVtbl* CastTable();
const IMoaDrCastMemVtbl* MemberTable();
const IMoaStreamVtbl* StreamTable();
const IMoaUnknownVtbl* GenericTable();
const IHostAssetCallbackVtbl* AssetCallbackTable();
const IHostGraphicsContextVtbl* GraphicsTable();
const IHostSpriteNoticeVtbl* SpriteNoticeTable();

bool SameGuid(const HostGuid& a, const HostGuid& b);
std::string GuidText(const HostGuid& g);
std::string Lower(std::string_view s);
std::vector<MethodInfo> ParseMsgTable(const std::string& text, std::string* xtraName);

}  // namespace host
