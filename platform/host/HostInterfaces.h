/* Host interfaces as the Xtras see them: identifiers, value and record layouts,
 * and every host and Xtra interface as a table of function pointers (C and C++). */
#ifndef HOST_HOSTINTERFACES_H
#define HOST_HOSTINTERFACES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define HOST_EXTERN_C extern "C"
#define HOST_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define HOST_GUID_CONST inline constexpr
#else
#define HOST_EXTERN_C
#define HOST_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define HOST_GUID_CONST static const
#endif

/* The host calls across this boundary with stdcall on 32-bit x86; x86-64 has one
 * convention, so the macro is empty there. */
#if defined(__i386__)
#define HOST_CALL __attribute__((stdcall))
#else
#define HOST_CALL
#endif

/* Xtras are built with hidden visibility; only the entry points are exported. */
#define XTRA_EXPORT __attribute__((visibility("default")))

/* ------------------------------------------------------------------------------------
 * Result codes: 0 is success; every error has its top bit set (negative as int32_t).
 * ---------------------------------------------------------------------------------- */
typedef int32_t HostResult;

#define HOST_OK                    ((HostResult)0)
#define HOST_E_OUT_OF_MEMORY       ((HostResult)0x80040002u)
#define HOST_E_OBJECTS_ALIVE       ((HostResult)0x80040003u) /* DllCanUnloadNow: not yet */
#define HOST_E_BAD_INTERFACE       ((HostResult)0x80040004u) /* wrong host or interface */
#define HOST_E_BAD_CLASS           ((HostResult)0x80040005u) /* no such class */
#define HOST_E_FAILED              ((HostResult)0x80040014u) /* any failure of the Xtra's own */
/* Host-side failures of this host (not used by Xtras as their own codes). */
#define HOST_E_NOT_FOUND           ((HostResult)0x80040100u) /* no such key, item or property */
#define HOST_E_BAD_VALUE           ((HostResult)0x80040101u) /* dead, foreign or wrong-kind value */
#define HOST_E_UNNAMED_SLOT        ((HostResult)0x80040102u) /* a slot this host does not offer */
#define HOST_E_BAD_ARGUMENT        ((HostResult)0x80040103u) /* null pointer, negative size, bad index */
/* Asset, sprite and property requests. */
#define HOST_E_PROPERTY_NOT_HANDLED ((HostResult)0x800407D5u)
#define HOST_E_METHOD_NOT_HANDLED   ((HostResult)0x800407DFu)
#define HOST_E_LOAD_FAILED          ((HostResult)0x800407E7u)
#define HOST_E_SAVE_FAILED          ((HostResult)0x800407E8u)
#define HOST_E_REFUSED              ((HostResult)0x800407E9u)
#define HOST_E_REFUSED_FLAGS        ((HostResult)0x800407EAu)
#define HOST_E_ASSET_REQUEST_FAILED ((HostResult)0x800407EEu)

/* ------------------------------------------------------------------------------------
 * Identifiers: 128-bit GUIDs, Data1-3 little-endian as in memory on Windows.
 * ---------------------------------------------------------------------------------- */
typedef struct HostGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} HostGuid;
HOST_STATIC_ASSERT(sizeof(HostGuid) == 16, "HostGuid is 16 bytes");

#define HOST_GUID(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  { d1, d2, d3, { b0, b1, b2, b3, b4, b5, b6, b7 } }

/* Interfaces the Xtras offer. */
HOST_GUID_CONST HostGuid IID_IMoaUnknown = HOST_GUID(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
HOST_GUID_CONST HostGuid IID_ClassFactory = HOST_GUID(0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
HOST_GUID_CONST HostGuid IID_IMoaRegister = HOST_GUID(0xAC3E7803, 0x0002, 0x8FE5, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);
HOST_GUID_CONST HostGuid IID_IMoaMmXScript = HOST_GUID(0xAC401FB6, 0x0001, 0xF9B0, 0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26);
HOST_GUID_CONST HostGuid IID_ScriptExtras = HOST_GUID(0x18DBCCF2, 0x3671, 0x11D0, 0x82, 0xA3, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF);
HOST_GUID_CONST HostGuid IID_InitializerStart = HOST_GUID(0xAA3E3B1E, 0x4773, 0x11CF, 0x82, 0x4E, 0x00, 0x00, 0x94, 0x03, 0xC7, 0x0F);
HOST_GUID_CONST HostGuid IID_InitializerStop = HOST_GUID(0xD74E09F4, 0x4773, 0x11CF, 0x82, 0x4E, 0x00, 0x00, 0x94, 0x03, 0xC7, 0x0F);
HOST_GUID_CONST HostGuid IID_Tool = HOST_GUID(0xACCFF6D4, 0x0018, 0x10D5, 0x00, 0x00, 0x08, 0x00, 0x07, 0xFC, 0x20, 0xC1);
HOST_GUID_CONST HostGuid IID_PropertyPage = HOST_GUID(0x35F34993, 0x6FB8, 0x11D3, 0xB8, 0x5E, 0x00, 0x90, 0x27, 0x54, 0xC6, 0x8C);
HOST_GUID_CONST HostGuid IID_Asset = HOST_GUID(0xAC401E5C, 0x0001, 0xA855, 0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26);
HOST_GUID_CONST HostGuid IID_Transition = HOST_GUID(0xAC401E9C, 0x0001, 0xB768, 0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26);
HOST_GUID_CONST HostGuid IID_Sprite = HOST_GUID(0xAC401E76, 0x0001, 0xAEA7, 0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26);
HOST_GUID_CONST HostGuid IID_EventList = HOST_GUID(0x161D29AC, 0x438C, 0x11D0, 0x8A, 0x0E, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF);
/* Registry entry of an Xtra's load-control options. */
HOST_GUID_CONST HostGuid IID_XtraLoadControl = HOST_GUID(0x70D7CCF4, 0x615F, 0x11CF, 0xB4, 0x8D, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);
/* Third interface of the DLL-call and Bezier script classes (one do-nothing slot). */
HOST_GUID_CONST HostGuid IID_ScriptCompanion = HOST_GUID(0xAC416431, 0x000D, 0x7D16, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);

/* Interfaces the host offers. Those the host names itself are this host's own choice. */
HOST_GUID_CONST HostGuid IID_IHostAllocator = HOST_GUID(0x3A698C20, 0x39C3, 0x101C, 0x9A, 0x9F, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B);
HOST_GUID_CONST HostGuid IID_IHostEightBytes = HOST_GUID(0xC479AE20, 0x41B2, 0x11D0, 0x96, 0xBF, 0x00, 0x05, 0x9A, 0x80, 0xE8, 0x2F);
HOST_GUID_CONST HostGuid IID_IHostColorValue = HOST_GUID(0xF36721D0, 0x11E7, 0x11D2, 0x9D, 0x18, 0x00, 0x10, 0x4B, 0x27, 0x97, 0xF3);
HOST_GUID_CONST HostGuid IID_IHostHandleValue = HOST_GUID(0xF367FFFF, 0x11E7, 0x11D2, 0x9D, 0x18, 0x00, 0x10, 0x4B, 0x27, 0x97, 0xF3);
HOST_GUID_CONST HostGuid IID_IHostServices = HOST_GUID(0x3F698780, 0x32BE, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08);
HOST_GUID_CONST HostGuid IID_IHostWindowing = HOST_GUID(0xD9088161, 0x32BF, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08);
HOST_GUID_CONST HostGuid IID_IHostHandles = HOST_GUID(0xAB9D9921, 0x7F02, 0x2F99, 0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);
HOST_GUID_CONST HostGuid IID_IHostMovieExtras = HOST_GUID(0x5B0D82A7, 0x3257, 0x11D0, 0xA2, 0x22, 0x00, 0xA0, 0x24, 0x53, 0x44, 0x4C);
HOST_GUID_CONST HostGuid IID_IHostVectorValue = HOST_GUID(0xD9484A78, 0xD855, 0x11D3, 0xA4, 0x9F, 0x00, 0x90, 0x27, 0x76, 0x5A, 0x07);
HOST_GUID_CONST HostGuid IID_IHostValueAccess = HOST_GUID(0xAC96CF89, 0x0045, 0x5879, 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB);
HOST_GUID_CONST HostGuid IID_IHostAssetCallback = HOST_GUID(0xACC33F91, 0x0137, 0x24E7, 0x00, 0x00, 0x08, 0x00, 0x07, 0xFC, 0x20, 0xC1);
HOST_GUID_CONST HostGuid IID_IHostAssetCallbackAlt = HOST_GUID(0x91432B40, 0x3DCE, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08);
HOST_GUID_CONST HostGuid IID_IHostSpriteCallback = HOST_GUID(0xACC33FCA, 0x0137, 0x3251, 0x00, 0x00, 0x08, 0x00, 0x07, 0xFC, 0x20, 0xC1);
HOST_GUID_CONST HostGuid IID_IHostSpriteCallbackAlt = HOST_GUID(0x50A45060, 0x473C, 0x11D0, 0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08);
/* Class of the host's notifier object (created with IHostCallback slot 1). */
HOST_GUID_CONST HostGuid CLSID_HostNotifier = HOST_GUID(0xAF0A4857, 0x0039, 0x62A1, 0x00, 0x00, 0x00, 0x05, 0x02, 0xA0, 0xA8, 0x13);
/* This host's own identifiers for the interfaces it names without one. */
HOST_GUID_CONST HostGuid IID_IHostCallback = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
HOST_GUID_CONST HostGuid IID_IHostRegistryCache = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
HOST_GUID_CONST HostGuid IID_IMoaDict = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
HOST_GUID_CONST HostGuid IID_IHostAppInfo = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
HOST_GUID_CONST HostGuid IID_IHostNotifier = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05);
HOST_GUID_CONST HostGuid IID_IMoaMmValue = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06);
HOST_GUID_CONST HostGuid IID_IMoaMmList = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07);
HOST_GUID_CONST HostGuid IID_IMoaDrPlayer = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08);
HOST_GUID_CONST HostGuid IID_IMoaDrMovie = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09);
HOST_GUID_CONST HostGuid IID_IMoaDrCast = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A);
HOST_GUID_CONST HostGuid IID_IMoaDrCastMem = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B);
HOST_GUID_CONST HostGuid IID_IMoaStream = HOST_GUID(0x6C0F5E01, 0x7A31, 0x4D2B, 0x9E, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C);

