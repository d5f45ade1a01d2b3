// In-process host: loads Xtras, implements every host interface for real, and lets
// tests and xtrahost make Lingo calls, counting what is live so that leaks show.
//
// Use in a test:
//
//   host::Host h;                                        // options: run mode, app name, ...
//   host::Xtra& x = h.Load(std::string(getenv("XTRA_DIR")) + "/dxtest.so");
//   const size_t blocks = h.LiveBlocks(), values = h.LiveValues();
//   {
//     host::Object obj = x.New({host::Value::Int(1)});   // creates, then calls "new"
//     host::Value r = obj.Call("add", {host::Value::Int(2), host::Value::Int(3)});
//     EXPECT_EQ(r, host::Value::Int(5));
//     EXPECT_EQ(r.Print(), "5");                          // message-window form
//     host::Value g = x.CallGlobal("CheckWord", {host::Value::Str("word")});  // "*" methods
//   }                                                     // last reference: instance released
//   EXPECT_EQ(h.LiveBlocks(), blocks);
//   EXPECT_EQ(h.LiveValues(), values);
//   EXPECT_TRUE(h.Faults().empty()) << h.Faults()[0];    // misuse of the host by the Xtra
//
// Values: `Value::Int(2)` and friends are literals (no host involved); values that come
// from the host (results, list items) hold one host reference each, dropped by their
// destructor. Both kinds read the same way (Kind, AsInt, Item, Prop, Print, ==). A Value
// must not outlive its Host. Lists and property lists are 1-based, as in Lingo; symbols
// compare without letter case.
//
// Calls: element 0 of the argument array is the instance (VOID for a global handler), so
// XtraCallInfo.argCount is the number of Lingo arguments + 1. The result slot starts
// VOID; whatever the Xtra leaves there becomes the returned Value. Calling by number
// (`obj.Call(n, args)`, `x.MethodNumber("name")` once) skips every lookup by name.
#pragma once

#include "host/HostInterfaces.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

class HostImpl;
class Instance;
class Host;

// API misuse or a failure to load: the message says what went wrong.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A library that loads but does not export the Xtra entry points (a sibling library).
class NotAnXtra : public HostError {
 public:
  using HostError::HostError;
};

struct Literal;

class Value {
 public:
  Value();  // VOID
  ~Value();
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(Value other) noexcept;

  static Value Void();
  static Value Int(int32_t i);
  static Value Bool(bool b);  // integer 1 or 0, as Lingo's TRUE and FALSE
  static Value Float(double d);
  static Value Str(std::string s);
  static Value Sym(std::string name);
  static Value List(std::vector<Value> items);
  // Property names given as text become symbols.
  static Value PropList(std::vector<std::pair<std::string, Value>> pairs);
  static Value PropListOf(std::vector<std::pair<Value, Value>> pairs);
  static Value Point(int32_t h, int32_t v);                              // Lingo order
  static Value Rect(int32_t left, int32_t top, int32_t right, int32_t bottom);  // Lingo order
  static Value Vector(float x, float y, float z);
  static Value Color(uint32_t rgb);           // 0x00RRGGBB
  static Value PaletteIndex(uint8_t index);   // a colour given as palette index
  static Value Bytes(const uint8_t (&bytes)[8]);

  HostValueKind Kind() const;
  bool IsVoid() const { return Kind() == HOST_VALUE_VOID; }
  // Accessors throw HostError for a value of another kind.
  int32_t AsInt() const;                    // integer (or symbol number)
  double AsFloat() const;                   // float or integer
  std::string AsString() const;             // string
  std::string SymbolName() const;           // symbol, as first spelled in this host
  int32_t Count() const;                    // list or property list
  Value Item(int32_t index) const;          // 1-based; a property list gives the value
  Value PropAt(int32_t index) const;        // property list: the property at index
  Value Prop(std::string_view name) const;  // property list: value of #name, VOID if none
  HostPoint AsPoint() const;                // host order: v, h
  HostRect AsRect() const;                  // host order: top, left, bottom, right
  std::vector<float> AsVector() const;
  uint32_t AsColor() const;                 // as the host stores it (flag 0x01000000 for RGB)
  std::vector<uint8_t> AsBytes() const;
  std::string XtraName() const;             // object: the name of its Xtra

  // The value as the message window shows it after "-- ".
  std::string Print(int floatPrecision = 4) const;

  // For values from the host: the host value itself (still owned by this Value).
  bool IsBound() const { return host_ != nullptr; }
  const HostValue& Raw() const { return raw_; }

  friend bool operator==(const Value& a, const Value& b);
  friend std::ostream& operator<<(std::ostream& os, const Value& v) { return os << v.Print(); }

