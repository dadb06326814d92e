/*
 * Checks that a path is a readable regular file, opens it with libavformat and turns its supported
 * streams into the track list of a Title. The stream loop works from container parameters; AC3
 * that shares a PID with TrueHD is set aside and attached to that track as its core afterwards. A
 * bounded packet read then refines audio values from frame headers. The sort by kind comes last,
 * because earlier steps hold indexes into the list.
 */
#include "tools/eac3to/file_probe.h"
#include "tools/es/ac3.h"
#include "tools/es/dts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "tools/eac3to/languages.h"

namespace eac3to {
namespace {

int KindOrder(TrackKind k) {
  return k == TrackKind::kVideo ? 0 : k == TrackKind::kAudio ? 1 : 2;
}

// Rescales a timestamp to the 90 kHz clock of Title: 1500 in a 1/1000 time base becomes 135000. An
// unset timestamp becomes 0.
int64_t To90k(int64_t value, AVRational tb) {
  if (value == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(value, tb, AVRational{1, 90000});
}

// DTS variants share one codec id and differ only in the profile, so an unrecognised profile reads
// as plain DTS. ProbeFile drops streams that come back as kUnknown.
Codec AudioCodecOf(const AVCodecParameters* par) {
  switch (par->codec_id) {
    case AV_CODEC_ID_AC3:
      return Codec::kAc3;
    case AV_CODEC_ID_EAC3:
      return Codec::kEac3;
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP:
      return Codec::kTrueHd;
    case AV_CODEC_ID_DTS:
      if (par->profile == FF_PROFILE_DTS_HD_MA) return Codec::kDtsHdMa;
      if (par->profile == FF_PROFILE_DTS_HD_HRA) return Codec::kDtsHdHra;
      return Codec::kDts;
    case AV_CODEC_ID_PCM_BLURAY:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
      return Codec::kLpcm;
    case AV_CODEC_ID_MP2:
      return Codec::kMp2;
    case AV_CODEC_ID_AAC:
      return Codec::kAac;
    case AV_CODEC_ID_FLAC:
      return Codec::kFlac;
    default:
      return Codec::kUnknown;
  }
}

void FillVideo(const AVStream* st, Track* t) {
  const AVCodecParameters* par = st->codecpar;
  t->video.width = par->width;
  t->video.height = par->height;
  // The average rate is preferred; when neither rate is positive, the rate fields stay untouched.
  AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    // Snap near-NTSC rates (23.976...) to their exact /1.001 fraction.
    double fps = av_q2d(rate);
    // For 23.976, whole is 24; 24/1.001 lies within 0.002 and 24 itself does not, so 24000/1001 is
    // stored. 25 is about 0.025 away from 25/1.001 and is only reduced. The second test matters at
    // very low rates: at 1 fps the two candidates are just 0.001 apart.
    int whole = static_cast<int>(fps * 1.001 + 0.5);
    if (std::abs(fps - whole / 1.001) < 0.002 && std::abs(fps - whole) > 0.002) {
      t->video.rate_num = whole * 1000;
      t->video.rate_den = 1001;
    } else {
      av_reduce(&t->video.rate_num, &t->video.rate_den, rate.num, rate.den, 1 << 30);
    }
  }
  t->video.interlaced = par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_BB ||
                        par->field_order == AV_FIELD_TB || par->field_order == AV_FIELD_BT;
  // The container's ratio wins over the codec's, with square pixels as the last resort. The
  // display ratio is the frame size times this ratio: 720x576 at 64:45 gives 46080:25920, reduced
  // to 16:9.
  AVRational sar =
      st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  if (par->width > 0 && par->height > 0)
    av_reduce(&t->video.dar_num, &t->video.dar_den, static_cast<int64_t>(par->width) * sar.num,
              static_cast<int64_t>(par->height) * sar.den, 1 << 20);
}

// The speakers of a layout; a bare channel count (Matroska PCM, a WAV without a mask) means
// the usual set for that count, as decoders and muxers take it.
uint64_t ChannelMask(const AVChannelLayout& layout) {
  // A native layout carries its own mask. Other orders get libavutil's default for the count, so 6
  // channels become 5.1; a count without a default yields 0.
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) return layout.u.mask;
  AVChannelLayout def{};
  av_channel_layout_default(&def, layout.nb_channels);
  uint64_t mask = def.order == AV_CHANNEL_ORDER_NATIVE ? def.u.mask : 0;
  av_channel_layout_uninit(&def);
  return mask;
}

// The codec must be set before the call, because the coded sample width is accepted as bit depth
// for LPCM only. The LFE flag follows the mask, so a bare count of 6 reports one too. Zero bits or
// bit rate means unknown.
void FillAudio(const AVCodecParameters* par, Track* t) {
  t->audio.channels = par->ch_layout.nb_channels;
  t->audio.channel_mask = ChannelMask(par->ch_layout);
  t->audio.lfe = (t->audio.channel_mask & AV_CH_LOW_FREQUENCY) != 0;
  t->audio.sample_rate = par->sample_rate;
  t->audio.bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : 0;
  if (t->audio.bits == 0 && t->codec == Codec::kLpcm && par->bits_per_coded_sample > 0)
    t->audio.bits = par->bits_per_coded_sample;
  t->audio.bitrate_kbps = par->bit_rate > 0 ? static_cast<int>(par->bit_rate / 1000) : 0;
}

}  // namespace

