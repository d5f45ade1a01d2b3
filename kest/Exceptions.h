// Exceptions of the support library: the class library's exception base
// (message into a buffer, report in a message box), the library's own
// CExceptionBase / CGenericException, and the file exception of text files.
#pragma once
#include <exception>
#include <string>

namespace Kest {

// The class library's exception base. Thrown by value and caught by reference.
class CException : public std::exception {
 public:
  ~CException() override = default;
  // Copies the description into `buffer` (at most size - 1 characters and a
  // NUL); false when there is none or the buffer has no room at all.
  virtual bool GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext = nullptr) const = 0;
  // Shows the description (read into 512 characters) in an error message box.
  virtual int ReportError(unsigned type = 0x10, unsigned messageId = 0) const;
  // The description as a whole.
  std::u16string message() const;
  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

class CExceptionBase : public CException {
 public:
  explicit CExceptionBase(std::u16string detail) : m_sDetail(std::move(detail)) {}
  // "Error : " and the description.
  bool GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext = nullptr) const override;
  // Appends the exception's description; whether it did.
  virtual bool appendDescription(std::u16string& text) const = 0;

 protected:
  std::u16string m_sDetail;
};

class CGenericException : public CExceptionBase {
 public:
  CGenericException(std::u16string message, std::u16string detail)
      : CExceptionBase(std::move(detail)), m_sMessage(std::move(message)) {}
  // The message, then " (" detail ")." or ".".
  bool appendDescription(std::u16string& text) const override;

 private:
  std::u16string m_sMessage;
};

// A failed open, write or close of a file: the C library's error number and the path.
class CFileException : public CException {
 public:
  CFileException(int error, std::u16string fileName) : m_lOsError(error), m_strFileName(std::move(fileName)) {}
  bool GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext = nullptr) const override;
  int error() const { return m_lOsError; }
  const std::u16string& fileName() const { return m_strFileName; }

 private:
  int m_lOsError;
  std::u16string m_strFileName;
};

}  // namespace Kest
