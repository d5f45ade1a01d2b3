// Compound files (structured storage): a tree of storages and streams held in
// memory, read from a version 3 or 4 image and written back as a version 3 image.
// A stream read from a file or a kept image may view those bytes instead of
// holding a copy of them; it copies them when it is first asked to own them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace cfb {

// Damaged or unusable input, or a bad request (name too long, missing element).
class CompoundFileError : public std::runtime_error {
public:
  explicit CompoundFileError(const std::string& message) : std::runtime_error(message) {}
};

enum class ElementType : uint8_t { Storage = 1, Stream = 2, Root = 5 };

// Names are at most 31 UTF-16 units; lookups ignore case as the format defines.
constexpr size_t MaxNameLength = 31;
// The first bytes of every compound file.
extern const std::array<uint8_t, 8> Signature;

using Clsid = std::array<uint8_t, 16>;

struct ElementInfo {
  std::u16string name;
  ElementType type;
  uint64_t size;  // stream bytes; 0 for storages
};

class Storage;

// An element of a storage: common header of storages and streams.
class Element {
public:
  virtual ~Element() = default;
  virtual ElementType Type() const = 0;
  const std::u16string& Name() const { return name_; }

  Clsid clsid{};
  uint32_t stateBits = 0;
  uint64_t creationTime = 0;
  uint64_t modifiedTime = 0;

protected:
  explicit Element(std::u16string name) : name_(std::move(name)) {}
  friend class Storage;
  std::u16string name_;
};

class Stream : public Element {
public:
  explicit Stream(std::u16string name) : Element(std::move(name)) {}
  ElementType Type() const override { return ElementType::Stream; }
  // The bytes as a vector the stream owns. A stream that views memory copies
  // the bytes into it first (both forms) and lets go of the memory, so that
  // nothing writes into a file's mapping; views taken before are then invalid.
  // A view of a file the file no longer holds whole raises CompoundFileError.
  // The copy makes the const form unsafe to call from two threads at once.
  std::vector<uint8_t>& Data() {
    if (viewData_) Own();
    return data_;
  }
  const std::vector<uint8_t>& Data() const {
    if (viewData_) Own();
    return data_;
  }
  // The bytes without a copy; valid until the stream is destroyed or Data() is called.
  std::span<const uint8_t> View() const {
    // A view of pieces of a file is copied first, as Data() copies.
    if (!viewPieces_.empty()) Own();
    return viewData_ ? std::span<const uint8_t>(viewData_, viewSize_) : std::span<const uint8_t>(data_);
  }
  uint64_t Size() const { return viewData_ ? viewSize_ : data_.size(); }
  // Makes the bytes a read-only view of size bytes at data, which keeper keeps
  // alive (shared by the streams that view the same memory). When the memory
  // is a read-only private mapping of a file, file is its open descriptor
  // (kept open by keeper too) and fileOffset where data lies in the file.
  void SetView(std::shared_ptr<const void> keeper, const uint8_t* data, size_t size, int file = -1,
               uint64_t fileOffset = 0);
  // A stream whose sectors lie in several runs of a mapped file: ReadAt reads
  // each run from the file; View and Data copy the bytes first. data is where
  // the first run lies in the mapping.
  struct TFilePiece {
    uint64_t FileOffset;
    size_t Size;
  };
  void SetFileView(std::shared_ptr<const void> keeper, const uint8_t* data, std::vector<TFilePiece> pieces,
                   int file);
  bool IsView() const { return viewData_ != nullptr; }
  // Copies up to count bytes from offset pos of the stream into buffer and
  // gives how many: fewer at the end, or when the file was cut short since.
  // A view of a file mapping reads them from the file, so that a reader going
  // once through a large stream takes none of the mapping's pages (each of
  // which costs a fault and a translation miss, and stays in the process).
  size_t ReadAt(uint64_t pos, uint8_t* buffer, size_t count) const;
  // Whether ReadAt reads from a file rather than from memory.
  bool ReadsFromFile() const { return viewData_ && viewFile_ >= 0; }
  // Room for `bytes` more bytes of owned data (a view is copied first), made
  // at once: a stream written in many small writes then grows without copies.
  // The room's whole large pages are backed as such when first written (one
  // fault for 512 small pages); memory is taken only as the room is written,
  // a large page at a time there.
  void Reserve(size_t bytes);

private:
  void Own() const;

