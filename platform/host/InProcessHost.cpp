// The in-process host: value table, allocator, symbols, registry cache, loading Xtras
// through their entry points, instances and Lingo calls by number.
#include "host/HostImpl.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

// Byte comparison, so two ids match when their whole memory image matches; the registry, class
// table and refusal checks all use it.
bool SameGuid(const HostGuid& a, const HostGuid& b) { return std::memcmp(&a, &b, sizeof(HostGuid)) == 0; }

// Yields the braced 8-4-4-4-12 form in uppercase hex. That is 38 characters, so with the
// terminating NUL it takes 39 of the 40 bytes in buf.
std::string GuidText(const HostGuid& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

// ---------------------------------------------------------------------------------
// Method table text: "xtra NAME", then one method per line; "--" lines are comments
// and take no number; "*" or "+" before a name marks its kind.
// ---------------------------------------------------------------------------------
std::vector<MethodInfo> ParseMsgTable(const std::string& text, std::string* xtraName) {
  // For example, "xtra Foo", "new object me", "-- note" and "* bar int x" on four lines set the
  // name to Foo and return two methods: new with number 0 and bar with number 1 and mark '*'. The
  // header and the comment use up no number.
  std::vector<MethodInfo> methods;
  bool first = true;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline ends at the text's end; pos then becomes size + 1 and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    std::string_view body(line);
    body.remove_prefix(b);
    if (body.substr(0, 2) == "--") continue;
    // The header is looked for on the first line that is neither blank nor a comment. If that line
    // is not a header it falls through and is parsed as method 0, and a later "xtra" line counts
    // as a method too.
    if (first) {
      first = false;
      if (body.size() > 5 && SameName(body.substr(0, 4), "xtra") && (body[4] == ' ' || body[4] == '\t')) {
        std::string_view rest = body.substr(5);
        size_t s = rest.find_first_not_of(" \t");
        rest = s == std::string_view::npos ? std::string_view() : rest.substr(s);
        size_t e = rest.find_first_of(" \t");
        if (xtraName) *xtraName = std::string(rest.substr(0, e));
        continue;
      }
    }
    MethodInfo m;
    // Copied rather than moved, because body is a view into line and is still read below.
    m.line = line;
    if (body[0] == '*' || body[0] == '+') {
      m.mark = body[0];
      body.remove_prefix(1);
      size_t s = body.find_first_not_of(" \t");
      body = s == std::string_view::npos ? std::string_view() : body.substr(s);
    }
    // The name ends at the first blank, tab or comma; the parameter text after it stays available
    // in m.line. With no delimiter e is npos and substr takes the whole rest.
    size_t e = body.find_first_of(" \t,");
    m.name = std::string(body.substr(0, e));
    // A mark with nothing after it is dropped before numbering, so it does not shift the methods
    // that follow.
    if (m.name.empty()) continue;
    // The number equals the index in the returned vector. CallMethod sends it to the Xtra, and
    // CallGlobal and HasGlobal index methods with it, so the two must not drift apart.
    m.number = static_cast<int32_t>(methods.size());
    methods.push_back(std::move(m));
  }
  return methods;
}

// ---------------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------------
static void InitIface(HostObj& i, const void* table, HostImpl* h, const char* name) {
  i.vtbl = table;
  i.host = h;
  i.refs = 0;
  i.name = name;
}

HostImpl::HostImpl(Host* f, HostOptions o) : facade(f), options(std::move(o)) {
  infoTexts[0] = "xtrahost";
  infoTexts[HOST_INFO_RUN_MODE] = options.runMode;
  infoTexts[2] = "English";
  infoTexts[HOST_INFO_APP_NAME] = options.appName;
  infoTexts[HOST_INFO_APP_VERSION] = options.appVersion;
  playerPresent = options.hasPlayer;
  // A grey ramp with the high byte set, so callers that forget to mask show it.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (i << 16) | (i << 8) | i;
  InitIface(callback, CallbackTable(), this, "IHostCallback");
  InitIface(allocator, AllocatorTable(), this, "IHostAllocator");
  InitIface(registryCache, RegistryCacheTable(), this, "IHostRegistryCache");
  InitIface(appInfo, AppInfoTable(), this, "IHostAppInfo");
  InitIface(value, ValueTable(), this, "IMoaMmValue");
  InitIface(list, ListTable(), this, "IMoaMmList");
  InitIface(eightBytes, EightBytesTable(), this, "IHostEightBytes");
  InitIface(color, ColorTable(), this, "IHostColorValue");
  InitIface(handleValue, HandleValueTable(), this, "IHostHandleValue");
  InitIface(vector, VectorTable(), this, "IHostVectorValue");
  InitIface(valueAccess, ValueAccessTable(), this, "IHostValueAccess");
  InitIface(services, ServicesTable(), this, "IHostServices");
  InitIface(windowing, WindowingTable(), this, "IHostWindowing");
  InitIface(handlesIface, HandlesTable(), this, "IHostHandles");
  InitIface(player, PlayerTable(), this, "IMoaDrPlayer");
  InitIface(movie, MovieTable(), this, "IMoaDrMovie");
  InitIface(movieExtras, MovieExtrasTable(), this, "IHostMovieExtras");
  // A new host starts with one cast that has no members.
  casts.push_back(Cast{"Internal", {}});
}

// Order matters. Xtras go first, since unloading runs their destroy callbacks, which still need
// the value table and the allocator. Then the host's own references to values are dropped, and
// last come the memory blocks that Xtras left behind. Instances named by those values were
// released at unload, so dropping them here calls no unloaded code.
HostImpl::~HostImpl() {
  while (!xtras.empty()) Unload(*xtras.back());
  for (auto& [k, v] : playerProps) DropValue(v);
  for (auto& [k, v] : movieProps) DropValue(v);
  for (Cast& c : casts)
    for (auto& [n, m] : c.members)
      for (auto& [k, v] : m.props) DropValue(v);
  for (HandleBlock* b : handles) {
    DropValue(b->held);
    delete b;
  }
  // Freed directly instead of through Free, which would erase from the map during the loop.
  for (auto& [p, n] : blocks) std::free(p);
}

