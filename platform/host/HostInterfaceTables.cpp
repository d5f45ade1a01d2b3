// The host's interface tables, one division per interface in the header's order and
// each in slot order: callback, allocator, registry cache and dictionaries, application
// information, notifier, values, lists, the value services, player, movie, cast, member,
// handles and streams.
#include "host/HostImpl.h"

#include <cmath>
#include <cstring>

namespace host {

namespace {

// Slots no Xtra of this system calls: they answer, and the call is recorded.
HostResult HOST_CALL UnnamedSlot(void* self) {
  // Only self is read, so this one function can stand in for slots whose real signatures differ.
  // The fault goes to the host that owns the object, and the caller gets a distinct error code
  // instead of a jump through a null pointer.
  HostImpl::Of(self)->Fault("an unnamed slot of a host interface was called");
  return HOST_E_UNNAMED_SLOT;
}

// A table with every slot the designated initialiser left empty pointing at UnnamedSlot;
// one per table type and tag (two tables of one type take different tags).
template <int Tag = 0, typename T>
const T* Table(const T& init) {
  // The static is built once for each pair of T and Tag, from the init of the first call; later
  // calls ignore their argument and get the same address. Objects can therefore keep the returned
  // pointer as their vtbl for the life of the program.
  static T stored = [&] {
    T t = init;
    // The table is walked as a plain array of pointers, so T may hold nothing but function
    // pointers. A member of another size would shift the slots behind it. The memcpy calls read
    // and write each slot without breaking the aliasing rules.
    constexpr size_t n = sizeof(T) / sizeof(void*);
    HostUnnamedSlot stub = &UnnamedSlot;
    for (size_t i = 0; i < n; ++i) {
      void* p;
      std::memcpy(&p, reinterpret_cast<char*>(&t) + i * sizeof(void*), sizeof p);
      if (!p) std::memcpy(reinterpret_cast<char*>(&t) + i * sizeof(void*), &stub, sizeof stub);
    }
    return t;
  }();
  return &stored;
}

// Finds the host behind an interface pointer; the slots below use it to reach the shared state.
HostImpl* H(const void* self) { return HostImpl::Of(self); }
// An interface pointer handed out by the host is the address of the HostObj itself, so a cast is
// enough to get back. Slots that need a derived type cast once more from here, which is right only
// if the table belongs to that type.
HostObj* O(const void* self) { return static_cast<HostObj*>(const_cast<void*>(self)); }

// Service objects share one query: asking any of them leads to QueryService, so each service can
// be reached from each other one. Objects such as casts, members and streams use OwnQuery instead
// and know only themselves.
template <typename I>
HostResult HOST_CALL ServiceQuery(I* self, const HostGuid* iid, void** out) {
  return H(self)->QueryService(iid, out);
}
// Counts the reference and returns the new total. The count is bookkeeping for the host and does
// not decide how long the object lives.
template <typename I>
uint32_t HOST_CALL ObjAddRef(I* self) {
  return static_cast<uint32_t>(++O(self)->refs);
}
// Lowers the count but frees nothing, even at zero. The object stays with the host, which is what
// allows a later use of a released notifier or image to be noticed and recorded as a fault.
template <typename I>
uint32_t HOST_CALL ObjRelease(I* self) {
  HostObj* o = O(self);
  // The count stops at zero: a surplus release is recorded under the object's name and changes
  // nothing, so a later AddRef starts again from 0 and not from a negative number.
  if (o->refs <= 0) {
    o->host->Fault(std::string(o->name) + " was released more often than referenced");
    return 0;
  }
  return static_cast<uint32_t>(--o->refs);
}

// An object's own interface and the unknown one, with a reference taken.
template <typename I>
HostResult HOST_CALL OwnQuery(I* self, const HostGuid* iid, void** out, const HostGuid& own) {
  if (!iid || !out) return HOST_E_BAD_ARGUMENT;
  if (SameGuid(*iid, own) || SameGuid(*iid, IID_IMoaUnknown)) {
    // The reference is taken on behalf of the caller, who has to release it. The failing path
    // below clears *out, so no stale pointer is left after a refused query.
    ++O(self)->refs;
    *out = self;
    return HOST_OK;
  }
  *out = nullptr;
  return HOST_E_BAD_INTERFACE;
}

// Fills the three unknown slots of a service table. The designated initialisers must come first in
// the table's list, since C++ wants them in the order of the members.
#define HOST_SERVICE_UNKNOWN(I) .QueryInterface = &ServiceQuery<I>, .AddRef = &ObjAddRef<I>, .Release = &ObjRelease<I>
// The unknown slots of an object that answers for its own interface `iid`.
#define HOST_OWN_UNKNOWN(I, iid)                                                             \
  .QueryInterface = [](I* self, const HostGuid* query, void** out) HOST_CALL -> HostResult { \
    return OwnQuery(self, query, out, iid);                                                  \
  },                                                                                         \
  .AddRef = &ObjAddRef<I>, .Release = &ObjRelease<I>

// Copies text into a caller's buffer, cut to size - 1 characters.
HostResult CopyText(const std::string& s, char* buffer, int32_t size) {
  // A buffer without room for the terminator is refused, because size - 1 below would be negative
  // for size 0 and turn into a huge count when cast.
  if (!buffer || size <= 0) return HOST_E_BAD_ARGUMENT;
  // Cutting the text is not an error: "hello" with size 4 gives "hel" and HOST_OK, and size 1
  // gives an empty string. A caller who needs the whole text has to ask for its length first and
  // pass at least one more.
  const size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return HOST_OK;
}

// Makes a value and sets the kind of its node. The other fields are for the caller to fill through
// n, and they must match the kind, because the getters test the kind and then read the field
// without a further check.
HostValue NewNode(HostImpl* h, HostValueKind kind, Node** n) {
  HostValue v = h->NewValue(n);
  (*n)->kind = kind;
  return v;
}

// Keys of property lists compare as Lingo compares them: symbols by number, strings and
// numbers by value.
bool SameKey(const Node* a, const Node* b) {
  // The kinds must agree before any content is compared, so the integer 1 and the float 1.0 are
  // different keys. A key whose node could not be looked up matches nothing.
  if (!a || !b || a->kind != b->kind) return false;
  switch (a->kind) {
    case HOST_VALUE_SYMBOL:
    case HOST_VALUE_INTEGER: return a->i == b->i;
    // Plain floating-point equality: 0.0 finds -0.0, while a NaN key is not found even by itself.
    case HOST_VALUE_FLOAT: return a->f == b->f;
    case HOST_VALUE_STRING: return a->s == b->s;
    // The remaining kinds, such as lists and points, match only when both are the same node. Two
    // points with equal coordinates are different keys.
    default: return a == b;
  }
}

}  // namespace

// ---- service queries ----------------------------------------------------------------

HostResult HostImpl::QueryService(const HostGuid* iid, void** out) {
  // The single lookup behind the unknown slots of all service objects. The order is refusals
  // first, then the table of services, and a reference is taken only on success.
  if (!iid || !out) return HOST_E_BAD_ARGUMENT;
  // An entry pairs an identifier with the object that answers for it; a null object means that the
  // interface is known but not offered at present.
  struct Entry {
    const HostGuid* iid;
    HostObj* obj;
  };
  // The table is built anew on each call, so a change of playerPresent takes effect with the next
  // query. The unknown identifier always leads to the callback object, whichever service was
  // asked, so callers can compare identities by that pointer.
  const Entry entries[] = {
      {&IID_IMoaUnknown, &callback},        {&IID_IHostCallback, &callback},
      {&IID_IHostAllocator, &allocator},    {&IID_IHostRegistryCache, &registryCache},
      {&IID_IHostAppInfo, &appInfo},        {&IID_IMoaMmValue, &value},
      {&IID_IMoaMmList, &list},             {&IID_IHostEightBytes, &eightBytes},
      {&IID_IHostColorValue, &color},       {&IID_IHostHandleValue, &handleValue},
      {&IID_IHostVectorValue, &vector},     {&IID_IHostValueAccess, &valueAccess},
      {&IID_IHostServices, &services},      {&IID_IHostWindowing, &windowing},
      {&IID_IHostHandles, &handlesIface},   {&IID_IMoaDrPlayer, playerPresent ? &player : nullptr},
      {&IID_IMoaDrMovie, playerPresent ? &movie : nullptr}, {&IID_IHostMovieExtras, &movieExtras},
  };
  // The refused list goes before the table, so an interface named there fails although the host
  // has it. Even the unknown identifier can be refused this way.
  for (const HostGuid& r : refused)
    if (SameGuid(r, *iid)) {
      *out = nullptr;
      return HOST_E_BAD_INTERFACE;
    }
  for (const Entry& e : entries) {
    if (!SameGuid(*e.iid, *iid)) continue;
    // Player and movie without a player present: leaving the loop leads to the same answer as an
    // identifier that is not in the table.
    if (!e.obj) break;
    ++e.obj->refs;
    *out = e.obj;
    return HOST_OK;
  }
  *out = nullptr;
  return HOST_E_BAD_INTERFACE;
}

// ---- IHostCallback ------------------------------------------------------------------

const IHostCallbackVtbl* CallbackTable() {
  return Table(IHostCallbackVtbl{
      HOST_SERVICE_UNKNOWN(IHostCallback),
      .CreateHostObject = [](IHostCallback* self, const HostGuid* classId, const HostGuid* iid, void** out)
          HOST_CALL -> HostResult { return H(self)->CreateHostObject(classId, iid, out); },
      .GetRegistryCache = [](IHostCallback* self) HOST_CALL -> IHostRegistryCache* {
        // The pointer is returned without taking a reference, unlike the one that QueryInterface
        // gives for the same object.
        return reinterpret_cast<IHostRegistryCache*>(&H(self)->registryCache);
      },
  });
}

// ---- IHostAllocator -----------------------------------------------------------------

const IHostAllocatorVtbl* AllocatorTable() {
  return Table(IHostAllocatorVtbl{
      HOST_SERVICE_UNKNOWN(IHostAllocator),
      .Alloc = [](IHostAllocator* self, uint32_t bytes) HOST_CALL -> void* { return H(self)->Alloc(bytes); },
      .Free = [](IHostAllocator* self, void* block) HOST_CALL -> HostResult { return H(self)->Free(block); },
  });
}

// ---- IHostRegistryCache and IMoaDict ------------------------------------------------

const IHostRegistryCacheVtbl* RegistryCacheTable() {
  return Table(IHostRegistryCacheVtbl{
      HOST_SERVICE_UNKNOWN(IHostRegistryCache),
      .Slot1 = nullptr,
      .Slot2 = nullptr,
      .Enumerate = [](IHostRegistryCache* self, HostRegistryEnumProc proc, void* data) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        if (!proc) return HOST_E_BAD_ARGUMENT;
        // By index: a callback may add entries.
        const size_t n = h->registry.size();
        for (size_t i = 0; i < n && i < h->registry.size(); ++i) {
          // The raw pointer stays good while a callback adds entries: growing the vector moves the
          // unique_ptr objects and not the dictionaries they own.
          DictObject* d = h->registry[i].get();
          // A callback result of exactly 1 ends the walk early; other results, errors included,
          // let it go on. Stopping early still counts as success.
          if (proc(reinterpret_cast<IMoaDict*>(d), &d->entry.classId, &d->entry.interfaceId, data) == 1) break;
        }
        return HOST_OK;
      },
      .Slot4 = nullptr,
      .AddEntry = [](IHostRegistryCache* self, HostXtraHandle xtra, const HostGuid* classId, const HostGuid* iid,
                     IMoaDict** outDict) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        if (!classId || !iid || !outDict) return HOST_E_BAD_ARGUMENT;
        // An Xtra's handle is the address of its LoadedXtra. The handle is compared with the
        // loaded ones and not dereferenced, so an unknown handle ends in an error and adds no
        // entry.
        LoadedXtra* owner = nullptr;
        for (auto& x : h->xtras)
          if (reinterpret_cast<HostXtraHandle>(x.get()) == xtra) owner = x.get();
        if (!owner) return HOST_E_BAD_ARGUMENT;
        // A new dictionary is made for each call, with no search for an earlier entry of the same
        // class and interface. Registering a pair twice gives two entries with separate keys.
        auto d = std::make_unique<DictObject>();
        d->vtbl = DictTable();
        d->host = h;
        d->name = "IMoaDict";
        d->owner = owner;
        d->entry.classId = *classId;
        d->entry.interfaceId = *iid;
        *outDict = reinterpret_cast<IMoaDict*>(d.get());
        // The caller's pointer was taken from d before this move. Moving the unique_ptr leaves the
        // dictionary at its address, and from here the registry owns it.
        h->registry.push_back(std::move(d));
        return HOST_OK;
      },
  });
}

