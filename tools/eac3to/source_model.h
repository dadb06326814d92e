// What a source holds once opened: titles made of clips, and the tracks of a title in the
// order the listing numbers them. Plain values, filled by the disc reader and the file probe,
// read by the formatters and the extraction engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eac3to {

enum class TrackKind { kInvalid, kChapters, kVideo, kAudio, kSubtitle };

enum class Codec {
  kUnknown,
  kH264,
  kMvc,  // dependent view of a stereoscopic title
  kHevc,
  kVc1,
  kMpeg2,
  kAc3,
  kEac3,
  kTrueHd,
  kDts,
  kDtsHdMa,
  kDtsHdHra,
  kLpcm,
  kMp2,
  kAac,
  kFlac,
  kPgs,
  kTextSrt,
  kTextAss,
};

enum class Eye { kNone, kLeft, kRight };

// kM2ts is read by our own transport-stream demuxer; every other file (WAV, W64, elementary
// streams) through libavformat, one packet per frame, the way Matroska is.
enum class Container { kM2ts, kMkv, kWav, kRaw };

struct VideoProps {
  int width = 0;
  int height = 0;
  int rate_num = 0;  // frame rate as a fraction; 0 when unknown
  int rate_den = 1;
  bool interlaced = false;
  int dar_num = 0;  // display aspect; 0 when unknown
  int dar_den = 0;
  Eye eye = Eye::kNone;
};

// The lossy part of a lossless track: the DTS core of DTS-HD, the AC3 beside TrueHD.
struct CoreProps {
  bool present = false;
  Codec codec = Codec::kUnknown;
  int channels = 0;
  bool lfe = false;
  int bits = 0;
  int bitrate_kbps = 0;
  int sample_rate = 0;
};

struct AudioProps {
  int channels = 0;  // including the LFE channel
  bool lfe = false;
  int sample_rate = 0;
  int bits = 0;               // 0 when the format has no fixed sample size
  int bitrate_kbps = 0;       // 0 for lossless formats
  int dialnorm_db = 0;        // negative dB; 0 when unknown
  uint64_t channel_mask = 0;  // speaker bits in WAV order; 0 when unknown
  CoreProps core;
};

struct Track {
  TrackKind kind = TrackKind::kInvalid;
  Codec codec = Codec::kUnknown;
  int pid = -1;                    // transport-stream PID (m2ts)
  int stream_index = -1;           // libavformat stream index (mkv, and m2ts probing)
  int av_codec_id = 0;             // libavcodec's AVCodecID, for decoding; 0 when not probed
  bool in_dependent_clip = false;  // read from Clip::dependent_path, not the clip itself
  std::string language;            // English name, empty when none
  VideoProps video;
  AudioProps audio;
};

struct Clip {
  std::string name;     // five digits, e.g. "00100"
  std::string path;     // the .m2ts file
  int64_t in_90k = -1;  // presentation window of the clip inside the title; -1 = whole file
  int64_t out_90k = -1;
  std::string dependent_path;  // the clip holding the MVC view of a 3D title, if separate
};

struct Title {
  Container container = Container::kM2ts;
  std::string playlist;  // "00800.mpls"; empty for a file source
  std::vector<Clip> clips;
  int64_t duration_90k = 0;
  std::vector<int64_t> chapters_90k;  // chapter starts, from the title's start
  std::vector<Track> tracks;          // video, audio, subtitles (chapters are implied)
  int64_t start_90k = 0;              // first time stamp of a file source
  std::string demuxer;                // libavformat's name for a file source's format
};

// Numbered tracks of a title as the listing shows them: "1: Chapters" first when the
// title has chapters.
struct NumberedTrack {
  int number = 0;
  TrackKind kind = TrackKind::kInvalid;
  const Track* track = nullptr;  // null for the chapters entry
};

std::vector<NumberedTrack> NumberTracks(const Title& title);

}  // namespace eac3to