// Records a breach of the host's rules and carries on; the caller decides whether to return an
// error as well. Tests and tools read the list through Host::Faults.
void HostImpl::Fault(std::string text) { faults.push_back(std::move(text)); }

void HostImpl::AddNotice(Notice n) {
  notices.push_back(n);
  if (sink) sink(notices.back());
}

// ---- values -----------------------------------------------------------------------

Node* HostImpl::Lookup(const HostValue* v, const char* what) {
  // A handle is a pair: w[0] is the slot index plus one, w[1] the slot's generation. {0, 0} is
  // Void and maps to the shared voidNode, which has no slot and no count. {3, 5} names slot 2 and
  // is accepted while that slot has references and its generation is still 5. Anything else is
  // reported as a fault and gives null.
  if (!v) {
    Fault(std::string("null value pointer passed to ") + what);
    return nullptr;
  }
  if (v->w[0] == 0 && v->w[1] == 0) return &voidNode;
  const size_t idx = v->w[0] - 1u;
  // w[0] is tested for zero first because the subtraction above wraps around in that case.
  if (v->w[0] == 0 || idx >= slots.size() || slots[idx].refs <= 0 || slots[idx].gen != v->w[1]) {
    Fault(std::string("dead or foreign value passed to ") + what);
    return nullptr;
  }
  return &slots[idx].node;
}

// The same test as Lookup but silent, for callers that treat a dead handle as an ordinary answer
// or raise their own error.
const Node* HostImpl::Peek(const HostValue& v) const {
  if (v.w[0] == 0 && v.w[1] == 0) return &voidNode;
  const size_t idx = v.w[0] - 1u;
  if (v.w[0] == 0 || idx >= slots.size() || slots[idx].refs <= 0 || slots[idx].gen != v.w[1]) return nullptr;
  return &slots[idx].node;
}

// Returns a handle with one reference, owned by the caller, and the node to fill in. A reused slot
// comes back as Void with its text, items and object cleared, but its number fields keep old
// contents, so the maker must set the ones its kind reads.
HostValue HostImpl::NewValue(Node** out) {
  size_t idx;
  // freeHead and nextFree hold index + 1, so 0 means the free list is empty.
  if (freeHead) {
    idx = freeHead - 1;
    freeHead = slots[idx].nextFree;
  } else {
    slots.emplace_back();
    idx = slots.size() - 1;
  }
  Slot& s = slots[idx];
  s.refs = 1;
  ++liveValues;
  *out = &s.node;
  return HostValue{{static_cast<uint32_t>(idx + 1), s.gen}};
}

// Void has no slot and needs no count. A dead handle is reported by Lookup and leaves the counts
// alone.
void HostImpl::AddRef(const HostValue& v) {
  if (v.w[0] == 0 && v.w[1] == 0) return;
  if (Lookup(&v, "add reference")) ++slots[v.w[0] - 1].refs;
}

// Gives back one reference. When the last one goes, the slot is emptied and its children lose the
// reference the container held. The caller's variable is not reset; a handle whose slot was
// emptied fails the generation check from then on.
void HostImpl::DropValue(HostValue& v) {
  if (v.w[0] == 0 && v.w[1] == 0) return;
  if (!Lookup(&v, "drop")) return;
  // Iterative: a list nested a million deep must not exhaust the stack.
  std::vector<HostValue> pending{v};
  // Objects are collected here and released after the loop. Release runs Xtra code that may call
  // back into the host and create or drop values, which must not happen while a slot is half
  // cleared or the free list is being changed.
  std::vector<std::shared_ptr<Instance>> released;
  while (!pending.empty()) {
    HostValue cur = pending.back();
    pending.pop_back();
    if ((cur.w[0] == 0 && cur.w[1] == 0) || !Lookup(&cur, "drop")) continue;
    const size_t idx = cur.w[0] - 1;
    Slot& s = slots[idx];
    if (--s.refs > 0) continue;
    Node& n = s.node;
    if (n.borrows) Fault("a value was dropped while its text or floats were lent out");
    // A child is pushed once for each place it appears, matching the one reference held per place.
    // In the list [a, a] the value a is pushed twice and loses two references.
    for (HostValue& i : n.items) pending.push_back(i);
    for (auto& [p, q] : n.props) {
      pending.push_back(p);
      pending.push_back(q);
    }
    if (n.obj) released.push_back(std::move(n.obj));
    n.obj.reset();
    n.kind = HOST_VALUE_VOID;
    n.items.clear();
    n.props.clear();
    n.s.clear();
    n.borrows = 0;
    // The new generation makes old copies of the handle invalid before the slot is reused: after
    // {3, 5} dies, slot 2 is next handed out as {3, 6}. On wrap-around 0 is skipped and the count
    // goes on at 1.
    s.gen = s.gen + 1 == 0 ? 1 : s.gen + 1;
    s.nextFree = freeHead;
    freeHead = static_cast<uint32_t>(idx + 1);
    --liveValues;
  }
  // The vector's shared_ptr keeps the Instance in memory while Release runs, even if the value was
  // its last owner.
  for (auto& obj : released) obj->Release();
}

HostValue HostImpl::NewInt(int32_t i) {
  Node* n;
  HostValue v = NewValue(&n);
  n->kind = HOST_VALUE_INTEGER;
  n->i = i;
  return v;
}

HostValue HostImpl::NewString(std::string s) {
  Node* n;
  HostValue v = NewValue(&n);
  n->kind = HOST_VALUE_STRING;
  n->s = std::move(s);
  return v;
}

HostValue HostImpl::NewSymbol(HostSymbol sym) {
  Node* n;
  HostValue v = NewValue(&n);
  n->kind = HOST_VALUE_SYMBOL;
  n->i = sym;
  return v;
}

