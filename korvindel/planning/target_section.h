// The target section of the main panel as values (MEDIA, BITRATE, AUDIO, SUBT, PRESETS, OUT,
// INFO and the advanced options), and the planner's entry points that keep it consistent with
// the source: a planning pass, the output-name refresh and the resets from the settings. The
// panel glue copies these values into the real controls and back.
#pragma once

#include <cstdint>
#include <string>

#include "korvindel/planning/advanced_options.h"
#include "korvindel/planning/audio_subtitle_targets.h"
#include "korvindel/planning/ring.h"
#include "korvindel/planning/target_plan.h"
#include "korvindel/source/source_info.h"

namespace korvindel::config {
struct Settings;
}

namespace korvindel::planning {

// The rows chosen in the source lists S_VIDEO, S_AUDIO and S_SUB.
struct SourceSelection {
  int video = 0;
  int audio = 0;
  int subtitle = 0;
};

// What the target section reads of the settings.
struct TargetSettings {
  std::uint32_t customMedia = 8000;
  std::uint32_t media = 0;
  std::string preset = "medium";
  int crf = 20;
  std::string audioLang = "eng";
  std::string subtitleLang = "eng";
  bool forcedSubtitle = true;
  bool noSubtitle = false;
  bool useFlac = false;
};
TargetSettings TargetSettingsOf(const config::Settings& settings);

struct TargetSection {
  Ring<double> media;  // MEDIA: labels and capacities
  int bitrate = 0;     // BITRATE
  std::string bitrateLabel = kBitrateLabel;
  bool bitrateDimmed = false;
  Ring<int> audio;     // AUDIO
  Ring<int> subtitle;  // SUBT
  std::string preset = "medium";
  std::string out;  // OUT
  AdvancedOptions advanced;
  TargetPlan plan;  // infoText and infoColor are the INFO line; videoUntouched the window flag
};

// The section as the resource declares it.
TargetSection InitialTargetSection();

// One planning pass (keepUserValue: judge BITRATE as it stands).
void PlanTarget(TargetSection& section, const source::SourceInfo& source,
                const SourceSelection& selection, const TargetSettings& settings,
                bool keep_user_value);

// Adapts OUT to the medium and 3D mode, then plans; nothing when OUT has no folder part.
void RefreshOutputName(TargetSection& section, const source::SourceInfo& source,
                       const SourceSelection& selection, const TargetSettings& settings);

// Step R: RefreshTarget puts 1 into BITRATE for "MKV Remux", refreshes the output name (which
// plans) and picks the default tracks; ResetTargetFromSettings first restores the custom
// medium, the default medium, the preset and the advanced options from the settings.
void RefreshTarget(TargetSection& section, const source::SourceInfo& source,
                   SourceSelection& selection, const TargetSettings& settings);
void ResetTargetFromSettings(TargetSection& section, const source::SourceInfo& source,
                             SourceSelection& selection, const TargetSettings& settings);

// The rings rebuilt for the current selection.
void RebuildAudioTargets(TargetSection& section, const source::SourceInfo& source,
                         const SourceSelection& selection, const TargetSettings& settings);
void RebuildSubtitleTargets(TargetSection& section, const source::SourceInfo& source,
                            const SourceSelection& selection, const TargetSettings& settings);

// The sequence after an analysis or a settings save: reset from the settings, rebuild both
// rings, plan.
void ResetTargetAfterAnalysis(TargetSection& section, const source::SourceInfo& source,
                              SourceSelection& selection, const TargetSettings& settings);

// The target section's share of ResetSourceView: OUT and INFO emptied, the untouched flag
// cleared (the rings and the medium stay until the next analysis resets them).
void ClearTargetForNewSource(TargetSection& section);

// The events that re-plan, each doing its own work first (the callers of a planning pass).
// CRF media keep the user's BITRATE value on track and target changes.
void OnSourceVideoChosen(TargetSection& section, const source::SourceInfo& source,
                         SourceSelection& selection, const TargetSettings& settings);
void OnSourceAudioChosen(TargetSection& section, const source::SourceInfo& source,
                         const SourceSelection& selection, const TargetSettings& settings);
void OnSourceSubtitleChosen(TargetSection& section, const source::SourceInfo& source,
                            const SourceSelection& selection, const TargetSettings& settings);
void OnTargetRingChosen(TargetSection& section, const source::SourceInfo& source,
                        const SourceSelection& selection, const TargetSettings& settings);
void OnMediaChosen(TargetSection& section, const source::SourceInfo& source,
                   SourceSelection& selection, const TargetSettings& settings);
// Every change of BITRATE; only a CRF medium is judged again as the user types.
void OnBitrateChanged(TargetSection& section, const source::SourceInfo& source,
                      const SourceSelection& selection, const TargetSettings& settings);
void OnAdvancedApplied(TargetSection& section, const AdvancedOptions& options,
                       const source::SourceInfo& source, const SourceSelection& selection,
                       const TargetSettings& settings);
// After a bitrate scan (the track lines are rewritten by the caller).
void OnScanFinished(TargetSection& section, const source::SourceInfo& source,
                    SourceSelection& selection, const TargetSettings& settings);
// After the 3D mode was accepted and stored in the source: the disc image goes to "BD-25",
// any other mode back to the settings' medium.
void On3DModeAccepted(TargetSection& section, const source::SourceInfo& source,
                      SourceSelection& selection, const TargetSettings& settings);

}  // namespace korvindel::planning
