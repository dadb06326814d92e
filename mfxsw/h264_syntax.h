// The few pieces of H.264 syntax the runtime rewrites: NAL units in Annex B byte streams,
// emulation prevention, the sequence parameter set and its MVC subset form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/es/annex_b.h"
#include "tools/es/bit_reader.h"
#include "tools/es/h264.h"

namespace mfxsw {

using korvindel::es::BitReader;

// One NAL unit of an Annex B stream: [start, end) without its start code.
struct NalUnit {
  size_t start = 0;
  size_t end = 0;
  int type = 0;
};

// The NAL units of data[0, size); the last one ends at size.
std::vector<NalUnit> SplitNalUnits(const uint8_t* data, size_t size);

using korvindel::es::FindStartCode;

// The whole unit without its emulation prevention bytes.
inline std::vector<uint8_t> RemoveEmulationPrevention(const uint8_t* data, size_t size) {
  return korvindel::es::RemoveEmulationPrevention(data, size, size);
}
// Appends `rbsp` to `out` with emulation prevention bytes inserted.
void AppendEscaped(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* out);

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

// What the runtime reads of an SPS.
using SpsInfo = korvindel::es::H264Sps;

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