// The value shares ownership of the Instance. When the value's last reference is dropped,
// DropValue calls Release on the instance, whoever else still holds the shared_ptr.
HostValue HostImpl::NewObject(std::shared_ptr<Instance> inst) {
  Node* n;
  HostValue v = NewValue(&n);
  n->kind = HOST_VALUE_OBJECT;
  n->obj = std::move(inst);
  return v;
}

// Returns a handle that carries a reference of its own, whichever way it came about: a bound value
// gets one more reference, a literal is built anew with one. The caller must pass it to DropValue
// or hand it on. Void gives {0, 0}.
HostValue HostImpl::FromLiteral(const Value& v) {
  if (v.host_) {
    if (v.host_ != this) throw HostError("a value of another host was passed");
    AddRef(v.raw_);
    return v.raw_;
  }
  if (!v.lit_) return HostValue{};
  const Literal& l = *v.lit_;
  // Children first: creating values never moves a node (deque), but keep it simple.
  std::vector<HostValue> items;
  std::vector<std::pair<HostValue, HostValue>> props;
  // The references returned for the children pass to the new container when the vectors are moved
  // into its node, so they are not dropped here.
  for (const Value& i : l.items) items.push_back(FromLiteral(i));
  for (const auto& [p, q] : l.props) props.emplace_back(FromLiteral(p), FromLiteral(q));
  Node* n;
  HostValue r = NewValue(&n);
  n->kind = l.kind;
  switch (l.kind) {
    // A literal symbol carries its name; the number exists only in this host's symbol table.
    case HOST_VALUE_SYMBOL: n->i = Sym(l.s); break;
    case HOST_VALUE_STRING: n->s = l.s; break;
    default:
      n->i = l.i;
      n->f = l.f;
      std::memcpy(n->w, l.w, sizeof n->w);
      std::memcpy(n->vec, l.vec, sizeof n->vec);
      std::memcpy(n->bytes, l.bytes, sizeof n->bytes);
      break;
  }
  n->items = std::move(items);
  n->props = std::move(props);
  return r;
}

// ---- symbols ----------------------------------------------------------------------

HostSymbol HostImpl::Sym(std::string_view name) {
  std::string key = Lower(name);
  auto it = symbolByLower.find(key);
  if (it != symbolByLower.end()) return it->second;
  const HostSymbol s = static_cast<HostSymbol>(symbolNames.size());
  symbolNames.emplace_back(name);
  symbolByLower.emplace(std::move(key), s);
  return s;
}

// ---- allocator ----------------------------------------------------------------------

void* HostImpl::Alloc(size_t bytes) {
  // Counted before anything can fail, so a refused request takes a number as well. The count also
  // serves as the block's serial.
  ++allocations;
  if (failAt) {
    // failAt counts down per request. With 3, two requests succeed, the third returns null, and
    // the counter then rests at 0, which turns the failure off.
    if (--failAt == 0) return nullptr;
  }
  // A request for 0 bytes still gets a distinct block of its own, while its recorded size stays 0.
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) return nullptr;
  // Not zero: an Xtra that reads memory it did not write sees a pattern.
  std::memset(p, 0xA5, bytes ? bytes : 1);
  blocks[p] = Block{bytes, allocations};
  // malloc may hand out an address that was freed before; it must leave the freed set, or a later
  // bad free could be reported wrongly.
  freed.erase(p);
  return p;
}

// Null is accepted and ignored. An address that is not in blocks is not passed on to free; it is
// counted and reported, with the freed set telling a second free from a foreign pointer.
HostResult HostImpl::Free(void* p) {
  if (!p) return HOST_OK;
  auto it = blocks.find(p);
  if (it == blocks.end()) {
    ++badFrees;
    Fault(freed.count(p) ? "a block was freed twice" : "a block the host did not allocate was freed");
    return HOST_E_BAD_ARGUMENT;
  }
  blocks.erase(it);
  freed.insert(p);
  std::free(p);
  return HOST_OK;
}

// ---- instances ----------------------------------------------------------------------

const HostGuid* LoadedXtra::StableClassId(const HostGuid& id) {
  for (size_t i = 0; i < classIdCount; ++i)
    if (SameGuid(classIdStore[i], id)) return &classIdStore[i];
  if (classIdCount == sizeof classIdStore / sizeof classIdStore[0]) throw HostError("too many classes in one Xtra");
  classIdStore[classIdCount] = id;
  return &classIdStore[classIdCount++];
}

Instance::~Instance() = default;

// Ends the Xtra's object once; later calls return at the first test. alive is cleared before the
// Xtra's code runs, so a nested call during destruction does nothing. The Instance itself can
// outlive this, as values may still share it.
void Instance::Release() {
  if (!alive) return;
  alive = false;
  if (xtra) {
    xtra->instances.erase(this);
    RawObject raw{record, script, nullptr, destroy, 0, recordSerial};
    xtra->host->DestroyRaw(raw);
    xtra = nullptr;  // the Xtra may be unloaded while values still name this instance
  }
  record = nullptr;
  script = nullptr;
}