 private:
  friend class HostImpl;
  friend class Host;
  friend class Object;
  friend class Xtra;
  explicit Value(std::shared_ptr<const Literal> lit) : lit_(std::move(lit)) {}
  HostImpl* host_ = nullptr;  // set: raw_ is a host value with one reference held here
  HostValue raw_{};
  std::shared_ptr<const Literal> lit_;  // set for a literal other than VOID
};

// A Lingo instance of an Xtra's script class; the last copy releases it.
class Object {
 public:
  Object() = default;
  explicit Object(Value v);  // v must be an object value
  Value Call(std::string_view method, std::initializer_list<Value> args = {}) const;
  Value Call(std::string_view method, std::span<const Value> args) const;
  Value Call(int32_t methodNumber, std::span<const Value> args) const;
  Value Call(int32_t methodNumber, std::initializer_list<Value> args = {}) const;
  // The raw call: the caller fills methodNumber, result and args (element 0 included).
  HostResult CallRaw(XtraCallInfo& info) const;
  const Value& AsValue() const { return value_; }
  HostObjectRecord* Record() const;
  bool Valid() const { return !value_.IsVoid(); }

 private:
  Value value_;
};

// A cast member of an Xtra's asset type, made the way the host makes one for Lingo's
// new(#type): the asset object of the class whose registry entry has that
// "symbolString", with a host callback set. Copies share it; the last one destroys it.
// Property and method requests go through the asset interface; rc receives the
// asset's result code (0 when handled).
class AssetMember {
 public:
  AssetMember() = default;
  bool Valid() const { return state_ != nullptr; }
  const std::string& Type() const;
  Value Get(std::string_view prop, HostResult* rc = nullptr) const;
  HostResult Set(std::string_view prop, const Value& v) const;
  Value Call(std::string_view method, std::span<const Value> args, HostResult* rc = nullptr) const;
  IXtraAsset* Asset() const;

 private:
  friend class Host;
  struct State;
  std::shared_ptr<State> state_;
};

struct MethodInfo {
  std::string name;
  int32_t number = 0;  // 0-based, comment lines not counted
  char mark = 0;       // '*' global handler, '+' the other mark, 0 none
  std::string line;    // the whole line of the method table
};

struct DictEntry {
  std::string key;
  int32_t type = 0;
  std::vector<uint8_t> data;  // a text includes its NUL
  std::string Text() const;   // data up to its NUL
};

struct RegistryEntry {
  HostGuid classId{};
  HostGuid interfaceId{};
  std::vector<DictEntry> keys;  // in the order first stored
  const DictEntry* Find(std::string_view key) const;
};

// An object created by hand through the class form, for tests of the object protocol.
struct RawObject {
  HostObjectRecord* record = nullptr;
  void* iface = nullptr;  // one reference held by the caller
  XtraCreateProc create = nullptr;
  XtraDestroyProc destroy = nullptr;
  uint32_t recordSize = 0;
  size_t recordSerial = 0;  // the host's allocation number of the record (0: not known)
};

class LoadedXtra;

class Xtra {
 public:
  const std::string& Name() const;      // from the method table's first line
  const std::string& Path() const;
  const std::string& MsgTable() const;  // as registered, "" when none
  const std::vector<MethodInfo>& Methods() const;
  int32_t MethodNumber(std::string_view name) const;  // -1 when none; letter case ignored
  const std::vector<XtraClassTableRecord>& ClassTable() const;  // without the terminator
  std::vector<RegistryEntry> Registrations() const;  // entries this Xtra added, in order
  HostResult RegisterResult() const;  // what the registration object returned
  const HostGuid& ScriptClass() const;

  Object New(std::initializer_list<Value> args = {});
  Object New(std::span<const Value> args);
  // A method marked "*", called without a Lingo instance (element 0 VOID).
  Value CallGlobal(std::string_view method, std::initializer_list<Value> args = {});
  Value CallGlobal(std::string_view method, std::span<const Value> args);
  bool HasGlobal(std::string_view method) const;

  // Entry points, for tests that drive them directly.
  XtraGetClassInfoProc GetClassInfo() const;
  XtraGetClassFormProc GetClassForm() const;
  XtraGetInterfaceProc GetInterface() const;
  XtraGetClassObjectProc GetClassObject() const;
  XtraCanUnloadNowProc CanUnloadNow() const;
  // Class form, record allocation (zero-filled, through the host allocator), create and
  // DllGetInterface. Throws HostError when any step fails.
  RawObject CreateRaw(const HostGuid& classId, const HostGuid& iid);
  // Destroy callback, release of iface, then the record is freed unless already freed.
  void DestroyRaw(RawObject& obj);

