#include "tools/tsmuxer/stream_factory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tools/tsmuxer/ac3_stream.h"
#include "tools/tsmuxer/h264_stream.h"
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

std::unique_ptr<ByteSource> OpenSource(const MetaTrack& line) {
  if (!line.Has("track")) return OpenFileSource(line.path);
  int selector = 0;
  if (!ParseTrackSelector(line.Get("track"), &selector)) {
    throw MuxError(Where(line) + ": bad track selector \"" + line.Get("track") + "\"");
  }
  return OpenTransportStreamTrack(line.path, selector);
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
          track.stream = std::make_unique<H264Stream>(OpenSource(line), num, den);
          break;
        }
        case Codec::kAc3: {
          track.stream = std::make_unique<Ac3Stream>(OpenSource(line), TimeShiftMs(line));
          break;
        }
        case Codec::kMvc:
          Unsupported(line, "MVC (3D) video");
        case Codec::kVc1:
          Unsupported(line, "VC-1 video");
        case Codec::kMpeg2:
          Unsupported(line, "MPEG-2 video");
        case Codec::kDts:
          Unsupported(line, "DTS audio");
        case Codec::kLpcm:
          Unsupported(line, "LPCM audio");
        case Codec::kPgs:
          Unsupported(line, "PGS subtitles");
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
