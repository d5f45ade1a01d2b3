// Digests of the engine: MD5 for the workbook encryption (the caller feeds the
// padding itself) and MD4 for identifying pictures in the drawing layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xls {

// MD5 context: a plain record the caller owns; TMD5 holds no state itself.
struct TMD5Context {
  uint32_t Count[2] = {0, 0};  // bits fed, low half first
  uint32_t State[4] = {0, 0, 0, 0};
  uint8_t Buffer[64] = {};
  uint8_t Digest[16] = {};
};

class TMD5 {
public:
  static void Init(TMD5Context& ctx);
  static void Update(TMD5Context& ctx, const void* data, size_t length);
  // Writes the state words as the digest. Adds no padding: a caller that wants
  // the digest of a message feeds the padding first (see MD5Padding).
  static void Final(TMD5Context& ctx);
};

// The RFC 1321 padding of a message of messageLength bytes: 0x80, zeros up to
// 56 bytes into the last block, then the length in bits, 64 bits little-endian.
std::vector<uint8_t> MD5Padding(uint64_t messageLength);
// The MD5 digest of a whole message, padding included.
std::array<uint8_t, 16> MD5Digest(const void* data, size_t length);

class TMD4Hash {
public:
  TMD4Hash() = default;
  ~TMD4Hash();
  void Init();
  // Both raise "Hash not initialized" before Init and after Final.
  void Update(const void* data, size_t length);
  // Pads, writes the digest and clears the object, which then needs a new Init.
  void Final(uint8_t digest[16]);

private:
  void Clear();
  bool FInitialized = false;
  uint32_t FCountHi = 0, FCountLo = 0;  // bits fed
  uint32_t FIndex = 0;                  // bytes waiting in the buffer
  uint32_t FState[4] = {0, 0, 0, 0};
  uint8_t FBuffer[64] = {};
};

}  // namespace xls
