// The parts of a 3D (stereoscopic) title that live in the extension data of the playlist and
// the clip information files. 2D players skip extension data, so a 3D disc stays playable in
// 2D; 3D players find the dependent view's clip, its stream and the interleaving here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/bluray/bdmv_model.h"

namespace korvindel::bluray {

// One entry of an ExtensionData block: its two IDs and its data.
struct ExtensionEntry {
  uint16_t id1 = 0;
  uint16_t id2 = 0;
  std::vector<uint8_t> data;
};

// IDs of the 3D entries.
namespace extension_id {
// Playlist: STN_table_SS (dependent-view stream and 3D graphics entries per play item) and the
// SubPath entries extension (the sub path of the dependent view, hidden from 2D players).
inline constexpr uint16_t kPlaylist3d = 0x0002, kStnTableSs = 0x0001, kSubPathEntries = 0x0002;
// Clip: where the extents of the interleaved file start, and the base clip's view of the
// dependent stream (ProgramInfo_SS, CPI_SS).
inline constexpr uint16_t kClip3d = 0x0002, kExtentStartPoint = 0x0004, kProgramInfoSs = 0x0005,
                          kCpiSs = 0x0006;
}  // namespace extension_id

// Entries of an ExtensionData block as the models keep it (from its length field on); an
// empty block gives no entries. FormatError when an entry lies outside the block.
std::vector<ExtensionEntry> ParseExtensionEntries(std::span<const uint8_t> block);
// The block for the entries (entry data padded to 4 bytes); empty when there are none.
std::vector<uint8_t> SerializeExtensionEntries(const std::vector<ExtensionEntry>& entries);

// ---- clip ----------------------------------------------------------------------------------

struct ClipStereo {
  // First source packet of each extent of this clip in the interleaved (.ssif) file.
  std::vector<uint32_t> extent_start_points;
  // Base clip only: the dependent view's stream (ProgramInfo_SS) and its EP map (CPI_SS,
  // packet numbers of the dependent clip).
  std::vector<ProgramSequence> programs_ss;
  std::vector<EpMapStream> ep_map_ss;
};

ClipStereo ParseClipStereo(const ClipInfo& clip);
// The whole ExtensionData block for ClipInfo::extension_data.
std::vector<uint8_t> SerializeClipStereo(const ClipStereo& stereo);

// ---- playlist ------------------------------------------------------------------------------

struct StnSsVideo {
  StnStream stream;  // the dependent view: entry (usually type 2, via a sub path) + attributes
  uint8_t number_of_offset_sequences = 0;  // graphics offset sequences the view's stream carries
};

struct StnSsGraphics {
  uint8_t offset_sequence_id = 0xff;  // offset sequence of the 1-plane (plane + offset) mode
  bool dialog_region_offset_valid = false;
  bool is_ss = false;  // 2-plane stereoscopic graphics: left and right streams
  StreamEntry left;
  StreamEntry right;
  uint8_t ss_offset_sequence_id = 0xff;
};

// STN_table_SS of one play item: one video entry per primary video stream, one graphics entry
// per PG / text subtitle stream of the play item's STN table.
struct StnTableSs {
  bool fixed_offset_during_popup = false;
  std::vector<StnSsVideo> video;
  std::vector<StnSsGraphics> pg;
};

struct PlaylistStereo {
  std::vector<StnTableSs> stn_ss;  // one per play item; empty when the playlist has none
  std::vector<SubPath> sub_paths;  // SubPath entries extension (type 8: the dependent view)
};

inline constexpr uint8_t kSubPathDependentView = 8;  // out-of-mux MVC dependent view

// The STN_table_SS entries are read as far as the play items' STN tables count them.
PlaylistStereo ParsePlaylistStereo(const Playlist& playlist);
std::vector<uint8_t> SerializePlaylistStereo(const PlaylistStereo& stereo);

}  // namespace korvindel::bluray
