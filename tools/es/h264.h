// H.264 sequence parameter sets: the one reading of seq_parameter_set_data() that the
// stand-ins and the software media runtime share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "tools/es/bit_reader.h"

namespace korvindel::es {

struct H264Sps {
  bool valid = false;
  int profile_idc = 0;
  int level_idc = 0;
  int id = 0;
  int chroma_format_idc = 1;
  bool separate_colour_plane = false;
  int log2_max_frame_num = 4;
  int poc_type = 0;
  int log2_max_poc_lsb = 4;
  int max_num_ref_frames = 0;
  int width_mbs = 0;
  int height_map_units = 0;
  bool frame_mbs_only = true;
  int crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;  // in crop units
  int width = 0;                                                     // the picture after cropping
  int height = 0;
  int aspect_ratio_idc = 0;  // 0 (unspecified) when the VUI gives none
  int sar_w = 1;             // 1:1 unless the VUI gives a ratio
  int sar_h = 1;
  uint32_t num_units_in_tick = 0;
  uint32_t time_scale = 0;
  int num_reorder_frames = -1;  // -1 when the stream does not say
  bool complete = false;        // the RBSP held every field it announced
  uint64_t data_end_bit = 0;    // the first bit after seq_parameter_set_data()

  int CodedWidth() const { return width_mbs * 16; }
  int CodedHeight() const { return height_map_units * 16 * (frame_mbs_only ? 1 : 2); }
  int CropUnitX() const { return chroma_format_idc == 0 || chroma_format_idc == 3 ? 1 : 2; }
  int CropUnitY() const { return (chroma_format_idc == 1 ? 2 : 1) * (frame_mbs_only ? 1 : 2); }
};

// The profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool H264ProfileHasChromaInfo(int profile_idc);

// seq_parameter_set_data() from the reader's position (an SPS, or the start of a subset SPS);
// nullopt for values no stream may hold. The reader is left after the data.
std::optional<H264Sps> ParseH264SpsData(BitReader* br);

// Parses an SPS NAL payload (after the one-byte header, emulation bytes removed).
std::optional<std::pair<int, H264Sps>> ParseH264Sps(const uint8_t* rbsp, size_t size);

}  // namespace korvindel::es
