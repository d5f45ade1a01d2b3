// The test Xtra's cast-member classes: their identifiers, the unit start-up
// that registers them, and the settings and observations tests reach
// through the asset's methods.
#pragma once

#include "host/HostInterfaces.h"

#include <cstdint>

#ifdef DXTEST_THROWING_HOOK
#define DXTEST_ASSET_GUID(n) HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x10 + (n))
#else
#define DXTEST_ASSET_GUID(n) HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, (n))
#endif
inline constexpr HostGuid kTestAssetId = DXTEST_ASSET_GUID(0x05);
inline constexpr HostGuid kTestTransitionAssetId = DXTEST_ASSET_GUID(0x06);
inline constexpr HostGuid kTestPropertyPageId = DXTEST_ASSET_GUID(0x07);
inline constexpr HostGuid kTestActorId = DXTEST_ASSET_GUID(0x08);
inline constexpr HostGuid kTestTransitionActorId = DXTEST_ASSET_GUID(0x09);

struct TDXTestAssetState {
    // Settings, read when an asset is made or asked.
    int32_t DefaultWidth = 0;
    int32_t DefaultHeight = 0;
    uint8_t Capabilities = 0x15;  // bits 0, 2 and 4
    int32_t SaveMode = 0;         // 0 succeeds, 1 returns false, 2 throws
    bool FallbackHandles = false;
    // Observations.
    int32_t AdjustWidthCalls = 0;
    int32_t LastFallbackSymbol = 0;
    int32_t LastFallbackArgs = -1;
    int32_t MethodDepthReached = 0;
    int32_t DrawModeSeen = 0;
    int32_t DrawRect[4] = {0, 0, 0, 0};
};

void StartAssetUnit();
