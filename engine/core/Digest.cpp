// MD5 (RFC 1321) and MD4 (RFC 1320) digests.
#include "engine/core/Digest.h"

#include <cstring>

#include "engine/core/XLSUtils.h"

namespace xls {

namespace {

// n must stay between 1 and 31, since n = 0 would shift a 32-bit value by 32, which is undefined.
// The shift tables below hold values from 3 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLE32(const uint8_t* p) {
  // Each byte is widened before its shift: a plain uint8_t promotes to int, where a top byte of
  // 0x80 or more shifted by 24 would reach the sign bit. Reading bytewise also makes the result
  // independent of the host's byte order and of p's alignment.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void MD5Compress(uint32_t state[4], const uint8_t block[64]) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                            14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            4,  11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Four rounds of 16 steps share this loop; the round picks the mixing function f and the order g
  // in which the message words are read.
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Steps through the words by 5 from word 1: i = 16 gives 81 & 15 = 1, i = 17 gives 86 & 15 =
      // 6. Each word is still used once per round, because 5, 3 and 7 are odd.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old d is kept because the shifts below overwrite it before it becomes the new a. The new
    // b must be computed while a still holds its old value.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + K[i] + x[g], S[i]);
    a = t;
  }
  // The block's result is added to the incoming state, modulo 2^32, so the digest depends on every
  // earlier block and on their order.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD4Compress(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  auto F = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
  auto G = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto H = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
  static const int S1[4] = {3, 7, 11, 19}, S2[4] = {3, 5, 9, 13}, S3[4] = {3, 9, 11, 15};
  static const int Order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  uint32_t* r[4] = {&a, &d, &c, &b};  // the word each step updates rotates a, d, c, b
  for (int i = 0; i < 16; ++i) {
    // References rename the words instead of moving them. In step 0, w, s, q, p are a, b, c, d; in
    // step 1 they are d, a, b, c, so s is the word the previous step updated.
    uint32_t& w = *r[i & 3];
    uint32_t& p = *r[(i + 1) & 3];
    uint32_t& q = *r[(i + 2) & 3];
    uint32_t& s = *r[(i + 3) & 3];
    w = Rotl(w + F(s, q, p) + x[i], S1[i & 3]);
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t& w = *r[i & 3];
    uint32_t& p = *r[(i + 1) & 3];
    uint32_t& q = *r[(i + 2) & 3];
    uint32_t& s = *r[(i + 3) & 3];
    // Reads the words column by column: i = 0 to 3 gives 0, 4, 8, 12, then i = 4 gives 1.
    int k = (i & 3) * 4 + (i >> 2);
    w = Rotl(w + G(s, q, p) + x[k] + 0x5A827999u, S2[i & 3]);
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t& w = *r[i & 3];
    uint32_t& p = *r[(i + 1) & 3];
    uint32_t& q = *r[(i + 2) & 3];
    uint32_t& s = *r[(i + 3) & 3];
    w = Rotl(w + H(s, q, p) + x[Order3[i]] + 0x6ED9EBA1u, S3[i & 3]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

// ---- MD5 ----------------------------------------------------------------------

void TMD5::Init(TMD5Context& ctx) {
  ctx.Count[0] = ctx.Count[1] = 0;
  ctx.State[0] = 0x67452301;
  ctx.State[1] = 0xEFCDAB89;
  ctx.State[2] = 0x98BADCFE;
  ctx.State[3] = 0x10325476;
}

void TMD5::Update(TMD5Context& ctx, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Bytes already waiting in Buffer, derived from the bit count, so it must be read before the
  // count is advanced below.
  size_t have = (ctx.Count[0] >> 3) & 63;
  uint64_t bits = (static_cast<uint64_t>(ctx.Count[1]) << 32 | ctx.Count[0]) + static_cast<uint64_t>(length) * 8;
  ctx.Count[0] = static_cast<uint32_t>(bits);
  ctx.Count[1] = static_cast<uint32_t>(bits >> 32);
  while (length > 0) {
    size_t take = std::min(length, 64 - have);
    std::memcpy(ctx.Buffer + have, p, take);
    have += take;
    p += take;
    length -= take;
    // A block is compressed as soon as it fills, so fewer than 64 bytes wait between calls. With
    // 60 waiting and 10 arriving, 4 complete the block and 6 start the next.
    if (have == 64) {
      MD5Compress(ctx.State, ctx.Buffer);
      have = 0;
    }
  }
}

// Only State is read, so bytes still waiting in Buffer do not affect the digest.
void TMD5::Final(TMD5Context& ctx) {
  for (int i = 0; i < 4; ++i) StoreLE32(ctx.Digest + 4 * i, ctx.State[i]);
}

std::vector<uint8_t> MD5Padding(uint64_t messageLength) {
  size_t rest = static_cast<size_t>(messageLength % 64);
  // Leaves exactly 8 bytes for the length at the end of a block. A rest of 3 gives 52 zeros (3 + 1
  // + 52 + 8 = 64); a rest of 56 has no room left and gives 63, filling a second block (128).
  size_t zeros = rest < 56 ? 55 - rest : 119 - rest;
  std::vector<uint8_t> pad(1 + zeros + 8, 0);
  pad[0] = 0x80;
  uint64_t bits = messageLength * 8;
  for (int i = 0; i < 8; ++i) pad[1 + zeros + i] = static_cast<uint8_t>(bits >> (8 * i));
  return pad;
}

std::array<uint8_t, 16> MD5Digest(const void* data, size_t length) {
  TMD5Context ctx;
  TMD5::Init(ctx);
  TMD5::Update(ctx, data, length);
  std::vector<uint8_t> pad = MD5Padding(length);
  TMD5::Update(ctx, pad.data(), pad.size());
  TMD5::Final(ctx);
  std::array<uint8_t, 16> out;
  std::memcpy(out.data(), ctx.Digest, 16);
  // The context held key material of the workbook encryption.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&ctx);
  // Writing through volatile keeps the compiler from dropping these stores to an object about to
  // go out of scope. The digest has to be copied out first.
  for (size_t i = 0; i < sizeof ctx; ++i) wipe[i] = 0;
  return out;
}

// ---- MD4 ----------------------------------------------------------------------

TMD4Hash::~TMD4Hash() { Clear(); }

void TMD4Hash::Clear() {
  FInitialized = false;
  FCountHi = FCountLo = 0;
  FIndex = 0;
  std::memset(FState, 0, sizeof FState);
  std::memset(FBuffer, 0, sizeof FBuffer);
}

void TMD4Hash::Init() {
  Clear();
  FState[0] = 0x67452301;
  FState[1] = 0xEFCDAB89;
  FState[2] = 0x98BADCFE;
  FState[3] = 0x10325476;
  FInitialized = true;
}

void TMD4Hash::Update(const void* data, size_t length) {
  if (!FInitialized) throw EXLSError("Hash not initialized");
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t bits = (static_cast<uint64_t>(FCountHi) << 32 | FCountLo) + static_cast<uint64_t>(length) * 8;
  FCountLo = static_cast<uint32_t>(bits);
  FCountHi = static_cast<uint32_t>(bits >> 32);
  while (length > 0) {
    size_t take = std::min<size_t>(length, 64 - FIndex);
    std::memcpy(FBuffer + FIndex, p, take);
    FIndex += static_cast<uint32_t>(take);
    p += take;
    length -= take;
    if (FIndex == 64) {
      MD4Compress(FState, FBuffer);
      FIndex = 0;
    }
  }
}

void TMD4Hash::Final(uint8_t digest[16]) {
  if (!FInitialized) throw EXLSError("Hash not initialized");
  uint8_t length[8];
  // The length is saved before padding, because Update counts the padding bytes too.
  StoreLE32(length, FCountLo);
  StoreLE32(length + 4, FCountHi);
  static const uint8_t kPad[64] = {0x80};
  // Pads to 56 bytes into a block, always by at least one byte for the 0x80. An FIndex of 3 gives
  // 53; an FIndex of 60 gives 60, ending at 120 in the second block.
  uint32_t padLen = FIndex < 56 ? 56 - FIndex : 120 - FIndex;
  Update(kPad, padLen);
  // These 8 bytes bring the buffer to 64, so Update compresses the last block and FState is
  // complete when it is written out.
  Update(length, 8);
  for (int i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, FState[i]);
  Clear();
}

}  // namespace xls
