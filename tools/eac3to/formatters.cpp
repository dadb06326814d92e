/*
 * Builds the listing, chapter-file and log texts from the source model, with no state and no
 * output of its own. TrackDescription picks a helper by track kind, and the helpers join small
 * formatters for rates, channels and sizes. TitleListingLines and DiscEntryLines assemble whole
 * blocks from these pieces. Track properties that are zero or empty count as unknown and are left
 * out together with their comma.
 */
#include "tools/eac3to/formatters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace eac3to {
namespace {

// Output is cut at 255 characters, so texts of open length, such as names and command lines, are
// joined with + instead of being passed in. Arguments must be plain C types, as they go straight
// to snprintf.
std::string Printf(const char* format, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// Only a count of 1 takes the singular, so none reads as "0 chapters".
std::string Plural(int64_t count, const char* word) {
  return Printf("%lld %s%s", static_cast<long long>(count), word, count == 1 ? "" : "s");
}

const char* AudioWord(const Track& t) {
  switch (t.codec) {
    case Codec::kAc3:
      return "AC3";
    case Codec::kEac3:
      return "E-AC3";
    case Codec::kTrueHd:
      return t.audio.core.present ? "TrueHD/AC3" : "TrueHD";
    case Codec::kDts:
      return "DTS";
    case Codec::kDtsHdMa:
      return "DTS Master Audio";
    case Codec::kDtsHdHra:
      return "DTS Hi-Res";
    case Codec::kLpcm:
      return "RAW/PCM";
    case Codec::kMp2:
      return "MP2";
    case Codec::kAac:
      return "AAC";
    case Codec::kFlac:
      return "FLAC";
    default:
      return "Audio";
  }
}

bool IsLossless(Codec c) {
  return c == Codec::kTrueHd || c == Codec::kDtsHdMa || c == Codec::kLpcm || c == Codec::kFlac;
}

std::string AspectText(const VideoProps& v) {
  // The tolerance of 0.02 lets padded sizes pass: 1920x1088 with square pixels is 1.765 and still
  // reads as 16:9. Other shapes get no text. The result starts with a blank so that it can be
  // appended directly.
  if (v.dar_num <= 0 || v.dar_den <= 0) return {};
  double r = static_cast<double>(v.dar_num) / v.dar_den;
  if (std::fabs(r - 16.0 / 9.0) < 0.02) return " (16:9)";
  if (std::fabs(r - 4.0 / 3.0) < 0.02) return " (4:3)";
  return {};
}

std::string VideoDescription(const Track& t) {
  std::string name;
  switch (t.codec) {
    case Codec::kH264:
      name = "h264/AVC";
      break;
    case Codec::kMvc:
      name = "h264/MVC";
      break;
    case Codec::kHevc:
      name = "h265/HEVC";
      break;
    case Codec::kVc1:
      name = "VC-1";
      break;
    case Codec::kMpeg2:
      name = "MPEG2";
      break;
    default:
      name = "Video";
      break;
  }
  if (t.video.eye != Eye::kNone) {
    // The base view carries two blanks, as the listings this format comes from do.
    name += t.codec == Codec::kMvc ? " " : "  ";
    name += t.video.eye == Eye::kLeft ? "(left eye)" : "(right eye)";
  }
  // With height and rate both unknown the format is empty and its comma is dropped. A full result
  // reads "h264/AVC, 1080p24 /1.001 (16:9)".
  std::string format = VideoFormatText(t.video);
  if (!format.empty()) name += ", " + format;
  return name + AspectText(t.video);
}

std::string AudioDescription(const Track& t, ListingStyle style) {
  const AudioProps& a = t.audio;
  std::string s = AudioWord(t);
  if (!t.language.empty()) s += ", " + t.language;
  // Disc blocks return early: the channel count becomes a word, and bit depth, bit rate and
  // dialnorm are not shown.
  if (style == ListingStyle::kDiscBlock) {
    if (a.channels == 1)
      s += ", mono";
    else if (a.channels == 2)
      s += ", stereo";
    else if (a.channels != 0)
      s += ", multi-channel";
    if (a.sample_rate > 0) s += ", " + FormatSampleRate(a.sample_rate);
    return s;
  }
  if (a.channels > 0) s += ", " + FormatChannels(a.channels, a.lfe);
  // TrueHD, AC3 and E-AC3 never show a bit depth, even when one is set, and lossless formats show
  // no bit rate. A typical result is "DTS Master Audio, English, 5.1 channels, 24 bits, 48kHz".
  if (a.bits > 0 && t.codec != Codec::kTrueHd && t.codec != Codec::kAc3 && t.codec != Codec::kEac3)
    s += Printf(", %d bits", a.bits);
  if (a.bitrate_kbps > 0 && !IsLossless(t.codec)) s += Printf(", %dkbps", a.bitrate_kbps);
  if (a.sample_rate > 0) s += ", " + FormatSampleRate(a.sample_rate);
  // Only negative values are printed, so 0 stands for none. The probe fills this in for E-AC3 as
  // well, but the listing shows it for AC3 alone.
  if (t.codec == Codec::kAc3 && a.dialnorm_db < 0) s += Printf(", dialnorm: %ddB", a.dialnorm_db);
  return s;
}

std::string SubtitleDescription(const Track& t) {
  std::string s;
  switch (t.codec) {
    case Codec::kPgs:
      s = "Subtitle (PGS)";
      break;
    case Codec::kTextSrt:
      s = "Subtitle (SRT)";
      break;
    case Codec::kTextAss:
      s = "Subtitle (ASS)";
      break;
    default:
      s = "Subtitle";
      break;
  }
  if (!t.language.empty()) s += ", " + t.language;
  return s;
}

}  // namespace

std::string FormatClock(int64_t seconds) {
  // Negative input counts as 0. 6349 seconds give 1:45:49; hours are not padded and do not wrap at
  // 24.
  if (seconds < 0) seconds = 0;
  return Printf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

std::string FormatChapterTime(int64_t time_90k) {
  if (time_90k < 0) time_90k = 0;
  // A millisecond is 90 ticks, so adding 45 rounds to the nearest. Rounding before the split lets
  // it carry: 5399964 ticks are 59999.6 ms and print as 00:01:00.000.
  int64_t ms = (time_90k + 45) / 90;
  return Printf("%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
}

std::string FormatFrameRate(int num, int den) {
  // An unusable rate gives an empty text, which TitleHeaderLine tests for. 24000/1001 becomes "24
  // /1.001", 50/2 becomes "25" and 15/2 becomes "7.500". TitleHeaderLine also relies on the blank
  // before the slash.
  if (num <= 0 || den <= 0) return {};
  if (den == 1001 && num % 1000 == 0) return Printf("%d /1.001", num / 1000);
  if (num % den == 0) return Printf("%d", num / den);
  return Printf("%.3f", static_cast<double>(num) / den);
}

std::string FormatSampleRate(int sample_rate) {
  // 48000 takes this branch and 44100 the next. Zero would print as 0kHz, so the callers here test
  // for a positive rate first.
  if (sample_rate % 1000 == 0) return Printf("%dkHz", sample_rate / 1000);
  return Printf("%.1fkHz", sample_rate / 1000.0);
}

std::string FormatChannels(int channels, bool lfe) {
  // The count includes the LFE: 6 with one is 5.1, 6 without is 6.0.
  int main = lfe ? channels - 1 : channels;
  return Printf("%d.%d channels", main, lfe ? 1 : 0);
}

std::string VideoFormatText(const VideoProps& v) {
  // Interlaced video is named by its field rate: 1080i60 /1.001.
  int num = v.interlaced ? v.rate_num * 2 : v.rate_num;
  // Either part may be missing: an unknown height leaves only the rate, an unknown rate only
  // "1080p".
  std::string rate = FormatFrameRate(num, v.rate_den);
  std::string s = v.height > 0 ? Printf("%d%c", v.height, v.interlaced ? 'i' : 'p') : "";
  return s + rate;
}

std::string TrackDescription(const Track& track, ListingStyle style) {
  switch (track.kind) {
    case TrackKind::kVideo:
      return VideoDescription(track);
    case TrackKind::kAudio:
      return AudioDescription(track, style);
    case TrackKind::kSubtitle:
      return SubtitleDescription(track);
    default:
      return {};
  }
}

std::string CoreDescription(const Track& track) {
  const CoreProps& c = track.audio.core;
  if (track.kind != TrackKind::kAudio || !c.present) return {};
  // The label follows the outer track, the codec name the core, as in "(core: DTS, 5.1 channels,
  // 24 bits, 1509kbps, 48kHz)".
  std::string s = track.codec == Codec::kTrueHd ? "(embedded: " : "(core: ";
  s += c.codec == Codec::kAc3 ? "AC3" : "DTS";
  if (c.channels > 0) s += ", " + FormatChannels(c.channels, c.lfe);
  if (c.bits > 0) s += Printf(", %d bits", c.bits);
  if (c.bitrate_kbps > 0) s += Printf(", %dkbps", c.bitrate_kbps);
  if (c.sample_rate > 0) s += ", " + FormatSampleRate(c.sample_rate);
  return s + ")";
}

std::string ChaptersDescription(size_t count) {
  return "Chapters, " + Plural(static_cast<int64_t>(count), "chapter");
}

std::string TitleHeaderLine(const Title& title) {
  int video = 0, audio = 0, subs = 0;
  const Track* first_video = nullptr;
  for (const Track& t : title.tracks) {
    if (t.kind == TrackKind::kVideo) {
      if (!first_video) first_video = &t;
      ++video;
    }
    if (t.kind == TrackKind::kAudio) ++audio;
    if (t.kind == TrackKind::kSubtitle) ++subs;
  }
  std::string s = title.container == Container::kMkv   ? "MKV"
                  : title.container == Container::kWav ? "WAV"
                  : title.container == Container::kRaw ? "RAW"
                                                       : "M2TS";
  // Kinds without tracks are left out, while the running time is printed even when it is 0:00:00.
  if (video) s += ", " + Plural(video, "video track");
  if (audio) s += ", " + Plural(audio, "audio track");
  if (subs) s += ", " + Plural(subs, "subtitle track");
  s += ", " + FormatClock(title.duration_90k / 90000);
  if (first_video) {
    // The first video track alone decides the rate shown. Interlaced video counts fields, so 25
    // frames per second read "50i".
    const VideoProps& v = first_video->video;
    std::string rate = FormatFrameRate(v.interlaced ? v.rate_num * 2 : v.rate_num, v.rate_den);
    if (!rate.empty()) {
      // "24p /1.001": the scan letter goes between the whole rate and its divisor.
      auto blank = rate.find(' ');
      char scan = v.interlaced ? 'i' : 'p';
      if (blank == std::string::npos)
        rate += scan;
      else
        rate.insert(blank, 1, scan);
      s += ", " + rate;
    }
  }
  return s;
}

std::vector<std::string> TitleListingLines(const Title& title) {
  std::vector<std::string> lines{TitleHeaderLine(title)};
  for (const NumberedTrack& n : NumberTracks(title)) {
    // Chapters must be handled before n.track is dereferenced, since this entry is described from
    // title.chapters_90k and not from a track.
    if (n.kind == TrackKind::kChapters) {
      lines.push_back(Printf("%d: ", n.number) + ChaptersDescription(title.chapters_90k.size()));
      continue;
    }
    lines.push_back(Printf("%d: ", n.number) + TrackDescription(*n.track, ListingStyle::kTitle));
    std::string core = CoreDescription(*n.track);
    if (!core.empty()) lines.push_back("   " + core);
  }
  return lines;
}

std::vector<std::string> DiscEntryLines(int number, const DiscEntry& entry) {
  std::vector<std::string> lines;
  std::string clock = FormatClock(entry.duration_90k / 90000);
  // A single clip is named on the first line. Otherwise the clips go on a second line as numbers
  // without leading zeros: 00100 and 00101 become [100+101].m2ts.
  if (entry.clip_names.size() == 1) {
    lines.push_back(Printf("%d) ", number) + entry.playlist + ", " + entry.clip_names[0] +
                    ".m2ts, " + clock);
  } else {
    lines.push_back(Printf("%d) ", number) + entry.playlist + ", " + clock);
    std::string clips;
    for (const std::string& name : entry.clip_names) {
      if (!clips.empty()) clips += '+';
      clips += std::to_string(std::atoi(name.c_str()));
    }
    lines.push_back("   [" + clips + "].m2ts");
  }
  if (entry.chapter_count > 0) lines.push_back("   - " + ChaptersDescription(entry.chapter_count));
  for (const Track& t : entry.tracks)
    lines.push_back("   - " + TrackDescription(t, ListingStyle::kDiscBlock));
  return lines;
}

std::string ChapterFileText(const std::vector<int64_t>& chapters_90k) {
  std::string text;
  for (size_t i = 0; i < chapters_90k.size(); ++i) {
    // Numbers start at 1 and have at least two digits; from 100 on they grow wider. A second
    // chapter at 27000000 ticks reads CHAPTER02=00:05:00.000.
    int n = static_cast<int>(i + 1);
    text += Printf("CHAPTER%02d=", n) + FormatChapterTime(chapters_90k[i]) + "\n";
    text += Printf("CHAPTER%02dNAME=Chapter %02d\n", n, n);
  }
  return text;
}

std::vector<std::string> LogHeaderLines(const std::string& command_line) {
  return {"eac3to v3.34", "command line: " + command_line, std::string(78, '-')};
}

std::string FrameCountLine(int track_number, int64_t count, bool fields) {
  // The flag only picks the word; the count must already be in that unit.
  return Printf("Video track %d contains %lld %s.", track_number, static_cast<long long>(count),
                fields ? "fields" : "frames");
}

std::string CaptionCountLine(int track_number, int64_t captions) {
  return Printf("Subtitle track %d contains %lld captions.", track_number,
                static_cast<long long>(captions));
}

std::string ProcessingTookLine(int64_t seconds) {
  std::string s = "eac3to processing took ";
  // Minutes are the largest unit, so 3700 seconds read "61 minutes, 40 seconds". Below 60 the
  // minutes part is dropped.
  if (seconds >= 60) s += Plural(seconds / 60, "minute") + ", ";
  return s + Plural(seconds % 60, "second") + ".";
}

std::string QuoteArgument(const std::string& arg) {
  // An empty argument is quoted as well, since it would otherwise vanish from the logged line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace eac3to
