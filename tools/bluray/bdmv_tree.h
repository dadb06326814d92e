// Building a whole BDMV structure from what a muxer knows about its clips, and writing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/bluray/bdmv_model.h"

namespace korvindel::bluray {

// One elementary stream of a muxed clip.
struct MuxedStream {
  uint16_t pid = 0;
  StreamAttributes attributes;  // coding type, format/rate (or language) as they go on disc
  // 3D titles: a PG stream's graphics offset sequence (0xff: none, screen depth); an MVC
  // stream's number of offset sequences.
  uint8_t offset_sequence_id = 0xff;
  uint8_t offset_sequences = 0;
};

// What the muxer knows once a clip (one .m2ts) is complete.
struct MuxedClip {
  std::string clip_name = "00000";   // five digits: STREAM/<name>.m2ts, CLIPINF/<name>.clpi
  std::vector<MuxedStream> streams;  // in PMT order: video first, then audio, then subtitles
  uint16_t pmt_pid = 0x0100;
  uint16_t pcr_pid = 0x1001;
  uint16_t ep_map_pid = 0x1011;          // the video PID the EP map indexes
  std::vector<EpEntry> ep_entries;       // one per I frame, in stream order
  uint32_t num_source_packets = 0;       // 192-byte packets in the .m2ts
  uint32_t ts_recording_rate = 6000000;  // bytes per second
  uint64_t start_pts_90k = 0;            // first presentation time of the clip
  uint64_t end_pts_90k = 0;              // end of the last frame's presentation
  // 3D: first source packet of each extent of this clip in the interleaved .ssif file.
  std::vector<uint32_t> extent_start_points;
};

// A title: its clips played in order, and its chapter starts.
struct MuxedTitle {
  DiscMode mode = DiscMode::kInvalid;
  std::vector<MuxedClip> clips;
  // Chapter starts on the title's time line in 90 kHz ticks from its start; a chapter at 0 is
  // added when missing, so there is always at least one mark.
  std::vector<uint64_t> chapter_starts_90k;
  bool mvc_base_view_r_flag = false;  // base view is the right eye
  // A 3D title (an MVC stream beside the base view): the index tells players to start in 3D.
  bool stereoscopic = false;
  // 3D with the dependent view in clips of its own: one per entry of `clips`, each holding the
  // MVC stream (its EP map indexes the anchor pictures). The playlist then gets the dependent
  // view's sub path and STN_table_SS, and each base clip its ProgramInfo_SS and CPI_SS.
  std::vector<MuxedClip> dependent_clips;
};

// The navigation files of a structure with one title (playlist 00000).
struct BdmvNavigation {
  DiscMode mode = DiscMode::kInvalid;
  IndexFile index;
  MovieObjectFile movie_objects;
  Playlist playlist;
  std::vector<ClipInfo> clips;  // in the order of the play items
  // 3D: the dependent-view clips, in the order of the items of the playlist's dependent-view
  // sub path (see stereo_extensions.h), which names them.
  std::vector<ClipInfo> dependent_clips;
};

ClipInfo BuildClipInfo(DiscMode mode, const MuxedClip& clip);
Playlist BuildPlaylist(const MuxedTitle& title);
IndexFile BuildIndex(DiscMode mode, bool stereoscopic = false);
// The standard movie objects: object 0 plays playlist 00000 as title 1, objects 1 and 2 serve
// first play and the top menu by starting title 1.
MovieObjectFile BuildMovieObjects(DiscMode mode);
BdmvNavigation BuildNavigation(const MuxedTitle& title);

// The five-digit clip names of the playlist's dependent-view sub path (3D), empty for 2D.
std::vector<std::string> DependentViewClipNames(const Playlist& playlist);

// Writes root/BDMV/{index.bdmv, MovieObject.bdmv, PLAYLIST/00000.mpls, CLIPINF/<clip>.clpi,
// STREAM/, AUXDATA/, BACKUP/...} and root/CERTIFICATE/BACKUP/; Blu-ray mode adds META, BDJO,
// JAR and BACKUP/{BDJO, JAR}. Existing .m2ts files in STREAM are left alone (the muxer writes
// them). Throws FormatError for a model that cannot be written, std::filesystem_error for
// I/O failures.
void WriteBdmvTree(const std::filesystem::path& root, const BdmvNavigation& navigation);

// Creates the folder skeleton only (so a muxer can write STREAM/<clip>.m2ts first).
void CreateBdmvFolders(const std::filesystem::path& root, DiscMode mode);

// Reads the navigation of root/BDMV (with BACKUP fallback per file): index, movie objects,
// playlist 00000 and the clips its play items name; for a 3D playlist also the dependent-view
// clips (left empty when its 3D extension or those clips cannot be read: the 2D title stays
// usable).
BdmvNavigation ReadBdmvTree(const std::filesystem::path& root);

// For readers of whole discs: the five-digit names of root/BDMV/PLAYLIST/*.mpls (or of the
// BACKUP copy when the folder is missing), sorted; and single files by name, with BACKUP
// fallback. Names that are not five digits are refused (FormatError), so they never become
// paths outside the structure.
std::vector<std::string> ListPlaylists(const std::filesystem::path& root);
Playlist ReadPlaylistFile(const std::filesystem::path& root, const std::string& name);
ClipInfo ReadClipInfoFile(const std::filesystem::path& root, const std::string& clip_name);

}  // namespace korvindel::bluray
