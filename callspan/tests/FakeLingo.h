// A small in-memory stand-in for the host's values and lists, for the format
// tests: lists are shared by reference, and values handed out are counted so
// that a test sees every one dropped.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kavLingo.h"

namespace callspan::test {

// Stores each value as a node in one growing vector and hands out handles whose first word is the
// node's position plus one, so that zero means void. Copying a handle copies only that number,
// which is how two copies of a list see the same items. The interface methods look nodes up by
// handle, and those that give a value to the caller raise a counter that Drop lowers. A test
// builds its input with the short helpers, runs the format code, then compares the text from show
// and expects the counter back at zero.
class FakeLingo : public kavLingo {
 public:
  struct Node {
    int32_t kind = HOST_VALUE_VOID;
    int32_t i = 0;
    double d = 0;
    std::string s;
    std::vector<HostValue> items;
  };

  // The four helpers do not raise the counter: values a test makes for itself need no Drop, unlike
  // those the interface methods give out.
  HostValue i(int32_t v) { Node n; n.kind = HOST_VALUE_INTEGER; n.i = v; return add(n); }
  HostValue f(double v) { Node n; n.kind = HOST_VALUE_FLOAT; n.d = v; return add(n); }
  HostValue s(const std::string& v) { Node n; n.kind = HOST_VALUE_STRING; n.s = v; return add(n); }
  HostValue list(std::vector<HostValue> items = {}) {
    Node n; n.kind = HOST_VALUE_LIST; n.items = std::move(items); return add(n);
  }
  // The reference points into the vector and dies at the next add, so don't hold it while creating
  // values. Void must be ruled out first, since its word of zero has no node.
  Node& node(const HostValue& v) { return nodes_.at(v.w[0] - 1); }
  int outstanding() const { return outstanding_; }

  // Lingo's message-window form: [1, 2.0000, "a", [3]].
  std::string show(const HostValue& v) {
    if (v.w[0] == 0) return "<Void>";
    const Node& n = node(v);
    char buf[64];
    switch (n.kind) {
      case HOST_VALUE_INTEGER: return std::to_string(n.i);
      case HOST_VALUE_FLOAT: std::snprintf(buf, sizeof buf, "%.4f", n.d); return buf;
      case HOST_VALUE_STRING: return "\"" + n.s + "\"";
      case HOST_VALUE_LIST: {
        std::string out = "[";
        for (size_t k = 0; k < n.items.size(); ++k) out += (k ? ", " : "") + show(n.items[k]);
        return out + "]";
      }
    }
    return "?";
  }

  HostResult Kind(const HostValue& v, int32_t& kind) override {
    kind = v.w[0] ? node(v).kind : HOST_VALUE_VOID;
    return HOST_OK;
  }
  HostResult Count(const HostValue& l, int32_t& count) override {
    if (!isList(l)) return HOST_E_BAD_VALUE;
    count = int32_t(node(l).items.size());
    return HOST_OK;
  }
  HostResult GetItem(const HostValue& l, int32_t index, HostValue& out) override {
    // Indexes are 1-based, as in the host: index 1 gives items[0], and 0 or size + 1 is not found.
    if (!isList(l) || index < 1 || size_t(index) > node(l).items.size()) return HOST_E_NOT_FOUND;
    out = node(l).items[size_t(index) - 1];
    ++outstanding_;
    return HOST_OK;
  }
  HostResult SetItem(HostValue& l, int32_t index, const HostValue& item) override {
    if (!isList(l) || index < 1) return HOST_E_BAD_ARGUMENT;
    auto& items = node(l).items;
    // One past the end appends, so a list can be filled in order from empty. With two items, index
    // 3 appends and index 4 is refused.
    if (size_t(index) == items.size() + 1) items.push_back(item);
    else if (size_t(index) <= items.size()) items[size_t(index) - 1] = item;
    else return HOST_E_BAD_ARGUMENT;
    return HOST_OK;
  }
  HostResult NewList(HostValue& out) override { out = list(); ++outstanding_; return HOST_OK; }
  HostResult ToInteger(const HostValue& v, int32_t& out) override {
    if (!v.w[0]) return HOST_E_BAD_VALUE;
    const Node& n = node(v);
    if (n.kind == HOST_VALUE_INTEGER) out = n.i;
    else if (n.kind == HOST_VALUE_FLOAT) out = int32_t(n.d);
    else return HOST_E_BAD_VALUE;
    return HOST_OK;
  }
  HostResult ToDouble(const HostValue& v, double& out) override {
    if (!v.w[0]) return HOST_E_BAD_VALUE;
    const Node& n = node(v);
    if (n.kind == HOST_VALUE_INTEGER) out = n.i;
    else if (n.kind == HOST_VALUE_FLOAT) out = n.d;
    else return HOST_E_BAD_VALUE;
    return HOST_OK;
  }
  HostResult ToText(const HostValue& v, std::string& out) override {
    if (!v.w[0] || node(v).kind != HOST_VALUE_STRING) return HOST_E_BAD_VALUE;
    out = node(v).s;
    return HOST_OK;
  }
  HostResult FromInteger(int32_t v, HostValue& out) override { out = i(v); ++outstanding_; return HOST_OK; }
  HostResult FromDouble(double v, HostValue& out) override { out = f(v); ++outstanding_; return HOST_OK; }
  HostResult FromText(const char* t, HostValue& out) override { out = s(t); ++outstanding_; return HOST_OK; }
  // Only the count changes; the node stays, so other handles to it remain readable after a drop.
  HostResult Drop(HostValue&) override { --outstanding_; return HOST_OK; }
  uintptr_t HandleFromValue(const HostValue& v) override { return uintptr_t(v.w[0]) + 0x1000; }
  // The result is a new integer node, not the value the handle came from: handle 0x1001 gives the
  // integer 1.
  void ValueFromHandle(uintptr_t handle, HostValue& out) override {
    out = i(int32_t(handle - 0x1000)); ++outstanding_;
  }

 private:
  bool isList(const HostValue& v) { return v.w[0] && node(v).kind == HOST_VALUE_LIST; }
  HostValue add(const Node& n) {
    nodes_.push_back(n);
    HostValue v{};
    v.w[0] = uint32_t(nodes_.size());
    return v;
  }
  std::vector<Node> nodes_;
  int outstanding_ = 0;
};

}  // namespace callspan::test
