// *.mpls: AppInfoPlayList, PlayList (play items with their STN tables, sub paths),
// PlayListMark, optional extension data.
#include "tools/bluray/nav_common.h"
#include "tools/bluray/nav_files.h"

namespace korvindel::bluray {
namespace {

// Each section is read inside its own length; this opens one and checks the bytes are there.
uint64_t OpenSection(BitReader& r, unsigned length_bytes, const char* what) {
  // Two checks are needed, first for the length field itself and then for the body it announces.
  // The result is an absolute position: a one-byte length of 9 at offset 100 gives 101 + 9 = 110.
  // Only the file size is tested here, so callers compare nested sections with the outer end
  // themselves.
  r.Require(length_bytes, what);
  const uint64_t length = r.Bits(length_bytes * 8);
  r.Require(length, what);
  return r.BytePos() + length;
}

// Refuses a section whose fields ran past its end, then jumps to that end. The jump skips padding
// and trailing fields that were not read, and puts the reader back on a byte boundary after
// partial bit reads.
void CloseSection(BitReader& r, uint64_t end, const char* what) {
  if (r.overrun() || r.BytePos() > end) throw FormatError(std::string("overlong ") + what);
  r.Seek(end);
}

// Takes 5 + 4 + 1 = 10 bytes, the figure that the angle and clip loops test for before each call.
ClipRef ReadClipRef(BitReader& r) {
  ClipRef c;
  c.clip_name = r.Chars(5);
  c.codec_id = r.Chars(4);
  c.stc_id = r.U8();
  return c;
}

void WriteClipRef(ByteWriter& w, const ClipRef& c) {
  // The name field has a fixed width, so a name of another length is refused instead of being cut
  // or filled.
  if (c.clip_name.size() != 5) throw FormatError("clip name must be five characters");
  w.Chars(c.clip_name, 5);
  w.Chars(c.codec_id, 4);
  w.U8(c.stc_id);
}

// A list takes an even number of bytes: count, reserved byte, refs, and a filler when the count is
// odd. Three refs take 1 + 1 + 3 + 1 = 6 bytes. No section end is tested here; ReadStn does that
// after each stream.
std::vector<uint8_t> ReadRefs(BitReader& r) {
  const uint8_t count = r.U8();
  r.SkipBits(8);
  std::vector<uint8_t> refs;
  for (uint8_t i = 0; i < count; ++i) refs.push_back(r.U8());
  if (count % 2 != 0) r.SkipBits(8);
  return refs;
}

void WriteRefs(ByteWriter& w, const std::vector<uint8_t>& refs) {
  if (refs.size() > 0xff) throw FormatError("too many stream refs");
  w.U8(static_cast<uint8_t>(refs.size()));
  w.U8(0);
  for (uint8_t ref : refs) w.U8(ref);
  if (refs.size() % 2 != 0) w.U8(0);
}

// Tells which ref lists follow a stream's attributes: none for kPlain, one for kSecondaryAudio,
// two for kSecondaryVideo.
enum class StreamKind : uint8_t { kPlain, kSecondaryAudio, kSecondaryVideo };

StnStream ReadStnStream(BitReader& r, StreamKind kind) {
  StnStream s;
  uint64_t end = OpenSection(r, 1, "stream entry");
  s.entry.stream_type = r.U8();
  switch (s.entry.stream_type) {
    case 1:
      s.entry.pid = r.U16();
      break;
    case 2:
      s.entry.subpath_id = r.U8();
      s.entry.subclip_id = r.U8();
      s.entry.pid = r.U16();
      break;
    case 3:
    case 4:
      s.entry.subpath_id = r.U8();
      s.entry.pid = r.U16();
      break;
    // An unknown stream type leaves the ids at their defaults, and CloseSection steps over its
    // body, so the attributes are still read from the right place.
    default:
      break;
  }
  CloseSection(r, end, "stream entry");
  end = OpenSection(r, 1, "stream attributes");
  s.attributes.coding_type = r.U8();
  detail::ReadAttributesAfterCodingType(r, s.attributes, false);
  CloseSection(r, end, "stream attributes");
  // The ref lists lie outside both length-prefixed sections, so they are read only after the
  // attributes section has been closed.
  if (kind == StreamKind::kSecondaryAudio) {
    s.refs_a = ReadRefs(r);
  } else if (kind == StreamKind::kSecondaryVideo) {
    s.refs_a = ReadRefs(r);
    s.refs_b = ReadRefs(r);
  }
  return s;
}

void WriteStnStream(ByteWriter& w, const StnStream& s, StreamKind kind) {
  LengthField entry(w, 1);
  w.U8(s.entry.stream_type);
  switch (s.entry.stream_type) {
    case 1:
      w.U16(s.entry.pid);
      break;
    case 2:
      w.U8(s.entry.subpath_id);
      w.U8(s.entry.subclip_id);
      w.U16(s.entry.pid);
      break;
    case 3:
    case 4:
      w.U8(s.entry.subpath_id);
      w.U16(s.entry.pid);
      break;
    default:
      break;
  }
  // Entries get one body size whatever their type: type 1 uses 3 bytes, type 2 uses 5 and types 3
  // and 4 use 4, and the rest up to 9 is padding. ReadStnStream skips that padding by seeking to
  // the section end.
  entry.PadBodyTo(9);
  entry.End();
  LengthField attributes(w, 1);
  w.U8(s.attributes.coding_type);
  detail::WriteAttributesAfterCodingType(w, s.attributes, false);
  // One coding type byte plus the four bytes that WriteAttributesAfterCodingType produces.
  attributes.PadBodyTo(5);
  attributes.End();
  if (kind == StreamKind::kSecondaryAudio) {
    WriteRefs(w, s.refs_a);
  } else if (kind == StreamKind::kSecondaryVideo) {
    WriteRefs(w, s.refs_a);
    WriteRefs(w, s.refs_b);
  }
}

// Reads all counts first, then the streams in a fixed order. That order is not the order of the
// counts: the num_pip_pg count comes after the secondary ones, but its streams directly follow the
// ordinary PG streams.
StnTable ReadStn(BitReader& r) {
  const uint64_t end = OpenSection(r, 2, "STN table");
  r.SkipBits(16);
  const uint8_t num_video = r.U8();
  const uint8_t num_audio = r.U8();
  const uint8_t num_pg = r.U8();
  const uint8_t num_ig = r.U8();
  const uint8_t num_secondary_audio = r.U8();
  const uint8_t num_secondary_video = r.U8();
  const uint8_t num_pip_pg = r.U8();
  const uint8_t num_dv = r.U8();
  r.SkipBits(32);
  StnTable stn;
  stn.num_pip_pg = num_pip_pg;
  // Every stream takes at least two length bytes, so a count the section cannot hold is
  // refused before anything is read.
  const unsigned total = num_video + num_audio + num_pg + num_pip_pg + num_ig +
                         num_secondary_audio + num_secondary_video + num_dv;
  if (total * 2ull > end - r.BytePos()) throw FormatError("STN stream counts exceed its length");
  auto read_n = [&](std::vector<StnStream>& out, unsigned n, StreamKind kind) {
    for (unsigned i = 0; i < n; ++i) {
      out.push_back(ReadStnStream(r, kind));
      // A stream's own sections are checked only against the file, so this stops a stream that
      // crosses the end of the table before another one is read.
      if (r.BytePos() > end) throw FormatError("STN streams exceed its length");
    }
  };
  read_n(stn.video, num_video, StreamKind::kPlain);
  read_n(stn.audio, num_audio, StreamKind::kPlain);
  // Both PG groups share one list, with the PiP streams at its tail and stn.num_pip_pg marking how
  // many they are. Counts of 4 and 2 give six entries, the last two being PiP.
  read_n(stn.pg, num_pg + num_pip_pg, StreamKind::kPlain);
  read_n(stn.ig, num_ig, StreamKind::kPlain);
  read_n(stn.secondary_audio, num_secondary_audio, StreamKind::kSecondaryAudio);
  read_n(stn.secondary_video, num_secondary_video, StreamKind::kSecondaryVideo);
  read_n(stn.dolby_vision, num_dv, StreamKind::kPlain);
  CloseSection(r, end, "STN table");
  return stn;
}

// Throws where a plain cast would wrap: 256 entries would otherwise be written as a count of 0.
uint8_t Count8(size_t n, const char* what) {
  if (n > 0xff) throw FormatError(std::string("too many ") + what);
  return static_cast<uint8_t>(n);
}

void WriteStn(ByteWriter& w, const StnTable& stn) {
  // Protects the unsigned subtraction that yields the ordinary PG count below.
  if (stn.num_pip_pg > stn.pg.size()) throw FormatError("PiP PG count exceeds PG streams");
  LengthField length(w, 2);
  w.U16(0);
  w.U8(Count8(stn.video.size(), "video streams"));
  w.U8(Count8(stn.audio.size(), "audio streams"));
  w.U8(Count8(stn.pg.size() - stn.num_pip_pg, "PG streams"));
  w.U8(Count8(stn.ig.size(), "IG streams"));
  w.U8(Count8(stn.secondary_audio.size(), "secondary audio streams"));
  w.U8(Count8(stn.secondary_video.size(), "secondary video streams"));
  w.U8(stn.num_pip_pg);
  w.U8(Count8(stn.dolby_vision.size(), "DV streams"));
  w.U32(0);
  // The streams must follow in the order ReadStn takes them, because nothing in a stream entry
  // says which list it belongs to.
  for (const auto& s : stn.video) WriteStnStream(w, s, StreamKind::kPlain);
  for (const auto& s : stn.audio) WriteStnStream(w, s, StreamKind::kPlain);
  for (const auto& s : stn.pg) WriteStnStream(w, s, StreamKind::kPlain);
  for (const auto& s : stn.ig) WriteStnStream(w, s, StreamKind::kPlain);
  for (const auto& s : stn.secondary_audio) WriteStnStream(w, s, StreamKind::kSecondaryAudio);
  for (const auto& s : stn.secondary_video) WriteStnStream(w, s, StreamKind::kSecondaryVideo);
  for (const auto& s : stn.dolby_vision) WriteStnStream(w, s, StreamKind::kPlain);
  length.End();
}

PlayItem ReadPlayItem(BitReader& r) {
  const uint64_t end = OpenSection(r, 2, "play item");
  PlayItem item;
  item.clip.clip_name = r.Chars(5);
  item.clip.codec_id = r.Chars(4);
  r.SkipBits(11);
  item.is_multi_angle = r.Flag();
  item.connection_condition = static_cast<uint8_t>(r.Bits(4));
  item.clip.stc_id = r.U8();
  item.in_time_45k = r.U32();
  item.out_time_45k = r.U32();
  item.uo_mask = r.Bits(64);
  item.random_access_flag = r.Flag();
  r.SkipBits(7);
  item.still_mode = r.U8();
  item.still_time = r.U16();
  if (item.is_multi_angle) {
    const uint8_t num_angles = r.U8();
    r.SkipBits(6);
    item.is_different_audio = r.Flag();
    item.is_seamless_angle = r.Flag();
    // The count includes the main clip already read above, so the loop starts at 1. A count of 3
    // reads two more refs, and 0 or 1 reads none.
    for (unsigned i = 1; i < num_angles; ++i) {
      if (r.BytePos() + 10 > end) throw FormatError("angles exceed play item length");
      item.angles.push_back(ReadClipRef(r));
    }
  }
  if (r.BytePos() > end) throw FormatError("overlong play item");
  // The STN table is nested in the play item but carries its own length. Should it reach past the
  // item, the CloseSection below throws.
  item.stn = ReadStn(r);
  CloseSection(r, end, "play item");
  return item;
}

void WritePlayItem(ByteWriter& w, const PlayItem& item) {
  LengthField length(w, 2);
  if (item.clip.clip_name.size() != 5) throw FormatError("clip name must be five characters");
  w.Chars(item.clip.clip_name, 5);
  w.Chars(item.clip.codec_id, 4);
  w.Bits(0, 11);
  // Extra angles force the flag on even if the model left it off; otherwise they would be dropped
  // from the output.
  const bool multi_angle = item.is_multi_angle || !item.angles.empty();
  w.Flag(multi_angle);
  w.Bits(item.connection_condition, 4);
  w.U8(item.clip.stc_id);
  w.U32(item.in_time_45k);
  w.U32(item.out_time_45k);
  w.Bits(item.uo_mask, 64);
  w.Flag(item.random_access_flag);
  w.Bits(0, 7);
  w.U8(item.still_mode);
  // The time is kept only for still mode 1. A model with mode 0 and a time of 300 is written with
  // 0, so a parsed value can change on rewriting.
  w.U16(item.still_mode == 1 ? item.still_time : 0);
  if (multi_angle) {
    // Adds the main clip back into the count, which leaves room for at most 254 extra angles.
    w.U8(Count8(item.angles.size() + 1, "angles"));
    w.Bits(0, 6);
    w.Flag(item.is_different_audio);
    w.Flag(item.is_seamless_angle);
    for (const auto& angle : item.angles) WriteClipRef(w, angle);
  }
  WriteStn(w, item.stn);
  length.End();
}

SubPlayItem ReadSubPlayItem(BitReader& r) {
  const uint64_t end = OpenSection(r, 2, "sub play item");
  SubPlayItem item;
  item.clip.clip_name = r.Chars(5);
  item.clip.codec_id = r.Chars(4);
  // These 27 bits, the 4-bit connection condition and the multi-clip flag make up one 32-bit
  // group, so stc_id starts on a byte boundary.
  r.SkipBits(27);
  item.connection_condition = static_cast<uint8_t>(r.Bits(4));
  item.is_multi_clip = r.Flag();
  item.clip.stc_id = r.U8();
  item.in_time_45k = r.U32();
  item.out_time_45k = r.U32();
  item.sync_play_item_id = r.U16();
  item.sync_pts_45k = r.U32();
  if (item.is_multi_clip) {
    const uint8_t num_clips = r.U8();
    r.SkipBits(8);
    // Counts as the angles do: the first clip is included in num_clips but is stored in the fixed
    // part, so only the others are read here.
    for (unsigned i = 1; i < num_clips; ++i) {
      if (r.BytePos() + 10 > end) throw FormatError("clips exceed sub play item length");
      item.clips.push_back(ReadClipRef(r));
    }
  }
  CloseSection(r, end, "sub play item");
  return item;
}

void WriteSubPlayItem(ByteWriter& w, const SubPlayItem& item) {
  LengthField length(w, 2);
  if (item.clip.clip_name.size() != 5) throw FormatError("clip name must be five characters");
  w.Chars(item.clip.clip_name, 5);
  w.Chars(item.clip.codec_id, 4);
  w.Bits(0, 27);
  w.Bits(item.connection_condition, 4);
  // As with angles, a filled clip list switches the flag on, since the reader looks for the list
  // only when the flag is set.
  const bool multi_clip = item.is_multi_clip || !item.clips.empty();
  w.Flag(multi_clip);
  w.U8(item.clip.stc_id);
  w.U32(item.in_time_45k);
  w.U32(item.out_time_45k);
  w.U16(item.sync_play_item_id);
  w.U32(item.sync_pts_45k);
  if (multi_clip) {
    w.U8(Count8(item.clips.size() + 1, "clips"));
    w.U8(0);
    for (const auto& clip : item.clips) WriteClipRef(w, clip);
  }
  length.End();
}

SubPath ReadSubPath(BitReader& r) {
  const uint64_t end = OpenSection(r, 4, "sub path");
  SubPath path;
  r.SkipBits(8);
  path.type = r.U8();
  r.SkipBits(15);
  path.is_repeat = r.Flag();
  r.SkipBits(8);
  const uint8_t num_items = r.U8();
  for (unsigned i = 0; i < num_items; ++i) {
    path.items.push_back(ReadSubPlayItem(r));
    // Each item checks its length against the file alone, so its fit inside the sub path has to be
    // tested here.
    if (r.BytePos() > end) throw FormatError("sub play items exceed sub path length");
  }
  CloseSection(r, end, "sub path");
  return path;
}

void WriteSubPath(ByteWriter& w, const SubPath& path) {
  LengthField length(w, 4);
  w.U8(0);
  w.U8(path.type);
  w.Bits(0, 15);
  w.Flag(path.is_repeat);
  w.U8(0);
  w.U8(Count8(path.items.size(), "sub play items"));
  for (const auto& item : path.items) WriteSubPlayItem(w, item);
  length.End();
}

}  // namespace

// The header supplies offsets for PlayList, PlayListMark and the extension data, and the parser
// seeks to each of them. AppInfoPlayList has no offset and is read right after the 40 header
// bytes, so it must be handled before the first seek.
Playlist ParsePlaylist(std::span<const uint8_t> data) {
  BitReader r(data);
  Playlist pl;
  pl.version = detail::ReadTypeAndVersion(r, "MPLS");
  r.Require(32, "playlist header");
  const uint32_t playlist_start = r.U32();
  const uint32_t mark_start = r.U32();
  const uint32_t extension_start = r.U32();
  r.SkipBytes(20);

  uint64_t end = OpenSection(r, 4, "AppInfoPlayList");
  r.SkipBits(8);
  pl.playback_type = r.U8();
  pl.playback_count = r.U16();
  pl.uo_mask = r.Bits(64);
  pl.random_access_flag = r.Flag();
  pl.audio_mix_app_flag = r.Flag();
  pl.lossless_may_bypass_mixer = r.Flag();
  pl.mvc_base_view_r_flag = r.Flag();
  pl.sdr_conversion_notification_flag = r.Flag();
  CloseSection(r, end, "AppInfoPlayList");
  // The count is kept only for playback types 2 and 3. SerializePlaylist applies the same rule, so
  // a stray count is neither shown in the model nor written.
  if (pl.playback_type != 2 && pl.playback_type != 3) pl.playback_count = 0;

  r.Seek(playlist_start);
  end = OpenSection(r, 4, "PlayList");
  r.SkipBits(16);
  const uint16_t num_items = r.U16();
  const uint16_t num_sub_paths = r.U16();
  for (unsigned i = 0; i < num_items; ++i) {
    pl.items.push_back(ReadPlayItem(r));
    if (r.BytePos() > end) throw FormatError("play items exceed PlayList length");
  }
  for (unsigned i = 0; i < num_sub_paths; ++i) {
    pl.sub_paths.push_back(ReadSubPath(r));
    if (r.BytePos() > end) throw FormatError("sub paths exceed PlayList length");
  }
  CloseSection(r, end, "PlayList");

  r.Seek(mark_start);
  end = OpenSection(r, 4, "PlayListMark");
  const uint16_t num_marks = r.U16();
  // A mark is 1 + 1 + 2 + 4 + 2 + 4 = 14 bytes. Ten marks need 140 bytes after the count, so a
  // section length of at least 142.
  if (num_marks * 14ull > end - r.BytePos()) throw FormatError("mark count exceeds length");
  for (unsigned i = 0; i < num_marks; ++i) {
    PlaylistMark m;
    r.SkipBits(8);
    m.mark_type = r.U8();
    m.play_item_ref = r.U16();
    m.time_45k = r.U32();
    m.entry_es_pid = r.U16();
    m.duration_45k = r.U32();
    pl.marks.push_back(m);
  }
  CloseSection(r, end, "PlayListMark");

  pl.extension_data = detail::ReadExtensionBlock(r, extension_start, "playlist");
  return pl;
}

Bytes SerializePlaylist(const Playlist& pl) {
  ByteWriter w;
  detail::WriteTypeAndVersion(w, "MPLS", pl.version);
  const size_t playlist_start_pos = w.Pos();
  w.U32(0);
  const size_t mark_start_pos = w.Pos();
  w.U32(0);
  const size_t extension_start_pos = w.Pos();
  w.U32(0);
  w.Zeros(20);

  LengthField app_info(w, 4);
  w.U8(0);
  w.U8(pl.playback_type);
  w.U16(pl.playback_type == 2 || pl.playback_type == 3 ? pl.playback_count : 0);
  w.Bits(pl.uo_mask, 64);
  w.Flag(pl.random_access_flag);
  w.Flag(pl.audio_mix_app_flag);
  w.Flag(pl.lossless_may_bypass_mixer);
  w.Flag(pl.mvc_base_view_r_flag);
  w.Flag(pl.sdr_conversion_notification_flag);
  // Together with the five flags this completes 16 bits, so the section ends on a whole byte.
  w.Bits(0, 11);
  app_info.End();

  // The three counts are stored in 16 bits each; testing them here keeps the casts below from
  // losing high bits.
  if (pl.items.size() > 0xffff || pl.sub_paths.size() > 0xffff || pl.marks.size() > 0xffff) {
    throw FormatError("playlist too large");
  }
  // The offset names the section's length field, because ParsePlaylist seeks there and then calls
  // OpenSection.
  w.PatchU32(playlist_start_pos, static_cast<uint32_t>(w.Pos()));
  LengthField playlist(w, 4);
  w.U16(0);
  w.U16(static_cast<uint16_t>(pl.items.size()));
  w.U16(static_cast<uint16_t>(pl.sub_paths.size()));
  for (const auto& item : pl.items) WritePlayItem(w, item);
  for (const auto& path : pl.sub_paths) WriteSubPath(w, path);
  playlist.End();

  w.PatchU32(mark_start_pos, static_cast<uint32_t>(w.Pos()));
  LengthField marks(w, 4);
  w.U16(static_cast<uint16_t>(pl.marks.size()));
  for (const auto& m : pl.marks) {
    w.U8(0);
    w.U8(m.mark_type);
    w.U16(m.play_item_ref);
    w.U32(m.time_45k);
    w.U16(m.entry_es_pid);
    w.U32(m.duration_45k);
  }
  marks.End();

  if (!pl.extension_data.empty()) {
    w.PatchU32(extension_start_pos, static_cast<uint32_t>(w.Pos()));
    w.Raw(pl.extension_data);
  }
  return std::move(w.bytes());
}

namespace detail {

// The functions in the unnamed namespace cannot be linked from other source files; these wrappers
// make them reachable through nav_common.h.
SubPath ReadSubPathSection(BitReader& r) {
  return ReadSubPath(r);
}
void WriteSubPathSection(ByteWriter& w, const SubPath& path) {
  WriteSubPath(w, path);
}
// Uses the plain kind, so ref lists are not read here, nor written by the counterpart below; a
// caller whose streams have them must handle them itself.
StnStream ReadStreamEntryAndAttributes(BitReader& r) {
  return ReadStnStream(r, StreamKind::kPlain);
}
void WriteStreamEntryAndAttributes(ByteWriter& w, const StnStream& s) {
  WriteStnStream(w, s, StreamKind::kPlain);
}

}  // namespace detail
}  // namespace korvindel::bluray
