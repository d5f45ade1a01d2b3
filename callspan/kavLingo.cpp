// kavLingo over the host's value and list interfaces.
#include "kavLingo.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace callspan {

// Forwards value and list operations to the host's two interfaces, turning their answers into
// result codes and output parameters. A null interface pointer gives HOST_E_BAD_INTERFACE instead
// of a call through it. Most methods pass the host's code on unchanged; counting and text need
// extra steps. The function here formats an address for messages, so 255 becomes 0xff.
std::string kavAddressText(uintptr_t a) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, a);
  return text;
}

HostResult kavHostLingo::Kind(const HostValue& v, int32_t& kind) {
  return value_ ? value_->vtbl->GetKind(value_, &v, &kind) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::Count(const HostValue& list, int32_t& count) {
  if (!list_) return HOST_E_BAD_INTERFACE;
  // The host returns the count itself, not a result code, so a negative number is what signals
  // failure. It is left in count as well.
  count = list_->vtbl->Count(list_, &list);
  return count < 0 ? HOST_E_BAD_VALUE : HOST_OK;
}
HostResult kavHostLingo::GetItem(const HostValue& list, int32_t index, HostValue& out) {
  return list_ ? list_->vtbl->GetItem(list_, &list, index, &out) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::SetItem(HostValue& list, int32_t index, const HostValue& item) {
  return list_ ? list_->vtbl->SetItem(list_, &list, index, &item) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::NewList(HostValue& out) {
  return list_ ? list_->vtbl->NewList(list_, &out) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::ToInteger(const HostValue& v, int32_t& out) {
  return value_ ? value_->vtbl->GetInteger(value_, &v, &out) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::ToDouble(const HostValue& v, double& out) {
  return value_ ? value_->vtbl->GetDouble(value_, &v, &out) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::ToText(const HostValue& v, std::string& out) {
  if (!value_) return HOST_E_BAD_INTERFACE;
  int32_t len = 0;
  HostResult r = value_->vtbl->GetStringLength(value_, &v, &len);
  if (r != HOST_OK) return r;
  // INT32_MAX is refused because len + 1 below would overflow.
  if (len < 0 || len == INT32_MAX) return HOST_E_BAD_VALUE;
  // One byte beyond the reported length leaves room for the terminator, and the size passed to the
  // host includes it.
  std::vector<char> buf(size_t(len) + 1, 0);
  r = value_->vtbl->GetString(value_, &v, buf.data(), len + 1);
  if (r != HOST_OK) return r;
  // Forces a terminator, since the assignment below reads up to the first zero. Text with a zero
  // inside is therefore cut there.
  buf.back() = 0;
  out.assign(buf.data());
  return HOST_OK;
}
HostResult kavHostLingo::FromInteger(int32_t i, HostValue& out) {
  return value_ ? value_->vtbl->IntegerValue(value_, i, &out) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::FromDouble(double d, HostValue& out) {
  return value_ ? value_->vtbl->DoubleValue(value_, d, &out) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::FromText(const char* text, HostValue& out) {
  return value_ ? value_->vtbl->StringValue(value_, text, &out) : HOST_E_BAD_INTERFACE;
}
HostResult kavHostLingo::Drop(HostValue& v) {
  return value_ ? value_->vtbl->Drop(value_, &v) : HOST_E_BAD_INTERFACE;
}

}  // namespace callspan