 private:
  friend class HostImpl;
  friend class LoadedXtra;
  friend class Host;
  explicit Xtra(LoadedXtra* impl) : impl_(impl) {}
  LoadedXtra* impl_;
};

struct Notice {
  std::string kind;     // "notice" (notifier), "message" (host message log)
  std::string text;
  std::string caption;  // notices only
};

struct HandlerCall {
  std::string name;
  std::vector<std::string> args;  // printed
};

// A request of IHostCallback slot 1 (create host object) and what it gave.
struct CreateRequest {
  HostGuid classId{};
  HostGuid iid{};
  HostResult result = 0;
};

// An image handed to a graphics context's slot 5, as the host read it then.
struct DrawnImage {
  int32_t image = 0;               // which registration, from 1
  std::vector<uint8_t> dib;        // the registered header and the pixels at the time
  HostRect area{};                 // part of the image to draw
  HostRect spriteRect{};           // the draw record's rect
  int32_t ink = 0, fore = 0, back = 0;
  // The image as a BMP file (file header + dib), for image tools.
  std::vector<uint8_t> BmpFile() const;
};

struct HostOptions {
  std::string runMode = "Author";   // info text 1; "Projector" in a projector
  std::string appName = "Director"; // info text 5
  std::string appVersion = "11.5";  // info text 6
  bool hasPlayer = true;            // false: IMoaDrPlayer cannot be queried
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // dlopen(RTLD_NOW | RTLD_LOCAL), class table, registration, method table.
  Xtra& Load(const std::string& path);
  // Every "*.so" of a folder, in name order; files that fail are reported in errors,
  // libraries without the Xtra entry points are skipped.
  std::vector<Xtra*> LoadFolder(const std::string& dir, std::vector<std::string>* errors = nullptr);
  Xtra* Find(std::string_view name);  // by method-table name, letter case ignored
  std::vector<Xtra*> Xtras();
  // Releases the Xtra's global instance, asks DllCanUnloadNow, runs dlclose. Live
  // instances of it are released first and reported as faults. Returns DllCanUnloadNow.
  HostResult Unload(Xtra& x);

  // Allocator (the IHostAllocator of records and of the Xtras' blocks).
  size_t LiveBlocks() const;
  size_t Allocations() const;           // allocations so far
  void FailAllocation(size_t nth);      // the nth allocation from now returns null; 0 = off
  bool IsLiveBlock(const void* p) const;
  size_t BadFrees() const;              // double frees and frees of foreign pointers

  // The nth IMoaDict store (slot 4) from now returns code and stores nothing; 0 = off.
  void FailDictStore(size_t nth, HostResult code = HOST_E_FAILED);
  // Queries for iid (on any host interface) fail with HOST_E_BAD_INTERFACE while set.
  void RefuseInterface(const HostGuid& iid, bool refuse = true);

  // Values.
  size_t LiveValues() const;
  const std::vector<std::string>& SymbolRequests() const;  // texts given to IMoaMmValue slot 1
  Value Symbol(std::string_view name);  // a symbol value
  HostSymbol SymbolNumber(std::string_view name);
  std::string SymbolName(HostSymbol sym) const;
  // The value as a host value (a literal is created in the host; a host value is shared).
  // Lists are passed by reference: an Xtra that fills a list argument fills this one.
  Value Bind(const Value& v);
  Value Adopt(const HostValue& v);   // takes over one reference
  Value Borrow(const HostValue& v);  // adds a reference
  HostValue Materialize(const Value& v);  // a new host value with one reference for the caller
  void Drop(HostValue& v);

  // Everything an Xtra did wrong with the host: bad frees, dead values, double drops,
  // unbalanced releases, unnamed slots, unclosed brackets.
  const std::vector<std::string>& Faults() const;
  void ClearFaults();
  // Host interface references the Xtras still hold (queried and not released).
  int32_t OutstandingInterfaceRefs() const;

  // Notices and host messages; the sink (if any) sees each as it arrives.
  const std::vector<Notice>& Notices() const;
  void ClearNotices();
  void SetNoticeSink(std::function<void(const Notice&)> sink);

  // Application information texts 0-8 and the log of (number, size) requests.
  void SetInfoText(int32_t number, std::string text);
  const std::vector<std::pair<int32_t, int32_t>>& InfoRequests() const;

  // Player: Lingo handlers the Xtras call through IMoaDrPlayer slot 3 (and the movie's).
  using Handler = std::function<Value(Host&, const std::vector<Value>& args)>;
  void SetHandler(std::string name, Handler handler);
  const std::vector<HandlerCall>& HandlerCalls() const;
  void SetPlayerPresent(bool present);

