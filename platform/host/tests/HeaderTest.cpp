// Layouts of the host header, seen from C++ and from C, and the identifier bytes.
#include "host/HostInterfaces.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
// Declared by hand, so these signatures must stay in step with the definitions in the C file.
size_t HeaderFromC_CallInfoSize(void);
size_t HeaderFromC_RecordSize(void);
size_t HeaderFromC_DropOffset(void);
const HostGuid* HeaderFromC_ScriptIid(void);
}

TEST(HostHeader, CAndCppAgreeOnLayouts) {
  EXPECT_EQ(HeaderFromC_CallInfoSize(), sizeof(XtraCallInfo));
  EXPECT_EQ(HeaderFromC_RecordSize(), sizeof(HostObjectRecord));
  // Seven pointer-sized entries come before Drop in the table. Adding or removing one ahead of it
  // would shift the slot that a compiled Xtra calls.
  EXPECT_EQ(HeaderFromC_DropOffset(), 7 * sizeof(void*));
  EXPECT_EQ(0, std::memcmp(HeaderFromC_ScriptIid(), &IID_IMoaMmXScript, sizeof(HostGuid)));
}

TEST(HostHeader, ResultCodesAreNegative) {
  for (HostResult r : {HOST_E_OUT_OF_MEMORY, HOST_E_OBJECTS_ALIVE, HOST_E_BAD_INTERFACE, HOST_E_BAD_CLASS,
                       HOST_E_FAILED, HOST_E_NOT_FOUND, HOST_E_BAD_VALUE, HOST_E_UNNAMED_SLOT,
                       HOST_E_PROPERTY_NOT_HANDLED, HOST_E_METHOD_NOT_HANDLED})
    EXPECT_LT(r, 0);
  // Compared as unsigned because the code is negative as a HostResult.
  EXPECT_EQ(static_cast<uint32_t>(HOST_E_FAILED), 0x80040014u);
}

// Checks the raw bytes because identifiers are compared with memcmp: 0xAC401FB6 must lie in memory
// as B6 1F 40 AC.
TEST(HostHeader, GuidBytesAreWindowsOrder) {
  // {AC401FB6-0001-F9B0-0000-0800072C6326}: Data1-3 little-endian, Data4 as written.
  const uint8_t expected[16] = {0xB6, 0x1F, 0x40, 0xAC, 0x01, 0x00, 0xB0, 0xF9,
                                0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26};
  EXPECT_EQ(0, std::memcmp(&IID_IMoaMmXScript, expected, 16));
}
