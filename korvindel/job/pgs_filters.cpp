/*
 * Copies a PGS stream segment by segment, either dropping epochs that do not start with a forced
 * object or setting the forced flag on them. Both public functions run the same loop and differ
 * only in the mode.
 */
#include "korvindel/job/pgs_filters.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace korvindel::job {
namespace {

constexpr uint8_t kPresentationComposition = 0x16;
constexpr uint8_t kEpochStart = 0x80;
constexpr uint8_t kForcedFlag = 0x40;
// Payload offsets in a presentation composition segment.
constexpr size_t kCompositionState = 7;
constexpr size_t kObjectCount = 10;
constexpr size_t kFirstObjectFlags = 14;

enum class Mode { KeepForced, FlagAll };

bool Filter(const std::string& in_path, const std::string& out_path, Mode mode) {
  std::FILE* in = std::fopen(in_path.c_str(), "rb");
  if (in == nullptr) return false;
  std::FILE* out = std::fopen(out_path.c_str(), "wb");
  if (out == nullptr) {
    std::fclose(in);
    return false;
  }
  // Nothing is kept until an epoch start has been seen, so segments ahead of the first one are
  // dropped in KeepForced mode.
  bool keep = false;
  uint8_t header[13];
  std::vector<uint8_t> payload;
  while (std::fread(header, 1, sizeof header, in) == sizeof header) {
    if (header[0] != 'P' || header[1] != 'G') break;
    // The payload length is big-endian: header bytes 01 and 0A give 266.
    size_t size = (static_cast<size_t>(header[11]) << 8) | header[12];
    payload.resize(size);
    if (size != 0 && std::fread(payload.data(), 1, size, in) != size) break;
    bool epochStart = header[10] == kPresentationComposition && size > kCompositionState &&
                      payload[kCompositionState] == kEpochStart;
    // A composition with no objects has no flags byte: it counts as not forced.
    bool hasObject = size > kFirstObjectFlags && payload[kObjectCount] != 0;
    if (mode == Mode::KeepForced) {
      // The decision is taken only at an epoch start and then holds for the segments that follow,
      // up to the next start. Images and palettes therefore stay or go together with the
      // composition that shows them.
      if (epochStart) keep = hasObject && (payload[kFirstObjectFlags] & kForcedFlag) != 0;
      if (!keep) continue;
    } else if (epochStart && hasObject) {
      payload[kFirstObjectFlags] |= kForcedFlag;
    }
    std::fwrite(header, 1, sizeof header, out);
    if (size != 0) std::fwrite(payload.data(), 1, size, out);
  }
  std::fclose(in);
  std::fclose(out);
  return true;
}

}  // namespace

bool ExtractForcedCaptions(const std::string& input_path, const std::string& output_path) {
  return Filter(input_path, output_path, Mode::KeepForced);
}

bool FlagAllCaptionsForced(const std::string& input_path, const std::string& output_path) {
  return Filter(input_path, output_path, Mode::FlagAll);
}

}  // namespace korvindel::job
