// Lingo lines of the message window: a tokenizer and a parser that evaluates as it goes.
#include "MessageWindow.h"

#include "platform/win/CodePage.h"
#include "platform/win/Unicode.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace xtrahost {

using host::Value;

namespace {

enum class Tok { End, Ident, Int, Float, String, Symbol, Punct };

// Which field counts depends on kind: i for Int, f for Float, text for the others. String text is
// already in the host's encoding, so it must pass through Shown before it goes into a message.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, string contents, symbol name, punctuation
  int32_t i = 0;
  double f = 0;
};

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass for
// ASCII. Empty text counts as ASCII.
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Well-formed UTF-8: what the decoder reads back byte for byte (a malformed,
// overlong or surrogate sequence comes back as U+FFFD instead).
bool IsUtf8(std::string_view s) { return IsAscii(s) || win::ToUtf8(win::FromUtf8(s)) == s; }

// Bytes of the UTF-8 sequence that starts with b (1 for ASCII and for stray bytes).
size_t SequenceLength(unsigned char b) {
  // Each mask keeps the length bits of a lead byte. For 0xE2 the first test gives 0xE0, not 0xC0,
  // and the second gives 0xE0, so the length is 3.
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

std::string CodePageName(unsigned cp) {
  // 1252 becomes "Windows-1252", while 932 becomes "code page 932".
  if (cp >= 1250 && cp <= 1258) return "Windows-" + std::to_string(cp);
  return "code page " + std::to_string(cp);
}

// Splits the whole line before any of it is evaluated, so a stray character or an unclosed quote
// stops the line before a call has been made. Throws ScriptError in those cases.
std::vector<Token> Tokenize(const std::string& line, const MessageWindow& w) {
  std::vector<Token> toks;
  size_t p = 0;
  const size_t n = line.size();
  while (p < n) {
    const char c = line[p];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
      continue;
    }
    // This test must come before the punctuation branch, or "--" would read as two minus signs. So
    // "5--3" is 5 followed by a comment. Dashes inside a string are not seen here, since the
    // string branch jumps past the closing quote.
    if (c == '-' && p + 1 < n && line[p + 1] == '-') break;  // comment to the end of the line
    Token t;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t e = p;
      while (e < n && (std::isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_')) ++e;
      t.kind = Tok::Ident;
      t.text = line.substr(p, e - p);
      p = e;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && p + 1 < n && std::isdigit(static_cast<unsigned char>(line[p + 1])))) {
      size_t e = p;
      bool isFloat = false;
      while (e < n && std::isdigit(static_cast<unsigned char>(line[e]))) ++e;
      // The dot belongs to the number if a digit follows. "1.5" is one Float, but "1.x" gives Int
      // 1, then ".", then the name x, which leaves the dot free for the postfix syntax.
      if (e < n && line[e] == '.' && e + 1 < n && std::isdigit(static_cast<unsigned char>(line[e + 1]))) {
        isFloat = true;
        ++e;
        while (e < n && std::isdigit(static_cast<unsigned char>(line[e]))) ++e;
      }
      // An exponent is taken after at least one digit has been seen in it. "2e3" is the Float
      // 2000, while "2e" leaves e in place and yields Int 2 followed by the name e.
      if (e < n && (line[e] == 'e' || line[e] == 'E')) {
        size_t x = e + 1;
        if (x < n && (line[x] == '+' || line[x] == '-')) ++x;
        if (x < n && std::isdigit(static_cast<unsigned char>(line[x]))) {
          isFloat = true;
          e = x;
          while (e < n && std::isdigit(static_cast<unsigned char>(line[e]))) ++e;
        }
      }
      const std::string num = line.substr(p, e - p);
      if (isFloat) {
        t.kind = Tok::Float;
        t.f = std::strtod(num.c_str(), nullptr);
      } else {
        // strtoll clamps on overflow, so a very long run of digits still exceeds the limit and
        // goes to the Float branch. The sign is a separate token, so 2147483648 is a Float even
        // with a minus in front.
        const long long v = std::strtoll(num.c_str(), nullptr, 10);
        if (num.size() > 10 || v > 2147483647LL) {
          // Lingo turns integers too large for 32 bits into floats.
          t.kind = Tok::Float;
          t.f = std::strtod(num.c_str(), nullptr);
        } else {
          t.kind = Tok::Int;
          t.i = static_cast<int32_t>(v);
        }
      }
      p = e;
    } else if (c == '"') {
      // There are no escapes: the string runs to the next quote and a backslash is an ordinary
      // character. A quote inside text has to be joined on with the word quote and &.
      const size_t e = line.find('"', p + 1);
      if (e == std::string::npos) throw ScriptError("string without its closing quote");
      t.kind = Tok::String;
      // Converted here once, so that the parser and the host calls after it work with host text.
      // Text that cannot be converted makes ToHost throw.
      t.text = w.ToHost(line.substr(p + 1, e - p - 1));
      p = e + 1;
    } else if (c == '#') {
      size_t e = p + 1;
      while (e < n && (std::isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_')) ++e;
      if (e == p + 1) throw ScriptError("a symbol needs a name after #");
      t.kind = Tok::Symbol;
      t.text = line.substr(p + 1, e - p - 1);
      p = e;
    } else if (c == '&' && p + 1 < n && line[p + 1] == '&') {
      // Tested before the single characters so that "&&" stays one token; IsPunct("&") therefore
      // does not match it.
      t.kind = Tok::Punct;
      t.text = "&&";
      p += 2;
    } else if (std::string("()[],:.&=-").find(c) != std::string::npos) {
      t.kind = Tok::Punct;
      t.text = std::string(1, c);
      ++p;
    } else {
      // A character outside strings: shown whole, as the line gave it.
      const size_t len = w.Mode() == TextMode::Utf8 ? SequenceLength(static_cast<unsigned char>(c)) : 1;
      throw ScriptError("unexpected character '" + line.substr(p, len) + "'");
    }
    toks.push_back(std::move(t));
  }
  // The list ends with a default Token, whose kind is End. The parser relies on it to stop, and
  // Run takes a list of this one token as a blank line.
  toks.push_back(Token{});
  return toks;
}

// What an expression gives: a value, a reference to an Xtra (xtra "NAME"), or a cast
// member of an Xtra's asset type (new(#type)).
struct Result {
  // When xtra or member is set, v is normally just the default value, so code that needs a plain
  // value checks the other two first.
  Value v;
  host::Xtra* xtra = nullptr;
  host::AssetMember member;
};

}  // namespace

// Recursive descent over the tokens of one line, with no tree in between: each rule returns its
// Result at once, and calls to Xtras happen while parsing. A syntax error late in the line can
// thus come after earlier calls have taken effect. Variables, members, output and host belong to
// the MessageWindow, which must outlive the parser; only the position and nesting depth are kept
// here.
class Parser {
 public:
  Parser(MessageWindow& w, std::vector<Token> toks) : w_(w), t_(std::move(toks)) {}

  // Runs exactly one statement. The forms are told apart by looking ahead without consuming
  // tokens, and a line that fits none of the special forms is evaluated as an expression. Each
  // form calls ExpectEnd before it prints or stores, so trailing text prevents that final step.
  void Statement() {
    if (IsWord("put")) {
      ++pos_;
      Result r = Expr();
      ExpectEnd();
      if (r.member.Valid()) throw ScriptError("a cast member is not a value; put its properties");
      const Value& v = r.v;
      w_.out_ << w_.Shown("-- " + v.Print(w_.host_.floatPrecision)) << "\n";
      return;
    }
    if (IsWord("the")) {
      ++pos_;
      ExpectWord("floatPrecision");
      ExpectPunct("=");
      Value v = Expr().v;
      ExpectEnd();
      if (v.Kind() != HOST_VALUE_INTEGER && v.Kind() != HOST_VALUE_FLOAT)
        throw ScriptError("the floatPrecision takes a number");
      // A float is cut towards zero, so 2.9 sets a precision of 2.
      w_.host_.floatPrecision = static_cast<int32_t>(v.Kind() == HOST_VALUE_INTEGER ? v.AsInt() : v.AsFloat());
      return;
    }
    if (Peek().kind == Tok::Ident && At(1).kind == Tok::Punct && At(1).text == "=") {
      const std::string name = host::Lower(Peek().text);
      // Term recognises these words before it looks up variables, so a value stored under one of
      // them could not be read back.
      if (IsReserved(name)) throw ScriptError("cannot assign to " + Peek().text);
      pos_ += 2;
      Result r = Expr();
      ExpectEnd();
      if (r.xtra) throw ScriptError("an Xtra reference is not a value");
      if (r.member.Valid()) {
        // A name lives in either vars_ or members_, not both. Term looks in members_ first, so a
        // stale entry there would hide a newly assigned value; each assignment therefore erases
        // the name from the other map.
        w_.vars_.erase(name);
        w_.members_[name] = r.member;
        return;
      }
      w_.members_.erase(name);
      // Held as a host value: a list in a variable is the same list in every call.
      w_.vars_[name] = w_.host_.Bind(r.v);
      return;
    }
    // member.property = value
    if (Peek().kind == Tok::Ident && At(1).kind == Tok::Punct && At(1).text == "." && At(2).kind == Tok::Ident &&
        At(3).kind == Tok::Punct && At(3).text == "=") {
      // The name must be a variable that holds a cast member; the target of such an assignment
      // cannot be a longer chain or an expression.
      auto it = w_.members_.find(host::Lower(Peek().text));
      if (it == w_.members_.end()) throw ScriptError("only a cast member's properties can be set: " + Peek().text);
      const std::string prop = At(2).text;
      pos_ += 4;
      Result r = Expr();
      ExpectEnd();
      if (r.xtra || r.member.Valid()) throw ScriptError("a property takes a value");
      const HostResult rc = it->second.Set(prop, r.v);
      if (rc == HOST_E_PROPERTY_NOT_HANDLED) throw ScriptError("property not found: #" + prop);
      return;
    }
    Expr();  // a call whose result is dropped
    ExpectEnd();
  }

 private:
  MessageWindow& w_;
  std::vector<Token> t_;
  size_t pos_ = 0;
  int depth_ = 0;

  const Token& Peek() const { return t_[pos_]; }
  // Clamped to the End token, so looking several tokens ahead near the end of the line stays
  // inside the list. Peek needs no clamp because End is never consumed.
  const Token& At(size_t k) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
  bool IsPunct(const char* p) const { return Peek().kind == Tok::Punct && Peek().text == p; }
  bool IsWord(const char* w) const { return Peek().kind == Tok::Ident && host::SameName(Peek().text, w); }
  void ExpectPunct(const char* p) {
    if (!IsPunct(p)) throw ScriptError(std::string("expected '") + p + "'" + Near());
    ++pos_;
  }
  void ExpectWord(const char* w) {
    if (!IsWord(w)) throw ScriptError(std::string("expected ") + w + Near());
    ++pos_;
  }
  void ExpectEnd() {
    if (Peek().kind != Tok::End) throw ScriptError("unexpected text at the end of the line" + Near());
  }
  // Builds the tail of an error message from the token the parser stopped at. Strings hold host
  // text and are converted for display; names and punctuation share the default case.
  std::string Near() const {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::End: return " at the end of the line";
      case Tok::String: return " near \"" + w_.Shown(t.text) + "\"";
      case Tok::Symbol: return " near #" + t.text;
      case Tok::Int: return " near " + std::to_string(t.i);
      case Tok::Float: return " near " + host::FormatFloat(t.f, 4);
      default: return " near " + t.text;
    }
  }
  // Expects a name already in lower case, as the table is compared byte for byte.
  static bool IsReserved(const std::string& lower) {
    static const char* words[] = {"put",  "the",   "new",   "xtra",  "void",  "true",   "false", "quote",
                                  "return", "tab", "empty", "point", "rect",  "vector", "rgb"};
    for (const char* w : words)
      if (lower == w) return true;
    return false;
  }

  // expr := term { ("&" | "&&") term }
  Result Expr() {
    // Nesting is bounded so that a hostile line cannot exhaust the stack.
    struct Depth {
      int& d;
      explicit Depth(int& x) : d(x) {
        // One pair of parentheses costs two levels, one here and one in Term. The outermost Expr
        // is level 1, so with 100 open parentheses the innermost Expr reaches 201 and is refused.
        if (++d > 200) throw ScriptError("expression nested too deeply");
      }
      // The level is given back on every way out of the function, exceptions included.
      ~Depth() { --d; }
    } guard(depth_);
    Result left = Postfix();
    while (IsPunct("&") || IsPunct("&&")) {
      const bool space = Peek().text == "&&";
      ++pos_;
      Result right = Postfix();
      // Joining works from left to right and always gives a string: 1 & 2 && 3 becomes "12" and
      // then "12 3". Both sides go through Text, so numbers need no conversion by the user.
      left.v = Value::Str(Text(left) + (space ? " " : "") + Text(right));
      left.xtra = nullptr;
    }
    return left;
  }

  // The text a value contributes to a join. Void adds nothing, floats follow the current
  // floatPrecision, and kinds without a case of their own, such as lists, use their printed form.
  std::string Text(const Result& r) const {
    if (r.xtra) throw ScriptError("an Xtra reference cannot be joined to text");
    switch (r.v.Kind()) {
      case HOST_VALUE_STRING: return r.v.AsString();
      case HOST_VALUE_SYMBOL: return r.v.SymbolName();
      case HOST_VALUE_INTEGER: return std::to_string(r.v.AsInt());
      case HOST_VALUE_FLOAT: return host::FormatFloat(r.v.AsFloat(), w_.host_.floatPrecision);
      case HOST_VALUE_VOID: return "";
      default: return r.v.Print(w_.host_.floatPrecision);
    }
  }

  // postfix := term { "." name "(" args ")" }
  Result Postfix() {
    Result r = Term();
    while (IsPunct(".")) {
      ++pos_;
      if (Peek().kind != Tok::Ident) throw ScriptError("expected a method name after '.'" + Near());
      const std::string method = Peek().text;
      ++pos_;
      // A member request replaces the whole Result, so the next "." in a chain applies to the
      // answer and no longer to the member. Members are handled before Args because a property has
      // no parentheses.
      if (r.member.Valid()) {
        r = MemberRequest(r.member, method);
        continue;
      }
      std::vector<Value> args = Args();
      if (r.xtra) {
        if (host::SameName(method, "new")) {
          // The new instance becomes the value and the Xtra reference is cleared, so a following
          // ".name(...)" is a method call on the instance.
          r.v = r.xtra->New(std::span<const Value>(args)).AsValue();
          r.xtra = nullptr;
          continue;
        }
        throw ScriptError("an Xtra reference has only the method new");
      }
      r.v = CallMethod(r.v, method, args);
    }
    return r;
  }

  // member.property, or member.method(args): the asset's answer, or a script error
  // when it handles neither.
  Result MemberRequest(const host::AssetMember& m, const std::string& name) {
    Result r;
    HostResult rc = 0;
    // The parenthesis alone decides between method and property: m.name() calls, m.name reads. The
    // host reports an unknown name through rc, which is checked after Guard has returned.
    if (IsPunct("(")) {
      std::vector<Value> args = Args();
      r.v = Guard([&] { return m.Call(name, std::span<const Value>(args), &rc); });
      if (rc == HOST_E_METHOD_NOT_HANDLED) throw ScriptError("handler not defined: " + name);
    } else {
      r.v = Guard([&] { return m.Get(name, &rc); });
      if (rc == HOST_E_PROPERTY_NOT_HANDLED) throw ScriptError("property not found: #" + name);
    }
    return r;
  }

  // Reads a parenthesised list, with "()" giving an empty one. Arguments are evaluated in order
  // from left to right. A trailing comma fails, because Expr then finds ")" where a value must
  // start.
  std::vector<Value> Args() {
    ExpectPunct("(");
    std::vector<Value> args;
    if (IsPunct(")")) {
      ++pos_;
      return args;
    }
    for (;;) {
      Result a = Expr();
      if (a.xtra) throw ScriptError("an Xtra reference is not a value");
      if (a.member.Valid()) throw ScriptError("a cast member is not a value");
      args.push_back(std::move(a.v));
      if (IsPunct(")")) {
        ++pos_;
        return args;
      }
      ExpectPunct(",");
    }
  }

  // Methods are called by number, so the name is first looked up in the Xtra that the object
  // names; a negative number means there is no such method. Both the obj.method(args) and
  // method(obj, args) forms end here.
  Value CallMethod(const Value& target, const std::string& method, const std::vector<Value>& args) {
    if (target.Kind() != HOST_VALUE_OBJECT)
      throw ScriptError("cannot call " + method + " on " + w_.Shown(target.Print(w_.host_.floatPrecision)));
    host::Object obj(target);
    host::Xtra* x = w_.host_.Find(target.XtraName());
    if (!x || x->MethodNumber(method) < 0)
      throw ScriptError("Xtra \"" + w_.Shown(target.XtraName()) + "\" has no method " + method);
    return Guard([&] { return obj.Call(x->MethodNumber(method), std::span<const Value>(args)); });
  }

  // The same translation as Guard, for calls that return a cast member instead of a value.
  template <typename F>
  host::AssetMember GuardMember(F f) {
    try {
      return f();
    } catch (const host::HostError& e) {
      throw ScriptError(w_.Shown(e.what()));
    }
  }

  // Runs a host call and turns a HostError into a ScriptError, with its text converted for
  // display. Other exceptions pass through unchanged.
  template <typename F>
  Value Guard(F f) {
    try {
      return f();
    } catch (const host::HostError& e) {
      throw ScriptError(w_.Shown(e.what()));
    }
  }

  Value Number(bool negate) {
    const Token t = Peek();
    ++pos_;
    // The tokenizer gives integers from 0 to 2147483647, so the negated value fits 32 bits.
    if (t.kind == Tok::Int) return Value::Int(negate ? static_cast<int32_t>(-static_cast<int64_t>(t.i)) : t.i);
    return Value::Float(negate ? -t.f : t.f);
  }

  int32_t IntArg(const Value& v, const char* what) {
    if (v.Kind() == HOST_VALUE_INTEGER) return v.AsInt();
    // lround rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    if (v.Kind() == HOST_VALUE_FLOAT) return static_cast<int32_t>(std::lround(v.AsFloat()));
    throw ScriptError(std::string(what) + " takes numbers");
  }

  // Parses one operand: a literal, a negation, a parenthesised expression, a list, a constant
  // word, a variable or a call. Words are tried in a fixed order, so a built-in word wins over a
  // variable, and a name followed by "(" is taken as a call even if a variable has that name.
  Result Term() {
    struct Depth {
      int& d;
      explicit Depth(int& x) : d(x) {
        // Shares its counter with Expr. The higher limit is there for chains such as "- - - x",
        // which recurse through Postfix and Term without passing Expr and so would escape the
        // bound of 200.
        if (++d > 400) throw ScriptError("expression nested too deeply");
      }
      ~Depth() { --d; }
    } guard(depth_);
    const Token t = Peek();
    Result r;
    switch (t.kind) {
      case Tok::End: throw ScriptError("expected a value at the end of the line");
      case Tok::Int:
      case Tok::Float: r.v = Number(false); return r;
      case Tok::String: ++pos_; r.v = Value::Str(t.text); return r;
      case Tok::Symbol: ++pos_; r.v = Value::Sym(t.text); return r;
      case Tok::Punct:
        if (t.text == "-") {
          ++pos_;
          // A minus directly before a number is folded into the literal. Anything else is
          // evaluated with its postfix calls first, so -obj.size() negates the result of the call.
          if (Peek().kind == Tok::Int || Peek().kind == Tok::Float) {
            r.v = Number(true);
            return r;
          }
          Result x = Postfix();
          if (x.v.Kind() == HOST_VALUE_INTEGER) r.v = Value::Int(-x.v.AsInt());
          else if (x.v.Kind() == HOST_VALUE_FLOAT) r.v = Value::Float(-x.v.AsFloat());
          else throw ScriptError("only numbers can be negated");
          return r;
        }
        if (t.text == "(") {
          ++pos_;
          r = Expr();
          ExpectPunct(")");
          return r;
        }
        if (t.text == "[") return List();
        throw ScriptError("unexpected '" + t.text + "'");
      case Tok::Ident: break;
    }
    const std::string word = host::Lower(t.text);
    ++pos_;
    // r still holds a default Value here, and that is what stands for void.
    if (word == "void") return r;
    if (word == "true" || word == "false") {
      r.v = Value::Int(word == "true" ? 1 : 0);
      return r;
    }
    if (word == "quote") { r.v = Value::Str("\""); return r; }
    if (word == "return") { r.v = Value::Str("\r"); return r; }
    if (word == "tab") { r.v = Value::Str("\t"); return r; }
    if (word == "empty") { r.v = Value::Str(""); return r; }
    if (word == "the") {
      ExpectWord("floatPrecision");
      r.v = Value::Int(w_.host_.floatPrecision);
      return r;
    }
    if (word == "xtra") {
      std::string name;
      // Both xtra "NAME" and xtra("NAME") are accepted. The name must be a string literal, since
      // the token is read directly and not through Expr.
      if (Peek().kind == Tok::String) {
        name = Peek().text;
        ++pos_;
      } else {
        ExpectPunct("(");
        if (Peek().kind != Tok::String) throw ScriptError("xtra takes the Xtra's name as a string");
        name = Peek().text;
        ++pos_;
        ExpectPunct(")");
      }
      r.xtra = w_.host_.Find(name);
      if (!r.xtra) throw ScriptError("unknown Xtra \"" + w_.Shown(name) + "\"");
      return r;
    }
    // Without a parenthesis the word must be a stored name. Words such as new or point also come
    // here when written alone, and they end in the error because they cannot be assigned.
    if (!IsPunct("(")) {
      if (auto m = w_.members_.find(word); m != w_.members_.end()) {
        r.member = m->second;
        return r;
      }
      auto it = w_.vars_.find(word);
      if (it == w_.vars_.end()) throw ScriptError("variable used before it was given a value: " + t.text);
      r.v = it->second;
      return r;
    }
    if (word == "new") {
      ExpectPunct("(");
      Result x = Expr();
      // A symbol as the first argument asks for a cast member of that type, and the closing
      // parenthesis must follow at once. Further arguments are read for the Xtra form alone.
      if (!x.xtra && !x.member.Valid() && x.v.Kind() == HOST_VALUE_SYMBOL) {
        ExpectPunct(")");
        const std::string type = x.v.SymbolName();
        r.member = GuardMember([&] { return w_.host_.NewAssetMember(type); });
        return r;
      }
      if (!x.xtra) throw ScriptError("new takes an Xtra or a cast member type: new(xtra \"NAME\"), new(#type)");
      std::vector<Value> args;
      while (IsPunct(",")) {
        ++pos_;
        Result a = Expr();
        if (a.xtra) throw ScriptError("an Xtra reference is not a value");
        args.push_back(std::move(a.v));
      }
      ExpectPunct(")");
      // The first argument only names the Xtra; New receives the ones after it, so new(xtra
      // "NAME", 5) passes a single 5.
      host::Xtra* xtra = x.xtra;
      r.v = Guard([&] { return xtra->New(std::span<const Value>(args)).AsValue(); });
      return r;
    }
    std::vector<Value> args = Args();
    if (word == "point" || word == "rect" || word == "vector" || word == "rgb") {
      // The count is checked before any args[i] is read below.
      const size_t want = word == "point" ? 2 : word == "rect" ? 4 : 3;
      if (args.size() != want) throw ScriptError(t.text + " takes " + std::to_string(want) + " numbers");
      if (word == "point") r.v = Value::Point(IntArg(args[0], "point"), IntArg(args[1], "point"));
      else if (word == "rect")
        r.v = Value::Rect(IntArg(args[0], "rect"), IntArg(args[1], "rect"), IntArg(args[2], "rect"),
                          IntArg(args[3], "rect"));
      else if (word == "rgb") {
        uint32_t c = 0;
        // Packs the parts with red highest: rgb(255, 128, 0) gives 0xFF8000. Each part keeps its
        // low 8 bits, so 256 becomes 0 and -1 becomes 255.
        for (const Value& a : args) c = (c << 8) | (static_cast<uint32_t>(IntArg(a, "rgb")) & 0xFF);
        r.v = Value::Color(c);
      } else {
        float f[3];
        for (int i = 0; i < 3; ++i) {
          if (args[i].Kind() != HOST_VALUE_INTEGER && args[i].Kind() != HOST_VALUE_FLOAT)
            throw ScriptError("vector takes numbers");
          f[i] = static_cast<float>(args[i].AsFloat());
        }
        r.v = Value::Vector(f[0], f[1], f[2]);
      }
      return r;
    }
    // A global handler of a loaded Xtra, else the old form method(obj, args).
    for (host::Xtra* x : w_.host_.Xtras()) {
      // The first Xtra in the host's order that has the handler gets the call. These come before
      // the old form, so a global handler wins over an object's method of the same name.
      if (!x->HasGlobal(t.text)) continue;
      r.v = Guard([&] { return x->CallGlobal(t.text, std::span<const Value>(args)); });
      return r;
    }
    if (!args.empty() && args[0].Kind() == HOST_VALUE_OBJECT) {
      // The object is the target and not an argument: getItem(obj, 3) becomes a call of getItem on
      // obj with the single argument 3.
      std::vector<Value> rest(args.begin() + 1, args.end());
      r.v = CallMethod(args[0], t.text, rest);
      return r;
    }
    throw ScriptError("handler not defined: " + t.text);
  }

  Result List() {
    ExpectPunct("[");
    Result r;
    // "[:]" is the empty property list and "[]" the empty plain list. Both are settled before the
    // loop, which needs at least one entry.
    if (IsPunct(":")) {
      ++pos_;
      ExpectPunct("]");
      r.v = Value::PropList({});
      return r;
    }
    if (IsPunct("]")) {
      ++pos_;
      r.v = Value::List({});
      return r;
    }
    std::vector<Value> items;
    std::vector<std::pair<Value, Value>> pairs;
    bool props = false;
    for (size_t k = 0;; ++k) {
      Result a = Expr();
      if (a.xtra) throw ScriptError("an Xtra reference is not a value");
      // The first entry decides the kind for the whole list. After [#a: 1, a further entry without
      // a colon fails, and in a list begun as [1, a later #a: 2 fails because a comma or "]" is
      // expected instead of the colon.
      if (k == 0 && IsPunct(":")) props = true;
      if (props) {
        ExpectPunct(":");
        Result b = Expr();
        if (b.xtra) throw ScriptError("an Xtra reference is not a value");
        pairs.emplace_back(std::move(a.v), std::move(b.v));
      } else {
        items.push_back(std::move(a.v));
      }
      if (IsPunct("]")) {
        ++pos_;
        break;
      }
      ExpectPunct(",");
    }
    r.v = props ? Value::PropListOf(std::move(pairs)) : Value::List(std::move(items));
    return r;
  }
};

MessageWindow::~MessageWindow() = default;

// Evaluates one line against the state of this window. The encoding is checked first, then the
// line is tokenized, then a Parser made for this line alone runs it; variables and members last
// from one line to the next because they are kept in the window. Failures found by these steps are
// thrown as ScriptError.
void MessageWindow::Run(const std::string& line) {
  if (mode_ == TextMode::Utf8 && !IsUtf8(line))
    throw ScriptError("the line is not UTF-8 text (a script written in the host's code page runs with --bytes)");
  std::vector<Token> toks = Tokenize(line, *this);
  if (toks.size() == 1) return;  // blank or comment
  Parser p(*this, std::move(toks));
  p.Statement();
}

// The way back from HostText, used for output and messages. In Bytes mode the text goes out as it
// is; otherwise it is decoded from the host's code page and written as UTF-8.
std::string ShownText(const std::string& hostText, TextMode mode) {
  if (mode == TextMode::Bytes || IsAscii(hostText)) return hostText;
  return win::ToUtf8(win::MultiByteToWide(hostText, win::CP_ACP));
}

std::string MessageWindow::ToHost(const std::string& lineText) const { return HostText(lineText, mode_); }

std::string HostText(const std::string& lineText, TextMode mode) {
  if (mode == TextMode::Bytes || IsAscii(lineText)) return lineText;
  if (!IsUtf8(lineText)) throw ScriptError("the text is not UTF-8 (text in the host's code page goes with --bytes)");
  const std::u16string wide = win::FromUtf8(lineText);
  std::string bytes = win::WideToMultiByte(wide, win::CP_ACP);
  // The conversion is accepted only if decoding the bytes gives the same text again. This catches
  // replaced characters without depending on which substitute the code page uses.
  if (win::MultiByteToWide(bytes, win::CP_ACP) == wide) return bytes;
  // A character came back otherwise (as "?"): name the first such one.
  for (size_t i = 0; i < wide.size();) {
    // A surrogate pair must be tested as one unit, as its halves would not convert separately.
    const bool pair = wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size();
    const std::u16string one = wide.substr(i, pair ? 2 : 1);
    if (win::MultiByteToWide(win::WideToMultiByte(one, win::CP_ACP), win::CP_ACP) != one) {
      // U+1F600 is stored as D83D DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200 and 0x10000
      // gives 0x1F600.
      const char32_t code = pair ? 0x10000 + ((char32_t(one[0]) - 0xD800) << 10) + (char32_t(one[1]) - 0xDC00)
                                 : char32_t(one[0]);
      char number[16];
      std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
      throw ScriptError("the host's code page (" + CodePageName(win::AnsiCodePage()) + ") has no character \"" +
                        win::ToUtf8(one) + "\" (" + number + ")");
    }
    i += one.size();
  }
  // Reached when each character survives on its own but the text as a whole does not.
  throw ScriptError("the text cannot be written in the host's code page (" + CodePageName(win::AnsiCodePage()) + ")");
}

host::Value MessageWindow::Variable(const std::string& name) const {
  // Names are stored in lower case, so the lookup lowers its argument too. An unknown name, or one
  // that holds a cast member, gives a default Value and no error.
  auto it = vars_.find(host::Lower(name));
  return it == vars_.end() ? host::Value() : it->second;
}

}  // namespace xtrahost
