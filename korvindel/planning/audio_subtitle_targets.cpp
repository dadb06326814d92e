/*
 * Fills the audio and subtitle rings with the treatments a track allows on a medium, then
 * preselects one. The audio ring is built anew on each call, while the subtitle ring is edited in
 * place and must start from the three initial items. Selection goes through the ring's lookup by
 * value or label, which leaves the old selection alone when nothing matches.
 */
#include "korvindel/planning/audio_subtitle_targets.h"

namespace korvindel::planning {

using source::TrackInfo;

Ring<int> RebuildAudioTargets(int m, const TrackInfo::Audio& t, bool use_flac) {
  Ring<int> ring;
  bool flac_offered = false;
  if (t.hasCore) {
    // Media 0 and 2 are the 4.7 GB and 4 GB ones; there a track with a core can keep only that
    // core or become AC-3.
    if (m != 0 && m != 2) ring.items.push_back({"Untouched", kAudioUntouchedHd});
    if (m == 7 || m == 8) {
      ring.items.push_back({"FLAC (lossless)", kAudioFlac});
      flac_offered = true;
    }
    if (t.format == "AC-3") ring.items.push_back({"TrueHD Core", kAudioKeep});
    if (t.format == "DTS") ring.items.push_back({"DTS Core", kAudioKeep});
  } else {
    ring.items.push_back({"Untouched", kAudioKeep});
    if ((m == 7 || m == 8) && t.format == "PCM") {
      ring.items.push_back({"FLAC (lossless)", kAudioFlac});
      flac_offered = true;
    }
  }
  ring.items.push_back({"AC3 640 Kbps", 640});
  ring.items.push_back({"AC3 448 Kbps", 448});
  ring.items.push_back({"AC3 384 Kbps", 384});

  // The core item, or "Untouched" for a track without core.
  auto select_keep = [&] {
    // With a core, "Untouched" means the whole lossless track, so the core has to be picked by its
    // code. If the format gave no core item, the selection stays at the first one.
    if (t.hasCore) {
      ring.SelectValue(kAudioKeep);
    } else {
      ring.SelectLabel("Untouched");
    }
  };
  if (m == 7 || m == 8) {
    // The FLAC wish counts only when the item was added above; otherwise the medium's usual choice
    // applies.
    if (use_flac && flac_offered) {
      ring.SelectValue(kAudioFlac);
    } else if (m == 8) {
      ring.SelectLabel("Untouched");
    } else {
      select_keep();
    }
  }
  if (m == 1 || m == 5) select_keep();
  if (m == 0 || m == 2) {
    // A core above 768 kbps does not leave room for the video on the small media.
    if (t.bitrate > 768) {
      ring.SelectValue(640);
    } else {
      ring.SelectValue(kAudioKeep);
    }
  }
  // Chosen by label because the code behind "Untouched" differs: 1 for a track with a core, 0
  // without.
  if (m == 3 || m == 4 || m == 6) ring.SelectLabel("Untouched");
  return ring;
}

Ring<int> InitialSubtitleTargets() {
  Ring<int> ring;
  ring.items = {{"None", kSubtitleNone},
                {"Selected", kSubtitleSelected},
                {"Selected forced", kSubtitleSelectedForced}};
  return ring;
}

void RebuildSubtitleTargets(Ring<int>& subt, const source::SourceInfo& source, int subtitle_index,
                            const SubtitlePreferences& prefs) {
  const bool has_subtitles =
      source.subtitleCount > 0 && subtitle_index >= 0 && subtitle_index < source::kMaxSubtitle;
  int code = kSubtitleNone;
  if (has_subtitles) {
    const TrackInfo::Subtitle& s = source.subtitle[subtitle_index];
    // The item count tells whether "Extract only forced" is present: 4 with it, 3 without. Another
    // fixed item in the ring would break both tests.
    if (s.forcedCaptions <= 0 && subt.items.size() == 4) subt.items.pop_back();
    if (s.forcedCaptions > 0 && subt.items.size() == 3) {
      subt.items.push_back({"Extract only forced", kSubtitleOnlyForced});
    }
    const bool matches =
        source::PreferredLanguageOf(prefs.subtitleLang).Matches(s.languageCode.view());
    if (!prefs.noSubtitle && matches) {
      code = kSubtitleSelected;
      // A forced preference narrows the choice: known forced captions are extracted alone, -1
      // falls back to "Selected forced", and 0 selects nothing.
      if (prefs.forcedSubtitle) {
        if (s.forcedCaptions > 0) code = kSubtitleOnlyForced;
        if (s.forcedCaptions == -1) code = kSubtitleSelectedForced;
        if (s.forcedCaptions == 0) code = kSubtitleNone;
      }
    }
  }
  // Removing the fourth item can leave the selection at 3, past the end, where Ring::Value would
  // throw.
  if (subt.selected >= static_cast<int>(subt.items.size())) subt.selected = 0;
  subt.SelectValue(code);
}

}  // namespace korvindel::planning