/* ------------------------------------------------------------------------------------
 * Values and records.
 * ---------------------------------------------------------------------------------- */

/* A Lingo value: 8 opaque bytes passed by pointer. All zero is VOID in this host. */
typedef struct HostValue {
  uint32_t w[2];
} HostValue;
HOST_STATIC_ASSERT(sizeof(HostValue) == 8, "HostValue is 8 bytes");

/* Kinds answered by IMoaMmValue slot 3. Object and vector are this host's numbers. */
typedef enum HostValueKind {
  HOST_VALUE_VOID = 0,
  HOST_VALUE_INTEGER = 1,
  HOST_VALUE_SYMBOL = 2,
  HOST_VALUE_STRING = 3,
  HOST_VALUE_FLOAT = 6,
  HOST_VALUE_LIST = 7,
  HOST_VALUE_POINT = 8,
  HOST_VALUE_RECT = 9,
  HOST_VALUE_PROPLIST = 10,
  HOST_VALUE_EIGHT_BYTES = 11,
  HOST_VALUE_OBJECT = 12, /* an Xtra instance */
  HOST_VALUE_COLOR = 18,
  HOST_VALUE_VECTOR = 19  /* three floats */
} HostValueKind;

/* Point: two 32-bit words, vertical first. Rect: top, left, bottom, right. */
typedef struct HostPoint {
  int32_t v;
  int32_t h;
} HostPoint;
typedef struct HostRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
} HostRect;

/* Symbols are 32-bit numbers; 0 is never a valid symbol. */
typedef int32_t HostSymbol;
/* Movable host memory (IHostHandles). */
typedef void* HostHandle;
/* What the host passes to IMoaRegister slot 1 and takes back in IHostRegistryCache slot 5. */
typedef struct HostXtraTag* HostXtraHandle;

typedef struct IMoaUnknown IMoaUnknown;
typedef struct IHostCallback IHostCallback;
typedef struct IHostAllocator IHostAllocator;
typedef struct IHostRegistryCache IHostRegistryCache;
typedef struct IMoaDict IMoaDict;
typedef struct IMoaDrMovie IMoaDrMovie;
typedef struct IMoaDrCast IMoaDrCast;
typedef struct IMoaDrCastMem IMoaDrCastMem;
typedef struct IMoaStream IMoaStream;

/* Host object record: allocated by the host (through the IHostAllocator it names) with the
 * size DllGetClassForm reports, zero-filled, then callback, allocator and class identifier
 * are set before the create callback runs. The first fields (the header) are shared by all
 * Xtras; the framework puts the object's base interface after them, other Xtras their own
 * instance fields. Laid out with native pointers: 28 bytes on i386, larger on x86-64. */
#define HOST_OBJECT_HEADER_FIELDS \
  void* hostReserved[2];          \
  IHostCallback* callback;        \
  IHostAllocator* allocator;      \
  const HostGuid* classId;        \
  int32_t refCount;

typedef struct HostObjectHeader {
  HOST_OBJECT_HEADER_FIELDS
} HostObjectHeader;

typedef struct HostObjectRecord {
  HOST_OBJECT_HEADER_FIELDS
  IMoaUnknown* baseInterface; /* holds one reference to the object */
} HostObjectRecord;

#if defined(__i386__)
HOST_STATIC_ASSERT(offsetof(HostObjectRecord, callback) == 8, "record: callback at 8");
HOST_STATIC_ASSERT(offsetof(HostObjectRecord, allocator) == 12, "record: allocator at 12");
HOST_STATIC_ASSERT(offsetof(HostObjectRecord, classId) == 16, "record: class id at 16");
HOST_STATIC_ASSERT(offsetof(HostObjectRecord, refCount) == 20, "record: count at 20");
HOST_STATIC_ASSERT(offsetof(HostObjectRecord, baseInterface) == 24, "record: base at 24");
HOST_STATIC_ASSERT(sizeof(HostObjectRecord) == 28, "record: 28 bytes");
#endif

/* One Lingo call. The argument array holds argCount values; element 0 is the instance
 * (VOID for a global handler), so argCount counts it: a call with two Lingo arguments
 * has argCount 3. The host starts result as VOID and takes over whatever the Xtra
 * leaves there. */
typedef struct XtraCallInfo {
  int32_t reserved0;
  int32_t reserved1;
  int32_t methodNumber; /* 0-based, method-table order */
  HostValue result;
  int32_t argCount;
  HostValue* args;
} XtraCallInfo;
HOST_STATIC_ASSERT(offsetof(XtraCallInfo, methodNumber) == 8, "call info: method at 8");
HOST_STATIC_ASSERT(offsetof(XtraCallInfo, result) == 12, "call info: result at 12");
HOST_STATIC_ASSERT(offsetof(XtraCallInfo, argCount) == 20, "call info: count at 20");
HOST_STATIC_ASSERT(offsetof(XtraCallInfo, args) == 24, "call info: args at 24");

/* Class-table record (40 bytes, no pointers); the table ends with an all-zero record. */
typedef struct XtraClassTableRecord {
  HostGuid classId;
  uint32_t classWord;
  HostGuid interfaceId;
  uint32_t interfaceWord;
} XtraClassTableRecord;
HOST_STATIC_ASSERT(sizeof(XtraClassTableRecord) == 40, "class table record is 40 bytes");
HOST_STATIC_ASSERT(offsetof(XtraClassTableRecord, classWord) == 16, "class word at 16");
HOST_STATIC_ASSERT(offsetof(XtraClassTableRecord, interfaceId) == 20, "interface id at 20");
HOST_STATIC_ASSERT(offsetof(XtraClassTableRecord, interfaceWord) == 36, "interface word at 36");

/* Media record of the media-owner slots (movie and member slots 3 to 5). */
typedef struct HostMediaRecord {
  HostSymbol label;
  HostSymbol format;
  HostHandle data;
  int32_t options;
  int32_t reserved[2];
} HostMediaRecord;

/* Member reference: cast number, member number. */
typedef struct HostMemberRef {
  int32_t cast;
  int32_t member;
} HostMemberRef;

/* Types of IMoaDict entries. A text is stored with size 0, meaning strlen + 1. */
#define HOST_DICT_INTEGER 3
#define HOST_DICT_BOOLEAN 6
#define HOST_DICT_BYTES 8
#define HOST_DICT_TEXT 9

/* Numbers of IHostAppInfo texts: 1 is the run mode ("Author" or "Projector"), 5 the
 * application name, 6 its version. The others are informational. */
#define HOST_INFO_RUN_MODE 1
#define HOST_INFO_APP_NAME 5
#define HOST_INFO_APP_VERSION 6

/* Records of the asset, sprite and transition requests. */
typedef struct HostSpriteEvent {
  int32_t kind;
  int32_t reserved1;
  int32_t y;         /* host coordinates */
  int32_t x;
  int32_t reserved4;
  int32_t key;
  int32_t modifiers; /* bit 0 shift; bits 1 and 3 the second modifier */
  int32_t character;
} HostSpriteEvent;
HOST_STATIC_ASSERT(offsetof(HostSpriteEvent, y) == 8, "event: y at 8");
HOST_STATIC_ASSERT(offsetof(HostSpriteEvent, x) == 12, "event: x at 12");
HOST_STATIC_ASSERT(offsetof(HostSpriteEvent, key) == 20, "event: key at 20");
HOST_STATIC_ASSERT(offsetof(HostSpriteEvent, modifiers) == 24, "event: modifiers at 24");
HOST_STATIC_ASSERT(offsetof(HostSpriteEvent, character) == 28, "event: character at 28");

typedef struct HostSpriteDrawRecord {
  HostRect rect;
  int32_t ink;
  int32_t foreColor; /* palette index or colour, as ColorOfIndex takes it */
  int32_t backColor;
  int32_t extra;
} HostSpriteDrawRecord;

/* Filled by graphics-context slot 3: the second field is the device context. */
typedef struct HostGraphicsInfo {
  int32_t kind;
  void* deviceContext;
  int32_t ink;
  int32_t reserved[2];
} HostGraphicsInfo;

/* Registers a bitmap with the host as an image (IHostServices slot 6). */
typedef struct HostImageRecord {
  int32_t kind; /* 2 */
  int32_t flags;
  const void* bitmapHeader;
  void* bits;
  int32_t reserved;
} HostImageRecord;

typedef struct HostTransitionProgress {
  int32_t word1;
  int32_t word2;
  int32_t word3;
  int32_t word4;
} HostTransitionProgress;