namespace {

// The types Store accepts. Read and EntrySize need no such test, as they compare with the type
// that was stored.
bool KnownDictType(int32_t type) {
  return type == HOST_DICT_INTEGER || type == HOST_DICT_BOOLEAN || type == HOST_DICT_BYTES || type == HOST_DICT_TEXT;
}

// Searches the keys in order, comparing exactly and with regard to letter case. The pointer leads
// into the vector of keys and is void after the next key is added, so callers use it at once.
DictEntry* FindKey(DictObject* d, const char* key) {
  for (DictEntry& e : d->entry.keys)
    if (e.key == key) return &e;
  return nullptr;
}

}  // namespace

// A dictionary entry is a key, a type and raw bytes. Store writes all three, EntrySize tells how
// large a buffer must be, and Read copies the bytes out without converting them.
const IMoaDictVtbl* DictTable() {
  return Table(IMoaDictVtbl{
      HOST_OWN_UNKNOWN(IMoaDict, IID_IMoaDict),
      .Slot1 = nullptr,
      .Slot2 = nullptr,
      .Read = [](IMoaDict* self, int32_t type, void* data, int32_t size, const char* key) HOST_CALL -> HostResult {
        auto* d = static_cast<DictObject*>(O(self));
        if (!key || !data || size < 0) return HOST_E_BAD_ARGUMENT;
        DictEntry* e = FindKey(d, key);
        if (!e) return HOST_E_NOT_FOUND;
        // No conversion between types: an entry stored as an integer cannot be read as text,
        // although its bytes would fit.
        if (e->type != type) return HOST_E_BAD_VALUE;
        // The buffer may be larger than the entry but not smaller. With 4 bytes stored, size 8
        // succeeds and fills the first 4, while size 2 fails and copies nothing.
        if (static_cast<size_t>(size) < e->data.size()) return HOST_E_BAD_ARGUMENT;
        if (!e->data.empty()) std::memcpy(data, e->data.data(), e->data.size());
        return HOST_OK;
      },
      .Store = [](IMoaDict* self, int32_t type, const void* data, int32_t size, const char* key)
          HOST_CALL -> HostResult {
        auto* d = static_cast<DictObject*>(O(self));
        HostImpl* h = d->host;
        // A countdown for provoking a failure: with failStoreAt at 3, two stores pass this line,
        // the third returns failStoreCode, and the counter then rests at 0, which turns the test
        // off. The line stands before the argument checks, so a store with bad arguments counts
        // too.
        if (h->failStoreAt && --h->failStoreAt == 0) return h->failStoreCode;
        if (!key || !KnownDictType(type) || size < 0 || (size > 0 && !data)) return HOST_E_BAD_ARGUMENT;
        std::vector<uint8_t> bytes;
        // Text of size 0 means that the text is terminated and its length is to be measured. The
        // terminator is stored as well: "abc" becomes 4 bytes, so a reader gets a complete C
        // string back. Text with a size is taken as that many bytes, and no terminator is added.
        if (type == HOST_DICT_TEXT && size == 0) {
          if (!data) return HOST_E_BAD_ARGUMENT;
          const char* t = static_cast<const char*>(data);
          bytes.assign(t, t + std::strlen(t) + 1);
        } else {
          // Stored exactly as given: an integer stored with size 0 keeps no bytes.
          bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        }
        // A key occurs once in a dictionary: storing it again replaces both bytes and type, so an
        // entry may change from integer to text.
        if (DictEntry* e = FindKey(d, key)) {
          e->type = type;
          e->data = std::move(bytes);
        } else {
          d->entry.keys.push_back(DictEntry{key, type, std::move(bytes)});
        }
        return HOST_OK;
      },
      .Slot5 = nullptr,
      .Slot6 = nullptr,
      .Slot7 = nullptr,
      .EntrySize = [](IMoaDict* self, int32_t type, int32_t* outSize, const char* key) HOST_CALL -> HostResult {
        auto* d = static_cast<DictObject*>(O(self));
        if (!key) return HOST_E_BAD_ARGUMENT;
        DictEntry* e = FindKey(d, key);
        // Type 0 asks for the key whatever its type. A wrong type is reported as not found here,
        // whereas Read answers it with HOST_E_BAD_VALUE.
        if (!e || (type != 0 && e->type != type)) {
          if (outSize) *outSize = 0;
          return HOST_E_NOT_FOUND;
        }
        if (outSize) *outSize = static_cast<int32_t>(e->data.size());
        return HOST_OK;
      },
  });
}

// ---- IHostAppInfo and IHostNotifier -------------------------------------------------

const IHostAppInfoVtbl* AppInfoTable() {
  return Table(IHostAppInfoVtbl{
      HOST_SERVICE_UNKNOWN(IHostAppInfo),
      .GetInfo = [](IHostAppInfo* self, int32_t number, char* buffer, int32_t size) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        // The request is recorded before the number is checked, so the record also shows requests
        // that were refused.
        h->infoRequests.emplace_back(number, size);
        // Valid numbers are 0 to 8, the indexes of infoTexts. For others the buffer, if there is
        // one, gets an empty string, so a caller who ignores the result does not print old
        // content.
        if (number < 0 || number > 8) {
          if (buffer && size > 0) buffer[0] = '\0';
          return HOST_E_BAD_ARGUMENT;
        }
        return CopyText(h->infoTexts[number], buffer, size);
      },
  });
}

const IHostNotifierVtbl* NotifierTable() {
  return Table(IHostNotifierVtbl{
      HOST_OWN_UNKNOWN(IHostNotifier, IID_IHostNotifier),
      .Notify = [](IHostNotifier* self, const char* text, const char* caption, int32_t, int32_t, int32_t)
          HOST_CALL -> HostResult {
        HostObj* o = O(self);
        // Use after the last release is recorded as a fault, yet the notice is still taken, so its
        // text is not lost. The three trailing numbers are ignored.
        if (o->refs <= 0) o->host->Fault("a released notifier was used");
        o->host->AddNotice(Notice{"notice", text ? text : "", caption ? caption : ""});
        return HOST_OK;
      },
  });
}

// ---- IMoaMmValue --------------------------------------------------------------------

namespace {

// The common start of the getters. It expects parameters named self, v and out, and leaves h and n
// declared for the lines after it. The kind test runs only once n is known to be non-null, so it
// may use n freely. It returns from the enclosing slot on failure, before *out is written.
#define HOST_GET(kindTest, what)                       \
  HostImpl* h = H(self);                               \
  if (!out) return HOST_E_BAD_ARGUMENT;                \
  Node* n = h->Lookup(v, what);                        \
  if (!n) return HOST_E_BAD_VALUE;                     \
  if (!(kindTest)) return HOST_E_BAD_VALUE;

// Integer of a float: truncated; in the unsigned 32-bit range its low 32 bits, so that an
// unsigned 32-bit address carried as a float comes back whole. Past that range it
// saturates (INT32_MAX above, INT32_MIN below) and never wraps to a small number: a
// count of 2^32 + 8 must not read as 8.
int32_t IntegerOfDouble(double d) {
  // NaN and the infinities read as 0. They must leave here, since converting them to an integer
  // type is undefined.
  if (!std::isfinite(d)) return 0;
  const double t = std::trunc(d);
  // The two limits leave t between -2^31 and 2^32 - 1, which int64_t holds exactly, so the cast
  // below is defined. The limits apply after truncation: -2147483648.9 becomes -2147483648 and
  // passes.
  if (t >= 4294967296.0) return INT32_MAX;
  if (t < -2147483648.0) return INT32_MIN;
  // The step through uint32_t keeps the low 32 bits: 3000000000.0 comes out as -1294967296, whose
  // bits read as unsigned are 3000000000 again. Values that fit an int32_t pass through unchanged,
  // negative ones included.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t))));
}

}  // namespace

// The table for single values. Getters look the value up, check its kind and copy out of its node;
// the makers at the end build a node and hand the value over. Text and floats can also be lent,
// which ties a pointer to the node until it is given back.
const IMoaMmValueVtbl* ValueTable() {
  return Table(IMoaMmValueVtbl{
      HOST_SERVICE_UNKNOWN(IMoaMmValue),
      .SymbolOfText = [](IMoaMmValue* self, const char* text, HostSymbol* out) HOST_CALL -> HostResult {
        // The empty text is refused along with null, so it cannot become a symbol through this
        // slot.
        if (!text || !*text || !out) return HOST_E_BAD_ARGUMENT;
        H(self)->symbolRequests.emplace_back(text);
        *out = H(self)->Sym(text);
        return HOST_OK;
      },
      .TextOfSymbol = [](IMoaMmValue* self, HostSymbol sym, char* buffer, int32_t size) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        // A symbol is an index into symbolNames, and 0 is not a valid one. A bad symbol gives an
        // empty text besides the error.
        if (sym <= 0 || static_cast<size_t>(sym) >= h->symbolNames.size()) {
          if (buffer && size > 0) buffer[0] = '\0';
          return HOST_E_NOT_FOUND;
        }
        return CopyText(h->symbolNames[static_cast<size_t>(sym)], buffer, size);
      },
      .GetKind = [](IMoaMmValue* self, const HostValue* v, int32_t* out) HOST_CALL -> HostResult {
        HOST_GET(true, "the kind slot")
        *out = n->kind;
        return HOST_OK;
      },
      .AddValueRef = [](IMoaMmValue* self, const HostValue* v) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        // The lookup comes first so that AddRef is not reached with a value the host does not
        // know.
        if (!h->Lookup(v, "add reference")) return HOST_E_BAD_VALUE;
        h->AddRef(*v);
        return HOST_OK;
      },
      .Drop = [](IMoaMmValue* self, HostValue* v) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        if (!h->Lookup(v, "drop")) return HOST_E_BAD_VALUE;
        // The caller's own reference ends here. References that lists or property maps hold on the
        // same value are counted apart from it.
        h->DropValue(*v);
        return HOST_OK;
      },
      .GetInteger = [](IMoaMmValue* self, const HostValue* v, int32_t* out) HOST_CALL -> HostResult {
        HOST_GET(n->kind == HOST_VALUE_INTEGER || n->kind == HOST_VALUE_FLOAT, "the integer slot")
        *out = n->kind == HOST_VALUE_INTEGER ? n->i : IntegerOfDouble(n->f);
        return HOST_OK;
      },
      .GetSymbol = [](IMoaMmValue* self, const HostValue* v, HostSymbol* out) HOST_CALL -> HostResult {
        HOST_GET(n->kind == HOST_VALUE_SYMBOL, "the symbol slot")
        *out = n->i;
        return HOST_OK;
      },
      .GetDouble = [](IMoaMmValue* self, const HostValue* v, double* out) HOST_CALL -> HostResult {
        HOST_GET(n->kind == HOST_VALUE_FLOAT || n->kind == HOST_VALUE_INTEGER, "the float slot")
        *out = n->kind == HOST_VALUE_FLOAT ? n->f : n->i;
        return HOST_OK;
      },
      .GetStringLength = [](IMoaMmValue* self, const HostValue* v, int32_t* out) HOST_CALL -> HostResult {
        HOST_GET(n->kind == HOST_VALUE_STRING, "the string length slot")
        *out = static_cast<int32_t>(n->s.size());
        return HOST_OK;
      },
      .GetString = [](IMoaMmValue* self, const HostValue* v, char* buffer, int32_t size) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* n = h->Lookup(v, "the string slot");
        if (!n || n->kind != HOST_VALUE_STRING) return HOST_E_BAD_VALUE;
        return CopyText(n->s, buffer, size);
      },
      .BorrowString = [](IMoaMmValue* self, const HostValue* v, const char** out) HOST_CALL -> HostResult {
        HOST_GET(n->kind == HOST_VALUE_STRING, "the borrow string slot")
        ++n->borrows;
        *out = n->s.c_str();
        return HOST_OK;
      },
      .ReturnString = [](IMoaMmValue* self, const HostValue* v, const char* text) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* n = h->Lookup(v, "the return string slot");
        if (!n || n->kind != HOST_VALUE_STRING) return HOST_E_BAD_VALUE;
        // The text must be the very pointer that was lent, not just equal text. A return without a
        // loan, or with a foreign pointer, is recorded as a fault and leaves the count as it was.
        if (n->borrows <= 0 || text != n->s.c_str()) {
          h->Fault("a string was given back that was not lent");
          return HOST_E_BAD_ARGUMENT;
        }
        --n->borrows;
        return HOST_OK;
      },
      .GetPoint = [](IMoaMmValue* self, const HostValue* v, HostPoint* out) HOST_CALL -> HostResult {
        HOST_GET(n->kind == HOST_VALUE_POINT, "the point slot")
        *out = HostPoint{n->w[0], n->w[1]};
        return HOST_OK;
      },
      .GetRect = [](IMoaMmValue* self, const HostValue* v, HostRect* out) HOST_CALL -> HostResult {
        HOST_GET(n->kind == HOST_VALUE_RECT, "the rect slot")
        *out = HostRect{n->w[0], n->w[1], n->w[2], n->w[3]};
        return HOST_OK;
      },
      .IntegerValue = [](IMoaMmValue* self, int32_t i, HostValue* out) HOST_CALL -> HostResult {
        if (!out) return HOST_E_BAD_ARGUMENT;
        *out = H(self)->NewInt(i);
        return HOST_OK;
      },
      .SymbolValue = [](IMoaMmValue* self, HostSymbol sym, HostValue* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        // The range test keeps numbers that name no symbol from becoming values, so a symbol value
        // made here can be turned into text later.
        if (!out || sym <= 0 || static_cast<size_t>(sym) >= h->symbolNames.size()) return HOST_E_BAD_ARGUMENT;
        *out = h->NewSymbol(sym);
        return HOST_OK;
      },
      .DoubleValue = [](IMoaMmValue* self, double d, HostValue* out) HOST_CALL -> HostResult {
        if (!out) return HOST_E_BAD_ARGUMENT;
        Node* n;
        *out = NewNode(H(self), HOST_VALUE_FLOAT, &n);
        n->f = d;
        return HOST_OK;
      },
      .StringValue = [](IMoaMmValue* self, const char* text, HostValue* out) HOST_CALL -> HostResult {
        if (!out || !text) return HOST_E_BAD_ARGUMENT;
        *out = H(self)->NewString(text);
        return HOST_OK;
      },
      .Slot19 = nullptr,
      .PointValue = [](IMoaMmValue* self, const HostPoint* p, HostValue* out) HOST_CALL -> HostResult {
        if (!out || !p) return HOST_E_BAD_ARGUMENT;
        Node* n;
        *out = NewNode(H(self), HOST_VALUE_POINT, &n);
        // The vertical part goes first. GetPoint hands w[0] and w[1] back in this same order, so
        // the two slots have to be changed together.
        n->w[0] = p->v;
        n->w[1] = p->h;
        return HOST_OK;
      },
      .RectValue = [](IMoaMmValue* self, const HostRect* r, HostValue* out) HOST_CALL -> HostResult {
        if (!out || !r) return HOST_E_BAD_ARGUMENT;
        Node* n;
        *out = NewNode(H(self), HOST_VALUE_RECT, &n);
        // The order is top, left, bottom, right, and GetRect relies on it when it fills its record
        // from w[0] to w[3]. Nothing is sorted or checked: an empty or reversed rectangle is kept
        // as given.
        n->w[0] = r->top;
        n->w[1] = r->left;
        n->w[2] = r->bottom;
        n->w[3] = r->right;
        return HOST_OK;
      },
  });
}

