/*
 * Opens a reader for each track line of a .meta and returns them grouped by kind with their PIDs.
 * OpenTracks takes the lines in turn; OpenStream finds the codec in the Codecs table, runs its
 * checks, opens the file or transport stream track and passes the resulting Input to the entry's
 * factory. The factory takes over the input's source and picks the time offset for its reader.
 * Failures travel as MuxError, and OpenTracks adds the place in the .meta to messages that lack
 * it.
 */
#include "tools/tsmuxer/stream_factory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tools/es/text.h"
#include "tools/tsmuxer/ac3_stream.h"
#include "tools/tsmuxer/dts_stream.h"
#include "tools/tsmuxer/h264_stream.h"
#include "tools/tsmuxer/lpcm_stream.h"
#include "tools/tsmuxer/mpeg2_stream.h"
#include "tools/tsmuxer/pgs_stream.h"
#include "tools/tsmuxer/text_subtitles.h"
#include "tools/tsmuxer/truehd_stream.h"
#include "tools/tsmuxer/ts_demux_source.h"
#include "tools/tsmuxer/vc1_stream.h"

namespace korvindel::tsmuxer {

namespace {

// Gives a lower-case three-letter code, or "und", the ISO 639-2 code for undetermined, when the
// value is not exactly three letters. "ENG" becomes "eng", while "en" becomes "und".
std::string Language(const MetaTrack& line) {
  std::string lang = line.Get("lang");
  if (lang.size() != 3 ||
      !std::all_of(lang.begin(), lang.end(), [](unsigned char c) { return std::isalpha(c); })) {
    return "und";
  }
  return es::AsciiLower(lang);
}

// Signed milliseconds, with or without the suffix: "-250ms" and "-250" both give -250. Other
// trailing text, as in "1s", is an error and not a shift of 1.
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

// Builds the opening of error messages. OpenTracks looks for the leading "line " to tell whether a
// message already names its place, so the two have to change together.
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

// Without a `track` value the line names a whole file, and the Input keeps its zero times and zero
// stream type. With one, the file is probed, the selector is resolved to a PID, and the source is
// opened for that PID in the given framing.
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
  // With an origin of 900000 and a first time stamp of 945000, the track starts at 45000, half a
  // second in. A negative first_pts counts as starting at the origin.
  input.first_pts_90k = facts->first_pts >= 0 ? facts->first_pts - probe.time_origin : 0;
  input.from_transport_stream = true;
  input.source = OpenTransportStreamTrack(line.path, pid, framing);
  return input;
}

// Base 0 lets strtol take decimal, 0x hexadecimal and leading-zero octal, so "010" reads as 8.
// Both limits are inclusive. The fallback is returned without being checked against them.
int IntParam(const MetaTrack& line, const char* name, int fallback, int low, int high) {
  if (!line.Has(name)) return fallback;
  const std::string text = line.Get(name);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || value < low || value > high) {
    throw MuxError(Where(line) + ": bad " + name + " \"" + text + "\"");
  }
  return static_cast<int>(value);
}

