// The table of live drawing handles, and how a copy of the layer finds the
// program's table.
#include "platform/gdi/LiveHandles.h"

#include <dlfcn.h>

namespace gdi {

// The free functions at the end call through a table of function pointers, so the work runs in
// whichever module owns the table, and `self` leads the static slots back to its LiveHandles. Two
// maps change together under one lock: handle to owner, and owner to a count, both split by kind.
LiveHandles::LiveHandles() : fTable{this, &Add, &Remove, &Contains, &Count, &ForgetOwner} {}

void LiveHandles::Add(void* self, const void* handle, uint32_t kind, const void* owner) {
    auto& t = *static_cast<LiveHandles*>(self);
    std::lock_guard<std::mutex> guard(t.fLock);
    // A handle already recorded keeps its first owner, and the count rises only on a real
    // insertion, so the two maps stay in step.
    if (t.fOwners.emplace(Key{kind, handle}, owner).second) ++t.fCounts[Key{kind, owner}];
}

bool LiveHandles::Remove(void* self, const void* handle, uint32_t kind, const void* owner) {
    auto& t = *static_cast<LiveHandles*>(self);
    std::lock_guard<std::mutex> guard(t.fLock);
    auto it = t.fOwners.find(Key{kind, handle});
    if (it == t.fOwners.end() || it->second != owner) return false;
    t.fOwners.erase(it);
    auto c = t.fCounts.find(Key{kind, owner});
    // The entry exists while the owner has a handle of this kind, so `c` needs no end check. With
    // two handles the count goes 2, 1, then the entry is erased and Count gives 0.
    if (--c->second == 0) t.fCounts.erase(c);
    return true;
}

bool LiveHandles::Contains(void* self, const void* handle, uint32_t kind) {
    auto& t = *static_cast<LiveHandles*>(self);
    std::lock_guard<std::mutex> guard(t.fLock);
    return t.fOwners.count(Key{kind, handle}) != 0;
}

size_t LiveHandles::Count(void* self, uint32_t kind, const void* owner) {
    auto& t = *static_cast<LiveHandles*>(self);
    std::lock_guard<std::mutex> guard(t.fLock);
    auto c = t.fCounts.find(Key{kind, owner});
    return c == t.fCounts.end() ? 0 : c->second;
}

void LiveHandles::ForgetOwner(void* self, const void* owner) {
    auto& t = *static_cast<LiveHandles*>(self);
    std::lock_guard<std::mutex> guard(t.fLock);
    for (auto it = t.fOwners.begin(); it != t.fOwners.end();)
        it = it->second == owner ? t.fOwners.erase(it) : std::next(it);
    // Here the owner is the second half of the key, where fOwners has the handle.
    for (auto it = t.fCounts.begin(); it != t.fCounts.end();)
        it = it->first.second == owner ? t.fCounts.erase(it) : std::next(it);
}

namespace {

// Tags the handles this module's copy of the layer makes.
const char kThisModule = 0;

const GdiHandleTable& Handles() {
    // Made on first use. When the module is unloaded its handles are
    // forgotten: one it left behind is refused afterwards, never read.
    static const struct Registry {
        // Outlives the destructor body below, which may still call into it through `table`.
        LiveHandles own;
        const GdiHandleTable* table;
        Registry() {
            auto shared = reinterpret_cast<GdiProcessHandlesFunction>(dlsym(RTLD_DEFAULT, GDI_PROCESS_HANDLES));
            table = shared ? shared() : own.Table();
        }
        ~Registry() { table->forgetOwner(table->self, &kThisModule); }
    } registry;
    return *registry.table;
}

} // namespace

// The tag is the address of kThisModule, distinct per module; its value is not read.
void AddHandle(const void* handle, HandleKind kind) {
    const GdiHandleTable& t = Handles();
    t.add(t.self, handle, kind, &kThisModule);
}

bool RemoveHandle(const void* handle, HandleKind kind) {
    const GdiHandleTable& t = Handles();
    return t.remove(t.self, handle, kind, &kThisModule);
}

bool IsLiveHandle(const void* handle, HandleKind kind) {
    const GdiHandleTable& t = Handles();
    return handle && t.contains(t.self, handle, kind);
}

size_t CountHandles(HandleKind kind) {
    const GdiHandleTable& t = Handles();
    return t.count(t.self, kind, &kThisModule);
}

} // namespace gdi
