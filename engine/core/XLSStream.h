// The record stream: the one path by which BIFF records enter and leave the
// engine, over a compound file ("Workbook" BIFF8, "Book" BIFF5) or a plain
// BIFF2-4 file, with CONTINUE records joined on read and split on write.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/BIFFRecs.h"
#include "engine/core/RC4.h"
#include "engine/core/SlabPool.h"
#include "engine/core/XLSUtils.h"
#include "platform/cfb/CompoundFile.h"
#include "platform/vcl/Streams.h"

namespace xls {

struct TBIFFHeader {
  uint16_t RecID = 0;
  uint16_t Length = 0;
};

// The other storages and streams of a loaded compound file, kept by the
// component between a load and a later save. Outlives every TXLSStream.
class TExtraObjects {
public:
  void Clear() { SavedStorage.reset(); }
  bool HasStorage() const { return SavedStorage != nullptr; }
  std::unique_ptr<cfb::CompoundFile> SavedStorage;
};

// What the stream needs of the VBA project store: it receives the
// "_VBA_PROJECT_CUR" storage on read and fills a new one on write.
class IXLSVBAStorage {
public:
  virtual ~IXLSVBAStorage() = default;
  virtual void ReadStorage(const cfb::Storage& storage) = 0;
  virtual bool HasContent() const = 0;
  virtual void WriteStorage(cfb::Storage& storage) = 0;
};

class TXLSStream {
public:
  explicit TXLSStream(IXLSVBAStorage* vba = nullptr);
  ~TXLSStream();
  TXLSStream(const TXLSStream&) = delete;
  TXLSStream& operator=(const TXLSStream&) = delete;

  // Set before opening; none of them is owned.
  void SetSourceStream(vcl::TStream* stream) { FSourceStream = stream; }
  void SetTargetStream(vcl::TStream* stream) { FTargetStream = stream; }
  void SetExtraObjects(TExtraObjects* extra) { FExtraObjects = extra; }
  void SetPreserveMacros(bool value) { FPreserveMacros = value; }
  bool PreserveMacros() const { return FPreserveMacros; }

  // Opens a compound file (always, when a source stream is set) or a plain
  // BIFF2-4 file. Raises "The file is not an Excel workbook" when there is no
  // record stream or the plain file is of no known version; never returns xvNone.
  TExcelVersion OpenRead(const std::u16string& fileName);
  // Creates the carrier for the version. Nothing reaches the named file until
  // Close: the file is written to a temporary beside it and renamed into place.
  void OpenWrite(const std::u16string& fileName, TExcelVersion version);
  // Finishes a save (into the file or the target stream) and releases
  // everything, also when finishing fails.
  void Close();
  // Releases everything without finishing a save: an existing file stays as it
  // was. A writer that fails calls this in its clean-up instead of Close; the
  // destructor does the same for a stream still open.
  void Abandon();
  void FlushToTarget();
  void WriteVBAStorage();

  bool IsOpen() const { return FCarrier != nullptr || FRecordStream != nullptr; }
  bool IsCompound() const { return FRoot != nullptr; }
  // The open compound file's root storage (reading or writing), or nullptr.
  // The record stream must not be replaced or destroyed through it while open,
  // nor its bytes taken as a vector (Data()) while reading.
  cfb::Storage* RootStorage() { return FRoot ? &FRoot->Root() : nullptr; }
  // Size of the record stream or plain file at open.
  int32_t StreamSize() const { return FStreamSize; }

  // The version of a plain file from its first bytes: 09 00, 09 02, 09 04 give
  // BIFF2, 3, 4; anything else xvNone.
  static TExcelVersion PlainFileVersion(const uint8_t* head, size_t length);