// ---- IMoaMmList ---------------------------------------------------------------------

namespace {

// Gives the node of a value if it is of the wanted kind. Null stands both for an unknown value and
// for one of another kind, so callers answer both with the same error.
Node* ListNode(HostImpl* h, const HostValue* v, HostValueKind kind, const char* what) {
  Node* n = h->Lookup(v, what);
  return n && n->kind == kind ? n : nullptr;
}

// As ListNode, but for the slots that take linear and property lists alike. The caller still has
// to look at the kind to choose between items and props.
Node* AnyListNode(HostImpl* h, const HostValue* v, const char* what) {
  Node* n = h->Lookup(v, what);
  return n && (n->kind == HOST_VALUE_LIST || n->kind == HOST_VALUE_PROPLIST) ? n : nullptr;
}

}  // namespace

// Lists hold references of their own: whatever is put in is referenced for the list, and whatever
// is taken out is referenced for the caller. Indexes count from 1. A linear list keeps its values
// in items, a property list keeps key and value pairs in props.
const IMoaMmListVtbl* ListTable() {
  return Table(IMoaMmListVtbl{
      HOST_SERVICE_UNKNOWN(IMoaMmList),
      .NewList = [](IMoaMmList* self, HostValue* out) HOST_CALL -> HostResult {
        if (!out) return HOST_E_BAD_ARGUMENT;
        Node* n;
        *out = NewNode(H(self), HOST_VALUE_LIST, &n);
        return HOST_OK;
      },
      .Append = [](IMoaMmList* self, HostValue* list, const HostValue* item) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* l = ListNode(h, list, HOST_VALUE_LIST, "the append slot");
        if (!l || !h->Lookup(item, "the append slot")) return HOST_E_BAD_VALUE;
        // The list takes a reference of its own, so the caller still has to drop the one it holds.
        // Both values were looked up before, so a failure changes neither the list nor a count.
        h->AddRef(*item);
        l->items.push_back(*item);
        return HOST_OK;
      },
      .Count = [](IMoaMmList* self, const HostValue* list) HOST_CALL -> int32_t {
        Node* l = AnyListNode(H(self), list, "the count slot");
        // The error code comes back in place of the count, as this slot has no other way to report
        // it.
        if (!l) return HOST_E_BAD_VALUE;
        return static_cast<int32_t>(l->kind == HOST_VALUE_LIST ? l->items.size() : l->props.size());
      },
      .GetItem = [](IMoaMmList* self, const HostValue* list, int32_t index, HostValue* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* l = AnyListNode(h, list, "the item slot");
        if (!l) return HOST_E_BAD_VALUE;
        if (!out) return HOST_E_BAD_ARGUMENT;
        const size_t count = l->kind == HOST_VALUE_LIST ? l->items.size() : l->props.size();
        // With three items, indexes 1 to 3 are valid, 0 and 4 are refused, and index 1 reads
        // position 0. An empty list refuses all indexes.
        if (index < 1 || static_cast<size_t>(index) > count) return HOST_E_BAD_ARGUMENT;
        const HostValue& item =
            l->kind == HOST_VALUE_LIST ? l->items[static_cast<size_t>(index - 1)] : l->props[static_cast<size_t>(index - 1)].second;
        // The caller gets its own reference and has to drop it. For a property list the item is
        // the value of the pair; the key comes from GetPropAt.
        h->AddRef(item);
        *out = item;
        return HOST_OK;
      },
      .SetItem = [](IMoaMmList* self, HostValue* list, int32_t index, const HostValue* item) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* l = AnyListNode(h, list, "the set item slot");
        if (!l || !h->Lookup(item, "the set item slot")) return HOST_E_BAD_VALUE;
        const size_t count = l->kind == HOST_VALUE_LIST ? l->items.size() : l->props.size();
        // A linear list may be set one past its end, which appends: with three items, index 4 is
        // allowed and 5 is not. A property list stops at its count, since there would be no key
        // for a new pair.
        if (index < 1 || static_cast<size_t>(index) > count + (l->kind == HOST_VALUE_LIST ? 1 : 0))
          return HOST_E_BAD_ARGUMENT;
        h->AddRef(*item);
        // Only a linear list gets here with this index, because the check above stops a property
        // list, so items is the right place for the push.
        if (static_cast<size_t>(index) == count + 1) {
          l->items.push_back(*item);
          return HOST_OK;
        }
        HostValue& slot =
            l->kind == HOST_VALUE_LIST ? l->items[static_cast<size_t>(index - 1)] : l->props[static_cast<size_t>(index - 1)].second;
        // The new value was referenced before the old one is dropped. When both are the same value
        // the count goes up and down again and does not touch zero in between. The old value is
        // dropped last, when the list no longer refers to it.
        HostValue old = slot;
        slot = *item;
        h->DropValue(old);
        return HOST_OK;
      },
      .NewPropList = [](IMoaMmList* self, HostValue* out) HOST_CALL -> HostResult {
        if (!out) return HOST_E_BAD_ARGUMENT;
        Node* n;
        *out = NewNode(H(self), HOST_VALUE_PROPLIST, &n);
        return HOST_OK;
      },
      .AppendPair = [](IMoaMmList* self, HostValue* list, const HostValue* prop, const HostValue* value)
          HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* l = ListNode(h, list, HOST_VALUE_PROPLIST, "the append pair slot");
        if (!l || !h->Lookup(prop, "the append pair slot") || !h->Lookup(value, "the append pair slot"))
          return HOST_E_BAD_VALUE;
        // Key and value are both referenced, as the pair owns both. The key is not compared with
        // those present, so a list can hold a key twice, and the slots that search by property
        // then find the earlier pair.
        h->AddRef(*prop);
        h->AddRef(*value);
        l->props.emplace_back(*prop, *value);
        return HOST_OK;
      },
      .GetByProp = [](IMoaMmList* self, const HostValue* list, const HostValue* prop, HostValue* out)
          HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* l = ListNode(h, list, HOST_VALUE_PROPLIST, "the value by property slot");
        Node* p = h->Lookup(prop, "the value by property slot");
        if (!l || !p) return HOST_E_BAD_VALUE;
        if (!out) return HOST_E_BAD_ARGUMENT;
        // A linear search from the front, so the first pair with an equal key wins. SameKey needs
        // nodes, therefore each stored key is looked up again.
        for (auto& [k, v] : l->props) {
          if (!SameKey(h->Lookup(&k, "a property"), p)) continue;
          h->AddRef(v);
          *out = v;
          return HOST_OK;
        }
        return HOST_E_NOT_FOUND;
      },
      .SetByProp = [](IMoaMmList* self, HostValue* list, const HostValue* prop, const HostValue* value)
          HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* l = ListNode(h, list, HOST_VALUE_PROPLIST, "the set by property slot");
        Node* p = h->Lookup(prop, "the set by property slot");
        if (!l || !p || !h->Lookup(value, "the set by property slot")) return HOST_E_BAD_VALUE;
        // Replaces the value of a key that is already there and adds nothing: an unknown key gives
        // HOST_E_NOT_FOUND, and AppendPair is the way to insert. The key in the list stays, only
        // the value changes owner.
        for (auto& [k, v] : l->props) {
          if (!SameKey(h->Lookup(&k, "a property"), p)) continue;
          h->AddRef(*value);
          // The same order as in SetItem: reference the new value, store it, then drop the old
          // one, so setting a value to itself is harmless.
          HostValue old = v;
          v = *value;
          h->DropValue(old);
          return HOST_OK;
        }
        return HOST_E_NOT_FOUND;
      },
      .GetPropAt = [](IMoaMmList* self, const HostValue* list, int32_t index, HostValue* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* l = ListNode(h, list, HOST_VALUE_PROPLIST, "the property at index slot");
        if (!l) return HOST_E_BAD_VALUE;
        if (!out) return HOST_E_BAD_ARGUMENT;
        if (index < 1 || static_cast<size_t>(index) > l->props.size()) return HOST_E_BAD_ARGUMENT;
        const HostValue& k = l->props[static_cast<size_t>(index - 1)].first;
        // The key is referenced for the caller just as an item would be, and has to be dropped by
        // the caller.
        h->AddRef(k);
        *out = k;
        return HOST_OK;
      },
  });
}

// ---- value services -----------------------------------------------------------------

const IHostEightBytesVtbl* EightBytesTable() {
  return Table(IHostEightBytesVtbl{
      HOST_SERVICE_UNKNOWN(IHostEightBytes),
      .GetBytes = [](IHostEightBytes* self, const HostValue* v, uint8_t out[8]) HOST_CALL -> HostResult {
        // The bytes are copied out as they are, with no reading as a number and no change of byte
        // order. BytesValue is the reverse, so a round trip gives the same eight bytes.
        HOST_GET(n->kind == HOST_VALUE_EIGHT_BYTES, "the eight-byte slot")
        std::memcpy(out, n->bytes, 8);
        return HOST_OK;
      },
      .BytesValue = [](IHostEightBytes* self, const uint8_t bytes[8], HostValue* out) HOST_CALL -> HostResult {
        if (!out || !bytes) return HOST_E_BAD_ARGUMENT;
        Node* n;
        *out = NewNode(H(self), HOST_VALUE_EIGHT_BYTES, &n);
        std::memcpy(n->bytes, bytes, 8);
        return HOST_OK;
      },
  });
}