/* ------------------------------------------------------------------------------------
 * Interfaces: a struct whose first member points to a const table of function pointers.
 * Index 0 query, 1 add-reference, 2 release; slot N is index N + 2. Unnamed slots are
 * typed placeholders that this host fills with stubs returning HOST_E_UNNAMED_SLOT.
 * ---------------------------------------------------------------------------------- */
typedef HostResult(HOST_CALL* HostUnnamedSlot)(void* self);

#define HOST_UNKNOWN_SLOTS(Iface)                                                    \
  HostResult(HOST_CALL* QueryInterface)(Iface * self, const HostGuid* iid, void** out); \
  uint32_t(HOST_CALL* AddRef)(Iface * self);                                          \
  uint32_t(HOST_CALL* Release)(Iface * self);

#define HOST_SLOT_ASSERT(Vtbl, field, n) \
  HOST_STATIC_ASSERT(offsetof(Vtbl, field) == ((n) + 2) * sizeof(void*), #Vtbl "." #field " is slot " #n)

#define HOST_DECLARE_INTERFACE(Iface) \
  struct Iface {                      \
    const struct Iface##Vtbl* vtbl;   \
  };

/* IMoaUnknown: the base of everything. */
typedef struct IMoaUnknownVtbl {
  HOST_UNKNOWN_SLOTS(IMoaUnknown)
} IMoaUnknownVtbl;
HOST_DECLARE_INTERFACE(IMoaUnknown)
HOST_STATIC_ASSERT(offsetof(IMoaUnknownVtbl, Release) == 2 * sizeof(void*), "release at index 2");

/* ---- Xtra side ------------------------------------------------------------------- */

/* IMoaRegister: slot 1 registers the Xtra's classes in the registry cache. */
typedef struct IMoaRegister IMoaRegister;
typedef struct IMoaRegisterVtbl {
  HOST_UNKNOWN_SLOTS(IMoaRegister)
  HostResult(HOST_CALL* Register)(IMoaRegister* self, IHostRegistryCache* cache, HostXtraHandle xtra);
} IMoaRegisterVtbl;
HOST_DECLARE_INTERFACE(IMoaRegister)
HOST_SLOT_ASSERT(IMoaRegisterVtbl, Register, 1);

/* IMoaMmXScript: slot 1 runs one Lingo call. */
typedef struct IMoaMmXScript IMoaMmXScript;
typedef struct IMoaMmXScriptVtbl {
  HOST_UNKNOWN_SLOTS(IMoaMmXScript)
  HostResult(HOST_CALL* Call)(IMoaMmXScript* self, XtraCallInfo* call);
} IMoaMmXScriptVtbl;
HOST_DECLARE_INTERFACE(IMoaMmXScript)
HOST_SLOT_ASSERT(IMoaMmXScriptVtbl, Call, 1);

/* Class factory answered by every framework object; both slots do nothing. */
typedef struct IXtraClassFactory IXtraClassFactory;
typedef struct IXtraClassFactoryVtbl {
  HOST_UNKNOWN_SLOTS(IXtraClassFactory)
  HostResult(HOST_CALL* CreateInstance)(IXtraClassFactory* self, void* outer, const HostGuid* iid, void** out);
  HostResult(HOST_CALL* LockServer)(IXtraClassFactory* self, int32_t lock);
} IXtraClassFactoryVtbl;
HOST_DECLARE_INTERFACE(IXtraClassFactory)
HOST_SLOT_ASSERT(IXtraClassFactoryVtbl, CreateInstance, 1);
HOST_SLOT_ASSERT(IXtraClassFactoryVtbl, LockServer, 2);

/* IID_ScriptExtras: three do-nothing slots. */
typedef struct IXtraScriptExtras IXtraScriptExtras;
typedef struct IXtraScriptExtrasVtbl {
  HOST_UNKNOWN_SLOTS(IXtraScriptExtras)
  HostResult(HOST_CALL* Query)(IXtraScriptExtras* self, int32_t* out);
  HostResult(HOST_CALL* Notify2)(IXtraScriptExtras* self, int32_t a);
  HostResult(HOST_CALL* Notify3)(IXtraScriptExtras* self, int32_t a);
} IXtraScriptExtrasVtbl;
HOST_DECLARE_INTERFACE(IXtraScriptExtras)
HOST_SLOT_ASSERT(IXtraScriptExtrasVtbl, Query, 1);
HOST_SLOT_ASSERT(IXtraScriptExtrasVtbl, Notify3, 3);

/* IID_ScriptCompanion: one do-nothing slot. */
typedef struct IXtraScriptCompanion IXtraScriptCompanion;
typedef struct IXtraScriptCompanionVtbl {
  HOST_UNKNOWN_SLOTS(IXtraScriptCompanion)
  HostResult(HOST_CALL* Nothing)(IXtraScriptCompanion* self);
} IXtraScriptCompanionVtbl;
HOST_DECLARE_INTERFACE(IXtraScriptCompanion)
HOST_SLOT_ASSERT(IXtraScriptCompanionVtbl, Nothing, 1);

/* IID_Asset: the host's requests to a cast-member Xtra. */
typedef struct IXtraAsset IXtraAsset;
typedef struct IXtraAssetVtbl {
  HOST_UNKNOWN_SLOTS(IXtraAsset)
  HostResult(HOST_CALL* GetProp)(IXtraAsset* self, HostSymbol prop, HostValue* out);                       /* 1 */
  HostResult(HOST_CALL* SetProp)(IXtraAsset* self, HostSymbol prop, const HostValue* value);               /* 2 */
  HostResult(HOST_CALL* CallMethod)(IXtraAsset* self, HostSymbol method, int32_t count, HostValue* args, HostValue* out); /* 3 */
  HostResult(HOST_CALL* SetCallback)(IXtraAsset* self, IMoaUnknown* callback);                            /* 4 */
  HostResult(HOST_CALL* Request5)(IXtraAsset* self, int32_t a, int32_t b);                                /* 5 */
  HostResult(HOST_CALL* GetDefaultRect)(IXtraAsset* self, HostRect* out);                                 /* 6 */
  HostResult(HOST_CALL* Request7)(IXtraAsset* self, int32_t flags);                                       /* 7 */
  HostResult(HOST_CALL* SaveProps)(IXtraAsset* self, IMoaStream* stream);                          /* 8 */
  HostResult(HOST_CALL* LoadProps)(IXtraAsset* self, IMoaStream* stream);                          /* 9 */
  HostResult(HOST_CALL* Request10)(IXtraAsset* self);                                                     /* 10 */
  HostResult(HOST_CALL* Query11)(IXtraAsset* self, int32_t* out);                                         /* 11 */
  HostResult(HOST_CALL* GetPropsSize)(IXtraAsset* self, int32_t* out);                                    /* 12 */
  HostResult(HOST_CALL* SaveData)(IXtraAsset* self, IMoaStream* stream);                           /* 13 */
  HostResult(HOST_CALL* LoadData)(IXtraAsset* self, IMoaStream* stream);                           /* 14 */
  HostResult(HOST_CALL* Request15)(IXtraAsset* self);                                                     /* 15 */
  HostResult(HOST_CALL* Query16)(IXtraAsset* self, int32_t* out);                                         /* 16 */
  HostResult(HOST_CALL* GetDataSize)(IXtraAsset* self, int32_t* out);                                     /* 17 */
  HostResult(HOST_CALL* NewActor)(IXtraAsset* self, IMoaUnknown** out);                                   /* 18 */
  HostResult(HOST_CALL* Query19)(IXtraAsset* self, int32_t* outBits);                                     /* 19 */
  HostResult(HOST_CALL* Request20)(IXtraAsset* self);                                                     /* 20 */
  HostResult(HOST_CALL* Query21)(IXtraAsset* self, int32_t flag, int32_t* outBits);                       /* 21 */
  HostResult(HOST_CALL* Request22)(IXtraAsset* self);                                                     /* 22 */
  HostResult(HOST_CALL* Draw)(IXtraAsset* self, IMoaUnknown* graphicsContext, const HostRect* rect);      /* 23 */
  HostResult(HOST_CALL* Request24)(IXtraAsset* self, int32_t a, int32_t b);                               /* 24 */
  HostResult(HOST_CALL* Request25)(IXtraAsset* self, int32_t a, int32_t b);                               /* 25 */
  HostResult(HOST_CALL* Request26)(IXtraAsset* self, int32_t a, int32_t b);                               /* 26 */
} IXtraAssetVtbl;
HOST_DECLARE_INTERFACE(IXtraAsset)
HOST_SLOT_ASSERT(IXtraAssetVtbl, GetProp, 1);
HOST_SLOT_ASSERT(IXtraAssetVtbl, SetProp, 2);
HOST_SLOT_ASSERT(IXtraAssetVtbl, CallMethod, 3);
HOST_SLOT_ASSERT(IXtraAssetVtbl, SetCallback, 4);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request5, 5);
HOST_SLOT_ASSERT(IXtraAssetVtbl, GetDefaultRect, 6);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request7, 7);
HOST_SLOT_ASSERT(IXtraAssetVtbl, SaveProps, 8);
HOST_SLOT_ASSERT(IXtraAssetVtbl, LoadProps, 9);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request10, 10);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Query11, 11);
HOST_SLOT_ASSERT(IXtraAssetVtbl, GetPropsSize, 12);
HOST_SLOT_ASSERT(IXtraAssetVtbl, SaveData, 13);
HOST_SLOT_ASSERT(IXtraAssetVtbl, LoadData, 14);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request15, 15);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Query16, 16);
HOST_SLOT_ASSERT(IXtraAssetVtbl, GetDataSize, 17);
HOST_SLOT_ASSERT(IXtraAssetVtbl, NewActor, 18);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Query19, 19);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request20, 20);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Query21, 21);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request22, 22);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Draw, 23);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request24, 24);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request25, 25);
HOST_SLOT_ASSERT(IXtraAssetVtbl, Request26, 26);