// Builds one object of an Xtra class: ask for its record size and callbacks, allocate the record,
// fill in the header, run create, then fetch the interface. Each failure undoes what was done so
// far and throws HostError. On success the caller owns the result and ends it with DestroyRaw or,
// for a bare interface, by releasing it.
RawObject HostImpl::CreateRaw(LoadedXtra& x, const HostGuid& classId, const HostGuid& iid) {
  RawObject r;
  uint32_t size = 0;
  HostResult res = x.getClassForm(&classId, &size, &r.create, &r.destroy);
  if (res != HOST_OK) throw HostError("DllGetClassForm refused class " + GuidText(classId));
  // Too small to hold the header the host writes below, or above 1 MiB (1 << 20 bytes), counts as
  // a bad answer from the Xtra.
  if (size < sizeof(HostObjectHeader) || size > (1u << 20))
    throw HostError("DllGetClassForm gave an impossible record size " + std::to_string(size));
  if (!r.create || !r.destroy) throw HostError("DllGetClassForm gave no create or destroy callback");
  auto* rec = static_cast<HostObjectRecord*>(Alloc(size));
  if (!rec) throw HostError("out of memory for a host object record");
  // Alloc fills blocks with a pattern, but a record is handed to the create callback zeroed apart
  // from the fields set next.
  std::memset(rec, 0, size);
  rec->callback = reinterpret_cast<IHostCallback*>(&callback);
  rec->allocator = reinterpret_cast<IHostAllocator*>(&allocator);
  rec->classId = x.StableClassId(classId);
  r.record = rec;
  r.recordSize = size;
  // Taken before create runs, because the callback may allocate and move the counter on. Address
  // and serial together identify this block even if the address is freed and handed out again.
  r.recordSerial = allocations;
  res = r.create(rec);
  if (res != HOST_OK) {
    // After a failed create the destroy callback is not called. The record is freed here unless
    // the Xtra has already done so.
    if (IsBlock(rec, r.recordSerial)) Free(rec);
    throw HostError("the create callback failed for class " + GuidText(classId));
  }
  res = x.getInterface(rec, 0, &iid, &r.iface);
  if (res != HOST_OK || !r.iface) {
    // Here create has succeeded, so destroy has to run before the memory goes.
    r.destroy(rec);
    if (IsBlock(rec, r.recordSerial)) Free(rec);
    throw HostError("DllGetInterface refused " + GuidText(iid) + " of class " + GuidText(classId));
  }
  return r;
}

// Runs the destroy callback, gives back the interface reference and frees the record if it is
// still there. The pointers are cleared at the end, so a second call on the same RawObject does
// nothing.
void HostImpl::DestroyRaw(RawObject& obj) {
  if (!obj.record) return;
  HostObjectRecord* rec = obj.record;
  if (obj.destroy) obj.destroy(rec);
  if (obj.iface) static_cast<IMoaUnknown*>(obj.iface)->vtbl->Release(static_cast<IMoaUnknown*>(obj.iface));
  // Unless the Xtra freed the record itself on its last release.
  if (IsBlock(rec, obj.recordSerial)) Free(rec);
  obj.record = nullptr;
  obj.iface = nullptr;
}

// Makes an instance of the script class without calling its "new" method; Xtra::New does that. An
// empty message table means that Load found no script registration, so scriptClass would have no
// meaning.
std::shared_ptr<Instance> HostImpl::CreateInstance(LoadedXtra& x) {
  if (x.msgTable.empty()) throw HostError("Xtra " + x.name + " registered no script class");
  RawObject raw = CreateRaw(x, x.scriptClass, IID_IMoaMmXScript);
  auto inst = std::make_shared<Instance>();
  inst->xtra = &x;
  inst->record = raw.record;
  inst->script = static_cast<IMoaMmXScript*>(raw.iface);
  inst->destroy = raw.destroy;
  inst->recordSerial = raw.recordSerial;
  // A plain pointer that does not keep the instance alive. Unload uses this set to find the ones
  // still living, and Release takes itself out of it.
  x.instances.insert(inst.get());
  return inst;
}

// Runs one method by number. Slot 0 of the argument array is the instance value and the Lingo
// arguments follow, so the call f(5, aList) passes three entries: self, a temporary integer and
// the list's own handle. Only the integer is made here and dropped afterwards.
Value HostImpl::CallMethod(Instance* inst, const HostValue& self, int32_t method, std::span<const Value> args) {
  if (!inst || !inst->alive) throw HostError("the instance was already released");
  constexpr size_t kInline = 16;
  HostValue inlineArgs[kInline + 1];
  HostValue inlineTemps[kInline];
  std::vector<HostValue> heapArgs, heapTemps;
  HostValue* argv = inlineArgs;
  HostValue* temps = inlineTemps;
  // Up to 16 arguments fit in the arrays on the stack; one slot more is kept for self. With 17
  // arguments the vectors take over, with 18 and 17 entries.
  if (args.size() > kInline) {
    heapArgs.resize(args.size() + 1);
    heapTemps.resize(args.size());
    argv = heapArgs.data();
    temps = heapTemps.data();
  }
  size_t nTemps = 0;
  argv[0] = self;
  for (size_t i = 0; i < args.size(); ++i) {
    const Value& a = args[i];
    if (a.host_ == this) {
      argv[i + 1] = a.raw_;  // the host's own value, lent for the call
    } else {
      argv[i + 1] = FromLiteral(a);
      temps[nTemps++] = argv[i + 1];
    }
  }
  // Zeroed so that a method which sets no result leaves Void there.
  XtraCallInfo info{};
  info.methodNumber = method;
  info.argCount = static_cast<int32_t>(args.size() + 1);
  info.args = argv;
  // Keep the instance alive across the call even if the Xtra drops the last Lingo
  // reference to it.
  HostValue keep = self;
  AddRef(keep);
  const HostResult r = inst->script->vtbl->Call(inst->script, &info);
  // The Xtra must add its own reference to an argument it wants to keep; the host's reference to
  // the temporaries ends here.
  for (size_t i = 0; i < nTemps; ++i) DropValue(temps[i]);
  Value result;
  // The Xtra passes its reference to the result over to the returned Value, so none is added. This
  // comes before the status test, so a result left by a failing call has an owner too when the
  // exception is thrown.
  if (info.result.w[0] || info.result.w[1]) {
    if (Peek(info.result)) {
      result.host_ = this;
      result.raw_ = info.result;
    } else {
      Fault("the call left a dead or foreign value in its result");
    }
  }
  DropValue(keep);
  if (r != HOST_OK) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(r));
    throw HostError("the Xtra's call operation returned " + std::string(code));
  }
  return result;
}

