// Bytes held in one block of the pool (the tokens of a formula cell): a
// pointer and a count instead of a vector's three words, and a block of the
// pool's large pages instead of one of the heap's for each of a sheet's
// hundred thousand formulas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/SlabPool.h"

namespace xls {

class SlabBytes {
public:
  using value_type = uint8_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  SlabBytes() = default;
  SlabBytes(const uint8_t* p, std::size_t n) : FData(Copy(p, n)), FSize(static_cast<uint32_t>(n)) {}
  explicit SlabBytes(const std::vector<uint8_t>& v) : SlabBytes(v.data(), v.size()) {}
  SlabBytes(const SlabBytes& o) : SlabBytes(o.data(), o.size()) {}
  SlabBytes(SlabBytes&& o) noexcept : FData(std::exchange(o.FData, nullptr)), FSize(std::exchange(o.FSize, 0)) {}
  SlabBytes& operator=(const SlabBytes& o) {
    if (this != &o) assign(o.data(), o.size());
    return *this;
  }
  SlabBytes& operator=(SlabBytes&& o) noexcept {
    SlabBytes gone(std::move(o));
    swap(gone);
    return *this;
  }
  ~SlabBytes() { SlabRelease(FData, FSize); }

  // `p` may lie in these bytes themselves: the new block is filled before
  // the old one goes back.
  void assign(const uint8_t* p, std::size_t n) {
    uint8_t* fresh = Copy(p, n);
    SlabRelease(FData, FSize);
    FData = fresh;
    FSize = static_cast<uint32_t>(n);
  }
  void swap(SlabBytes& o) noexcept {
    std::swap(FData, o.FData);
    std::swap(FSize, o.FSize);
  }

  uint8_t* data() { return FData; }
  const uint8_t* data() const { return FData; }
  std::size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  uint8_t* begin() { return FData; }
  uint8_t* end() { return FData + FSize; }
  const uint8_t* begin() const { return FData; }
  const uint8_t* end() const { return FData + FSize; }
  uint8_t& operator[](std::size_t i) { return FData[i]; }
  const uint8_t& operator[](std::size_t i) const { return FData[i]; }

  friend bool operator==(const SlabBytes& a, const SlabBytes& b) {
    return a.FSize == b.FSize && (a.FSize == 0 || std::memcmp(a.FData, b.FData, a.FSize) == 0);
  }
  friend void swap(SlabBytes& a, SlabBytes& b) noexcept { a.swap(b); }

private:
  static uint8_t* Copy(const uint8_t* p, std::size_t n) {
    if (n > UINT32_MAX) throw std::length_error("SlabBytes");
    if (n == 0) return nullptr;
    auto* fresh = static_cast<uint8_t*>(SlabAllocate(n));
    std::memcpy(fresh, p, n);
    return fresh;
  }

  uint8_t* FData = nullptr;
  uint32_t FSize = 0;
};

}  // namespace xls
