/*
 * Converts MediaInfo's field texts into the numbers and short texts of the source record.
 * LeadingNumber and SplitAt carry much of the work, and no function reports an error: a text
 * without a number counts as 0. The last two functions work on the record itself, so order
 * matters: VideoTimingOf needs the playlist rows and the playlist choice in place, and
 * AddDependentView needs video row 0 complete because it copies it.
 */
#include "korvindel/source/media_info_fields.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

namespace korvindel::source {
namespace {

// Pieces of `text` between occurrences of `separator`.
std::vector<std::string_view> SplitAt(std::string_view text, std::string_view separator) {
  // There is at least one piece, even for an empty text, so callers may read pieces[0] unchecked.
  // The separator must not be empty, or `start` would never advance.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

int ClampToInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int KbpsOf(std::string_view bits_per_second) {
  return ClampToInt(LeadingNumber(bits_per_second) / 1000);
}

}  // namespace

long long LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Saturate rather than overflow on absurd input.
    if (value > (LLONG_MAX - 9) / 10) return negative ? LLONG_MIN : LLONG_MAX;
    value = value * 10 + (text[i] - '0');
  }
  // `value` is never negative and at most LLONG_MAX, so the negation cannot overflow.
  return negative ? -value : value;
}

double LeadingReal(std::string_view text) {
  // strtod needs a terminating zero, which a view does not promise.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

int StreamIdFromText(std::string_view id_text) {
  const std::size_t paren = id_text.find('(');
  // Cuts the bracket and the blank before it: "4113 (0x1011)" has "(" at 5 and keeps four
  // characters, "4113". A bracket at 0 is handled apart because paren - 1 would wrap and keep the
  // whole text.
  if (paren != std::string_view::npos) id_text = id_text.substr(0, paren == 0 ? 0 : paren - 1);
  return ClampToInt(LeadingNumber(id_text));
}

std::string PickLanguagePiece(std::string_view text, LanguagePiece wanted) {
  if (text.find('/') == std::string_view::npos) return std::string(text);
  // The first piece of fitting length wins: "es / Spanish / spa" gives "spa" for three letters and
  // "Spanish" otherwise. A text without a slash was returned whole above, whatever its length.
  for (std::string_view piece : SplitAt(text, " / ")) {
    const bool fits = wanted == LanguagePiece::kThreeLetters ? piece.size() == 3 : piece.size() > 3;
    if (fits) return std::string(piece);
  }
  return {};
}

std::string ChannelsTextOf(std::string_view channels_string) {
  // Cuts before the first "a", so "6 channels" becomes "6 ch".
  return std::string(channels_string.substr(0, channels_string.find('a')));
}

std::string FormatProfileOf(std::string_view format_profile) {
  if (format_profile.find('/') == std::string_view::npos) return std::string(format_profile);
  // "MA / Core" gives "MA". A slash without blanks around it is no separator, and the text stays
  // whole.
  return std::string(format_profile.substr(0, format_profile.find(" / ")));
}

std::string FrameRateRatioOf(std::string_view frame_rate) {
  static constexpr std::pair<std::string_view, std::string_view> kRatios[] = {
      {"23.976", "24000/1001"}, {"24.000", "24/1"}, {"25.000", "25/1"},
      {"29.970", "30000/1001"}, {"30.000", "30/1"}, {"50.000", "50/1"},
      {"59.940", "60000/1001"}, {"60.000", "60/1"},
  };
  // The text must match exactly; any other rate gives an empty ratio.
  for (const auto& [rate, ratio] : kRatios) {
    if (frame_rate == rate) return std::string(ratio);
  }
  return {};
}

std::string ScanTypeOf(std::string_view scan_type_string) {
  const bool interlaced =
      (!scan_type_string.empty() && (scan_type_string[0] == 'I' || scan_type_string[0] == 'i')) ||
      scan_type_string == "MBAFF" || scan_type_string == "PAFF";
  return interlaced ? "i" : "p";
}

std::string DurationTextOf(std::string_view duration_string3) {
  return std::string(duration_string3.substr(0, duration_string3.find('.')));
}

double ParseClockToMs(std::string_view clock) {
  static constexpr long long kUnits[] = {3600, 60, 1};
  long long seconds = 0;
  const std::vector<std::string_view> pieces = SplitAt(clock, ":");
  // Pieces are weighed from the left: "2:12:07" is 7200 + 720 + 7 = 7927 seconds, or 7927000 ms,
  // while "12:07" counts as 12 hours and 7 minutes. The clamp keeps the products within range.
  for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) {
    seconds +=
        std::clamp<long long>(LeadingNumber(pieces[i]), -1'000'000'000, 1'000'000'000) * kUnits[i];
  }
  return static_cast<double>(seconds) * 1000.0;
}

