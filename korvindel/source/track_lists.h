// The track lists of the source section: language completion, one descriptive line per track,
// and the default audio and subtitle picks for the user's preferred languages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvindel/source/source_info.h"

namespace korvindel::source {

// The two codes a language setting stands for: "eng" gives "eng" twice, "chi/zho" gives "chi"
// and "zho" (the text from its fifth character on).
struct PreferredLanguage {
  std::string primary;
  std::string secondary;
  bool Matches(std::string_view code) const { return code == primary || code == secondary; }
};
PreferredLanguage PreferredLanguageOf(std::string_view setting);

// Completes the language fields after the readers: "und" for a missing subtitle code,
// two-letter codes to three letters, English names from the codes.
void NormaliseLanguages(SourceInfo& source);

// One line per row of each table, item i of a list showing row i.
struct TrackLines {
  std::vector<std::string> video;
  std::vector<std::string> audio;
  std::vector<std::string> subtitle;
};
TrackLines BuildTrackLines(const SourceInfo& source);
std::string VideoLine(const TrackInfo::Video& v);
std::string AudioLine(const TrackInfo::Audio& a);
std::string SubtitleLine(const SourceInfo& source, const TrackInfo::Subtitle& s);

// What the default picks read of the settings.
struct TrackPreferences {
  std::string audioLang = "eng";
  std::string subtitleLang = "eng";
  bool forcedSubtitle = true;
};

// The rows to select in the audio and subtitle lists for target medium `medium`; nullopt
// leaves that list's selection as it is.
struct DefaultPicks {
  std::optional<int> audio;
  std::optional<int> subtitle;
};
DefaultPicks PickDefaultTracks(const SourceInfo& source, int medium, const TrackPreferences& prefs);

}  // namespace korvindel::source
