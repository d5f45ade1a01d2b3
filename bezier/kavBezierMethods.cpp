// The Bezier Xtra's Lingo methods. Every value, text and float pointer taken
// from the host is held by a guard, so a failure part-way gives back all of it;
// the normal path gives each back explicitly and reports a failure to do so.
#include "kavBezierMethods.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BezierCurve.h"
#include "PointText.h"
#include "XMLReader.h"
#include "win/CodePage.h"
#include "win/Unicode.h"

namespace kavBezier {
namespace {

// A host value this call made; dropped by the guard unless dropped explicitly.
class HeldValue {
 public:
  explicit HeldValue(IMoaMmValue* value) : value_(value) {}
  // Covers the way out by exception. The result of Drop is ignored because a throw from here
  // during unwinding would end the process. A slot whose value was not made, so that Keep() was
  // not reached, is left alone.
  ~HeldValue() {
    if (held_) value_->vtbl->Drop(value_, &v_);
  }
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
  // The slot to make the value into; call Keep() once it was made.
  HostValue* Slot() { return &v_; }
  void Keep() { held_ = true; }
  HostValue* Get() { return &v_; }
  // The flag is cleared before the host call: if the drop fails, the throw runs the destructor,
  // which must not drop the same value again. `where` is only the number shown in message 15,
  // telling the places apart.
  void Drop(int32_t where) {
    held_ = false;
    const HostResult r = value_->vtbl->Drop(value_, &v_);
    if (r != HOST_OK) kavThrowException(r, kMsgDrop, kavArg(where));
  }

 private:
  IMoaMmValue* value_;
  HostValue v_{};
  bool held_ = false;
};

// One Lingo call's arguments and the host interfaces it works with.
class Call {
 public:
  explicit Call(kavBezierInstance& inst) : inst_(inst) {}

  // Curve and file methods need a ready instance.
  void RequireReady() const {
    // No case needs a break: apart from the ready one, each ends in a [[noreturn]] thrower. The
    // three known states are reported as information, any other value as an unexpected failure.
    switch (inst_.status) {
      case kStatusReady: return;
      case kStatusCreated: kavThrowInformation(kMsgNotNew);
      case kStatusReleased: kavThrowInformation(kMsgReleased);
      case kStatusError: kavThrowInformation(kMsgAfterError);
      default: kavThrowException(HOST_E_FAILED, kMsgUnexpected);
    }
  }

  IMoaMmValue* Value() const { return inst_.value; }
  IMoaMmList* List() const { return inst_.list; }
  IHostVectorValue* Vector() const { return inst_.vector; }
  kavBezierInstance& Inst() const { return inst_; }
  HostValue* Result() const { return &inst_.call->result; }

  // Argument n (1-based; 0 is the instance), or null when the call has fewer.
  HostValue* Arg(int32_t n) const {
    // Since slot 0 is the instance, argCount includes it: argument 6 is found only when argCount
    // is at least 7.
    const XtraCallInfo* c = inst_.call;
    if (!c || !c->args || n < 0 || n >= c->argCount) return nullptr;
    return &c->args[n];
  }

  // A missing argument is reported with the same message as an unreadable one, with HOST_E_FAILED
  // as its host code. Point(), ListArg() and BorrowedText treat a null Arg() the same way.
  int32_t Integer(int32_t n) const {
    const HostValue* a = Arg(n);
    int32_t v = 0;
    const HostResult r = a ? Value()->vtbl->GetInteger(Value(), a, &v) : HOST_E_FAILED;
    if (r != HOST_OK) kavThrowException(r, kMsgInteger, kavArg(n));
    return v;
  }

  kavPoint2D Point(int32_t n) const {
    const HostValue* a = Arg(n);
    HostPoint p{};
    const HostResult r = a ? Value()->vtbl->GetPoint(Value(), a, &p) : HOST_E_FAILED;
    if (r != HOST_OK) kavThrowException(r, kMsgPoint, kavArg(n));
    return kavPoint2D{p.h, p.v};
  }

  static void RequireCount(int32_t n) {
    // Two is the least because a curve holds both its end points, and because the callers divide
    // the curve into n - 1 intervals, which must not be zero. 1000000 itself is still accepted.
    if (n < 2 || n > kMaxCurvePoints) kavThrowException(HOST_E_FAILED, kMsgCount, kavArg(n));
  }

