// The treatments offered for the chosen audio and subtitle tracks (the AUDIO and SUBT rings)
// and the one preselected for the target medium.
#pragma once

#include "korvindel/planning/ring.h"
#include "korvindel/source/source_info.h"
#include "korvindel/source/track_lists.h"

namespace korvindel::planning {

// Audio target codes: 0 keep (or keep only the core), 1 keep a lossless track whole, 2 FLAC,
// else AC-3 at that many kbps.
inline constexpr int kAudioKeep = 0;
inline constexpr int kAudioUntouchedHd = 1;
inline constexpr int kAudioFlac = 2;

// Subtitle target codes.
inline constexpr int kSubtitleNone = 0;
inline constexpr int kSubtitleSelected = 1;
inline constexpr int kSubtitleSelectedForced = 2;
inline constexpr int kSubtitleOnlyForced = 3;

// The AUDIO ring for `track` on medium `medium`, with its preselection.
Ring<int> RebuildAudioTargets(int medium, const source::TrackInfo::Audio& track, bool use_flac);

// The SUBT ring as the resource holds it: "None", "Selected", "Selected forced".
Ring<int> InitialSubtitleTargets();

struct SubtitlePreferences {
  std::string subtitleLang = "eng";
  bool noSubtitle = false;
  bool forcedSubtitle = true;
};

// Adds or removes "Extract only forced" for the track selected in S_SUB (`subtitle_index`) and
// preselects the treatment.
void RebuildSubtitleTargets(Ring<int>& subt, const source::SourceInfo& source, int subtitle_index,
                            const SubtitlePreferences& prefs);

}  // namespace korvindel::planning
