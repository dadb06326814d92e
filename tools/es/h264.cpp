/*
 * Walks an H.264 SPS bit by bit and keeps the fields that describe picture size, frame numbering,
 * timing and reordering. Most fields have variable length, so even unwanted ones must be read in
 * order to reach the next. ParseH264SpsData does the work on a caller's reader, with helpers for
 * scaling lists, VUI and HRD data; ParseH264Sps wraps it for a plain buffer. Out-of-range values
 * end the parse, while running out of data only leaves complete false if the values read still
 * pass the checks.
 */
#include "tools/es/h264.h"

namespace korvindel::es {

namespace {

// False for a delta_scale outside its range (-128..127): the SPS is damaged.
bool SkipScalingList(BitReader* br, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    // Once next becomes 0 the list codes no more deltas, so the remaining rounds must not read any
    // bits.
    if (next != 0) {
      const int32_t delta = br->Se();
      if (delta < -128 || delta > 127) return false;
      // Adding 256 keeps the remainder from going negative: last 8 with delta -10 gives 254.
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

void SkipHrd(BitReader* br) {
  const uint32_t count = br->Ue() + 1;
  br->Bits(8);  // bit_rate_scale, cpb_size_scale
  // A damaged count can be huge, so the loop stops at 32 entries or at the end of the data.
  for (uint32_t i = 0; i < count && i < 32 && !br->overrun(); ++i) {
    br->Ue();
    br->Ue();
    br->Bit();
  }
  br->Bits(20);  // four delay/length fields
}

void ReadVui(BitReader* br, H264Sps* sps) {
  if (br->Bit()) {
    static const int kSar[17][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                    {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                    {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
    const uint32_t idc = br->Bits(8);
    sps->aspect_ratio_idc = static_cast<int>(idc);
    // 255 means the ratio follows as two 16-bit numbers. Values from 17 to 254 have no table entry
    // and leave the ratio at 1:1.
    if (idc == 255) {
      sps->sar_w = static_cast<int>(br->Bits(16));
      sps->sar_h = static_cast<int>(br->Bits(16));
    } else if (idc > 0 && idc < 17) {
      sps->sar_w = kSar[idc][0];
      sps->sar_h = kSar[idc][1];
    }
  }
  if (br->Bit()) br->Bit();  // overscan
  if (br->Bit()) {           // video signal type
    br->Bits(4);
    if (br->Bit()) br->Bits(24);
  }
  if (br->Bit()) {  // chroma sample locations
    br->Ue();
    br->Ue();
  }
  if (br->Bit()) {
    sps->num_units_in_tick = br->Bits(32);
    sps->time_scale = br->Bits(32);
    br->Bit();
  }
  const bool nal_hrd = br->Bit() != 0;
  if (nal_hrd) SkipHrd(br);
  const bool vcl_hrd = br->Bit() != 0;
  if (vcl_hrd) SkipHrd(br);
  // This flag is coded once if either HRD block was present, not once for each.
  if (nal_hrd || vcl_hrd) br->Bit();
  br->Bit();  // pic_struct_present
  if (br->Bit()) {
    br->Bit();
    br->Ue();
    br->Ue();
    br->Ue();
    br->Ue();
    const uint32_t reorder = br->Ue();
    br->Ue();
    // A bad or truncated value is dropped without failing the SPS; num_reorder_frames then stays
    // -1.
    if (!br->overrun() && reorder <= 16) sps->num_reorder_frames = static_cast<int>(reorder);
  }
}

}  // namespace

bool H264ProfileHasChromaInfo(int profile_idc) {
  switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

std::optional<H264Sps> ParseH264SpsData(BitReader* br) {
  H264Sps sps;
  sps.profile_idc = static_cast<int>(br->Bits(8));
  br->Bits(8);
  sps.level_idc = static_cast<int>(br->Bits(8));
  const uint32_t id = br->Ue();
  if (id > 31) return std::nullopt;
  sps.id = static_cast<int>(id);
  // Other profiles do not code these fields, and chroma_format_idc keeps its default of 1 (4:2:0),
  // which the crop units below depend on.
  if (H264ProfileHasChromaInfo(sps.profile_idc)) {
    const uint32_t chroma_format = br->Ue();
    if (chroma_format > 3) return std::nullopt;
    sps.chroma_format_idc = static_cast<int>(chroma_format);
    if (chroma_format == 3) sps.separate_colour_plane = br->Bit() != 0;
    br->Ue();
    br->Ue();
    br->Bit();
    if (br->Bit()) {
      // Six 4x4 lists come first, then two 8x8 lists, or six for 4:4:4. Each has its own presence
      // bit, and an absent list takes no further bits.
      for (int i = 0; i < (chroma_format != 3 ? 8 : 12); ++i) {
        if (br->Bit() && !SkipScalingList(br, i < 6 ? 16 : 64)) return std::nullopt;
      }
    }
  }
  // Fields the format bounds are checked before they enter int arithmetic: a damaged SPS
  // can hold any Exp-Golomb value.
  const uint32_t frame_num_bits = br->Ue();
  if (frame_num_bits > 12) return std::nullopt;
  sps.log2_max_frame_num = static_cast<int>(frame_num_bits) + 4;
  const uint32_t poc_type = br->Ue();
  if (poc_type > 2) return std::nullopt;
  sps.poc_type = static_cast<int>(poc_type);
  if (poc_type == 0) {
    const uint32_t poc_lsb_bits = br->Ue();
    if (poc_lsb_bits > 12) return std::nullopt;
    sps.log2_max_poc_lsb = static_cast<int>(poc_lsb_bits) + 4;
  } else if (poc_type == 1) {
    br->Bit();
    br->Se();
    br->Se();
    const uint32_t cycle = br->Ue();
    if (cycle > 255) return std::nullopt;
    for (uint32_t i = 0; i < cycle && !br->overrun(); ++i) br->Se();
  }
  const uint32_t max_refs = br->Ue();
  if (max_refs > 16) return std::nullopt;
  sps.max_num_ref_frames = static_cast<int>(max_refs);
  br->Bit();
  const uint32_t width_mbs_minus1 = br->Ue();
  const uint32_t height_units_minus1 = br->Ue();
  if (width_mbs_minus1 >= 1024 || height_units_minus1 >= 1024) return std::nullopt;
  sps.width_mbs = static_cast<int>(width_mbs_minus1) + 1;
  sps.height_map_units = static_cast<int>(height_units_minus1) + 1;
  sps.frame_mbs_only = br->Bit() != 0;
  // This extra bit is coded only for streams that allow field coding; the one after it is always
  // there.
  if (!sps.frame_mbs_only) br->Bit();
  br->Bit();
  if (br->Bit()) {
    uint32_t crop[4];
    for (uint32_t& c : crop) c = br->Ue();
    // Each crop pair must leave a picture (the units are 1 or 2 pixels, the frame < 32768).
    if (uint64_t{crop[0]} + crop[1] >= 16384 || uint64_t{crop[2]} + crop[3] >= 32768)
      return std::nullopt;
    sps.crop_left = static_cast<int>(crop[0]);
    sps.crop_right = static_cast<int>(crop[1]);
    sps.crop_top = static_cast<int>(crop[2]);
    sps.crop_bottom = static_cast<int>(crop[3]);
  }
  // For 1080p in 4:2:0, 68 map units give 1088 coded lines; crop_bottom 4 in units of 2 removes 8
  // and leaves 1080.
  sps.width = sps.CodedWidth() - (sps.crop_left + sps.crop_right) * sps.CropUnitX();
  sps.height = sps.CodedHeight() - (sps.crop_top + sps.crop_bottom) * sps.CropUnitY();
  if (sps.width <= 0 || sps.height <= 0 || sps.width > 8192 || sps.height > 8192)
    return std::nullopt;
  if (br->Bit()) ReadVui(br, &sps);
  // Past the end the reader returns zeros, so an SPS cut off in the VUI is still returned as
  // valid. Callers that need the later fields must look at complete, and data_end_bit then lies at
  // or past the end of the data.
  sps.complete = !br->overrun();
  sps.data_end_bit = br->position();
  sps.valid = true;
  return sps;
}

std::optional<std::pair<int, H264Sps>> ParseH264Sps(const uint8_t* rbsp, size_t size) {
  BitReader br(rbsp, size);
  std::optional<H264Sps> sps = ParseH264SpsData(&br);
  if (!sps) return std::nullopt;
  return std::make_pair(sps->id, *sps);
}

}  // namespace korvindel::es
