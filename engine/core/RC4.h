// The RC4 stream cipher of the workbook encryption: key schedule and keystream
// over a state record the caller owns.
#pragma once

#include <cstdint>

namespace xls {

// The 256-byte permutation, then the two index bytes (258 bytes in all).
struct TRC4State {
  uint8_t S[256] = {};
  uint8_t I = 0;
  uint8_t J = 0;
};
static_assert(sizeof(TRC4State) == 258);

void RC4KeySchedule(const uint8_t* key, int keyLength, TRC4State& state);
// XORs each byte with the next keystream byte; encrypting and decrypting are
// the same. A length of 0 or less does nothing. A null buffer only moves the
// keystream on by length bytes.
void RC4Apply(uint8_t* buffer, int32_t length, TRC4State& state);

}  // namespace xls
