// Velkan's fixed texts and its argument parsing rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <mfx/mfxvideo.h>

namespace velkan {

inline constexpr const char* kName = "Velkan";
inline constexpr const char* kBanner = "Velkan v2.1.3.\n\n";

std::string UsageText();
// The capability report from the versions the two trial sessions gave (0.0 for none).
std::string CapabilityReport(mfxVersion software, mfxVersion hardware);

// The leading decimal number of `text` as strtol reads it; 0 when there is none.
long LeadingNumber(const char* text);

}  // namespace velkan