// The title is first written after the last failing return, so a false result leaves it unchanged.
// Chapters are appended, not replaced, so the caller should pass a fresh Title.
bool ProbeFile(const std::string& path, Title* title, std::string* error) {
  // Say why a file cannot be read in the system's words, and never open a FIFO or device:
  // reading one would wait for ever.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *error = "The source file can't be opened: " + std::string(std::strerror(errno)) + ".";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "The source is not a regular file.";
    return false;
  }
  // stat can succeed on a file whose contents may not be read, so a trial open is needed to get
  // the permission error into errno.
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::close(fd);
  } else {
    *error = "The source file can't be opened: " + std::string(std::strerror(errno)) + ".";
    return false;
  }
  AVFormatContext* fmt = nullptr;
  AVDictionary* opts = nullptr;
  // The analysis limits are 20 million bytes and 10 seconds (given in microseconds), which leaves
  // room to recognise streams that start late.
  av_dict_set(&opts, "probesize", "20000000", 0);
  av_dict_set(&opts, "analyzeduration", "10000000", 0);
  int ret = avformat_open_input(&fmt, path.c_str(), nullptr, &opts);
  // Options that libavformat did not consume remain in the dictionary, so it is freed on both
  // outcomes. A failed open frees the context itself, which is why the closer is set up only after
  // the check.
  av_dict_free(&opts);
  if (ret < 0) {
    *error = "The format of the source file could not be detected.";
    return false;
  }
  struct Closer {
    AVFormatContext** f;
    ~Closer() { avformat_close_input(f); }
  } closer{&fmt};
  // This reads packets to complete the codec parameters, but libavformat buffers them, so the
  // header loop below still sees the first frames.
  if (avformat_find_stream_info(fmt, nullptr) < 0 || fmt->nb_streams == 0) {
    *error = "The source file holds no streams that can be read.";
    return false;
  }
  // The Matroska demuxer's name is a list, "matroska,webm", hence the substring search. Formats
  // not named here fall into kRaw.
  const std::string format = fmt->iformat->name;
  title->demuxer = format;
  bool mkv = format.find("matroska") != std::string::npos;
  title->container = mkv                                  ? Container::kMkv
                     : format == "mpegts"                 ? Container::kM2ts
                     : format == "wav" || format == "w64" ? Container::kWav
                                                          : Container::kRaw;
  title->duration_90k = fmt->duration > 0 ? av_rescale(fmt->duration, 90000, AV_TIME_BASE) : 0;
  title->start_90k =
      fmt->start_time != AV_NOPTS_VALUE ? av_rescale(fmt->start_time, 90000, AV_TIME_BASE) : 0;
  // Subtitle times count from the first picture: the video file written starts there. An
  // elementary stream keeps its own time line.
  const bool own_time_line =
      title->container == Container::kRaw || title->container == Container::kWav;
  if (own_time_line) title->start_90k = 0;
  // The first video stream with a known start replaces the start of the file; cover pictures do
  // not count.
  for (unsigned i = 0; i < fmt->nb_streams && !own_time_line; ++i) {
    const AVStream* st = fmt->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->start_time != AV_NOPTS_VALUE &&
        !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      title->start_90k = To90k(st->start_time, st->time_base);
      break;
    }
  }
  if (mkv) {
    for (unsigned i = 0; i < fmt->nb_chapters; ++i)
      title->chapters_90k.push_back(To90k(fmt->chapters[i]->start, fmt->chapters[i]->time_base));
    std::sort(title->chapters_90k.begin(), title->chapters_90k.end());
  }

  // Outside transport streams pid is -1 and entries overwrite each other. That has no effect,
  // because embedded_ac3 is filled for transport streams only.
  std::map<int, int> truehd_by_pid;  // PID -> index in tracks
  std::vector<Track> tracks;
  std::vector<int> embedded_ac3;  // stream indexes of the AC3 that travels with TrueHD
  bool have_h264 = false;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* st = fmt->streams[i];
    const AVCodecParameters* par = st->codecpar;
    Track t;
    t.stream_index = static_cast<int>(i);
    t.pid = title->container == Container::kM2ts ? st->id : -1;
    t.av_codec_id = par->codec_id;
    if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0))
      t.language = LanguageName(lang->value);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
      t.kind = TrackKind::kVideo;
      switch (par->codec_id) {
        case AV_CODEC_ID_H264:
          // On Blu-ray the dependent view of a stereoscopic title shows up as a second h264.
          t.codec = have_h264 && title->container == Container::kM2ts ? Codec::kMvc : Codec::kH264;
          have_h264 = true;
          break;
        case AV_CODEC_ID_HEVC:
          t.codec = Codec::kHevc;
          break;
        case AV_CODEC_ID_VC1:
          t.codec = Codec::kVc1;
          break;
        case AV_CODEC_ID_MPEG2VIDEO:
        case AV_CODEC_ID_MPEG1VIDEO:
          t.codec = Codec::kMpeg2;
          break;
        default:
          continue;
      }
      FillVideo(st, &t);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      t.kind = TrackKind::kAudio;
      t.codec = AudioCodecOf(par);
      if (t.codec == Codec::kUnknown) continue;
      // All streams are searched because the AC3 entry may come before its TrueHD partner. For the
      // same reason the core is attached only after the loop, when truehd_by_pid is complete.
      if (title->container == Container::kM2ts && t.codec == Codec::kAc3) {
        bool with_truehd = false;
        for (unsigned j = 0; j < fmt->nb_streams; ++j)
          if (j != i && fmt->streams[j]->id == st->id &&
              fmt->streams[j]->codecpar->codec_id == AV_CODEC_ID_TRUEHD)
            with_truehd = true;
        if (with_truehd) {
          embedded_ac3.push_back(static_cast<int>(i));
          continue;
        }
      }
      FillAudio(par, &t);
      if (t.codec == Codec::kTrueHd) truehd_by_pid[t.pid] = static_cast<int>(tracks.size());
    } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      t.kind = TrackKind::kSubtitle;
      switch (par->codec_id) {
        case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
          t.codec = Codec::kPgs;
          break;
        case AV_CODEC_ID_SUBRIP:
        case AV_CODEC_ID_TEXT:
          t.codec = Codec::kTextSrt;
          break;
        case AV_CODEC_ID_ASS:
        case AV_CODEC_ID_SSA:
          t.codec = Codec::kTextAss;
          break;
        default:
          continue;
      }
    } else {
      continue;
    }
    tracks.push_back(t);
  }
  for (int idx : embedded_ac3) {
    const AVCodecParameters* par = fmt->streams[idx]->codecpar;
    auto it = truehd_by_pid.find(fmt->streams[idx]->id);
    // The demuxer opens an AC3 stream for every TrueHD PID; only one with frames is real.
    if (it == truehd_by_pid.end() || par->sample_rate <= 0) continue;
    CoreProps& core = tracks[static_cast<size_t>(it->second)].audio.core;
    core.present = true;
    core.codec = Codec::kAc3;
    core.channels = par->ch_layout.nb_channels;
    core.lfe = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
               av_channel_layout_index_from_channel(&par->ch_layout, AV_CHAN_LOW_FREQUENCY) >= 0;
    core.bitrate_kbps = static_cast<int>(par->bit_rate / 1000);
    core.sample_rate = par->sample_rate;
  }

  // First frames of the audio tracks: dialog normalisation and DTS cores.
  std::map<int, size_t> want;  // stream index -> track
  // The map stores positions in tracks, so the list must not be reordered until the packet loop is
  // done.
  for (size_t k = 0; k < tracks.size(); ++k) {
    Codec c = tracks[k].codec;
    if (c == Codec::kAc3 || c == Codec::kEac3 || c == Codec::kDts || c == Codec::kDtsHdMa ||
        c == Codec::kDtsHdHra)
      want[tracks[k].stream_index] = k;
  }
  AVPacket* pkt = av_packet_alloc();
  // Reading stops once each wanted track has delivered a packet, on end of file or error, or after
  // 5000 packets, so a track without data cannot make the probe read a whole large file.
  for (int n = 0; n < 5000 && !want.empty() && av_read_frame(fmt, pkt) >= 0; ++n) {
    auto it = want.find(pkt->stream_index);
    if (it != want.end()) {
      Track& t = tracks[it->second];
      if (t.codec == Codec::kAc3 || t.codec == Codec::kEac3) {
        const auto h = korvindel::es::ParseAc3Header(pkt->data, static_cast<size_t>(pkt->size));
        if (h) {
          t.audio.dialnorm_db = h->dialnorm_db;
          t.audio.bitrate_kbps = h->bitrate_kbps;
        }
      } else {
        const auto h = korvindel::es::ParseDtsCoreHeader(pkt->data, static_cast<size_t>(pkt->size));
        // Plain DTS is its own core, so the header values replace the container's. For the HD
        // variants they describe only the core and go to audio.core.
        if (h && t.codec == Codec::kDts) {
          t.audio.bits = h->bits;
          t.audio.bitrate_kbps = h->actual_kbps;
        } else if (h) {
          // The channel count includes the LFE: five main channels and an LFE are stored as 6,
          // which FormatChannels prints as 5.1.
          CoreProps& core = t.audio.core;
          core.present = true;
          core.codec = Codec::kDts;
          // A user-defined channel arrangement is listed as stereo.
          core.channels = (h->main_channels != 0 ? h->main_channels : 2) + (h->lfe ? 1 : 0);
          core.lfe = h->lfe;
          core.bits = h->bits;
          core.bitrate_kbps = h->actual_kbps;
          core.sample_rate = h->sample_rate;
          if (t.codec == Codec::kDtsHdMa) t.audio.bitrate_kbps = 0;
        }
      }
      // A track is done after its first packet, even when no header was found in it; the
      // container's values then stay.
      want.erase(it);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);

  const auto base = std::find_if(tracks.begin(), tracks.end(),
                                 [](const Track& t) { return t.codec == Codec::kH264; });
  if (base != tracks.end()) {
    for (Track& t : tracks)
      if (t.codec == Codec::kMvc) TakeBaseViewFormat(*base, &t);
  }
  // A clip alone does not say which eye its base view is; Blu-ray 3D titles mostly start
  // with the left one (a playlist's flag overrides this, see MergeTracks).
  if (std::any_of(tracks.begin(), tracks.end(),
                  [](const Track& t) { return t.codec == Codec::kMvc; }))
    for (Track& t : tracks)
      if (t.kind == TrackKind::kVideo)
        t.video.eye = t.codec == Codec::kMvc ? Eye::kRight : Eye::kLeft;
  // The stable sort keeps stream order within a kind. It makes the positions in want and
  // truehd_by_pid stale, so it must stay behind their last use.
  std::stable_sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) {
    return KindOrder(a.kind) < KindOrder(b.kind);
  });
  title->tracks = std::move(tracks);
  return true;
}

void TakeBaseViewFormat(const Track& base, Track* dependent) {
  if (dependent->video.width > 0 && dependent->video.height > 0) return;
  // The whole struct is copied, which would overwrite the eye, so that is saved first and put
  // back.
  const Eye eye = dependent->video.eye;
  dependent->video = base.video;
  dependent->video.eye = eye;
}

}  // namespace eac3to
