// The Lingo values the format layer reads and writes, seen through one small
// interface: the host's value and list slots in the Xtra, a fake in tests.
#pragma once
#include <cstdint>
#include <string>

#include "host/HostInterfaces.h"

namespace callspan {

// Addresses cross Lingo as floats holding the native unsigned address; only
// whole numbers from 0 below 2^53 are exact, anything else is refused.
bool kavAddressFromDouble(double d, uintptr_t& out);
inline double kavAddressToDouble(uintptr_t a) { return double(a); }
// An address as error messages show it: 0x and hex digits.
std::string kavAddressText(uintptr_t a);

// Every operation returns the host's result code (0 for success).
class kavLingo {
 public:
  virtual ~kavLingo() = default;
  virtual HostResult Kind(const HostValue& v, int32_t& kind) = 0;         // value slot 3
  virtual HostResult Count(const HostValue& list, int32_t& count) = 0;    // list slot 3
  virtual HostResult GetItem(const HostValue& list, int32_t index, HostValue& out) = 0;  // list slot 4
  virtual HostResult SetItem(HostValue& list, int32_t index, const HostValue& item) = 0; // list slot 5
  virtual HostResult NewList(HostValue& out) = 0;                          // list slot 1
  virtual HostResult ToInteger(const HostValue& v, int32_t& out) = 0;     // value slot 6
  virtual HostResult ToDouble(const HostValue& v, double& out) = 0;       // value slot 8
  virtual HostResult ToText(const HostValue& v, std::string& out) = 0;    // value slots 9, 10
  virtual HostResult FromInteger(int32_t i, HostValue& out) = 0;          // value slot 15
  virtual HostResult FromDouble(double d, HostValue& out) = 0;            // value slot 17
  virtual HostResult FromText(const char* text, HostValue& out) = 0;      // value slot 18
  virtual HostResult Drop(HostValue& v) = 0;                               // value slot 5
  // Handle conversions of the letter I; they throw their own errors.
  virtual uintptr_t HandleFromValue(const HostValue& v) = 0;
  virtual void ValueFromHandle(uintptr_t handle, HostValue& out) = 0;
};

// kavLingo over the host's IMoaMmValue and IMoaMmList; the script object adds
// the handle conversions.
class kavHostLingo : public kavLingo {
 public:
  kavHostLingo(IMoaMmValue* value, IMoaMmList* list) : value_(value), list_(list) {}
  HostResult Kind(const HostValue& v, int32_t& kind) override;
  HostResult Count(const HostValue& list, int32_t& count) override;
  HostResult GetItem(const HostValue& list, int32_t index, HostValue& out) override;
  HostResult SetItem(HostValue& list, int32_t index, const HostValue& item) override;
  HostResult NewList(HostValue& out) override;
  HostResult ToInteger(const HostValue& v, int32_t& out) override;
  HostResult ToDouble(const HostValue& v, double& out) override;
  HostResult ToText(const HostValue& v, std::string& out) override;
  HostResult FromInteger(int32_t i, HostValue& out) override;
  HostResult FromDouble(double d, HostValue& out) override;
  HostResult FromText(const char* text, HostValue& out) override;
  HostResult Drop(HostValue& v) override;

 protected:
  IMoaMmValue* value_;
  IMoaMmList* list_;
};

}  // namespace callspan
