#include "tools/bluray/bdmv_tree.h"

#include <algorithm>

#include "tools/bluray/nav_files.h"
#include "tools/bluray/stereo_extensions.h"

namespace korvindel::bluray {
namespace {

namespace fs = std::filesystem;

uint32_t To45k(uint64_t pts_90k) {
  return static_cast<uint32_t>(pts_90k / 2);
}

NavigationCommand Command(uint32_t op, uint32_t dst, uint32_t src) {
  NavigationCommand c{};
  for (int i = 0; i < 4; ++i) {
    c[i] = static_cast<uint8_t>(op >> (24 - 8 * i));
    c[4 + i] = static_cast<uint8_t>(dst >> (24 - 8 * i));
    c[8 + i] = static_cast<uint8_t>(src >> (24 - 8 * i));
  }
  return c;
}

// AVCHD players look for the "IDEX" index extension: a table of the playlists (here the one
// playlist 00000) and a maker block. Offsets are relative to the start of the block.
std::vector<uint8_t> AvchdIndexExtension() {
  std::vector<uint8_t> b(408, 0);
  auto put = [&b](size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  auto put_text = [&b](size_t at, const char* text) {
    for (size_t i = 0; text[i] != '\0'; ++i) b[at + i] = static_cast<uint8_t>(text[i]);
  };
  // ExtensionData: length, data block start, one entry (ID1 0x1000, ID2 0x0100).
  put(0x00, {0x00, 0x00, 0x01, 0x92, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x01});
  put(0x0c, {0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x01, 0x7e});
  put_text(0x18, "IDEX");
  put(0x20, {0x00, 0x00, 0x01, 0x62});
  // Maker information: name block with the maker id and a version text.
  put(0x40, {0x00, 0x00, 0x01, 0x36, 0x10, 0x13, 0x00, 0x01});
  put_text(0x48, "KV 0.0.1.0");
  put(0x68, {0x00, 0x06, 0xff, 0xff, 0x42, 0x20, 0x07, 0x08, 0x08, 0x00});
  put_text(0x72, "TS");
  put(0x74, {0x00, 0x90, 0x0a});
  put_text(0x77, "KV 0.0.1.0");
  // Table of playlists: one entry, playlist "00000".
  b[0x17d] = 0x18;
  b[0x181] = 0x02;
  b[0x187] = 0x02;
  b[0x18b] = 0x01;
  put_text(0x18c, "00000");
  b[0x191] = 0x01;
  return b;
}

void CheckClipName(const std::string& name) {
  if (name.size() != 5 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw FormatError("navigation file name must be five digits: " + name);
  }
}

// playback_type 0: movie title, 1: interactive; id_ref: the movie object it runs.
IndexObject HdmvObject(uint8_t playback_type, uint16_t movie_object) {
  IndexObject o;
  o.object_type = 1;
  o.playback_type = playback_type;
  o.id_ref = movie_object;
  return o;
}

// The 3D parts: the dependent view's sub path (kept in the playlist's extension, where 2D
// players do not look) with one sub play item per play item, the STN_table_SS that points at
// its stream, and the clip extensions (extent start points, the view's ProgramInfo_SS and
// CPI_SS) in both clips of each pair.
void AddDependentView(const MuxedTitle& title, BdmvNavigation& nav) {
  if (title.mode != DiscMode::kBluray) throw FormatError("3D needs a Blu-ray structure");
  if (title.dependent_clips.size() != title.clips.size()) {
    throw FormatError("one dependent-view clip per clip is needed");
  }
  PlaylistStereo stereo;
  SubPath& path = stereo.sub_paths.emplace_back();
  path.type = kSubPathDependentView;
  for (size_t i = 0; i < title.clips.size(); ++i) {
    const MuxedClip& base = title.clips[i];
    const MuxedClip& dependent = title.dependent_clips[i];
    CheckClipName(dependent.clip_name);
    const MuxedStream* view = nullptr;
    for (const auto& s : dependent.streams) {
      if (s.attributes.coding_type == coding::kMvc && view == nullptr) view = &s;
    }
    if (view == nullptr) throw FormatError("dependent-view clip without an MVC stream");
    const PlayItem& item = nav.playlist.items[i];

    SubPlayItem& sub = path.items.emplace_back();
    sub.clip.clip_name = dependent.clip_name;
    sub.connection_condition = i == 0 ? 1 : item.connection_condition;
    sub.in_time_45k = item.in_time_45k;
    sub.out_time_45k = item.out_time_45k;
    sub.sync_play_item_id = static_cast<uint16_t>(i);
    sub.sync_pts_45k = item.in_time_45k;

    StnTableSs& ss = stereo.stn_ss.emplace_back();
    StnSsVideo& video = ss.video.emplace_back();
    video.stream.entry.stream_type = 2;  // in the sub path's clip
    video.stream.entry.subpath_id = 0;
    video.stream.entry.subclip_id = 0;
    video.stream.entry.pid = view->pid;
    video.stream.attributes = view->attributes;
    video.stream.attributes.aspect_ratio = 0;
    video.number_of_offset_sequences = std::min<uint8_t>(view->offset_sequences, 63);
    // One graphics entry per PG stream of the play item, in STN order; a stream follows an
    // offset sequence only when the view carries that sequence, else it stays at screen depth.
    for (const auto& s : base.streams) {
      const uint8_t t = s.attributes.coding_type;
      if (t != coding::kPgs && t != coding::kTextSubtitle) continue;
      StnSsGraphics& g = ss.pg.emplace_back();
      if (s.offset_sequence_id < video.number_of_offset_sequences) {
        g.offset_sequence_id = s.offset_sequence_id;
      }
    }

    ClipInfo& base_info = nav.clips[i];
    ClipStereo base_stereo;
    base_stereo.extent_start_points = base.extent_start_points;
    ProgramSequence& program = base_stereo.programs_ss.emplace_back();
    program.program_map_pid = dependent.pmt_pid;
    ClipStream& cs = program.streams.emplace_back();
    cs.pid = view->pid;
    cs.attributes = view->attributes;
    if (cs.attributes.aspect_ratio == 0) cs.attributes.aspect_ratio = aspect::k16_9;
    EpMapStream& ep = base_stereo.ep_map_ss.emplace_back();
    ep.pid = dependent.ep_map_pid;
    ep.entries = dependent.ep_entries;
    base_info.extension_data = SerializeClipStereo(base_stereo);

    // The dependent clip: coding type 0x20 belongs in ProgramInfo_SS only, so its ordinary
    // ProgramInfo lists no stream and its ordinary CPI is empty; the view and its anchor
    // pictures are in its own ProgramInfo_SS and CPI_SS (the same as the base clip's).
    ClipInfo dependent_info = BuildClipInfo(title.mode, dependent);
    dependent_info.application_type = 8;  // sub TS of the MVC dependent view's sub path
    dependent_info.programs.at(0).streams.clear();
    dependent_info.cpi_type = 0;
    dependent_info.ep_map.clear();
    ClipStereo dependent_stereo = base_stereo;
    dependent_stereo.extent_start_points = dependent.extent_start_points;
    dependent_info.extension_data = SerializeClipStereo(dependent_stereo);
    nav.dependent_clips.push_back(std::move(dependent_info));
  }
  nav.playlist.extension_data = SerializePlaylistStereo(stereo);
}

}  // namespace

std::vector<std::string> DependentViewClipNames(const Playlist& playlist) {
  // The sub path normally sits in the extension, hidden from 2D players; a playlist that
  // lists it among its ordinary sub paths is taken as well.
  std::vector<SubPath> paths = ParsePlaylistStereo(playlist).sub_paths;
  paths.insert(paths.end(), playlist.sub_paths.begin(), playlist.sub_paths.end());
  std::vector<std::string> names;
  for (const auto& path : paths) {
    if (path.type != kSubPathDependentView) continue;
    for (const auto& item : path.items) names.push_back(item.clip.clip_name);
    break;
  }
  return names;
}

ClipInfo BuildClipInfo(DiscMode mode, const MuxedClip& clip) {
  CheckClipName(clip.clip_name);
  ClipInfo info;
  info.version = VersionFor(mode);
  info.ts_recording_rate = clip.ts_recording_rate;
  info.num_source_packets = clip.num_source_packets;
  AtcSequence atc;
  atc.stc_sequences.push_back(
      {clip.pcr_pid, 0, To45k(clip.start_pts_90k), To45k(clip.end_pts_90k)});
  info.atc_sequences.push_back(atc);
  ProgramSequence program;
  program.program_map_pid = clip.pmt_pid;
  for (const auto& s : clip.streams) {
    ClipStream cs;
    cs.pid = s.pid;
    cs.attributes = s.attributes;
    if (coding::IsVideo(cs.attributes.coding_type) && cs.attributes.aspect_ratio == 0) {
      cs.attributes.aspect_ratio = aspect::k16_9;
    }
    program.streams.push_back(cs);
  }
  info.programs.push_back(program);
  EpMapStream ep;
  ep.pid = clip.ep_map_pid;
  ep.entries = clip.ep_entries;
  info.ep_map.push_back(std::move(ep));
  return info;
}

Playlist BuildPlaylist(const MuxedTitle& title) {
  Playlist pl;
  pl.version = VersionFor(title.mode);
  pl.mvc_base_view_r_flag = title.mvc_base_view_r_flag;
  // Title time line offsets of each item, to place the chapter marks.
  std::vector<uint64_t> item_start_90k;
  uint64_t title_length_90k = 0;
  for (const auto& clip : title.clips) {
    CheckClipName(clip.clip_name);
    if (clip.end_pts_90k < clip.start_pts_90k) throw FormatError("clip ends before it starts");
    PlayItem item;
    item.clip.clip_name = clip.clip_name;
    item.connection_condition = 1;
    item.in_time_45k = To45k(clip.start_pts_90k);
    item.out_time_45k = To45k(clip.end_pts_90k);
    for (const auto& s : clip.streams) {
      StnStream st;
      st.entry.pid = s.pid;
      st.attributes = s.attributes;
      st.attributes.aspect_ratio = 0;
      st.attributes.oc_flag = false;
      const uint8_t t = s.attributes.coding_type;
      if (coding::IsVideo(t)) {
        // The MVC dependent view is signalled by the 3D extension, not the STN table.
        if (t != coding::kMvc) item.stn.video.push_back(st);
      } else if (coding::IsAudio(t)) {
        item.stn.audio.push_back(st);
      } else if (t == coding::kPgs || t == coding::kTextSubtitle) {
        item.stn.pg.push_back(st);
      } else if (t == coding::kIgs) {
        item.stn.ig.push_back(st);
      }
    }
    item_start_90k.push_back(title_length_90k);
    title_length_90k += clip.end_pts_90k - clip.start_pts_90k;
    pl.items.push_back(std::move(item));
  }
  if (pl.items.empty()) throw FormatError("a title needs at least one clip");

  std::vector<uint64_t> chapters = title.chapter_starts_90k;
  chapters.push_back(0);
  std::sort(chapters.begin(), chapters.end());
  chapters.erase(std::unique(chapters.begin(), chapters.end()), chapters.end());
  for (uint64_t t : chapters) {
    if (t != 0 && t >= title_length_90k) continue;  // a mark past the end has nothing to show
    size_t i = pl.items.size() - 1;
    while (i > 0 && item_start_90k[i] > t) --i;
    PlaylistMark mark;
    mark.play_item_ref = static_cast<uint16_t>(i);
    mark.time_45k = pl.items[i].in_time_45k + To45k(t - item_start_90k[i]);
    pl.marks.push_back(mark);
  }
  return pl;
}

IndexFile BuildIndex(DiscMode mode, bool stereoscopic) {
  IndexFile index;
  index.version = VersionFor(mode);
  index.first_playback = HdmvObject(1, 2);
  index.top_menu = HdmvObject(1, 1);
  index.titles.push_back(HdmvObject(0, 0));
  if (mode == DiscMode::kAvchd) index.extension_data = AvchdIndexExtension();
  if (stereoscopic) index.app_info[0] |= IndexFile::kInitialOutput3d | IndexFile::kContentExist3d;
  return index;
}

MovieObjectFile BuildMovieObjects(DiscMode mode) {
  MovieObjectFile file;
  file.version = VersionFor(mode);
  // Object 0 (title 1): keep the requested mark from GPR0 in GPR10, clear GPR0, play
  // playlist 00000 from that mark.
  MovieObject title;
  title.commands = {Command(0x50000001, 0x0a, 0x00), Command(0x50400001, 0x00, 0x00),
                    Command(0x50400001, 0x00, 0x00), Command(0x42820000, 0x00, 0x0a),
                    Command(0x00020000, 0x00, 0x00)};
  // Object 1 (top menu): resume from the stored mark in GPR3/GPR4 when there is one, else
  // start title 1.
  MovieObject menu;
  menu.commands = {Command(0x50000001, 0x0a, 0x03),   Command(0x50400001, 0x03, 0xffff),
                   Command(0x48400300, 0x0a, 0xffff), Command(0x22000000, 0x0a, 0x00),
                   Command(0x50000001, 0x0a, 0x04),   Command(0x50400001, 0x04, 0x00),
                   Command(0x48400300, 0x0a, 0x00),   Command(0x21010000, 0x0a, 0x00),
                   Command(0x21810000, 0x01, 0x00)};
  // Object 2 (first playback): initialise the registers, then go to the top menu.
  MovieObject first_play;
  first_play.commands = {Command(0x50400001, 0x00, 0x00), Command(0x50400001, 0x02, 0x01),
                         Command(0x50400001, 0x03, 0xffff), Command(0x50400001, 0x04, 0x00),
                         Command(0x21810000, 0x00, 0x00)};
  file.objects = {title, menu, first_play};
  return file;
}

BdmvNavigation BuildNavigation(const MuxedTitle& title) {
  if (title.mode != DiscMode::kAvchd && title.mode != DiscMode::kBluray) {
    throw FormatError("disc mode not set");
  }
  BdmvNavigation nav;
  nav.mode = title.mode;
  nav.index = BuildIndex(title.mode, title.stereoscopic);
  nav.movie_objects = BuildMovieObjects(title.mode);
  nav.playlist = BuildPlaylist(title);
  for (const auto& clip : title.clips) nav.clips.push_back(BuildClipInfo(title.mode, clip));
  if (!title.dependent_clips.empty()) AddDependentView(title, nav);
  return nav;
}

void CreateBdmvFolders(const fs::path& root, DiscMode mode) {
  const fs::path bdmv = root / "BDMV";
  std::vector<fs::path> dirs = {bdmv / "PLAYLIST",
                                bdmv / "CLIPINF",
                                bdmv / "STREAM",
                                bdmv / "AUXDATA",
                                bdmv / "BACKUP" / "PLAYLIST",
                                bdmv / "BACKUP" / "CLIPINF",
                                root / "CERTIFICATE" / "BACKUP"};
  if (mode == DiscMode::kBluray) {
    for (const char* d : {"META", "BDJO", "JAR"}) dirs.push_back(bdmv / d);
    for (const char* d : {"BDJO", "JAR"}) dirs.push_back(bdmv / "BACKUP" / d);
  }
  for (const auto& d : dirs) fs::create_directories(d);
}

void WriteBdmvTree(const fs::path& root, const BdmvNavigation& nav) {
  if (nav.playlist.items.size() != nav.clips.size()) {
    throw FormatError("one clip info per play item is needed");
  }
  // Serialise everything before touching the disc, so a model error leaves no partial tree.
  std::vector<std::pair<fs::path, Bytes>> files;
  files.emplace_back("index.bdmv", SerializeIndex(nav.index));
  files.emplace_back("MovieObject.bdmv", SerializeMovieObjects(nav.movie_objects));
  files.emplace_back(fs::path("PLAYLIST") / "00000.mpls", SerializePlaylist(nav.playlist));
  for (size_t i = 0; i < nav.clips.size(); ++i) {
    const std::string& name = nav.playlist.items[i].clip.clip_name;
    CheckClipName(name);
    files.emplace_back(fs::path("CLIPINF") / (name + ".clpi"), SerializeClipInfo(nav.clips[i]));
  }
  if (!nav.dependent_clips.empty()) {
    const std::vector<std::string> names = DependentViewClipNames(nav.playlist);
    if (names.size() != nav.dependent_clips.size()) {
      throw FormatError("the playlist's dependent-view sub path does not match its clips");
    }
    for (size_t i = 0; i < names.size(); ++i) {
      CheckClipName(names[i]);
      files.emplace_back(fs::path("CLIPINF") / (names[i] + ".clpi"),
                         SerializeClipInfo(nav.dependent_clips[i]));
    }
  }
  CreateBdmvFolders(root, nav.mode);
  const fs::path bdmv = root / "BDMV";
  for (const auto& [relative, bytes] : files) {
    WriteFileBytes(bdmv / relative, bytes);
    WriteFileBytes(bdmv / "BACKUP" / relative, bytes);
  }
}

BdmvNavigation ReadBdmvTree(const fs::path& root) {
  const fs::path bdmv = root / "BDMV";
  BdmvNavigation nav;
  nav.index = ReadNavFile(bdmv, "index.bdmv", ParseIndex);
  nav.mode = nav.index.version == kVersionAvchd ? DiscMode::kAvchd : DiscMode::kBluray;
  nav.movie_objects = ReadNavFile(bdmv, "MovieObject.bdmv", ParseMovieObjects);
  nav.playlist = ReadNavFile(bdmv, fs::path("PLAYLIST") / "00000.mpls", ParsePlaylist);
  for (const auto& item : nav.playlist.items) {
    nav.clips.push_back(ReadClipInfoFile(root, item.clip.clip_name));
  }
  try {
    for (const std::string& name : DependentViewClipNames(nav.playlist)) {
      nav.dependent_clips.push_back(ReadClipInfoFile(root, name));
    }
  } catch (const FormatError&) {
    nav.dependent_clips.clear();
  }
  return nav;
}

std::vector<std::string> ListPlaylists(const fs::path& root) {
  std::vector<std::string> names;
  for (const fs::path& dir : {root / "BDMV" / "PLAYLIST", root / "BDMV" / "BACKUP" / "PLAYLIST"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const fs::path& p = e.path();
      const std::string stem = p.stem().string();
      if (p.extension() == ".mpls" && stem.size() == 5 &&
          std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        names.push_back(stem);
      }
    }
    if (!names.empty()) break;
  }
  std::sort(names.begin(), names.end());
  return names;
}

Playlist ReadPlaylistFile(const fs::path& root, const std::string& name) {
  CheckClipName(name);
  return ReadNavFile(root / "BDMV", fs::path("PLAYLIST") / (name + ".mpls"), ParsePlaylist);
}

ClipInfo ReadClipInfoFile(const fs::path& root, const std::string& clip_name) {
  CheckClipName(clip_name);
  return ReadNavFile(root / "BDMV", fs::path("CLIPINF") / (clip_name + ".clpi"), ParseClipInfo);
}

}  // namespace korvindel::bluray