const IHostColorValueVtbl* ColorTable() {
  return Table(IHostColorValueVtbl{
      HOST_SERVICE_UNKNOWN(IHostColorValue),
      .GetColor = [](IHostColorValue* self, const HostValue* v, uint32_t* out) HOST_CALL -> HostResult {
        // The colour lies in w[0] as a signed number, and the casts here and in ColorValue keep
        // the bits. A colour with the top bit set is negative in the node and comes back whole.
        HOST_GET(n->kind == HOST_VALUE_COLOR, "the colour slot")
        *out = static_cast<uint32_t>(n->w[0]);
        return HOST_OK;
      },
      .ColorValue = [](IHostColorValue* self, uint32_t c, HostValue* out) HOST_CALL -> HostResult {
        if (!out) return HOST_E_BAD_ARGUMENT;
        Node* n;
        *out = NewNode(H(self), HOST_VALUE_COLOR, &n);
        n->w[0] = static_cast<int32_t>(c);
        return HOST_OK;
      },
      .Slot3 = nullptr,
      .PaletteColor = [](IHostColorValue* self, uint8_t index, uint32_t* out) HOST_CALL -> HostResult {
        // The index needs no range check, since a uint8_t ends at 255 and the palette is indexed
        // over 0 to 255. The slot of the same name in the services table takes an int32_t and has
        // to test it.
        if (!out) return HOST_E_BAD_ARGUMENT;
        *out = H(self)->palette[index];
        return HOST_OK;
      },
  });
}

const IHostHandleValueVtbl* HandleValueTable() {
  return Table(IHostHandleValueVtbl{
      HOST_SERVICE_UNKNOWN(IHostHandleValue),
      .Slot1 = nullptr,
      .ValueOfProperty = [](IHostHandleValue* self, const HostValue* prop, HostValue* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        if (!out) return HOST_E_BAD_ARGUMENT;
        // The result is the given value itself with one more reference, not a copy, so the caller
        // has two references to drop.
        if (!h->Lookup(prop, "the handle value slot")) return HOST_E_BAD_VALUE;
        h->AddRef(*prop);
        *out = *prop;
        return HOST_OK;
      },
  });
}

const IHostVectorValueVtbl* VectorTable() {
  return Table(IHostVectorValueVtbl{
      HOST_SERVICE_UNKNOWN(IHostVectorValue),
      .Slot1 = nullptr,
      .VectorValue = [](IHostVectorValue* self, const float xyz[3], HostValue* out) HOST_CALL -> HostResult {
        if (!out || !xyz) return HOST_E_BAD_ARGUMENT;
        Node* n;
        *out = NewNode(H(self), HOST_VALUE_VECTOR, &n);
        // Copies as many bytes as the node's vec holds, so xyz must point at three floats at
        // least.
        std::memcpy(n->vec, xyz, sizeof n->vec);
        return HOST_OK;
      },
      .BorrowFloats = [](IHostVectorValue* self, const HostValue* v, float** out) HOST_CALL -> HostResult {
        HOST_GET(n->kind == HOST_VALUE_VECTOR, "the borrow floats slot")
        ++n->borrows;
        *out = n->vec;
        return HOST_OK;
      },
      .ReturnFloats = [](IHostVectorValue* self, const HostValue* v, float* floats) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Node* n = h->Lookup(v, "the return floats slot");
        if (!n || n->kind != HOST_VALUE_VECTOR) return HOST_E_BAD_VALUE;
        // As with strings, only the lent pointer is taken back, and only while a loan is open.
        if (n->borrows <= 0 || floats != n->vec) {
          h->Fault("floats were given back that were not lent");
          return HOST_E_BAD_ARGUMENT;
        }
        --n->borrows;
        return HOST_OK;
      },
      .IsVector = [](IHostVectorValue* self, const HostValue* v) HOST_CALL -> int32_t {
        // An unknown value answers 0, the same as a value of another kind, because this slot
        // returns a yes or no and not an error.
        Node* n = H(self)->Lookup(v, "the is-vector slot");
        return n && n->kind == HOST_VALUE_VECTOR ? 1 : 0;
      },
  });
}

const IHostValueAccessVtbl* ValueAccessTable() {
  // Starting from a zeroed table leaves the slots that are not assigned below null, and Table then
  // points them at UnnamedSlot. The slots set here behave like those of the same name in
  // ValueTable.
  IHostValueAccessVtbl t{};
  t.QueryInterface = &ServiceQuery<IHostValueAccess>;
  t.AddRef = &ObjAddRef<IHostValueAccess>;
  t.Release = &ObjRelease<IHostValueAccess>;
  t.GetStringLength = [](IHostValueAccess* self, const HostValue* v, int32_t* out) HOST_CALL -> HostResult {
    HOST_GET(n->kind == HOST_VALUE_STRING, "the string length slot")
    *out = static_cast<int32_t>(n->s.size());
    return HOST_OK;
  };
  t.GetString = [](IHostValueAccess* self, const HostValue* v, char* buffer, int32_t size) HOST_CALL -> HostResult {
    HostImpl* h = H(self);
    Node* n = h->Lookup(v, "the string slot");
    if (!n || n->kind != HOST_VALUE_STRING) return HOST_E_BAD_VALUE;
    return CopyText(n->s, buffer, size);
  };
  t.IntegerValue = [](IHostValueAccess* self, int32_t i, HostValue* out) HOST_CALL -> HostResult {
    if (!out) return HOST_E_BAD_ARGUMENT;
    *out = H(self)->NewInt(i);
    return HOST_OK;
  };
  t.StringValue = [](IHostValueAccess* self, const char* text, HostValue* out) HOST_CALL -> HostResult {
    if (!out || !text) return HOST_E_BAD_ARGUMENT;
    *out = H(self)->NewString(text);
    return HOST_OK;
  };
  return Table(t);
}
#undef HOST_GET

// ---- IHostServices and IHostWindowing -----------------------------------------------


const IMoaUnknownVtbl* GenericTable() {
  // A table with nothing beyond the unknown slots, for objects that callers can only hold, query
  // and release. Registered images use it.
  return Table(IMoaUnknownVtbl{
      HOST_OWN_UNKNOWN(IMoaUnknown, IID_IMoaUnknown),
  });
}

const IHostServicesVtbl* ServicesTable() {
  return Table(IHostServicesVtbl{
      HOST_SERVICE_UNKNOWN(IHostServices),
      .Message = [](IHostServices* self, const char* text) HOST_CALL -> HostResult {
        if (!text) return HOST_E_BAD_ARGUMENT;
        // The text is recorded as a notice and the slot returns at once; nobody is asked anything.
        // Notices from the notifier go to the same record under another type word.
        H(self)->AddNotice(Notice{"message", text, ""});
        return HOST_OK;
      },
      .Slot2 = nullptr,
      .Slot3 = nullptr,
      .Slot4 = nullptr,
      .Slot5 = nullptr,
      .RegisterImage = [](IHostServices* self, const HostImageRecord* image, IMoaUnknown** outImage)
          HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        if (!outImage) return HOST_E_BAD_ARGUMENT;
        *outImage = nullptr;
        // *outImage is already null here, so each failure from now on leaves the caller with a
        // null pointer.
        if (!image || image->kind != 2 || !image->bitmapHeader || !image->bits) return HOST_E_BAD_ARGUMENT;
        // Only plain 24- and 32-bit sections of a sane size are images here.
        auto o = std::make_unique<ImageObject>();
        // Only the header is copied. Its fields are read from the copy with memcpy, because a byte
        // array need not be aligned for wider integers.
        std::memcpy(o->header, image->bitmapHeader, sizeof o->header);
        uint32_t size, compression;
        int32_t width, height;
        uint16_t planes, bitCount;
        // The offsets are those of a Windows BITMAPINFOHEADER: size at 0, width at 4, height at 8,
        // planes at 12, bits per pixel at 14 and compression at 16.
        std::memcpy(&size, o->header, 4);
        std::memcpy(&width, o->header + 4, 4);
        std::memcpy(&height, o->header + 8, 4);
        std::memcpy(&planes, o->header + 12, 2);
        std::memcpy(&bitCount, o->header + 14, 2);
        std::memcpy(&compression, o->header + 16, 4);
        // The header size must be 40, so later header versions are refused, and compression 0
        // means plain pixels. The bounds on width and height also keep the products below from
        // overflowing and make it possible to negate the height.
        if (size != 40 || planes != 1 || compression != 0 || (bitCount != 24 && bitCount != 32) || width <= 0 ||
            width > 65536 || height == 0 || height < -65536 || height > 65536)
          return HOST_E_BAD_ARGUMENT;
        // Rows are padded to a multiple of 4 bytes. A width of 3 at 24 bits is 72 bits, and (72 +
        // 31) / 32 * 4 gives 12 bytes, not 9.
        const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
        // A negative height marks a bitmap stored from the top row down. Its magnitude is the
        // number of rows; the sign stays in the header copy.
        o->pixelBytes = stride * static_cast<size_t>(height < 0 ? -height : height);
        // The pixels are not copied here. DrawImage reads them through this pointer, so the
        // caller's memory must stay valid, with at least pixelBytes bytes, for as long as the
        // image is drawn.
        o->bits = static_cast<const uint8_t*>(image->bits);
        o->vtbl = GenericTable();
        o->host = h;
        // The one reference belongs to the caller who registered the image. Once it is released,
        // DrawImage refuses the image.
        o->refs = 1;
        o->name = "host image";
        // Serials start at 1 in order of registration. Drawn images carry the serial, which tells
        // which registered image was used.
        o->serial = static_cast<int32_t>(h->images.size()) + 1;
        *outImage = reinterpret_cast<IMoaUnknown*>(o.get());
        h->images.push_back(std::move(o));
        return HOST_OK;
      },
      .Slot7 = nullptr,
      .PaletteColor = [](IHostServices* self, int32_t index, uint32_t* outColor) HOST_CALL -> HostResult {
        // The index is signed here, so both ends are tested before it reaches the palette.
        if (!outColor || index < 0 || index > 255) return HOST_E_BAD_ARGUMENT;
        *outColor = H(self)->palette[index];
        return HOST_OK;
      },
  });
}

namespace {
char theWindow;  // the host window is an opaque pointer to the Xtras
}

const IHostWindowingVtbl* WindowingTable() {
  return Table(IHostWindowingVtbl{
      HOST_SERVICE_UNKNOWN(IHostWindowing),
      .Slot1 = nullptr,
      .GetWindow = [](IHostWindowing*, void** outFirst, void** outWindow) HOST_CALL -> HostResult {
        if (outFirst) *outFirst = nullptr;
        // Only the address matters: it is a unique non-null pointer that the host does not read
        // through. Both outputs are optional.
        if (outWindow) *outWindow = &theWindow;
        return HOST_OK;
      },
      .Slot3 = nullptr,
      .OpenBracket = [](IHostWindowing* self, int32_t* outToken) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        if (!outToken) return HOST_E_BAD_ARGUMENT;
        *outToken = ++h->nextToken;
        h->brackets.push_back(*outToken);
        return HOST_OK;
      },
      .CloseBracket = [](IHostWindowing* self, int32_t token) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        // Brackets must close in reverse order: after opening A and then B, closing A first is a
        // fault. The stack stays as it was, so B and then A can still be closed properly.
        if (h->brackets.empty() || h->brackets.back() != token) {
          h->Fault("a host bracket was closed that was not the innermost open one");
          return HOST_E_BAD_ARGUMENT;
        }
        h->brackets.pop_back();
        return HOST_OK;
      },
  });
}

// ---- IHostHandles -------------------------------------------------------------------

HostHandle HostImpl::NewHandle(const uint8_t* data, size_t n) {
  // A handle is the address of its block. The block is allocated bare and entered in handles,
  // which is both the list of live handles and the test for a valid one; FreeHandle must end it.
  auto* b = new HandleBlock;
  b->bytes.assign(data, data + n);
  // Reserving a byte gives an empty block storage too, so Lock has a non-null pointer to return
  // for it and null keeps meaning failure.
  b->bytes.reserve(1);
  handles.insert(b);
  return b;
}

void HostImpl::FreeHandle(HandleBlock* b) {
  // The block leaves the set first, so it no longer counts as a live handle while its value is
  // dropped. The drop balances the reference that GetMedia took when it put a value into the
  // handle.
  handles.erase(b);
  DropValue(b->held);
  delete b;
}

