// Fuzz target: packed bitmaps of any content converted to sections, the way
// member images arrive from the host.
#include "platform/gdi/Gdi.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gdi::Bitmap b;
    if (gdi::UnpackDIB(data, size, b)) {
        const std::vector<uint8_t> packed = gdi::PackDIB(b, 5000);
        gdi::Bitmap again;
        if (!gdi::UnpackDIB(packed.data(), packed.size(), again) || again.bits != b.bits) __builtin_trap();
    }
    return 0;
}
