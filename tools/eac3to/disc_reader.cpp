/*
 * Turns a Blu-ray folder into a list of titles by way of libbluray, and later gives a chosen title
 * its exact tracks. OpenDisc finds the disc root from the given path, has FromTitleInfo convert
 * each playlist, sorts the results and drops those whose Signature was already kept. The tracks at
 * that stage rest on the playlist's stream attributes alone. ResolveTitleTracks then probes the
 * title's first clip, and its separate dependent-view clip if there is one, and MergeTracks lays
 * the probed details over the playlist's list.
 */
#include "tools/eac3to/disc_reader.h"

#include <libbluray/bluray.h>
#include <libbluray/log_control.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "tools/eac3to/file_probe.h"
#include "tools/eac3to/languages.h"
#include "tools/eac3to/mpls_subpaths.h"
#include "tools/es/text.h"

namespace eac3to {
namespace {

// A failed stat, whatever the cause, reads as "not a directory". stat follows symbolic links, so a
// link to a folder counts as one.
bool IsDir(const std::string& p) {
  struct stat s {};
  return ::stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// With a trailing slash left on, BaseName would return an empty string and Parent the same folder
// again. "/disc/BDMV//" becomes "/disc/BDMV", while a lone "/" stays.
std::string StripSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string BaseName(const std::string& p) {
  auto s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// A bare name has the current folder as its parent, so "BDMV" gives "." and "/BDMV" gives "/". The
// result is never empty for a path without trailing slashes, which lets OpenDisc append
// "/BDMV/..." to it.
std::string Parent(const std::string& p) {
  auto s = p.find_last_of('/');
  if (s == std::string::npos) return ".";
  return s == 0 ? "/" : p.substr(0, s);
}

Track VideoFromAttributes(const BLURAY_STREAM_INFO& s) {
  Track t;
  t.kind = TrackKind::kVideo;
  t.pid = s.pid;
  switch (s.coding_type) {
    case BLURAY_STREAM_TYPE_VIDEO_H264:
      t.codec = Codec::kH264;
      break;
    case BLURAY_STREAM_TYPE_VIDEO_VC1:
      t.codec = Codec::kVc1;
      break;
    case BLURAY_STREAM_TYPE_VIDEO_HEVC:
      t.codec = Codec::kHevc;
      break;
    // Any coding type without a case above lands here, so the codec is always set.
    default:
      t.codec = Codec::kMpeg2;
      break;
  }
  switch (s.format) {
    case BLURAY_VIDEO_FORMAT_480I:
      t.video.height = 480;
      t.video.interlaced = true;
      break;
    case BLURAY_VIDEO_FORMAT_576I:
      t.video.height = 576;
      t.video.interlaced = true;
      break;
    case BLURAY_VIDEO_FORMAT_480P:
      t.video.height = 480;
      break;
    case BLURAY_VIDEO_FORMAT_1080I:
      t.video.height = 1080;
      t.video.interlaced = true;
      break;
    case BLURAY_VIDEO_FORMAT_720P:
      t.video.height = 720;
      break;
    case BLURAY_VIDEO_FORMAT_1080P:
      t.video.height = 1080;
      break;
    case BLURAY_VIDEO_FORMAT_576P:
      t.video.height = 576;
      break;
    case BLURAY_VIDEO_FORMAT_2160P:
      t.video.height = 2160;
      break;
    default:
      break;
  }
  switch (s.rate) {
    case BLURAY_VIDEO_RATE_24000_1001:
      t.video.rate_num = 24000;
      t.video.rate_den = 1001;
      break;
    case BLURAY_VIDEO_RATE_24:
      t.video.rate_num = 24;
      break;
    case BLURAY_VIDEO_RATE_25:
      t.video.rate_num = 25;
      break;
    case BLURAY_VIDEO_RATE_30000_1001:
      t.video.rate_num = 30000;
      t.video.rate_den = 1001;
      break;
    case BLURAY_VIDEO_RATE_50:
      t.video.rate_num = 50;
      break;
    case BLURAY_VIDEO_RATE_60000_1001:
      t.video.rate_num = 60000;
      t.video.rate_den = 1001;
      break;
    default:
      break;
  }
  // The attribute gives the field rate of interlaced formats; keep frames as the unit.
  if (t.video.interlaced && t.video.rate_num % 2 == 0) t.video.rate_num /= 2;
  if (s.aspect == BLURAY_ASPECT_RATIO_16_9) {
    t.video.dar_num = 16;
    t.video.dar_den = 9;
  } else if (s.aspect == BLURAY_ASPECT_RATIO_4_3) {
    t.video.dar_num = 4;
    t.video.dar_den = 3;
  }
  t.language = LanguageName(reinterpret_cast<const char*>(s.lang));
  t.language.clear();  // video language is not listed
  return t;
}

Track AudioFromAttributes(const BLURAY_STREAM_INFO& s) {
  Track t;
  t.kind = TrackKind::kAudio;
  t.pid = s.pid;
  switch (s.coding_type) {
    case BLURAY_STREAM_TYPE_AUDIO_LPCM:
      t.codec = Codec::kLpcm;
      break;
    case BLURAY_STREAM_TYPE_AUDIO_AC3:
      t.codec = Codec::kAc3;
      break;
    case BLURAY_STREAM_TYPE_AUDIO_DTS:
      t.codec = Codec::kDts;
      break;
    case BLURAY_STREAM_TYPE_AUDIO_TRUHD:
      t.codec = Codec::kTrueHd;
      break;
    case BLURAY_STREAM_TYPE_AUDIO_AC3PLUS:
    case BLURAY_STREAM_TYPE_AUDIO_AC3PLUS_SECONDARY:
      t.codec = Codec::kEac3;
      break;
    case BLURAY_STREAM_TYPE_AUDIO_DTSHD:
      t.codec = Codec::kDtsHdHra;
      break;
    case BLURAY_STREAM_TYPE_AUDIO_DTSHD_MASTER:
      t.codec = Codec::kDtsHdMa;
      break;
    case BLURAY_STREAM_TYPE_AUDIO_DTSHD_SECONDARY:
      t.codec = Codec::kDts;
      break;
    default:
      t.codec = Codec::kMp2;
      break;
  }
  switch (s.format) {
    case BLURAY_AUDIO_FORMAT_MONO:
      t.audio.channels = 1;
      break;
    case BLURAY_AUDIO_FORMAT_STEREO:
      t.audio.channels = 2;
      break;
    // These formats do not tell the exact channel count. 5.1 stands in until MergeTracks replaces
    // the entry with the probed track.
    case BLURAY_AUDIO_FORMAT_MULTI_CHAN:
    case BLURAY_AUDIO_FORMAT_COMBO:
      t.audio.channels = 6;
      t.audio.lfe = true;
      break;
    default:
      break;
  }
  switch (s.rate) {
    case BLURAY_AUDIO_RATE_48:
    case BLURAY_AUDIO_RATE_96_COMBO:
      t.audio.sample_rate = 48000;
      break;
    case BLURAY_AUDIO_RATE_96:
      t.audio.sample_rate = 96000;
      break;
    case BLURAY_AUDIO_RATE_192:
    case BLURAY_AUDIO_RATE_192_COMBO:
      t.audio.sample_rate = 192000;
      break;
    default:
      break;
  }
  // libbluray keeps the language code as unsigned bytes, hence the cast.
  t.language = LanguageName(reinterpret_cast<const char*>(s.lang));
  return t;
}

Track SubtitleFromAttributes(const BLURAY_STREAM_INFO& s) {
  Track t;
  t.kind = TrackKind::kSubtitle;
  t.pid = s.pid;
  // Any coding type other than text subtitles is taken as PGS.
  t.codec = s.coding_type == BLURAY_STREAM_TYPE_SUB_TEXT ? Codec::kTextSrt : Codec::kPgs;
  t.language = LanguageName(reinterpret_cast<const char*>(s.lang));
  return t;
}

// Copies all it needs out of info, so the caller may free info as soon as this returns.
DiscTitle FromTitleInfo(const std::string& root, const BLURAY_TITLE_INFO& info) {
  DiscTitle dt;
  char name[16];
  // The buffer fits the largest value exactly: ten digits, five characters of extension and the
  // terminator make 16. Playlist 800 becomes "00800.mpls", the name its file has on disc.
  std::snprintf(name, sizeof name, "%05u.mpls", info.playlist);
  dt.title.playlist = name;
  dt.title.duration_90k = static_cast<int64_t>(info.duration);
  dt.base_view_right = info.mvc_base_view_r_flag != 0;
  for (uint32_t i = 0; i < info.clip_count; ++i) {
    const BLURAY_CLIP_INFO& c = info.clips[i];
    Clip clip;
    // strnlen stops at five characters, so the copy does not depend on a terminator within them.
    clip.name = std::string(c.clip_id, strnlen(c.clip_id, 5));
    clip.path = root + "/BDMV/STREAM/" + clip.name + ".m2ts";
    clip.in_90k = static_cast<int64_t>(c.in_time);
    clip.out_90k = static_cast<int64_t>(c.out_time);
    dt.title.clips.push_back(clip);
  }
  std::vector<std::string> dependent =
      DependentViewClipsOfFile(root + "/BDMV/PLAYLIST/" + dt.title.playlist);
  // Dependent clips are paired with base clips by index, so the list is used only when it has one
  // entry for each clip. Otherwise the title keeps no dependent paths at all.
  if (dependent.size() == dt.title.clips.size()) {
    for (size_t i = 0; i < dependent.size(); ++i) {
      std::string path = root + "/BDMV/STREAM/" + dependent[i] + ".m2ts";
      struct stat st {};
      // The path is stored only if the file exists. An empty dependent_path therefore tells
      // ResolveTitleTracks that there is no second clip to probe.
      if (::stat(path.c_str(), &st) == 0) dt.title.clips[i].dependent_path = path;
    }
  }
  for (uint32_t i = 0; i < info.chapter_count; ++i)
    dt.title.chapters_90k.push_back(static_cast<int64_t>(info.chapters[i].start));
  // Only the first clip's attributes are read, the same clip that ResolveTitleTracks probes, so
  // the PIDs of both lists can be matched. The order here, video, audio, then subtitles, is the
  // order MergeTracks keeps.
  if (info.clip_count > 0) {
    const BLURAY_CLIP_INFO& c = info.clips[0];
    for (int i = 0; i < c.video_stream_count; ++i)
      dt.tracks.push_back(VideoFromAttributes(c.video_streams[i]));
    for (int i = 0; i < c.audio_stream_count; ++i)
      dt.tracks.push_back(AudioFromAttributes(c.audio_streams[i]));
    for (int i = 0; i < c.pg_stream_count; ++i)
      dt.tracks.push_back(SubtitleFromAttributes(c.pg_streams[i]));
  }
  return dt;
}

// Playlists that play the same clips over the same spans are one title.
auto Signature(const DiscTitle& t) {
  // The dependent path is part of the key, so a 3D playlist is not taken for a repeat of the 2D
  // one over the same base clips. Chapters and tracks are left out: playlists that differ in those
  // alone count as repeats.
  std::vector<std::tuple<std::string, int64_t, int64_t, std::string>> sig;
  for (const Clip& c : t.title.clips)
    sig.emplace_back(c.name, c.in_90k, c.out_90k, c.dependent_path);
  return sig;
}

}  // namespace

// Titles are appended to disc->titles and compared with what is already there, so pass a fresh
// Disc. On failure *error is set and no title is added, though disc->root may already have
// changed.
bool OpenDisc(const std::string& source, Disc* disc, std::string* error) {
  std::string path = StripSlashes(source);
  std::string playlist_file;
  std::string root;
  // The length test keeps the substr offset from going below zero and turns away a bare ".mpls".
  // Lower-casing lets "00800.MPLS" match too.
  if (korvindel::es::AsciiLower(path).size() > 5 &&
      korvindel::es::AsciiLower(path).substr(path.size() - 5) == ".mpls") {
    playlist_file = BaseName(path);
    // The root is three levels up: "/m/BDMV/PLAYLIST/00800.mpls" gives "/m/BDMV/PLAYLIST", then
    // "/m/BDMV", then the root "/m". Both folder names are checked because FromTitleInfo builds
    // clip paths from that layout.
    std::string playlist_dir = Parent(path);
    std::string bdmv = Parent(playlist_dir);
    if (korvindel::es::AsciiLower(BaseName(playlist_dir)) != "playlist" ||
        korvindel::es::AsciiLower(BaseName(bdmv)) != "bdmv") {
      *error = "The playlist is not inside a BDMV/PLAYLIST folder.";
      return false;
    }
    root = Parent(bdmv);
  } else if (korvindel::es::AsciiLower(BaseName(path)) == "bdmv" && IsDir(path)) {
    root = Parent(path);
  } else if (IsDir(path + "/BDMV")) {
    root = path;
  } else {
    *error = "No BDMV folder was found.";
    return false;
  }
  disc->root = root;

  // Silences libbluray's own log output. It comes before bd_open so that messages from opening are
  // covered as well.
  bd_set_debug_mask(0);
  BLURAY* bd = bd_open(root.c_str(), nullptr);
  if (!bd) {
    *error = "The Blu-ray structure could not be read.";
    return false;
  }
  std::vector<DiscTitle> titles;
  if (!playlist_file.empty()) {
    // strtoul stops at the dot, so "00800.mpls" gives 800. The explicit base 10 keeps the leading
    // zeros from being read as octal.
    unsigned number = static_cast<unsigned>(std::strtoul(playlist_file.c_str(), nullptr, 10));
    BLURAY_TITLE_INFO* info = bd_get_playlist_info(bd, number, 0);
    if (info) {
      titles.push_back(FromTitleInfo(root, *info));
      bd_free_title_info(info);
    }
  } else {
    // This call builds the list that bd_get_title_info indexes, so it has to come first. It asks
    // for everything, with no minimum length, and leaves repeats to the Signature check below.
    uint32_t count = bd_get_titles(bd, TITLES_ALL, 0);
    for (uint32_t i = 0; i < count; ++i) {
      BLURAY_TITLE_INFO* info = bd_get_title_info(bd, i, 0);
      if (!info) continue;
      if (info->clip_count > 0) titles.push_back(FromTitleInfo(root, *info));
      bd_free_title_info(info);
    }
  }
  // Closing here is fine for both branches, since the titles hold copies and nothing from
  // libbluray is used afterwards.
  bd_close(bd);
  if (titles.empty()) {
    *error = "The Blu-ray structure holds no playable playlist.";
    return false;
  }
  // Sorting before the repeat check decides which copy survives. If 00800 and 00801 are equally
  // long and play the same clips, 00800 sorts first and is kept.
  std::stable_sort(titles.begin(), titles.end(), [](const DiscTitle& a, const DiscTitle& b) {
    if (a.title.duration_90k != b.title.duration_90k)
      return a.title.duration_90k > b.title.duration_90k;
    return a.title.playlist < b.title.playlist;
  });
  for (DiscTitle& t : titles) {
    // The signature is taken while t is still whole, as t may be moved into the disc's list below.
    auto sig = Signature(t);
    bool repeat = std::any_of(disc->titles.begin(), disc->titles.end(),
                              [&](const DiscTitle& kept) { return Signature(kept) == sig; });
    if (!repeat) disc->titles.push_back(std::move(t));
  }
  return true;
}

// The tracks copied here are the ones from the playlist attributes; no clip is probed for a
// listing entry.
DiscEntry EntryOf(const DiscTitle& t) {
  DiscEntry e;
  e.playlist = t.title.playlist;
  for (const Clip& c : t.title.clips) e.clip_names.push_back(c.name);
  e.duration_90k = t.title.duration_90k;
  e.chapter_count = t.title.chapters_90k.size();
  e.tracks = t.tracks;
  return e;
}

// The playlist decides which tracks appear and in what order. A probed track it does not list is
// left out, except for the MVC view, which is added after the base video.
std::vector<Track> MergeTracks(const std::vector<Track>& playlist_tracks,
                               const std::vector<Track>& probed, bool base_view_right) {
  std::vector<Track> out;
  const Track* mvc = nullptr;
  for (const Track& p : probed)
    if (p.codec == Codec::kMvc) mvc = &p;
  for (const Track& listed : playlist_tracks) {
    Track t = listed;
    // The PID alone is not enough: the kind must agree too, or a listed audio track could take
    // over the details of a video stream. A track without a match keeps its playlist attributes.
    auto it = std::find_if(probed.begin(), probed.end(), [&](const Track& p) {
      return p.pid == listed.pid && p.kind == listed.kind;
    });
    if (it != probed.end()) {
      // The probed track replaces the listed one entirely, then gets the playlist's language back.
      // A probed language survives only if the playlist has none, and never for video, where the
      // playlist's empty value overwrites it.
      t = *it;
      if (!listed.language.empty() || listed.kind == TrackKind::kVideo)
        t.language = listed.language;
    }
    out.push_back(t);
  }
  if (mvc) {
    // The dependent view follows the base view, each marked with its eye.
    auto base = std::find_if(out.begin(), out.end(), [](const Track& t) {
      return t.kind == TrackKind::kVideo && t.codec == Codec::kH264;
    });
    if (base != out.end()) {
      // The two views always get opposite eyes: with base_view_right set, the base is right and
      // the dependent view left.
      base->video.eye = base_view_right ? Eye::kRight : Eye::kLeft;
      Track dep = *mvc;
      TakeBaseViewFormat(*base, &dep);
      dep.language.clear();
      dep.video.eye = base_view_right ? Eye::kLeft : Eye::kRight;
      // This must stay the last use of base, because inserting may reallocate the vector and
      // invalidate the iterator.
      out.insert(base + 1, dep);
    }
  }
  return out;
}

bool ResolveTitleTracks(const DiscTitle& disc_title, Title* title, std::string* error) {
  *title = disc_title.title;
  // Possible for a playlist opened by name, since OpenDisc skips empty clip lists only when it
  // goes through the whole disc.
  if (title->clips.empty()) {
    *error = "The title has no clips.";
    return false;
  }
  Title probed;
  // ProbeFile leaves its reason in *error, which is then wrapped with the clip's name.
  if (!ProbeFile(title->clips[0].path, &probed, error)) {
    *error = "Clip \"" + title->clips[0].name + ".m2ts\": " + *error;
    return false;
  }
  bool has_mvc = std::any_of(probed.tracks.begin(), probed.tracks.end(),
                             [](const Track& t) { return t.codec == Codec::kMvc; });
  if (!has_mvc && !title->clips[0].dependent_path.empty()) {
    // The dependent view in a clip of its own: its one video stream is the MVC view.
    Title dependent;
    // A failed probe here is not fatal: the title simply goes on without a dependent view. The
    // error is cleared afterwards so that a successful return carries no stale message.
    if (ProbeFile(title->clips[0].dependent_path, &dependent, error)) {
      for (const Track& t : dependent.tracks) {
        if (t.kind != TrackKind::kVideo) continue;
        Track mvc = t;
        mvc.codec = Codec::kMvc;
        mvc.in_dependent_clip = true;
        // Added to the probed list, not to the title, so that MergeTracks can place it and assign
        // the eyes as it does for an MVC stream found in the main clip.
        probed.tracks.push_back(mvc);
        break;
      }
    }
    error->clear();
  }
  title->container = Container::kM2ts;
  title->tracks = MergeTracks(disc_title.tracks, probed.tracks, disc_title.base_view_right);
  return true;
}

}  // namespace eac3to
