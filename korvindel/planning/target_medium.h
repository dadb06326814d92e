// The target media the main panel offers: their labels, capacities and kinds. The ring index is
// the medium code used throughout (a job stores 7 for "MKV Remux").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvindel::planning {

inline constexpr int kMediaCount = 9;
inline constexpr int kCustomMedium = 4;

// The MEDIA ring's rows. They are the job's medium codes except the last: "MKV Remux" becomes
// medium 7 with the video untouched.
enum class MediaRow : int {
  kAvchdBd5 = 0,
  kAvchdBd9 = 1,
  kUsb4Gb = 2,
  kBd25 = 3,
  kCustom = 4,
  kAvchdCrf = 5,
  kBdRemux = 6,
  kMkvCrf = 7,
  kMkvRemux = 8,
};
constexpr bool IsRow(int index, MediaRow row) {
  return index == static_cast<int>(row);
}

enum class MediumKind { kSize, kCrf, kRemux };

struct TargetMedium {
  std::string_view label;          // main panel
  std::string_view settingsLabel;  // settings dialog
  double capacityBytes;            // -1 for media without a size
  MediumKind kind;
};

// Row `index` (0..8) of the table; the custom row holds its resource label "custom" and no
// capacity until the settings give one.
const TargetMedium& MediumAt(int index);

// 5, 7 and 8: the BITRATE field holds a CRF value (or 1 for a remux).
bool IsCrfMedium(int index);

// The custom medium as the settings define it: "%d MB" and MB x 1 000 000 bytes, the MB value
// taken as unsigned.
std::string CustomMediumLabel(std::uint32_t custom_mb);
double CustomMediumCapacity(std::uint32_t custom_mb);

}  // namespace korvindel::planning