  // Argument n must be a list; `which` is the number message 20 reports.
  HostValue* ListArg(int32_t n, int32_t which) const {
    HostValue* a = Arg(n);
    int32_t kind = HOST_VALUE_VOID;
    const HostResult r = a ? Value()->vtbl->GetKind(Value(), a, &kind) : HOST_E_FAILED;
    if (r != HOST_OK || kind != HOST_VALUE_LIST) kavThrowException(r, kMsgNotList, kavArg(which));
    return a;
  }

  // Does not take over the item: a caller that made it still has to drop it afterwards, as
  // AppendVector does.
  void Append(HostValue* list, const HostValue* item, int32_t which) const {
    const HostResult r = List()->vtbl->Append(List(), list, item);
    if (r != HOST_OK) kavThrowException(r, kMsgAppend, kavArg(which));
  }

  void AppendVector(HostValue* list, const float xyz[3]) const {
    // Keep() comes only after the host has made the vector, so a failed VectorValue drops nothing,
    // while a failed Append still drops the vector through the guard. The explicit Drop at the end
    // is there to report its failure.
    HeldValue v(Value());
    const HostResult r = Vector()->vtbl->VectorValue(Vector(), xyz, v.Slot());
    if (r != HOST_OK) kavThrowException(r, kMsgMakeVector);
    v.Keep();
    Append(list, v.Get(), 2);
    v.Drop(1);
  }

  void ResultInteger(int32_t v) const {
    // The slot is emptied right after the old result is dropped, so if making the integer fails,
    // it does not still hold a value that has already been given up.
    Value()->vtbl->Drop(Value(), Result());
    *Result() = HostValue{};
    const HostResult r = Value()->vtbl->IntegerValue(Value(), v, Result());
    if (r != HOST_OK) kavThrowException(r, kMsgResult);
  }

 private:
  kavBezierInstance& inst_;
};

// The text of a string argument, borrowed from the host until given back.
class BorrowedText {
 public:
  // When a constructor throws, its destructor does not run, so a failed borrow is not handed back
  // to the host.
  BorrowedText(const Call& call, int32_t n) : value_(call.Value()), arg_(call.Arg(n)), n_(n) {
    const HostResult r = arg_ ? value_->vtbl->BorrowString(value_, arg_, &text_) : HOST_E_FAILED;
    if (r != HOST_OK || !text_) {
      text_ = nullptr;
      kavThrowException(r, kMsgText, kavArg(n));
    }
  }
  ~BorrowedText() {
    if (text_) value_->vtbl->ReturnString(value_, arg_, text_);
  }
  BorrowedText(const BorrowedText&) = delete;
  BorrowedText& operator=(const BorrowedText&) = delete;
  const char* Text() const { return text_; }
  // The member is cleared first, so a failing return is not repeated by the destructor during
  // unwinding. The pointer from Text() must not be used after this call.
  void GiveBack() {
    const char* t = text_;
    text_ = nullptr;
    const HostResult r = value_->vtbl->ReturnString(value_, arg_, t);
    if (r != HOST_OK) kavThrowException(r, kMsgTextBack, kavArg(n_));
  }

 private:
  IMoaMmValue* value_;
  const HostValue* arg_;
  int32_t n_;
  const char* text_ = nullptr;
};

// The three floats of a vector argument, borrowed until given back.
class BorrowedFloats {
 public:
  BorrowedFloats(const Call& call, int32_t n) : vector_(call.Vector()), arg_(call.Arg(n)), n_(n) {
    // The kind is tested before borrowing, so an argument that is missing or no vector ends here
    // with nothing to return.
    if (!arg_ || !vector_->vtbl->IsVector(vector_, arg_)) kavThrowException(HOST_E_FAILED, kMsgVector, kavArg(n));
    const HostResult r = vector_->vtbl->BorrowFloats(vector_, arg_, &floats_);
    if (r != HOST_OK || !floats_) {
      floats_ = nullptr;
      kavThrowException(r, kMsgVector, kavArg(n));
    }
  }
  ~BorrowedFloats() {
    if (floats_) vector_->vtbl->ReturnFloats(vector_, arg_, floats_);
  }
  BorrowedFloats(const BorrowedFloats&) = delete;
  BorrowedFloats& operator=(const BorrowedFloats&) = delete;
  // Must run before GiveBack(), which sets floats_ to null.
  std::array<float, 3> Copy() const { return {floats_[0], floats_[1], floats_[2]}; }
  void GiveBack() {
    float* f = floats_;
    floats_ = nullptr;
    const HostResult r = vector_->vtbl->ReturnFloats(vector_, arg_, f);
    if (r != HOST_OK) kavThrowException(r, kMsgVectorBack, kavArg(n_));
  }

