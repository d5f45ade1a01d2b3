// RC4 encryption of BIFF8 record streams: password digests, per-block keys,
// the keystream kept at the stream position, FILEPASS reading and writing, and
// the in-place encryption of a finished stream.
#include "engine/core/XLSEncryption.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/BIFFRecs.h"
#include "engine/core/Digest.h"
#include "engine/core/SystemRandom.h"

namespace xls {

namespace {

constexpr int32_t kBlockSize = 1024;
// Saves before this system kept the whole password used only its first 31
// characters; a longer password is tried that way too when a file is read.
constexpr size_t kWrittenPasswordLength = 31;
// The longest password an encrypted file takes: a save keeps all of it (other
// programs read the file with the whole password) and refuses a longer one.
constexpr size_t kMaxPasswordLength = 255;

constexpr uint16_t kUsrExcl = 0x0194;
constexpr uint16_t kFileLock = 0x0195;
constexpr uint16_t kInterfaceHdr = 0x00E1;
constexpr uint16_t kRRDInfo = 0x0196;
constexpr uint16_t kRRDHead = 0x0138;

void Wipe(void* p, size_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// H1 = MD5 of 16 times (the first 5 bytes of MD5(password as UTF-16LE), salt).
void PasswordDigest(const std::u16string& password, size_t maxChars, const uint8_t salt[16], uint8_t out[16]) {
  size_t n = std::min(password.size(), maxChars);
  std::vector<uint8_t> bytes(2 * n);
  for (size_t i = 0; i < n; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(password[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(password[i] >> 8);
  }
  std::array<uint8_t, 16> h0 = MD5Digest(bytes.data(), bytes.size());
  Wipe(bytes.data(), bytes.size());
  uint8_t block[16 * 21];
  for (int i = 0; i < 16; ++i) {
    std::memcpy(block + 21 * i, h0.data(), 5);
    std::memcpy(block + 21 * i + 5, salt, 16);
  }
  std::array<uint8_t, 16> h1 = MD5Digest(block, sizeof block);
  std::memcpy(out, h1.data(), 16);
  Wipe(block, sizeof block);
  Wipe(h0.data(), h0.size());
  Wipe(h1.data(), h1.size());
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// ---- Cipher state -------------------------------------------------------------

void TXLSStream::ClearCipher() {
  FDecrypt = false;
  FHaveKey = false;
  Wipe(FDigest, sizeof FDigest);
  Wipe(&FCipher, sizeof FCipher);
  FKeyBlock = -1;
  FKeyPos = 0;
}

void TXLSStream::MakeBlockKey(int32_t block) {
  uint8_t material[9];
  std::memcpy(material, FDigest, 5);
  for (int i = 0; i < 4; ++i) material[5 + i] = static_cast<uint8_t>(static_cast<uint32_t>(block) >> (8 * i));
  std::array<uint8_t, 16> key = MD5Digest(material, sizeof material);
  RC4KeySchedule(key.data(), 16, FCipher);
  Wipe(key.data(), key.size());
  Wipe(material, sizeof material);
  FKeyBlock = block;
  FKeyPos = block * kBlockSize;
}

// Every byte is ciphered with the keystream byte of its own stream position, so
// the keystream is re-keyed and wound forward from wherever it stands; a
// reader that seeks over data stays in step without telling the cipher.
void TXLSStream::PositionKeyStream(int32_t target) {
  if (target < 0) target = 0;
  int32_t block = target / kBlockSize;
  if (block != FKeyBlock || target < FKeyPos) MakeBlockKey(block);
  RC4Apply(nullptr, target - FKeyPos, FCipher);
  FKeyPos = target;
}

void TXLSStream::ApplyKeyStream(uint8_t* buffer, int32_t count, int32_t pos) {
  if (!FHaveKey) throw EXLSError("[int] The stream has no password key");
  while (count > 0) {
    PositionKeyStream(pos);
    int64_t blockEnd = (static_cast<int64_t>(FKeyBlock) + 1) * kBlockSize;
    int32_t take = static_cast<int32_t>(std::min<int64_t>(count, blockEnd - FKeyPos));
    RC4Apply(buffer, take, FCipher);
    FKeyPos += take;
    pos += take;
    buffer += take;
    count -= take;
  }
}

void TXLSStream::SeekKeyStream(int32_t start, int32_t count) {
  if (!FHaveKey) return;
  PositionKeyStream(start + std::max(count, 0));
}

void TXLSStream::Decrypt(uint8_t* buffer, int32_t count) {
  if (count <= 0) return;
  ApplyKeyStream(buffer, count, GetPos() - count);
}

// ---- Passwords ----------------------------------------------------------------

bool TXLSStream::VerifyPassword(const uint8_t* filePass, const std::u16string& password) {
  // Files written elsewhere use the whole password; this system has always cut
  // it to 31 characters on writing, so a longer one is tried both ways.
  for (size_t cut : {password.size(), kWrittenPasswordLength}) {
    if (cut > password.size()) continue;
    PasswordDigest(password, cut, filePass + 6, FDigest);
    FHaveKey = true;
    MakeBlockKey(0);
    uint8_t check[32];
    std::memcpy(check, filePass + 22, 32);
    RC4Apply(check, 32, FCipher);
    std::array<uint8_t, 16> hash = MD5Digest(check, 16);
    bool ok = std::memcmp(hash.data(), check + 16, 16) == 0;
    Wipe(check, sizeof check);
    FKeyBlock = -1;
    if (ok) return true;
    if (cut <= kWrittenPasswordLength) break;
  }
  ClearCipher();
  return false;
}

bool TXLSStream::SetReadPassword(const uint8_t* filePass, const std::u16string& password) {
  if (!VerifyPassword(filePass, password)) return false;
  FDecrypt = true;
  FKeyBlock = -1;
  SeekKeyStream(0, GetPos());
  return true;
}

void TXLSStream::MakeFilePass(uint8_t* filePass, const std::u16string& password) {
  uint8_t* salt = filePass + 6;
  FillSystemRandom(salt, 16);
  PasswordDigest(password, kMaxPasswordLength, salt, FDigest);
  FHaveKey = true;
  MakeBlockKey(0);
  uint8_t verifier[32];
  FillSystemRandom(verifier, 16);
  std::array<uint8_t, 16> hash = MD5Digest(verifier, 16);
  std::memcpy(verifier + 16, hash.data(), 16);
  RC4Apply(verifier, 32, FCipher);
  std::memcpy(filePass + 22, verifier, 32);
  Wipe(verifier, sizeof verifier);
  Wipe(hash.data(), hash.size());
  // The stream's own bytes are keyed afresh by position.
  FKeyBlock = -1;
}

void TXLSStream::WriteFilePass(const std::u16string& password) {
  CheckWritePassword(FVersion, password);
  if (password.empty()) throw EXLSError("Password is missing.");
  uint8_t data[FilePassLength] = {1, 0, 1, 0, 1, 0};
  MakeFilePass(data, password);
  WriteRecord(data, BIFFRECID_FILEPASS, FilePassLength);
}

// ---- Records in clear ---------------------------------------------------------

bool TXLSStream::IsClearRecord(uint16_t recId) {
  return IsBOFRecord(recId) || recId == BIFFRECID_FILEPASS || recId == kUsrExcl || recId == kFileLock ||
         recId == kInterfaceHdr || recId == kRRDInfo || recId == kRRDHead;
}

void TXLSStream::ReadRecordDataGeneral(uint16_t recId, void* buffer, int32_t count) {
  if (count <= 0) return;
  int32_t got;
  if (!FDecrypt) {
    got = Read(buffer, count);
  } else if (IsClearRecord(recId)) {
    got = ReadUnencrypted(buffer, count);
  } else if (recId == BIFFRECID_BOUNDSHEET) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t head = std::min(count, 4);
    got = ReadUnencrypted(out, head);
    if (got == head) got += Read(out + head, count - head);
  } else {
    got = Read(buffer, count);
  }
  if (got != count) RecordPastEnd();
}

void TXLSStream::RecordPastEnd() { throw EXLSError("The record runs past the end of the stream"); }

// ---- Encrypting a finished stream ---------------------------------------------

void TXLSStream::EncryptStream() {
  if (!FWriting || !FRoot || FVersion != xvExcel97)
    throw EXLSError("[int] Only an Excel 97 record stream can be encrypted");
  if (!FHaveKey) throw EXLSError("[int] The stream has no password key");
  int32_t end = Seek(0, 2);
  Seek(0, 0);
  bool afterFilePass = false;
  std::vector<uint8_t> data;
  for (;;) {
    int32_t pos = GetPos();
    if (end - pos < 4) break;
    uint8_t raw[4];
    CarrierRead(raw, 4);
    uint16_t recId = Word(raw);
    int32_t length = std::min<int32_t>(Word(raw + 2), end - pos - 4);
    int32_t dataPos = pos + 4;
    bool clear = !afterFilePass || IsClearRecord(recId);
    if (recId == BIFFRECID_FILEPASS) afterFilePass = true;
    if (clear || length == 0) {
      Seek(dataPos + length, 0);
      continue;
    }
    data.resize(static_cast<size_t>(length));
    CarrierRead(data.data(), length);
    uint8_t keep[4];
    int32_t kept = recId == BIFFRECID_BOUNDSHEET ? std::min(length, 4) : 0;
    std::memcpy(keep, data.data(), static_cast<size_t>(kept));
    ApplyKeyStream(data.data(), length, dataPos);
    std::memcpy(data.data(), keep, static_cast<size_t>(kept));
    Seek(dataPos, 0);
    WriteRaw(data.data(), length);
  }
  Seek(0, 2);
  if (!afterFilePass) throw EXLSError("[int] FILEPASS record is missing");
}

// ---- The reader's FILEPASS handler --------------------------------------------

void ReadFilePass(TXLSStream& stream, const uint8_t* data, int32_t length, const std::u16string& password,
                  const TPasswordRequest& onPassword) {
  if (length < 2) throw EXLSError("Can not read file, unknown type of encryption.");
  uint16_t type = Word(data);
  if (type == 0) throw EXLSError("File encrypted with non-standard key. French?");
  if (type != 1) throw EXLSError("Can not read file, unknown type of encryption.");
  // Only the RC4 layout of version 1.1 in an Excel 97 stream is known; the
  // CryptoAPI versions (2.2 to 4.2), older files and truncated records are
  // not, whatever the password.
  if (stream.StreamVersion() != xvExcel97 || length < TXLSStream::FilePassLength || Word(data + 2) != 1 ||
      Word(data + 4) != 1)
    throw EXLSError("Can not read file, unknown type of encryption.");
  if (!onPassword && password.empty()) throw EXLSError("File is encrypted. Password required.");
  std::u16string pw = password;
  if (onPassword) onPassword(pw);
  if (pw.empty()) throw EXLSError("Password is missing.");
  bool ok = stream.SetReadPassword(data, pw);
  WipePassword(pw);
  if (!ok) throw EXLSError("Invalid password");
}

void CheckWritePassword(TExcelVersion version, const std::u16string& password) {
  if (!password.empty() && version != xvExcel97)
    throw EXLSError("Password-protected workbooks can only be saved in Excel 97 format");
  if (password.size() > kMaxPasswordLength)
    throw EXLSError("The password of " + std::to_string(password.size()) + " characters is longer than the " +
                    std::to_string(kMaxPasswordLength) + " characters an encrypted workbook keeps");
}

void WipePassword(std::u16string& password) {
  volatile char16_t* p = password.data();
  for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
  password.clear();
}

}  // namespace xls
