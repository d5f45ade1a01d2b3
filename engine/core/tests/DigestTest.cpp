// MD5, MD4 and RC4 against the published test suites and against nettle as a
// second implementation.
#include <gtest/gtest.h>

#include <nettle/arcfour.h>
#include <nettle/md4.h>
#include <nettle/md5.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Digest.h"
#include "engine/core/RC4.h"
#include "engine/core/XLSUtils.h"

using namespace xls;

namespace {

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::vector<uint8_t> Bytes(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Our MD5 the way the encryption uses it: the caller feeds the padding, in
// chunks of irregular size so that the block buffer is exercised.
std::string OurMD5(const std::vector<uint8_t>& msg, size_t chunk) {
  TMD5Context ctx;
  TMD5::Init(ctx);
  for (size_t at = 0; at < msg.size(); at += chunk) TMD5::Update(ctx, msg.data() + at, std::min(chunk, msg.size() - at));
  std::vector<uint8_t> pad = MD5Padding(msg.size());
  TMD5::Update(ctx, pad.data(), pad.size());
  TMD5::Final(ctx);
  return Hex(ctx.Digest, 16);
}

std::string OurMD4(const std::vector<uint8_t>& msg, size_t chunk) {
  TMD4Hash h;
  h.Init();
  for (size_t at = 0; at < msg.size(); at += chunk) h.Update(msg.data() + at, std::min(chunk, msg.size() - at));
  uint8_t d[16];
  h.Final(d);
  return Hex(d, 16);
}

std::vector<uint8_t> Text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

}  // namespace

TEST(DigestTest, RfcTestSuites) {
  struct Case {
    const char* msg;
    const char* md5;
    const char* md4;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
       "043f8582f241db351ce627e153e7f0e4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(OurMD5(Text(c.msg), 64), c.md5);
    EXPECT_EQ(OurMD4(Text(c.msg), 64), c.md4);
  }
}

// Lengths around the padding boundary and a long message, fed in chunks that
// straddle the 64-byte blocks, against nettle.
TEST(DigestTest, AgreesWithNettleAtBlockBoundaries) {
  for (size_t n : {55, 56, 57, 63, 64, 65, 119, 120, 1000, 1 << 20}) {
    for (size_t chunk : {1, 7, 64, 4096}) {
      if (n > 4096 && chunk < 64) continue;
      SCOPED_TRACE(testing::Message() << "length " << n << " chunk " << chunk);
      std::vector<uint8_t> msg = Bytes(n, static_cast<unsigned>(n));
      uint8_t ref[16];
      md5_ctx m5;
      md5_init(&m5);
      md5_update(&m5, msg.size(), msg.data());
      md5_digest(&m5, 16, ref);
      EXPECT_EQ(OurMD5(msg, chunk), Hex(ref, 16));
      md4_ctx m4;
      md4_init(&m4);
      md4_update(&m4, msg.size(), msg.data());
      md4_digest(&m4, 16, ref);
      EXPECT_EQ(OurMD4(msg, chunk), Hex(ref, 16));
    }
  }
}

TEST(DigestTest, MD5FinalAddsNoPadding) {
  // One full block without padding: Final gives the raw compression state, so
  // the digest differs from the digest of the padded message.
  std::vector<uint8_t> block = Bytes(64, 3);
  TMD5Context ctx;
  TMD5::Init(ctx);
  TMD5::Update(ctx, block.data(), 64);
  TMD5::Final(ctx);
  EXPECT_NE(Hex(ctx.Digest, 16), OurMD5(block, 64));
  EXPECT_EQ(ctx.Count[0], 512u);
  EXPECT_EQ(ctx.Count[1], 0u);
  // The whole-message helper is the padded digest.
  auto d = MD5Digest(block.data(), block.size());
  EXPECT_EQ(Hex(d.data(), 16), OurMD5(block, 64));
}

TEST(DigestTest, MD4NeedsInitBeforeEveryUse) {
  TMD4Hash h;
  uint8_t d[16];
  const uint8_t byte = 'a';
  try {
    h.Update(&byte, 1);
    FAIL() << "Update before Init";
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Hash not initialized");
  }
  EXPECT_THROW(h.Final(d), EXLSError);
  h.Init();
  h.Update(&byte, 1);
  h.Final(d);
  EXPECT_EQ(Hex(d, 16), "bde52cb31de33e46245e05fbdbd6fb24");
  // Final clears the object: a second Final or Update needs a new Init.
  EXPECT_THROW(h.Final(d), EXLSError);
  EXPECT_THROW(h.Update(&byte, 1), EXLSError);
  h.Init();
  h.Final(d);
  EXPECT_EQ(Hex(d, 16), "31d6cfe0d16ae931b73c59d7e0c089c0");
}

TEST(RC4Test, PublishedVectors) {
  struct Case {
    std::vector<uint8_t> key;
    std::vector<uint8_t> plain;
    const char* cipher;
  } cases[] = {
      // RFC 6229, 40-bit key, keystream offset 0 and 16.
      {{1, 2, 3, 4, 5}, std::vector<uint8_t>(32, 0),
       "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {Text("Key"), Text("Plaintext"), "bbf316e8d940af0ad3"},
      {Text("Wiki"), Text("pedia"), "1021bf0420"},
      {Text("Secret"), Text("Attack at dawn"), "45a01f645fc35b383552544b9bf5"},
  };
  for (auto& c : cases) {
    TRC4State st;
    RC4KeySchedule(c.key.data(), static_cast<int>(c.key.size()), st);
    std::vector<uint8_t> buf = c.plain;
    RC4Apply(buf.data(), static_cast<int32_t>(buf.size()), st);
    EXPECT_EQ(Hex(buf.data(), buf.size()), c.cipher);
  }
}

TEST(RC4Test, SplitCallsEqualOneCallAndAgreeWithNettle) {
  std::vector<uint8_t> key = Bytes(16, 9);
  std::vector<uint8_t> plain = Bytes(16, 10);
  TRC4State a, b;
  RC4KeySchedule(key.data(), 16, a);
  RC4KeySchedule(key.data(), 16, b);
  std::vector<uint8_t> whole = plain, parts = plain;
  RC4Apply(whole.data(), 16, a);
  RC4Apply(parts.data(), 10, b);
  RC4Apply(parts.data() + 10, 0, b);
  RC4Apply(parts.data() + 10, -3, b);
  RC4Apply(parts.data() + 10, 6, b);
  EXPECT_EQ(whole, parts);

  // A long keystream, and skipping bytes with a null buffer, against nettle.
  std::vector<uint8_t> data = Bytes(5000, 11), ref = data;
  arcfour_ctx nc;
  arcfour_set_key(&nc, 16, key.data());
  arcfour_crypt(&nc, ref.size(), ref.data(), ref.data());
  TRC4State st;
  RC4KeySchedule(key.data(), 16, st);
  RC4Apply(data.data(), 1000, st);
  RC4Apply(nullptr, 24, st);
  RC4Apply(data.data() + 1024, 5000 - 1024, st);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, ref.begin()));
  EXPECT_TRUE(std::equal(data.begin() + 1024, data.end(), ref.begin() + 1024));
  // Applying the same keystream again gives the plain text back.
  RC4KeySchedule(key.data(), 16, st);
  RC4Apply(whole.data(), 16, st);
  EXPECT_EQ(whole, plain);
}