  // Palette of the colour services (index 0-255); values are returned as stored.
  void SetPaletteColor(int32_t index, uint32_t color);

  // Movie, casts and members: a movie with cast 1 (named "Internal") to start with.
  int32_t AddCast(std::string name);                 // its number
  void SetMemberMedia(int32_t cast, int32_t member, std::string_view label, std::vector<uint8_t> bytes);
  std::vector<uint8_t> MemberMedia(int32_t cast, int32_t member, std::string_view label) const;
  bool HasMember(int32_t cast, int32_t member) const;
  void SetMemberName(int32_t cast, int32_t member, std::string name);  // the member must exist
  // A frame label of the movie (movie slots 19 and 20 look labels up both ways).
  void SetFrameLabel(int32_t frame, std::string label);
  // Every request so far to the slots whose meaning is the host's own (movie 11 to 13,
  // movie extras 27, cast 4 to 9, 14 and 15, player 11 and 12), with its arguments:
  // "IMoaDrMovie 11 (\"Extra\", -1)", "IMoaDrPlayer 12 (#volume, 7)".
  const std::vector<std::string>& OpenRequests() const;

  // Streams for asset tests: an in-memory IMoaStream with one reference for the caller.
  IMoaStream* NewStream(std::vector<uint8_t> bytes = {});
  std::vector<uint8_t> StreamBytes(IMoaStream* stream) const;
  // The (mode, flags) of every open request on the stream, in order.
  std::vector<std::pair<int32_t, int32_t>> StreamOpens(IMoaStream* stream) const;
  // Writes that would take the stream past limit bytes fail and write nothing.
  void LimitStreamWrites(IMoaStream* stream, size_t limit);
  // Open requests fail with HOST_E_FAILED while set.
  void RefuseStreamOpen(IMoaStream* stream, bool refuse = true);
  // A cast member of the asset type registered with this "symbolString" (letter case
  // ignored) by a loaded Xtra; throws HostError when none registers it.
  AssetMember NewAssetMember(std::string_view type);
  // Every create-host-object request so far (IHostCallback slot 1).
  const std::vector<CreateRequest>& CreateRequests() const;
  size_t LiveHandles() const;   // IHostHandles blocks not yet freed
  // The callback the host hands an asset or sprite (slot 4 of their interfaces): answers
  // the asset and sprite callback identifiers, each through an object of its own, and
  // counts size-changed notices (slot 4) sent to the callback itself and, apart, those
  // sent to the objects queried from it.
  IMoaUnknown* NewCallback();  // one reference for the caller
  int32_t SizeChangedCount(IMoaUnknown* callback) const;
  int32_t QueriedSizeChangedCount(IMoaUnknown* callback) const;
  // A graphics context for draw requests: slot 3 reports deviceContext and ink (kind 1),
  // slot 5 counts the images drawn.
  IHostGraphicsContext* NewGraphicsContext(void* deviceContext, int32_t ink = 0);
  int32_t DrawImageCount(IHostGraphicsContext* context) const;
  const std::vector<DrawnImage>& DrawnImages(IHostGraphicsContext* context) const;
  // Images registered through IHostServices slot 6 so far, and those still held.
  int32_t RegisteredImages() const;
  int32_t LiveImages() const;
  // What sprite request 7 passes on: slot 1 logs its word.
  IMoaUnknown* NewSpriteNotice();  // one reference for the caller
  std::vector<int32_t> SpriteNoticeWords(IMoaUnknown* notice) const;
  int32_t BracketDepth() const; // open host brackets

  // The host's interfaces, for tests that drive an Xtra by hand (borrowed pointers).
  IHostCallback* Callback();
  IHostAllocator* Allocator();
  IMoaMmValue* ValueInterface();
  IMoaMmList* ListInterface();
  IHostRegistryCache* RegistryCache();
  std::vector<RegistryEntry> Registry() const;

  // The message window's number format (`the floatPrecision`).
  int32_t floatPrecision = 4;

  HostImpl& Impl() { return *impl_; }

 private:
  std::unique_ptr<HostImpl> impl_;
};

// The message window's form of a value: 42, 3.5000, "text", #sym, [1, 2], [#a: 1], [:],
// <Void>, point(1, 2), rect(1, 2, 3, 4), vector(1.0000, 2.0000, 3.0000), rgb(1, 2, 3).
std::string FormatValue(const Value& v, int floatPrecision = 4);
// A float as the message window shows it (precision 0 shows no decimal point).
std::string FormatFloat(double d, int floatPrecision);

// Compares case-insensitively in ASCII, as Lingo compares names.
bool SameName(std::string_view a, std::string_view b);
std::string Lower(std::string_view s);  // ASCII only

}  // namespace host