HandleBlock* HostImpl::FindHandle(HostHandle h, const char* what) {
  auto* b = static_cast<HandleBlock*>(h);
  // The pointer is looked up in the set before anything is read through it, so a freed or foreign
  // handle leads to a fault entry and a null result and not to a read of dead memory.
  if (!handles.count(b)) {
    Fault(std::string("an unknown handle was passed to ") + what);
    return nullptr;
  }
  return b;
}

// Memory blocks for the Xtras. Alloc makes one, Lock gives its address and counts the lock, Unlock
// takes one lock back, and Free ends the block. Each slot passes its handle through FindHandle
// first.
const IHostHandlesVtbl* HandlesTable() {
  return Table(IHostHandlesVtbl{
      HOST_SERVICE_UNKNOWN(IHostHandles),
      .Alloc = [](IHostHandles* self, int32_t size) HOST_CALL -> HostHandle {
        // A negative size gives null. Size 0 is a valid request and yields a handle whose Size is
        // 0. New memory is filled with zeros.
        if (size < 0) return nullptr;
        std::vector<uint8_t> zero(static_cast<size_t>(size));
        return H(self)->NewHandle(zero.data(), zero.size());
      },
      .Slot2 = nullptr,
      .Free = [](IHostHandles* self, HostHandle handle) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        HandleBlock* b = h->FindHandle(handle, "the free handle slot");
        if (!b) return HOST_E_BAD_ARGUMENT;
        // Freeing a locked handle is recorded, but the block is freed all the same, and pointers
        // from Lock are void afterwards.
        if (b->locks) h->Fault("a locked handle was freed");
        h->FreeHandle(b);
        return HOST_OK;
      },
      .Size = [](IHostHandles* self, HostHandle handle) HOST_CALL -> int32_t {
        HandleBlock* b = H(self)->FindHandle(handle, "the handle size slot");
        // -1 marks an unknown handle, since 0 is the proper size of an empty one.
        return b ? static_cast<int32_t>(b->bytes.size()) : -1;
      },
      .Slot5 = nullptr,
      .Lock = [](IHostHandles* self, HostHandle handle) HOST_CALL -> void* {
        HandleBlock* b = H(self)->FindHandle(handle, "the lock slot");
        if (!b) return nullptr;
        // Locks are counted and need one Unlock each. Locking again returns the same address, as
        // the count does not move the bytes.
        ++b->locks;
        return b->bytes.data();
      },
      .Unlock = [](IHostHandles* self, HostHandle handle) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        HandleBlock* b = h->FindHandle(handle, "the unlock slot");
        if (!b) return HOST_E_BAD_ARGUMENT;
        // The count does not go below zero; a surplus unlock is an error and leaves the block
        // usable.
        if (b->locks <= 0) {
          h->Fault("a handle was unlocked more often than locked");
          return HOST_E_BAD_ARGUMENT;
        }
        --b->locks;
        return HOST_OK;
      },
  });
}

// ---- IMoaDrPlayer -------------------------------------------------------------------

namespace {

// The shared read of a property map, used by player, movie and members. The value stays in the map
// and the caller gets a reference of its own, to be dropped by the caller.
HostResult GetPropIn(HostImpl* h, std::map<HostSymbol, HostValue>& props, HostSymbol prop, HostValue* out) {
  if (!out) return HOST_E_BAD_ARGUMENT;
  auto it = props.find(prop);
  if (it == props.end()) return HOST_E_NOT_FOUND;
  h->AddRef(it->second);
  *out = it->second;
  return HOST_OK;
}

// The shared write of a property map. A new property is added and an existing one replaced; in
// both cases the map holds its own reference and the caller keeps its own.
HostResult SetPropIn(HostImpl* h, std::map<HostSymbol, HostValue>& props, HostSymbol prop, const HostValue* value) {
  if (prop <= 0 || !h->Lookup(value, "a property set")) return HOST_E_BAD_VALUE;
  h->AddRef(*value);
  auto it = props.find(prop);
  if (it != props.end()) {
    // The new value already has its reference when the old one is dropped, so writing back the
    // value that a property holds already does not free it.
    HostValue old = it->second;
    it->second = *value;
    h->DropValue(old);
  } else {
    props.emplace(prop, *value);
  }
  return HOST_OK;
}

}  // namespace

namespace {

// Arguments of an open request as the request log shows them.
std::string SymbolText(HostImpl* h, HostSymbol sym) {
  // A number without a name is printed as "#?" and the number, so that the log line can be written
  // before the request itself is judged.
  if (sym <= 0 || static_cast<size_t>(sym) >= h->symbolNames.size()) return "#?" + std::to_string(sym);
  return "#" + h->symbolNames[static_cast<size_t>(sym)];
}

std::string ValueText(HostImpl* h, const HostValue* v) {
  // An absent or unknown value is logged as a question mark. The value is only borrowed for
  // printing, so logging does not use up the caller's reference.
  if (!v || !h->Lookup(v, "a logged request")) return "?";
  return h->facade->Borrow(*v).Print();
}

std::string Quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

}  // namespace

const IMoaDrPlayerVtbl* PlayerTable() {
  return Table(IMoaDrPlayerVtbl{
      HOST_SERVICE_UNKNOWN(IMoaDrPlayer),
      .GetProp = [](IMoaDrPlayer* self, HostSymbol prop, HostValue* out) HOST_CALL -> HostResult {
        // GetProp and GetPlayerProp read the same map. The difference is that the numbered request
        // further down also leaves a line in the request log.
        return GetPropIn(H(self), H(self)->playerProps, prop, out);
      },
      .SetProp = [](IMoaDrPlayer* self, HostSymbol prop, const HostValue* value) HOST_CALL -> HostResult {
        return SetPropIn(H(self), H(self)->playerProps, prop, value);
      },
      .CallHandler = [](IMoaDrPlayer* self, HostSymbol handler, int32_t count, HostValue* args, HostValue* out)
          HOST_CALL -> HostResult { return H(self)->CallHandler(handler, count, args, out); },
      .GetActiveMovie = [](IMoaDrPlayer* self, IMoaDrMovie** out) HOST_CALL -> HostResult {
        if (!out) return HOST_E_BAD_ARGUMENT;
        HostImpl* h = H(self);
        // The movie is one object inside the host, so each call returns the same pointer with one
        // more reference for the caller.
        ++h->movie.refs;
        *out = reinterpret_cast<IMoaDrMovie*>(&h->movie);
        return HOST_OK;
      },
      .Slot5 = nullptr,
      .Slot6 = nullptr,
      .Slot7 = nullptr,
      .Slot8 = nullptr,
      .Slot9 = nullptr,
      .Slot10 = nullptr,
      .GetPlayerProp = [](IMoaDrPlayer* self, HostSymbol prop, HostValue* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        // The log line is written before the property is looked up, so requests for unknown
        // properties appear too.
        h->OpenRequest("IMoaDrPlayer 11 (" + SymbolText(h, prop) + ")");
        return GetPropIn(h, h->playerProps, prop, out);
      },
      .SetPlayerProp = [](IMoaDrPlayer* self, HostSymbol prop, const HostValue* value) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        h->OpenRequest("IMoaDrPlayer 12 (" + SymbolText(h, prop) + ", " + ValueText(h, value) + ")");
        return SetPropIn(h, h->playerProps, prop, value);
      },
  });
}

// ---- IMoaDrMovie --------------------------------------------------------------------

CastObject* HostImpl::CastIface(int32_t cast) {
  // One interface object for each cast number: asking twice gives the same pointer. The object
  // stores the number and not the address of the cast, because adding a cast can move the elements
  // of casts. References are left to GiveCast.
  for (auto& c : castIfaces)
    if (c->cast == cast) return c.get();
  auto c = std::make_unique<CastObject>();
  c->vtbl = CastTable();
  c->host = this;
  c->name = "IMoaDrCast";
  c->cast = cast;
  castIfaces.push_back(std::move(c));
  return castIfaces.back().get();
}

MemberObject* HostImpl::MemberIface(int32_t cast, int32_t member) {
  // As CastIface, keyed by cast and member number. The object outlives a deleted member: its slots
  // then answer HOST_E_NOT_FOUND, and they work again if a member with that number is created
  // later.
  for (auto& m : memberIfaces)
    if (m->cast == cast && m->member == member) return m.get();
  auto m = std::make_unique<MemberObject>();
  m->vtbl = MemberTable();
  m->host = this;
  m->name = "IMoaDrCastMem";
  m->cast = cast;
  m->member = member;
  memberIfaces.push_back(std::move(m));
  return memberIfaces.back().get();
}

Member* HostImpl::FindMember(int32_t cast, int32_t member) {
  // Casts are numbered from 1 and stored from 0, hence the cast - 1. A bad cast number and a
  // missing member both give null.
  if (cast < 1 || static_cast<size_t>(cast) > casts.size()) return nullptr;
  auto& members = casts[static_cast<size_t>(cast - 1)].members;
  auto it = members.find(member);
  return it == members.end() ? nullptr : &it->second;
}

namespace {

HostResult GiveCast(HostImpl* h, int32_t number, IMoaDrCast** out) {
  if (!out) return HOST_E_BAD_ARGUMENT;
  // The range has to be checked here, because CastIface would make an object for whatever number
  // it is given. GetCastByName relies on this as well: a name that is not found arrives as 0 and
  // is refused.
  if (number < 1 || static_cast<size_t>(number) > h->casts.size()) return HOST_E_NOT_FOUND;
  CastObject* c = h->CastIface(number);
  ++c->refs;
  *out = reinterpret_cast<IMoaDrCast*>(c);
  return HOST_OK;
}

// Gives the number of the first cast with the name, and 0 when there is none or the name is null.
// Zero is free for this because cast numbers start at 1.
int32_t CastByName(HostImpl* h, const char* name) {
  if (!name) return 0;
  for (size_t i = 0; i < h->casts.size(); ++i)
    if (SameName(h->casts[i].name, name)) return static_cast<int32_t>(i + 1);
  return 0;
}

HostResult GiveMember(HostImpl* h, int32_t cast, int32_t member, IMoaDrCastMem** out) {
  if (!out) return HOST_E_BAD_ARGUMENT;
  // The member must exist at this moment, as MemberIface itself does not look. Existence is tested
  // again on each later use of the interface.
  if (!h->FindMember(cast, member)) return HOST_E_NOT_FOUND;
  MemberObject* m = h->MemberIface(cast, member);
  ++m->refs;
  *out = reinterpret_cast<IMoaDrCastMem*>(m);
  return HOST_OK;
}

}  // namespace