  // ---- Reading ----
  // The next count bytes of a compound file's record stream in clear, to be
  // looked at in place (a stream read from its file moves its window there);
  // nil when they cannot be had so (then Read them). Skip passes bytes that
  // Peek gave.
  const uint8_t* Peek(int32_t count) {
    if (!FRecordStream || FDecrypt || FContinueMode || count < 0) return nullptr;
    if (FBytesPos + count <= FSize) return FData + FBytesPos;
    return FWindowed ? PeekPastWindow(count) : nullptr;
  }
  void Skip(int32_t count) { FBytesPos += count; }
  int32_t Read(void* buffer, int32_t count) {
    // The common case, a record of an in-memory stream in clear, inline.
    if (const uint8_t* p = count > 0 ? Peek(count) : nullptr) {
      std::memcpy(buffer, p, static_cast<size_t>(count));
      Skip(count);
      return count;
    }
    return ReadGeneral(buffer, count);
  }
  // Read that raises "The record runs past the end of the stream" when the
  // stream cannot deliver all count bytes (a record length that lies).
  void ReadData(void* buffer, int32_t count);
  int32_t ReadNoDecrypt(void* buffer, int32_t count);
  int32_t ReadUnencrypted(void* buffer, int32_t count);
  int32_t ReadHeader(TBIFFHeader& header) {
    const uint8_t* data;
    return ReadHeader(header, data);
  }
  // ReadHeader that also gives where the record's data lies when it lies
  // whole in the bytes at hand in clear (nil otherwise): a caller that looks
  // at it there passes it with Skip instead of reading it.
  int32_t ReadHeader(TBIFFHeader& header, const uint8_t*& data) {
    if (FRecordStream && !FDecrypt && FBytesPos + 4 <= FSize) {
      const uint8_t* p = FData + FBytesPos;
      header.RecID = static_cast<uint16_t>(p[0] | (p[1] << 8));
      header.Length = static_cast<uint16_t>(p[2] | (p[3] << 8));
      FLastHeaderLength = header.Length;
      FBytesPos += 4;
      data = !FContinueMode && FBytesPos + header.Length <= FSize ? p + 4 : nullptr;
      return 4;
    }
    data = nullptr;
    return ReadHeaderGeneral(header);
  }
  // The data of the next record, read as ReadHeader and Skip read it, when
  // the record has the id, holds at most `most` bytes and lies whole in the
  // bytes at hand in clear; nil otherwise, and nothing is read.
  const uint8_t* TakeInPlace(uint16_t id, int32_t most, TBIFFHeader& header) {
    // Another id, the usual answer when a run ends, is seen first.
    if (!FRecordStream || FBytesPos + 4 > FSize) return nullptr;
    const uint8_t* p = FData + FBytesPos;
    if (static_cast<uint16_t>(p[0] | (p[1] << 8)) != id || FDecrypt || FContinueMode) return nullptr;
    const uint16_t length = static_cast<uint16_t>(p[2] | (p[3] << 8));
    if (length > most || FBytesPos + 4 + length > FSize) return nullptr;
    header.RecID = id;
    header.Length = length;
    FLastHeaderLength = length;
    FBytesPos += 4 + length;
    return p + 4;
  }
  uint16_t PeekRecId();
  // Data length of the record header read last.
  uint16_t LastHeaderLength() const { return FLastHeaderLength; }
  int32_t ReadBIFF8Str(int count, std::u16string& text);
  void BeginContinue();
  void EndContinue();
  bool ContinueMode() const { return FContinueMode; }

  // ---- Positioning ----
  int32_t Seek(int32_t offset, int origin);
  int32_t GetPos() { return Seek(0, 1); }