HostResult HostImpl::CreateHostObject(const HostGuid* classId, const HostGuid* iid, void** out) {
  if (!classId || !iid || !out) return HOST_E_BAD_ARGUMENT;
  // Logged before the creation runs: it may re-enter the Xtra, which may ask again.
  const size_t logged = createRequests.size();
  createRequests.push_back(CreateRequest{*classId, *iid, HOST_E_FAILED});
  const HostResult r = CreateHostObjectLogged(classId, iid, out);
  // Found again by index, because nested requests may have grown the vector and moved its
  // elements. Until then the entry reads HOST_E_FAILED.
  createRequests[logged].result = r;
  return r;
}

HostResult HostImpl::CreateHostObjectLogged(const HostGuid* classId, const HostGuid* iid, void** out) {
  // Refused interfaces are tested before the class is looked up, so the refusal covers the
  // notifier as well as classes from Xtras.
  for (const HostGuid& r : refused)
    if (SameGuid(r, *iid)) return HOST_E_BAD_INTERFACE;
  if (SameGuid(*classId, CLSID_HostNotifier)) {
    if (!SameGuid(*iid, IID_IHostNotifier) && !SameGuid(*iid, IID_IMoaUnknown)) return HOST_E_BAD_INTERFACE;
    auto n = std::make_unique<HostObj>();
    n->vtbl = NotifierTable();
    n->name = "IHostNotifier";
    n->host = this;
    // Starts at 1, unlike the embedded interfaces, because the caller receives a reference at
    // once. The notifiers vector owns the memory.
    n->refs = 1;
    *out = n.get();
    notifiers.push_back(std::move(n));
    return HOST_OK;
  }
  // An Xtra is in this list before its Register runs, with its class table already read, so it can
  // ask for its own classes while loading.
  for (auto& x : xtras) {
    for (const XtraClassTableRecord& rec : x->classTable) {
      if (!SameGuid(rec.classId, *classId)) continue;
      try {
        // The object now belongs to whoever holds the interface; its last release ends
        // it (and frees the record, which the host then no longer tracks).
        RawObject raw = CreateRaw(*x, *classId, *iid);
        *out = raw.iface;
        return HOST_OK;
      } catch (const HostError& e) {
        // The caller may be Xtra code behind a C-style interface, so the exception becomes a
        // result code here. The search ends at the first record with this class id.
        return HOST_E_FAILED;
      }
    }
  }
  return HOST_E_BAD_CLASS;
}

// ---- loading ------------------------------------------------------------------------

LoadedXtra& HostImpl::Load(const std::string& path) {
  auto x = std::make_unique<LoadedXtra>();
  x->host = this;
  x->path = path;
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a call.
  // RTLD_LOCAL keeps the library's symbols from later ones, which matters as Xtras export the same
  // entry point names.
  x->dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!x->dl) {
    const char* e = dlerror();
    throw HostError("cannot load " + path + ": " + (e ? e : "unknown error"));
  }
  x->getClassInfo = reinterpret_cast<XtraGetClassInfoProc>(dlsym(x->dl, "DllGetClassInfo"));
  x->getClassForm = reinterpret_cast<XtraGetClassFormProc>(dlsym(x->dl, "DllGetClassForm"));
  x->getInterface = reinterpret_cast<XtraGetInterfaceProc>(dlsym(x->dl, "DllGetInterface"));
  x->getClassObject = reinterpret_cast<XtraGetClassObjectProc>(dlsym(x->dl, "DllGetClassObject"));
  x->canUnloadNow = reinterpret_cast<XtraCanUnloadNowProc>(dlsym(x->dl, "DllCanUnloadNow"));
  if (!x->getClassInfo || !x->getClassForm || !x->getInterface || !x->getClassObject || !x->canUnloadNow) {
    dlclose(x->dl);
    throw NotAnXtra(path + " does not export the five Xtra entry points");
  }
  LoadedXtra& ref = *x;
  // Added before any Xtra code runs, since that code may call back and the host must be able to
  // find the Xtra. ref stays valid because the list holds a pointer to it.
  xtras.push_back(std::move(x));
  try {
    XtraClassTableRecord* table = nullptr;
    HostResult r = ref.getClassInfo(reinterpret_cast<IHostAllocator*>(&allocator), &table);
    if (r != HOST_OK || !table) throw HostError(path + ": DllGetClassInfo failed");
    auto blk = blocks.find(table);
    if (blk == blocks.end()) throw HostError(path + ": the class table was not allocated through the host");
    // The block's recorded size bounds the walk, so a table without a terminating record is not
    // read past its end.
    const size_t n = blk->second.size / sizeof(XtraClassTableRecord);
    bool terminated = false;
    for (size_t i = 0; i < n; ++i) {
      const XtraClassTableRecord& rec = table[i];
      static const HostGuid zero{};
      if (SameGuid(rec.classId, zero) && SameGuid(rec.interfaceId, zero)) {
        if (rec.classWord != 0 || rec.interfaceWord != 0)
          Fault(path + ": the class table's terminating record is not all zero");
        terminated = true;
        break;
      }
      ref.classTable.push_back(rec);
    }
    if (!terminated) Fault(path + ": the class table has no terminating record");
    Free(table);

    // Registration: every class offering IMoaRegister registers once.
    std::vector<HostGuid> done;
    for (const XtraClassTableRecord& rec : ref.classTable) {
      if (!SameGuid(rec.interfaceId, IID_IMoaRegister)) continue;
      // A class can appear in several records; done keeps it from registering twice.
      if (std::any_of(done.begin(), done.end(), [&](const HostGuid& g) { return SameGuid(g, rec.classId); })) continue;
      done.push_back(rec.classId);
      RawObject reg = CreateRaw(ref, rec.classId, IID_IMoaRegister);
      auto* ir = static_cast<IMoaRegister*>(reg.iface);
      // Marks whose registration is running; it is cleared right after the call and also in the
      // catch block below.
      registering = &ref;
      // A failing Register does not stop the load. The code is kept for RegisterResult, and with
      // several registering classes the last one counts.
      ref.registerResult = ir->vtbl->Register(ir, reinterpret_cast<IHostRegistryCache*>(&registryCache),
                                              reinterpret_cast<HostXtraHandle>(&ref));
      registering = nullptr;
      DestroyRaw(reg);
    }
    // The first script entry of this Xtra that has a "msgTable" key supplies both the method text
    // and the class that instances are made from.
    for (auto& d : registry) {
      if (d->owner != &ref || !SameGuid(d->entry.interfaceId, IID_IMoaMmXScript)) continue;
      const DictEntry* e = d->entry.Find("msgTable");
      if (!e) continue;
      ref.msgTable = e->Text();
      ref.scriptClass = d->entry.classId;
      break;
    }
    ref.methods = ParseMsgTable(ref.msgTable, &ref.name);
    // Without a name in the table the file name serves, minus its folder and last extension:
    // "/x/my.tool.so" becomes "my.tool".
    if (ref.name.empty()) {
      size_t slash = path.find_last_of('/');
      ref.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
      size_t dot = ref.name.rfind('.');
      if (dot != std::string::npos) ref.name.resize(dot);
    }
    // emplace keeps an existing entry, so when two methods share a name the first one answers to
    // it.
    for (const MethodInfo& m : ref.methods) ref.byLowerName.emplace(Lower(m.name), m.number);
    // Methods marked '*' are called without an instance of the caller's, so one hidden instance is
    // made for them at load. Its "new" method is not called.
    if (std::any_of(ref.methods.begin(), ref.methods.end(), [](const MethodInfo& m) { return m.mark == '*'; })) {
      auto inst = CreateInstance(ref);
      inst->global = true;
      ref.globalInstance.host_ = this;
      ref.globalInstance.raw_ = NewObject(inst);
    }
  } catch (...) {
    registering = nullptr;
    // Destroys the LoadedXtra, so ref must not be used after this line.
    Unload(ref);
    throw;
  }
  return ref;
}

