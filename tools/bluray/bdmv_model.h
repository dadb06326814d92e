// In-memory form of the BDMV navigation files (index.bdmv, MovieObject.bdmv, *.mpls, *.clpi).
// Readers fill these structs, writers serialise them; fields keep the names of the on-disc
// fields so the code can be checked against the format tables.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvindel::bluray {

// Thrown by every reader for damaged, truncated or unknown input, and by writers for a model
// that cannot be written (for instance a clip name that is not five characters).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "0100" is what AVCHD structures carry, "0200" what Blu-ray structures carry. Readers accept
// the later versions too ("0240", "0300") and keep the string so a rewrite reproduces it.
inline constexpr const char* kVersionAvchd = "0100";
inline constexpr const char* kVersionBluray = "0200";

enum class DiscMode : uint8_t { kInvalid = 0, kAvchd, kBluray };

inline const char* VersionFor(DiscMode mode) {
  return mode == DiscMode::kAvchd ? kVersionAvchd : kVersionBluray;
}

// Stream coding types (stream_coding_type of the STN table and the clip's ProgramInfo).
namespace coding {
inline constexpr uint8_t kMpeg1Video = 0x01;
inline constexpr uint8_t kMpeg2Video = 0x02;
inline constexpr uint8_t kMpeg1Audio = 0x03;
inline constexpr uint8_t kMpeg2Audio = 0x04;
inline constexpr uint8_t kH264 = 0x1b;
inline constexpr uint8_t kMvc = 0x20;
inline constexpr uint8_t kHevc = 0x24;
inline constexpr uint8_t kVc1 = 0xea;
inline constexpr uint8_t kLpcm = 0x80;
inline constexpr uint8_t kAc3 = 0x81;
inline constexpr uint8_t kDts = 0x82;
inline constexpr uint8_t kTrueHd = 0x83;
inline constexpr uint8_t kEac3 = 0x84;
inline constexpr uint8_t kDtsHdHr = 0x85;
inline constexpr uint8_t kDtsHdMa = 0x86;
inline constexpr uint8_t kEac3Secondary = 0xa1;
inline constexpr uint8_t kDtsHdSecondary = 0xa2;
inline constexpr uint8_t kPgs = 0x90;
inline constexpr uint8_t kIgs = 0x91;
inline constexpr uint8_t kTextSubtitle = 0x92;

bool IsVideo(uint8_t coding_type);
bool IsAudio(uint8_t coding_type);
bool IsGraphics(uint8_t coding_type);  // PG, IG and text subtitles
}  // namespace coding

// video_format codes.
namespace video_format {
inline constexpr uint8_t k480i = 1, k576i = 2, k480p = 3, k1080i = 4, k720p = 5, k1080p = 6,
                         k576p = 7, k2160p = 8;
}
// frame_rate codes.
namespace frame_rate {
inline constexpr uint8_t k23_976 = 1, k24 = 2, k25 = 3, k29_97 = 4, k50 = 6, k59_94 = 7;
}
// audio_format (presentation type) and sample rate codes.
namespace audio_format {
inline constexpr uint8_t kMono = 1, kStereo = 3, kMultiChannel = 6, kStereoAndMulti = 12;
}
namespace sample_rate {
inline constexpr uint8_t k48k = 1, k96k = 4, k192k = 5, k48k_192k = 12, k48k_96k = 14;
}
// aspect_ratio codes of the clip's video coding info.
namespace aspect {
inline constexpr uint8_t k4_3 = 2, k16_9 = 3;
}

// The attributes both STN table entries and clip coding info carry for one stream.
struct StreamAttributes {
  uint8_t coding_type = 0;
  uint8_t format = 0;        // video_format or audio_format
  uint8_t rate = 0;          // frame_rate or sample_rate
  uint8_t aspect_ratio = 0;  // clip coding info of video only
  bool oc_flag = false;      // clip coding info of video only
  uint8_t char_code = 0;     // text subtitles only
  std::string language;      // three letters (ISO 639-2) for audio, PG, IG, text; else empty
  // HEVC (UHD) STN entries only.
  uint8_t dynamic_range_type = 0;
  uint8_t color_space = 0;
  bool cr_flag = false;
  bool hdr_plus_flag = false;
};