/* IID_EventList: the event list of a cast-member Xtra. */
typedef struct IXtraEventList IXtraEventList;
typedef struct IXtraEventListVtbl {
  HOST_UNKNOWN_SLOTS(IXtraEventList)
  HostResult(HOST_CALL* Request1)(IXtraEventList* self);
  HostResult(HOST_CALL* GetEventText)(IXtraEventList* self, char* buffer, int32_t size);
  HostResult(HOST_CALL* GetDisplayName)(IXtraEventList* self, char* buffer, int32_t size);
  HostResult(HOST_CALL* Request4)(IXtraEventList* self, int32_t a, int32_t b, int32_t c);
} IXtraEventListVtbl;
HOST_DECLARE_INTERFACE(IXtraEventList)
HOST_SLOT_ASSERT(IXtraEventListVtbl, Request1, 1);
HOST_SLOT_ASSERT(IXtraEventListVtbl, GetEventText, 2);
HOST_SLOT_ASSERT(IXtraEventListVtbl, GetDisplayName, 3);
HOST_SLOT_ASSERT(IXtraEventListVtbl, Request4, 4);

/* IID_PropertyPage. */
typedef struct IXtraPropertyPage IXtraPropertyPage;
typedef struct IXtraPropertyPageVtbl {
  HOST_UNKNOWN_SLOTS(IXtraPropertyPage)
  HostResult(HOST_CALL* GetDescription)(IXtraPropertyPage* self, HostValue* out);
  HostResult(HOST_CALL* Request2)(IXtraPropertyPage* self, int32_t a);
  HostResult(HOST_CALL* Request3)(IXtraPropertyPage* self, int32_t a);
  HostResult(HOST_CALL* Request4)(IXtraPropertyPage* self, int32_t a);
  HostResult(HOST_CALL* Request5)(IXtraPropertyPage* self, int32_t a);
} IXtraPropertyPageVtbl;
HOST_DECLARE_INTERFACE(IXtraPropertyPage)
HOST_SLOT_ASSERT(IXtraPropertyPageVtbl, GetDescription, 1);
HOST_SLOT_ASSERT(IXtraPropertyPageVtbl, Request2, 2);
HOST_SLOT_ASSERT(IXtraPropertyPageVtbl, Request3, 3);
HOST_SLOT_ASSERT(IXtraPropertyPageVtbl, Request4, 4);
HOST_SLOT_ASSERT(IXtraPropertyPageVtbl, Request5, 5);

/* IID_Sprite: the host's requests to an actor on the stage. */
typedef struct IXtraSprite IXtraSprite;
typedef struct IXtraSpriteVtbl {
  HOST_UNKNOWN_SLOTS(IXtraSprite)
  HostResult(HOST_CALL* GetProp)(IXtraSprite* self, HostSymbol prop, HostValue* out);                       /* 1 */
  HostResult(HOST_CALL* SetProp)(IXtraSprite* self, HostSymbol prop, const HostValue* value);               /* 2 */
  HostResult(HOST_CALL* CallMethod)(IXtraSprite* self, HostSymbol method, int32_t count, HostValue* args, HostValue* out); /* 3 */
  HostResult(HOST_CALL* SetCallback)(IXtraSprite* self, IMoaUnknown* callback);                            /* 4 */
  HostResult(HOST_CALL* Request5)(IXtraSprite* self, int32_t a, int32_t b);                                /* 5 */
  HostResult(HOST_CALL* GetCaps)(IXtraSprite* self, int32_t* outFourWords);                                /* 6 */
  HostResult(HOST_CALL* Request7)(IXtraSprite* self, int32_t a, IMoaUnknown* iface);                       /* 7 */
  HostResult(HOST_CALL* HitTest)(IXtraSprite* self, int32_t ignored, const HostPoint* point, int32_t* out);/* 8 */
  HostResult(HOST_CALL* Draw)(IXtraSprite* self, const HostSpriteDrawRecord* draw, const int32_t* flag, IMoaUnknown* graphicsService); /* 9 */
  HostResult(HOST_CALL* Event)(IXtraSprite* self, const HostSpriteEvent* event, const int32_t* flag, int32_t* outHandled); /* 10 */
} IXtraSpriteVtbl;
HOST_DECLARE_INTERFACE(IXtraSprite)
HOST_SLOT_ASSERT(IXtraSpriteVtbl, GetProp, 1);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, SetProp, 2);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, CallMethod, 3);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, SetCallback, 4);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, Request5, 5);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, GetCaps, 6);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, Request7, 7);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, HitTest, 8);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, Draw, 9);
HOST_SLOT_ASSERT(IXtraSpriteVtbl, Event, 10);

/* IID_Transition: the actor of a transition cast member. */
typedef struct IXtraTransition IXtraTransition;
typedef struct IXtraTransitionVtbl {
  HOST_UNKNOWN_SLOTS(IXtraTransition)
  HostResult(HOST_CALL* Request1)(IXtraTransition* self, int32_t a, int32_t b);
  HostResult(HOST_CALL* Start)(IXtraTransition* self, IMoaUnknown* graphicsContext, int32_t a, const HostRect* rect, int32_t b);
  HostResult(HOST_CALL* Step)(IXtraTransition* self, IMoaUnknown* target, IMoaUnknown* source, const HostRect* rect,
                              const HostTransitionProgress* progress, int32_t* outDone);
  HostResult(HOST_CALL* Finish)(IXtraTransition* self, IMoaUnknown* graphicsContext, IMoaUnknown* source, const HostRect* rect, int32_t a);
} IXtraTransitionVtbl;
HOST_DECLARE_INTERFACE(IXtraTransition)
HOST_SLOT_ASSERT(IXtraTransitionVtbl, Request1, 1);
HOST_SLOT_ASSERT(IXtraTransitionVtbl, Start, 2);
HOST_SLOT_ASSERT(IXtraTransitionVtbl, Step, 3);
HOST_SLOT_ASSERT(IXtraTransitionVtbl, Finish, 4);

/* IID_Tool: a tool the host lists in its menu. */
typedef struct IXtraTool IXtraTool;
typedef struct IXtraToolVtbl {
  HOST_UNKNOWN_SLOTS(IXtraTool)
  HostResult(HOST_CALL* Invoke)(IXtraTool* self);
  HostResult(HOST_CALL* GetEnabled)(IXtraTool* self, int32_t* out);
} IXtraToolVtbl;
HOST_DECLARE_INTERFACE(IXtraTool)
HOST_SLOT_ASSERT(IXtraToolVtbl, Invoke, 1);
HOST_SLOT_ASSERT(IXtraToolVtbl, GetEnabled, 2);

/* IID_InitializerStart and IID_InitializerStop: one slot each. */
typedef struct IXtraInitializerStart IXtraInitializerStart;
typedef struct IXtraInitializerStartVtbl {
  HOST_UNKNOWN_SLOTS(IXtraInitializerStart)
  HostResult(HOST_CALL* Start)(IXtraInitializerStart* self);
} IXtraInitializerStartVtbl;
HOST_DECLARE_INTERFACE(IXtraInitializerStart)
HOST_SLOT_ASSERT(IXtraInitializerStartVtbl, Start, 1);

typedef struct IXtraInitializerStop IXtraInitializerStop;
typedef struct IXtraInitializerStopVtbl {
  HOST_UNKNOWN_SLOTS(IXtraInitializerStop)
  HostResult(HOST_CALL* Stop)(IXtraInitializerStop* self);
} IXtraInitializerStopVtbl;
HOST_DECLARE_INTERFACE(IXtraInitializerStop)
HOST_SLOT_ASSERT(IXtraInitializerStopVtbl, Stop, 1);

/* ---- Host side ------------------------------------------------------------------- */

/* IHostCallback (record byte 8). Query gives every host interface named above.
 * Slot 2 returns the registry cache BORROWED: no reference is added, it lives as long as
 * the host, and a caller that keeps it adds its own reference (and releases that). */
typedef struct IHostCallbackVtbl {
  HOST_UNKNOWN_SLOTS(IHostCallback)
  HostResult(HOST_CALL* CreateHostObject)(IHostCallback* self, const HostGuid* classId, const HostGuid* iid, void** out); /* 1 */
  IHostRegistryCache*(HOST_CALL* GetRegistryCache)(IHostCallback* self);                                             /* 2 */
} IHostCallbackVtbl;
HOST_DECLARE_INTERFACE(IHostCallback)
HOST_SLOT_ASSERT(IHostCallbackVtbl, CreateHostObject, 1);
HOST_SLOT_ASSERT(IHostCallbackVtbl, GetRegistryCache, 2);

/* IHostAllocator (record byte 12; also queried as IID_IHostAllocator). Allocate gives
 * null on failure; allocate(0) gives a valid block. */
