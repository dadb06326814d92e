// The interleaved file of a 3D clip pair (BDMV/STREAM/SSIF/<name>.ssif): the dependent-view
// clip and the base clip cut into extents at the same picture times and laid out in turn,
// dependent-view extent first, so a 3D player reads both views in one pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/bluray/bdmv_model.h"
#include "tools/bluray/udf_image.h"

namespace korvindel::bluray {

inline constexpr uint32_t kPacketsPerAlignedUnit = 32;  // 6144 bytes, three 2048-byte sectors

struct ExtentPlanInput {
  std::vector<EpEntry> base_ep;       // I pictures of the base view (PTS, packet in base clip)
  std::vector<EpEntry> dependent_ep;  // anchor pictures of the dependent view
  uint32_t base_packets = 0;          // whole aligned units
  uint32_t dependent_packets = 0;
  // An extent pair ends at the first GOP start at least this long after its own start; with
  // GOPs of a second or less (as discs have them) extents last one to two seconds, small
  // enough for a player's read buffers and large enough not to make the drive seek often.
  uint64_t min_extent_90k = 90000;
};

// Extent start points (source packet numbers) of the two clips: the same count in both,
// ascending, the first 0. An extent starts at the aligned unit that holds the first packet of
// a GOP, taken only where both views have an entry point at the same time.
struct ExtentPlan {
  std::vector<uint32_t> base_starts;
  std::vector<uint32_t> dependent_starts;
};

// Throws FormatError when a packet count is not a whole number of aligned units or an entry
// point lies past its clip's end.
ExtentPlan PlanExtents(const ExtentPlanInput& input);

// The interleaved file as pieces of the two clips (paths below the tree root, '/'-separated):
// EXT2[0] EXT1[0] EXT2[1] EXT1[1] ...
UdfInterleavedFile InterleavedFile(const ExtentPlan& plan, const ExtentPlanInput& input,
                                   const std::string& path, const std::string& base_source,
                                   const std::string& dependent_source);

// Writes the interleaved file below root by copying its pieces (for a folder output); progress
// (if set) is called now and then with the bytes copied and the total, and may throw to stop.
void WriteInterleavedFile(
    const std::filesystem::path& root, const UdfInterleavedFile& file,
    const std::function<void(uint64_t done, uint64_t total)>& progress = nullptr);

}  // namespace korvindel::bluray
