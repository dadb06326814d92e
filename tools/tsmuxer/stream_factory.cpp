#include "tools/tsmuxer/stream_factory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tools/tsmuxer/ac3_stream.h"
#include "tools/tsmuxer/dts_stream.h"
#include "tools/tsmuxer/h264_stream.h"
#include "tools/tsmuxer/lpcm_stream.h"
#include "tools/tsmuxer/pgs_stream.h"
#include "tools/tsmuxer/truehd_stream.h"
#include "tools/tsmuxer/ts_demux_source.h"

namespace korvindel::tsmuxer {

namespace {

enum class Codec { kUnknown, kAvc, kMvc, kVc1, kMpeg2, kAc3, kDts, kLpcm, kPgs, kText };

Codec CodecOf(const std::string& name) {
  static const struct {
    const char* name;
    Codec codec;
  } kCodecs[] = {{"V_MPEG4/ISO/AVC", Codec::kAvc}, {"V_MPEG4/ISO/MVC", Codec::kMvc},
                 {"V_MS/VFW/WVC1", Codec::kVc1},   {"V_MPEG-2", Codec::kMpeg2},
                 {"A_AC3", Codec::kAc3},           {"A_DTS", Codec::kDts},
                 {"A_LPCM", Codec::kLpcm},         {"S_HDMV/PGS", Codec::kPgs},
                 {"S_TEXT/UTF8", Codec::kText}};
  for (const auto& c : kCodecs) {
    if (name == c.name) return c.codec;
  }
  return Codec::kUnknown;
}

std::string Language(const MetaTrack& line) {
  std::string lang = line.Get("lang");
  if (lang.size() != 3 ||
      !std::all_of(lang.begin(), lang.end(), [](unsigned char c) { return std::isalpha(c); })) {
    return "und";
  }
  std::transform(lang.begin(), lang.end(), lang.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lang;
}

int64_t TimeShiftMs(const MetaTrack& line) {
  std::string text = line.Get("timeshift");
  if (text.empty()) return 0;
  if (text.size() > 2 && text.substr(text.size() - 2) == "ms") text.resize(text.size() - 2);
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') {
    throw MuxError("line " + std::to_string(line.line_number) + ": bad timeshift \"" +
                   line.Get("timeshift") + "\"");
  }
  return value;
}

std::string Where(const MetaTrack& line) {
  return "line " + std::to_string(line.line_number) + " (" + line.codec + ", \"" + line.path +
         "\")";
}

// An input: a whole file, or one stream of a transport stream with the time its first
// packet has on the output's time line.
struct Input {
  std::unique_ptr<ByteSource> source;
  int64_t first_pts_90k = 0;  // of a transport stream track, relative to the time origin
  int64_t origin_90k = 0;     // the transport stream's time origin
  uint8_t stream_type = 0;    // from the transport stream's program map; 0 for files
  bool from_transport_stream = false;
};

Input OpenInput(const MetaTrack& line, TsFraming framing = TsFraming::kElementary) {
  Input input;
  if (!line.Has("track")) {
    input.source = OpenFileSource(line.path);
    return input;
  }
  int selector = 0;
  if (!ParseTrackSelector(line.Get("track"), &selector)) {
    throw MuxError(Where(line) + ": bad track selector \"" + line.Get("track") + "\"");
  }
  const TsProbe probe = ProbeTransportStream(line.path);
  const int pid = ResolveTrack(probe, selector);
  if (pid < 0) {
    throw MuxError(Where(line) + ": track " + line.Get("track") + " not found in the file");
  }
  const TsStreamFacts* facts = probe.Find(pid);
  input.stream_type = facts->stream_type;
  input.origin_90k = probe.time_origin;
  input.first_pts_90k = facts->first_pts >= 0 ? facts->first_pts - probe.time_origin : 0;
  input.from_transport_stream = true;
  input.source = OpenTransportStreamTrack(line.path, pid, framing);
  return input;
}

[[noreturn]] void Unsupported(const MetaTrack& line, const std::string& what) {
  throw MuxError(Where(line) + ": unsupported: " + what);
}

}  // namespace

bool ParseTrackSelector(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || v <= 0 || v > 0x1FFE) return false;
  *value = static_cast<int>(v);
  return true;
}

