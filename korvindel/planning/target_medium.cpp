/*
 * Holds the fixed table of target media and answers questions about a medium by its ring index.
 * The custom row has no capacity of its own; its label and size are worked out separately from the
 * megabytes in the settings.
 */
#include "korvindel/planning/target_medium.h"

#include <cstdio>

namespace korvindel::planning {
namespace {

// Rows are found by position, so their order must match MediaRow.
constexpr TargetMedium kMedia[kMediaCount] = {
    {"AVCHD BD5", "AVCHD BD5 (4.7 GB)", 4700372992.0, MediumKind::kSize},
    {"AVCHD BD9", "AVCHD BD9 (8.5 GB)", 8543666176.0, MediumKind::kSize},
    {"USB 4 GB", "AVCHD USB (4.0 GB)", 4001398784.0, MediumKind::kSize},
    {"BD-25", "AVCHD BD25 (25 GB)", 25025314816.0, MediumKind::kSize},
    {"custom", "AVCHD (custom size)", 0.0, MediumKind::kSize},
    {"AVCHD crf", "AVCHD (CRF mode)", -1.0, MediumKind::kCrf},
    // Planned like a size medium although the settings call it remux-only.
    {"BD Remux", "BD-50 (only remux)", 50050629632.0, MediumKind::kSize},
    {"MKV crf", "MKV (CRF mode)", -1.0, MediumKind::kCrf},
    {"MKV Remux", "MKV (only remux)", -1.0, MediumKind::kRemux},
};

}  // namespace

const TargetMedium& MediumAt(int index) {
  // An index outside the table yields the first medium, so callers get a valid reference in any
  // case.
  if (index < 0 || index >= kMediaCount) return kMedia[0];
  return kMedia[index];
}

bool IsCrfMedium(int index) {
  // Includes 8, whose table kind is kRemux, so this test and MediumKind are not interchangeable.
  return index == 5 || index == 7 || index == 8;
}

std::string CustomMediumLabel(std::uint32_t custom_mb) {
  // "%d" of the stored 32-bit value, as the panel shows it.
  char text[32];
  std::snprintf(text, sizeof text, "%d MB", static_cast<int>(custom_mb));
  return text;
}

double CustomMediumCapacity(std::uint32_t custom_mb) {
  // Converting to double first avoids 32-bit overflow: 25000 MB gives 25,000,000,000 bytes.
  return static_cast<double>(custom_mb) * 1000000.0;
}

}  // namespace korvindel::planning
