// Random bytes from the operating system's cryptographic random source, for
// the salts and verifiers of the workbook encryption.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xls {

// Fills the buffer; raises when the system source cannot deliver.
void FillSystemRandom(uint8_t* buffer, size_t length);

}  // namespace xls
