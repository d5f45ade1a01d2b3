/* The host header compiles as C: layouts seen from a C translation unit. */
#include "host/HostInterfaces.h"

size_t HeaderFromC_CallInfoSize(void) { return sizeof(XtraCallInfo); }
size_t HeaderFromC_RecordSize(void) { return sizeof(HostObjectRecord); }
size_t HeaderFromC_DropOffset(void) { return offsetof(IMoaMmValueVtbl, Drop); }
const HostGuid* HeaderFromC_ScriptIid(void) { return &IID_IMoaMmXScript; }