// ---- index.bdmv --------------------------------------------------------------------------

struct IndexObject {
  uint8_t object_type = 1;    // 1 HDMV (movie object), 2 BD-J
  uint8_t access_type = 0;    // titles only
  uint8_t playback_type = 0;  // HDMV: 0 movie, 1 interactive; BD-J: 2 movie, 3 interactive
  uint16_t id_ref = 0;        // HDMV: movie object number
  std::string bdj_name;       // BD-J: five digits of the .bdjo
};

struct IndexFile {
  std::string version = kVersionBluray;
  // AppInfoBDMV exactly as on disc (34 bytes: output mode / content flags, video format and
  // frame rate, 32 bytes of user data); kept whole so rewriting loses nothing.
  std::vector<uint8_t> app_info = std::vector<uint8_t>(34, 0);
  // Bits of app_info[0]: the player should start in 3D; the disc holds 3D content.
  static constexpr uint8_t kInitialOutput3d = 0x40;
  static constexpr uint8_t kContentExist3d = 0x20;
  IndexObject first_playback;
  IndexObject top_menu;
  std::vector<IndexObject> titles;
  // ExtensionData block as on disc, from its length field to the end of the file (AVCHD
  // structures keep their index extension here); empty when there is none.
  std::vector<uint8_t> extension_data;
};

// ---- MovieObject.bdmv --------------------------------------------------------------------

using NavigationCommand = std::array<uint8_t, 12>;

struct MovieObject {
  bool resume_intention_flag = true;
  bool menu_call_mask = false;
  bool title_search_mask = false;
  std::vector<NavigationCommand> commands;
};

struct MovieObjectFile {
  std::string version = kVersionBluray;
  std::vector<MovieObject> objects;
  std::vector<uint8_t> extension_data;  // as in IndexFile
};

// ---- *.mpls ------------------------------------------------------------------------------

// stream_entry: where the stream lives (type 1: the play item's clip; 2: a sub path's clip;
// 3 and 4: a sub path in the same clip).
struct StreamEntry {
  uint8_t stream_type = 1;
  uint8_t subpath_id = 0;
  uint8_t subclip_id = 0;  // type 2 only
  uint16_t pid = 0;
};

struct StnStream {
  StreamEntry entry;
  StreamAttributes attributes;
  // Secondary audio: primary audio refs; secondary video: secondary audio refs, then PiP PG refs.
  std::vector<uint8_t> refs_a;
  std::vector<uint8_t> refs_b;
};

struct StnTable {
  std::vector<StnStream> video;
  std::vector<StnStream> audio;
  std::vector<StnStream> pg;  // num_PG + num_PiP_PG entries, in disc order
  uint8_t num_pip_pg = 0;
  std::vector<StnStream> ig;
  std::vector<StnStream> secondary_audio;
  std::vector<StnStream> secondary_video;
  std::vector<StnStream> dolby_vision;
};

struct ClipRef {          // the clip of an angle or of a multi-clip sub play item
  std::string clip_name;  // five digits
  std::string codec_id = "M2TS";
  uint8_t stc_id = 0;
};

struct PlayItem {
  ClipRef clip;
  bool is_multi_angle = false;
  uint8_t connection_condition = 1;  // 1 not seamless, 5 seamless, 6 seamless at a clip boundary
  uint32_t in_time_45k = 0;
  uint32_t out_time_45k = 0;
  uint64_t uo_mask = 0;
  bool random_access_flag = false;
  uint8_t still_mode = 0;
  uint16_t still_time = 0;
  bool is_different_audio = false;
  bool is_seamless_angle = false;
  std::vector<ClipRef> angles;  // angles after the first (the first is `clip`)
  StnTable stn;
};

