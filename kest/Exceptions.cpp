// Descriptions and reports of the library's exceptions.
#include "kest/Exceptions.h"

#include "kest/Library.h"
#include "ui/MessageBox.h"
#include "win/SystemInfo.h"
#include "win/Unicode.h"

namespace Kest {

namespace {

// Gives each exception its text, through one virtual call. GetErrorMessage fills a caller's
// buffer, cutting what does not fit; message() reads that back into a string, and what() and
// ReportError() build on message(). A class derived from CExceptionBase supplies just
// appendDescription, to which the "Error : " prefix is put in front.
bool CopyOut(const std::u16string& text, char16_t* buffer, unsigned size, unsigned* helpContext) {
  // No room even for the terminator: nothing can be produced.
  if (!buffer || size == 0) return false;
  if (helpContext) *helpContext = 0;
  // size is at least 1 here, so the subtraction cannot wrap; a size of 512 leaves 511 characters
  // and the terminator.
  const size_t n = text.size() < size - 1u ? text.size() : size - 1u;
  text.copy(buffer, n);
  buffer[n] = 0;
  return true;
}

}  // namespace

std::u16string CException::message() const {
  char16_t buffer[512];
  return GetErrorMessage(buffer, 512) ? std::u16string(buffer) : std::u16string();
}

const char* CException::what() const noexcept {
  try {
    // Kept in the object so the returned pointer outlives this call; the next what() replaces it.
    what_ = win::ToUtf8(message());
  } catch (...) {
    return "exception";
  }
  return what_.c_str();
}

int CException::ReportError(unsigned type, unsigned) const {
  std::u16string text = message();
  if (text.empty()) text = u"No error message is available.";
  // Captioned with the program's name, as the class library does.
  return ui::MessageBox(win::ToUtf8(text), win::ToUtf8(getApplicationName()), type);
}

bool CExceptionBase::GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext) const {
  std::u16string text = u"Error : ";
  if (!appendDescription(text)) return false;
  return CopyOut(text, buffer, size, helpContext);
}

bool CGenericException::appendDescription(std::u16string& text) const {
  text += m_sMessage;
  // "Open failed" with detail "disk" ends as "Open failed (disk).", without detail as "Open
  // failed."
  text += m_sDetail.empty() ? u"." : u" (" + m_sDetail + u").";
  return true;
}

bool CFileException::GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext) const {
  return CopyOut(win::ErrorText(m_lOsError) + u": " + m_strFileName, buffer, size, helpContext);
}

}  // namespace Kest
