// Record stream over a compound file or a plain BIFF2-4 file: opening and
// version detection, CONTINUE-joined reads, direct and split writes, and the
// save into a file (temporary, then renamed) or into the caller's stream.
#include "engine/core/XLSStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "engine/core/BIFFRecs.h"
#include "engine/core/RecordBody.h"
#include "platform/win/CodePage.h"
#include "platform/win/VirtualMemory.h"

namespace xls {

namespace {

const char* const kNotAWorkbook = "The file is not an Excel workbook";

// Only the letters A to Z of the name are folded, so the ascii argument must already be in lower
// case. Lengths are compared first, so a longer name that merely begins with the word does not
// match.
bool IsAsciiNoCase(const std::u16string& name, const char* ascii) {
  size_t n = std::strlen(ascii);
  if (name.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

bool IsRecordStreamName(const std::u16string& name) {
  return IsAsciiNoCase(name, "book") || IsAsciiNoCase(name, "workbook");
}

const std::u16string kVBAStorageName = u"_VBA_PROJECT_CUR";

}  // namespace

TXLSStream::TXLSStream(IXLSVBAStorage* vba) : FVBA(vba) {}

TXLSStream::~TXLSStream() {
  // A stream destroyed while still open for writing was never finished: keep
  // the old file rather than commit a half-written one.
  Abandon();
}

// The length is tested before head is read, so the bytes of an empty file may be passed as they
// are.
TExcelVersion TXLSStream::PlainFileVersion(const uint8_t* head, size_t length) {
  if (length < 2 || head[0] != 0x09) return xvNone;
  switch (head[1]) {
    case 0x00: return xvExcel21;
    case 0x02: return xvExcel30;
    case 0x04: return xvExcel40;
    default: return xvNone;
  }
}

// ---- Opening and closing ------------------------------------------------------

TExcelVersion TXLSStream::OpenRead(const std::u16string& fileName) {
  // If a save is still open, this finishes and commits it first, and its errors surface here. A
  // caller that wants to drop the pending save must call Abandon before reopening.
  Close();
  if (FSourceStream) {
    OpenCompound(fileName);
  } else if (cfb::CompoundFile::IsStorageFile(vcl::WideToUtf8(fileName))) {
    OpenCompound(fileName);
  } else {
    OpenPlain(fileName);
  }
  // Without a root, OpenPlain ran and the owned carrier is the TMemoryStream it made, which is
  // what makes the static_cast valid. The bytes are looked at in place, so the read position does
  // not move.
  if (FRoot == nullptr) {
    std::vector<uint8_t>& bytes = static_cast<vcl::TMemoryStream*>(FOwnedCarrier.get())->Bytes();
    TExcelVersion v = PlainFileVersion(bytes.data(), bytes.size());
    if (v == xvNone) {
      Release();
      throw EXLSError(kNotAWorkbook);
    }
    FVersion = v;
    return v;
  }
  cfb::Storage& root = FRoot->Root();
  const cfb::Element* book = nullptr;
  const cfb::Element* workbook = nullptr;
  // The first match of each name is kept. The VBA project is handed over during this walk, before
  // the record stream has been checked, so FVBA may have received it even when the file is then
  // refused.
  for (const auto& child : root.Children()) {
    if (IsAsciiNoCase(child->Name(), "book") && !book) book = child.get();
    if (IsAsciiNoCase(child->Name(), "workbook") && !workbook) workbook = child.get();
    if (FPreserveMacros && FVBA && child->Type() == cfb::ElementType::Storage && child->Name() == kVBAStorageName)
      FVBA->ReadStorage(static_cast<const cfb::Storage&>(*child));
  }
  if (!book && !workbook) {
    Release();
    throw EXLSError(kNotAWorkbook);
  }
  // A file holding both streams is read as BIFF8.
  const cfb::Element* chosen = workbook ? workbook : book;
  // The cast gives null when the name belongs to a storage rather than a stream. The size limit
  // exists because stream positions and sizes are handed out as int32_t.
  auto* stream = dynamic_cast<const cfb::Stream*>(chosen);
  if (!stream || stream->Size() > 0x7FFFFFFF) {
    // An element of that name that is no readable stream: not a workbook either.
    Release();
    throw EXLSError(kNotAWorkbook);
  }
  FStreamSize = static_cast<int32_t>(stream->Size());
  UseRecordStream(*const_cast<cfb::Stream*>(stream));
  FVersion = workbook ? xvExcel97 : xvExcel50;
  // Some writers put BIFF8 records in a "Book" stream (or BIFF5 ones in a
  // "Workbook" stream): a BOF that names its version decides.
  uint8_t head[6];
  // ReadAt leaves the cursor alone, so the caller still reads this BOF as its first record. Bytes
  // 09 08 10 00 00 06 mean id 0x0809, length 16 and version 0x0600, which gives xvExcel97. Another
  // version value, or a short read, keeps the choice made from the stream's name.
  if (stream->ReadAt(0, head, sizeof head) == sizeof head && GetU16(head) == 0x0809 && GetU16(head + 2) >= 2) {
    if (GetU16(head + 4) == 0x0600) FVersion = xvExcel97;
    else if (GetU16(head + 4) == 0x0500) FVersion = xvExcel50;
  }
  return FVersion;
}

void TXLSStream::OpenCompound(const std::u16string& fileName) {
  try {
    if (FSourceStream) {
      // The whole source from its start, whatever position the caller left it at.
      FSourceStream->SetPosition(0);
      int64_t size = FSourceStream->Size();
      std::vector<uint8_t> image(static_cast<size_t>(std::max<int64_t>(size, 0)));
      FSourceStream->ReadBuffer(image.data(), size);
      FSourceStream->SetPosition(0);
      FRoot = cfb::CompoundFile::Open(std::move(image));
    } else {
      FRoot = cfb::CompoundFile::OpenFile(vcl::WideToUtf8(fileName));
    }
  } catch (const cfb::CompoundFileError& e) {
    Release();
    throw EXLSError(e.what());
  }
  // The copy is taken at load because FRoot goes away with Release, while the extra objects must
  // last until a later OpenWrite. The predicate returns true for the children to leave out.
  if (FExtraObjects) {
    // The record streams and the VBA project are the model's; they are left
    // out of the copy rather than copied and dropped.
    auto saved = std::make_unique<cfb::CompoundFile>();
    FRoot->Root().CopyTo(saved->Root(), [](const cfb::Element& child) {
      return IsRecordStreamName(child.Name()) || child.Name() == kVBAStorageName;
    });
    saved->Root().clsid = FRoot->Root().clsid;
    FExtraObjects->SavedStorage = std::move(saved);
  }
}

void TXLSStream::OpenPlain(const std::u16string& fileName) {
  // Plain files are small; reading them whole keeps no file open.
  auto mem = std::make_unique<vcl::TMemoryStream>();
  mem->LoadFromFile(fileName);
  if (mem->Size() > 0x7FFFFFFF) throw EXLSError(kNotAWorkbook);
  FStreamSize = static_cast<int32_t>(mem->Size());
  // Ownership moves first and FCarrier then borrows from the owner, since mem is null after the
  // move.
  FOwnedCarrier = std::move(mem);
  FCarrier = FOwnedCarrier.get();
}

void TXLSStream::OpenWrite(const std::u16string& fileName, TExcelVersion version) {
  Close();
  // Plain versions get no compound root. With a target stream the records go straight into it, and
  // FOwnedCarrier and FFileName stay empty, which is how Close knows that nothing is left to save.
  if (version < xvExcel50) {
    if (FTargetStream) {
      FCarrier = FTargetStream;
    } else {
      if (fileName.empty()) throw EXLSError("Filename is missing");
      FOwnedCarrier = std::make_unique<vcl::TMemoryStream>();
      FCarrier = FOwnedCarrier.get();
      FFileName = fileName;
    }
    FWriting = true;
    FVersion = version;
    return;
  }
  if (!FTargetStream && fileName.empty()) throw EXLSError("Filename is missing");
  FRoot = std::make_unique<cfb::CompoundFile>();
  // The saved objects go in before the record stream is created. They hold no "Book" or "Workbook"
  // of their own, because OpenCompound left those out, so the new stream does not meet an old one.
  if (FExtraObjects && FExtraObjects->SavedStorage) {
    FExtraObjects->SavedStorage->Root().CopyTo(FRoot->Root());
    FRoot->Root().clsid = FExtraObjects->SavedStorage->Root().clsid;
  }
  UseRecordStream(FRoot->Root().CreateStream(version == xvExcel50 ? u"Book" : u"Workbook"));
  // Sets FBytes now, so that the inline append in WriteRaw applies from the first record on.
  OwnBytes();
  FFileName = FTargetStream ? std::u16string() : fileName;
  FWriting = true;
  FVersion = version;
}

// Chooses between two ways of reading. A large stream held by a file starts with an empty window
// (FSize 0), so the first read fills it through MoveWindow; any other stream is viewed whole, with
// FWindowStart staying 0.
void TXLSStream::UseRecordStream(cfb::Stream& stream) {
  FRecordStream = &stream;
  FBytes = nullptr;
  FBytesPos = 0;
  FWindowStart = 0;
  FWindowed = stream.ReadsFromFile() && stream.Size() > kWindowSize;
  if (FWindowed) {
    FWindow.resize(kWindowSize);
    FData = FWindow.data();
    FSize = 0;
    return;
  }
  std::span<const uint8_t> bytes = stream.View();
  FData = bytes.data();
  FSize = static_cast<int64_t>(bytes.size());
}

// Restarts the window at the read position, so unread bytes at its end are read again and a record
// that straddled the edge becomes contiguous. With a 65536-byte window at 0 and FBytesPos 65530,
// the new window starts at 65530 and the last 6 bytes come first. At or past the stream's end the
// expected size is zero or less, so nothing is raised and callers take FSize 0 as the end.
void TXLSStream::MoveWindow() {
  FWindowStart += FBytesPos;
  FBytesPos = 0;
  FSize = static_cast<int64_t>(
      FRecordStream->ReadAt(static_cast<uint64_t>(FWindowStart), FWindow.data(), FWindow.size()));
  // The stream's sectors were all in the file at the open: fewer bytes now
  // mean that another program cut the file short, not the stream's end.
  const int64_t expected = std::min<int64_t>(static_cast<int64_t>(FWindow.size()),
                                             static_cast<int64_t>(FRecordStream->Size()) - FWindowStart);
  if (FSize < expected) {
    FSize = 0;
    throw EXLSError("The file was cut short while it was read");
  }
}

const uint8_t* TXLSStream::PeekPastWindow(int32_t count) {
  // A request larger than the window can never lie whole in it, so it is turned down before the
  // window moves. A null result after the move still leaves the stream position unchanged, and the
  // caller can go on with Read.
  if (static_cast<size_t>(count) > FWindow.size()) return nullptr;
  MoveWindow();
  return FBytesPos + count <= FSize ? FData + FBytesPos : nullptr;
}

void TXLSStream::OwnBytes() {
  // A loaded stream's bytes are a view of the file, never written into: the
  // stream copies them into its own vector first.
  if (FWindowed) {
    // FBytesPos becomes a position in the whole stream again: window start 65536 and offset 100
    // give 65636. This must happen before FWindowStart is cleared.
    FBytesPos += FWindowStart;
    FWindowStart = 0;
    FWindowed = false;
    // Swapping with an empty vector gives the window's memory back, which clear() would not do.
    decltype(FWindow)().swap(FWindow);
  }
  if (!FBytes) FBytes = &FRecordStream->Data();
  FData = FBytes->data();
  FSize = static_cast<int64_t>(FBytes->size());
}

// Writes the whole compound image at the target's current position. Each call writes it again, and
// Close makes such a call itself. Plain versions have no root and have already written into the
// target directly.
void TXLSStream::FlushToTarget() {
  if (!FRoot || !FTargetStream) return;
  std::vector<uint8_t> image = FRoot->Save();
  FTargetStream->WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
}

// Whatever happens, the stream ends up released, so a failed save is not tried again by a second
// Close or by the destructor. Compound file errors are turned into EXLSError; others pass through
// unchanged.
void TXLSStream::Close() {
  if (!IsOpen()) {
    Release();
    return;
  }
  try {
    if (FWriting) {
      if (FRoot) {
        if (FTargetStream)
          FlushToTarget();
        else
          FRoot->SaveToFile(vcl::WideToUtf8(FFileName));
      } else if (FOwnedCarrier && !FFileName.empty()) {
        // A plain file: written whole to a temporary beside the target, then renamed.
        auto* mem = static_cast<vcl::TMemoryStream*>(FOwnedCarrier.get());
        vcl::SaveFileReplacing(FFileName, mem->Memory(), static_cast<size_t>(mem->Size()));
      }
    }
  } catch (const cfb::CompoundFileError& e) {
    Release();
    throw EXLSError(e.what());
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

void TXLSStream::Abandon() { Release(); }

// Pointers into the root and the carrier are cleared before their owners are reset. FCarrier may
// be the caller's stream and is only forgotten. The source, target, extra objects and macro
// settings stay for the next open.
void TXLSStream::Release() {
  FCarrier = nullptr;
  FRecordStream = nullptr;
  FBytes = nullptr;
  FData = nullptr;
  FSize = 0;
  FBytesPos = 0;
  FWindowed = false;
  FWindowStart = 0;
  decltype(FWindow)().swap(FWindow);
  FOwnedCarrier.reset();
  FRoot.reset();
  FFileName.clear();
  FWriting = false;
  FStreamSize = 0;
  FSplitCount = 0;
  FSplitHeaderPos = -1;
  FSplitLimit = 0;
  FContinueCount = 0;
  FContinueMode = false;
  FContinuePart = MaxRecordDataLength;
  FLastHeaderLength = 0;
  FVersion = xvNone;
  ClearCipher();
}

// Needs the compound root, so it has to run after OpenWrite and before Close. Plain versions, and
// a project without content, write nothing.
void TXLSStream::WriteVBAStorage() {
  if (!FRoot || !FVBA || !FVBA->HasContent()) return;
  FVBA->WriteStorage(FRoot->Root().CreateStorage(kVBAStorageName));
}

// ---- Reading ------------------------------------------------------------------

int32_t TXLSStream::CarrierRead(void* buffer, int32_t count) {
  if (!IsOpen()) throw EXLSError("The record stream is not open");
  if (count <= 0) return 0;
  if (FRecordStream) {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    // One request may span several windows, so the copy goes on until the count is met or the
    // stream ends. A short result is how callers learn of the end.
    while (done < count) {
      if (FBytesPos >= FSize) {
        if (!FWindowed) break;
        MoveWindow();
        if (FSize == 0) break;
      }
      int64_t n = std::min<int64_t>(count - done, FSize - FBytesPos);
      std::memcpy(out + done, FData + FBytesPos, static_cast<size_t>(n));
      FBytesPos += n;
      done += n;
    }
    return static_cast<int32_t>(done);
  }
  return static_cast<int32_t>(FCarrier->Read(buffer, count));
}

int64_t TXLSStream::CarrierPos() const {
  if (FRecordStream) return FWindowStart + FBytesPos;
  return FCarrier ? FCarrier->Position() : 0;
}

void TXLSStream::CarrierSeek(int64_t offset, vcl::TSeekOrigin origin) {
  if (!FRecordStream) {
    FCarrier->Seek(offset, origin);
    return;
  }
  // For a windowed stream FSize is only the window's length, so seeking from the end takes the
  // stream's own size instead.
  int64_t base = origin == vcl::soBeginning ? 0
                 : origin == vcl::soCurrent ? CarrierPos()
                                            : (FWindowed ? static_cast<int64_t>(FRecordStream->Size()) : FSize);
  // As a memory stream: a position before the start is refused, one past the end is kept.
  if (base + offset < 0) throw vcl::EStreamError("Stream seek error");
  int64_t target = base + offset;
  // With a window of 65536 bytes at 65536, a seek to 70000 only sets FBytesPos to 4464. A seek to
  // 10 empties the window and starts it at 10, with no file access until the next read.
  if (FWindowed && (target < FWindowStart || target > FWindowStart + FSize)) {
    // Outside the window: it is read there when next needed.
    FWindowStart = target;
    FSize = 0;
  }
  FBytesPos = target - FWindowStart;
}

int32_t TXLSStream::ReadPlain(uint8_t* buffer, int32_t count) {
  // The position is taken before the read moves it, because the key stream depends on where the
  // bytes lie in the stream.
  int32_t pos = static_cast<int32_t>(CarrierPos());
  int32_t got = CarrierRead(buffer, count);
  if (FDecrypt && got > 0) ApplyKeyStream(buffer, got, pos);
  return got;
}

int32_t TXLSStream::ReadGeneral(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  // Only compound files join CONTINUE records, and only between BeginContinue and EndContinue.
  if (!FContinueMode || !FRoot) return ReadPlain(out, count);
  if (count <= 0) return 0;
  if (FContinueCount + count <= FContinuePart) {
    int32_t got = ReadPlain(out, count);
    FContinueCount += got;
    return got;
  }
  // The request crosses the end of the current part: each part is as long as
  // its own header says, whatever size the writer chose.
  int32_t total = 0, wanted = count;
  for (;;) {
    // With 8220 of 8224 bytes used and 10 wanted, 4 are taken here, the next header is read, and
    // the other 6 come from the new part. A part of length zero gives take 0 and the loop goes on
    // to the following header.
    int32_t take = std::min(FContinuePart - FContinueCount, wanted);
    int32_t got = 0;
    if (take > 0) {
      got = ReadPlain(out + total, take);
      total += got;
      wanted -= got;
      FContinueCount += got;
      if (got < take) break;
    }
    if (wanted <= 0) break;
    TBIFFHeader h;
    if (ReadHeader(h) < 4) break;
    // A repeated drawing group or gel frame record carries on the data just as CONTINUE does.
    // Another id means the data ended too early; its header has been consumed by then.
    if (h.RecID != BIFFRECID_CONTINUE && h.RecID != BIFFRECID_MSODRAWINGGROUP && h.RecID != BIFFRECID_GELFRAME)
      throw EXLSError("CONTINUE record is missing");
    FContinuePart = h.Length;
    FContinueCount = 0;
  }
  return total;
}

void TXLSStream::ReadData(void* buffer, int32_t count) {
  // A zero or negative count expects 0 bytes and so does not raise. When it does raise, the buffer
  // may already be partly filled.
  if (Read(buffer, count) != std::max(count, 0)) throw EXLSError("The record runs past the end of the stream");
}

int32_t TXLSStream::ReadNoDecrypt(void* buffer, int32_t count) {
  // Clearing the flag sends the read down the clear path. It must be restored on an exception too,
  // or the rest of the stream would be read undecrypted. The key stream is not moved here;
  // ReadUnencrypted does that.
  bool saved = FDecrypt;
  FDecrypt = false;
  try {
    int32_t got = Read(buffer, count);
    FDecrypt = saved;
    return got;
  } catch (...) {
    FDecrypt = saved;
    throw;
  }
}

int32_t TXLSStream::ReadUnencrypted(void* buffer, int32_t count) {
  int32_t pos = static_cast<int32_t>(CarrierPos());
  int32_t got = ReadNoDecrypt(buffer, count);
  // The key stream moves over what was delivered, not over what was asked for.
  if (FDecrypt && got > 0) SeekKeyStream(pos, got);
  return got;
}

int32_t TXLSStream::ReadHeaderGeneral(TBIFFHeader& header) {
  uint8_t raw[4];
  int32_t pos = static_cast<int32_t>(CarrierPos());
  int32_t got = CarrierRead(raw, 4);
  // A short read leaves the header as it was, so callers must check for a result of 4 before using
  // it.
  if (got == 4) {
    header.RecID = static_cast<uint16_t>(raw[0] | (raw[1] << 8));
    header.Length = static_cast<uint16_t>(raw[2] | (raw[3] << 8));
    FLastHeaderLength = header.Length;
  }
  // Headers are stored in clear, yet the cipher counts stream positions, so the key stream has to
  // pass these bytes too or the data after them would decrypt wrongly.
  if (FDecrypt && got > 0) SeekKeyStream(pos, got);
  return got;
}

// The key stream needs no adjustment here, because the position is put back and record ids are
// stored in clear. Fewer than 4 remaining bytes give 0.
uint16_t TXLSStream::PeekRecId() {
  // The common case, the next header whole in the bytes at hand, read in place.
  if (FRecordStream && FBytesPos + 4 <= FSize)
    return static_cast<uint16_t>(FData[FBytesPos] | (FData[FBytesPos + 1] << 8));
  uint8_t raw[4];
  int32_t got = CarrierRead(raw, 4);
  // Back to where we were, however much was read.
  if (got > 0) CarrierSeek(-got, vcl::soCurrent);
  if (got < 4) return 0;
  return static_cast<uint16_t>(raw[0] | (raw[1] << 8));
}

// Takes a count of characters and returns the bytes consumed, option byte included: 3 characters
// take 7 bytes with option 1 and 4 bytes with option 0. At the end of the stream the text comes
// out shorter and nothing is raised.
int32_t TXLSStream::ReadBIFF8Str(int count, std::u16string& text) {
  text.clear();
  uint8_t option = 0;
  if (Read(&option, 1) < 1) return 0;
  if (count <= 0) return 1;
  if (option == 1) {
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 2);
    int32_t got = Read(raw.data(), count * 2);
    text.resize(static_cast<size_t>(got / 2));
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return got + 1;
  }
  std::string raw(static_cast<size_t>(count), '\0');
  int32_t got = Read(raw.data(), count);
  raw.resize(static_cast<size_t>(got));
  text = win::MultiByteToWide(raw);
  return got + 1;
}

// Must follow the record's ReadHeader before any of its data is read, since the first part's
// length comes from FLastHeaderLength and counting starts at zero. While the mode is on, Peek
// gives null, so reads pass through ReadGeneral and are counted.
void TXLSStream::BeginContinue() {
  FContinueMode = true;
  FContinueCount = 0;
  FContinuePart = FLastHeaderLength;
}

// Leaves the position where it is; unread bytes of the current part are not skipped.
void TXLSStream::EndContinue() {
  FContinueMode = false;
  FContinueCount = 0;
}

// ---- Positioning --------------------------------------------------------------

int32_t TXLSStream::Seek(int32_t offset, int origin) {
  if (!IsOpen()) throw EXLSError("The record stream is not open");
  // An origin other than 0, 1 or 2 moves nothing and returns 0.
  if (origin < 0 || origin > 2) return 0;
  if (FRecordStream) {
    CarrierSeek(offset, static_cast<vcl::TSeekOrigin>(origin));
    return static_cast<int32_t>(CarrierPos());
  }
  return static_cast<int32_t>(FCarrier->Seek(offset, static_cast<vcl::TSeekOrigin>(origin)));
}

// ---- Writing ------------------------------------------------------------------

void TXLSStream::ReserveWrite(size_t bytes) {
  if (!FRecordStream || !FWriting) return;
  // Reserving may move the buffer, so the cached pointers are taken again straight after.
  FRecordStream->Reserve(bytes);
  OwnBytes();
}

// Backs the next step of the reserved room. With room for 8 MiB and 3 MiB both used and backed, it
// backs the range from 3 to 4 MiB. A buffer at a new address starts over from its current size,
// and the step is cut at the capacity.
void TXLSStream::BackAhead() {
  const size_t size = FBytes->size(), room = FBytes->capacity();
  if (FBackedBase != FBytes->data()) {
    FBackedBase = FBytes->data();
    FBackedTo = 0;
  }
  const size_t from = std::max(FBackedTo, size), to = std::min(room, from + kBackStep);
  if (to > from) win::BackPages(FBytes->data() + from, to - from);
  FBackedTo = to;
}

int32_t TXLSStream::WriteRawGeneral(const void* buffer, int32_t count) {
  if (!IsOpen()) throw EXLSError("The record stream is not open");
  if (count <= 0) return 0;
  if (FRecordStream) {
    // A stream opened for reading has no FBytes yet; the first write turns its view into the
    // stream's own vector.
    if (!FBytes) OwnBytes();
    // The buffer must not point into the stream's own bytes, since growing the vector could move
    // them during the copy.
    auto* p = static_cast<const uint8_t*>(buffer);
    size_t size = FBytes->size(), pos = static_cast<size_t>(FBytesPos);
    if (pos == size) {
      // Appending, the common case: no zero fill before the copy.
      FBytes->insert(FBytes->end(), p, p + count);
    } else {
      // Overwriting serves the patching of headers already written. After a seek past the end the
      // gap is filled with zeros: size 100, position 110 and count 4 give size 114.
      if (pos + static_cast<size_t>(count) > size) FBytes->resize(pos + static_cast<size_t>(count));
      std::memcpy(FBytes->data() + pos, p, static_cast<size_t>(count));
    }
    // The vector may have been reallocated, and reads and the inline append both rely on these two
    // matching it.
    FData = FBytes->data();
    FSize = static_cast<int64_t>(FBytes->size());
    FBytesPos += count;
    // A buffer grown elsewhere is backed afresh.
    if (FData != FBackedBase) FBackedTo = 0;
    return count;
  }
  FCarrier->WriteBuffer(buffer, count);
  return count;
}

int32_t TXLSStream::Write(const void* buffer, int32_t count) {
  if (FSplitLimit <= 0) return WriteRaw(buffer, count);
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    // With a limit of 8224, 8000 bytes used and 500 to write, 224 fill this part and 276 go into a
    // CONTINUE part. Data that ends exactly at the limit stays here, so no empty CONTINUE follows.
    if (FSplitCount + count <= FSplitLimit) {
      WriteRaw(p, count);
      FSplitCount += count;
      break;
    }
    // Close the current part at the limit and open a CONTINUE part.
    int32_t end = GetPos();
    // The length field lies 2 bytes into the header, after the id. The patch goes through WriteRaw
    // and so is not counted as record data.
    Seek(FSplitHeaderPos + 2, 0);
    WriteWord(static_cast<uint16_t>(FSplitLimit));
    Seek(end, 0);
    int32_t first = FSplitLimit - FSplitCount;
    WriteRaw(p, first);
    p += first;
    count -= first;
    FSplitHeaderPos = GetPos();
    // The length 0 is a placeholder, patched when this part fills up or by EndSplitRecord.
    WriteHeader(BIFFRECID_CONTINUE, 0);
    FSplitCount = 0;
  }
  return 0;
}

int32_t TXLSStream::WriteHeader(uint16_t recId, uint16_t length) {
  uint8_t raw[4] = {static_cast<uint8_t>(recId), static_cast<uint8_t>(recId >> 8), static_cast<uint8_t>(length),
                    static_cast<uint8_t>(length >> 8)};
  return WriteRaw(raw, 4);
}

void TXLSStream::WriteRecord(const void* data, uint16_t recId, int32_t length) {
  uint16_t len = static_cast<uint16_t>(length);
  WriteHeader(recId, len);
  WriteRaw(data, len);
}

void TXLSStream::WriteWordRecord(uint16_t recId, uint16_t value) {
  WriteHeader(recId, 2);
  WriteWord(value);
}

int32_t TXLSStream::WriteByte(uint8_t value) { return WriteRaw(&value, 1); }

int32_t TXLSStream::WriteWord(uint16_t value) {
  uint8_t raw[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return WriteRaw(raw, 2);
}

// Shifting puts the low byte first whatever the byte order of the machine.
int32_t TXLSStream::WriteDWord(uint32_t value) {
  uint8_t raw[4];
  for (int i = 0; i < 4; ++i) raw[i] = static_cast<uint8_t>(value >> (8 * i));
  return WriteRaw(raw, 4);
}

void TXLSStream::WriteRef8(const void* block8) {
  const auto* p = static_cast<const uint8_t*>(block8);
  for (int i = 0; i < 4; ++i) {
    uint16_t w;
    std::memcpy(&w, p + 2 * i, 2);
    WriteWord(w);
  }
}

// The body starts with its option byte, and the character count is worked out from it: 7 bytes
// starting with 1 hold (7 - 1) / 2 = 3 characters, 4 bytes starting with 0 hold 3 as well. An
// empty body writes just the zero count, without an option byte.
void TXLSStream::WriteBIFF8Str16(const std::string& body) {
  if (body.empty()) {
    WriteWord(0);
    return;
  }
  int32_t n = static_cast<int32_t>(body.size());
  WriteWord(static_cast<uint16_t>(body[0] == 1 ? (n - 1) / 2 : n - 1));
  Write(body.data(), n);
}

// As WriteBIFF8Str16 but with a one-byte count, so the text may hold at most 255 characters.
void TXLSStream::WriteBIFF8Str8(const std::string& body) {
  if (body.empty()) {
    WriteByte(0);
    return;
  }
  int32_t n = static_cast<int32_t>(body.size());
  WriteByte(static_cast<uint8_t>(body[0] == 1 ? (n - 1) / 2 : n - 1));
  Write(body.data(), n);
}

void TXLSStream::WriteWideStr16(const std::u16string& text) {
  WriteWord(static_cast<uint16_t>(text.size()));
  if (text.empty()) return;
  std::string body = WideStrToBIFF8Str(text);
  Write(body.data(), static_cast<int32_t>(body.size()));
}

// The lengths are known beforehand, so each header is written final and nothing is patched: 20000
// bytes become parts of 8224, 8224 and 3552. Do not call it between BeginSplitRecord and
// EndSplitRecord, as its headers bypass the splitter's count.
void TXLSStream::WriteSplitRecord(uint16_t recId, const void* data, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  WriteWord(recId);
  if (length <= MaxRecordDataLength) {
    WriteWord(static_cast<uint16_t>(std::max(length, 0)));
    if (length > 0) Write(p, length);
    return;
  }
  WriteWord(static_cast<uint16_t>(MaxRecordDataLength));
  Write(p, MaxRecordDataLength);
  for (int32_t at = MaxRecordDataLength; at < length;) {
    int32_t part = std::min(length - at, MaxRecordDataLength);
    WriteHeader(BIFFRECID_CONTINUE, static_cast<uint16_t>(part));
    Write(p + at, part);
    at += part;
  }
}

int32_t TXLSStream::WriteMSOHeader(uint8_t version, uint16_t instance, uint16_t recType, uint32_t length) {
  uint8_t raw[8];
  // The version takes the low 4 bits and the instance the 12 above: version 2 with instance 1
  // gives 18, stored as 12 00. The version must stay below 16 and the instance below 4096.
  uint16_t verInst = static_cast<uint16_t>(version + instance * 16);
  raw[0] = static_cast<uint8_t>(verInst);
  raw[1] = static_cast<uint8_t>(verInst >> 8);
  raw[2] = static_cast<uint8_t>(recType);
  raw[3] = static_cast<uint8_t>(recType >> 8);
  for (int i = 0; i < 4; ++i) raw[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  Write(raw, 8);
  return 8;
}

// Call this before the record's header is written, because the current position is remembered as
// the header's. The header then goes out raw and the data through Write. The limit must be
// positive, or Write does not split.
void TXLSStream::BeginSplitRecord(int32_t limit) {
  FSplitLimit = limit;
  FSplitCount = 0;
  FSplitHeaderPos = GetPos();
}

void TXLSStream::EndSplitRecord() {
  // Patches the last part's length and returns to the end so the next record is appended. If no
  // data was counted, the header keeps the length it was written with.
  if (FSplitCount > 0) {
    int32_t end = GetPos();
    Seek(FSplitHeaderPos + 2, 0);
    WriteWord(static_cast<uint16_t>(FSplitCount));
    Seek(end, 0);
  }
  FSplitLimit = -1;
}

}  // namespace xls
