// The few pieces of H.264 syntax the runtime rewrites: NAL units in Annex B byte streams,
// emulation prevention, the sequence parameter set and its MVC subset form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mfxsw {

// One NAL unit of an Annex B stream: [start, end) without its start code.
struct NalUnit {
  size_t start = 0;
  size_t end = 0;
  int type = 0;
};

// The NAL units of data[0, size); the last one ends at size.
std::vector<NalUnit> SplitNalUnits(const uint8_t* data, size_t size);

// Index of the next 00 00 01 at or after `from`, or size when there is none.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from);

std::vector<uint8_t> RemoveEmulationPrevention(const uint8_t* data, size_t size);
// Appends `rbsp` to `out` with emulation prevention bytes inserted.
void AppendEscaped(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* out);

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Bits(int n);
  uint32_t Ue();
  int32_t Se();
  // Past the end the reader returns zeros and remembers it.
  bool overrun() const { return overrun_; }
  size_t position() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

class BitWriter {
 public:
  void Bits(uint32_t value, int n);
  void Ue(uint32_t value);
  // Copies bits [from, to) of `data`.
  void CopyBits(const uint8_t* data, size_t from, size_t to);
  // rbsp_stop_one_bit and alignment.
  void Trailing();
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 8;  // bits used in the last byte
};

struct SpsInfo {
  int profile_idc = 0;
  int level_idc = 0;
  int sps_id = 0;
  int chroma_format_idc = 1;
  int width_mbs = 0;
  int height_map_units = 0;
  bool frame_mbs_only = true;
  int crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;  // in crop units
  int sar_width = 0, sar_height = 0;
  uint32_t num_units_in_tick = 0, time_scale = 0;
  int max_num_ref_frames = 0;
  size_t data_end_bit = 0;  // first bit after seq_parameter_set_data()

  int Width() const { return width_mbs * 16; }
  int Height() const { return height_map_units * 16 * (frame_mbs_only ? 1 : 2); }
  int CropUnitX() const { return chroma_format_idc == 0 || chroma_format_idc == 3 ? 1 : 2; }
  int CropUnitY() const { return (chroma_format_idc == 1 ? 2 : 1) * (frame_mbs_only ? 1 : 2); }
};

// seq_parameter_set_data() of an RBSP (the NAL header byte already removed).
std::optional<SpsInfo> ParseSpsData(const std::vector<uint8_t>& rbsp);

struct MvcViewRefs {
  int view_id = 0;
  std::vector<int> anchor_l0, anchor_l1, non_anchor_l0, non_anchor_l1;
};
struct MvcOperationPoint {
  int temporal_id = 0;
  int level_idc = 0;
  std::vector<int> target_views;
  int num_views = 0;
};
struct MvcExtension {
  std::vector<MvcViewRefs> views;
  std::vector<MvcOperationPoint> operation_points;
  bool HasInterViewReferences() const;
};

struct SubsetSps {
  SpsInfo sps;
  MvcExtension mvc;
};
// A subset sequence parameter set of an MVC profile (118, 128, 134).
std::optional<SubsetSps> ParseSubsetSps(const std::vector<uint8_t>& rbsp);

// The subset SPS NAL unit `nal` (header byte included, escaped) as a plain SPS NAL unit of the
// High profile that an AVC decoder takes; nullopt for a damaged or non-MVC unit.
std::optional<std::vector<uint8_t>> SubsetSpsToSps(const uint8_t* nal, size_t size);

// The SPS NAL unit `nal` as a subset SPS of the Stereo High profile for two views (0 and 1);
// the dependent view lists `inter_view_refs` views as anchor and non-anchor references (the
// encoder gives none; tests craft streams that do).
std::optional<std::vector<uint8_t>> SpsToSubsetSps(const uint8_t* nal, size_t size,
                                                   int inter_view_refs);

}  // namespace mfxsw
