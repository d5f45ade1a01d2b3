// Lingo values for tests and xtrahost: literals, references to host values, and the
// message window's printed form shared by both.
#include "host/HostImpl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace host {

Value::Value() = default;
// Only a bound value owns a host reference; a literal is freed through its shared_ptr.
Value::~Value() {
  if (host_) host_->DropValue(raw_);
}
// A copy shares the literal or takes one more reference on the same host value, so both sides can
// be destroyed independently.
Value::Value(const Value& other) : host_(other.host_), raw_(other.raw_), lit_(other.lit_) {
  if (host_) host_->AddRef(raw_);
}
Value::Value(Value&& other) noexcept : host_(other.host_), raw_(other.raw_), lit_(std::move(other.lit_)) {
  // Clearing host_ keeps the source's destructor from dropping the reference that has just moved
  // here. The source then reads as void.
  other.host_ = nullptr;
  other.raw_ = HostValue{};
}
// The parameter is already a copy or a moved value, so swapping is enough: the old contents leave
// with it, and self-assignment needs no check.
Value& Value::operator=(Value other) noexcept {
  std::swap(host_, other.host_);
  std::swap(raw_, other.raw_);
  std::swap(lit_, other.lit_);
  return *this;
}

namespace {

// Each factory below sets the kind here and then fills only the fields that the accessors read for
// that kind.
std::shared_ptr<Literal> NewLiteral(HostValueKind kind) {
  auto l = std::make_shared<Literal>();
  l->kind = kind;
  return l;
}

}  // namespace

// Void has neither a literal nor a host, which is how Kind() recognises it.
Value Value::Void() { return Value(); }
Value Value::Int(int32_t i) {
  auto l = NewLiteral(HOST_VALUE_INTEGER);
  l->i = i;
  return Value(std::move(l));
}
// There is no boolean kind: Bool(true) equals Int(1) and prints as 1.
Value Value::Bool(bool b) { return Int(b ? 1 : 0); }
Value Value::Float(double d) {
  auto l = NewLiteral(HOST_VALUE_FLOAT);
  l->f = d;
  return Value(std::move(l));
}
Value Value::Str(std::string s) {
  auto l = NewLiteral(HOST_VALUE_STRING);
  l->s = std::move(s);
  return Value(std::move(l));
}
Value Value::Sym(std::string name) {
  auto l = NewLiteral(HOST_VALUE_SYMBOL);
  l->s = std::move(name);
  return Value(std::move(l));
}
Value Value::List(std::vector<Value> items) {
  auto l = NewLiteral(HOST_VALUE_LIST);
  l->items = std::move(items);
  return Value(std::move(l));
}
// Names become symbol keys. Order and duplicates are kept, since pairs are only appended.
Value Value::PropList(std::vector<std::pair<std::string, Value>> pairs) {
  auto l = NewLiteral(HOST_VALUE_PROPLIST);
  for (auto& p : pairs) l->props.emplace_back(Sym(p.first), std::move(p.second));
  return Value(std::move(l));
}
// Unlike PropList, this takes keys of any kind, such as strings or integers.
Value Value::PropListOf(std::vector<std::pair<Value, Value>> pairs) {
  auto l = NewLiteral(HOST_VALUE_PROPLIST);
  l->props = std::move(pairs);
  return Value(std::move(l));
}
// The arguments come horizontal first but are stored vertical first: Point(10, 20) gives w = {20,
// 10}, the order AsPoint passes on.
Value Value::Point(int32_t h, int32_t v_) {
  auto l = NewLiteral(HOST_VALUE_POINT);
  l->w[0] = v_;
  l->w[1] = h;
  return Value(std::move(l));
}
// Stored as top, left, bottom, right: Rect(1, 2, 3, 4) gives w = {2, 1, 4, 3}.
Value Value::Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto l = NewLiteral(HOST_VALUE_RECT);
  l->w[0] = top;
  l->w[1] = left;
  l->w[2] = bottom;
  l->w[3] = right;
  return Value(std::move(l));
}
Value Value::Vector(float x, float y, float z) {
  auto l = NewLiteral(HOST_VALUE_VECTOR);
  l->vec[0] = x;
  l->vec[1] = y;
  l->vec[2] = z;
  return Value(std::move(l));
}
// Bits above the low 24 are cut off before the flag goes in. The flag is what tells Color(3) from
// PaletteIndex(3).
Value Value::Color(uint32_t rgb) {
  auto l = NewLiteral(HOST_VALUE_COLOR);
  l->w[0] = static_cast<int32_t>((rgb & 0xFFFFFFu) | HOST_COLOR_RGB_FLAG);
  return Value(std::move(l));
}
Value Value::PaletteIndex(uint8_t index) {
  auto l = NewLiteral(HOST_VALUE_COLOR);
  l->w[0] = index;
  return Value(std::move(l));
}
Value Value::Bytes(const uint8_t (&bytes)[8]) {
  auto l = NewLiteral(HOST_VALUE_EIGHT_BYTES);
  std::memcpy(l->bytes, bytes, 8);
  return Value(std::move(l));
}