  mutable std::vector<uint8_t> data_;
  mutable std::shared_ptr<const void> viewKeeper_;
  mutable const uint8_t* viewData_ = nullptr;
  mutable size_t viewSize_ = 0;
  mutable int viewFile_ = -1;  // the mapped file's descriptor, for a view of a file mapping
  mutable uint64_t viewFileOffset_ = 0;
  mutable std::vector<TFilePiece> viewPieces_;  // the runs of a view of pieces, in stream order
};

class Storage : public Element {
public:
  explicit Storage(std::u16string name) : Element(std::move(name)) {}
  ElementType Type() const override { return ElementType::Storage; }

  // Case-insensitive lookups; nullptr when there is no element of that name and kind.
  Element* Find(const std::u16string& name) const;
  Storage* OpenStorage(const std::u16string& name) const;
  Stream* OpenStream(const std::u16string& name) const;
  // Both replace an element of the same name; names over 31 units or holding
  // '/', '\\', ':' or '!' are refused.
  Storage& CreateStorage(const std::u16string& name);
  Stream& CreateStream(const std::u16string& name);
  // Removes the element and everything under it; false when there is none.
  bool Destroy(const std::u16string& name);

  std::vector<ElementInfo> Enumerate() const;
  const std::vector<std::unique_ptr<Element>>& Children() const { return children_; }

  // Deep, merging copy of this storage's contents into dest: a stream replaces
  // one of the same name, a storage merges into one of the same name; CLSID
  // and state bits go along.
  void CopyTo(Storage& dest) const;
  // The same, leaving out the direct children for which skip is true (and
  // everything under them).
  void CopyTo(Storage& dest, const std::function<bool(const Element&)>& skip) const;

  // Appends an element as it is, without the replace of the Create operations.
  void Insert(std::unique_ptr<Element> element);

private:
  std::vector<std::unique_ptr<Element>> children_;
};

class CompoundFile {
public:
  // An empty compound file (root storage only).
  CompoundFile();

  // Parse an image; raises CompoundFileError on damage.
  static std::unique_ptr<CompoundFile> Open(const std::vector<uint8_t>& image);
  static std::unique_ptr<CompoundFile> Open(const uint8_t* data, size_t size);
  // The same, keeping the image: every stream of 4096 bytes or more whose
  // sectors follow each other views its bytes there (no copy of it is made),
  // and the image lives as long as one of them does.
  static std::unique_ptr<CompoundFile> Open(std::vector<uint8_t>&& image);
  // A regular file is mapped read-only and its streams view the mapping as
  // above; the file is unmapped when the last of them is destroyed or has
  // copied its bytes (Data()). A file that cannot be mapped is read into memory.
  // The file must not be truncated in place while mapped (renaming another
  // file over it, as SaveToFile does, is safe).
  static std::unique_ptr<CompoundFile> OpenFile(const std::string& path);
  // Whether the bytes / the file start with the compound-file signature.
  static bool IsCompoundImage(const uint8_t* data, size_t size);
  static bool IsStorageFile(const std::string& path);

  Storage& Root() { return *root_; }
  const Storage& Root() const { return *root_; }
  // Major version of the image it was read from (3 or 4); 3 for a new file.
  int Version() const { return version_; }

  // The version 3 image, exactly as large as its sectors.
  std::vector<uint8_t> Save() const;
  // Writes the image to a temporary file beside path and renames it into place,
  // so a failed save leaves an existing file as it was.
  void SaveToFile(const std::string& path) const;

private:
  // Parses bytes that keeper owns, letting the streams view them; mappedFile
  // is the open descriptor of the file the bytes map from its start, if they do.
  static std::unique_ptr<CompoundFile> OpenShared(const uint8_t* data, size_t size, std::shared_ptr<const void> keeper,
                                                  int mappedFile = -1);

  std::unique_ptr<Storage> root_;
  int version_ = 3;
};

// Name comparison of the format: shorter names first, then by upper-cased units.
int CompareNames(const std::u16string& a, const std::u16string& b);
bool NamesEqual(const std::u16string& a, const std::u16string& b);

}  // namespace cfb
