// Class descriptors: what the framework knows of a class without an object
// (its parent, size, factory, class-level operations and named methods).
#pragma once

#include <cstddef>

namespace dx {

class TDXClass;
struct TDXScriptInfo;
struct TDXInitializeClassInfo;
struct TDXMethodEntry;
struct TDXPropertyMethodEntry;

// One descriptor per class, defined with the class as a constant so that it
// exists before any start-up code runs. The class kinds (TDXScript,
// TDXRegister, TDXAsset, ...) are descriptors too; a class's kind is the
// first of them it derives from.
struct TDXMetaClass {
    const char* Name = "";
    const TDXMetaClass* Parent = nullptr;
    size_t InstanceSize = 0;
    size_t InstanceAlign = alignof(std::max_align_t);
    // Constructs the object in host memory; null for the abstract kinds.
    TDXClass* (*Construct)(void* memory) = nullptr;

    // Class-level operations; null where the class (and its ancestors) has none.
    void (*RegisterFunctions)(TDXScriptInfo& info) = nullptr;
    void (*InitializeClass)(const TDXInitializeClassInfo& info) = nullptr;
    // Class-level operations of the asset, sprite, tool, property-page and
    // initializer kinds (their descriptions and capabilities).
    const void* KindOperations = nullptr;

    // Named Lingo methods declared with this class (ancestors not included).
    const TDXMethodEntry* Methods = nullptr;
    size_t MethodCount = 0;
    // Property methods ("get_name", "set_name") of cast members and actors.
    const TDXPropertyMethodEntry* PropertyMethods = nullptr;
    size_t PropertyMethodCount = 0;

    constexpr bool DerivesFrom(const TDXMetaClass& base) const {
        for (const TDXMetaClass* m = this; m; m = m->Parent)
            if (m == &base) return true;
        return false;
    }
};

} // namespace dx