typedef struct IHostAllocatorVtbl {
  HOST_UNKNOWN_SLOTS(IHostAllocator)
  void*(HOST_CALL* Alloc)(IHostAllocator* self, uint32_t bytes); /* 1 */
  HostResult(HOST_CALL* Free)(IHostAllocator* self, void* block);  /* 2 */
} IHostAllocatorVtbl;
HOST_DECLARE_INTERFACE(IHostAllocator)
HOST_SLOT_ASSERT(IHostAllocatorVtbl, Alloc, 1);
HOST_SLOT_ASSERT(IHostAllocatorVtbl, Free, 2);

/* Enumerate callback: return 1 for the wanted entry (enumeration stops), else 0.
 * The dictionary is BORROWED for the duration of the callback; to keep it, add a
 * reference (and release it when done). */
typedef int32_t(HOST_CALL* HostRegistryEnumProc)(IMoaDict* dict, const HostGuid* classId, const HostGuid* iid, void* data);

/* IHostRegistryCache. The dictionary that slot 5 gives is BORROWED like the ones given to
 * the enumerate callback: it lives as long as the host. */
typedef struct IHostRegistryCacheVtbl {
  HOST_UNKNOWN_SLOTS(IHostRegistryCache)
  HostUnnamedSlot Slot1;
  HostUnnamedSlot Slot2;
  HostResult(HOST_CALL* Enumerate)(IHostRegistryCache* self, HostRegistryEnumProc proc, void* data); /* 3 */
  HostUnnamedSlot Slot4;
  HostResult(HOST_CALL* AddEntry)(IHostRegistryCache* self, HostXtraHandle xtra, const HostGuid* classId,
                                  const HostGuid* iid, IMoaDict** outDict); /* 5 */
} IHostRegistryCacheVtbl;
HOST_DECLARE_INTERFACE(IHostRegistryCache)
HOST_SLOT_ASSERT(IHostRegistryCacheVtbl, Enumerate, 3);
HOST_SLOT_ASSERT(IHostRegistryCacheVtbl, AddEntry, 5);

/* IMoaDict: one registry entry's keys. Read copies at most size bytes and fails with
 * HOST_E_NOT_FOUND for a missing key and HOST_E_BAD_ARGUMENT when size is too small;
 * EntrySize gives the stored size (a text counts its NUL). */
typedef struct IMoaDictVtbl {
  HOST_UNKNOWN_SLOTS(IMoaDict)
  HostUnnamedSlot Slot1;
  HostUnnamedSlot Slot2;
  HostResult(HOST_CALL* Read)(IMoaDict* self, int32_t type, void* data, int32_t size, const char* key);        /* 3 */
  HostResult(HOST_CALL* Store)(IMoaDict* self, int32_t type, const void* data, int32_t size, const char* key); /* 4 */
  HostUnnamedSlot Slot5;
  HostUnnamedSlot Slot6;
  HostUnnamedSlot Slot7;
  HostResult(HOST_CALL* EntrySize)(IMoaDict* self, int32_t type, int32_t* outSize, const char* key);           /* 8 */
} IMoaDictVtbl;
HOST_DECLARE_INTERFACE(IMoaDict)
HOST_SLOT_ASSERT(IMoaDictVtbl, Read, 3);
HOST_SLOT_ASSERT(IMoaDictVtbl, Store, 4);
HOST_SLOT_ASSERT(IMoaDictVtbl, EntrySize, 8);

/* IHostAppInfo: slot 1 copies info text `number` into the buffer, NUL-terminated and cut
 * to size - 1 characters. */
typedef struct IHostAppInfo IHostAppInfo;
typedef struct IHostAppInfoVtbl {
  HOST_UNKNOWN_SLOTS(IHostAppInfo)
  HostResult(HOST_CALL* GetInfo)(IHostAppInfo* self, int32_t number, char* buffer, int32_t size);
} IHostAppInfoVtbl;
HOST_DECLARE_INTERFACE(IHostAppInfo)
HOST_SLOT_ASSERT(IHostAppInfoVtbl, GetInfo, 1);

/* IHostNotifier (an object of CLSID_HostNotifier): shows a text and never waits. */
typedef struct IHostNotifier IHostNotifier;
typedef struct IHostNotifierVtbl {
  HOST_UNKNOWN_SLOTS(IHostNotifier)
  HostResult(HOST_CALL* Notify)(IHostNotifier* self, const char* text, const char* caption, int32_t a, int32_t b, int32_t c);
} IHostNotifierVtbl;
HOST_DECLARE_INTERFACE(IHostNotifier)
HOST_SLOT_ASSERT(IHostNotifierVtbl, Notify, 1);

/* IMoaMmValue. Every value an Xtra obtains (out parameters) carries one reference that it
 * drops with slot 5; values passed in (call arguments) are the host's and are not dropped.
 * Getters fail with HOST_E_BAD_VALUE on a value of another kind; slot 6 also reads a
 * float (truncated; beyond 32 bits the low 32 bits, so an address carried as a float
 * comes back whole). Every slot of this host that copies text into a caller's buffer
 * writes at most size bytes and always ends it with a NUL (the text is cut to size - 1). */
typedef struct IMoaMmValue IMoaMmValue;
typedef struct IMoaMmValueVtbl {
  HOST_UNKNOWN_SLOTS(IMoaMmValue)
  HostResult(HOST_CALL* SymbolOfText)(IMoaMmValue* self, const char* text, HostSymbol* out);          /* 1 */
  HostResult(HOST_CALL* TextOfSymbol)(IMoaMmValue* self, HostSymbol sym, char* buffer, int32_t size); /* 2 */
  HostResult(HOST_CALL* GetKind)(IMoaMmValue* self, const HostValue* v, int32_t* outKind);            /* 3 */
  HostResult(HOST_CALL* AddValueRef)(IMoaMmValue* self, const HostValue* v);                          /* 4 */
  HostResult(HOST_CALL* Drop)(IMoaMmValue* self, HostValue* v);                                       /* 5 */
  HostResult(HOST_CALL* GetInteger)(IMoaMmValue* self, const HostValue* v, int32_t* out);             /* 6 */
  HostResult(HOST_CALL* GetSymbol)(IMoaMmValue* self, const HostValue* v, HostSymbol* out);           /* 7 */
  HostResult(HOST_CALL* GetDouble)(IMoaMmValue* self, const HostValue* v, double* out);               /* 8 */
  HostResult(HOST_CALL* GetStringLength)(IMoaMmValue* self, const HostValue* v, int32_t* out);        /* 9 */
  HostResult(HOST_CALL* GetString)(IMoaMmValue* self, const HostValue* v, char* buffer, int32_t size);/* 10 */
  HostResult(HOST_CALL* BorrowString)(IMoaMmValue* self, const HostValue* v, const char** out);       /* 11 */
  HostResult(HOST_CALL* ReturnString)(IMoaMmValue* self, const HostValue* v, const char* text);       /* 12 */
  HostResult(HOST_CALL* GetPoint)(IMoaMmValue* self, const HostValue* v, HostPoint* out);             /* 13 */
  HostResult(HOST_CALL* GetRect)(IMoaMmValue* self, const HostValue* v, HostRect* out);               /* 14 */
  HostResult(HOST_CALL* IntegerValue)(IMoaMmValue* self, int32_t i, HostValue* out);                  /* 15 */
  HostResult(HOST_CALL* SymbolValue)(IMoaMmValue* self, HostSymbol sym, HostValue* out);              /* 16 */
  HostResult(HOST_CALL* DoubleValue)(IMoaMmValue* self, double d, HostValue* out);                    /* 17 */
  HostResult(HOST_CALL* StringValue)(IMoaMmValue* self, const char* text, HostValue* out);            /* 18 */
  HostUnnamedSlot Slot19;
  HostResult(HOST_CALL* PointValue)(IMoaMmValue* self, const HostPoint* p, HostValue* out);           /* 20 */
  HostResult(HOST_CALL* RectValue)(IMoaMmValue* self, const HostRect* r, HostValue* out);             /* 21 */
} IMoaMmValueVtbl;
HOST_DECLARE_INTERFACE(IMoaMmValue)
HOST_SLOT_ASSERT(IMoaMmValueVtbl, SymbolOfText, 1);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, TextOfSymbol, 2);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, GetKind, 3);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, AddValueRef, 4);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, Drop, 5);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, GetInteger, 6);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, GetSymbol, 7);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, GetDouble, 8);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, GetStringLength, 9);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, GetString, 10);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, BorrowString, 11);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, ReturnString, 12);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, GetPoint, 13);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, GetRect, 14);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, IntegerValue, 15);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, SymbolValue, 16);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, DoubleValue, 17);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, StringValue, 18);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, PointValue, 20);
HOST_SLOT_ASSERT(IMoaMmValueVtbl, RectValue, 21);

/* IMoaMmList: lists and property lists, 1-based. Items stored (append, set, pairs) get
 * their own reference, so the caller still drops what it passed. Item getters give a new
 * reference. Setting index count + 1 appends. Count returns the count itself (negative:
 * not a list). */
