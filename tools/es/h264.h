// H.264 sequence parameter sets: the coding facts both stand-ins read from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace korvindel::es {

struct H264Sps {
  bool valid = false;
  int profile_idc = 0;
  int level_idc = 0;
  bool separate_colour_plane = false;
  int log2_max_frame_num = 4;
  int poc_type = 0;
  int log2_max_poc_lsb = 4;
  bool frame_mbs_only = true;
  int width = 0;
  int height = 0;
  int sar_w = 1;
  int sar_h = 1;
  uint32_t num_units_in_tick = 0;
  uint32_t time_scale = 0;
  int num_reorder_frames = -1;  // -1 when the stream does not say
};

// Parses an SPS NAL payload (after the one-byte header, emulation bytes removed).
std::optional<std::pair<int, H264Sps>> ParseH264Sps(const uint8_t* rbsp, size_t size);

}  // namespace korvindel::es
