// The target section of the main panel on the panel model: the planner's values (MEDIA,
// BITRATE, AUDIO, SUBT, PRESETS, OUT, INFO) copied onto the controls, the source and target
// rings' callbacks that re-plan, and Add to Queue. The rules live in planning (target_section)
// and job (job_builder); this class only moves values between them and the panel.
#pragma once

#include <functional>

#include "korvindel/job/job_builder.h"
#include "korvindel/planning/target_section.h"
#include "korvindel/source/source_info.h"
#include "korvindel/source/source_opening.h"

namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::shell {

struct App;

class TargetPanel {
 public:
  TargetPanel(ui::Toolkit& toolkit, App& app, source::SourceInfo& source);

  void SetMainPanel(int panel) { main_ = panel; }

  // CallMedia, CallBitrate, CallAudio, CallSubt, CallSourceVideo, CallSourceAudio,
  // CallSourceSubt, CallAdvanced, CallAdvancedApply and CallAddJob.
  void RegisterCallbacks();

  // What the source opening calls after an analysis, when the section is emptied, and after
  // the 3D mode was accepted.
  source::SourceOpeningHooks OpeningHooks();
  // Emptying the source section after a successful add (SourceOpening::ResetSourceView).
  void SetResetSourceView(std::function<void()> reset) { resetSourceView_ = std::move(reset); }
  // The prerequisites a job is checked against; asked at every add.
  void SetPrerequisites(std::function<job::Prerequisites()> prerequisites) {
    prerequisites_ = std::move(prerequisites);
  }

  // After the settings were saved: the reset from the settings, as after an analysis.
  void ReplanFromSettings();

  // The advanced options pop-up: opened with the section's options (CallAdvanced), its Apply
  // read back (CallAdvancedApply); ApplyAdvanced is that Apply with the options as values.
  void ShowAdvanced();
  void ApplyAdvancedPanel(int panel);
  void ApplyAdvanced(const planning::AdvancedOptions& options);

  // Add to Queue: the job built from the panel's values into the lowest free slot; after a
  // successful add the source section is emptied and the queue view redrawn.
  job::AddJobResult AddJob();

  const planning::TargetSection& section() const { return section_; }
  const planning::SourceSelection& selection() const { return selection_; }

 private:
  planning::TargetSettings Settings() const;
  // Panel values the user edits directly, into the section before a rule reads them.
  void ReadControls();
  // The section onto the controls.
  void Show();
  // One user act: read the controls, run the rule, show the result.
  void Act(const std::function<void(const planning::TargetSettings&)>& rule);

  ui::Toolkit& tk_;
  App& app_;
  source::SourceInfo& source_;
  int main_ = 0;
  planning::TargetSection section_ = planning::InitialTargetSection();
  planning::SourceSelection selection_;
  std::function<void()> resetSourceView_;
  std::function<job::Prerequisites()> prerequisites_;
};

}  // namespace korvindel::shell