// Loads the whole file, since ParseSrt works on one string, and returns a source that yields the
// captions as PGS. Style fields the line does not set keep the defaults of TextStyle.
std::unique_ptr<ByteSource> OpenTextSubtitles(const MetaTrack& line) {
  std::unique_ptr<ByteSource> file = OpenFileSource(line.path);
  const uint64_t size = file->total_bytes();
  if (size > (64u << 20)) throw MuxError("the text subtitle file is too large");
  std::string text(size, '\0');
  size_t got = 0;
  // A read may deliver less than asked for, so the loop runs until the text is complete or a read
  // gives nothing. The string is then cut to what arrived.
  while (got < size) {
    const size_t n = file->Read(reinterpret_cast<uint8_t*>(text.data()) + got, size - got);
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  TextStyle style;
  style.font_name = line.Get("font-name", style.font_name);
  style.font_size = IntParam(line, "font-size", style.font_size, 8, 500);
  style.bottom_offset = IntParam(line, "bottom-offset", style.bottom_offset, 0, 2000);
  style.border = IntParam(line, "font-border", style.border, 0, 50);
  style.video_width = IntParam(line, "video-width", style.video_width, 64, 4096);
  style.video_height = IntParam(line, "video-height", style.video_height, 64, 4096);
  if (line.Has("font-color")) {
    const std::string text_color = line.Get("font-color");
    char* end = nullptr;
    // Hexadecimal ARGB. Six digits such as FF8000 leave the alpha byte zero, which the renderer's
    // BuildScript takes as opaque.
    const unsigned long value = std::strtoul(text_color.c_str(), &end, 16);
    if (end == text_color.c_str() || *end != '\0') {
      throw MuxError(Where(line) + ": bad font-color \"" + text_color + "\"");
    }
    style.color_argb = static_cast<uint32_t>(value);
  }
  const std::string align = line.Get("text-align", "center");
  // The ASS alignment numbers for the bottom row: 1 is left, 2 centre, 3 right. An unknown word
  // centres the text.
  style.align = align == "left" ? 1 : align == "right" ? 3 : 2;
  return RenderTextSubtitles(ParseSrt(text), style, size);
}

[[noreturn]] void Unsupported(const MetaTrack& line, const std::string& what) {
  throw MuxError(Where(line) + ": unsupported: " + what);
}

struct FrameRate {
  int num = 0;
  int den = 1;  // 0/1: the stream's own timing
};

using Factory = std::unique_ptr<ElementaryStream> (*)(const MetaTrack& line, Input& input,
                                                      FrameRate rate);
using Refusal = void (*)(const MetaTrack& line);

// What a codec line of the .meta opens. Lines run: fps (when the codec takes one), the codec's
// refusals, the input (unless the factory reads the file itself), the transport stream's
// stream type against the accepted ones, then the factory.
struct CodecEntry {
  const char* meta_name;
  std::vector<uint8_t> stream_types;  // accepted from a transport stream
  const char* kind;                   // "the selected track is not ..."
  // When false, an fps value on the line is ignored without being parsed.
  bool needs_fps;
  // When false, the factory gets a default Input with no source and opens line.path itself.
  bool opens_input;
  TsFraming framing;
  // May be null. It refuses by throwing, and returns normally when the line is acceptable.
  Refusal refuse;
  Factory open;
};

// Keeps a transport stream track at the time its first packet had there, then adds the line's
// timeshift at 90 ticks per millisecond. A first packet at 45000 and a shift of 100 ms give 54000.
// For a file only the timeshift counts.
int64_t AudioShift(const MetaTrack& line, const Input& input) {
  return input.first_pts_90k + TimeShiftMs(line) * 90;
}

std::unique_ptr<ElementaryStream> OpenAvc(const MetaTrack&, Input& input, FrameRate rate) {
  return std::make_unique<H264Stream>(std::move(input.source), rate.num, rate.den);
}

std::unique_ptr<ElementaryStream> OpenMvc(const MetaTrack&, Input& input, FrameRate rate) {
  return std::make_unique<H264Stream>(std::move(input.source), rate.num, rate.den,
                                      MvcPart::kDependentView);
}

std::unique_ptr<ElementaryStream> OpenVc1(const MetaTrack&, Input& input, FrameRate rate) {
  return std::make_unique<Vc1Stream>(std::move(input.source), rate.num, rate.den);
}

std::unique_ptr<ElementaryStream> OpenMpeg2(const MetaTrack&, Input& input, FrameRate rate) {
  return std::make_unique<Mpeg2Stream>(std::move(input.source), rate.num, rate.den);
}

std::unique_ptr<ElementaryStream> OpenAc3(const MetaTrack& line, Input& input, FrameRate) {
  const int64_t shift = AudioShift(line, input);
  // Look at the bytes: A_AC3 covers AC3, E-AC3 and TrueHD(+AC3).
  auto probe = std::make_unique<ChunkReader>(line.Has("track") ? OpenInput(line).source
                                                               : OpenFileSource(line.path));
  // The probe has a source of its own, because bytes taken from input.source would be missing from
  // the stream the real reader gets. It asks for 64 KiB; a shorter stream is judged by what it
  // has.
  probe->Ensure(1 << 16);
  const bool truehd = LooksLikeTrueHd(probe->data(), probe->available());
  probe.reset();
  // down-to-ac3 matters only when TrueHD was found. The filtered source then goes to the AC3
  // reader instead of the TrueHD one.
  if (truehd && line.Has("down-to-ac3")) {
    return std::make_unique<Ac3Stream>(KeepAc3FramesOnly(std::move(input.source)), shift);
  }
  if (truehd) return std::make_unique<TrueHdStream>(std::move(input.source), shift);
  return std::make_unique<Ac3Stream>(std::move(input.source), shift);
}

std::unique_ptr<ElementaryStream> OpenDts(const MetaTrack& line, Input& input, FrameRate) {
  return std::make_unique<DtsStream>(std::move(input.source), AudioShift(line, input),
                                     line.Has("down-to-dts"));
}

std::unique_ptr<ElementaryStream> OpenLpcm(const MetaTrack& line, Input& input, FrameRate) {
  return std::make_unique<LpcmStream>(std::move(input.source), AudioShift(line, input),
                                      input.from_transport_stream);
}

// PGS segments bring their own time stamps, so the offset only takes away the transport stream's
// origin; adding the first packet's time, as for audio, would count it twice. For a file the
// origin is 0 and the stamps stay as they are.
std::unique_ptr<ElementaryStream> OpenPgs(const MetaTrack&, Input& input, FrameRate) {
  return std::make_unique<PgsStream>(std::move(input.source), -input.origin_90k);
}

// The rendered captions arrive as .sup bytes, so the PGS reader serves for text as well. Their
// times already count from zero and need no offset.
std::unique_ptr<ElementaryStream> OpenText(const MetaTrack& line, Input&, FrameRate) {
  return std::make_unique<PgsStream>(OpenTextSubtitles(line), 0);
}

// The counterpart of RefuseAvcPart: subTrack 1 is refused on an AVC line and 2 on an MVC line. A
// line without subTrack passes either check.
void RefuseMvcPart(const MetaTrack& line) {
  if (line.Has("subTrack") && line.Get("subTrack") == "1") {
    Unsupported(line, "the MVC part of a combined stream on an AVC line");
  }
}

void RefuseAvcPart(const MetaTrack& line) {
  if (line.Has("subTrack") && line.Get("subTrack") == "2") {
    Unsupported(line, "the AVC part of a combined stream on an MVC line");
  }
}

void RefuseTransportStream(const MetaTrack& line) {
  if (line.Has("track")) Unsupported(line, "text subtitles from a transport stream");
}

// Built at the first call and shared afterwards. The text entry can leave its stream types and
// kind empty because opens_input is false, so OpenStream does not look at them.
const std::vector<CodecEntry>& Codecs() {
  static const std::vector<CodecEntry> kCodecs = {
      {"V_MPEG4/ISO/AVC",
       {0x1B},
       "H.264 video",
       true,
       true,
       TsFraming::kElementary,
       RefuseMvcPart,
       OpenAvc},
      {"V_MPEG4/ISO/MVC",
       {0x20},
       "MVC video",
       true,
       true,
       TsFraming::kElementary,
       RefuseAvcPart,
       OpenMvc},
      {"V_MS/VFW/WVC1", {0xEA}, "VC-1 video", true, true, TsFraming::kElementary, nullptr, OpenVc1},
      {"V_MPEG-2", {0x02}, "MPEG-2 video", true, true, TsFraming::kElementary, nullptr, OpenMpeg2},
      {"A_AC3",
       {0x81, 0x83, 0x84, 0xA1},
       "AC3, E-AC3 or TrueHD audio",
       false,
       true,
       TsFraming::kElementary,
       nullptr,
       OpenAc3},
      {"A_DTS",
       {0x82, 0x85, 0x86},
       "DTS audio",
       false,
       true,
       TsFraming::kElementary,
       nullptr,
       OpenDts},
      {"A_LPCM", {0x80}, "LPCM audio", false, true, TsFraming::kElementary, nullptr, OpenLpcm},
      {"S_HDMV/PGS",
       {0x90},
       "a PGS subtitle stream",
       false,
       true,
       TsFraming::kPgsSegments,
       nullptr,
       OpenPgs},
      {"S_TEXT/UTF8",
       {},
       "",
       false,
       false,
       TsFraming::kElementary,
       RefuseTransportStream,
       OpenText},
  };
  return kCodecs;
}

// The codec name has to match the table exactly, case included. A bad fps or a refused line fails
// before OpenInput runs. With no fps given, the rate stays 0/1 and the reader uses the stream's
// own timing.
std::unique_ptr<ElementaryStream> OpenStream(const MetaTrack& line) {
  const auto& codecs = Codecs();
  const auto entry = std::find_if(codecs.begin(), codecs.end(),
                                  [&](const CodecEntry& c) { return line.codec == c.meta_name; });
  if (entry == codecs.end()) throw MuxError(Where(line) + ": unknown codec \"" + line.codec + "\"");
  FrameRate rate;
  if (entry->needs_fps && line.Has("fps") &&
      !ParseFrameRate(line.Get("fps"), &rate.num, &rate.den)) {
    throw MuxError(Where(line) + ": bad fps \"" + line.Get("fps") + "\"");
  }
  if (entry->refuse != nullptr) entry->refuse(line);
  Input input;
  if (entry->opens_input) {
    input = OpenInput(line, entry->framing);
    // A plain file has no program map to compare with, so only transport stream tracks are
    // checked. An A_DTS line whose track has type 0x81 fails here, since that entry takes 0x82,
    // 0x85 and 0x86.
    if (input.from_transport_stream &&
        std::find(entry->stream_types.begin(), entry->stream_types.end(), input.stream_type) ==
            entry->stream_types.end()) {
      throw MuxError(std::string("the selected track is not ") + entry->kind);
    }
  }
  return entry->open(line, input, rate);
}

}  // namespace