  // ---- Writing; only Write and what is built on it pass through the splitter ----
  // Room for about `bytes` more bytes of a compound file's record stream, made
  // before a long write: the stream then grows in one step rather than by
  // copies of all it holds (the room is only taken from the system as used).
  void ReserveWrite(size_t bytes);
  int32_t WriteRaw(const void* buffer, int32_t count) {
    // Appending to a compound file's record stream within its room, the
    // common case, inline.
    if (FBytes && count > 0 && FBytesPos == FSize && FBytes->capacity() - FBytes->size() >= size_t(count)) {
      if (size_t(FSize) + size_t(count) > FBackedTo) [[unlikely]]
        BackAhead();
      const auto* p = static_cast<const uint8_t*>(buffer);
      FBytes->insert(FBytes->end(), p, p + count);
      FSize += count;
      FBytesPos += count;
      return count;
    }
    return WriteRawGeneral(buffer, count);
  }
  int32_t Write(const void* buffer, int32_t count);
  int32_t WriteHeader(uint16_t recId, uint16_t length);
  void WriteRecord(const void* data, uint16_t recId, int32_t length);
  void WriteWordRecord(uint16_t recId, uint16_t value);
  int32_t WriteByte(uint8_t value);
  int32_t WriteWord(uint16_t value);
  int32_t WriteDWord(uint32_t value);
  void WriteRef8(const void* block8);
  void WriteBIFF8Str16(const std::string& body);
  void WriteBIFF8Str8(const std::string& body);
  void WriteWideStr16(const std::u16string& text);
  void WriteSplitRecord(uint16_t recId, const void* data, int32_t length);
  int32_t WriteMSOHeader(uint8_t version, uint16_t instance, uint16_t recType, uint32_t length);
  void BeginSplitRecord(int32_t limit);
  void EndSplitRecord();
  bool SplitMode() const { return FSplitLimit > 0; }

  // ---- Workbook encryption (RC4 keyed per 1024-byte block of the stream) ----
  static constexpr int32_t FilePassLength = 54;
  bool Decrypting() const { return FDecrypt; }
  // True when the password fits the FILEPASS data (FilePassLength bytes);
  // keeps the password digest for the block keys.
  bool VerifyPassword(const uint8_t* filePass, const std::u16string& password);
  // VerifyPassword; on success every later byte read is decrypted.
  bool SetReadPassword(const uint8_t* filePass, const std::u16string& password);
  // Keys the cipher for a 1024-byte block of the stream.
  void MakeBlockKey(int32_t block);
  // The keystream now stands at stream position start + count.
  void SeekKeyStream(int32_t start, int32_t count);
  // Applies the keystream to the count bytes that end at the current position.
  void Decrypt(uint8_t* buffer, int32_t count);
  // Fills salt, encrypted verifier and verifier hash from offset 6 of the
  // FILEPASS data (the caller fills the first 6 bytes) with fresh random values.
  void MakeFilePass(uint8_t* filePass, const std::u16string& password);
  // Writes a whole FILEPASS record (RC4, version 1.1) made by MakeFilePass.
  void WriteFilePass(const std::u16string& password);
  // Encrypts the finished record stream in place, after its FILEPASS record.
  void EncryptStream();

  // Records stored in clear in an encrypted stream: substream BOFs, FILEPASS,
  // USREXCL, FILELOCK, INTERFACEHDR, RRDINFO, RRDHEAD. BOUNDSHEET keeps only its
  // first 4 bytes (the substream position) in clear.
  static bool IsBOFRecord(uint16_t recId) {
    return recId == BIFFRECID_BOF_2 || recId == BIFFRECID_BOF_3 || recId == BIFFRECID_BOF_4 || recId == BIFFRECID_BOF;
  }
  static bool IsClearRecord(uint16_t recId);
  // Reads count bytes of a record's data (the data starts at the current
  // position), leaving in clear what the format stores in clear. Raises "The
  // record runs past the end of the stream" when fewer bytes are there.
  void ReadRecordData(uint16_t recId, void* buffer, int32_t count) {
    // Records of a stream in clear, inline; encrypted ones keep some of their bytes clear.
    if (FDecrypt)
      ReadRecordDataGeneral(recId, buffer, count);
    else if (count > 0 && Read(buffer, count) != count)
      RecordPastEnd();
  }
  void ReadRecordDataGeneral(uint16_t recId, void* buffer, int32_t count);
  [[noreturn]] static void RecordPastEnd();
  // Version of the open record stream (what OpenRead returned, or the version
  // opened for writing).
  TExcelVersion StreamVersion() const { return FVersion; }

private:
  void ApplyKeyStream(uint8_t* buffer, int32_t count, int32_t pos);
  void PositionKeyStream(int32_t target);
  void ClearCipher();