AudioBitrates AudioBitratesOf(std::string_view bitrate_text, std::string_view format_profile) {
  AudioBitrates rates;
  if (bitrate_text.find('/') == std::string_view::npos) {
    if (format_profile == "MA" || format_profile == "HRA") {
      // The lossy core's usual rate, until the core-bitrate probe reads the real one.
      rates.hasCore = 1;
      rates.hdBitrate = KbpsOf(bitrate_text);
      rates.bitrate = 1509;
    } else {
      rates.bitrate = KbpsOf(bitrate_text);
    }
    return rates;
  }
  rates.hasCore = 1;
  const std::vector<std::string_view> pieces = SplitAt(bitrate_text, " / ");
  // MediaInfo writes "Variable" for a variable full rate.
  rates.hdBitrate = (!pieces[0].empty() && pieces[0][0] == 'V') ? 0 : KbpsOf(pieces[0]);
  // "4238000 / 1509000" gives a full rate of 4238 and a core rate of 1509 kbps.
  rates.bitrate = pieces.size() > 1 ? KbpsOf(pieces[1]) : 0;
  return rates;
}

bool TitleMarksForced(std::string_view title) {
  std::string lower(title);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("forced") != std::string::npos || lower.find("forzado") != std::string::npos;
}

VideoTiming VideoTimingOf(const SourceInfo& source, std::string_view frame_rate,
                          std::string_view duration_ms_text, std::string_view frame_count_text) {
  VideoTiming timing;
  // For a joined playlist the texts of one clip do not cover the title, so the length comes from
  // the playlist row and the frame count is worked out: 23.976 × 7927000 / 1000 is about 190058.
  if (source.joinPlaylist != 0) {
    timing.durationMs = ParseClockToMs(source.Playlist(source.joinPlaylist).durationText.view());
    timing.frameCount = LeadingReal(frame_rate) * timing.durationMs / 1000;
    return timing;
  }
  timing.durationMs = LeadingReal(duration_ms_text);
  timing.frameCount = LeadingReal(frame_count_text);
  // A clip can run longer than the title played from it; the title's length counts.
  const PlaylistEntry& row = source.Playlist(source.playlistNo != 0 ? source.playlistNo : 1);
  if (!row.durationText.empty()) {
    const double playlist_ms = ParseClockToMs(row.durationText.view());
    // The row can only shorten the duration, and an unreadable length, which parses as 0, is
    // ignored. The frame count keeps its value.
    if (playlist_ms > 0 && playlist_ms < timing.durationMs) timing.durationMs = playlist_ms;
  }
  return timing;
}

void AddDependentView(SourceInfo& source) {
  if (!source.is3D) return;
  // The copy replaces the whole of row 1, eye label included, so it has to come before the changes
  // below and before DetectEyeOrder sets the labels.
  source.video[1] = source.video[0];
  source.video[1].streamId = 4114;  // 0x1012, the dependent view's PID on a 3D disc
  source.video[1].format = "MVC";
  if (source.video[0].bitrate != 0) {
    // The dependent view is assumed to take two thirds of the base rate: 30000 gives 20000.
    source.video[1].bitrate = static_cast<int>(source.video[0].bitrate / 1.5);
  }
  // ApplyCoreBitrates derives the number of the first audio track from this count.
  source.videoCount = 2;
}

}  // namespace korvindel::source
