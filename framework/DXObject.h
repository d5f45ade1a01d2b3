// Reference-counted base of the framework's own objects (values, lists,
// function lists, wrappers) and the smart pointer that holds them.
#pragma once

#include <cstdint>
#include <utility>

namespace dx {

// Every framework interface derives from this. The interfaces never leave the
// module, so they are plain C++ abstract classes rather than host-layout ones.
class IDXUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IDXUnknown() = default;
};

// Owning pointer to an IDXUnknown-derived object: adds a reference when it
// takes a pointer it was not given ownership of, drops it when it dies.
template <class T>
class DXRef {
public:
    DXRef() noexcept = default;
    DXRef(std::nullptr_t) noexcept {}
    // Shares the pointer: adds a reference.
    DXRef(T* p) noexcept : fPtr(p) { if (fPtr) fPtr->AddRef(); }
    DXRef(const DXRef& o) noexcept : DXRef(o.fPtr) {}
    DXRef(DXRef&& o) noexcept : fPtr(std::exchange(o.fPtr, nullptr)) {}
    template <class U>
    DXRef(const DXRef<U>& o) noexcept : DXRef(static_cast<T*>(o.Get())) {}
    template <class U>
    DXRef(DXRef<U>&& o) noexcept : fPtr(o.Detach()) {}
    ~DXRef() { Reset(); }

    DXRef& operator=(DXRef o) noexcept { std::swap(fPtr, o.fPtr); return *this; }

    // Takes over a reference that the caller already owns.
    static DXRef Adopt(T* p) noexcept { DXRef r; r.fPtr = p; return r; }

    void Reset() noexcept { if (T* p = std::exchange(fPtr, nullptr)) p->Release(); }
    T* Detach() noexcept { return std::exchange(fPtr, nullptr); }
    T* Get() const noexcept { return fPtr; }
    T* operator->() const noexcept { return fPtr; }
    T& operator*() const noexcept { return *fPtr; }
    explicit operator bool() const noexcept { return fPtr != nullptr; }
    bool operator==(const DXRef& o) const noexcept { return fPtr == o.fPtr; }

private:
    T* fPtr = nullptr;
};

// Creates an object with count 0 and hands it to a DXRef (count 1).
template <class T, class... Args>
DXRef<T> MakeDX(Args&&... args) {
    return DXRef<T>(new T(std::forward<Args>(args)...));
}

// Plain reference count for objects in process memory: destroyed with delete
// when the count returns to zero.
class TDXObject {
public:
    TDXObject() = default;
    TDXObject(const TDXObject&) = delete;
    TDXObject& operator=(const TDXObject&) = delete;
    virtual ~TDXObject() = default;

    uint32_t RefCount() const noexcept { return fRefCount; }

protected:
    uint32_t DoAddRef() noexcept { return ++fRefCount; }
    uint32_t DoRelease() noexcept {
        uint32_t n = --fRefCount;
        if (n == 0) delete this;
        return n;
    }

private:
    uint32_t fRefCount = 0;
};

} // namespace dx

// Implements IDXUnknown for a class derived from TDXObject and interfaces.
#define DX_IMPLEMENT_REFCOUNT                                          \
    uint32_t AddRef() override { return ::dx::TDXObject::DoAddRef(); } \
    uint32_t Release() override { return ::dx::TDXObject::DoRelease(); }
