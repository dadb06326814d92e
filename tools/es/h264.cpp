#include "tools/es/h264.h"

#include <algorithm>
#include <iterator>

#include "tools/es/bit_reader.h"

namespace korvindel::es {

namespace {

// False for a delta_scale outside its range (-128..127): the SPS is damaged.
bool SkipScalingList(BitReader* br, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int32_t delta = br->Se();
      if (delta < -128 || delta > 127) return false;
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

void SkipHrd(BitReader* br) {
  const uint32_t count = br->Ue() + 1;
  br->Bits(8);  // bit_rate_scale, cpb_size_scale
  for (uint32_t i = 0; i < count && i < 32 && !br->overrun(); ++i) {
    br->Ue();
    br->Ue();
    br->Bit();
  }
  br->Bits(20);  // four delay/length fields
}

}  // namespace

std::optional<std::pair<int, H264Sps>> ParseH264Sps(const uint8_t* rbsp, size_t size) {
  BitReader br(rbsp, size);
  H264Sps sps;
  sps.profile_idc = static_cast<int>(br.Bits(8));
  br.Bits(8);
  sps.level_idc = static_cast<int>(br.Bits(8));
  const uint32_t id = br.Ue();
  if (id > 31) return std::nullopt;
  static const int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), sps.profile_idc) !=
      std::end(kHighProfiles)) {
    const uint32_t chroma_format = br.Ue();
    if (chroma_format == 3) sps.separate_colour_plane = br.Bit() != 0;
    br.Ue();
    br.Ue();
    br.Bit();
    if (br.Bit()) {
      for (int i = 0; i < (chroma_format != 3 ? 8 : 12); ++i) {
        if (br.Bit() && !SkipScalingList(&br, i < 6 ? 16 : 64)) return std::nullopt;
      }
    }
  }
  // Fields the format bounds are checked before they enter int arithmetic: a damaged SPS
  // can hold any Exp-Golomb value.
  const uint32_t frame_num_bits = br.Ue();
  if (frame_num_bits > 12) return std::nullopt;
  sps.log2_max_frame_num = static_cast<int>(frame_num_bits) + 4;
  sps.poc_type = static_cast<int>(br.Ue());
  if (sps.poc_type == 0) {
    const uint32_t poc_lsb_bits = br.Ue();
    if (poc_lsb_bits > 12) return std::nullopt;
    sps.log2_max_poc_lsb = static_cast<int>(poc_lsb_bits) + 4;
  } else if (sps.poc_type == 1) {
    br.Bit();
    br.Se();
    br.Se();
    const uint32_t cycle = br.Ue();
    for (uint32_t i = 0; i < cycle && i < 256 && !br.overrun(); ++i) br.Se();
  }
  br.Ue();  // max_num_ref_frames
  br.Bit();
  const uint32_t width_mbs = br.Ue() + 1;
  const uint32_t height_units = br.Ue() + 1;
  // Far above any level's frame size, far below where the sizes below would overflow.
  constexpr uint32_t kMaxMbs = 4096;
  if (width_mbs == 0 || height_units == 0 || width_mbs > kMaxMbs || height_units > kMaxMbs)
    return std::nullopt;
  sps.frame_mbs_only = br.Bit() != 0;
  if (!sps.frame_mbs_only) br.Bit();
  br.Bit();
  int crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  if (br.Bit()) {
    crop_left = static_cast<int>(br.Ue());
    crop_right = static_cast<int>(br.Ue());
    crop_top = static_cast<int>(br.Ue());
    crop_bottom = static_cast<int>(br.Ue());
    for (int crop : {crop_left, crop_right, crop_top, crop_bottom})
      if (crop < 0 || crop > static_cast<int>(kMaxMbs * 16)) return std::nullopt;
  }
  const int height_mul = sps.frame_mbs_only ? 1 : 2;
  sps.width = static_cast<int>(width_mbs * 16) - 2 * (crop_left + crop_right);
  sps.height =
      static_cast<int>(height_units * 16) * height_mul - 2 * height_mul * (crop_top + crop_bottom);
  if (br.Bit()) {  // VUI
    if (br.Bit()) {
      const uint32_t idc = br.Bits(8);
      static const int kSar[][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                    {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                    {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
      if (idc == 255) {
        sps.sar_w = static_cast<int>(br.Bits(16));
        sps.sar_h = static_cast<int>(br.Bits(16));
      } else if (idc > 0 && idc < 17) {
        sps.sar_w = kSar[idc][0];
        sps.sar_h = kSar[idc][1];
      }
    }
    if (br.Bit()) br.Bit();
    if (br.Bit()) {
      br.Bits(4);
      if (br.Bit()) br.Bits(24);
    }
    if (br.Bit()) {
      br.Ue();
      br.Ue();
    }
    if (br.Bit()) {
      sps.num_units_in_tick = br.Bits(32);
      sps.time_scale = br.Bits(32);
      br.Bit();
    }
    const bool nal_hrd = br.Bit() != 0;
    if (nal_hrd) SkipHrd(&br);
    const bool vcl_hrd = br.Bit() != 0;
    if (vcl_hrd) SkipHrd(&br);
    if (nal_hrd || vcl_hrd) br.Bit();
    br.Bit();  // pic_struct_present
    if (br.Bit()) {
      br.Bit();
      br.Ue();
      br.Ue();
      br.Ue();
      br.Ue();
      const uint32_t reorder = br.Ue();
      br.Ue();
      if (!br.overrun() && reorder <= 16) sps.num_reorder_frames = static_cast<int>(reorder);
    }
  }
  if (sps.width <= 0 || sps.height <= 0 || sps.width > 8192 || sps.height > 8192) {
    return std::nullopt;
  }
  sps.valid = true;
  return std::make_pair(static_cast<int>(id), sps);
}

}  // namespace korvindel::es