// All Xtra code has to run before dlclose: the hidden global instance goes first, then instances
// that are still alive, then the DllCanUnloadNow query. Its answer is returned but does not stop
// the unload. x is destroyed at the end, and with it the Xtra facade that callers hold.
HostResult HostImpl::Unload(LoadedXtra& x) {
  x.globalInstance = Value();
  if (!x.instances.empty()) {
    Fault(x.name + ": " + std::to_string(x.instances.size()) + " instance(s) still alive at unload");
    // Copied because Release erases from x.instances.
    std::vector<Instance*> live(x.instances.begin(), x.instances.end());
    for (Instance* i : live) i->Release();
  }
  const HostResult r = x.canUnloadNow ? x.canUnloadNow() : HOST_OK;
  for (auto& d : registry)
    if (d->owner == &x) d->owner = nullptr;
  if (x.dl) dlclose(x.dl);
  for (auto it = xtras.begin(); it != xtras.end(); ++it)
    if (it->get() == &x) {
      xtras.erase(it);
      break;
    }
  return r;
}

// Sums the references still held on host interfaces, both the embedded ones and those made on
// demand, including the faces of callback objects. A total above 0 once an Xtra is done points to
// a missing release.
int32_t HostImpl::OutstandingRefs() const {
  int32_t n = callback.refs + allocator.refs + registryCache.refs + appInfo.refs + value.refs + list.refs +
              eightBytes.refs + color.refs + handleValue.refs + vector.refs + valueAccess.refs + services.refs +
              windowing.refs + handlesIface.refs + player.refs + movie.refs + movieExtras.refs;
  for (auto& d : registry) n += d->refs;
  for (auto& o : notifiers) n += o->refs;
  for (auto& o : castIfaces) n += o->refs;
  for (auto& o : memberIfaces) n += o->refs;
  for (auto& o : images) n += o->refs;
  for (auto& o : streams) n += o->refs;
  for (auto& o : callbacks) {
    n += o->refs;
    for (auto& f : o->faces)
      if (f) n += f->refs;
  }
  for (auto& o : graphics) n += o->refs;
  for (auto& o : spriteNotices) n += o->refs;
  return n;
}

// Lets an Xtra call a Lingo handler that the embedding program set. Bad symbols, counts or values
// are turned away before anything is logged.
HostResult HostImpl::CallHandler(HostSymbol handler, int32_t count, const HostValue* args, HostValue* out) {
  if (handler <= 0 || static_cast<size_t>(handler) >= symbolNames.size()) return HOST_E_BAD_ARGUMENT;
  if (count < 0 || (count > 0 && !args)) return HOST_E_BAD_ARGUMENT;
  const std::string& name = symbolNames[static_cast<size_t>(handler)];
  HandlerCall call{name, {}};
  std::vector<Value> vals;
  for (int32_t i = 0; i < count; ++i) {
    if (!Lookup(&args[i], "a handler call")) return HOST_E_BAD_VALUE;
    vals.push_back(facade->Borrow(args[i]));
    // Printed now, so that the log shows the arguments as they were at the call, even if the
    // handler changes a list.
    call.args.push_back(vals.back().Print());
  }
  // Logged before the lookup, so calls to handlers that do not exist show up in HandlerCalls too.
  handlerCalls.push_back(std::move(call));
  auto it = handlers.find(Lower(name));
  if (it == handlers.end()) return HOST_E_NOT_FOUND;
  Value r = it->second(*facade, vals);
  // The caller gets a reference of its own, independent of r, which ends with this function.
  if (out) *out = FromLiteral(r);
  return HOST_OK;
}

// ---------------------------------------------------------------------------------
// Facades
// ---------------------------------------------------------------------------------

std::string DictEntry::Text() const {
  auto nul = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), nul);
}

const DictEntry* RegistryEntry::Find(std::string_view key) const {
  for (const DictEntry& e : keys)
    if (e.key == key) return &e;
  return nullptr;
}

Object::Object(Value v) : value_(std::move(v)) {
  if (value_.Kind() != HOST_VALUE_OBJECT) throw HostError("not an Xtra instance");
}

