/*
 * Keeps the target section's values consistent with the source, the chosen tracks and the
 * settings. The event functions update selections or rings first and finish with PlanTarget, which
 * copies the section into plain inputs, runs ComputePlan and writes the outcome back. Because a
 * pass reads the current ring values, a ring that depends on a changed track or medium has to be
 * rebuilt before it. The flag handed to PlanTarget decides whether BITRATE is judged as it stands
 * or replaced. All state lives in the section and selection passed in by the caller.
 */
#include "korvindel/planning/target_section.h"

#include "korvindel/config/settings.h"
#include "korvindel/planning/target_medium.h"
#include "korvindel/source/track_lists.h"

namespace korvindel::planning {

// Flags stored as numbers count as set on any nonzero value.
TargetSettings TargetSettingsOf(const config::Settings& settings) {
  TargetSettings t;
  t.customMedia = settings.CustomMedia;
  t.media = settings.Media;
  t.preset = settings.Preset;
  t.crf = static_cast<int>(settings.CRF);
  t.audioLang = settings.AudioLang;
  t.subtitleLang = settings.SubtitleLang;
  t.forcedSubtitle = settings.ForcedSubtitle != 0;
  t.noSubtitle = settings.NoSubtitle != 0;
  t.useFlac = settings.UseFlac != 0;
  return t;
}

// The media ring is filled in table order, so its selected index is also the medium's row number,
// which IsRow and IsCrfMedium are given directly.
TargetSection InitialTargetSection() {
  TargetSection section;
  for (int i = 0; i < kMediaCount; ++i) {
    section.media.items.push_back({std::string(MediumAt(i).label), MediumAt(i).capacityBytes});
  }
  section.audio.items = {
      {"Untouched", 0}, {"AC3 640 Kbps", 640}, {"AC3 448 Kbps", 448}, {"AC3 384 Kbps", 384}};
  section.subtitle = InitialSubtitleTargets();
  return section;
}

void PlanTarget(TargetSection& section, const source::SourceInfo& source,
                const SourceSelection& selection, const TargetSettings& settings,
                bool keep_user_value) {
  PlanInputs in;
  in.medium = section.media.selected;
  // An empty ring contributes 0, so Value() is asked only of a ring that has an entry.
  in.capacityBytes = section.media.empty() ? 0 : section.media.Value();
  in.audioTarget = section.audio.empty() ? 0 : section.audio.Value();
  in.subtitleTarget = section.subtitle.empty() ? 0 : section.subtitle.Value();
  in.videoIndex = selection.video;
  in.audioIndex = selection.audio;
  in.subtitleIndex = selection.subtitle;
  in.crfSetting = settings.crf;
  in.resize720 = section.advanced.resize720 != 0;
  in.keepUserValue = keep_user_value;
  in.bitrateField = section.bitrate;
  const std::optional<PlanOutcome> outcome = ComputePlan(source, in);
  // Without an outcome the section keeps its previous BITRATE, label and plan untouched.
  if (!outcome) return;
  section.bitrate = outcome->bitrateField;
  // The label is optional: a pass that sets none leaves the one already shown.
  if (outcome->bitrateLabel) section.bitrateLabel = *outcome->bitrateLabel;
  section.bitrateDimmed = outcome->bitrateDimmed;
  section.plan = outcome->plan;
}

void RefreshOutputName(TargetSection& section, const source::SourceInfo& source,
                       const SourceSelection& selection, const TargetSettings& settings) {
  const int medium = section.media.selected;
  std::optional<std::string> renamed = AdaptOutputName(section.out, medium, source.mode3d);
  if (!renamed) return;
  section.out = std::move(*renamed);
  // For these two rows BITRATE is kept and judged; for the others the pass may replace it. With
  // remux that keeps the 1 that RefreshTarget has just put there.
  PlanTarget(section, source, selection, settings,
             IsRow(medium, MediaRow::kMkvCrf) || IsRow(medium, MediaRow::kMkvRemux));
}

void RefreshTarget(TargetSection& section, const source::SourceInfo& source,
                   SourceSelection& selection, const TargetSettings& settings) {
  // Must precede the name refresh, whose planning pass reads BITRATE as it stands for this row.
  if (IsRow(section.media.selected, MediaRow::kMkvRemux)) section.bitrate = 1;
  RefreshOutputName(section, source, selection, settings);
  source::TrackPreferences prefs;
  prefs.audioLang = settings.audioLang;
  prefs.subtitleLang = settings.subtitleLang;
  prefs.forcedSubtitle = settings.forcedSubtitle;
  // The picks come after the pass inside RefreshOutputName, so that pass still saw the old tracks.
  // The event sequences below therefore plan once more at their end.
  const source::DefaultPicks picks =
      source::PickDefaultTracks(source, section.media.selected, prefs);
  // A missing pick leaves the current row selected.
  if (picks.audio) selection.audio = *picks.audio;
  if (picks.subtitle) selection.subtitle = *picks.subtitle;
}

void ResetTargetFromSettings(TargetSection& section, const source::SourceInfo& source,
                             SourceSelection& selection, const TargetSettings& settings) {
  if (section.media.items.size() > kCustomMedium) {
    // The custom row's label and capacity are replaced before RefreshTarget, since a planning pass
    // reads the capacity from the ring.
    section.media.items[kCustomMedium] = {CustomMediumLabel(settings.customMedia),
                                          CustomMediumCapacity(settings.customMedia)};
  }
  // A stored index past the end of the ring is ignored and the current medium stays: with 9 rows,
  // 8 is accepted and 9 is not.
  if (settings.media < section.media.items.size()) {
    section.media.selected = static_cast<int>(settings.media);
  }
  section.preset = settings.preset;
  section.advanced = ResetAdvancedOptions();
  RefreshTarget(section, source, selection, settings);
}

void RebuildAudioTargets(TargetSection& section, const source::SourceInfo& source,
                         const SourceSelection& selection, const TargetSettings& settings) {
  // Stands in when no audio row is chosen (-1) or the index is out of range, so the array is never
  // indexed with it. Static, so it is built once.
  static const source::TrackInfo::Audio kNoTrack{};
  const bool valid = selection.audio >= 0 && selection.audio < source::kMaxAudio;
  section.audio = RebuildAudioTargets(
      section.media.selected, valid ? source.audio[selection.audio] : kNoTrack, settings.useFlac);
}

void RebuildSubtitleTargets(TargetSection& section, const source::SourceInfo& source,
                            const SourceSelection& selection, const TargetSettings& settings) {
  SubtitlePreferences prefs;
  prefs.subtitleLang = settings.subtitleLang;
  prefs.noSubtitle = settings.noSubtitle;
  prefs.forcedSubtitle = settings.forcedSubtitle;
  RebuildSubtitleTargets(section.subtitle, source, selection.subtitle, prefs);
}

// The order matters: the reset settles medium and tracks, the rings are built from those, and the
// final pass reads the rings' values and replaces BITRATE.
void ResetTargetAfterAnalysis(TargetSection& section, const source::SourceInfo& source,
                              SourceSelection& selection, const TargetSettings& settings) {
  ResetTargetFromSettings(section, source, selection, settings);
  RebuildAudioTargets(section, source, selection, settings);
  RebuildSubtitleTargets(section, source, selection, settings);
  PlanTarget(section, source, selection, settings, false);
}

void ClearTargetForNewSource(TargetSection& section) {
  section.out.clear();
  section.plan.infoText.clear();
  // Only the INFO line and the untouched flag are cleared; the plan's other fields stay until the
  // next successful pass overwrites the whole plan.
  section.plan.infoColor = 0;
  section.plan.videoUntouched = false;
}

namespace {
// Supplies the keep flag for track and ring changes: a CRF the user typed survives them, while a
// size medium gets its rate computed afresh.
bool OnCrfMedium(const TargetSection& section) {
  return IsCrfMedium(section.media.selected);
}
}  // namespace

void OnSourceVideoChosen(TargetSection& section, const source::SourceInfo& source,
                         SourceSelection& selection, const TargetSettings& settings) {
  // Only the first video track can be converted.
  if (selection.video > 0) selection.video = 0;
  PlanTarget(section, source, selection, settings, OnCrfMedium(section));
}

void OnSourceAudioChosen(TargetSection& section, const source::SourceInfo& source,
                         const SourceSelection& selection, const TargetSettings& settings) {
  // The audio choices depend on the track, so the ring is rebuilt before the pass reads its value.
  RebuildAudioTargets(section, source, selection, settings);
  PlanTarget(section, source, selection, settings, OnCrfMedium(section));
}

void OnSourceSubtitleChosen(TargetSection& section, const source::SourceInfo& source,
                            const SourceSelection& selection, const TargetSettings& settings) {
  RebuildSubtitleTargets(section, source, selection, settings);
  PlanTarget(section, source, selection, settings, OnCrfMedium(section));
}

void OnTargetRingChosen(TargetSection& section, const source::SourceInfo& source,
                        const SourceSelection& selection, const TargetSettings& settings) {
  PlanTarget(section, source, selection, settings, OnCrfMedium(section));
}

void OnMediaChosen(TargetSection& section, const source::SourceInfo& source,
                   SourceSelection& selection, const TargetSettings& settings) {
  RefreshTarget(section, source, selection, settings);
  // The choices depend on the medium as well as on the track, and RefreshTarget may just have
  // changed the track.
  RebuildAudioTargets(section, source, selection, settings);
  PlanTarget(section, source, selection, settings, false);
}

void OnBitrateChanged(TargetSection& section, const source::SourceInfo& source,
                      const SourceSelection& selection, const TargetSettings& settings) {
  // On other media the typed number simply stays in BITRATE until another event plans.
  if (!OnCrfMedium(section)) return;
  PlanTarget(section, source, selection, settings, true);
}

void OnAdvancedApplied(TargetSection& section, const AdvancedOptions& options,
                       const source::SourceInfo& source, const SourceSelection& selection,
                       const TargetSettings& settings) {
  section.advanced = options;
  // Keeps BITRATE on every medium, not just CRF ones, so changing an option such as resize720
  // judges the present rate anew.
  PlanTarget(section, source, selection, settings, true);
}

// Like the sequence after an analysis but without the reset, so the chosen medium, preset and
// advanced options survive the scan.
void OnScanFinished(TargetSection& section, const source::SourceInfo& source,
                    SourceSelection& selection, const TargetSettings& settings) {
  RefreshTarget(section, source, selection, settings);
  RebuildAudioTargets(section, source, selection, settings);
  RebuildSubtitleTargets(section, source, selection, settings);
  PlanTarget(section, source, selection, settings, false);
}

void On3DModeAccepted(TargetSection& section, const source::SourceInfo& source,
                      SourceSelection& selection, const TargetSettings& settings) {
  if (source.mode3d == 10) {
    // Set before RefreshTarget, because the output name and the default tracks are both derived
    // from the selected medium. Preset and advanced options are left alone on this branch, whereas
    // the other one resets them.
    section.media.selected = static_cast<int>(MediaRow::kBd25);
    RefreshTarget(section, source, selection, settings);
  } else {
    ResetTargetFromSettings(section, source, selection, settings);
  }
  RebuildAudioTargets(section, source, selection, settings);
  PlanTarget(section, source, selection, settings, false);
}

}  // namespace korvindel::planning
