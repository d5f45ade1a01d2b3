/* A small Xtra written against the host header alone, in C: one registration class and
 * one script class whose methods exercise the host's value, list and service slots. */
#include "host/HostInterfaces.h"

#include <string.h>

/* A host loads this plug-in through the exported Dll functions at the end: the class table names a
   registration class and a script class, and the class form hands out the create and destroy
   procedures for both. Creation makes a small counted object whose function table depends on the
   class. The registration object stores the method table under the script class in the host's
   registry cache, and the script object receives calls by method number and works on values only
   through interfaces taken from its record's callback. A shared count of live objects decides
   whether the library may be unloaded. */
static const HostGuid kRegisterClass = HOST_GUID(0x7E1A0001, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
static const HostGuid kScriptClass = HOST_GUID(0x7E1A0001, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

static const char kMsgTable[] =
    "xtra TinyXtra\n"
    "new object me\n"
    "forget object me\n"
    "-- arithmetic and values\n"
    "add object me, integer a, integer b\n"
    "echo object me, any v -- rebuilds v through the host\n"
    "callHandler object me, string name, any arg\n"
    "notify object me, string text\n"
    "* globalUpper string s -- upper-cases s\n"
    "+ argCount object me\n"
    "dictRead object me, string key\n"
    "leak object me\n"
    "doubleFree object me\n"
    "appendTo object me, list l, any v\n"
    "info object me, integer n -- the host's application information text n\n";

/* The order follows the declarations in kMsgTable, since TinyCall compares the host's method
   number with these constants. The line that holds only a comment takes no number: add is the
   third declaration and M_ADD is 2. A method inserted into one list has to go to the same place in
   the other. */
enum { M_NEW, M_FORGET, M_ADD, M_ECHO, M_CALLHANDLER, M_NOTIFY, M_UPPER, M_ARGCOUNT, M_DICTREAD, M_LEAK, M_DOUBLEFREE, M_APPENDTO, M_INFO };

/* Raised once in TinyCreate and lowered when the last reference goes in TinyRelease; extra
   references to one object do not change it. */
static int32_t gLiveObjects;

typedef struct TinyObject {
  /* Must stay the first field, because a pointer to the object is handed out as an interface
     pointer, whose first word is the function table. TinyQuery also compares it to tell which
     class the object is. */
  const void* vtbl; /* IMoaMmXScriptVtbl or IMoaRegisterVtbl */
  int32_t refs;
  /* Borrowed from the host and never freed here. It has to outlive the object, since TinyRelease
     still reaches the allocator through it. */
  HostObjectRecord* record;
} TinyObject;

/* Declared ahead because of a cycle: the function tables hold TinyQuery, and TinyQuery compares
   against the address of one of them. */
static HostResult HOST_CALL TinyQuery(void* self, const HostGuid* iid, void** out);

static uint32_t HOST_CALL TinyAddRef(void* self) { return (uint32_t)++((TinyObject*)self)->refs; }

static uint32_t HOST_CALL TinyRelease(void* self) {
  TinyObject* o = (TinyObject*)self;
  if (--o->refs > 0) return (uint32_t)o->refs;
  /* The allocator is read out of the object before the object's own memory is given back to it. */
  IHostAllocator* a = o->record->allocator;
  a->vtbl->Free(a, o);
  --gLiveObjects;
  return 0;
}

/* ---- value copy through the host's interfaces ---- */

static HostResult CopyValue(HostObjectRecord* rec, IMoaMmValue* mv, IMoaMmList* ml, const HostValue* v, HostValue* out);

/* Builds a fresh list in out and fills it element by element, calling back into CopyValue, so
   nested lists are rebuilt to their full depth. With prop set, each value is stored together with
   the key found at the same position. */
static HostResult CopyList(HostObjectRecord* rec, IMoaMmValue* mv, IMoaMmList* ml, const HostValue* v, HostValue* out,
                           int prop) {
  int32_t n = ml->vtbl->Count(ml, v);
  HostResult r = prop ? ml->vtbl->NewPropList(ml, out) : ml->vtbl->NewList(ml, out);
  /* Positions count from 1, so a list of three is read at 1, 2 and 3, and an empty one yields just
     the new list. The first failure ends the loop and becomes the result. */
  for (int32_t i = 1; r == HOST_OK && i <= n; ++i) {
    /* Both start as the two zero words that CopyValue writes for VOID, so the drops at the end of
       the pass have a defined value even when GetItem or CopyValue fails. */
    HostValue item = {{0, 0}}, copy = {{0, 0}};
    r = ml->vtbl->GetItem(ml, v, i, &item);
    if (r == HOST_OK) r = CopyValue(rec, mv, ml, &item, &copy);
    if (r == HOST_OK && !prop) r = ml->vtbl->Append(ml, out, &copy);
    if (r == HOST_OK && prop) {
      HostValue key = {{0, 0}};
      r = ml->vtbl->GetPropAt(ml, v, i, &key);
      if (r == HOST_OK) r = ml->vtbl->AppendPair(ml, out, &key, &copy);
      mv->vtbl->Drop(mv, &key);
    }
    /* Dropped on success and on failure alike: these are this pass's own references, separate from
       what was appended to the new list. */
    mv->vtbl->Drop(mv, &item);
    mv->vtbl->Drop(mv, &copy);
  }
  return r;
}

/* Reads the value out into a plain C form and has the host make a new value from it, one kind at a
   time. Failures come back as the host's own code. CopyList and this function call each other for
   nested values. */
static HostResult CopyValue(HostObjectRecord* rec, IMoaMmValue* mv, IMoaMmList* ml, const HostValue* v, HostValue* out) {
  int32_t kind = -1;
  HostResult r = mv->vtbl->GetKind(mv, v, &kind);
  if (r != HOST_OK) return r;
  switch (kind) {
    case HOST_VALUE_VOID: out->w[0] = out->w[1] = 0; return HOST_OK;
    case HOST_VALUE_INTEGER: {
      int32_t i = 0;
      r = mv->vtbl->GetInteger(mv, v, &i);
      return r ? r : mv->vtbl->IntegerValue(mv, i, out);
    }
    case HOST_VALUE_FLOAT: {
      double d = 0;
      r = mv->vtbl->GetDouble(mv, v, &d);
      return r ? r : mv->vtbl->DoubleValue(mv, d, out);
    }
    /* Goes from symbol to text and back to a symbol, rather than reusing the number, so both
       conversions of the host take part. */
    case HOST_VALUE_SYMBOL: {
      HostSymbol s = 0;
      char name[256];
      r = mv->vtbl->GetSymbol(mv, v, &s);
      if (r == HOST_OK) r = mv->vtbl->TextOfSymbol(mv, s, name, sizeof name);
      if (r == HOST_OK) r = mv->vtbl->SymbolOfText(mv, name, &s);
      return r ? r : mv->vtbl->SymbolValue(mv, s, out);
    }
    case HOST_VALUE_STRING: {
      int32_t len = 0;
      r = mv->vtbl->GetStringLength(mv, v, &len);
      if (r != HOST_OK) return r;
      IHostAllocator* a = rec->allocator;
      /* One byte more than the length, for the terminator: a string of 3 characters takes 4 bytes,
         and an empty one still gets a buffer of 1. */
      char* buf = (char*)a->vtbl->Alloc(a, (uint32_t)len + 1);
      if (!buf) return HOST_E_OUT_OF_MEMORY;
      r = mv->vtbl->GetString(mv, v, buf, len + 1);
      if (r == HOST_OK) r = mv->vtbl->StringValue(mv, buf, out);
      /* Reached whether or not the read and the rebuild succeeded, so the buffer is released on
         both paths. */
      a->vtbl->Free(a, buf);
      return r;
    }
    case HOST_VALUE_POINT: {
      HostPoint p;
      r = mv->vtbl->GetPoint(mv, v, &p);
      return r ? r : mv->vtbl->PointValue(mv, &p, out);
    }
    case HOST_VALUE_RECT: {
      HostRect q;
      r = mv->vtbl->GetRect(mv, v, &q);
      return r ? r : mv->vtbl->RectValue(mv, &q, out);
    }
    case HOST_VALUE_LIST: return CopyList(rec, mv, ml, v, out, 0);
    case HOST_VALUE_PROPLIST: return CopyList(rec, mv, ml, v, out, 1);
    case HOST_VALUE_VECTOR: {
      IHostVectorValue* vv = NULL;
      float* f = NULL;
      r = mv->vtbl->QueryInterface(mv, &IID_IHostVectorValue, (void**)&vv);
      if (r != HOST_OK) return r;
      r = vv->vtbl->BorrowFloats(vv, v, &f);
      if (r == HOST_OK) {
        /* The floats are copied out while they are borrowed, because f must not be read once
           ReturnFloats has been called. */
        float copy[3] = {f[0], f[1], f[2]};
        vv->vtbl->ReturnFloats(vv, v, f);
        r = vv->vtbl->VectorValue(vv, copy, out);
      }
      vv->vtbl->Release(vv);
      return r;
    }
    case HOST_VALUE_COLOR: {
      IHostColorValue* cv = NULL;
      uint32_t c = 0;
      r = mv->vtbl->QueryInterface(mv, &IID_IHostColorValue, (void**)&cv);
      if (r != HOST_OK) return r;
      r = cv->vtbl->GetColor(cv, v, &c);
      if (r == HOST_OK) r = cv->vtbl->ColorValue(cv, c, out);
      cv->vtbl->Release(cv);
      return r;
    }
    case HOST_VALUE_EIGHT_BYTES: {
      IHostEightBytes* eb = NULL;
      uint8_t b[8];
      r = mv->vtbl->QueryInterface(mv, &IID_IHostEightBytes, (void**)&eb);
      if (r != HOST_OK) return r;
      r = eb->vtbl->GetBytes(eb, v, b);
      if (r == HOST_OK) r = eb->vtbl->BytesValue(eb, b, out);
      eb->vtbl->Release(eb);
      return r;
    }
    default:
      /* Objects and anything else: the same value with one more reference. */
      *out = *v;
      /* Both words are shared with the original, so the copy needs a reference of its own:
         CopyList, for instance, drops the item and the copy separately. */
      return mv->vtbl->AddValueRef(mv, v);
  }
}

/* ---- script methods ---- */

typedef struct DictSearch {
  IMoaDict* found;
} DictSearch;

/* Matches on class and interface together, the pair under which TinyRegister adds its entry.
   memcmp gives nonzero for a difference, so a mismatch in either one passes the entry over. */
static int32_t HOST_CALL FindOwnEntry(IMoaDict* dict, const HostGuid* cls, const HostGuid* iid, void* data) {
  if (memcmp(cls, &kScriptClass, sizeof *cls) || memcmp(iid, &IID_IMoaMmXScript, sizeof *iid)) return 0;
  ((DictSearch*)data)->found = dict;
  return 1;
}

/* For object methods args[0] is the object itself, so script arguments begin at 1 and argCount
   includes the object: add with two numbers arrives with a count of 3. A case that cannot go on
   breaks out instead of returning, so that the releases at the end still run. Once the value
   interface is held the call reports HOST_OK, and a failed step shows only in the result. */
static HostResult HOST_CALL TinyCall(IMoaMmXScript* self, XtraCallInfo* call) {
  HostObjectRecord* rec = ((TinyObject*)self)->record;
  IHostCallback* cb = rec->callback;
  IMoaMmValue* mv = NULL;
  IMoaMmList* ml = NULL;
  HostResult r = cb->vtbl->QueryInterface(cb, &IID_IMoaMmValue, (void**)&mv);
  if (r != HOST_OK) return r;
  cb->vtbl->QueryInterface(cb, &IID_IMoaMmList, (void**)&ml);
  switch (call->methodNumber) {
    case M_ADD: {
      int32_t a = 0, b = 0;
      /* Without both arguments a and b keep their 0, so the result is the integer 0. */
      if (call->argCount >= 3) {
        mv->vtbl->GetInteger(mv, &call->args[1], &a);
        mv->vtbl->GetInteger(mv, &call->args[2], &b);
      }
      mv->vtbl->IntegerValue(mv, a + b, &call->result);
      break;
    }
    case M_ECHO:
      if (call->argCount >= 2) CopyValue(rec, mv, ml, &call->args[1], &call->result);
      break;
    case M_CALLHANDLER: {
      char name[64];
      HostSymbol s = 0;
      IMoaDrPlayer* player = NULL;
      /* The count is tested first, so args[1] is read only when it was passed. The same order
         guards the other methods that take a text or a number. */
      if (call->argCount < 3 || mv->vtbl->GetString(mv, &call->args[1], name, sizeof name) != HOST_OK) break;
      mv->vtbl->SymbolOfText(mv, name, &s);
      if (cb->vtbl->QueryInterface(cb, &IID_IMoaDrPlayer, (void**)&player) != HOST_OK) break;
      /* The argument is passed in place as an array of one, and the handler's answer goes straight
         into this call's own result. */
      player->vtbl->CallHandler(player, s, 1, &call->args[2], &call->result);
      player->vtbl->Release(player);
      break;
    }
    case M_NOTIFY: {
      char text[256];
      IHostNotifier* n = NULL;
      if (call->argCount < 2 || mv->vtbl->GetString(mv, &call->args[1], text, sizeof text) != HOST_OK) break;
      if (cb->vtbl->CreateHostObject(cb, &CLSID_HostNotifier, &IID_IHostNotifier, (void**)&n) != HOST_OK) break;
      n->vtbl->Notify(n, text, "Tiny", 1, 1, 5);
      n->vtbl->Release(n);
      break;
    }
    case M_UPPER: {
      const char* s = NULL;
      char buf[256];
      size_t i;
      int32_t kind = -1;
      /* A global handler: element 0 is VOID. */
      mv->vtbl->GetKind(mv, &call->args[0], &kind);
      if (kind != HOST_VALUE_VOID || call->argCount < 2) break;
      if (mv->vtbl->BorrowString(mv, &call->args[1], &s) != HOST_OK) break;
      /* Stops at 255 characters to leave room for the terminator, so longer text is cut. Only a to
         z change, by 32: 'a' is 97 and becomes 65, 'A'. Other bytes pass through. */
      for (i = 0; s[i] && i < sizeof buf - 1; ++i) buf[i] = (char)(s[i] >= 'a' && s[i] <= 'z' ? s[i] - 32 : s[i]);
      buf[i] = 0;
      /* The borrowed text goes back before the result is made, which needs only the copy in buf. */
      mv->vtbl->ReturnString(mv, &call->args[1], s);
      mv->vtbl->StringValue(mv, buf, &call->result);
      break;
    }
    case M_ARGCOUNT: mv->vtbl->IntegerValue(mv, call->argCount, &call->result); break;
    case M_DICTREAD: {
      char key[64], text[1024];
      int32_t size = 0;
      DictSearch search = {NULL};
      IHostRegistryCache* cache = cb->vtbl->GetRegistryCache(cb);
      if (call->argCount < 2 || mv->vtbl->GetString(mv, &call->args[1], key, sizeof key) != HOST_OK) break;
      cache->vtbl->Enumerate(cache, FindOwnEntry, &search);
      /* Asks for the size first, so an entry larger than the local buffer is left unread and the
         result is not set. The key msgTable finds the text TinyRegister stored. */
      if (!search.found || search.found->vtbl->EntrySize(search.found, 0, &size, key) != HOST_OK) break;
      if (size <= 0 || size > (int32_t)sizeof text) break;
      if (search.found->vtbl->Read(search.found, HOST_DICT_TEXT, text, size, key) == HOST_OK)
        mv->vtbl->StringValue(mv, text, &call->result);
      break;
    }
    case M_LEAK: {
      HostValue lost;
      mv->vtbl->IntegerValue(mv, 1, &lost);
      break;
    }
    case M_DOUBLEFREE: {
      IHostAllocator* a = rec->allocator;
      void* p = a->vtbl->Alloc(a, 8);
      a->vtbl->Free(a, p);
      a->vtbl->Free(a, p);
      break;
    }
    case M_APPENDTO:
      if (call->argCount >= 3 && ml) ml->vtbl->Append(ml, &call->args[1], &call->args[2]);
      break;
    case M_INFO: {
      int32_t n = -1;
      char text[256];
      IHostAppInfo* info = NULL;
      if (call->argCount < 2 || mv->vtbl->GetInteger(mv, &call->args[1], &n) != HOST_OK) break;
      if (cb->vtbl->QueryInterface(cb, &IID_IHostAppInfo, (void**)&info) != HOST_OK) break;
      if (info->vtbl->GetInfo(info, n, text, sizeof text) == HOST_OK) mv->vtbl->StringValue(mv, text, &call->result);
      info->vtbl->Release(info);
      break;
    }
    default: break;
  }
  if (ml) ml->vtbl->Release(ml);
  mv->vtbl->Release(mv);
  return HOST_OK;
}

/* ---- registration ---- */

static HostResult HOST_CALL TinyRegister(IMoaRegister* self, IHostRegistryCache* cache, HostXtraHandle xtra) {
  IMoaDict* dict = NULL;
  uint8_t safe = 1;
  HostResult r;
  (void)self;
  r = cache->vtbl->AddEntry(cache, xtra, &kScriptClass, &IID_IMoaMmXScript, &dict);
  if (r != HOST_OK) return r;
  r = dict->vtbl->Store(dict, HOST_DICT_TEXT, kMsgTable, 0, "msgTable");
  if (r != HOST_OK) return r;
  return dict->vtbl->Store(dict, HOST_DICT_BOOLEAN, &safe, 1, "safeForShockwave");
}

/* Both tables share the first three functions, which works because they treat self as a TinyObject
   whichever interface it is. Only the fourth slot differs. The slot order is the binary contract
   with the host. */
static const IMoaMmXScriptVtbl kScriptVtbl = {(HostResult(HOST_CALL*)(IMoaMmXScript*, const HostGuid*, void**))TinyQuery,
                                              (uint32_t(HOST_CALL*)(IMoaMmXScript*))TinyAddRef,
                                              (uint32_t(HOST_CALL*)(IMoaMmXScript*))TinyRelease, TinyCall};
static const IMoaRegisterVtbl kRegisterVtbl = {(HostResult(HOST_CALL*)(IMoaRegister*, const HostGuid*, void**))TinyQuery,
                                               (uint32_t(HOST_CALL*)(IMoaRegister*))TinyAddRef,
                                               (uint32_t(HOST_CALL*)(IMoaRegister*))TinyRelease, TinyRegister};

static HostResult HOST_CALL TinyQuery(void* self, const HostGuid* iid, void** out) {
  TinyObject* o = (TinyObject*)self;
  const HostGuid* own = o->vtbl == &kScriptVtbl ? &IID_IMoaMmXScript : &IID_IMoaRegister;
  /* Refuses only when the identifier differs from both the object's own interface and the base
     one; out is then left untouched. A script object therefore does not answer for the
     registration interface, nor the reverse. */
  if (memcmp(iid, own, sizeof *iid) && memcmp(iid, &IID_IMoaUnknown, sizeof *iid)) return HOST_E_BAD_INTERFACE;
  ++o->refs;
  *out = o;
  return HOST_OK;
}

/* ---- entry points ---- */

static HostResult HOST_CALL TinyCreate(HostObjectRecord* rec) {
  IHostAllocator* a = rec->allocator;
  TinyObject* o = (TinyObject*)a->vtbl->Alloc(a, sizeof *o);
  if (!o) return HOST_E_OUT_OF_MEMORY;
  o->vtbl = memcmp(rec->classId, &kScriptClass, sizeof kScriptClass) == 0 ? (const void*)&kScriptVtbl : (const void*)&kRegisterVtbl;
  o->refs = 1;
  o->record = rec;
  rec->baseInterface = (IMoaUnknown*)o;
  ++gLiveObjects;
  return HOST_OK;
}

static HostResult HOST_CALL TinyDestroy(HostObjectRecord* rec) {
  IMoaUnknown* base = rec->baseInterface;
  /* Cleared before the release, so a second destroy finds nothing to release and DllGetInterface
     refuses the record from then on. */
  rec->baseInterface = NULL;
  if (base) base->vtbl->Release(base);
  return HOST_OK;
}

HostResult HOST_CALL DllGetClassInfo(IHostAllocator* allocator, XtraClassTableRecord** outTable) {
  /* Four records are filled, a factory and an interface for each class. No count is handed out;
     the fifth record stays zero behind them. The table comes from the caller's allocator and
     passes to the caller. */
  XtraClassTableRecord* t = (XtraClassTableRecord*)allocator->vtbl->Alloc(allocator, 5 * sizeof *t);
  if (!t) return HOST_E_OUT_OF_MEMORY;
  memset(t, 0, 5 * sizeof *t);
  t[0].classId = kScriptClass;
  t[0].interfaceId = IID_ClassFactory;
  t[1].classId = kScriptClass;
  t[1].interfaceId = IID_IMoaMmXScript;
  t[2].classId = kRegisterClass;
  t[2].interfaceId = IID_ClassFactory;
  t[3].classId = kRegisterClass;
  t[3].interfaceId = IID_IMoaRegister;
  t[0].classWord = t[0].interfaceWord = t[1].classWord = t[1].interfaceWord = 1;
  t[2].classWord = t[2].interfaceWord = t[3].classWord = t[3].interfaceWord = 1;
  *outTable = t;
  return HOST_OK;
}

HostResult HOST_CALL DllGetClassForm(const HostGuid* classId, uint32_t* outSize, XtraCreateProc* outCreate,
                                     XtraDestroyProc* outDestroy) {
  /* Rejects only when both comparisons differ. The size reported is that of the host's record
     alone, because TinyCreate allocates the TinyObject separately. */
  if (memcmp(classId, &kScriptClass, sizeof *classId) && memcmp(classId, &kRegisterClass, sizeof *classId))
    return HOST_E_BAD_CLASS;
  *outSize = sizeof(HostObjectRecord);
  *outCreate = TinyCreate;
  *outDestroy = TinyDestroy;
  return HOST_OK;
}

HostResult HOST_CALL DllGetInterface(HostObjectRecord* record, uint32_t reserved, const HostGuid* iid, void** out) {
  (void)reserved;
  if (!record->baseInterface) return HOST_E_BAD_INTERFACE;
  /* Success adds a reference for the caller through TinyQuery. Every failure is folded into the
     one bad-interface code. */
  return record->baseInterface->vtbl->QueryInterface(record->baseInterface, iid, out) == HOST_OK ? HOST_OK
                                                                                                : HOST_E_BAD_INTERFACE;
}

HostResult HOST_CALL DllGetClassObject(const void* a, const void* b, void** c) {
  (void)a;
  (void)b;
  (void)c;
  return HOST_E_BAD_CLASS;
}

HostResult HOST_CALL DllCanUnloadNow(void) { return gLiveObjects == 0 ? HOST_OK : HOST_E_OBJECTS_ALIVE; }