const IMoaDrMovieVtbl* MovieTable() {
  return Table(IMoaDrMovieVtbl{
      HOST_SERVICE_UNKNOWN(IMoaDrMovie),
      .GetProp = [](IMoaDrMovie* self, HostSymbol prop, HostValue* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        // The movie stands on frame 1 until someone sets it.
        if (out && prop == h->Sym("frame") && !h->movieProps.count(prop)) {
          *out = h->NewInt(1);
          return HOST_OK;
        }
        return GetPropIn(h, h->movieProps, prop, out);
      },
      .SetProp = [](IMoaDrMovie* self, HostSymbol prop, const HostValue* value) HOST_CALL -> HostResult {
        return SetPropIn(H(self), H(self)->movieProps, prop, value);
      },
      .GetMedia = [](IMoaDrMovie*, HostMediaRecord*) HOST_CALL -> HostResult { return HOST_E_NOT_FOUND; },
      .SetMedia = [](IMoaDrMovie*, const HostMediaRecord*) HOST_CALL -> HostResult { return HOST_E_FAILED; },
      .AttachMedia = [](IMoaDrMovie*, HostMediaRecord*) HOST_CALL -> HostResult { return HOST_E_FAILED; },
      .CallHandler = [](IMoaDrMovie* self, HostSymbol handler, int32_t count, HostValue* args, HostValue* out)
          HOST_CALL -> HostResult { return H(self)->CallHandler(handler, count, args, out); },
      .GetCastCount = [](IMoaDrMovie* self, int32_t* out) HOST_CALL -> HostResult {
        if (!out) return HOST_E_BAD_ARGUMENT;
        *out = static_cast<int32_t>(H(self)->casts.size());
        return HOST_OK;
      },
      .GetCast = [](IMoaDrMovie* self, int32_t number, IMoaDrCast** out) HOST_CALL -> HostResult {
        return GiveCast(H(self), number, out);
      },
      .GetCastByName = [](IMoaDrMovie* self, const char* name, IMoaDrCast** out) HOST_CALL -> HostResult {
        return GiveCast(H(self), CastByName(H(self), name), out);
      },
      .Slot10 = nullptr,
      .CastNumberFrom = [](IMoaDrMovie* self, const char* text, int32_t flag, int32_t* out) HOST_CALL -> HostResult {
        // Numbered requests are logged with their arguments before those are checked. The flag has
        // no effect on the result here.
        H(self)->OpenRequest("IMoaDrMovie 11 (" + Quoted(text) + ", " + std::to_string(flag) + ")");
        if (!out) return HOST_E_BAD_ARGUMENT;
        const int32_t n = CastByName(H(self), text);
        if (!n) return HOST_E_NOT_FOUND;
        *out = n;
        return HOST_OK;
      },
      .CastNumberFrom2 = [](IMoaDrMovie* self, const char* text1, const char* text2, int32_t* out)
          HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrMovie 12 (" + Quoted(text1) + ", " + Quoted(text2) + ")");
        if (!out) return HOST_E_BAD_ARGUMENT;
        // Only the first text takes part in the search; the second appears in the log line alone.
        const int32_t n = CastByName(H(self), text1);
        if (!n) return HOST_E_NOT_FOUND;
        *out = n;
        return HOST_OK;
      },
      .Request13 = [](IMoaDrMovie* self, int32_t n) HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrMovie 13 (" + std::to_string(n) + ")");
        // Nothing is changed: the answer only says whether a cast with the number exists.
        return n >= 1 && static_cast<size_t>(n) <= H(self)->casts.size() ? HOST_OK : HOST_E_NOT_FOUND;
      },
      .MemberRefByName = [](IMoaDrMovie* self, const char* name, HostMemberRef* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        if (!name || !out) return HOST_E_BAD_ARGUMENT;
        // Casts are searched in order and members by ascending number within each, so of two
        // members with the same name the one in the lower cast, then with the lower number, is
        // found.
        for (size_t c = 0; c < h->casts.size(); ++c)
          for (auto& [n, m] : h->casts[c].members)
            if (SameName(m.name, name)) {
              *out = HostMemberRef{static_cast<int32_t>(c + 1), n};
              return HOST_OK;
            }
        return HOST_E_NOT_FOUND;
      },
      .GetMember = [](IMoaDrMovie* self, const HostMemberRef* ref, IMoaDrCastMem** out) HOST_CALL -> HostResult {
        if (!ref) return HOST_E_BAD_ARGUMENT;
        return GiveMember(H(self), ref->cast, ref->member, out);
      },
      .Slot16 = nullptr,
      .Slot17 = nullptr,
      .Slot18 = nullptr,
      .NumberOfName = [](IMoaDrMovie* self, const char* name, int32_t* out) HOST_CALL -> HostResult {
        // The frame of a label, letter case ignored.
        if (!name || !out) return HOST_E_BAD_ARGUMENT;
        for (auto& [frame, label] : H(self)->frameLabels)
          if (SameName(label, name)) {
            *out = frame;
            return HOST_OK;
          }
        return HOST_E_NOT_FOUND;
      },
      .NameOfNumber = [](IMoaDrMovie* self, int32_t frame, char* buffer, int32_t size) HOST_CALL -> HostResult {
        // The label of a frame; a frame without one has an empty label.
        auto it = H(self)->frameLabels.find(frame);
        // A missing label is a success with an empty text, so the result code does not tell
        // whether the frame has a label.
        return CopyText(it == H(self)->frameLabels.end() ? std::string() : it->second, buffer, size);
      },
      .Slot21 = nullptr,
      .Slot22 = nullptr,
      .Slot23 = nullptr,
      .CallHandlerOn = [](IMoaDrMovie* self, int32_t a, int32_t b, int32_t count, HostValue* args, HostValue* out,
                          int32_t* outWord) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        if (count < 0 || (count > 0 && !args)) return HOST_E_BAD_ARGUMENT;
        // No handler runs here. The call is written down with its arguments as printed text, and
        // the two numbers become part of the recorded name.
        HandlerCall call{"handler on " + std::to_string(a) + " " + std::to_string(b), {}};
        for (int32_t i = 0; i < count; ++i) {
          // One unknown argument ends the slot before the record is added, so a recorded call has
          // all its arguments.
          if (!h->Lookup(&args[i], "a handler call")) return HOST_E_BAD_VALUE;
          call.args.push_back(h->facade->Borrow(args[i]).Print());
        }
        h->handlerCalls.push_back(std::move(call));
        // The caller always gets an empty value and the word 0, as there is no handler whose
        // result could be passed on.
        if (out) *out = HostValue{};
        if (outWord) *outWord = 0;
        return HOST_OK;
      },
  });
}

const IHostMovieExtrasVtbl* MovieExtrasTable() {
  IHostMovieExtrasVtbl t{};
  t.QueryInterface = &ServiceQuery<IHostMovieExtras>;
  t.AddRef = &ObjAddRef<IHostMovieExtras>;
  t.Release = &ObjRelease<IHostMovieExtras>;
  t.Request27 = [](IHostMovieExtras* self, int32_t a, int32_t b) HOST_CALL -> HostResult {
    H(self)->OpenRequest("IHostMovieExtras 27 (" + std::to_string(a) + ", " + std::to_string(b) + ")");
    return HOST_OK;
  };
  return Table(t);
}

// ---- IMoaDrCast ---------------------------------------------------------------------
// Counts of slots 4 to 9: 4 members in use, 5 (n) the n-th member number in use, 6 the
// first member number in use, 7 the first free member number, 8 (n) the first free
// member number from n, 9 the last member number in use; 0 where there is none.

namespace {

// Resolves the interface to its cast on each call. The stored number is the only link, so a
// pointer to the cast is not kept from one call to the next.
Cast* CastOf(void* self) {
  auto* c = static_cast<CastObject*>(O(self));
  HostImpl* h = c->host;
  if (c->cast < 1 || static_cast<size_t>(c->cast) > h->casts.size()) return nullptr;
  return &h->casts[static_cast<size_t>(c->cast - 1)];
}

// Searches upwards for the first number without a member. With members 1, 2 and 4, starting from 1
// gives 3, starting from 4 gives 5, and a start below 1 is treated as 1.
int32_t FreeFrom(const Cast& c, int32_t from) {
  int32_t n = from < 1 ? 1 : from;
  while (c.members.count(n)) ++n;
  return n;
}

}  // namespace

// The slots work on the cast whose number the object carries. Members live in a map ordered by
// number, which is what the slots for the first, last and n-th member rest on. The numbered slots
// log themselves before checking their arguments.
const IMoaDrCastVtbl* CastTable() {
  return Table(IMoaDrCastVtbl{
      HOST_OWN_UNKNOWN(IMoaDrCast, IID_IMoaDrCast),
      .GetProp = [](IMoaDrCast* self, HostSymbol prop, HostValue* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Cast* c = CastOf(self);
        if (!c || !out) return HOST_E_BAD_ARGUMENT;
        // A cast has just these two properties. Both are made fresh from the cast's own data, so
        // the caller owns the value it gets.
        if (prop == h->Sym("name")) {
          *out = h->NewString(c->name);
          return HOST_OK;
        }
        if (prop == h->Sym("number")) {
          *out = h->NewInt(static_cast<CastObject*>(O(self))->cast);
          return HOST_OK;
        }
        return HOST_E_NOT_FOUND;
      },
      .SetProp = [](IMoaDrCast* self, HostSymbol prop, const HostValue* value) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Cast* c = CastOf(self);
        Node* n = h->Lookup(value, "a cast property");
        if (!c || !n) return HOST_E_BAD_VALUE;
        // The name is the only property that can be set, and only to a string. The text is copied,
        // so no reference to the value is kept.
        if (prop != h->Sym("name")) return HOST_E_NOT_FOUND;
        if (n->kind != HOST_VALUE_STRING) return HOST_E_BAD_VALUE;
        c->name = n->s;
        return HOST_OK;
      },
      .GetCastNumber = [](IMoaDrCast* self, IMoaDrMovie*, int32_t* out) HOST_CALL -> HostResult {
        if (!out || !CastOf(self)) return HOST_E_BAD_ARGUMENT;
        *out = static_cast<CastObject*>(O(self))->cast;
        return HOST_OK;
      },
      .Query4 = [](IMoaDrCast* self, int32_t* out) HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrCast 4");
        Cast* c = CastOf(self);
        if (!c || !out) return HOST_E_BAD_ARGUMENT;
        *out = static_cast<int32_t>(c->members.size());
        return HOST_OK;
      },
      .Query5 = [](IMoaDrCast* self, int32_t n, int32_t* out) HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrCast 5 (" + std::to_string(n) + ")");
        Cast* c = CastOf(self);
        if (!c || !out || n < 1 || static_cast<size_t>(n) > c->members.size()) return HOST_E_BAD_ARGUMENT;
        auto it = c->members.begin();
        // Steps through the map in ascending order, so with members 2, 5 and 9 the second is 5.
        // The check above keeps n within the size, so the iterator does not reach the end.
        std::advance(it, n - 1);
        *out = it->first;
        return HOST_OK;
      },
      .Query6 = [](IMoaDrCast* self, int32_t* out) HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrCast 6");
        Cast* c = CastOf(self);
        if (!c || !out) return HOST_E_BAD_ARGUMENT;
        *out = c->members.empty() ? 0 : c->members.begin()->first;
        return HOST_OK;
      },
      .Query7 = [](IMoaDrCast* self, int32_t* out) HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrCast 7");
        Cast* c = CastOf(self);
        if (!c || !out) return HOST_E_BAD_ARGUMENT;
        *out = FreeFrom(*c, 1);
        return HOST_OK;
      },
      .NextFreeMember = [](IMoaDrCast* self, int32_t from, int32_t* out) HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrCast 8 (" + std::to_string(from) + ")");
        Cast* c = CastOf(self);
        if (!c || !out) return HOST_E_BAD_ARGUMENT;
        *out = FreeFrom(*c, from);
        return HOST_OK;
      },
      .Query9 = [](IMoaDrCast* self, int32_t* out) HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrCast 9");
        Cast* c = CastOf(self);
        if (!c || !out) return HOST_E_BAD_ARGUMENT;
        *out = c->members.empty() ? 0 : c->members.rbegin()->first;
        return HOST_OK;
      },
      .MemberNumberByName = [](IMoaDrCast* self, const char* name, int32_t* out) HOST_CALL -> HostResult {
        Cast* c = CastOf(self);
        if (!c || !out || !name) return HOST_E_BAD_ARGUMENT;
        for (auto& [n, m] : c->members)
          if (SameName(m.name, name)) {
            *out = n;
            return HOST_OK;
          }
        return HOST_E_NOT_FOUND;
      },
      .GetMember = [](IMoaDrCast* self, int32_t number, IMoaDrCastMem** out) HOST_CALL -> HostResult {
        // The number of this cast is joined to the member number, and GiveMember does the rest,
        // the same way as the movie's slot.
        return GiveMember(H(self), static_cast<CastObject*>(O(self))->cast, number, out);
      },
      .CreateMember = [](IMoaDrCast* self, int32_t number, HostSymbol type) HOST_CALL -> HostResult {
        Cast* c = CastOf(self);
        if (!c || number < 1 || type <= 0) return HOST_E_BAD_ARGUMENT;
        // An occupied number is refused and the member there is not touched; otherwise the line
        // below would change its type. NextFreeMember gives a number that passes this test.
        if (c->members.count(number)) return HOST_E_FAILED;
        c->members[number].type = type;
        return HOST_OK;
      },
      .DeleteMember = [](IMoaDrCast* self, int32_t number) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Cast* c = CastOf(self);
        if (!c) return HOST_E_BAD_ARGUMENT;
        auto it = c->members.find(number);
        if (it == c->members.end()) return HOST_E_NOT_FOUND;
        // The member's property map owns a reference to each value, and erasing the map alone
        // would not drop them. Media are plain bytes and go with the member.
        for (auto& [k, v] : it->second.props) h->DropValue(v);
        c->members.erase(it);
        return HOST_OK;
      },
      .Request14 = [](IMoaDrCast* self, int32_t a, IMoaDrCast* other, int32_t b) HOST_CALL -> HostResult {
        // Copies member a of this cast to member b of the other cast.
        HostImpl* h = H(self);
        h->OpenRequest("IMoaDrCast 14 (" + std::to_string(a) + ", cast " +
                       (other ? std::to_string(static_cast<CastObject*>(O(other))->cast) : std::string("null")) + ", " +
                       std::to_string(b) + ")");
        Cast* from = CastOf(self);
        Cast* to = other ? CastOf(other) : nullptr;
        if (!from || !to || b < 1) return HOST_E_BAD_ARGUMENT;
        auto it = from->members.find(a);
        if (it == from->members.end()) return HOST_E_NOT_FOUND;
        // An occupied target is refused, which also covers copying a member onto itself.
        if (to->members.count(b)) return HOST_E_FAILED;
        // The copy shares its property values with the original, so each one gets a second
        // reference. Without it, deleting one member would drop values that the other still holds.
        // The media bytes are copied in full.
        Member copy = it->second;
        for (auto& [k, v] : copy.props) h->AddRef(v);
        to->members[b] = std::move(copy);
        return HOST_OK;
      },
      .Request15 = [](IMoaDrCast* self, const char* text) HOST_CALL -> HostResult {
        H(self)->OpenRequest("IMoaDrCast 15 (" + Quoted(text) + ")");
        return text ? HOST_OK : HOST_E_BAD_ARGUMENT;
      },
  });
}