 private:
  IHostVectorValue* vector_;
  const HostValue* arg_;
  int32_t n_;
  float* floats_ = nullptr;
};

// Loads a curve file and gives its top node; reader faults become this
// Xtra's messages with the reader's code as host code.
const kavXMLNode& LoadCurveFile(kavXMLDocument& doc, const char* path) {
  // The node returned belongs to doc, so the caller's document must outlive it. Top() stands
  // inside the try because a file holding only comments or a declaration parses without a fault
  // and is found empty only there. kavXMLEmptyTag is not caught here and passes on to the caller.
  try {
    // The name comes in the host's code page; the file system takes UTF-8.
    doc.Load(win::ToUtf8(win::MultiByteToWide(path)));
    return doc.Top();
  } catch (kavEXMLException code) {
    switch (code) {
      case kavXMLCannotOpen: kavThrowException(code, kMsgFileOpen, kavArg(path));
      case kavXMLEmpty: kavThrowException(code, kMsgFileEmpty, kavArg(path));
      case kavXMLUnexpectedEnd: kavThrowException(code, kMsgFileEnds, kavArg(path));
      default:
        // Codes 1004 to 1014 are faults at a place in the text and get a snippet; 1015 and 1016,
        // too deep and too large, fall through to the general message. Snippet(10, 20) counts the
        // nine-character mark in its 20: a fault at position 50 shows the ten characters before
        // it, the mark and one character after it. A fault at position 4 shows four before and up
        // to seven after.
        if (code >= kavXMLTextWithoutTag && code <= kavXMLSeveralTopNodes) {
          const std::string snippet = doc.Snippet(10, 20);
          kavThrowException(code, kMsgXMLSyntax, kavArg(snippet.c_str()));
        }
        kavThrowException(code, kMsgXMLOther);
    }
  }
}

bool IsSegmentName(const std::string& name) {
  static const char kSegment[] = "segment";
  // sizeof counts the terminating zero, hence the - 1: the name must have exactly seven
  // characters. Attributes and a trailing "/" belong to an element's name, so <SEGMENT> matches
  // but <segment id="1"> does not. Folding A to Z by hand keeps the test independent of the
  // locale.
  if (name.size() != sizeof kSegment - 1) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kSegment[i]) return false;
  }
  return true;
}

void MakeVector(const Call& call, const kavXMLNode& text, HostValue* out) {
  // Missing numbers read as 0, so the text "1, 2" makes the vector (1, 2, 0). The value made in
  // `out` is the caller's to drop.
  const std::array<float, 3> p = ReadPointText(text.Text());
  const HostResult r = call.Vector()->vtbl->VectorValue(call.Vector(), p.data(), out);
  if (r != HOST_OK) kavThrowException(r, kMsgMakeVector);
}

// ---- curve files as trees ----------------------------------------------------

