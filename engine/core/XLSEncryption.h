// Password handling around the record stream's cipher: the reader's FILEPASS
// handler and the writer's check that a password can be written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/XLSStream.h"

namespace xls {

// Called with the component's password, which it may change.
using TPasswordRequest = std::function<void(std::u16string& password)>;

// Handles the data of a FILEPASS record read (in clear) from the stream: checks
// the encryption type and version, asks for the password when a handler is
// given, and switches the stream's decryption on. Raises the reader's messages:
// "File encrypted with non-standard key. French?", "Can not read file, unknown
// type of encryption.", "File is encrypted. Password required.", "Password is
// missing.", "Invalid password".
void ReadFilePass(TXLSStream& stream, const uint8_t* data, int32_t length, const std::u16string& password,
                  const TPasswordRequest& onPassword);

// Raises before anything is written when a password cannot be saved in the
// version (only Excel 97 files are encrypted). An empty password always passes.
void CheckWritePassword(TExcelVersion version, const std::u16string& password);

// Overwrites a password held in memory before it is released.
void WipePassword(std::u16string& password);

}  // namespace xls
