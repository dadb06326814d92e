/*
 * Cuts H.264 byte streams into NAL units and converts sequence parameter sets between their plain
 * and MVC forms. Both conversions strip the emulation prevention bytes, parse the bare payload to
 * find where the SPS data ends, copy those bits under a new profile byte with BitWriter, and
 * escape the result again behind a new NAL header. Parsers return nullopt for input they reject,
 * and no state outlives a call.
 */
#include "mfxsw/h264_syntax.h"

namespace mfxsw {

// Units are offsets into data, not copies, with an exclusive end and no start code. For 00 00 00
// 01 67 42 00 00 00 01 68 the first unit is bytes 4 to 6, type 7: the second start code is found
// at 7, and the zero at 6 is trimmed.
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

// Inserts a 3 wherever two zeros would be followed by a byte of 3 or less, so 00 00 01 becomes 00
// 00 03 01. The zero count starts afresh on each call and ignores what out already ends with, so
// callers put a nonzero header byte first.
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

// Writes the low n bits, highest first. A used_ of 8 means that the next bit must open a new byte.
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

// Exp-Golomb code: value + 1 in binary, preceded by one zero fewer than it has digits. For 3, v is
// 4 and len is 2, giving 00100.
void BitWriter::Ue(uint32_t value) {
  const uint64_t v = uint64_t{value} + 1;
  int len = 0;
  while ((v >> len) > 1) ++len;
  Bits(0, len);
  Bits(static_cast<uint32_t>(v), len + 1);
}

// Positions count bits from the top of data[0], and to is exclusive. Copying bit by bit lets
// source and destination be aligned differently.
void BitWriter::CopyBits(const uint8_t* data, size_t from, size_t to) {
  for (size_t p = from; p < to; ++p) Bits((data[p >> 3] >> (7 - (p & 7))) & 1, 1);
}

void BitWriter::Trailing() {
  Bits(1, 1);
  if (used_ != 8) Bits(0, 8 - used_);
}

namespace {

// seq_parameter_set_data() of a stream the runtime decodes: every field present, and only
// AVC profiles with a valid level (the bytes behind a type 7 in an MPEG-2 stream, say, are no
// SPS).
std::optional<SpsInfo> ParseSps(BitReader& r) {
  std::optional<SpsInfo> s = korvindel::es::ParseH264SpsData(&r);
  if (!s || !s->complete) return std::nullopt;
  if (!korvindel::es::H264ProfileHasChromaInfo(s->profile_idc) && s->profile_idc != 66 &&
      s->profile_idc != 77 && s->profile_idc != 88)
    return std::nullopt;
  // level_idc is ten times the level number, so 62 is level 6.2.
  if (s->level_idc == 0 || s->level_idc > 62) return std::nullopt;
  return s;
}

bool IsMvcProfile(int profile) {
  return profile == 118 || profile == 128 || profile == 134;
}

std::vector<int> ReadList(BitReader& r) {
  // The cap keeps a damaged count from causing a huge allocation.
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
  // View 0 carries no reference lists, and the anchor lists of all views come before the first
  // non-anchor list, hence two loops.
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
  // Checked once after all the reads, so values taken past the end never reach the caller.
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
  // Starts at bit 8 to skip the old profile byte and stops before the MVC extension. data_end_bit
  // counts bits of the unescaped payload, so the copy must come from rbsp, not nal.
  w.CopyBits(rbsp.data(), 8, subset->sps.data_end_bit);
  w.Trailing();
  // Keeps the reference bits and changes only the type: 0x6F becomes 0x67.
  std::vector<uint8_t> out{static_cast<uint8_t>((nal[0] & 0x60) | 7)};
  AppendEscaped(w.bytes(), &out);
  return out;
}

std::optional<std::vector<uint8_t>> SpsToSubsetSps(const uint8_t* nal, size_t size,
                                                   int inter_view_refs) {
  if (size < 2) return std::nullopt;
  std::vector<uint8_t> rbsp = RemoveEmulationPrevention(nal + 1, size - 1);
  std::optional<SpsInfo> sps = ParseSpsData(rbsp);
  // The MVC profile written below implies the chroma fields, so an SPS without them would be
  // misread once its profile byte changed.
  if (!sps || !korvindel::es::H264ProfileHasChromaInfo(sps->profile_idc)) return std::nullopt;
  BitWriter w;
  w.Bits(128, 8);  // Stereo High
  w.CopyBits(rbsp.data(), 8, sps->data_end_bit);
  w.Bits(1, 1);  // bit_equal_to_one
  // seq_parameter_set_mvc_extension: two views, 0 and 1.
  w.Ue(1);
  w.Ue(0);
  // This view_id must match the one Encoder::Collect puts in the dependent view's slice headers.
  w.Ue(1);
  // Every entry names view 0. The encoder passes a count of 0, which leaves the lists empty and
  // declares no inter-view prediction.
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