// Converts node into its own property list `own`; a text goes into `parent`.
void ConvertTree(const Call& call, const kavXMLNode& node, HostValue* own, HostValue* parent) {
  // An element becomes a property list with #name first and #data second. For <a>1,2,3<b></b></a>,
  // `own` ends as [#name: "a", #data: [vector(1,2,3), [#name: "b", #data: []]]]. The keys are the
  // values TreeSymbols put in the instance, so that object must live through the whole conversion.
  // The recursion goes no deeper than the reader's limit kMaxXMLDepth allows.
  IMoaMmValue* value = call.Value();
  IMoaMmList* list = call.List();
  kavBezierInstance& inst = call.Inst();
  switch (node.Kind()) {
    case kavXMLElementNode: {
      const auto& element = static_cast<const kavXMLElement&>(node);
      HeldValue name(value);
      HostResult r = value->vtbl->StringValue(value, element.Name().c_str(), name.Slot());
      if (r != HOST_OK) kavThrowException(r, kMsgSymbol, kavArg(5));
      name.Keep();
      r = list->vtbl->AppendPair(list, own, &inst.nameValue, name.Get());
      if (r != HOST_OK) kavThrowException(r, kMsgPair, kavArg(2));
      name.Drop(2);

      HeldValue children(value);
      r = list->vtbl->NewList(list, children.Slot());
      if (r != HOST_OK) kavThrowException(r, kMsgNewList, kavArg(1));
      children.Keep();
      for (size_t i = 0; i < element.ChildCount(); ++i) {
        // A property list is made before the child's kind is known. An element fills it and
        // appends it to `children` itself; a text puts its vector straight into `children`, and
        // the list made here is dropped unused.
        HeldValue child(value);
        r = list->vtbl->NewPropList(list, child.Slot());
        if (r != HOST_OK) kavThrowException(r, kMsgNewPropList, kavArg(2));
        child.Keep();
        ConvertTree(call, *element.Child(i), child.Get(), children.Get());
        child.Drop(3);
      }
      // The element joins its parent before its children are attached: lists
      // are shared, so the parent sees them all the same.
      if (parent) call.Append(parent, own, 6);
      r = list->vtbl->AppendPair(list, own, &inst.dataValue, children.Get());
      if (r != HOST_OK) kavThrowException(r, kMsgPair, kavArg(1));
      children.Drop(4);
      return;
    }
    case kavXMLTextNode: {
      // A text at the top has no list to go into.
      if (!parent) return;
      HeldValue v(value);
      MakeVector(call, node, v.Slot());
      v.Keep();
      call.Append(parent, v.Get(), 6);
      v.Drop(3);
      return;
    }
    default: kavThrowException(HOST_E_FAILED, kMsgNodeKind, kavArg(int32_t(node.Kind())));
  }
}

// #name and #data with their symbol values, held in the instance for one call.
class TreeSymbols {
 public:
  // The symbols are looked up before their values because SymbolValue takes the symbol as input.
  // ConvertTree uses the two values as keys for each element, which saves making them again per
  // node.
  explicit TreeSymbols(const Call& call) : call_(call) {
    kavBezierInstance& inst = call.Inst();
    IMoaMmValue* value = call.Value();
    HostResult r = value->vtbl->SymbolOfText(value, "name", &inst.nameSymbol);
    if (r != HOST_OK) kavThrowException(r, kMsgSymbol, kavArg(1));
    r = value->vtbl->SymbolOfText(value, "data", &inst.dataSymbol);
    if (r != HOST_OK) kavThrowException(r, kMsgSymbol, kavArg(2));
    r = value->vtbl->SymbolValue(value, inst.nameSymbol, &inst.nameValue);
    if (r != HOST_OK) kavThrowException(r, kMsgSymbol, kavArg(3));
    haveName_ = true;
    r = value->vtbl->SymbolValue(value, inst.dataSymbol, &inst.dataValue);
    if (r != HOST_OK) kavThrowException(r, kMsgSymbol, kavArg(4));
    haveData_ = true;
  }
  ~TreeSymbols() {
    kavBezierInstance& inst = call_.Inst();
    if (haveName_) call_.Value()->vtbl->Drop(call_.Value(), &inst.nameValue);
    if (haveData_) call_.Value()->vtbl->Drop(call_.Value(), &inst.dataValue);
    // The values sit in the instance, which outlives this call, so they are emptied to leave no
    // dropped value behind for a later one.
    inst.nameValue = inst.dataValue = HostValue{};
  }
  TreeSymbols(const TreeSymbols&) = delete;
  TreeSymbols& operator=(const TreeSymbols&) = delete;
  // Each flag is cleared just before its own drop. If dropping #name fails, haveData_ is still set
  // and the destructor drops #data during unwinding.
  void Drop() {
    kavBezierInstance& inst = call_.Inst();
    haveName_ = false;
    HostResult r = call_.Value()->vtbl->Drop(call_.Value(), &inst.nameValue);
    if (r != HOST_OK) kavThrowException(r, kMsgDrop, kavArg(5));
    haveData_ = false;
    r = call_.Value()->vtbl->Drop(call_.Value(), &inst.dataValue);
    if (r != HOST_OK) kavThrowException(r, kMsgDrop, kavArg(6));
  }

