// Class-library streams: the abstract byte stream with a position, and its file
// and memory kinds, as the engine reads and writes workbooks through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/Exception.h"

namespace vcl {

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
  virtual ~TStream() = default;
  // Both return the count actually transferred, which may be short.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position; a position before the start raises.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  // Raise "Stream read error" / "Stream write error" when short.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position (0: all of source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  void Clear();
  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::vector<uint8_t>& Bytes() { return data_; }
  void LoadFromFile(const std::u16string& fileName);
  void SaveToFile(const std::u16string& fileName);

private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// A stream over a byte vector that someone else owns (a compound-file stream's data).
class TVectorStream : public TStream {
public:
  explicit TVectorStream(std::vector<uint8_t>& data) : data_(data) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

private:
  std::vector<uint8_t>& data_;
  int64_t pos_ = 0;
};

enum TFileMode : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,  // create or truncate, read-write
};

class TFileStream : public TStream {
public:
  // Raises EFOpenError / EFCreateError with the file name and the system's reason.
  TFileStream(const std::u16string& fileName, unsigned mode);
  TFileStream(const std::string& utf8FileName, unsigned mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return name_; }

private:
  void Open(unsigned mode);
  std::string name_;
  int fd_ = -1;
};

class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// File names are UTF-16 in the class library and UTF-8 on this platform.
std::string WideToUtf8(const std::u16string& text);
std::u16string Utf8ToWide(const std::string& text);

bool FileExists(const std::u16string& fileName);

// Writes the bytes to a temporary file beside fileName and renames it into
// place, keeping an existing file's permissions; on failure the old file stays.
void SaveFileReplacing(const std::u16string& fileName, const void* data, size_t size);

}  // namespace vcl