  bool FDecrypt = false;
  bool FHaveKey = false;        // a password digest is held
  uint8_t FDigest[16] = {};     // H1, from which the block keys are made
  TRC4State FCipher;
  int32_t FKeyBlock = -1;       // block the cipher is keyed for, -1 none
  int32_t FKeyPos = 0;          // stream position the keystream stands at
  TExcelVersion FVersion = xvNone;

private:
  int32_t CarrierRead(void* buffer, int32_t count);
  int32_t ReadGeneral(void* buffer, int32_t count);
  int32_t ReadHeaderGeneral(TBIFFHeader& header);
  int32_t WriteRawGeneral(const void* buffer, int32_t count);
  int32_t ReadPlain(uint8_t* buffer, int32_t count);
  void OpenCompound(const std::u16string& fileName);
  void OpenPlain(const std::u16string& fileName);
  void Release();

  IXLSVBAStorage* FVBA;
  vcl::TStream* FSourceStream = nullptr;
  vcl::TStream* FTargetStream = nullptr;
  TExtraObjects* FExtraObjects = nullptr;
  bool FPreserveMacros = false;

  std::unique_ptr<cfb::CompoundFile> FRoot;
  // Cursor over a plain file or a plain file being written (FCarrier may be the
  // caller's target stream instead); none for a compound file.
  std::unique_ptr<vcl::TStream> FOwnedCarrier;
  vcl::TStream* FCarrier = nullptr;
  // The bytes of a compound file's record stream, read and written here
  // directly rather than through a stream's virtual calls (records are small
  // and many). Reads go through FData/FSize: after a load the stream's view of
  // the file, so that nothing is copied; once written, the stream's own
  // vector FBytes, which they follow.
  cfb::Stream* FRecordStream = nullptr;
  std::vector<uint8_t>* FBytes = nullptr;
  const uint8_t* FData = nullptr;
  int64_t FSize = 0;
  int64_t FBytesPos = 0;
  // A record stream that a file holds is read through a window of kWindowSize
  // bytes read from the file (Stream::ReadAt): FData/FSize are the window,
  // FBytesPos the position in it, FWindowStart where it lies in the stream.
  // A load then holds no more of the file than the window, whose few pages
  // stay in the cache. Otherwise FWindowStart is 0 and FData/FSize are the
  // whole stream.
  // The fuzz target builds with a window of a few bytes, so that every input
  // crosses it.
#ifndef XLS_STREAM_WINDOW_BYTES
#define XLS_STREAM_WINDOW_BYTES (64 << 10)
#endif
  static constexpr size_t kWindowSize = XLS_STREAM_WINDOW_BYTES;
  bool FWindowed = false;
  int64_t FWindowStart = 0;
  std::vector<uint8_t, TableAllocator<uint8_t>> FWindow;
  // The window moved to start at the read position, filled from the file.
  void MoveWindow();
  const uint8_t* PeekPastWindow(int32_t count);
  // Appends within the room of FBytes find its pages backed up to FBackedTo
  // (an offset in the buffer at FBackedBase), a step ahead of them: one call
  // per step instead of a fault per page.
  static constexpr size_t kBackStep = size_t(1) << 20;
  size_t FBackedTo = 0;
  const uint8_t* FBackedBase = nullptr;
  void BackAhead();
  void UseRecordStream(cfb::Stream& stream);
  void OwnBytes();
  int64_t CarrierPos() const;
  void CarrierSeek(int64_t offset, vcl::TSeekOrigin origin);
  bool FWriting = false;
  std::u16string FFileName;  // target of a save into a file

  int32_t FStreamSize = 0;
  int32_t FSplitCount = 0;
  int32_t FSplitHeaderPos = -1;
  int32_t FSplitLimit = 0;
  int32_t FContinueCount = 0;
  int32_t FContinuePart = MaxRecordDataLength;  // data length of the current part
  uint16_t FLastHeaderLength = 0;
  bool FContinueMode = false;

  static constexpr int32_t MaxRecordDataLength = 8224;
};

}  // namespace xls