 private:
  const Call& call_;
  bool haveName_ = false;
  bool haveData_ = false;
};

// ---- curve files as nested lists -----------------------------------------------

// Converts node into out; `hold`, when given, takes the value over as soon
// as it exists, so a failure further down still drops it.
void ConvertLinear(const Call& call, const kavXMLNode& node, HostValue* out, HeldValue* hold) {
  IMoaMmValue* value = call.Value();
  IMoaMmList* list = call.List();
  switch (node.Kind()) {
    case kavXMLElementNode: {
      // Element names are lost in this form. An element whose first child is a text becomes that
      // one vector, and its further children are skipped; any other becomes a list, empty if it
      // has no children. So <c><s><p>0,0,0</p><p>1,0,0</p></s></c> gives [[vector(0,0,0),
      // vector(1,0,0)]].
      const kavXMLNode* first = node.Child(0);
      if (first && first->Kind() == kavXMLTextNode) {
        MakeVector(call, *first, out);
        if (hold) hold->Keep();
        return;
      }
      const HostResult r = list->vtbl->NewList(list, out);
      if (r != HOST_OK) kavThrowException(r, kMsgNewList, kavArg(1));
      // Marked as held before the children are converted, since any of them may throw while the
      // list already exists.
      if (hold) hold->Keep();
      for (size_t i = 0; i < node.ChildCount(); ++i) {
        HeldValue item(value);
        // The item is passed both as slot and as guard, so the inner call marks it held as soon as
        // it is made; calling Keep() only after the return would lose it when a deeper node fails.
        ConvertLinear(call, *node.Child(i), item.Slot(), &item);
        call.Append(out, item.Get(), 7);
        item.Drop(7);
      }
      return;
    }
    case kavXMLTextNode:
      MakeVector(call, node, out);
      if (hold) hold->Keep();
      return;
    default: kavThrowException(HOST_E_FAILED, kMsgNodeKind, kavArg(int32_t(node.Kind())));
  }
}

// ---- point lists from curve files ------------------------------------------------

class SegmentWalk {
 public:
  // `count` is the number of points per segment, both ends included, not the total for the file.
  SegmentWalk(const Call& call, HostValue* list, int32_t count) : call_(call), list_(list), count_(count) {}

  void Walk(const kavXMLNode& node) {
    switch (node.Kind()) {
      case kavXMLTextNode: points_.push_back(ReadPointText(node.Text())); return;
      case kavXMLElementNode: {
        // Children come first, so that a segment's points are collected by the time its own name
        // triggers Emit(). Texts are gathered at any depth, and only Emit() clears them: points
        // standing before a segment count among its first four, and points after the last segment
        // are not used.
        for (size_t i = 0; i < node.ChildCount(); ++i) Walk(*node.Child(i));
        if (IsSegmentName(static_cast<const kavXMLElement&>(node).Name())) Emit();
        return;
      }
      default: kavThrowException(HOST_E_FAILED, kMsgNodeKind, kavArg(int32_t(node.Kind())));
    }
  }

 private:
  // Steps the segment from the first four points collected (start, end,
  // start handle, end handle); the joint with the list's last point is not repeated.
  void Emit() {
    if (points_.size() < 4) kavThrowException(HOST_E_FAILED, kMsgShortSegment, kavArg(int32_t(points_.size())));
    // Checked before anything of this segment is appended, in 64 bits so the sum cannot overflow.
    // It counts a full count_ even when the joint will be skipped: with 400000 points per segment,
    // two joined segments make 799999, and a third is refused because 1199999 is over the limit.
    // Points of earlier segments stay in the list.
    if (made_ + int64_t{count_} > kMaxCurvePoints)
      kavThrowException(HOST_E_FAILED, kMsgCount, kavArg(int32_t(std::min<int64_t>(made_ + count_, INT32_MAX))));
    // Two segments of 5 points that share a joint give 9 points, not 10. The list may already hold
    // items from before this call, so even the first segment can join on to them.
    if (!EndsWith(points_[0])) Add(points_[0]);
    kavCurve3D curve;
    // The curve keeps pointers into points_, so that vector must not grow or be cleared until the
    // stepping is done.
    for (int i = 0; i < 4; ++i) curve.points[i] = points_[i].data();
    curve.SetUp(count_ - 1);
    std::array<float, 3> p;
    while (curve.NextPoint(p.data())) Add(p);
    Add(points_[1]);
    points_.clear();
  }