// The pointer is borrowed from the value and is good while that value lives. The instance may
// already have been released, so callers test alive or xtra themselves.
Instance* HostImpl::InstanceOf(const Value& v) {
  if (!v.IsBound()) throw HostError("no Xtra instance");
  const Node* n = v.host_->Peek(v.raw_);
  if (!n || n->kind != HOST_VALUE_OBJECT || !n->obj) throw HostError("no Xtra instance");
  return n->obj.get();
}

Value Object::Call(std::string_view method, std::initializer_list<Value> args) const {
  return Call(method, std::span<const Value>(args.begin(), args.size()));
}
Value Object::Call(std::string_view method, std::span<const Value> args) const {
  Instance* inst = HostImpl::InstanceOf(value_);
  // A released instance has no xtra any more, so a call by name then ends as "no method", while a
  // call by number reaches CallMethod and reports the release.
  const int32_t n = inst->xtra ? inst->xtra->facade.MethodNumber(method) : -1;
  if (n < 0) throw HostError("no method " + std::string(method));
  return value_.host_->CallMethod(inst, value_.raw_, n, args);
}
Value Object::Call(int32_t methodNumber, std::span<const Value> args) const {
  return value_.host_->CallMethod(HostImpl::InstanceOf(value_), value_.raw_, methodNumber, args);
}
Value Object::Call(int32_t methodNumber, std::initializer_list<Value> args) const {
  return Call(methodNumber, std::span<const Value>(args.begin(), args.size()));
}
// Passes the caller's block to the Xtra unchanged: no arguments are converted, the status is
// returned instead of thrown, and the caller has to deal with the reference in info.result.
HostResult Object::CallRaw(XtraCallInfo& info) const {
  Instance* inst = HostImpl::InstanceOf(value_);
  if (!inst->alive) throw HostError("the instance was already released");
  return inst->script->vtbl->Call(inst->script, &info);
}
HostObjectRecord* Object::Record() const { return HostImpl::InstanceOf(value_)->record; }

const std::string& Xtra::Name() const { return impl_->name; }
const std::string& Xtra::Path() const { return impl_->path; }
const std::string& Xtra::MsgTable() const { return impl_->msgTable; }
const std::vector<MethodInfo>& Xtra::Methods() const { return impl_->methods; }
int32_t Xtra::MethodNumber(std::string_view name) const {
  auto it = impl_->byLowerName.find(Lower(name));
  return it == impl_->byLowerName.end() ? -1 : it->second;
}
const std::vector<XtraClassTableRecord>& Xtra::ClassTable() const { return impl_->classTable; }
std::vector<RegistryEntry> Xtra::Registrations() const {
  std::vector<RegistryEntry> r;
  for (auto& d : impl_->host->registry)
    if (d->owner == impl_) r.push_back(d->entry);
  return r;
}
HostResult Xtra::RegisterResult() const { return impl_->registerResult; }
const HostGuid& Xtra::ScriptClass() const { return impl_->scriptClass; }

Object Xtra::New(std::initializer_list<Value> args) { return New(std::span<const Value>(args.begin(), args.size())); }
Object Xtra::New(std::span<const Value> args) {
  HostImpl* h = impl_->host;
  auto inst = h->CreateInstance(*impl_);
  // Wrapped in a Value before "new" runs, so the instance has an owner if that call throws.
  Value obj;
  obj.host_ = h;
  obj.raw_ = h->NewObject(inst);
  // "new" is method 0; the Lingo result of new(xtra ...) is the instance itself.
  if (!impl_->methods.empty()) h->CallMethod(inst.get(), obj.raw_, 0, args);
  return Object(std::move(obj));
}

Value Xtra::CallGlobal(std::string_view method, std::initializer_list<Value> args) {
  return CallGlobal(method, std::span<const Value>(args.begin(), args.size()));
}
Value Xtra::CallGlobal(std::string_view method, std::span<const Value> args) {
  const int32_t n = MethodNumber(method);
  if (n < 0 || impl_->methods[static_cast<size_t>(n)].mark != '*')
    throw HostError("no global handler " + std::string(method) + " in " + impl_->name);
  HostImpl* h = impl_->host;
  Instance* inst = HostImpl::InstanceOf(impl_->globalInstance);
  // Self is Void for a global handler. The instance is kept alive by globalInstance instead.
  return h->CallMethod(inst, HostValue{}, n, args);
}
bool Xtra::HasGlobal(std::string_view method) const {
  const int32_t n = MethodNumber(method);
  return n >= 0 && impl_->methods[static_cast<size_t>(n)].mark == '*';
}

XtraGetClassInfoProc Xtra::GetClassInfo() const { return impl_->getClassInfo; }
XtraGetClassFormProc Xtra::GetClassForm() const { return impl_->getClassForm; }
XtraGetInterfaceProc Xtra::GetInterface() const { return impl_->getInterface; }
XtraGetClassObjectProc Xtra::GetClassObject() const { return impl_->getClassObject; }
XtraCanUnloadNowProc Xtra::CanUnloadNow() const { return impl_->canUnloadNow; }
RawObject Xtra::CreateRaw(const HostGuid& classId, const HostGuid& iid) {
  return impl_->host->CreateRaw(*impl_, classId, iid);
}
void Xtra::DestroyRaw(RawObject& obj) { impl_->host->DestroyRaw(obj); }

Host::Host(HostOptions options) : impl_(std::make_unique<HostImpl>(this, std::move(options))) {}
// Defined here, where HostImpl is a complete type, as unique_ptr needs that to delete it.
Host::~Host() = default;

// The reference points into the host's own record of the Xtra and ends with Unload.
Xtra& Host::Load(const std::string& path) { return impl_->Load(path).facade; }

std::vector<Xtra*> Host::LoadFolder(const std::string& dir, std::vector<std::string>* errors) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The length test leaves out a file named just ".so".
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) names.push_back(n);
    }
    closedir(d);
  } else if (errors) {
    errors->push_back("cannot read the folder " + dir);
  }
  // readdir gives no fixed order; sorting makes the load order, and so the registry order,
  // repeatable.
  std::sort(names.begin(), names.end());
  std::vector<Xtra*> loaded;
  for (const std::string& n : names) {
    try {
      // One bad file does not stop the rest. Libraries without the entry points are passed over
      // silently, other load errors are added to errors.
      loaded.push_back(&Load(dir + "/" + n));
    } catch (const NotAnXtra&) {
    } catch (const HostError& e) {
      if (errors) errors->push_back(e.what());
    }
  }
  return loaded;
}