typedef struct IMoaMmList IMoaMmList;
typedef struct IMoaMmListVtbl {
  HOST_UNKNOWN_SLOTS(IMoaMmList)
  HostResult(HOST_CALL* NewList)(IMoaMmList* self, HostValue* out);                                                  /* 1 */
  HostResult(HOST_CALL* Append)(IMoaMmList* self, HostValue* list, const HostValue* item);                           /* 2 */
  int32_t(HOST_CALL* Count)(IMoaMmList* self, const HostValue* list);                                                /* 3 */
  HostResult(HOST_CALL* GetItem)(IMoaMmList* self, const HostValue* list, int32_t index, HostValue* out);            /* 4 */
  HostResult(HOST_CALL* SetItem)(IMoaMmList* self, HostValue* list, int32_t index, const HostValue* item);           /* 5 */
  HostResult(HOST_CALL* NewPropList)(IMoaMmList* self, HostValue* out);                                              /* 6 */
  HostResult(HOST_CALL* AppendPair)(IMoaMmList* self, HostValue* list, const HostValue* prop, const HostValue* value);/* 7 */
  HostResult(HOST_CALL* GetByProp)(IMoaMmList* self, const HostValue* list, const HostValue* prop, HostValue* out);  /* 8 */
  HostResult(HOST_CALL* SetByProp)(IMoaMmList* self, HostValue* list, const HostValue* prop, const HostValue* value);/* 9 */
  HostResult(HOST_CALL* GetPropAt)(IMoaMmList* self, const HostValue* list, int32_t index, HostValue* out);          /* 10 */
} IMoaMmListVtbl;
HOST_DECLARE_INTERFACE(IMoaMmList)
HOST_SLOT_ASSERT(IMoaMmListVtbl, NewList, 1);
HOST_SLOT_ASSERT(IMoaMmListVtbl, Append, 2);
HOST_SLOT_ASSERT(IMoaMmListVtbl, Count, 3);
HOST_SLOT_ASSERT(IMoaMmListVtbl, GetItem, 4);
HOST_SLOT_ASSERT(IMoaMmListVtbl, SetItem, 5);
HOST_SLOT_ASSERT(IMoaMmListVtbl, NewPropList, 6);
HOST_SLOT_ASSERT(IMoaMmListVtbl, AppendPair, 7);
HOST_SLOT_ASSERT(IMoaMmListVtbl, GetByProp, 8);
HOST_SLOT_ASSERT(IMoaMmListVtbl, SetByProp, 9);
HOST_SLOT_ASSERT(IMoaMmListVtbl, GetPropAt, 10);

/* IHostEightBytes (queried from IMoaMmValue). */
typedef struct IHostEightBytes IHostEightBytes;
typedef struct IHostEightBytesVtbl {
  HOST_UNKNOWN_SLOTS(IHostEightBytes)
  HostResult(HOST_CALL* GetBytes)(IHostEightBytes* self, const HostValue* v, uint8_t out[8]);
  HostResult(HOST_CALL* BytesValue)(IHostEightBytes* self, const uint8_t bytes[8], HostValue* out);
} IHostEightBytesVtbl;
HOST_DECLARE_INTERFACE(IHostEightBytes)
HOST_SLOT_ASSERT(IHostEightBytesVtbl, GetBytes, 1);
HOST_SLOT_ASSERT(IHostEightBytesVtbl, BytesValue, 2);

/* IHostColorValue (queried from IMoaMmValue). A colour word below 256 is a palette index;
 * an RGB colour is 0x00RRGGBB with flag 0x01000000. */
#define HOST_COLOR_RGB_FLAG 0x01000000u
typedef struct IHostColorValue IHostColorValue;
typedef struct IHostColorValueVtbl {
  HOST_UNKNOWN_SLOTS(IHostColorValue)
  HostResult(HOST_CALL* GetColor)(IHostColorValue* self, const HostValue* v, uint32_t* out);   /* 1 */
  HostResult(HOST_CALL* ColorValue)(IHostColorValue* self, uint32_t color, HostValue* out);    /* 2 */
  HostUnnamedSlot Slot3;
  HostResult(HOST_CALL* PaletteColor)(IHostColorValue* self, uint8_t index, uint32_t* out);    /* 4 */
} IHostColorValueVtbl;
HOST_DECLARE_INTERFACE(IHostColorValue)
HOST_SLOT_ASSERT(IHostColorValueVtbl, GetColor, 1);
HOST_SLOT_ASSERT(IHostColorValueVtbl, ColorValue, 2);
HOST_SLOT_ASSERT(IHostColorValueVtbl, PaletteColor, 4);

/* IHostHandleValue: turns a member's property value into a handle value. */
typedef struct IHostHandleValue IHostHandleValue;
typedef struct IHostHandleValueVtbl {
  HOST_UNKNOWN_SLOTS(IHostHandleValue)
  HostUnnamedSlot Slot1;
  HostResult(HOST_CALL* ValueOfProperty)(IHostHandleValue* self, const HostValue* prop, HostValue* out); /* 2 */
} IHostHandleValueVtbl;
HOST_DECLARE_INTERFACE(IHostHandleValue)
HOST_SLOT_ASSERT(IHostHandleValueVtbl, ValueOfProperty, 2);

/* IHostVectorValue: vectors of three floats. */
typedef struct IHostVectorValue IHostVectorValue;
typedef struct IHostVectorValueVtbl {
  HOST_UNKNOWN_SLOTS(IHostVectorValue)
  HostUnnamedSlot Slot1;
  HostResult(HOST_CALL* VectorValue)(IHostVectorValue* self, const float xyz[3], HostValue* out); /* 2 */
  HostResult(HOST_CALL* BorrowFloats)(IHostVectorValue* self, const HostValue* v, float** out);   /* 3 */
  HostResult(HOST_CALL* ReturnFloats)(IHostVectorValue* self, const HostValue* v, float* floats); /* 4 */
  int32_t(HOST_CALL* IsVector)(IHostVectorValue* self, const HostValue* v);                       /* 5 */
} IHostVectorValueVtbl;
HOST_DECLARE_INTERFACE(IHostVectorValue)
HOST_SLOT_ASSERT(IHostVectorValueVtbl, VectorValue, 2);
HOST_SLOT_ASSERT(IHostVectorValueVtbl, BorrowFloats, 3);
HOST_SLOT_ASSERT(IHostVectorValueVtbl, ReturnFloats, 4);
HOST_SLOT_ASSERT(IHostVectorValueVtbl, IsVector, 5);

/* IHostValueAccess: a second value interface. Slots 14 and 15 fail with HOST_E_BAD_VALUE
 * for a value that is not a string and leave the outputs untouched; slot 15 writes at
 * most size bytes, NUL included. */
typedef struct IHostValueAccess IHostValueAccess;
typedef struct IHostValueAccessVtbl {
  HOST_UNKNOWN_SLOTS(IHostValueAccess)
  HostUnnamedSlot Slot1;
  HostUnnamedSlot Slot2;
  HostUnnamedSlot Slot3;
  HostUnnamedSlot Slot4;
  HostUnnamedSlot Slot5;
  HostUnnamedSlot Slot6;
  HostUnnamedSlot Slot7;
  HostUnnamedSlot Slot8;
  HostUnnamedSlot Slot9;
  HostUnnamedSlot Slot10;
  HostUnnamedSlot Slot11;
  HostUnnamedSlot Slot12;
  HostUnnamedSlot Slot13;
  HostResult(HOST_CALL* GetStringLength)(IHostValueAccess* self, const HostValue* v, int32_t* out);         /* 14 */
  HostResult(HOST_CALL* GetString)(IHostValueAccess* self, const HostValue* v, char* buffer, int32_t size); /* 15 */
  HostUnnamedSlot Slot16;
  HostUnnamedSlot Slot17;
  HostUnnamedSlot Slot18;
  HostUnnamedSlot Slot19;
  HostResult(HOST_CALL* IntegerValue)(IHostValueAccess* self, int32_t i, HostValue* out);                   /* 20 */
  HostUnnamedSlot Slot21;
  HostUnnamedSlot Slot22;
  HostResult(HOST_CALL* StringValue)(IHostValueAccess* self, const char* text, HostValue* out);             /* 23 */
} IHostValueAccessVtbl;
HOST_DECLARE_INTERFACE(IHostValueAccess)
HOST_SLOT_ASSERT(IHostValueAccessVtbl, GetStringLength, 14);
HOST_SLOT_ASSERT(IHostValueAccessVtbl, GetString, 15);
HOST_SLOT_ASSERT(IHostValueAccessVtbl, IntegerValue, 20);
HOST_SLOT_ASSERT(IHostValueAccessVtbl, StringValue, 23);

/* IHostServices: message log, image registration, palette. */
typedef struct IHostServices IHostServices;
typedef struct IHostServicesVtbl {
  HOST_UNKNOWN_SLOTS(IHostServices)
  HostResult(HOST_CALL* Message)(IHostServices* self, const char* text); /* 1 */
  HostUnnamedSlot Slot2;
  HostUnnamedSlot Slot3;
  HostUnnamedSlot Slot4;
  HostUnnamedSlot Slot5;
  HostResult(HOST_CALL* RegisterImage)(IHostServices* self, const HostImageRecord* image, IMoaUnknown** outImage); /* 6 */
  HostUnnamedSlot Slot7;
  HostResult(HOST_CALL* PaletteColor)(IHostServices* self, int32_t index, uint32_t* outColor); /* 8 */
} IHostServicesVtbl;
HOST_DECLARE_INTERFACE(IHostServices)
HOST_SLOT_ASSERT(IHostServicesVtbl, Message, 1);
HOST_SLOT_ASSERT(IHostServicesVtbl, RegisterImage, 6);
HOST_SLOT_ASSERT(IHostServicesVtbl, PaletteColor, 8);

/* IHostWindowing: the host window and the host bracket around class code run on request.
 * Brackets nest; CloseBracket takes the token OpenBracket gave. */