namespace {

const char* KindName(HostValueKind k) {
  switch (k) {
    case HOST_VALUE_VOID: return "void";
    case HOST_VALUE_INTEGER: return "integer";
    case HOST_VALUE_SYMBOL: return "symbol";
    case HOST_VALUE_STRING: return "string";
    case HOST_VALUE_FLOAT: return "float";
    case HOST_VALUE_LIST: return "list";
    case HOST_VALUE_POINT: return "point";
    case HOST_VALUE_RECT: return "rect";
    case HOST_VALUE_PROPLIST: return "property list";
    case HOST_VALUE_EIGHT_BYTES: return "eight bytes";
    case HOST_VALUE_OBJECT: return "object";
    case HOST_VALUE_COLOR: return "colour";
    case HOST_VALUE_VECTOR: return "vector";
  }
  return "unknown";
}

// Never returns, so the accessors can go on to read their node or literal without another check.
[[noreturn]] void WrongKind(HostValueKind have, const char* want) {
  throw HostError(std::string("value is a ") + KindName(have) + ", not a " + want);
}

}  // namespace

// A literal answers for itself and a bound value asks its host node. A bound value whose node Peek
// no longer finds counts as void, so the typed accessors throw for it instead of reading a dead
// node.
HostValueKind Value::Kind() const {
  if (lit_) return lit_->kind;
  if (!host_) return HOST_VALUE_VOID;
  const Node* n = host_->Peek(raw_);
  return n ? n->kind : HOST_VALUE_VOID;
}

// Declares n, l and k for the accessor and throws unless kindOk, an expression over k, holds. No
// accessor accepts void, so past the check a null n means that the literal l is there to read.
#define HOST_NODE_OR_LIT(want, kindOk)                                  \
  const Node* n = host_ ? host_->Peek(raw_) : nullptr;                  \
  const Literal* l = lit_.get();                                        \
  HostValueKind k = Kind();                                             \
  if (!(kindOk)) WrongKind(k, want);

// For a bound symbol this is its number in the host. A symbol literal holds only a name, so asking
// for its number throws.
int32_t Value::AsInt() const {
  HOST_NODE_OR_LIT("integer", k == HOST_VALUE_INTEGER || k == HOST_VALUE_SYMBOL)
  if (n) return n->i;
  if (k == HOST_VALUE_SYMBOL) throw HostError("a symbol literal has no number before it reaches the host");
  return l->i;
}

// Integers are accepted too and widen to double without loss.
double Value::AsFloat() const {
  HOST_NODE_OR_LIT("float", k == HOST_VALUE_FLOAT || k == HOST_VALUE_INTEGER)
  if (k == HOST_VALUE_INTEGER) return n ? n->i : l->i;
  return n ? n->f : l->f;
}