Xtra* Host::Find(std::string_view name) {
  for (auto& x : impl_->xtras)
    if (SameName(x->name, name)) return &x->facade;
  return nullptr;
}

std::vector<Xtra*> Host::Xtras() {
  std::vector<Xtra*> r;
  for (auto& x : impl_->xtras) r.push_back(&x->facade);
  return r;
}

HostResult Host::Unload(Xtra& x) { return impl_->Unload(*x.impl_); }

size_t Host::LiveBlocks() const { return impl_->blocks.size(); }
size_t Host::Allocations() const { return impl_->allocations; }
void Host::FailAllocation(size_t nth) { impl_->failAt = nth; }
bool Host::IsLiveBlock(const void* p) const { return impl_->blocks.count(const_cast<void*>(p)) != 0; }
size_t Host::BadFrees() const { return impl_->badFrees; }

size_t Host::LiveValues() const { return impl_->liveValues; }
const std::vector<std::string>& Host::SymbolRequests() const { return impl_->symbolRequests; }
void Host::FailDictStore(size_t nth, HostResult code) {
  impl_->failStoreAt = nth;
  impl_->failStoreCode = code;
}
void Host::RefuseInterface(const HostGuid& iid, bool refuse) {
  auto& r = impl_->refused;
  // Removed first in either case, so refusing twice leaves one entry and a single call with false
  // lifts it.
  r.erase(std::remove_if(r.begin(), r.end(), [&](const HostGuid& g) { return SameGuid(g, iid); }), r.end());
  if (refuse) r.push_back(iid);
}
Value Host::Symbol(std::string_view name) { return Adopt(impl_->NewSymbol(impl_->Sym(name))); }
HostSymbol Host::SymbolNumber(std::string_view name) { return impl_->Sym(name); }
// Number 0, negative numbers and numbers not yet given out yield an empty string.
std::string Host::SymbolName(HostSymbol sym) const {
  if (sym <= 0 || static_cast<size_t>(sym) >= impl_->symbolNames.size()) return "";
  return impl_->symbolNames[static_cast<size_t>(sym)];
}
// Takes over the caller's reference without adding one, so the caller must not drop the handle
// afterwards. Void gives an unbound Value.
Value Host::Adopt(const HostValue& v) {
  Value r;
  if (v.w[0] == 0 && v.w[1] == 0) return r;
  if (!impl_->Peek(v)) throw HostError("not a live host value");
  r.host_ = impl_.get();
  r.raw_ = v;
  return r;
}
// Turns a literal into a value of this host. Bound values and Void are returned as they are.
Value Host::Bind(const Value& v) {
  if (v.IsBound() || v.IsVoid()) return v;
  return Adopt(impl_->FromLiteral(v));
}
Value Host::Borrow(const HostValue& v) {
  Value r = Adopt(v);
  // The added reference belongs to the returned Value and the caller keeps its own. Void has no
  // host and needs none.
  if (r.host_) impl_->AddRef(v);
  return r;
}
// The counterpart of Drop: the raw handle comes with a reference that the caller has to give back.
HostValue Host::Materialize(const Value& v) { return impl_->FromLiteral(v); }
void Host::Drop(HostValue& v) { impl_->DropValue(v); }

const std::vector<std::string>& Host::Faults() const { return impl_->faults; }
void Host::ClearFaults() { impl_->faults.clear(); }
int32_t Host::OutstandingInterfaceRefs() const { return impl_->OutstandingRefs(); }

const std::vector<Notice>& Host::Notices() const { return impl_->notices; }
void Host::ClearNotices() { impl_->notices.clear(); }
void Host::SetNoticeSink(std::function<void(const Notice&)> sink) { impl_->sink = std::move(sink); }

void Host::SetInfoText(int32_t number, std::string text) {
  if (number < 0 || number > 8) throw HostError("info texts are numbered 0 to 8");
  impl_->infoTexts[number] = std::move(text);
}
const std::vector<std::pair<int32_t, int32_t>>& Host::InfoRequests() const { return impl_->infoRequests; }

// Stored in lower case to match the lookup in CallHandler, so handler names ignore case. Setting a
// name again replaces the earlier handler.
void Host::SetHandler(std::string name, Handler handler) { impl_->handlers[Lower(name)] = std::move(handler); }
const std::vector<HandlerCall>& Host::HandlerCalls() const { return impl_->handlerCalls; }
void Host::SetPlayerPresent(bool present) { impl_->playerPresent = present; }
void Host::SetPaletteColor(int32_t index, uint32_t color) {
  if (index < 0 || index > 255) throw HostError("palette indexes are 0 to 255");
  impl_->palette[index] = color;
}

int32_t Host::BracketDepth() const { return static_cast<int32_t>(impl_->brackets.size()); }
size_t Host::LiveHandles() const { return impl_->handles.size(); }

IHostCallback* Host::Callback() { return reinterpret_cast<IHostCallback*>(&impl_->callback); }
IHostAllocator* Host::Allocator() { return reinterpret_cast<IHostAllocator*>(&impl_->allocator); }
IMoaMmValue* Host::ValueInterface() { return reinterpret_cast<IMoaMmValue*>(&impl_->value); }
IMoaMmList* Host::ListInterface() { return reinterpret_cast<IMoaMmList*>(&impl_->list); }
IHostRegistryCache* Host::RegistryCache() { return reinterpret_cast<IHostRegistryCache*>(&impl_->registryCache); }
std::vector<RegistryEntry> Host::Registry() const {
  std::vector<RegistryEntry> r;
  for (auto& d : impl_->registry) r.push_back(d->entry);
  return r;
}

}  // namespace host
