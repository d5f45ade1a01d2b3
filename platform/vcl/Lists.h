// Class-library lists: an owning list of objects with index checks, and a
// collection whose items carry ids that stay the same while items move.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/Exception.h"

namespace vcl {

[[noreturn]] inline void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Owns its items; Extract hands one back to the caller.
template <class T>
class TObjectList {
public:
  TObjectList() = default;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;
  TObjectList(TObjectList&&) = default;
  TObjectList& operator=(TObjectList&&) = default;
  virtual ~TObjectList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  T* Items(int index) const {
    Check(index);
    return items_[index].get();
  }
  T* operator[](int index) const { return Items(index); }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }

  int Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
  }
  template <class... Args>
  T* Emplace(Args&&... args) {
    items_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
    return items_.back().get();
  }
  void Insert(int index, std::unique_ptr<T> item) {
    if (index != Count()) Check(index);
    items_.insert(items_.begin() + index, std::move(item));
  }
  void Delete(int index) {
    Check(index);
    items_.erase(items_.begin() + index);
  }
  std::unique_ptr<T> Extract(int index) {
    Check(index);
    std::unique_ptr<T> item = std::move(items_[index]);
    items_.erase(items_.begin() + index);
    return item;
  }
  // Frees the item at index and puts item in its place.
  void Replace(int index, std::unique_ptr<T> item) {
    Check(index);
    items_[index] = std::move(item);
  }
  int IndexOf(const T* item) const {
    for (int i = 0; i < Count(); ++i)
      if (items_[i].get() == item) return i;
    return -1;
  }
  bool Remove(const T* item) {
    int i = IndexOf(item);
    if (i < 0) return false;
    Delete(i);
    return true;
  }
  void Move(int from, int to) {
    Check(from);
    Check(to);
    std::unique_ptr<T> item = std::move(items_[from]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
  }
  void Exchange(int a, int b) {
    Check(a);
    Check(b);
    std::swap(items_[a], items_[b]);
  }
  void Clear() { items_.clear(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
  }
  std::vector<std::unique_ptr<T>> items_;
};

class TCollectionItem {
public:
  virtual ~TCollectionItem() = default;
  // Given by the collection when the item is added; never reused.
  int ID() const { return id_; }

private:
  template <class T>
  friend class TCollection;
  int id_ = -1;
};

// Items are created by the collection, numbered with ids in order of creation.
template <class T>
class TCollection {
public:
  int Count() const { return items_.Count(); }
  T* Items(int index) const { return items_.Items(index); }
  T* operator[](int index) const { return items_.Items(index); }

  template <class... Args>
  T* Add(Args&&... args) {
    T* item = items_.Emplace(std::forward<Args>(args)...);
    static_cast<TCollectionItem*>(item)->id_ = nextId_++;
    return item;
  }
  // Position of an item, or -1.
  int IndexOf(const T* item) const { return items_.IndexOf(item); }
  T* FindItemID(int id) const {
    for (const auto& item : items_)
      if (item->ID() == id) return item.get();
    return nullptr;
  }
  void Delete(int index) { items_.Delete(index); }
  void Move(int from, int to) { items_.Move(from, to); }
  // Frees all items; ids go on from where they were.
  void Clear() { items_.Clear(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  TObjectList<T> items_;
  int nextId_ = 0;
};

}  // namespace vcl