std::string Value::AsString() const {
  HOST_NODE_OR_LIT("string", k == HOST_VALUE_STRING)
  return n ? n->s : l->s;
}

// A bound symbol stores an index into the host's name table; a literal carries the name itself.
std::string Value::SymbolName() const {
  HOST_NODE_OR_LIT("symbol", k == HOST_VALUE_SYMBOL)
  return n ? host_->symbolNames[static_cast<size_t>(n->i)] : l->s;
}

// A property list counts pairs, so [#a: 1, #b: 2] has a count of 2.
int32_t Value::Count() const {
  HOST_NODE_OR_LIT("list", k == HOST_VALUE_LIST || k == HOST_VALUE_PROPLIST)
  if (n) return static_cast<int32_t>(k == HOST_VALUE_LIST ? n->items.size() : n->props.size());
  return static_cast<int32_t>(k == HOST_VALUE_LIST ? l->items.size() : l->props.size());
}

// Indexes start at 1: with three items, 1 reads slot 0, while 0 and 4 throw. Count() rejects other
// kinds first, so the code below chooses only between a list's item and the value half of a pair.
Value Value::Item(int32_t index) const {
  const int32_t count = Count();
  if (index < 1 || index > count)
    throw HostError("index " + std::to_string(index) + " outside a list of " + std::to_string(count));
  const size_t at = static_cast<size_t>(index - 1);
  const Node* n = host_ ? host_->Peek(raw_) : nullptr;
  if (n) return host_->facade->Borrow(n->kind == HOST_VALUE_LIST ? n->items[at] : n->props[at].second);
  return lit_->kind == HOST_VALUE_LIST ? lit_->items[at] : lit_->props[at].second;
}

// Gives the key half of a pair. PropAt(i) and Item(i) with the same i belong together.
Value Value::PropAt(int32_t index) const {
  HOST_NODE_OR_LIT("property list", k == HOST_VALUE_PROPLIST)
  const int32_t count = Count();
  if (index < 1 || index > count)
    throw HostError("index " + std::to_string(index) + " outside a list of " + std::to_string(count));
  const size_t at = static_cast<size_t>(index - 1);
  if (n) return host_->facade->Borrow(n->props[at].first);
  return l->props[at].first;
}

// Scans from the front, so the first of several equal keys wins. Keys that are not symbols are
// passed over. A missing name gives void, just like a property that holds void.
Value Value::Prop(std::string_view name) const {
  const int32_t count = Count();
  // Count() lets linear lists through as well, so the kind is checked again here.
  if (Kind() != HOST_VALUE_PROPLIST) WrongKind(Kind(), "property list");
  for (int32_t i = 1; i <= count; ++i) {
    Value p = PropAt(i);
    if (p.Kind() == HOST_VALUE_SYMBOL && SameName(p.SymbolName(), name)) return Item(i);
  }
  return Value();
}

HostPoint Value::AsPoint() const {
  HOST_NODE_OR_LIT("point", k == HOST_VALUE_POINT)
  const int32_t* w = n ? n->w : l->w;
  return HostPoint{w[0], w[1]};
}

HostRect Value::AsRect() const {
  HOST_NODE_OR_LIT("rect", k == HOST_VALUE_RECT)
  const int32_t* w = n ? n->w : l->w;
  return HostRect{w[0], w[1], w[2], w[3]};
}

std::vector<float> Value::AsVector() const {
  HOST_NODE_OR_LIT("vector", k == HOST_VALUE_VECTOR)
  const float* f = n ? n->vec : l->vec;
  return {f[0], f[1], f[2]};
}

// The RGB flag stays in the result: Color(0x123456) does not come back as plain 0x123456. Callers
// that want only the components must mask it off.
uint32_t Value::AsColor() const {
  HOST_NODE_OR_LIT("colour", k == HOST_VALUE_COLOR)
  return static_cast<uint32_t>(n ? n->w[0] : l->w[0]);
}