// Takes 1 to 0x1FFE in decimal, hexadecimal or octal, and leaves *value untouched on failure.
// 0x1FFF, the PID of null packets in a transport stream, is out of range.
bool ParseTrackSelector(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || v <= 0 || v > 0x1FFE) return false;
  *value = static_cast<int>(v);
  return true;
}

// Opens the lines and sorts the streams by kind, then settles the video order and frame rate, and
// numbers the PIDs last. Within audio and within subtitles the order of the lines decides: the
// second audio line gets 0x1101, wherever the video line stands.
std::vector<MuxTrack> OpenTracks(const MetaFile& meta, std::FILE* out) {
  std::vector<MuxTrack> video, audio, subtitles;
  int number = 0;
  for (const MetaTrack& line : meta.tracks) {
    // Counts track lines from 1 for the printed message; errors use the line's number in the .meta
    // instead.
    ++number;
    MuxTrack track;
    track.language = Language(line);
    if (line.Has("3d-plane")) {
      // The offset sequence a subtitle follows on a 3D disc; anything but 0..254 means none.
      char* end = nullptr;
      const std::string plane = line.Get("3d-plane");
      const long v = std::strtol(plane.c_str(), &end, 10);
      if (end != plane.c_str() && *end == '\0' && v >= 0 && v < 0xFF)
        track.plane = static_cast<int>(v);
    }
    try {
      track.stream = OpenStream(line);
    } catch (const MuxError& error) {
      const std::string text = error.what();
      if (text.rfind("line ", 0) == 0) throw;
      throw MuxError(Where(line) + ": " + text);
    }
    // The reference points into the stream object, which stays where it is when the MuxTrack that
    // owns it is moved into a list.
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
  // The base view takes the first video PID and the EP map; an MVC dependent view follows it.
  std::stable_sort(video.begin(), video.end(), [](const MuxTrack& a, const MuxTrack& b) {
    return a.stream->info().stream_type != 0x20 && b.stream->info().stream_type == 0x20;
  });
  const size_t mvc =
      static_cast<size_t>(std::count_if(video.begin(), video.end(), [](const MuxTrack& t) {
        return t.stream->info().stream_type == 0x20;
      }));
  // Accepts no video, a single stream, or a pair with exactly one dependent view. Two AVC streams
  // (mvc is 0) and two dependent views (mvc is 2) both fail.
  if (video.size() > 2 || (video.size() == 2 && mvc != 1)) {
    throw MuxError("more than one video stream is not supported (other than AVC + MVC)");
  }
  if (mvc == 1 && video.size() == 1)
    throw MuxError("an MVC dependent view needs its AVC base view");
  if (mvc == 1) {
    // After the sort the base view is at index 0 and the dependent view at 1.
    const StreamInfo& base = video[0].stream->info();
    auto* dependent = dynamic_cast<H264Stream*>(video[1].stream.get());
    const StreamInfo& own = video[1].stream->info();
    // Cross-multiplying compares the rates without rounding, so 24000/1001 and 48000/2002 count as
    // equal. The products are taken in 64 bits because they can outgrow an int.
    if (dependent != nullptr && static_cast<int64_t>(own.fps_num) * base.fps_den !=
                                    static_cast<int64_t>(base.fps_num) * own.fps_den) {
      std::fprintf(out, "MVC dependent view takes the base view's frame rate %.3f\n",
                   static_cast<double>(base.fps_num) / base.fps_den);
      dependent->UseFrameRate(base.fps_num, base.fps_den);
    }
  }
  std::vector<MuxTrack> all;
  for (size_t i = 0; i < video.size(); ++i) {
    // A base view gets 0x1011 and its dependent view 0x1012. The PID is set before the move, since
    // the moved-from entry is not used again.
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
