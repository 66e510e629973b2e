// The web pages the Help menu's links open (settings of this build).
#pragma once

namespace riz {
inline constexpr const char* kHomePageAddress = "https://www.tormex.example/";
inline constexpr const char* kFtpSiteAddress = "ftp://ftp.tormex.example/";
inline constexpr const char* kSupportAddress = "https://www.tormex.example/support/";
inline constexpr const char* kMailVendorAddress = "https://www.messaging-vendor.example/";
inline constexpr const char* kMailServerAddress = "https://www.messaging-vendor.example/server/";
}  // namespace riz