std::vector<uint8_t> Value::AsBytes() const {
  HOST_NODE_OR_LIT("eight bytes", k == HOST_VALUE_EIGHT_BYTES)
  const uint8_t* b = n ? n->bytes : l->bytes;
  return std::vector<uint8_t>(b, b + 8);
}
#undef HOST_NODE_OR_LIT

std::string Value::XtraName() const {
  const Node* n = host_ ? host_->Peek(raw_) : nullptr;
  if (!n || n->kind != HOST_VALUE_OBJECT) WrongKind(Kind(), "object");
  // An object that no longer has an Xtra gives an empty name instead of failing, so it can still
  // be printed.
  return n->obj && n->obj->xtra ? n->obj->xtra->name : std::string();
}

std::string Value::Print(int floatPrecision) const { return FormatValue(*this, floatPrecision); }

namespace {
// Lists may hold themselves (an Xtra can append a list to itself): comparing and
// printing stop at this depth.
constexpr int kMaxDepth = 100;

// Declared ahead because operator== and FormatValue, which start them at depth 0, come before the
// bodies.
bool Equal(const Value& a, const Value& b, int depth);
std::string Format(const Value& v, int p, int depth);
}  // namespace

bool operator==(const Value& a, const Value& b) { return Equal(a, b, 0); }

namespace {
// Reads both sides through the accessors, so a literal can equal a host value. Kinds must match
// exactly: Int(1) differs from Float(1.0). Running past the depth limit counts as unequal, so a
// list that holds itself does not even equal itself.
bool Equal(const Value& a, const Value& b, int depth) {
  if (depth > kMaxDepth) return false;
  const HostValueKind k = a.Kind();
  if (k != b.Kind()) return false;
  switch (k) {
    case HOST_VALUE_VOID: return true;
    case HOST_VALUE_INTEGER: return a.AsInt() == b.AsInt();
    case HOST_VALUE_FLOAT: return a.AsFloat() == b.AsFloat();
    case HOST_VALUE_STRING: return a.AsString() == b.AsString();
    // Symbols ignore ASCII case, while strings above must match byte for byte.
    case HOST_VALUE_SYMBOL: return SameName(a.SymbolName(), b.SymbolName());
    case HOST_VALUE_LIST:
    case HOST_VALUE_PROPLIST: {
      const int32_t n = a.Count();
      if (n != b.Count()) return false;
      // Position matters for property lists too: [#a: 1, #b: 2] differs from [#b: 2, #a: 1].
      for (int32_t i = 1; i <= n; ++i) {
        if (k == HOST_VALUE_PROPLIST && !Equal(a.PropAt(i), b.PropAt(i), depth + 1)) return false;
        if (!Equal(a.Item(i), b.Item(i), depth + 1)) return false;
      }
      return true;
    }
    case HOST_VALUE_POINT: {
      HostPoint p = a.AsPoint(), q = b.AsPoint();
      return p.v == q.v && p.h == q.h;
    }
    case HOST_VALUE_RECT: {
      HostRect p = a.AsRect(), q = b.AsRect();
      return p.top == q.top && p.left == q.left && p.bottom == q.bottom && p.right == q.right;
    }
    case HOST_VALUE_VECTOR: return a.AsVector() == b.AsVector();
    case HOST_VALUE_COLOR: return a.AsColor() == b.AsColor();
    case HOST_VALUE_EIGHT_BYTES: return a.AsBytes() == b.AsBytes();
    case HOST_VALUE_OBJECT:
      // One host value per instance: the same instance is the same value.
      return a.IsBound() && b.IsBound() && a.Raw().w[0] == b.Raw().w[0] && a.Raw().w[1] == b.Raw().w[1];
  }
  return false;
}
}  // namespace

