// RC4 key schedule and keystream generator.
#include "engine/core/RC4.h"

#include <utility>

namespace xls {

// Builds a permutation from the key, then draws keystream bytes from it; both index bytes stay in
// the caller's state, so successive RC4Apply calls continue one keystream.
void RC4KeySchedule(const uint8_t* key, int keyLength, TRC4State& state) {
  for (int i = 0; i < 256; ++i) state.S[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  // An empty key leaves the identity permutation and avoids a modulo by zero.
  if (keyLength > 0) {
    for (int i = 0; i < 256; ++i) {
      j = static_cast<uint8_t>(j + state.S[i] + key[i % keyLength]);
      std::swap(state.S[i], state.S[j]);
    }
  }
  state.I = state.J = 0;
}

void RC4Apply(uint8_t* buffer, int32_t length, TRC4State& state) {
  uint8_t i = state.I, j = state.J;
  for (int32_t n = 0; n < length; ++n) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + state.S[i]);
    std::swap(state.S[i], state.S[j]);
    uint8_t k = state.S[static_cast<uint8_t>(state.S[i] + state.S[j])];
    if (buffer) buffer[n] ^= k;
  }
  state.I = i;
  state.J = j;
}

}  // namespace xls
