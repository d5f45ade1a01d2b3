// Live drawing handles (contexts and sections) and the module that made each,
// kept in one table per process so that every module's copy of the drawing
// layer tells a live handle from a stale one without reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

extern "C" {

// The table as the copies of the layer call it, slots in order. `self` is the
// table's own state; every slot runs in the module that owns the table.
struct GdiHandleTable {
    void* self;
    // Records a handle of a kind made by the module `owner`.
    void (*add)(void* self, const void* handle, uint32_t kind, const void* owner);
    // Forgets the handle when `owner` made it; false otherwise.
    bool (*remove)(void* self, const void* handle, uint32_t kind, const void* owner);
    bool (*contains)(void* self, const void* handle, uint32_t kind);
    size_t (*count)(void* self, uint32_t kind, const void* owner);
    // Forgets every handle that `owner` made: the module is being unloaded.
    void (*forgetOwner)(void* self, const void* owner);
};

// A program that links the layer exports its table under this name; modules
// loaded into it look the name up.
typedef const GdiHandleTable* (*GdiProcessHandlesFunction)(void);
#define GDI_PROCESS_HANDLES "GdiProcessHandles"

} // extern "C"

namespace gdi {

enum HandleKind : uint32_t { kContextHandle = 1, kSectionHandle = 2 };

class LiveHandles {
public:
    LiveHandles();
    LiveHandles(const LiveHandles&) = delete;
    LiveHandles& operator=(const LiveHandles&) = delete;
    const GdiHandleTable* Table() const { return &fTable; }

private:
    using Key = std::pair<uint32_t, const void*>;
    static void Add(void* self, const void* handle, uint32_t kind, const void* owner);
    static bool Remove(void* self, const void* handle, uint32_t kind, const void* owner);
    static bool Contains(void* self, const void* handle, uint32_t kind);
    static size_t Count(void* self, uint32_t kind, const void* owner);
    static void ForgetOwner(void* self, const void* owner);

    std::mutex fLock;
    std::map<Key, const void*> fOwners; // (kind, handle) -> owner
    std::map<Key, size_t> fCounts;      // (kind, owner) -> handles
    GdiHandleTable fTable;
};

// This module's handles in the table of the process: the program's table
// when it exports one, else this module's own.
void AddHandle(const void* handle, HandleKind kind);
// False, and nothing forgotten, for a handle this module did not make.
bool RemoveHandle(const void* handle, HandleKind kind);
bool IsLiveHandle(const void* handle, HandleKind kind);
// Handles of a kind this module made and has not removed.
size_t CountHandles(HandleKind kind);

} // namespace gdi