// ---- IMoaDrCastMem ------------------------------------------------------------------

namespace {

// Finds the member anew on each call, and gives null once it has been deleted. The slots must test
// for that before anything else.
Member* MemberOf(void* self) {
  auto* m = static_cast<MemberObject*>(O(self));
  return m->host->FindMember(m->cast, m->member);
}

}  // namespace

const IMoaDrCastMemVtbl* MemberTable() {
  return Table(IMoaDrCastMemVtbl{
      HOST_OWN_UNKNOWN(IMoaDrCastMem, IID_IMoaDrCastMem),
      .GetProp = [](IMoaDrCastMem* self, HostSymbol prop, HostValue* out) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Member* m = MemberOf(self);
        if (!m) return HOST_E_NOT_FOUND;
        if (!out) return HOST_E_BAD_ARGUMENT;
        // Name, type and number come from the member itself and are answered before the property
        // map is asked.
        if (prop == h->Sym("name")) {
          *out = h->NewString(m->name);
          return HOST_OK;
        }
        if (prop == h->Sym("type")) {
          *out = h->NewSymbol(m->type);
          return HOST_OK;
        }
        if (prop == h->Sym("number")) {
          *out = h->NewInt(static_cast<MemberObject*>(O(self))->member);
          return HOST_OK;
        }
        return GetPropIn(h, m->props, prop, out);
      },
      .SetProp = [](IMoaDrCastMem* self, HostSymbol prop, const HostValue* value) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Member* m = MemberOf(self);
        if (!m) return HOST_E_NOT_FOUND;
        // The name is kept as text in the member and not as a value in the map, so that the
        // searches by name can compare it directly.
        if (prop == h->Sym("name")) {
          Node* n = h->Lookup(value, "a member name");
          if (!n || n->kind != HOST_VALUE_STRING) return HOST_E_BAD_VALUE;
          m->name = n->s;
          return HOST_OK;
        }
        return SetPropIn(h, m->props, prop, value);
      },
      .GetMedia = [](IMoaDrCastMem* self, HostMediaRecord* media) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Member* m = MemberOf(self);
        if (!m) return HOST_E_NOT_FOUND;
        if (!media) return HOST_E_BAD_ARGUMENT;
        auto it = m->media.find(media->label);
        if (it == m->media.end()) {
          // No media of that label, but a property of that name: a handle of its value.
          auto p = m->props.find(media->label);
          // This way is open only to the moaHandle format. The handle's bytes are those of the
          // HostValue itself, so a caller who locks it finds the value there.
          if (p == m->props.end() || media->format != h->Sym("moaHandle")) return HOST_E_NOT_FOUND;
          media->data = h->NewHandle(reinterpret_cast<const uint8_t*>(&p->second), sizeof(HostValue));
          // The handle gets its own reference, kept in held, so the value lives on even if the
          // property is changed meanwhile. FreeHandle gives the reference back.
          h->AddRef(p->second);
          static_cast<HandleBlock*>(media->data)->held = p->second;
          return HOST_OK;
        }
        // A label has one format. Asking for another is an error, as media are not converted.
        if (it->second.first != media->format) return HOST_E_BAD_VALUE;
        // A copy in a new handle that the caller frees.
        media->data = h->NewHandle(it->second.second.data(), it->second.second.size());
        return HOST_OK;
      },
      .SetMedia = [](IMoaDrCastMem* self, const HostMediaRecord* media) HOST_CALL -> HostResult {
        HostImpl* h = H(self);
        Member* m = MemberOf(self);
        if (!m) return HOST_E_NOT_FOUND;
        if (!media || media->label <= 0) return HOST_E_BAD_ARGUMENT;
        HandleBlock* b = h->FindHandle(media->data, "the set media slot");
        if (!b) return HOST_E_BAD_ARGUMENT;
        // A first word other than 0 in held marks a handle that carries a value, as GetMedia makes
        // them. Such a handle sets the property of that name; all others store their bytes as
        // media under the label.
        if (b->held.w[0]) return SetPropIn(h, m->props, media->label, &b->held);
        // The bytes are copied and earlier media of the label replaced. The caller still owns the
        // handle and has to free it.
        m->media[media->label] = {media->format, b->bytes};
        return HOST_OK;
      },
      .AttachMedia = [](IMoaDrCastMem* self, HostMediaRecord* media) HOST_CALL -> HostResult {
        // As set media, but the member takes the handle over.
        HostImpl* h = H(self);
        Member* m = MemberOf(self);
        if (!m) return HOST_E_NOT_FOUND;
        if (!media || media->label <= 0) return HOST_E_BAD_ARGUMENT;
        HandleBlock* b = h->FindHandle(media->data, "the attach media slot");
        if (!b) return HOST_E_BAD_ARGUMENT;
        if (b->held.w[0]) {
          // SetPropIn takes a reference for the member, and freeing the handle below drops the one
          // in held, so the count comes out even. If setting fails, the handle is kept and remains
          // the caller's to free.
          HostResult r = SetPropIn(h, m->props, media->label, &b->held);
          if (r != HOST_OK) return r;
        } else {
          // The bytes are moved and not copied, which is allowed because the block is freed right
          // after.
          m->media[media->label] = {media->format, std::move(b->bytes)};
        }
        h->FreeHandle(b);
        // The record no longer names the handle, so the caller cannot free it a second time by way
        // of this record.
        media->data = nullptr;
        return HOST_OK;
      },
  });
}

// ---- IMoaStream ---------------------------------------------------------------------

const IMoaStreamVtbl* StreamTable() {
  return Table(IMoaStreamVtbl{
      HOST_OWN_UNKNOWN(IMoaStream, IID_IMoaStream),
      .Open = [](IMoaStream* self, int32_t mode, int32_t flags) HOST_CALL -> HostResult {
        auto* s = static_cast<StreamObject*>(O(self));
        // Each attempt is recorded with its mode and flags, even one that is refused, and
        // StreamOpens returns the list.
        s->opens.emplace_back(mode, flags);
        if (s->refuseOpen) return HOST_E_FAILED;
        if (mode != HOST_STREAM_READ && mode != HOST_STREAM_WRITE) return HOST_E_BAD_ARGUMENT;
        s->mode = mode;
        // Opening starts at the beginning, and opening for writing also empties the stream. A read
        // after a write therefore needs another open to go back to position 0.
        s->pos = 0;
        if (mode == HOST_STREAM_WRITE) s->bytes.clear();
        return HOST_OK;
      },
      .Close = [](IMoaStream* self) HOST_CALL -> HostResult {
        static_cast<StreamObject*>(O(self))->mode = -1;
        return HOST_OK;
      },
      .Read = [](IMoaStream* self, void* buffer, int32_t count, int32_t* outCount) HOST_CALL -> HostResult {
        auto* s = static_cast<StreamObject*>(O(self));
        if (outCount) *outCount = 0;
        if (count < 0 || (count > 0 && !buffer) || s->mode == HOST_STREAM_WRITE) return HOST_E_BAD_ARGUMENT;
        // Reads are all or nothing: with 10 bytes and the position at 8, asking for 4 fails,
        // copies nothing and leaves the position at 8. The subtraction cannot wrap, because
        // reading and writing keep pos at or below the size.
        if (static_cast<size_t>(count) > s->bytes.size() - s->pos) return HOST_E_FAILED;
        if (count) std::memcpy(buffer, s->bytes.data() + s->pos, static_cast<size_t>(count));
        s->pos += static_cast<size_t>(count);
        if (outCount) *outCount = count;
        return HOST_OK;
      },
      .Slot4 = nullptr,
      .Write = [](IMoaStream* self, const void* buffer, int32_t count, int32_t* outCount) HOST_CALL -> HostResult {
        auto* s = static_cast<StreamObject*>(O(self));
        if (outCount) *outCount = 0;
        if (count < 0 || (count > 0 && !buffer) || s->mode == HOST_STREAM_READ) return HOST_E_BAD_ARGUMENT;
        // The limit applies to the end position and not to one write. With a limit of 8 and the
        // position at 6, writing 3 bytes fails as a whole, with nothing stored and a count of 0.
        if (s->pos + static_cast<size_t>(count) > s->writeLimit) return HOST_E_FAILED;
        const auto* b = static_cast<const uint8_t*>(buffer);
        // The stream only grows here. A write that ends inside the present bytes overwrites them
        // and keeps the rest.
        if (s->pos + static_cast<size_t>(count) > s->bytes.size()) s->bytes.resize(s->pos + static_cast<size_t>(count));
        if (count) std::memcpy(s->bytes.data() + s->pos, b, static_cast<size_t>(count));
        s->pos += static_cast<size_t>(count);
        if (outCount) *outCount = count;
        return HOST_OK;
      },
  });
}

// ---- asset and sprite callbacks, graphics contexts -----------------------------------

namespace {

// The position in this array is also the index into the faces of a callback, so both must have the
// same order and length.
const HostGuid* const kCallbackFaceIds[4] = {&IID_IHostAssetCallback, &IID_IHostAssetCallbackAlt,
                                             &IID_IHostSpriteCallback, &IID_IHostSpriteCallbackAlt};

// Declared ahead because the query makes faces that need this table, while the table's own query
// slot calls QueryCallback.
const IHostAssetCallbackVtbl* CallbackFaceTable();

// A query on the callback or on one of its faces: the unknown identifier gives the
// callback itself, each callback identifier its own face.
HostResult QueryCallback(CallbackObject* c, const HostGuid* iid, void** out) {
  if (!iid || !out) return HOST_E_BAD_ARGUMENT;
  *out = nullptr;
  // Asking a face for the unknown interface leads back to the owning callback, so all faces share
  // one identity.
  if (SameGuid(*iid, IID_IMoaUnknown)) {
    ++c->refs;
    *out = c;
    return HOST_OK;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (!SameGuid(*iid, *kCallbackFaceIds[i])) continue;
    // A face is made on the first query for its identifier and reused afterwards, so the pointer
    // stays the same. It belongs to the callback, which it knows through a plain back pointer.
    auto& face = c->faces[i];
    if (!face) {
      face = std::make_unique<CallbackFace>();
      face->vtbl = CallbackFaceTable();
      face->host = c->host;
      face->name = "queried host callback";
      face->owner = c;
    }
    // The reference is counted on the face and not on the callback, so a surplus release is
    // reported for the face that got it.
    ++face->refs;
    *out = face.get();
    return HOST_OK;
  }
  return HOST_E_BAD_INTERFACE;
}

const IHostAssetCallbackVtbl* CallbackFaceTable() {
  // The tag 1 keeps this table apart from AssetCallbackTable, which has the same type. With one
  // tag for both, the first table built would serve both, and self would be cast to the wrong
  // object type.
  return Table<1>(IHostAssetCallbackVtbl{
      .QueryInterface = [](IHostAssetCallback* self, const HostGuid* iid, void** out) HOST_CALL -> HostResult {
        return QueryCallback(static_cast<CallbackFace*>(O(self))->owner, iid, out);
      },
      .AddRef = &ObjAddRef<IHostAssetCallback>,
      .Release = &ObjRelease<IHostAssetCallback>,
      .Slot1 = nullptr,
      .Slot2 = nullptr,
      .Slot3 = nullptr,
      .SizeChanged = [](IHostAssetCallback* self) HOST_CALL -> HostResult {
        // Counted on the face, apart from the callback's own counter, so the host can tell whether
        // a caller used the pointer it was given or one it queried.
        ++static_cast<CallbackFace*>(O(self))->sizeChanged;
        return HOST_OK;
      },
  });
}

}  // namespace