std::string FormatFloat(double d, int floatPrecision) {
  // NaN and infinities are spelled out here because printf's text for them varies between C
  // libraries.
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
  // Precision is held to 0 through 15: -3 prints no decimals and 40 prints fifteen.
  if (floatPrecision < 0) floatPrecision = 0;
  if (floatPrecision > 15) floatPrecision = 15;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", floatPrecision, d);
  return buf;
}

std::string FormatValue(const Value& v, int p) { return Format(v, p, 0); }

namespace {
// Nested items go one level deeper, and past the limit "..." stands in for the rest. Strings are
// quoted but not escaped, so the text is for reading, not for parsing back.
std::string Format(const Value& v, int p, int depth) {
  if (depth > kMaxDepth) return "...";
  switch (v.Kind()) {
    case HOST_VALUE_VOID: return "<Void>";
    case HOST_VALUE_INTEGER: return std::to_string(v.AsInt());
    case HOST_VALUE_FLOAT: return FormatFloat(v.AsFloat(), p);
    case HOST_VALUE_STRING: return "\"" + v.AsString() + "\"";
    case HOST_VALUE_SYMBOL: return "#" + v.SymbolName();
    case HOST_VALUE_LIST: {
      std::string s = "[";
      for (int32_t i = 1; i <= v.Count(); ++i) s += (i > 1 ? ", " : "") + Format(v.Item(i), p, depth + 1);
      return s + "]";
    }
    case HOST_VALUE_PROPLIST: {
      // The colon keeps an empty property list apart from an empty list, which prints as [].
      if (v.Count() == 0) return "[:]";
      std::string s = "[";
      for (int32_t i = 1; i <= v.Count(); ++i)
        s += (i > 1 ? ", " : "") + Format(v.PropAt(i), p, depth + 1) + ": " + Format(v.Item(i), p, depth + 1);
      return s + "]";
    }
    case HOST_VALUE_POINT: {
      HostPoint pt = v.AsPoint();
      // Printed horizontal first, the reverse of the storage order, so it reads like the arguments
      // of Value::Point.
      return "point(" + std::to_string(pt.h) + ", " + std::to_string(pt.v) + ")";
    }
    case HOST_VALUE_RECT: {
      HostRect r = v.AsRect();
      return "rect(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
             std::to_string(r.bottom) + ")";
    }
    case HOST_VALUE_VECTOR: {
      auto f = v.AsVector();
      return "vector(" + FormatFloat(f[0], p) + ", " + FormatFloat(f[1], p) + ", " + FormatFloat(f[2], p) + ")";
    }
    case HOST_VALUE_COLOR: {
      uint32_t c = v.AsColor();
      // Without the flag the low byte is a palette index. With it, 0xFF8000 splits into 255, 128
      // and 0.
      if (!(c & HOST_COLOR_RGB_FLAG)) return "paletteIndex(" + std::to_string(c & 0xFFu) + ")";
      return "rgb(" + std::to_string((c >> 16) & 0xFF) + ", " + std::to_string((c >> 8) & 0xFF) + ", " +
             std::to_string(c & 0xFF) + ")";
    }
    case HOST_VALUE_EIGHT_BYTES: {
      auto b = v.AsBytes();
      std::string s = "<bytes ";
      // Room for two digits and the NUL; %02X pads, so 7 becomes "07".
      char hex[3];
      for (uint8_t x : b) {
        std::snprintf(hex, sizeof hex, "%02X", x);
        s += hex;
      }
      return s + ">";
    }
    case HOST_VALUE_OBJECT: return "<Xtra child \"" + v.XtraName() + "\">";
  }
  return "<Unknown>";
}
}  // namespace

// Folds only A to Z, independent of locale: "ADD" matches "add", but bytes outside ASCII must be
// identical.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Uses the same folding as SameName, so two names match there exactly when their Lower() forms are
// equal.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace host
