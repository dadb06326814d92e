// MovieObject.bdmv: the HDMV navigation programs the index refers to.
#include "tools/bluray/nav_common.h"
#include "tools/bluray/nav_files.h"

namespace korvindel::bluray {

MovieObjectFile ParseMovieObjects(std::span<const uint8_t> data) {
  BitReader r(data);
  MovieObjectFile file;
  file.version = detail::ReadTypeAndVersion(r, "MOBJ");
  r.Require(32, "MovieObject header");
  const uint32_t extension_start = r.U32();
  r.SkipBytes(28);

  r.Require(4, "MovieObjects");
  const uint32_t length = r.U32();
  r.Require(length, "MovieObjects");
  // Four reserved bytes and the 16-bit object count come before the first object.
  if (length < 6) throw FormatError("MovieObjects too short");
  // Absolute end of the section, taken right after the length field. The loop measures each object
  // against it, so a wrong count cannot run on into extension data that follows.
  const uint64_t end = r.BytePos() + length;
  r.SkipBits(32);
  const uint16_t num_objects = r.U16();
  for (uint16_t i = 0; i < num_objects; ++i) {
    if (r.BytePos() + 4 > end) throw FormatError("movie object count exceeds length");
    MovieObject o;
    o.resume_intention_flag = r.Flag();
    o.menu_call_mask = r.Flag();
    o.title_search_mask = r.Flag();
    r.SkipBits(13);
    const uint16_t num_commands = r.U16();
    // Checked before the resize, so a false count is refused before memory is set aside for it.
    // The 12 is the byte size of one command and has to match what the inner loop reads; 100
    // commands need 1200 bytes left in the section.
    if (r.BytePos() + 12ull * num_commands > end) throw FormatError("command count exceeds length");
    o.commands.resize(num_commands);
    for (auto& command : o.commands) {
      for (auto& byte : command) byte = r.U8();
    }
    file.objects.push_back(std::move(o));
  }
  r.CheckNoOverrun("MovieObjects");
  // The block is located by its own offset, so unused bytes after the last object are skipped.
  file.extension_data = detail::ReadExtensionBlock(r, extension_start, "MovieObject.bdmv");
  return file;
}

Bytes SerializeMovieObjects(const MovieObjectFile& file) {
  ByteWriter w;
  detail::WriteTypeAndVersion(w, "MOBJ", file.version);
  const size_t extension_start_pos = w.Pos();
  w.U32(0);
  w.Zeros(28);
  if (file.objects.size() > 0xffff) throw FormatError("too many movie objects");
  LengthField objects(w, 4);
  w.U32(0);
  w.U16(static_cast<uint16_t>(file.objects.size()));
  for (const auto& o : file.objects) {
    // Throwing halfway through is harmless to the caller, because the partial output lives only in
    // the local writer.
    if (o.commands.size() > 0xffff) throw FormatError("too many navigation commands");
    w.Flag(o.resume_intention_flag);
    w.Flag(o.menu_call_mask);
    w.Flag(o.title_search_mask);
    // Fills the three flags up to 16 bits so that the command count starts on a byte boundary,
    // matching the 13 bits the parser skips.
    w.Bits(0, 13);
    w.U16(static_cast<uint16_t>(o.commands.size()));
    for (const auto& command : o.commands) w.Raw(command);
  }
  objects.End();
  if (!file.extension_data.empty()) {
    w.PatchU32(extension_start_pos, static_cast<uint32_t>(w.Pos()));
    w.Raw(file.extension_data);
  }
  return std::move(w.bytes());
}

}  // namespace korvindel::bluray
