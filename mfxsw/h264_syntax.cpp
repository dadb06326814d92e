#include "mfxsw/h264_syntax.h"

namespace mfxsw {

size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 2 < size; ++i) {
    if (data[i + 2] > 1) {
      i += 2;  // no start code can end before i + 3
    } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      return i;
    }
  }
  return size;
}

std::vector<NalUnit> SplitNalUnits(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t sc = FindStartCode(data, size, 0);
  while (sc < size) {
    const size_t start = sc + 3;
    size_t next = FindStartCode(data, size, start);
    size_t end = next;
    // A four-byte start code's leading zero (and trailing zeros) belong to no unit.
    while (end > start && data[end - 1] == 0) --end;
    if (start < end) units.push_back({start, end, data[start] & 0x1F});
    sc = next;
  }
  return units;
}

std::vector<uint8_t> RemoveEmulationPrevention(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

void AppendEscaped(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>* out) {
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out->push_back(3);
      zeros = 0;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out->push_back(b);
  }
}

uint32_t BitReader::Bits(int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) {
    uint32_t bit = 0;
    if (pos_ < size_ * 8) {
      bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    } else {
      overrun_ = true;
    }
    ++pos_;
    v = (v << 1) | bit;
  }
  return v;
}

uint32_t BitReader::Ue() {
  int zeros = 0;
  while (Bits(1) == 0) {
    if (++zeros > 31 || overrun_) {
      overrun_ = true;
      return 0;
    }
  }
  return ((1u << zeros) - 1) + Bits(zeros);
}

int32_t BitReader::Se() {
  const uint32_t k = Ue();
  return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
}

