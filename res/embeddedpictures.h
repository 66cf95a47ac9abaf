#pragma once
// The picture files of res/, compiled in (see embed.cmake).

#include <span>

extern const std::span<const unsigned char> kRunningBitmap;
extern const std::span<const unsigned char> kStoppedBitmap;
extern const std::span<const unsigned char> kBannerBitmap;
extern const std::span<const unsigned char> kMainFrameIcon;