  void Add(const std::array<float, 3>& p) {
    call_.AppendVector(list_, p.data());
    ++made_;
  }

  // Whether the list's last item is a vector equal to p (compared as floats).
  bool EndsWith(const std::array<float, 3>& p) {
    IMoaMmList* list = call_.List();
    // The count also serves as the index of the last item, as the host's lists count from 1.
    const int32_t n = list->vtbl->Count(list, list_);
    if (n < 0) kavThrowException(HOST_E_FAILED, kMsgAppend, kavArg(8));
    if (n == 0) return false;
    HeldValue last(call_.Value());
    HostResult r = list->vtbl->GetItem(list, list_, n, last.Slot());
    if (r != HOST_OK) kavThrowException(r, kMsgAppend, kavArg(9));
    last.Keep();
    IHostVectorValue* vector = call_.Vector();
    // A last item of another kind is an error rather than a mismatch, so a list that is not empty
    // must end with a vector before a segment can be added.
    if (!vector->vtbl->IsVector(vector, last.Get())) kavThrowException(HOST_E_FAILED, kMsgMakeVector);
    float* f = nullptr;
    r = vector->vtbl->BorrowFloats(vector, last.Get(), &f);
    if (r != HOST_OK || !f) kavThrowException(r, kMsgMakeVector);
    // An exact comparison: points that differ in the last bit count as different, and a NaN
    // coordinate equals nothing, so both points are then kept. It is done before ReturnFloats
    // because f is no longer ours afterwards. Nothing between borrowing and returning can throw,
    // so the floats need no guard.
    const bool same = f[0] == p[0] && f[1] == p[1] && f[2] == p[2];
    r = vector->vtbl->ReturnFloats(vector, last.Get(), f);
    if (r != HOST_OK) kavThrowException(r, kMsgMakeVector);
    last.Drop(2);
    return same;
  }

  const Call& call_;
  HostValue* list_;
  int32_t count_;
  int64_t made_ = 0;
  std::vector<std::array<float, 3>> points_;
};

}  // namespace

void kavcGet2DBezier(kavBezierInstance& inst, bool offset) {
  Call call(inst);
  call.RequireReady();
  // The arguments are read and checked before the first append, so a bad one leaves the caller's
  // list as it was.
  const int32_t n = call.Integer(5);
  const kavPoint2D start = call.Point(1), end = call.Point(2);
  const kavPoint2D startHandle = call.Point(3), endHandle = call.Point(4);
  Call::RequireCount(n);
  const kavCurve2D curve = offset ? kavCurve2D::FromOffsets(start, end, startHandle, endHandle)
                                  : kavCurve2D(start, end, startHandle, endHandle);
  HostValue* list = call.ListArg(6, 1);
  // The ends are the caller's own values, appended as they are, so they are exact and free of the
  // rounding in PointAt().
  call.Append(list, call.Arg(1), 1);
  const double step = 1.0 / (n - 1);
  double t = 0.0;
  for (int32_t i = 1; i <= n - 2; ++i) {
    // With n = 5 the step is 0.25 and the loop makes t = 0.25, 0.5 and 0.75; with n = 2 it does
    // not run. Adding up t can differ in the last bits from i * step, so changing the form may
    // move a coordinate that lies close to a half.
    t = t + step;
    const kavPoint2D p = curve.PointAt(t);
    // Point() reads HostPoint by member name, but this braced list fills it by position, y first,
    // so it depends on the order in which HostPoint declares its members.
    const HostPoint hp{p.y, p.x};
    HeldValue v(call.Value());
    const HostResult r = call.Value()->vtbl->PointValue(call.Value(), &hp, v.Slot());
    if (r != HOST_OK) kavThrowException(r, kMsgMakePoint, kavArg(i));
    v.Keep();
    call.Append(list, v.Get(), 2);
    v.Drop(1);
  }
  call.Append(list, call.Arg(2), 3);
  call.ResultInteger(0);
}