typedef struct IHostWindowing IHostWindowing;
typedef struct IHostWindowingVtbl {
  HOST_UNKNOWN_SLOTS(IHostWindowing)
  HostUnnamedSlot Slot1;
  HostResult(HOST_CALL* GetWindow)(IHostWindowing* self, void** outFirst, void** outWindow); /* 2 */
  HostUnnamedSlot Slot3;
  HostResult(HOST_CALL* OpenBracket)(IHostWindowing* self, int32_t* outToken); /* 4 */
  HostResult(HOST_CALL* CloseBracket)(IHostWindowing* self, int32_t token);    /* 5 */
} IHostWindowingVtbl;
HOST_DECLARE_INTERFACE(IHostWindowing)
HOST_SLOT_ASSERT(IHostWindowingVtbl, GetWindow, 2);
HOST_SLOT_ASSERT(IHostWindowingVtbl, OpenBracket, 4);
HOST_SLOT_ASSERT(IHostWindowingVtbl, CloseBracket, 5);

/* IHostHandles: movable host memory. Size is negative for an unknown handle. */
typedef struct IHostHandles IHostHandles;
typedef struct IHostHandlesVtbl {
  HOST_UNKNOWN_SLOTS(IHostHandles)
  HostHandle(HOST_CALL* Alloc)(IHostHandles* self, int32_t size);     /* 1 */
  HostUnnamedSlot Slot2;
  HostResult(HOST_CALL* Free)(IHostHandles* self, HostHandle h);       /* 3 */
  int32_t(HOST_CALL* Size)(IHostHandles* self, HostHandle h);          /* 4 */
  HostUnnamedSlot Slot5;
  void*(HOST_CALL* Lock)(IHostHandles* self, HostHandle h);            /* 6 */
  HostResult(HOST_CALL* Unlock)(IHostHandles* self, HostHandle h);     /* 7 */
} IHostHandlesVtbl;
HOST_DECLARE_INTERFACE(IHostHandles)
HOST_SLOT_ASSERT(IHostHandlesVtbl, Alloc, 1);
HOST_SLOT_ASSERT(IHostHandlesVtbl, Free, 3);
HOST_SLOT_ASSERT(IHostHandlesVtbl, Size, 4);
HOST_SLOT_ASSERT(IHostHandlesVtbl, Lock, 6);
HOST_SLOT_ASSERT(IHostHandlesVtbl, Unlock, 7);

/* Property-owner slots 1-2 and media-owner slots 3-5, shared by movie and member. */
#define HOST_PROPERTY_OWNER_SLOTS(Iface)                                                    \
  HostResult(HOST_CALL* GetProp)(Iface * self, HostSymbol prop, HostValue* out);           \
  HostResult(HOST_CALL* SetProp)(Iface * self, HostSymbol prop, const HostValue* value);
#define HOST_MEDIA_OWNER_SLOTS(Iface)                                                       \
  HostResult(HOST_CALL* GetMedia)(Iface * self, HostMediaRecord* media);                   \
  HostResult(HOST_CALL* SetMedia)(Iface * self, const HostMediaRecord* media);             \
  HostResult(HOST_CALL* AttachMedia)(Iface * self, HostMediaRecord* media);

/* IMoaDrPlayer. */
typedef struct IMoaDrPlayer IMoaDrPlayer;
typedef struct IMoaDrPlayerVtbl {
  HOST_UNKNOWN_SLOTS(IMoaDrPlayer)
  HOST_PROPERTY_OWNER_SLOTS(IMoaDrPlayer)                                                                     /* 1, 2 */
  HostResult(HOST_CALL* CallHandler)(IMoaDrPlayer* self, HostSymbol handler, int32_t count, HostValue* args,
                                     HostValue* outResult);                                                   /* 3 */
  HostResult(HOST_CALL* GetActiveMovie)(IMoaDrPlayer* self, IMoaDrMovie** out);                                /* 4 */
  HostUnnamedSlot Slot5;
  HostUnnamedSlot Slot6;
  HostUnnamedSlot Slot7;
  HostUnnamedSlot Slot8;
  HostUnnamedSlot Slot9;
  HostUnnamedSlot Slot10;
  HostResult(HOST_CALL* GetPlayerProp)(IMoaDrPlayer* self, HostSymbol prop, HostValue* out);                   /* 11 */
  HostResult(HOST_CALL* SetPlayerProp)(IMoaDrPlayer* self, HostSymbol prop, const HostValue* value);           /* 12 */
} IMoaDrPlayerVtbl;
HOST_DECLARE_INTERFACE(IMoaDrPlayer)
HOST_SLOT_ASSERT(IMoaDrPlayerVtbl, GetProp, 1);
HOST_SLOT_ASSERT(IMoaDrPlayerVtbl, SetProp, 2);
HOST_SLOT_ASSERT(IMoaDrPlayerVtbl, CallHandler, 3);
HOST_SLOT_ASSERT(IMoaDrPlayerVtbl, GetActiveMovie, 4);
HOST_SLOT_ASSERT(IMoaDrPlayerVtbl, GetPlayerProp, 11);
HOST_SLOT_ASSERT(IMoaDrPlayerVtbl, SetPlayerProp, 12);

/* IMoaDrMovie. */
typedef struct IMoaDrMovieVtbl {
  HOST_UNKNOWN_SLOTS(IMoaDrMovie)
  HOST_PROPERTY_OWNER_SLOTS(IMoaDrMovie)                                                                      /* 1, 2 */
  HOST_MEDIA_OWNER_SLOTS(IMoaDrMovie)                                                                         /* 3-5 */
  HostResult(HOST_CALL* CallHandler)(IMoaDrMovie* self, HostSymbol handler, int32_t count, HostValue* args,
                                     HostValue* outResult);                                                   /* 6 */
  HostResult(HOST_CALL* GetCastCount)(IMoaDrMovie* self, int32_t* out);                                        /* 7 */
  HostResult(HOST_CALL* GetCast)(IMoaDrMovie* self, int32_t number, IMoaDrCast** out);                         /* 8 */
  HostResult(HOST_CALL* GetCastByName)(IMoaDrMovie* self, const char* name, IMoaDrCast** out);                 /* 9 */
  HostUnnamedSlot Slot10;
  HostResult(HOST_CALL* CastNumberFrom)(IMoaDrMovie* self, const char* text, int32_t flag, int32_t* out);      /* 11 */
  HostResult(HOST_CALL* CastNumberFrom2)(IMoaDrMovie* self, const char* text1, const char* text2, int32_t* out);/* 12 */
  HostResult(HOST_CALL* Request13)(IMoaDrMovie* self, int32_t n);                                              /* 13 */
  HostResult(HOST_CALL* MemberRefByName)(IMoaDrMovie* self, const char* name, HostMemberRef* out);             /* 14 */
  HostResult(HOST_CALL* GetMember)(IMoaDrMovie* self, const HostMemberRef* ref, IMoaDrCastMem** out);          /* 15 */
  HostUnnamedSlot Slot16;
  HostUnnamedSlot Slot17;
  HostUnnamedSlot Slot18;
  HostResult(HOST_CALL* NumberOfName)(IMoaDrMovie* self, const char* name, int32_t* out);                      /* 19 */
  HostResult(HOST_CALL* NameOfNumber)(IMoaDrMovie* self, int32_t number, char* buffer, int32_t size);          /* 20 */
  HostUnnamedSlot Slot21;
  HostUnnamedSlot Slot22;
  HostUnnamedSlot Slot23;
  HostResult(HOST_CALL* CallHandlerOn)(IMoaDrMovie* self, int32_t a, int32_t b, int32_t count, HostValue* args,
                                       HostValue* outResult, int32_t* outWord);                               /* 24 */
} IMoaDrMovieVtbl;
HOST_DECLARE_INTERFACE(IMoaDrMovie)
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, GetProp, 1);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, SetProp, 2);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, GetMedia, 3);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, SetMedia, 4);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, AttachMedia, 5);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, CallHandler, 6);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, GetCastCount, 7);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, GetCast, 8);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, GetCastByName, 9);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, CastNumberFrom, 11);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, CastNumberFrom2, 12);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, Request13, 13);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, MemberRefByName, 14);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, GetMember, 15);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, NumberOfName, 19);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, NameOfNumber, 20);
HOST_SLOT_ASSERT(IMoaDrMovieVtbl, CallHandlerOn, 24);

/* IHostMovieExtras (queried from the movie): slot 27 (a, b). */
typedef struct IHostMovieExtras IHostMovieExtras;
typedef struct IHostMovieExtrasVtbl {
  HOST_UNKNOWN_SLOTS(IHostMovieExtras)
  HostUnnamedSlot Slot1, Slot2, Slot3, Slot4, Slot5, Slot6, Slot7, Slot8, Slot9, Slot10, Slot11, Slot12, Slot13;
  HostUnnamedSlot Slot14, Slot15, Slot16, Slot17, Slot18, Slot19, Slot20, Slot21, Slot22, Slot23, Slot24, Slot25, Slot26;
  HostResult(HOST_CALL* Request27)(IHostMovieExtras* self, int32_t a, int32_t b); /* 27 */
} IHostMovieExtrasVtbl;
HOST_DECLARE_INTERFACE(IHostMovieExtras)
HOST_SLOT_ASSERT(IHostMovieExtrasVtbl, Slot26, 26);
HOST_SLOT_ASSERT(IHostMovieExtrasVtbl, Request27, 27);

