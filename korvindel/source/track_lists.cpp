/*
 * Turns the filled source tables into what the user sees: completed language fields, one text line
 * per track and the default selections. NormaliseLanguages edits the rows in place and belongs
 * before the other two steps, since the lines show the language names and the picks compare
 * three-letter codes. BuildTrackLines and PickDefaultTracks only read the source, and both use the
 * row index as the list index, so they agree on which item is which.
 */
#include "korvindel/source/track_lists.h"

#include <algorithm>

#include "korvindel/config/language.h"
#include "platform/text_format.h"

namespace korvindel::source {
namespace {

template <typename Row>
void NormaliseRow(Row& row) {
  // A missing code becomes "und" in audio and subtitle rows alike. It has three letters, so the
  // conversion below leaves it alone.
  if (row.languageCode.empty()) row.languageCode = "und";
  if (row.languageCode.view().size() == 2) {
    config::LanguageCodeOf(row.languageCode.view(), row.languageCode.data);
  }
}

template <typename Row>
void NameRow(Row& row) {
  // A name that is already present is kept; only an empty one is looked up from the code.
  if (row.languageName.empty())
    config::LanguageNameOf(row.languageCode.view(), row.languageName.data);
}

template <typename Row>
std::string ShownLanguage(const Row& row) {
  return row.languageName.empty() ? row.languageCode.str() : row.languageName.str();
}

std::string Tail(const char* format, std::string_view value) {
  // An empty value gives no text at all, so its " / " separator does not appear either.
  return value.empty() ? std::string() : platform::FormatText(format, std::string(value).c_str());
}

std::string RateText(int first, int second) {
  // The first non-zero rate wins, and the two trailing spaces belong to the text so that a line
  // without a rate has no gap.
  if (first != 0) return platform::FormatText("%d Kbps  ", first);
  if (second != 0) return platform::FormatText("%d Kbps  ", second);
  return {};
}

}  // namespace

PreferredLanguage PreferredLanguageOf(std::string_view setting) {
  // Both codes are filled because an empty secondary would match a row whose code is empty.
  if (setting.size() == 3) return {std::string(setting), std::string(setting)};
  return {std::string(setting.substr(0, 3)),
          setting.size() > 4 ? std::string(setting.substr(4)) : std::string()};
}

void NormaliseLanguages(SourceInfo& source) {
  // Codes are completed before names, as the name lookup reads the finished code. The second limit
  // keeps the loop inside the fixed table if the count is larger than it.
  for (int i = 0; i < source.subtitleCount && i < kMaxSubtitle; ++i)
    NormaliseRow(source.subtitle[i]);
  for (int i = 0; i < source.subtitleCount && i < kMaxSubtitle; ++i) NameRow(source.subtitle[i]);
  for (int i = 0; i < source.audioCount && i < kMaxAudio; ++i) NormaliseRow(source.audio[i]);
  for (int i = 0; i < source.audioCount && i < kMaxAudio; ++i) NameRow(source.audio[i]);
}

std::string VideoLine(const TrackInfo::Video& v) {
  return platform::FormatText("%d :  %s  %s  %s%s(%dx%d%s / %s / %s)", v.streamId,
                              v.durationText.c_str(), v.format.c_str(), v.eyeLabel.c_str(),
                              RateText(v.scanBitrate, v.bitrate).c_str(), v.width, v.height,
                              v.scanType.c_str(), v.frameRateText.c_str(), v.aspectRatio.c_str());
}

std::string AudioLine(const TrackInfo::Audio& a) {
  // Both layouts below end with these optional parts, so they are built once. A negative delay is
  // shown with its sign; zero is left out.
  const std::string tails =
      Tail(" / %s", a.resolutionText.view()) + Tail(" / %s", a.dialnormText.view()) +
      (a.delayMs != 0 ? platform::FormatText(" / delay %d ms", a.delayMs) : "");
  const std::string language = ShownLanguage(a);
  if (a.hasCore) {
    // With a core, `bitrate` is shown as the core's rate, and the leading rate is hdBitrate or,
    // when that is 0, scanBitrate.
    return platform::FormatText(
        "%d :  %s  %s %s  %s(%s / Core %d Kbps / %s%s)", a.streamId, language.c_str(),
        a.format.c_str(), a.formatProfile.c_str(), RateText(a.hdBitrate, a.scanBitrate).c_str(),
        a.channelsText.c_str(), a.bitrate, a.samplingRateText.c_str(), tails.c_str());
  }
  return platform::FormatText("%d :  %s  %s  %d Kbps  (%s / %s%s)", a.streamId, language.c_str(),
                              a.format.c_str(), a.bitrate, a.channelsText.c_str(),
                              a.samplingRateText.c_str(), tails.c_str());
}

std::string SubtitleLine(const SourceInfo& source, const TrackInfo::Subtitle& s) {
  const std::string language = ShownLanguage(s);
  const GeneralInfo& general = source.general[0];
  // Without a packet total there is no scanned share to compute, and the division below would be
  // by zero, so the line ends after the title.
  if (general.totalPackets == 0) {
    return platform::FormatText("%d :  %s  %s  %s", s.streamId, language.c_str(), s.format.c_str(),
                                s.title.c_str());
  }
  std::string forced;
  if (s.forcedCaptions > 0)
    forced = platform::FormatText(" / %d forced captions", s.forcedCaptions);
  if (s.forcedCaptions == -1) forced = " / forced subs track?";
  // 1472 payload bits per 192-byte packet, over the part of the title scanned so far.
  const double scanned_ms = source.video[0].durationMs *
                            static_cast<double>(general.scannedPackets) /
                            static_cast<double>(general.totalPackets);
  // A scan cancelled before its first block covered nothing: no rate rather than NaN.
  const double kbps =
      scanned_ms > 0 ? 1472.0 * static_cast<double>(s.packetCount) / scanned_ms : 0.0;
  // Bits per millisecond equal kilobits per second, so no further scaling is needed. A 6,000,000
  // ms title scanned halfway covers 3,000,000 ms; 60,000 packets then give 1472 * 60000 / 3000000
  // = 29.44 Kbps.
  return platform::FormatText("%d :  %s  %s  %s  (%.2f Kbps%s)", s.streamId, language.c_str(),
                              s.format.c_str(), s.title.c_str(), kbps, forced.c_str());
}

TrackLines BuildTrackLines(const SourceInfo& source) {
  TrackLines lines;
  // No row is skipped, even one with empty fields, because a skipped row would shift the later
  // items away from their row numbers.
  for (int i = 0; i < source.videoCount && i < kMaxVideo; ++i) {
    lines.video.push_back(VideoLine(source.video[i]));
  }
  for (int i = 0; i < source.audioCount && i < kMaxAudio; ++i) {
    lines.audio.push_back(AudioLine(source.audio[i]));
  }
  for (int i = 0; i < source.subtitleCount && i < kMaxSubtitle; ++i) {
    lines.subtitle.push_back(SubtitleLine(source, source.subtitle[i]));
  }
  return lines;
}

DefaultPicks PickDefaultTracks(const SourceInfo& source, int medium,
                               const TrackPreferences& prefs) {
  DefaultPicks picks;
  const PreferredLanguage audio_lang = PreferredLanguageOf(prefs.audioLang);
  const int audio_count = std::min(source.audioCount, kMaxAudio);
  // Gives the lowest row that is in the preferred language and also passes the test, so each call
  // below is one step of a priority list and ties go to the earlier track.
  auto first_audio = [&](auto&& wanted) -> std::optional<int> {
    for (int i = 0; i < audio_count; ++i) {
      const TrackInfo::Audio& a = source.audio[i];
      if (audio_lang.Matches(a.languageCode.view()) && wanted(a)) return i;
    }
    return std::nullopt;
  };
  auto with_rate = [](int kbps) {
    return [kbps](const TrackInfo::Audio& a) { return a.bitrate == kbps; };
  };
  auto is_pcm = [](const TrackInfo::Audio& a) { return a.format == "PCM"; };

  std::optional<int> audio;
  // Media other than 0 and 2 first try a track with a core, then PCM for 3, 4 and 6, then 1509.
  // Media 0 and 2 go straight to the common order below.
  if (medium != 0 && medium != 2) {
    audio = first_audio([](const TrackInfo::Audio& a) { return a.hasCore != 0; });
    if (!audio && (medium == 3 || medium == 4 || medium == 6)) audio = first_audio(is_pcm);
    if (!audio) audio = first_audio(with_rate(1509));
  }
  if (!audio) audio = first_audio(with_rate(754));
  if (!audio) audio = first_audio(with_rate(640));
  // This step can only succeed for media 0 and 2, as the others have already looked for 1509. On
  // medium 0, rows with 448 and 640 in the right language give the second one.
  if (!audio) audio = first_audio(with_rate(1509));
  if (!audio) audio = first_audio(is_pcm);
  if (!audio) audio = first_audio(with_rate(448));
  // Any track in the preferred language will do by now, so the result is empty only when there is
  // none.
  if (!audio) audio = first_audio([](const TrackInfo::Audio&) { return true; });
  picks.audio = audio;

  const PreferredLanguage sub_lang = PreferredLanguageOf(prefs.subtitleLang);
  const int sub_count = std::min(source.subtitleCount, kMaxSubtitle);
  auto first_sub = [&](auto&& wanted) -> std::optional<int> {
    for (int i = 0; i < sub_count; ++i) {
      const TrackInfo::Subtitle& s = source.subtitle[i];
      if (sub_lang.Matches(s.languageCode.view()) && wanted(s)) return i;
    }
    return std::nullopt;
  };
  std::optional<int> sub;
  // Turning this preference off only drops the first step: a PGS track marked -1 can still be
  // chosen by the plain PGS step further down.
  if (prefs.forcedSubtitle) {
    sub = first_sub(
        [](const TrackInfo::Subtitle& s) { return s.format == "PGS" && s.forcedCaptions == -1; });
  }
  if (!sub) {
    sub = first_sub(
        [](const TrackInfo::Subtitle& s) { return s.format == "PGS" && s.forcedCaptions > 0; });
  }
  if (!sub) sub = first_sub([](const TrackInfo::Subtitle& s) { return s.format == "PGS"; });
  // Formats other than PGS and UTF-8 are not picked, which leaves the list's selection as it is.
  if (!sub) sub = first_sub([](const TrackInfo::Subtitle& s) { return s.format == "UTF-8"; });
  picks.subtitle = sub;
  return picks;
}

}  // namespace korvindel::source
