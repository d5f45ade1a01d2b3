// The program's table of live drawing handles, exported so that the copy of
// the drawing layer in every module it loads finds this one table. Only
// programs link this file in (the layer's link options ask for it).
#include "platform/gdi/LiveHandles.h"

#include <new>

extern "C" __attribute__((visibility("default"))) const GdiHandleTable* GdiProcessHandles(void) {
    // Never destroyed: modules still loaded at exit release their handles
    // after the program's own static objects are gone.
    alignas(gdi::LiveHandles) static unsigned char storage[sizeof(gdi::LiveHandles)];
    static const gdi::LiveHandles* const table = new (storage) gdi::LiveHandles;
    return table->Table();
}
