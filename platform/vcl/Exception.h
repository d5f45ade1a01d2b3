// Class-library exceptions: an exception object that carries its message text,
// the one error type every layer above the platform raises or derives from.
#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// Raised by the stream classes (missing file, no access, short write).
class EStreamError : public Exception {
public:
  using Exception::Exception;
};

// Raised by the owning lists on an index out of range.
class EListError : public Exception {
public:
  using Exception::Exception;
};

}  // namespace vcl
