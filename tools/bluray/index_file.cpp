// index.bdmv: AppInfoBDMV, then Indexes (first playback, top menu, titles), then optional
// extension data.
#include "tools/bluray/nav_common.h"
#include "tools/bluray/nav_files.h"

namespace korvindel::bluray {
namespace {

// Size of one ReadObject/WriteObject record: 32 bits of type and access, 16 bits of playback type,
// then 48 bits that hold either a name or an id. ParseIndex uses it to check the title count, so
// it must change together with those two functions.
constexpr size_t kObjectBytes = 12;

IndexObject ReadObject(BitReader& r, bool is_title) {
  IndexObject o;
  o.object_type = static_cast<uint8_t>(r.Bits(2));
  if (is_title) {
    o.access_type = static_cast<uint8_t>(r.Bits(2));
    r.SkipBits(28);
  } else {
    r.SkipBits(30);
  }
  o.playback_type = static_cast<uint8_t>(r.Bits(2));
  r.SkipBits(14);
  // Type 2 stores a five-character name and one reserved byte; other types store a 16-bit id and
  // four reserved bytes. Both branches use six bytes, so the next object starts at the same place
  // either way.
  if (o.object_type == 2) {
    o.bdj_name = r.Chars(5);
    r.SkipBits(8);
  } else {
    o.id_ref = r.U16();
    r.SkipBits(32);
  }
  return o;
}

void WriteObject(ByteWriter& w, const IndexObject& o, bool is_title) {
  w.Bits(o.object_type, 2);
  if (is_title) {
    w.Bits(o.access_type, 2);
    w.Bits(0, 28);
  } else {
    w.Bits(0, 30);
  }
  w.Bits(o.playback_type, 2);
  w.Bits(0, 14);
  if (o.object_type == 2) {
    w.Chars(o.bdj_name, 5, '0');
    w.U8(0);
  } else {
    w.U16(o.id_ref);
    w.U32(0);
  }
}

}  // namespace

IndexFile ParseIndex(std::span<const uint8_t> data) {
  BitReader r(data);
  IndexFile index;
  index.version = detail::ReadTypeAndVersion(r, "INDX");
  r.Require(32, "index header");
  const uint32_t indexes_start = r.U32();
  const uint32_t extension_start = r.U32();
  r.SkipBytes(24);

  r.Require(4, "AppInfoBDMV");
  const uint32_t app_info_length = r.U32();
  r.Require(app_info_length, "AppInfoBDMV");
  index.app_info = r.RawBytes(app_info_length);

  // Indexes is found through its header offset, not by reading on from AppInfoBDMV, so a gap
  // between the two sections does no harm.
  r.Seek(indexes_start);
  r.Require(4, "Indexes");
  const uint32_t indexes_length = r.U32();
  r.Require(indexes_length, "Indexes");
  // Two fixed objects plus the 16-bit title count need 26 bytes. This check must come before the
  // title check below, whose unsigned subtraction would wrap for a shorter length. With 3 titles,
  // for example, indexes_length has to be at least 26 + 36 = 62.
  if (indexes_length < 2 * kObjectBytes + 2) throw FormatError("Indexes too short");
  index.first_playback = ReadObject(r, false);
  index.top_menu = ReadObject(r, false);
  const uint16_t num_titles = r.U16();
  if (static_cast<uint64_t>(num_titles) * kObjectBytes > indexes_length - 2 * kObjectBytes - 2) {
    throw FormatError("title count exceeds Indexes length");
  }
  for (uint16_t i = 0; i < num_titles; ++i) index.titles.push_back(ReadObject(r, true));
  r.CheckNoOverrun("Indexes");

  index.extension_data = detail::ReadExtensionBlock(r, extension_start, "index.bdmv");
  return index;
}

Bytes SerializeIndex(const IndexFile& index) {
  ByteWriter w;
  detail::WriteTypeAndVersion(w, "INDX", index.version);
  const size_t indexes_start_pos = w.Pos();
  w.U32(0);
  const size_t extension_start_pos = w.Pos();
  w.U32(0);
  w.Zeros(24);

  w.U32(static_cast<uint32_t>(index.app_info.size()));
  w.Raw(index.app_info);

  if (index.titles.size() > 0xffff) throw FormatError("too many titles");
  // The offset is known only now that AppInfoBDMV has been written. It points at the section's
  // length field, which is where ParseIndex starts reading.
  w.PatchU32(indexes_start_pos, static_cast<uint32_t>(w.Pos()));
  LengthField indexes(w, 4);
  WriteObject(w, index.first_playback, false);
  WriteObject(w, index.top_menu, false);
  w.U16(static_cast<uint16_t>(index.titles.size()));
  for (const auto& title : index.titles) WriteObject(w, title, true);
  indexes.End();

  // Without extension data the header offset stays 0, which ReadExtensionBlock takes to mean that
  // there is none.
  if (!index.extension_data.empty()) {
    w.PatchU32(extension_start_pos, static_cast<uint32_t>(w.Pos()));
    w.Raw(index.extension_data);
  }
  return std::move(w.bytes());
}

}  // namespace korvindel::bluray
