/*
 * Converts the stereoscopic data of clips and playlists between typed structures and raw extension
 * blocks. Parsing splits a block into entries by ID pair, decodes the kinds it knows and skips the
 * others; serializing builds one buffer per non-empty part and packs the buffers into a block.
 * Readers and writers share one field order, so a change to one side needs the same change on the
 * other. The tables per play item don't hold their own entry counts, so reading them also needs
 * the playlist's stream tables.
 */
#include "tools/bluray/stereo_extensions.h"

#include "tools/bluray/nav_common.h"

namespace korvindel::bluray {
namespace {

constexpr size_t kBlockHeader = 12;  // length, data_block_start_address, reserved, count
constexpr size_t kEntryHeader = 12;  // id1, id2, start, length

void PadTo4From(ByteWriter& w, size_t start) {
  while ((w.Pos() - start) % 4 != 0) w.U8(0);
}

// The length byte fixes where the entry ends, whatever its type. A type not listed here keeps the
// default IDs, and its body is skipped.
StreamEntry ReadStreamEntry(BitReader& r) {
  r.Require(1, "stream entry");
  const uint8_t length = r.U8();
  const uint64_t end = r.BytePos() + length;
  r.Require(length, "stream entry");
  StreamEntry e;
  e.stream_type = r.U8();
  if (e.stream_type == 1) {
    e.pid = r.U16();
  } else if (e.stream_type == 2) {
    e.subpath_id = r.U8();
    e.subclip_id = r.U8();
    e.pid = r.U16();
  } else if (e.stream_type == 3 || e.stream_type == 4) {
    e.subpath_id = r.U8();
    e.pid = r.U16();
  }
  // The fields may not run past the stated length: type 1 uses 3 bytes, so a length of 2 fails. A
  // longer body is accepted and the seek passes over the rest.
  if (r.BytePos() > end) throw FormatError("overlong stream entry");
  r.Seek(end);
  return e;
}

void WriteStreamEntry(ByteWriter& w, const StreamEntry& e) {
  LengthField length(w, 1);
  w.U8(e.stream_type);
  if (e.stream_type == 1) {
    w.U16(e.pid);
  } else if (e.stream_type == 2) {
    w.U8(e.subpath_id);
    w.U8(e.subclip_id);
    w.U16(e.pid);
  } else if (e.stream_type == 3 || e.stream_type == 4) {
    w.U8(e.subpath_id);
    w.U16(e.pid);
  }
  // Type 1 fills 3 bytes and type 2 fills 5, so entries would differ in size without the padding.
  length.PadBodyTo(9);
  length.End();
}

StnTableSs ReadStnTableSs(BitReader& r, const StnTable& stn) {
  r.Require(2, "STN_table_SS");
  const uint16_t length = r.U16();
  r.Require(length, "STN_table_SS");
  const uint64_t end = r.BytePos() + length;
  StnTableSs ss;
  ss.fixed_offset_during_popup = r.Flag();
  r.SkipBits(15);
  // The loop also stops at the end of the table, so a shorter table gives fewer entries rather
  // than an error.
  for (size_t i = 0; i < stn.video.size() && r.BytePos() < end; ++i) {
    StnSsVideo v;
    v.stream = detail::ReadStreamEntryAndAttributes(r);
    r.SkipBits(10);
    v.number_of_offset_sequences = static_cast<uint8_t>(r.Bits(6));
    ss.video.push_back(v);
    if (r.BytePos() > end) throw FormatError("STN_table_SS video entries exceed its length");
  }
  // The subtraction is capped so that it can't wrap: 5 streams with num_pip_pg 2 leave 3, and 1
  // stream with num_pip_pg 2 leaves 0.
  const size_t num_pg = stn.pg.size() - std::min<size_t>(stn.pg.size(), stn.num_pip_pg);
  for (size_t i = 0; i < num_pg && r.BytePos() < end; ++i) {
    StnSsGraphics g;
    g.offset_sequence_id = r.U8();
    r.SkipBits(4);
    g.dialog_region_offset_valid = r.Flag();
    g.is_ss = r.Flag();
    const bool top_as = r.Flag();
    const bool bottom_as = r.Flag();
    if (g.is_ss) {
      g.left = ReadStreamEntry(r);
      g.right = ReadStreamEntry(r);
      r.SkipBits(8);
      g.ss_offset_sequence_id = r.U8();
    }
    // Subtitles placed in the top / bottom band of an active-space frame: kept out of the model.
    for (int band = 0; band < int{top_as} + int{bottom_as}; ++band) {
      // The result is dropped, but the read has to stay: it moves the reader past the band's bytes
      // to the next graphics entry.
      ReadStreamEntry(r);
      r.SkipBits(16);
    }
    ss.pg.push_back(g);
    if (r.BytePos() > end) throw FormatError("STN_table_SS graphics entries exceed its length");
  }
  if (r.overrun()) throw FormatError("truncated STN_table_SS");
  // Moves past padding and unread fields, so the next play item's table is read from its first
  // byte.
  r.Seek(end);
  return ss;
}

void WriteStnTableSs(ByteWriter& w, const StnTableSs& ss) {
  LengthField length(w, 2);
  const size_t start = w.Pos();
  w.Flag(ss.fixed_offset_during_popup);
  w.Bits(0, 15);
  for (const auto& v : ss.video) {
    detail::WriteStreamEntryAndAttributes(w, v.stream);
    w.Bits(0, 10);
    w.Bits(v.number_of_offset_sequences, 6);
  }
  for (const auto& g : ss.pg) {
    w.U8(g.offset_sequence_id);
    w.Bits(0, 4);
    w.Flag(g.dialog_region_offset_valid);
    w.Flag(g.is_ss);
    // For each of these two flags that is set, the reader expects a stream entry and 16 more bits.
    // None are written, so both must stay false.
    w.Flag(false);
    w.Flag(false);
    if (g.is_ss) {
      WriteStreamEntry(w, g.left);
      WriteStreamEntry(w, g.right);
      w.U8(0);
      w.U8(g.ss_offset_sequence_id);
    }
  }
  // start lies just after the 2-byte length field, so counting from start - 2 aligns the table
  // together with that field. The zeros go in before End so that the length covers them.
  PadTo4From(w, start - 2);
  length.End();
}

}  // namespace

std::vector<ExtensionEntry> ParseExtensionEntries(std::span<const uint8_t> block) {
  std::vector<ExtensionEntry> entries;
  if (block.empty()) return entries;
  BitReader r(block);
  r.Require(4, "extension data");
  const uint32_t length = r.U32();
  if (length == 0) return entries;
  // The length doesn't count its own 4 bytes, so it can be at most the block size less 4 and must
  // cover the other 8 header bytes.
  if (length > block.size() - 4 || length < kBlockHeader - 4) {
    throw FormatError("extension data length exceeds the block");
  }
  r.SkipBits(32 + 24);
  const uint8_t count = r.U8();
  if (kBlockHeader + count * kEntryHeader > block.size()) {
    throw FormatError("extension entries exceed the block");
  }
  for (unsigned i = 0; i < count; ++i) {
    ExtensionEntry e;
    e.id1 = r.U16();
    e.id2 = r.U16();
    const uint64_t start = r.U32();
    const uint64_t size = r.U32();
    // Offsets count from the first byte of the block, length field included. Both values are held
    // in 64 bits, so the sum of two 32-bit fields can't wrap and slip past the check.
    if (start + size > block.size()) throw FormatError("extension entry outside its block");
    e.data.assign(block.begin() + static_cast<std::ptrdiff_t>(start),
                  block.begin() + static_cast<std::ptrdiff_t>(start + size));
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<uint8_t> SerializeExtensionEntries(const std::vector<ExtensionEntry>& entries) {
  if (entries.empty()) return {};
  if (entries.size() > 0xff) throw FormatError("too many extension entries");
  ByteWriter w;
  w.U32(0);
  const size_t data_start = kBlockHeader + entries.size() * kEntryHeader;
  w.U32(static_cast<uint32_t>(data_start));
  w.Bits(0, 24);
  w.U8(static_cast<uint8_t>(entries.size()));
  size_t at = data_start;
  for (const auto& e : entries) {
    w.U16(e.id1);
    w.U16(e.id2);
    w.U32(static_cast<uint32_t>(at));
    w.U32(static_cast<uint32_t>(e.data.size()));
    // This rounding must agree with the padding in the loop below, or later entries would point at
    // the wrong bytes. With two entries the data starts at 12 + 2 * 12 = 36; if the first holds 5
    // bytes, the second starts at 44.
    at += (e.data.size() + 3) / 4 * 4;
  }
  for (const auto& e : entries) {
    w.Raw(e.data);
    PadTo4From(w, 0);
  }
  w.PatchU32(0, static_cast<uint32_t>(w.Pos() - 4));
  return std::move(w.bytes());
}

ClipStereo ParseClipStereo(const ClipInfo& clip) {
  ClipStereo stereo;
  for (const auto& e : ParseExtensionEntries(clip.extension_data)) {
    if (e.id1 != extension_id::kClip3d) continue;
    BitReader r(e.data);
    if (e.id2 == extension_id::kExtentStartPoint) {
      r.Require(8, "extent start points");
      r.SkipBits(32);
      const uint32_t count = r.U32();
      // Checked before the loop so that a damaged count can't grow the vector beyond what the data
      // holds.
      if (count > r.BytesLeft() / 4) throw FormatError("extent start point count exceeds data");
      for (uint32_t i = 0; i < count; ++i) stereo.extent_start_points.push_back(r.U32());
    } else if (e.id2 == extension_id::kProgramInfoSs) {
      stereo.programs_ss = detail::ReadProgramInfoAt(r, 0);
    } else if (e.id2 == extension_id::kCpiSs) {
      stereo.ep_map_ss = detail::ReadCpiAt(r, 0);
    }
  }
  return stereo;
}

// An empty list gets no entry, and with all three lists empty the block is empty too.
std::vector<uint8_t> SerializeClipStereo(const ClipStereo& stereo) {
  std::vector<ExtensionEntry> entries;
  if (!stereo.extent_start_points.empty()) {
    ByteWriter w;
    LengthField length(w, 4);
    w.U32(static_cast<uint32_t>(stereo.extent_start_points.size()));
    for (uint32_t spn : stereo.extent_start_points) w.U32(spn);
    length.End();
    entries.push_back({extension_id::kClip3d, extension_id::kExtentStartPoint, w.bytes()});
  }
  if (!stereo.programs_ss.empty()) {
    ByteWriter w;
    detail::WriteProgramInfoSection(w, stereo.programs_ss);
    entries.push_back({extension_id::kClip3d, extension_id::kProgramInfoSs, w.bytes()});
  }
  if (!stereo.ep_map_ss.empty()) {
    ByteWriter w;
    detail::WriteCpiSection(w, stereo.ep_map_ss);
    entries.push_back({extension_id::kClip3d, extension_id::kCpiSs, w.bytes()});
  }
  return SerializeExtensionEntries(entries);
}

PlaylistStereo ParsePlaylistStereo(const Playlist& playlist) {
  PlaylistStereo stereo;
  for (const auto& e : ParseExtensionEntries(playlist.extension_data)) {
    if (e.id1 != extension_id::kPlaylist3d) continue;
    BitReader r(e.data);
    if (e.id2 == extension_id::kStnTableSs) {
      // The tables follow one another in play item order without an index, so each must be decoded
      // with the stream table of its own item. Running out of data ends the loop, which can leave
      // fewer tables than items.
      for (const auto& item : playlist.items) {
        if (r.BytesLeft() < 2) break;
        stereo.stn_ss.push_back(ReadStnTableSs(r, item.stn));
      }
    } else if (e.id2 == extension_id::kSubPathEntries) {
      r.Require(6, "sub path entries");
      const uint32_t length = r.U32();
      r.Require(length, "sub path entries");
      const uint16_t count = r.U16();
      // A count that leaves fewer than 4 bytes for each sub path is rejected before the first one
      // is read.
      if (count * 4ull > r.BytesLeft()) throw FormatError("sub path count exceeds its data");
      for (unsigned i = 0; i < count; ++i)
        stereo.sub_paths.push_back(detail::ReadSubPathSection(r));
      if (r.overrun()) throw FormatError("truncated sub path entries");
    }
  }
  return stereo;
}

std::vector<uint8_t> SerializePlaylistStereo(const PlaylistStereo& stereo) {
  std::vector<ExtensionEntry> entries;
  if (!stereo.stn_ss.empty()) {
    ByteWriter w;
    for (const auto& ss : stereo.stn_ss) WriteStnTableSs(w, ss);
    entries.push_back({extension_id::kPlaylist3d, extension_id::kStnTableSs, w.bytes()});
  }
  if (!stereo.sub_paths.empty()) {
    if (stereo.sub_paths.size() > 0xffff) throw FormatError("too many sub paths");
    ByteWriter w;
    LengthField length(w, 4);
    w.U16(static_cast<uint16_t>(stereo.sub_paths.size()));
    for (const auto& path : stereo.sub_paths) detail::WriteSubPathSection(w, path);
    PadTo4From(w, 0);
    length.End();
    entries.push_back({extension_id::kPlaylist3d, extension_id::kSubPathEntries, w.bytes()});
  }
  return SerializeExtensionEntries(entries);
}

}  // namespace korvindel::bluray