void kavcGet3DBezier(kavBezierInstance& inst, bool offset) {
  Call call(inst);
  call.RequireReady();
  const int32_t n = call.Integer(5);
  Call::RequireCount(n);
  // Four separate guards: if a later argument is no vector, those already borrowed go back through
  // their destructors.
  BorrowedFloats start(call, 1), end(call, 2), startHandle(call, 3), endHandle(call, 4);
  // Handles made absolute on copies: the caller's vectors are never written.
  std::array<float, 3> p[4] = {start.Copy(), end.Copy(), startHandle.Copy(), endHandle.Copy()};
  if (offset) {
    // Each handle is moved by its own anchor: start (1, 0, 0) with the offset (0, 2, 0) gives the
    // handle (1, 2, 0), and the end handle is moved by the end point.
    for (int a = 0; a < 3; ++a) {
      p[2][a] += p[0][a];
      p[3][a] += p[1][a];
    }
  }
  HostValue* list = call.ListArg(6, 1);
  call.Append(list, call.Arg(1), 4);
  kavCurve3D curve;
  // The curve stores only pointers, so p must stay alive and unchanged until NextPoint returns
  // false.
  for (int i = 0; i < 4; ++i) curve.points[i] = p[i].data();
  curve.SetUp(n - 1);
  std::array<float, 3> v;
  while (curve.NextPoint(v.data())) call.AppendVector(list, v.data());
  call.Append(list, call.Arg(2), 5);
  // Given back one by one so that a failure is reported. If one fails, the destructors return the
  // rest, but the list has been filled by then.
  start.GiveBack();
  end.GiveBack();
  startHandle.GiveBack();
  endHandle.GiveBack();
  call.ResultInteger(0);
}

void kavcGet3DBezierFromXMLFile(kavBezierInstance& inst) {
  Call call(inst);
  call.RequireReady();
  BorrowedText name(call, 1);
  // The list and the count are checked before the file is opened, so a wrong argument costs no
  // reading.
  HostValue* list = call.ListArg(3, 2);
  const int32_t n = call.Integer(2);
  Call::RequireCount(n);
  kavXMLDocument doc;
  const kavXMLNode& top = LoadCurveFile(doc, name.Text());
  // A file without a segment element adds nothing and still gives the result 0. A fault in a later
  // segment leaves the points of the earlier ones in the list.
  SegmentWalk(call, list, n).Walk(top);
  name.GiveBack();
  call.ResultInteger(0);
}

void kavcReadBezierXMLFile(kavBezierInstance& inst) {
  Call call(inst);
  call.RequireReady();
  BorrowedText name(call, 1);
  TreeSymbols symbols(call);
  IMoaMmList* list = call.List();
  // The result is replaced before the file is read, so when loading fails it is already an empty
  // property list.
  call.Value()->vtbl->Drop(call.Value(), call.Result());
  *call.Result() = HostValue{};
  const HostResult r = list->vtbl->NewPropList(list, call.Result());
  if (r != HOST_OK) kavThrowException(r, kMsgNewPropList, kavArg(1));
  kavXMLDocument doc;
  const kavXMLNode& top = LoadCurveFile(doc, name.Text());
  // The result is the top element's own list; there is no list above it to join, hence the null
  // parent.
  ConvertTree(call, top, call.Result(), nullptr);
  symbols.Drop();
  name.GiveBack();
}

void kavcReadBezierXMLFileLinear(kavBezierInstance& inst) {
  Call call(inst);
  call.RequireReady();
  BorrowedText name(call, 1);
  kavXMLDocument doc;
  const kavXMLNode& top = LoadCurveFile(doc, name.Text());
  // Unlike in kavcReadBezierXMLFile, the old result is dropped only after the file has loaded, so
  // a reader fault leaves it untouched.
  call.Value()->vtbl->Drop(call.Value(), call.Result());
  *call.Result() = HostValue{};
  // No guard is passed because the value is made directly in the call's result slot; whatever was
  // built before a failure stays there.
  ConvertLinear(call, top, call.Result(), nullptr);
  name.GiveBack();
}

}  // namespace kavBezier
