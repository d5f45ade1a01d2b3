// File and memory streams of the class library on POSIX files and byte vectors.
#include "platform/vcl/Streams.h"
#include "platform/win/CodePage.h"
#include "platform/win/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

// Measures by seeking to the end and back, so the position is unchanged afterwards. It needs a
// stream that can seek; the memory streams override it with the vector's size, while TFileStream
// relies on it.
int64_t TStream::Size() {
  int64_t here = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(here, soBeginning);
  return end;
}

// Turns the short count that Read reports into an exception. By then the bytes that were there
// have been delivered and the position has moved past them.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// Works through ReadBuffer and WriteBuffer, so a source with fewer than count bytes raises
// EReadError, with the blocks before that already written. An empty source with count 0 copies
// nothing and returns 0.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Blocks are at most 65536 bytes: a count of 150000 goes as 65536, 65536 and 18928.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

// ---- Memory and vector streams -----------------------------------------------
// Both are a byte vector and a position; only who owns the vector differs.

namespace {

int64_t ReadBytes(const std::vector<uint8_t>& data, int64_t& pos, void* buffer, int64_t count) {
  const int64_t size = static_cast<int64_t>(data.size());
  // The position may lie past the end after a seek; that reads as end of data and keeps size - pos
  // below positive.
  if (count <= 0 || pos >= size) return 0;
  int64_t n = std::min(count, size - pos);
  std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
  pos += n;
  return n;
}

int64_t WriteBytes(std::vector<uint8_t>& data, int64_t& pos, const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Grows the vector only when the write passes its end; resize zeroes any gap. With 6 bytes and
  // position 10, writing 1 byte gives size 11 and zeros at 6 to 9.
  if (pos + count > static_cast<int64_t>(data.size())) data.resize(static_cast<size_t>(pos + count));
  std::memcpy(data.data() + pos, buffer, static_cast<size_t>(count));
  pos += count;
  return count;
}

int64_t SeekBytes(const std::vector<uint8_t>& data, int64_t& pos, int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos : static_cast<int64_t>(data.size());
  // There is no upper limit, so a position past the end is kept until a write fills the gap. With
  // 6 bytes, offset -2 from soEnd gives 4. A negative result throws before pos is touched.
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Stream seek error");
  pos = p;
  return pos;
}

void ResizeBytes(std::vector<uint8_t>& data, int64_t& pos, int64_t size) {
  if (size < 0) throw EStreamError("Stream seek error");
  data.resize(static_cast<size_t>(size));
  // Shrinking pulls the position back to the new end; growing leaves it where it was.
  if (pos > size) pos = size;
}

}  // namespace

int64_t TMemoryStream::Read(void* buffer, int64_t count) { return ReadBytes(data_, pos_, buffer, count); }
int64_t TMemoryStream::Write(const void* buffer, int64_t count) { return WriteBytes(data_, pos_, buffer, count); }
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekBytes(data_, pos_, offset, origin); }
void TMemoryStream::SetSize(int64_t size) { ResizeBytes(data_, pos_, size); }

void TMemoryStream::Clear() {
  data_.clear();
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::u16string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  int64_t n = f.Size();
  // Reads into a separate vector, so a failed open or read leaves the stream's old bytes and
  // position as they were.
  std::vector<uint8_t> d(static_cast<size_t>(n));
  f.ReadBuffer(d.data(), n);
  data_ = std::move(d);
  pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::u16string& fileName) {
  TFileStream f(fileName, fmCreate);
  // Writes the whole vector whatever the current position is, and does not move it.
  f.WriteBuffer(data_.data(), Size());
}

int64_t TVectorStream::Read(void* buffer, int64_t count) { return ReadBytes(data_, pos_, buffer, count); }
int64_t TVectorStream::Write(const void* buffer, int64_t count) { return WriteBytes(data_, pos_, buffer, count); }
int64_t TVectorStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekBytes(data_, pos_, offset, origin); }
void TVectorStream::SetSize(int64_t size) { ResizeBytes(data_, pos_, size); }

// ---- File stream --------------------------------------------------------------

namespace {
// Messages are text in the host's code page, file names (UTF-8 on disk) too.
std::string MessageName(const std::string& utf8Name) { return win::WideToMultiByte(win::FromUtf8(utf8Name)); }
}  // namespace

TFileStream::TFileStream(const std::u16string& fileName, unsigned mode) : name_(WideToUtf8(fileName)) {
  Open(mode);
}

TFileStream::TFileStream(const std::string& utf8FileName, unsigned mode) : name_(utf8FileName) { Open(mode); }

void TFileStream::Open(unsigned mode) {
  // Must be tested before the access bits: the low two bits of fmCreate (0xFF00) are zero and
  // would pass for fmOpenRead.
  if (mode == fmCreate) {
    fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EFCreateError("Cannot create file \"" + MessageName(name_) + "\". " + std::strerror(errno));
    return;
  }
  // Only the low two bits choose the access; higher bits are ignored, and the value 3 opens
  // read-only.
  int flags = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  fd_ = ::open(name_.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + MessageName(name_) + "\". " + std::strerror(errno));
  struct stat st;
  // POSIX lets a folder be opened read-only, so it is turned away here, not at the first read.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // before the throw.
    fd_ = -1;
    // No system call has failed here, so the reason is given as EISDIR instead of being taken from
    // errno.
    throw EFOpenError("Cannot open file \"" + MessageName(name_) + "\". " + std::strerror(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Keeps reading until count bytes are in, since one read call may deliver less. End of file and a
// read error both end the loop and show only as a short count.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t r = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t r = ::write(fd_, p + done, static_cast<size_t>(count - done));
    // A signal arriving before any byte was transferred is no failure; the same call is made
    // again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Stream seek error");
  return r;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EStreamError("Stream size error");
  // ftruncate leaves the file offset alone, so it is pulled back here, as ResizeBytes does for the
  // memory streams.
  if (Position() > size) Seek(size, soBeginning);
}

// ---- UTF conversions ------------------------------------------------------------

// One conversion for the whole platform layer: the Windows stand-in's.
std::string WideToUtf8(const std::u16string& text) { return win::ToUtf8(text); }

std::u16string Utf8ToWide(const std::string& text) { return win::FromUtf8(text); }

void SaveFileReplacing(const std::u16string& fileName, const void* data, size_t size) {
  std::string path = WideToUtf8(fileName);
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  std::string tmp = path + ".XXXXXX";
  // mkstemp replaces the X's in tmp itself, so tmp holds the real name for the later rename and
  // unlink.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw EFCreateError("Cannot create file \"" + MessageName(path) + "\". " + std::strerror(errno));
  // mkstemp creates the file for its owner alone; the mode is set to the old file's permission
  // bits, or to 0644 when there is no old file.
  struct stat st;
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  int err = 0;
  while (done < size) {
    ssize_t w = ::write(fd, p + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in for it and the loop cannot spin.
      err = w < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(w);
  }
  // close may report a late write error, so it counts too, but an earlier error is kept as the
  // reason.
  if (::close(fd) != 0 && err == 0) err = errno;
  // The target is touched only here, after every byte was written and the file closed without
  // error.
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    throw EFCreateError("Cannot create file \"" + MessageName(path) + "\". " + std::strerror(err));
  }
}

// False for folders and also when stat fails for whatever reason, such as a folder that may not be
// searched.
bool FileExists(const std::u16string& fileName) {
  struct stat st;
  return ::stat(WideToUtf8(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace vcl