const IHostAssetCallbackVtbl* AssetCallbackTable() {
  return Table(IHostAssetCallbackVtbl{
      .QueryInterface = [](IHostAssetCallback* self, const HostGuid* iid, void** out) HOST_CALL -> HostResult {
        // Here self is the callback itself, whereas in the table of the faces it is a face that
        // first has to find its owner.
        return QueryCallback(static_cast<CallbackObject*>(O(self)), iid, out);
      },
      .AddRef = &ObjAddRef<IHostAssetCallback>,
      .Release = &ObjRelease<IHostAssetCallback>,
      .Slot1 = nullptr,
      .Slot2 = nullptr,
      .Slot3 = nullptr,
      .SizeChanged = [](IHostAssetCallback* self) HOST_CALL -> HostResult {
        ++static_cast<CallbackObject*>(O(self))->sizeChanged;
        return HOST_OK;
      },
  });
}

const IHostGraphicsContextVtbl* GraphicsTable() {
  // The identifier given is the unknown one, so a graphics context answers no other query.
  return Table(IHostGraphicsContextVtbl{
      HOST_OWN_UNKNOWN(IHostGraphicsContext, IID_IMoaUnknown),
      .Slot1 = nullptr,
      .Slot2 = nullptr,
      .GetInfo = [](IHostGraphicsContext* self, HostGraphicsInfo* out) HOST_CALL -> HostResult {
        auto* g = static_cast<GraphicsObject*>(O(self));
        if (!out) return HOST_E_BAD_ARGUMENT;
        *out = HostGraphicsInfo{1, g->deviceContext, g->ink, {0, 0}};
        return HOST_OK;
      },
      .Slot4 = nullptr,
      .DrawImage = [](IHostGraphicsContext* self, IMoaUnknown* image, const HostSpriteDrawRecord* draw,
                      const HostRect* rect, int32_t ink, int32_t fore, int32_t back) HOST_CALL -> HostResult {
        if (!image || !rect) return HOST_E_BAD_ARGUMENT;
        auto* g = static_cast<GraphicsObject*>(O(self));
        ImageObject* img = nullptr;
        // The pointer is compared with the registered images before it is used, so a foreign
        // pointer is not read through. Released images remain in the list, and their count of 0
        // shows that they are no longer valid.
        for (auto& i : g->host->images)
          if (reinterpret_cast<IMoaUnknown*>(i.get()) == image) img = i.get();
        if (!img || img->refs <= 0) {
          g->host->Fault("graphics slot 5 given an image that is not a live host image");
          return HOST_E_BAD_ARGUMENT;
        }
        DrawnImage d;
        d.image = img->serial;
        // The record takes header and pixels at the moment of drawing, so it keeps what was drawn
        // even if the caller changes or frees the pixels afterwards.
        d.dib.assign(img->header, img->header + sizeof img->header);
        d.dib.insert(d.dib.end(), img->bits, img->bits + img->pixelBytes);
        d.area = *rect;
        // The sprite record is optional; without it the rectangle in the drawn image keeps its
        // initial value.
        if (draw) d.spriteRect = draw->rect;
        d.ink = ink;
        d.fore = fore;
        d.back = back;
        g->drawn.push_back(std::move(d));
        ++g->draws;
        return HOST_OK;
      },
  });
}

const IHostSpriteNoticeVtbl* SpriteNoticeTable() {
  return Table(IHostSpriteNoticeVtbl{
      .QueryInterface = [](IHostSpriteNotice* self, const HostGuid* iid, void** out) HOST_CALL -> HostResult {
        return OwnQuery(self, iid, out, IID_IMoaUnknown);
      },
      .AddRef = &ObjAddRef<IHostSpriteNotice>,
      .Release = &ObjRelease<IHostSpriteNotice>,
      .Notice = [](IHostSpriteNotice* self, int32_t a) HOST_CALL -> HostResult {
        // The words are kept in the order they arrive, and SpriteNoticeWords returns a copy of
        // them.
        static_cast<NoticeObject*>(O(self))->words.push_back(a);
        return HOST_OK;
      },
  });
}

IMoaUnknown* Host::NewCallback() {
  auto c = std::make_unique<CallbackObject>();
  c->vtbl = AssetCallbackTable();
  c->host = impl_.get();
  c->name = "host callback";
  // The one reference is the caller's. The host owns the object, so the pointer stays usable for
  // the counting functions after its release.
  c->refs = 1;
  impl_->callbacks.push_back(std::move(c));
  return reinterpret_cast<IMoaUnknown*>(impl_->callbacks.back().get());
}

int32_t Host::SizeChangedCount(IMoaUnknown* callback) const {
  // The pointer serves as a key only, and one that this host did not make raises an error. Calls
  // made on queried faces are not included; QueriedSizeChangedCount adds those.
  for (auto& c : impl_->callbacks)
    if (reinterpret_cast<IMoaUnknown*>(c.get()) == callback) return c->sizeChanged;
  throw HostError("not a callback of this host");
}

int32_t Host::QueriedSizeChangedCount(IMoaUnknown* callback) const {
  for (auto& c : impl_->callbacks) {
    if (reinterpret_cast<IMoaUnknown*>(c.get()) != callback) continue;
    int32_t n = 0;
    // Faces that nobody queried are still null and are passed over. The sum covers all four
    // identifiers and does not tell them apart.
    for (auto& f : c->faces)
      if (f) n += f->sizeChanged;
    return n;
  }
  throw HostError("not a callback of this host");
}

IHostGraphicsContext* Host::NewGraphicsContext(void* deviceContext, int32_t ink) {
  auto g = std::make_unique<GraphicsObject>();
  g->vtbl = GraphicsTable();
  g->host = impl_.get();
  g->name = "graphics context";
  g->refs = 1;
  g->deviceContext = deviceContext;
  g->ink = ink;
  impl_->graphics.push_back(std::move(g));
  // The host keeps the context, and with it the record of its drawings, even after the caller's
  // release.
  return reinterpret_cast<IHostGraphicsContext*>(impl_->graphics.back().get());
}

int32_t Host::DrawImageCount(IHostGraphicsContext* context) const {
  for (auto& g : impl_->graphics)
    if (reinterpret_cast<IHostGraphicsContext*>(g.get()) == context) return g->draws;
  throw HostError("not a graphics context of this host");
}

// Returns a reference to the live record, not a copy: further drawing on the context adds to it
// and can void pointers to its elements.
const std::vector<DrawnImage>& Host::DrawnImages(IHostGraphicsContext* context) const {
  for (auto& g : impl_->graphics)
    if (reinterpret_cast<IHostGraphicsContext*>(g.get()) == context) return g->drawn;
  throw HostError("not a graphics context of this host");
}

// Counts images whether or not they are still referenced; LiveImages counts just those with a
// reference left, so the difference shows how many were released.
int32_t Host::RegisteredImages() const { return static_cast<int32_t>(impl_->images.size()); }

int32_t Host::LiveImages() const {
  int32_t n = 0;
  for (auto& i : impl_->images) n += i->refs > 0 ? 1 : 0;
  return n;
}

IMoaUnknown* Host::NewSpriteNotice() {
  auto o = std::make_unique<NoticeObject>();
  o->vtbl = SpriteNoticeTable();
  o->host = impl_.get();
  o->name = "sprite notice";
  o->refs = 1;
  impl_->spriteNotices.push_back(std::move(o));
  return reinterpret_cast<IMoaUnknown*>(impl_->spriteNotices.back().get());
}

std::vector<int32_t> Host::SpriteNoticeWords(IMoaUnknown* notice) const {
  for (auto& o : impl_->spriteNotices)
    if (reinterpret_cast<IMoaUnknown*>(o.get()) == notice) return o->words;
  throw HostError("not a sprite notice of this host");
}

std::vector<uint8_t> DrawnImage::BmpFile() const {
  // A BMP file is a 14-byte file header followed by the bitmap header and the pixels, which dib
  // already holds in that order. A 3 by 1 image at 24 bits has 12 pixel bytes and makes a file of
  // 14 + 40 + 12 = 66 bytes.
  std::vector<uint8_t> f(14 + dib.size(), 0);
  const uint32_t size = static_cast<uint32_t>(f.size()), offset = 14 + 40;
  f[0] = 'B';
  f[1] = 'M';
  // The file size goes to offset 2 and the start of the pixels, 54, to offset 10; the reserved
  // bytes between them stay zero. The numbers are copied as they lie in memory, which gives the
  // format's byte order on a little-endian machine.
  std::memcpy(&f[2], &size, 4);
  std::memcpy(&f[10], &offset, 4);
  if (!dib.empty()) std::memcpy(&f[14], dib.data(), dib.size());
  return f;
}

// ---- Host facade parts that need the tables ------------------------------------------

int32_t Host::AddCast(std::string name) {
  impl_->casts.push_back(Cast{std::move(name), {}});
  // The new size is the number of the cast just added, since casts count from 1.
  return static_cast<int32_t>(impl_->casts.size());
}

void Host::SetMemberMedia(int32_t cast, int32_t member, std::string_view label, std::vector<uint8_t> bytes) {
  if (cast < 1 || static_cast<size_t>(cast) > impl_->casts.size()) throw HostError("no such cast");
  // The member is created if it is not there, and one without a type becomes a text member. An
  // existing member keeps its type and other media.
  Member& m = impl_->casts[static_cast<size_t>(cast - 1)].members[member];
  if (!m.type) m.type = impl_->Sym("text");
  // The format is set to moaHandle, so an Xtra has to ask GetMedia for that format to get the
  // bytes.
  m.media[impl_->Sym(label)] = {impl_->Sym("moaHandle"), std::move(bytes)};
}

std::vector<uint8_t> Host::MemberMedia(int32_t cast, int32_t member, std::string_view label) const {
  Member* m = impl_->FindMember(cast, member);
  if (!m) throw HostError("no such member");
  // Looks only at stored media. Something set through a handle that carried a value is a property
  // and is not found here.
  auto it = m->media.find(impl_->Sym(label));
  if (it == m->media.end()) throw HostError("the member has no such media");
  return it->second.second;
}

bool Host::HasMember(int32_t cast, int32_t member) const { return impl_->FindMember(cast, member) != nullptr; }

void Host::SetMemberName(int32_t cast, int32_t member, std::string name) {
  Member* m = impl_->FindMember(cast, member);
  if (!m) throw HostError("no such member");
  m->name = std::move(name);
}

void Host::SetFrameLabel(int32_t frame, std::string label) { impl_->frameLabels[frame] = std::move(label); }

const std::vector<std::string>& Host::OpenRequests() const { return impl_->openRequests; }

IMoaStream* Host::NewStream(std::vector<uint8_t> bytes) {
  auto s = std::make_unique<StreamObject>();
  s->vtbl = StreamTable();
  s->host = impl_.get();
  s->name = "IMoaStream";
  s->refs = 1;
  // The stream starts with these bytes, so opening it for reading gives them to the caller, while
  // opening it for writing discards them.
  s->bytes = std::move(bytes);
  impl_->streams.push_back(std::move(s));
  return reinterpret_cast<IMoaStream*>(impl_->streams.back().get());
}

std::vector<uint8_t> Host::StreamBytes(IMoaStream* stream) const {
  for (auto& s : impl_->streams)
    if (reinterpret_cast<IMoaStream*>(s.get()) == stream) return s->bytes;
  throw HostError("not a stream of this host");
}

namespace {
// Finds the host's own object for a stream pointer, for the setters and the open record below. The
// pointer is compared and not read through, and one that is not in the list throws.
StreamObject& StreamOf(HostImpl& h, IMoaStream* stream) {
  for (auto& s : h.streams)
    if (reinterpret_cast<IMoaStream*>(s.get()) == stream) return *s;
  throw HostError("not a stream of this host");
}
}  // namespace

std::vector<std::pair<int32_t, int32_t>> Host::StreamOpens(IMoaStream* stream) const {
  return StreamOf(*impl_, stream).opens;
}
// The limit takes effect with the next write and does not shorten what the stream already holds.
void Host::LimitStreamWrites(IMoaStream* stream, size_t limit) { StreamOf(*impl_, stream).writeLimit = limit; }
// While set, each open is recorded and then fails before the mode, position or bytes change.
void Host::RefuseStreamOpen(IMoaStream* stream, bool refuse) { StreamOf(*impl_, stream).refuseOpen = refuse; }
const std::vector<CreateRequest>& Host::CreateRequests() const { return impl_->createRequests; }

}  // namespace host