struct SubPlayItem {
  ClipRef clip;
  uint8_t connection_condition = 1;
  bool is_multi_clip = false;
  uint32_t in_time_45k = 0;
  uint32_t out_time_45k = 0;
  uint16_t sync_play_item_id = 0;
  uint32_t sync_pts_45k = 0;
  std::vector<ClipRef> clips;  // further clips of a multi-clip item
};

struct SubPath {
  uint8_t type = 0;
  bool is_repeat = false;
  std::vector<SubPlayItem> items;
};

struct PlaylistMark {
  uint8_t mark_type = 1;  // 1 entry mark (chapter), 2 link point
  uint16_t play_item_ref = 0;
  uint32_t time_45k = 0;  // on the play item's time line (its in_time is the item's start)
  uint16_t entry_es_pid = 0xffff;
  uint32_t duration_45k = 0;
};

struct Playlist {
  std::string version = kVersionBluray;
  uint8_t playback_type = 1;  // 1 sequential, 2 random, 3 shuffle
  uint16_t playback_count = 0;
  uint64_t uo_mask = 0;
  bool random_access_flag = false;
  bool audio_mix_app_flag = true;
  bool lossless_may_bypass_mixer = false;
  bool mvc_base_view_r_flag = false;
  bool sdr_conversion_notification_flag = false;
  std::vector<PlayItem> items;
  std::vector<SubPath> sub_paths;
  std::vector<PlaylistMark> marks;
  std::vector<uint8_t> extension_data;  // as in IndexFile
};

// ---- *.clpi ------------------------------------------------------------------------------

struct ClipStream {
  uint16_t pid = 0;
  StreamAttributes attributes;
  std::string isrc = "000000000000";  // 12 characters, "0" repeated when unknown
};

struct ProgramSequence {
  uint32_t spn_program_sequence_start = 0;
  uint16_t program_map_pid = 0x0100;
  uint8_t num_groups = 0;
  std::vector<ClipStream> streams;
};

struct StcSequence {
  uint16_t pcr_pid = 0x1001;
  uint32_t spn_stc_start = 0;
  uint32_t presentation_start_time_45k = 0;
  uint32_t presentation_end_time_45k = 0;
};

struct AtcSequence {
  uint32_t spn_atc_start = 0;
  uint8_t offset_stc_id = 0;
  std::vector<StcSequence> stc_sequences;
};

// One entry point: an I frame (IDR or recovery point) of the stream. The map stores PTS bits
// 32..9 only, so a value read back has its low nine bits cleared.
struct EpEntry {
  uint64_t pts_90k = 0;
  uint32_t spn = 0;                   // source packet that starts the picture's PES packet
  uint8_t i_end_position_offset = 1;  // 3-bit code of where the I picture ends
  bool is_angle_change_point = false;
};

struct EpMapStream {
  uint16_t pid = 0;
  uint8_t ep_stream_type = 1;  // 1 video
  std::vector<EpEntry> entries;
};

struct ClipInfo {
  std::string version = kVersionBluray;
  uint8_t clip_stream_type = 1;
  uint8_t application_type = 1;  // 1 main TS of a movie
  bool is_atc_delta = false;
  uint32_t ts_recording_rate = 6000000;  // bytes per second
  uint32_t num_source_packets = 0;
  uint8_t ts_type_validity = 0x80;
  std::string ts_format_id = "HDMV";
  std::vector<AtcSequence> atc_sequences;
  std::vector<ProgramSequence> programs;
  uint8_t cpi_type = 1;  // 1 EP map
  std::vector<EpMapStream> ep_map;
  std::vector<uint8_t> clip_mark;       // ClipMark body (after its length), usually empty
  std::vector<uint8_t> extension_data;  // as in IndexFile; an empty block is still written
};

}  // namespace korvindel::bluray