/* IMoaDrCast. */
typedef struct IMoaDrCastVtbl {
  HOST_UNKNOWN_SLOTS(IMoaDrCast)
  HOST_PROPERTY_OWNER_SLOTS(IMoaDrCast)                                                                  /* 1, 2 */
  HostResult(HOST_CALL* GetCastNumber)(IMoaDrCast* self, IMoaDrMovie* movie, int32_t* out);               /* 3 */
  HostResult(HOST_CALL* Query4)(IMoaDrCast* self, int32_t* out);                                          /* 4 */
  HostResult(HOST_CALL* Query5)(IMoaDrCast* self, int32_t n, int32_t* out);                               /* 5 */
  HostResult(HOST_CALL* Query6)(IMoaDrCast* self, int32_t* out);                                          /* 6 */
  HostResult(HOST_CALL* Query7)(IMoaDrCast* self, int32_t* out);                                          /* 7 */
  HostResult(HOST_CALL* NextFreeMember)(IMoaDrCast* self, int32_t from, int32_t* out);                    /* 8 */
  HostResult(HOST_CALL* Query9)(IMoaDrCast* self, int32_t* out);                                          /* 9 */
  HostResult(HOST_CALL* MemberNumberByName)(IMoaDrCast* self, const char* name, int32_t* out);            /* 10 */
  HostResult(HOST_CALL* GetMember)(IMoaDrCast* self, int32_t number, IMoaDrCastMem** out);                /* 11 */
  HostResult(HOST_CALL* CreateMember)(IMoaDrCast* self, int32_t number, HostSymbol type);                 /* 12 */
  HostResult(HOST_CALL* DeleteMember)(IMoaDrCast* self, int32_t number);                                  /* 13 */
  HostResult(HOST_CALL* Request14)(IMoaDrCast* self, int32_t a, IMoaDrCast* other, int32_t b);            /* 14 */
  HostResult(HOST_CALL* Request15)(IMoaDrCast* self, const char* text);                                   /* 15 */
} IMoaDrCastVtbl;
HOST_DECLARE_INTERFACE(IMoaDrCast)
HOST_SLOT_ASSERT(IMoaDrCastVtbl, GetProp, 1);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, SetProp, 2);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, GetCastNumber, 3);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, Query4, 4);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, Query5, 5);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, Query6, 6);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, Query7, 7);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, NextFreeMember, 8);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, Query9, 9);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, MemberNumberByName, 10);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, GetMember, 11);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, CreateMember, 12);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, DeleteMember, 13);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, Request14, 14);
HOST_SLOT_ASSERT(IMoaDrCastVtbl, Request15, 15);

/* IMoaDrCastMem: property-owner and media-owner slots only. */
typedef struct IMoaDrCastMemVtbl {
  HOST_UNKNOWN_SLOTS(IMoaDrCastMem)
  HOST_PROPERTY_OWNER_SLOTS(IMoaDrCastMem) /* 1, 2 */
  HOST_MEDIA_OWNER_SLOTS(IMoaDrCastMem)    /* 3-5 */
} IMoaDrCastMemVtbl;
HOST_DECLARE_INTERFACE(IMoaDrCastMem)
HOST_SLOT_ASSERT(IMoaDrCastMemVtbl, GetProp, 1);
HOST_SLOT_ASSERT(IMoaDrCastMemVtbl, SetProp, 2);
HOST_SLOT_ASSERT(IMoaDrCastMemVtbl, GetMedia, 3);
HOST_SLOT_ASSERT(IMoaDrCastMemVtbl, SetMedia, 4);
HOST_SLOT_ASSERT(IMoaDrCastMemVtbl, AttachMedia, 5);

/* IMoaStream: the host's data stream for an asset. Open mode 0 reads, 2 writes. A read
 * that cannot deliver count bytes fails and delivers nothing. outCount may be null. */
#define HOST_STREAM_READ 0
#define HOST_STREAM_WRITE 2
typedef struct IMoaStreamVtbl {
  HOST_UNKNOWN_SLOTS(IMoaStream)
  HostResult(HOST_CALL* Open)(IMoaStream* self, int32_t mode, int32_t flags);                         /* 1 */
  HostResult(HOST_CALL* Close)(IMoaStream* self);                                                     /* 2 */
  HostResult(HOST_CALL* Read)(IMoaStream* self, void* buffer, int32_t count, int32_t* outCount);      /* 3 */
  HostUnnamedSlot Slot4;
  HostResult(HOST_CALL* Write)(IMoaStream* self, const void* buffer, int32_t count, int32_t* outCount);/* 5 */
} IMoaStreamVtbl;
HOST_DECLARE_INTERFACE(IMoaStream)
HOST_SLOT_ASSERT(IMoaStreamVtbl, Open, 1);
HOST_SLOT_ASSERT(IMoaStreamVtbl, Read, 3);
HOST_SLOT_ASSERT(IMoaStreamVtbl, Write, 5);

/* Callbacks the host passes to assets and sprites (asset slot 4, sprite slot 4). */
typedef struct IHostAssetCallback IHostAssetCallback;
typedef struct IHostAssetCallbackVtbl {
  HOST_UNKNOWN_SLOTS(IHostAssetCallback)
  HostUnnamedSlot Slot1;
  HostUnnamedSlot Slot2;
  HostUnnamedSlot Slot3;
  HostResult(HOST_CALL* SizeChanged)(IHostAssetCallback* self); /* 4 */
} IHostAssetCallbackVtbl;
HOST_DECLARE_INTERFACE(IHostAssetCallback)
HOST_SLOT_ASSERT(IHostAssetCallbackVtbl, SizeChanged, 4);

/* Graphics context of asset and transition drawing: slot 3 fills a HostGraphicsInfo. */
typedef struct IHostGraphicsContext IHostGraphicsContext;
typedef struct IHostGraphicsContextVtbl {
  HOST_UNKNOWN_SLOTS(IHostGraphicsContext)
  HostUnnamedSlot Slot1;
  HostUnnamedSlot Slot2;
  HostResult(HOST_CALL* GetInfo)(IHostGraphicsContext* self, HostGraphicsInfo* out); /* 3 */
  HostUnnamedSlot Slot4;
  HostResult(HOST_CALL* DrawImage)(IHostGraphicsContext* self, IMoaUnknown* image, const HostSpriteDrawRecord* draw,
                                   const HostRect* rect, int32_t ink, int32_t fore, int32_t back); /* 5 */
} IHostGraphicsContextVtbl;
HOST_DECLARE_INTERFACE(IHostGraphicsContext)
HOST_SLOT_ASSERT(IHostGraphicsContextVtbl, GetInfo, 3);
HOST_SLOT_ASSERT(IHostGraphicsContextVtbl, DrawImage, 5);

/* The interface sprite request 7 passes: its slot 1 takes the request's word. */
typedef struct IHostSpriteNotice IHostSpriteNotice;
typedef struct IHostSpriteNoticeVtbl {
  HOST_UNKNOWN_SLOTS(IHostSpriteNotice)
  HostResult(HOST_CALL* Notice)(IHostSpriteNotice* self, int32_t a); /* 1 */
} IHostSpriteNoticeVtbl;
HOST_DECLARE_INTERFACE(IHostSpriteNotice)
HOST_SLOT_ASSERT(IHostSpriteNoticeVtbl, Notice, 1);

/* ------------------------------------------------------------------------------------
 * Entry points of an Xtra (C linkage, exported by name) and its class-form callbacks.
 * ---------------------------------------------------------------------------------- */
typedef HostResult(HOST_CALL* XtraCreateProc)(HostObjectRecord* record);
typedef HostResult(HOST_CALL* XtraDestroyProc)(HostObjectRecord* record);

typedef HostResult(HOST_CALL* XtraGetClassInfoProc)(IHostAllocator* allocator, XtraClassTableRecord** outTable);
typedef HostResult(HOST_CALL* XtraGetClassFormProc)(const HostGuid* classId, uint32_t* outSize, XtraCreateProc* outCreate,
                                                     XtraDestroyProc* outDestroy);
typedef HostResult(HOST_CALL* XtraGetInterfaceProc)(HostObjectRecord* record, uint32_t reserved, const HostGuid* iid, void** out);
typedef HostResult(HOST_CALL* XtraGetClassObjectProc)(const void* a, const void* b, void** c);
typedef HostResult(HOST_CALL* XtraCanUnloadNowProc)(void);

HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassInfo(IHostAllocator* allocator, XtraClassTableRecord** outTable);
HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassForm(const HostGuid* classId, uint32_t* outSize,
                                                               XtraCreateProc* outCreate, XtraDestroyProc* outDestroy);
HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetInterface(HostObjectRecord* record, uint32_t reserved,
                                                               const HostGuid* iid, void** out);
HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllGetClassObject(const void* a, const void* b, void** c);
HOST_EXTERN_C XTRA_EXPORT HostResult HOST_CALL DllCanUnloadNow(void);

/* Object protocol of this host, for Xtra writers:
 * 1. DllGetClassForm gives size and callbacks; the host allocates the record of that size
 *    through its allocator, zero-fills it and sets callback, allocator and classId.
 * 2. The create callback builds the object (0 on success).
 * 3. DllGetInterface gives the interface the host wants, with one reference for the host.
 * 4. To end the object the host calls the destroy callback, then releases its reference;
 *    afterwards it frees the record itself unless the Xtra already freed it through the
 *    record's allocator (the host checks, so both ways are safe). */

#endif /* HOST_HOSTINTERFACES_H */
