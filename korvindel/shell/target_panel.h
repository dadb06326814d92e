// The target section of the main panel over the session: the section's values (MEDIA, BITRATE,
// AUDIO, SUBT, PRESETS, OUT, INFO) copied onto the controls, and the callbacks of the source
// lists, the target rings, the advanced options and Add to Queue. Each callback is one act:
// read the controls into the session, call the session, show the session's state. The rules
// live in planning and job; the session runs them.
#pragma once

#include <functional>

#include "korvindel/job/job_builder.h"
#include "korvindel/session/session.h"
#include "korvindel/shell/source_opening.h"

namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::shell {

struct App;

// Shown after Add to Queue when the store refused the queue's save.
inline constexpr const char* kQueueNotSavedTitle = "QUEUE NOT SAVED";

class TargetPanel {
 public:
  TargetPanel(ui::Toolkit& toolkit, App& app, session::Session& session);

  void SetMainPanel(int panel) { main_ = panel; }

  // CallMedia, CallBitrate, CallAudio, CallSubt, CallSourceVideo, CallSourceAudio,
  // CallSourceSubt, CallAdvanced, CallAdvancedApply and CallAddJob.
  void RegisterCallbacks();

  // What the source opening calls after an analysis, when the section is emptied, and after
  // the 3D mode was accepted.
  SourceOpeningHooks OpeningHooks();
  // Emptying the source section after a successful add (SourceOpening::ResetSourceView).
  void SetResetSourceView(std::function<void()> reset) { resetSourceView_ = std::move(reset); }
  // The prerequisites a job is checked against; asked at every add.
  void SetPrerequisites(std::function<job::Prerequisites()> prerequisites) {
    prerequisites_ = std::move(prerequisites);
  }

  // The title lookup's name has arrived: OUT and the IMDb picture as the session now says.
  void TakeLookedUpName();

  // After the settings were saved: the reset from the settings, as after an analysis.
  void ReplanFromSettings();
  // One act of another panel on the session (the end of a bitrate scan): the controls read
  // first, the section shown after.
  void ActOnSession(const std::function<void()>& act) { Act(act); }

  // The advanced options pop-up: opened with the section's options (CallAdvanced), its Apply
  // read back (CallAdvancedApply).
  void ShowAdvanced();
  void ApplyAdvancedPanel(int panel);

  // Add to Queue: the job built from the panel's values into the lowest free slot; after a
  // successful add the source section is emptied and the queue view redrawn.
  job::AddJobResult AddJob();

  const planning::TargetSection& section() const { return session_.section(); }
  const planning::SourceSelection& selection() const { return session_.selection(); }

 private:
  // Panel values the user edits directly, into the session before it acts.
  void ReadControls();
  // The session's target section onto the controls.
  void Show();
  // One user act: read the controls, let the session act, show the result.
  void Act(const std::function<void()>& act);

  ui::Toolkit& tk_;
  App& app_;
  session::Session& session_;
  int main_ = 0;
  std::function<void()> resetSourceView_;
  std::function<job::Prerequisites()> prerequisites_;
};

}  // namespace korvindel::shell