void BitWriter::Bits(uint32_t value, int n) {
  for (int k = n - 1; k >= 0; --k) {
    if (used_ == 8) {
      bytes_.push_back(0);
      used_ = 0;
    }
    if ((value >> k) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
    ++used_;
  }
}

void BitWriter::Ue(uint32_t value) {
  const uint64_t v = uint64_t{value} + 1;
  int len = 0;
  while ((v >> len) > 1) ++len;
  Bits(0, len);
  Bits(static_cast<uint32_t>(v), len + 1);
}

void BitWriter::CopyBits(const uint8_t* data, size_t from, size_t to) {
  for (size_t p = from; p < to; ++p) Bits((data[p >> 3] >> (7 - (p & 7))) & 1, 1);
}

void BitWriter::Trailing() {
  Bits(1, 1);
  if (used_ != 8) Bits(0, 8 - used_);
}

namespace {

bool HasChromaInfo(int profile) {
  switch (profile) {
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

// False for a delta_scale outside its range (-128..127): the SPS is damaged.
bool SkipScalingList(BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int32_t delta = r.Se();
      if (delta < -128 || delta > 127) return false;
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

void SkipHrd(BitReader& r) {
  const uint32_t count = r.Ue() + 1;
  r.Bits(8);
  for (uint32_t k = 0; k < count && k < 32 && !r.overrun(); ++k) {
    r.Ue();
    r.Ue();
    r.Bits(1);
  }
  r.Bits(20);
}

std::optional<SpsInfo> ParseSps(BitReader& r) {
  SpsInfo s;
  s.profile_idc = static_cast<int>(r.Bits(8));
  r.Bits(8);
  s.level_idc = static_cast<int>(r.Bits(8));
  // Other bytes behind a type 7 (an MPEG-2 slice start code, say) are no SPS.
  if (!HasChromaInfo(s.profile_idc) && s.profile_idc != 66 && s.profile_idc != 77 &&
      s.profile_idc != 88)
    return std::nullopt;
  if (s.level_idc == 0 || s.level_idc > 62) return std::nullopt;
  s.sps_id = static_cast<int>(r.Ue());
  if (s.sps_id > 31) return std::nullopt;
  if (HasChromaInfo(s.profile_idc)) {
    s.chroma_format_idc = static_cast<int>(r.Ue());
    if (s.chroma_format_idc > 3) return std::nullopt;
    if (s.chroma_format_idc == 3) r.Bits(1);
    r.Ue();
    r.Ue();
    r.Bits(1);
    if (r.Bits(1)) {
      const int lists = s.chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i)
        if (r.Bits(1) && !SkipScalingList(r, i < 6 ? 16 : 64)) return std::nullopt;
    }
  }
  r.Ue();  // log2_max_frame_num_minus4
  const uint32_t poc_type = r.Ue();
  if (poc_type == 0) {
    r.Ue();
  } else if (poc_type == 1) {
    r.Bits(1);
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    if (cycle > 255) return std::nullopt;
    for (uint32_t k = 0; k < cycle; ++k) r.Se();
  } else if (poc_type != 2) {
    return std::nullopt;
  }
  // Sizes and crops are bounded before they enter int arithmetic: a damaged SPS can hold any
  // Exp-Golomb value.
  const uint32_t max_refs = r.Ue();
  if (max_refs > 16) return std::nullopt;
  s.max_num_ref_frames = static_cast<int>(max_refs);
  r.Bits(1);
  const uint32_t width_mbs_minus1 = r.Ue();
  const uint32_t height_units_minus1 = r.Ue();
  if (width_mbs_minus1 >= 1024 || height_units_minus1 >= 1024) return std::nullopt;
  s.width_mbs = static_cast<int>(width_mbs_minus1) + 1;
  s.height_map_units = static_cast<int>(height_units_minus1) + 1;
  s.frame_mbs_only = r.Bits(1) != 0;
  if (!s.frame_mbs_only) r.Bits(1);
  r.Bits(1);
  if (r.Bits(1)) {
    uint32_t crop[4];
    for (uint32_t& c : crop) c = r.Ue();
    // Each crop pair must leave a picture (the units are 1 or 2 pixels, the frame < 32768).
    if (uint64_t{crop[0]} + crop[1] >= 16384 || uint64_t{crop[2]} + crop[3] >= 32768)
      return std::nullopt;
    s.crop_left = static_cast<int>(crop[0]);
    s.crop_right = static_cast<int>(crop[1]);
    s.crop_top = static_cast<int>(crop[2]);
    s.crop_bottom = static_cast<int>(crop[3]);
    if ((s.crop_left + s.crop_right) * s.CropUnitX() >= s.Width() ||
        (s.crop_top + s.crop_bottom) * s.CropUnitY() >= s.Height())
      return std::nullopt;
  }
  if (r.Bits(1)) {  // vui_parameters_present_flag
    if (r.Bits(1)) {
      const uint32_t idc = r.Bits(8);
      static const int kSar[17][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                      {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                      {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
      if (idc == 255) {
        s.sar_width = static_cast<int>(r.Bits(16));
        s.sar_height = static_cast<int>(r.Bits(16));
      } else if (idc < 17) {
        s.sar_width = kSar[idc][0];
        s.sar_height = kSar[idc][1];
      }
    }
    if (r.Bits(1)) r.Bits(1);
    if (r.Bits(1)) {
      r.Bits(4);
      if (r.Bits(1)) r.Bits(24);
    }
    if (r.Bits(1)) {
      r.Ue();
      r.Ue();
    }
    if (r.Bits(1)) {
      s.num_units_in_tick = r.Bits(32);
      s.time_scale = r.Bits(32);
      r.Bits(1);
    }
    const bool nal_hrd = r.Bits(1) != 0;
    if (nal_hrd) SkipHrd(r);
    const bool vcl_hrd = r.Bits(1) != 0;
    if (vcl_hrd) SkipHrd(r);
    if (nal_hrd || vcl_hrd) r.Bits(1);
    r.Bits(1);
    if (r.Bits(1)) {
      r.Bits(1);
      for (int k = 0; k < 6; ++k) r.Ue();
    }
  }
  if (r.overrun()) return std::nullopt;
  s.data_end_bit = r.position();
  return s;
}

bool IsMvcProfile(int profile) {
  return profile == 118 || profile == 128 || profile == 134;
}

std::vector<int> ReadList(BitReader& r) {
  std::vector<int> list(std::min<uint32_t>(r.Ue(), 16));
  for (int& v : list) v = static_cast<int>(r.Ue());
  return list;
}

void WriteList(BitWriter& w, const std::vector<int>& list) {
  w.Ue(static_cast<uint32_t>(list.size()));
  for (int v : list) w.Ue(static_cast<uint32_t>(v));
}

}  // namespace

std::optional<SpsInfo> ParseSpsData(const std::vector<uint8_t>& rbsp) {
  BitReader r(rbsp.data(), rbsp.size());
  return ParseSps(r);
}

bool MvcExtension::HasInterViewReferences() const {
  for (const MvcViewRefs& v : views) {
    if (!v.anchor_l0.empty() || !v.anchor_l1.empty() || !v.non_anchor_l0.empty() ||
        !v.non_anchor_l1.empty())
      return true;
  }
  return false;
}

std::optional<SubsetSps> ParseSubsetSps(const std::vector<uint8_t>& rbsp) {
  BitReader r(rbsp.data(), rbsp.size());
  std::optional<SpsInfo> sps = ParseSps(r);
  if (!sps || !IsMvcProfile(sps->profile_idc)) return std::nullopt;
  SubsetSps out;
  out.sps = *sps;
  if (r.Bits(1) != 1) return std::nullopt;  // bit_equal_to_one
  const uint32_t views = r.Ue() + 1;
  if (views > 16) return std::nullopt;
  out.mvc.views.resize(views);
  for (MvcViewRefs& v : out.mvc.views) v.view_id = static_cast<int>(r.Ue());
  for (uint32_t i = 1; i < views; ++i) {
    out.mvc.views[i].anchor_l0 = ReadList(r);
    out.mvc.views[i].anchor_l1 = ReadList(r);
  }
  for (uint32_t i = 1; i < views; ++i) {
    out.mvc.views[i].non_anchor_l0 = ReadList(r);
    out.mvc.views[i].non_anchor_l1 = ReadList(r);
  }
  const uint32_t levels = r.Ue() + 1;
  for (uint32_t l = 0; l < levels && l < 64 && !r.overrun(); ++l) {
    const int level = static_cast<int>(r.Bits(8));
    const uint32_t ops = r.Ue() + 1;
    for (uint32_t o = 0; o < ops && o < 64 && !r.overrun(); ++o) {
      MvcOperationPoint op;
      op.level_idc = level;
      op.temporal_id = static_cast<int>(r.Bits(3));
      const uint32_t targets = std::min<uint32_t>(r.Ue() + 1, 16);
      for (uint32_t t = 0; t < targets; ++t) op.target_views.push_back(static_cast<int>(r.Ue()));
      // num_target_views_minus1 is at most 1023; a damaged one must not overflow the count.
      const uint32_t num_views_minus1 = r.Ue();
      if (num_views_minus1 > 1023) return std::nullopt;
      op.num_views = static_cast<int>(num_views_minus1) + 1;
      out.mvc.operation_points.push_back(std::move(op));
    }
  }
  if (r.overrun()) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> SubsetSpsToSps(const uint8_t* nal, size_t size) {
  if (size < 2) return std::nullopt;
  std::vector<uint8_t> rbsp = RemoveEmulationPrevention(nal + 1, size - 1);
  std::optional<SubsetSps> subset = ParseSubsetSps(rbsp);
  if (!subset) return std::nullopt;
  BitWriter w;
  w.Bits(100, 8);  // High: what the view's coding tools are
  w.CopyBits(rbsp.data(), 8, subset->sps.data_end_bit);
  w.Trailing();
  std::vector<uint8_t> out{static_cast<uint8_t>((nal[0] & 0x60) | 7)};
  AppendEscaped(w.bytes(), &out);
  return out;
}

std::optional<std::vector<uint8_t>> SpsToSubsetSps(const uint8_t* nal, size_t size,
                                                   int inter_view_refs) {
  if (size < 2) return std::nullopt;
  std::vector<uint8_t> rbsp = RemoveEmulationPrevention(nal + 1, size - 1);
  std::optional<SpsInfo> sps = ParseSpsData(rbsp);
  if (!sps || !HasChromaInfo(sps->profile_idc)) return std::nullopt;
  BitWriter w;
  w.Bits(128, 8);  // Stereo High
  w.CopyBits(rbsp.data(), 8, sps->data_end_bit);
  w.Bits(1, 1);  // bit_equal_to_one
  // seq_parameter_set_mvc_extension: two views, 0 and 1.
  w.Ue(1);
  w.Ue(0);
  w.Ue(1);
  std::vector<int> refs(static_cast<size_t>(inter_view_refs), 0);
  WriteList(w, refs);  // anchor L0 of view 1
  WriteList(w, {});    // anchor L1
  WriteList(w, refs);  // non-anchor L0
  WriteList(w, {});    // non-anchor L1
  w.Ue(0);             // one level value
  w.Bits(static_cast<uint32_t>(sps->level_idc), 8);
  w.Ue(0);  // one operation point
  w.Bits(0, 3);
  w.Ue(1);  // its two target views
  w.Ue(0);
  w.Ue(1);
  w.Ue(1);       // num_views_minus1
  w.Bits(0, 1);  // mvc_vui_parameters_present_flag
  w.Bits(0, 1);  // additional_extension2_flag
  w.Trailing();
  std::vector<uint8_t> out{static_cast<uint8_t>((nal[0] & 0x60) | 15)};
  AppendEscaped(w.bytes(), &out);
  return out;
}

}  // namespace mfxsw
