// *.clpi: ClipInfo, SequenceInfo, ProgramInfo, CPI (EP map), ClipMark, extension data.
#include <algorithm>

#include "tools/bluray/nav_common.h"
#include "tools/bluray/nav_files.h"

namespace korvindel::bluray {
namespace {

// Leaves the reader on the first body byte and returns the position just past the body. With start
// 40 and length 10 the body runs from 44 to 54. The second Require ensures that the returned end
// lies within the data.
uint64_t OpenSection32(BitReader& r, uint32_t start, const char* what) {
  r.Seek(start);
  r.Require(4, what);
  const uint32_t length = r.U32();
  r.Require(length, what);
  return r.BytePos() + length;
}

// Called after reading, to catch fields that ran into the next section even though the data itself
// went on. A section that is longer than what was read passes.
void CheckInside(const BitReader& r, uint64_t end, const char* what) {
  if (r.overrun() || r.BytePos() > end) throw FormatError(std::string("overlong ") + what);
}

void ReadClipInfoSection(BitReader& r, uint32_t start, ClipInfo& clip) {
  const uint64_t end = OpenSection32(r, start, "ClipInfo");
  r.SkipBits(16);
  clip.clip_stream_type = r.U8();
  clip.application_type = r.U8();
  r.SkipBits(31);
  clip.is_atc_delta = r.Flag();
  clip.ts_recording_rate = r.U32();
  clip.num_source_packets = r.U32();
  r.SkipBytes(128);
  const uint16_t ts_type_length = r.U16();
  const uint64_t ts_type_end = r.BytePos() + ts_type_length;
  // The validity byte and the 4-character id need 5 bytes; with a shorter block both fields keep
  // their defaults.
  if (ts_type_length >= 5) {
    clip.ts_type_validity = r.U8();
    clip.ts_format_id = r.Chars(4);
  }
  if (ts_type_end > end) throw FormatError("TS_type_info exceeds ClipInfo");
  CheckInside(r, end, "ClipInfo");
}

void ReadSequenceInfo(BitReader& r, uint32_t start, ClipInfo& clip) {
  const uint64_t end = OpenSection32(r, start, "SequenceInfo");
  r.SkipBits(8);
  const uint8_t num_atc = r.U8();
  for (unsigned i = 0; i < num_atc; ++i) {
    AtcSequence atc;
    atc.spn_atc_start = r.U32();
    const uint8_t num_stc = r.U8();
    atc.offset_stc_id = r.U8();
    // An STC entry takes 2 + 4 + 4 + 4 = 14 bytes, so a count of 3 needs 42. The min keeps the
    // unsigned subtraction from wrapping when the reader is already past the end.
    if (num_stc * 14ull > end - std::min(end, r.BytePos())) {
      throw FormatError("STC count exceeds SequenceInfo");
    }
    for (unsigned j = 0; j < num_stc; ++j) {
      StcSequence stc;
      stc.pcr_pid = r.U16();
      stc.spn_stc_start = r.U32();
      stc.presentation_start_time_45k = r.U32();
      stc.presentation_end_time_45k = r.U32();
      atc.stc_sequences.push_back(stc);
    }
    CheckInside(r, end, "SequenceInfo");
    clip.atc_sequences.push_back(std::move(atc));
  }
  CheckInside(r, end, "SequenceInfo");
}

// Reads a PID and a coding info block with a one-byte length. A block under 5 bytes leaves the
// attributes at their defaults.
ClipStream ReadClipStream(BitReader& r, uint64_t section_end) {
  ClipStream s;
  s.pid = r.U16();
  r.Require(1, "stream coding info");
  const uint8_t length = r.U8();
  const uint64_t end = r.BytePos() + length;
  if (end > section_end) throw FormatError("stream coding info exceeds ProgramInfo");
  if (length >= 5) {
    s.attributes.coding_type = r.U8();
    detail::ReadAttributesAfterCodingType(r, s.attributes, true);
    if (coding::IsVideo(s.attributes.coding_type)) {
      s.attributes.aspect_ratio = static_cast<uint8_t>(r.Bits(4));
      r.SkipBits(2);
      s.attributes.oc_flag = r.Flag();
      if (s.attributes.coding_type == coding::kHevc) {
        s.attributes.cr_flag = r.Flag();
        s.attributes.dynamic_range_type = static_cast<uint8_t>(r.Bits(4));
        s.attributes.color_space = static_cast<uint8_t>(r.Bits(4));
        s.attributes.hdr_plus_flag = r.Flag();
      }
    }
    // The ISRC sits at byte 5 of the block, after the coding type and attributes, so 5 + 12 = 17
    // bytes are needed. Seeking there also drops any bits the attribute reads left over.
    if (length >= 17) {
      r.Seek(end - length + 5);
      s.isrc = r.Chars(12);
    }
  }
  // Goes to the end given by the length, whatever was parsed, so the next stream starts at the
  // right byte even when a block is longer than the known fields.
  r.Seek(end);
  return s;
}

void ReadProgramInfo(BitReader& r, uint32_t start, ClipInfo& clip) {
  const uint64_t end = OpenSection32(r, start, "ProgramInfo");
  r.SkipBits(8);
  const uint8_t num_programs = r.U8();
  for (unsigned i = 0; i < num_programs; ++i) {
    ProgramSequence p;
    p.spn_program_sequence_start = r.U32();
    p.program_map_pid = r.U16();
    const uint8_t num_streams = r.U8();
    p.num_groups = r.U8();
    for (unsigned j = 0; j < num_streams; ++j) {
      // Entries vary in length, so the stream count cannot be checked up front; this stops the
      // loop as soon as the section is used up.
      CheckInside(r, end, "ProgramInfo");
      p.streams.push_back(ReadClipStream(r, end));
    }
    CheckInside(r, end, "ProgramInfo");
    clip.programs.push_back(std::move(p));
  }
  CheckInside(r, end, "ProgramInfo");
}

// A coarse row supplies the high PTS and SPN bits for the fine entries from ref_ep_fine_id up to
// the next row's. pts_ep_coarse holds PTS bits 32..19, while spn_ep_coarse is a whole 32-bit SPN.
struct CoarseEntry {
  uint32_t ref_ep_fine_id;
  uint32_t pts_ep_coarse;
  uint32_t spn_ep_coarse;
};

// Reads all 12-byte stream headers first, then visits each stream's table. Table addresses count
// from base, the byte before the stream count; the fine entries' address counts from the start of
// their own table.
void ReadEpMap(BitReader& r, uint64_t cpi_end, ClipInfo& clip) {
  const uint64_t base = r.BytePos();
  r.SkipBits(8);
  const uint8_t num_streams = r.U8();
  struct Header {
    EpMapStream stream;
    uint32_t num_coarse;
    uint32_t num_fine;
    uint32_t start;
  };
  std::vector<Header> headers;
  for (unsigned i = 0; i < num_streams; ++i) {
    Header h;
    h.stream.pid = r.U16();
    r.SkipBits(10);
    h.stream.ep_stream_type = static_cast<uint8_t>(r.Bits(4));
    h.num_coarse = static_cast<uint32_t>(r.Bits(16));
    h.num_fine = static_cast<uint32_t>(r.Bits(18));
    h.start = r.U32();
    headers.push_back(h);
  }
  CheckInside(r, cpi_end, "EP map");
  for (auto& h : headers) {
    const uint64_t table = base + h.start;
    if (table + 4 > cpi_end) throw FormatError("EP map table outside CPI");
    r.Seek(table);
    const uint32_t fine_start = r.U32();
    // Coarse rows take 8 bytes and fine entries 4. Both counts are checked before the vector is
    // sized from them, in 64-bit arithmetic so that the sums cannot wrap.
    if (table + 4 + h.num_coarse * 8ull > cpi_end ||
        table + fine_start + h.num_fine * 4ull > cpi_end) {
      throw FormatError("EP map entries exceed CPI");
    }
    // The loop below indexes coarse[0] for the first fine entry, so at least one row must exist.
    if (h.num_fine > 0 && h.num_coarse == 0) throw FormatError("EP map without coarse entries");
    std::vector<CoarseEntry> coarse(h.num_coarse);
    for (auto& c : coarse) {
      c.ref_ep_fine_id = static_cast<uint32_t>(r.Bits(18));
      c.pts_ep_coarse = static_cast<uint32_t>(r.Bits(14));
      c.spn_ep_coarse = r.U32();
    }
    r.Seek(table + fine_start);
    // Index of the row in force; it only moves forward, as fine entries are read in order. With
    // rows starting at 0, 3 and 7, fine entry 5 uses row 1.
    size_t ci = 0;
    for (uint32_t fi = 0; fi < h.num_fine; ++fi) {
      while (ci + 1 < coarse.size() && coarse[ci + 1].ref_ep_fine_id <= fi) ++ci;
      // Only the first row can trip this, since later rows are entered once their start is
      // reached. It must begin at fine entry 0.
      if (coarse[ci].ref_ep_fine_id > fi) throw FormatError("EP map coarse entries out of order");
      EpEntry e;
      e.is_angle_change_point = r.Flag();
      e.i_end_position_offset = static_cast<uint8_t>(r.Bits(3));
      const uint64_t pts_fine = r.Bits(11);
      const uint32_t spn_fine = static_cast<uint32_t>(r.Bits(17));
      // Bit 19 is in both parts, so the coarse copy is cleared and the fine one used. The low 9
      // bits are not stored: a PTS of 1000000 has coarse 1 and fine 1953, and comes back as
      // 999936.
      e.pts_90k = (static_cast<uint64_t>(coarse[ci].pts_ep_coarse & ~1u) << 19) | (pts_fine << 9);
      // The row gives the bits from 17 up, the fine entry the 17 below. A row SPN of 140000 with
      // fine 68928 gives 131072 + 68928 = 200000.
      e.spn = (coarse[ci].spn_ep_coarse & ~0x1ffffu) | spn_fine;
      h.stream.entries.push_back(e);
    }
    clip.ep_map.push_back(std::move(h.stream));
  }
  CheckInside(r, cpi_end, "EP map");
}

void ReadCpi(BitReader& r, uint32_t start, ClipInfo& clip) {
  const uint64_t end = OpenSection32(r, start, "CPI");
  // A zero-length section is valid and stands for no CPI; WriteCpi produces it for type 0. There
  // are no type bits to read then.
  if (end - r.BytePos() == 0) {
    clip.cpi_type = 0;
    return;
  }
  r.SkipBits(12);
  clip.cpi_type = static_cast<uint8_t>(r.Bits(4));
  if (clip.cpi_type == 1) ReadEpMap(r, end, clip);
}

// Writes every header before the first table. The coarse rows are built in the first loop because
// a header needs their count, and the table addresses stay zero until the second loop knows them.
void WriteEpMap(ByteWriter& w, const std::vector<EpMapStream>& map) {
  const size_t base = w.Pos();
  if (map.size() > 0xff) throw FormatError("too many EP map streams");
  w.U8(0);
  w.U8(static_cast<uint8_t>(map.size()));
  std::vector<size_t> header_pos;
  // A new coarse entry starts where the PTS bits 32..19 or the SPN bits above 17 change, which
  // is what the 11- and 17-bit fine fields can not express.
  std::vector<std::vector<CoarseEntry>> coarse_tables;
  for (const auto& s : map) {
    std::vector<CoarseEntry> coarse;
    for (size_t i = 0; i < s.entries.size(); ++i) {
      const auto& e = s.entries[i];
      const uint32_t pts_coarse = static_cast<uint32_t>((e.pts_90k >> 19) & 0x3fff);
      // The empty() test makes the first row start at entry 0, which ReadEpMap insists on. PTS
      // 500000 and 600000 have coarse values 0 and 1, so the second opens a new row.
      if (coarse.empty() || coarse.back().pts_ep_coarse != pts_coarse ||
          (coarse.back().spn_ep_coarse >> 17) != (e.spn >> 17)) {
        coarse.push_back({static_cast<uint32_t>(i), pts_coarse, e.spn});
      }
    }
    // Keeps both counts within their 18- and 16-bit header fields, and the row references within
    // 18 bits.
    if (s.entries.size() >= (1u << 18) || coarse.size() > 0xffff) {
      throw FormatError("EP map too large");
    }
    header_pos.push_back(w.Pos());
    w.U16(s.pid);
    w.Bits(0, 10);
    w.Bits(s.ep_stream_type, 4);
    w.Bits(coarse.size(), 16);
    w.Bits(s.entries.size(), 18);
    w.U32(0);
    coarse_tables.push_back(std::move(coarse));
  }
  for (size_t k = 0; k < map.size(); ++k) {
    // The address field follows 64 bits of PID, reserved bits, type and counts, hence the 8.
    w.PatchU32(header_pos[k] + 8, static_cast<uint32_t>(w.Pos() - base));
    const auto& coarse = coarse_tables[k];
    // Fine entries follow this 4-byte field and the coarse rows: with 3 rows they start at 28.
    w.U32(static_cast<uint32_t>(4 + coarse.size() * 8));
    for (const auto& c : coarse) {
      w.Bits(c.ref_ep_fine_id, 18);
      w.Bits(c.pts_ep_coarse, 14);
      w.U32(c.spn_ep_coarse);
    }
    for (const auto& e : map[k].entries) {
      w.Flag(e.is_angle_change_point);
      w.Bits(e.i_end_position_offset, 3);
      w.Bits((e.pts_90k >> 9) & 0x7ff, 11);
      w.Bits(e.spn & 0x1ffff, 17);
    }
  }
}

// ProgramInfo and CPI sections with their length fields; the 3D clip extension carries the
// same layouts.
void WriteProgramInfo(ByteWriter& w, const std::vector<ProgramSequence>& programs) {
  // Length fields nest here: each stream's coding_info is ended before the next stream begins, and
  // program_info last of all.
  LengthField program_info(w, 4);
  w.U8(0);
  // The count is a single byte, so 256 programs would be stored as 0 without this check.
  if (programs.size() > 0xff) throw FormatError("too many programs");
  w.U8(static_cast<uint8_t>(programs.size()));
  for (const auto& p : programs) {
    if (p.streams.size() > 0xff) throw FormatError("too many streams");
    w.U32(p.spn_program_sequence_start);
    w.U16(p.program_map_pid);
    w.U8(static_cast<uint8_t>(p.streams.size()));
    w.U8(p.num_groups);
    for (const auto& s : p.streams) {
      w.U16(s.pid);
      LengthField coding_info(w, 1);
      w.U8(s.attributes.coding_type);
      detail::WriteAttributesAfterCodingType(w, s.attributes, true);
      // An empty ISRC goes out as twelve '0' characters and is read back as those, not as an empty
      // string.
      w.Chars(s.isrc, 12, '0');
      coding_info.PadBodyTo(21);
      coding_info.End();
    }
  }
  program_info.End();
}

// Type 0 writes just a zero length. The EP map is written for type 1 alone; any other type gets
// its type bits and nothing more.
void WriteCpi(ByteWriter& w, uint8_t cpi_type, const std::vector<EpMapStream>& ep_map) {
  LengthField cpi(w, 4);
  if (cpi_type != 0) {
    w.Bits(0, 12);
    w.Bits(cpi_type, 4);
    if (cpi_type == 1) WriteEpMap(w, ep_map);
  }
  cpi.End();
}

}  // namespace

// The header holds absolute addresses for the sections except ClipInfo, which directly follows the
// header. Each section reader seeks to its own start, so the sections may lie in any order in the
// file.
ClipInfo ParseClipInfo(std::span<const uint8_t> data) {
  BitReader r(data);
  ClipInfo clip;
  clip.version = detail::ReadTypeAndVersion(r, "HDMV");
  r.Require(32, "clip info header");
  const uint32_t sequence_info_start = r.U32();
  const uint32_t program_info_start = r.U32();
  const uint32_t cpi_start = r.U32();
  const uint32_t clip_mark_start = r.U32();
  const uint32_t extension_start = r.U32();
  r.SkipBytes(12);
  ReadClipInfoSection(r, static_cast<uint32_t>(r.BytePos()), clip);
  ReadSequenceInfo(r, sequence_info_start, clip);
  ReadProgramInfo(r, program_info_start, clip);
  ReadCpi(r, cpi_start, clip);
  // Address 0 means no ClipMark. Otherwise the body is kept as raw bytes without its length field,
  // which SerializeClipInfo puts back.
  if (clip_mark_start != 0) {
    const uint64_t end = OpenSection32(r, clip_mark_start, "ClipMark");
    clip.clip_mark = r.RawBytes(end - r.BytePos());
  }
  clip.extension_data = detail::ReadExtensionBlock(r, extension_start, "clip info");
  return clip;
}

// Writes the sections in a fixed order and patches each one's address into the header just before
// it starts. PadTo4 runs after a section has ended, so what it adds is not counted in that
// section's length.
Bytes SerializeClipInfo(const ClipInfo& clip) {
  ByteWriter w;
  detail::WriteTypeAndVersion(w, "HDMV", clip.version);
  const size_t starts_pos = w.Pos();
  // Room for five addresses, patched at offsets 0, 4, 8, 12 and 16 from starts_pos. The 12 zero
  // bytes after them are those ParseClipInfo skips.
  w.Zeros(20);
  w.Zeros(12);

  LengthField clip_info(w, 4);
  w.U16(0);
  w.U8(clip.clip_stream_type);
  w.U8(clip.application_type);
  w.Bits(0, 31);
  w.Flag(false);  // ATC delta entries are not written
  w.U32(clip.ts_recording_rate);
  w.U32(clip.num_source_packets);
  w.Zeros(128);
  LengthField ts_type(w, 2);
  w.U8(clip.ts_type_validity);
  w.Chars(clip.ts_format_id, 4);
  // The validity byte and format id fill 5 bytes; zeros bring the block to 30.
  ts_type.PadBodyTo(30);
  ts_type.End();
  clip_info.End();
  detail::PadTo4(w);

  w.PatchU32(starts_pos, static_cast<uint32_t>(w.Pos()));
  LengthField sequence_info(w, 4);
  w.U8(0);
  if (clip.atc_sequences.size() > 0xff) throw FormatError("too many ATC sequences");
  w.U8(static_cast<uint8_t>(clip.atc_sequences.size()));
  for (const auto& atc : clip.atc_sequences) {
    if (atc.stc_sequences.size() > 0xff) throw FormatError("too many STC sequences");
    w.U32(atc.spn_atc_start);
    w.U8(static_cast<uint8_t>(atc.stc_sequences.size()));
    w.U8(atc.offset_stc_id);
    for (const auto& stc : atc.stc_sequences) {
      w.U16(stc.pcr_pid);
      w.U32(stc.spn_stc_start);
      w.U32(stc.presentation_start_time_45k);
      w.U32(stc.presentation_end_time_45k);
    }
  }
  sequence_info.End();
  detail::PadTo4(w);

  w.PatchU32(starts_pos + 4, static_cast<uint32_t>(w.Pos()));
  WriteProgramInfo(w, clip.programs);
  detail::PadTo4(w);

  w.PatchU32(starts_pos + 8, static_cast<uint32_t>(w.Pos()));
  WriteCpi(w, clip.cpi_type, clip.ep_map);
  detail::PadTo4(w);

  w.PatchU32(starts_pos + 12, static_cast<uint32_t>(w.Pos()));
  w.U32(static_cast<uint32_t>(clip.clip_mark.size()));
  w.Raw(clip.clip_mark);
  detail::PadTo4(w);

  // An empty extension block is still written: structures players accept carry one.
  w.PatchU32(starts_pos + 16, static_cast<uint32_t>(w.Pos()));
  if (clip.extension_data.empty()) {
    w.U32(0);
  } else {
    // Goes out as it stands: no length is added here, unlike for clip_mark above.
    w.Raw(clip.extension_data);
  }
  return std::move(w.bytes());
}

namespace detail {

// Fills a scratch ClipInfo so that the 3D extension shares the parser and its checks; only the
// programs are handed back.
std::vector<ProgramSequence> ReadProgramInfoAt(BitReader& r, uint32_t start) {
  ClipInfo clip;
  ReadProgramInfo(r, start, clip);
  return std::move(clip.programs);
}

// The CPI type is dropped, so a section without an EP map simply gives an empty list.
std::vector<EpMapStream> ReadCpiAt(BitReader& r, uint32_t start) {
  ClipInfo clip;
  ReadCpi(r, start, clip);
  return std::move(clip.ep_map);
}

void WriteProgramInfoSection(ByteWriter& w, const std::vector<ProgramSequence>& programs) {
  WriteProgramInfo(w, programs);
}

// Always writes type 1, so an empty list still gives an EP map, with a stream count of 0, rather
// than an empty section.
void WriteCpiSection(ByteWriter& w, const std::vector<EpMapStream>& ep_map) {
  WriteCpi(w, 1, ep_map);
}

}  // namespace detail
}  // namespace korvindel::bluray