std::vector<MuxTrack> OpenTracks(const MetaFile& meta, std::FILE* out) {
  std::vector<MuxTrack> video, audio, subtitles;
  int number = 0;
  for (const MetaTrack& line : meta.tracks) {
    ++number;
    const Codec codec = CodecOf(line.codec);
    MuxTrack track;
    track.language = Language(line);
    try {
      switch (codec) {
        case Codec::kUnknown:
          throw MuxError(Where(line) + ": unknown codec \"" + line.codec + "\"");
        case Codec::kAvc: {
          int num = 0, den = 1;
          if (line.Has("fps") && !ParseFrameRate(line.Get("fps"), &num, &den)) {
            throw MuxError(Where(line) + ": bad fps \"" + line.Get("fps") + "\"");
          }
          if (line.Has("subTrack") && line.Get("subTrack") != "2") {
            Unsupported(line, "the MVC part of a combined stream");
          }
          Input input = OpenInput(line);
          if (input.from_transport_stream && input.stream_type != 0x1B) {
            throw MuxError("the selected track is not H.264 video");
          }
          track.stream = std::make_unique<H264Stream>(std::move(input.source), num, den);
          break;
        }
        case Codec::kAc3: {
          Input input = OpenInput(line);
          if (input.from_transport_stream && input.stream_type != 0x81 &&
              input.stream_type != 0x83 && input.stream_type != 0x84 && input.stream_type != 0xA1) {
            throw MuxError("the selected track is not AC3, E-AC3 or TrueHD audio");
          }
          const int64_t shift = input.first_pts_90k + TimeShiftMs(line) * 90;
          // Look at the bytes: A_AC3 covers AC3, E-AC3 and TrueHD(+AC3).
          auto probe = std::make_unique<ChunkReader>(line.Has("track") ? OpenInput(line).source
                                                                       : OpenFileSource(line.path));
          probe->Ensure(1 << 16);
          const bool truehd = LooksLikeTrueHd(probe->data(), probe->available());
          probe.reset();
          if (truehd && line.Has("down-to-ac3")) {
            track.stream =
                std::make_unique<Ac3Stream>(KeepAc3FramesOnly(std::move(input.source)), shift);
          } else if (truehd) {
            track.stream = std::make_unique<TrueHdStream>(std::move(input.source), shift);
          } else {
            track.stream = std::make_unique<Ac3Stream>(std::move(input.source), shift);
          }
          break;
        }
        case Codec::kPgs: {
          Input input = OpenInput(line, TsFraming::kPgsSegments);
          if (input.from_transport_stream && input.stream_type != 0x90) {
            throw MuxError("the selected track is not a PGS subtitle stream");
          }
          track.stream = std::make_unique<PgsStream>(std::move(input.source), -input.origin_90k);
          break;
        }
        case Codec::kMvc:
          Unsupported(line, "MVC (3D) video");
        case Codec::kVc1:
          Unsupported(line, "VC-1 video");
        case Codec::kMpeg2:
          Unsupported(line, "MPEG-2 video");
        case Codec::kDts: {
          Input input = OpenInput(line);
          if (input.from_transport_stream && input.stream_type != 0x82 &&
              input.stream_type != 0x85 && input.stream_type != 0x86) {
            throw MuxError("the selected track is not DTS audio");
          }
          const int64_t shift = input.first_pts_90k + TimeShiftMs(line) * 90;
          track.stream =
              std::make_unique<DtsStream>(std::move(input.source), shift, line.Has("down-to-dts"));
          break;
        }
        case Codec::kLpcm: {
          Input input = OpenInput(line);
          if (input.from_transport_stream && input.stream_type != 0x80) {
            throw MuxError("the selected track is not LPCM audio");
          }
          const int64_t shift = input.first_pts_90k + TimeShiftMs(line) * 90;
          track.stream = std::make_unique<LpcmStream>(std::move(input.source), shift,
                                                      input.from_transport_stream);
          break;
        }
        case Codec::kText:
          Unsupported(line, "text subtitles");
      }
    } catch (const MuxError& error) {
      const std::string text = error.what();
      if (text.rfind("line ", 0) == 0) throw;
      throw MuxError(Where(line) + ": " + text);
    }
    const StreamInfo& info = track.stream->info();
    std::fprintf(out, "Decoding %s stream (track %d): %s\n", info.codec_name.c_str(), number,
                 info.description.c_str());
    switch (info.kind) {
      case StreamKind::kVideo:
        video.push_back(std::move(track));
        break;
      case StreamKind::kAudio:
        audio.push_back(std::move(track));
        break;
      case StreamKind::kSubtitle:
        subtitles.push_back(std::move(track));
        break;
    }
  }
  if (video.size() > 1) throw MuxError("more than one video stream is not supported");
  std::vector<MuxTrack> all;
  for (size_t i = 0; i < video.size(); ++i) {
    video[i].pid = static_cast<uint16_t>(0x1011 + i);
    all.push_back(std::move(video[i]));
  }
  for (size_t i = 0; i < audio.size(); ++i) {
    audio[i].pid = static_cast<uint16_t>(0x1100 + i);
    all.push_back(std::move(audio[i]));
  }
  for (size_t i = 0; i < subtitles.size(); ++i) {
    subtitles[i].pid = static_cast<uint16_t>(0x1200 + i);
    all.push_back(std::move(subtitles[i]));
  }
  return all;
}

}  // namespace korvindel::tsmuxer
