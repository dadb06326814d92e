/*
 * Carries values between the main panel's target controls and the session, which does the
 * planning. Most callbacks go through Act: ReadControls copies the controls into the session, one
 * session step runs, and Show writes the resulting state back. The advanced dialog and the Add
 * button add their own steps around the same reading and showing. While main_ is 0 both directions
 * do nothing.
 */
#include "korvindel/shell/target_panel.h"

#include <algorithm>
#include <variant>

#include "korvindel/config/prerequisites.h"
#include "korvindel/job/job_queue.h"
#include "korvindel/shell/app.h"
#include "platform/registry_store.h"
#include "ui/panel_ids.h"
#include "ui/toolkit.h"

namespace korvindel::shell {

using ui::Event;

namespace {

// The job stays in the queue in memory and can run now; only a later save keeps it past exit.
std::string QueueNotSavedText(const App& app) {
  const std::string where = app.store != nullptr ? app.store->path() : "the settings store";
  return "The job was added, but the queue could not be saved to " + where +
         ".\n\nThe job can run now, but it is lost when Korvindel closes unless the queue can "
         "be saved before then.";
}

}  // namespace

// Holds references only, so the toolkit, the app and the session have to outlive this object.
TargetPanel::TargetPanel(ui::Toolkit& toolkit, App& app, session::Session& session)
    : tk_(toolkit), app_(app), session_(session) {}

// Copies the controls as they stand, without planning anything. An index that names no item leaves
// the session's earlier choice in place, so a ring without a selection cannot store -1.
void TargetPanel::ReadControls() {
  if (main_ == 0) return;
  planning::TargetSection& section_ = session_.editSection();
  planning::SourceSelection& selection_ = session_.editSelection();
  session_.SetChapters(tk_.GetString(main_, ui::PANEL_CAPITOLS));
  section_.out = tk_.GetString(main_, ui::PANEL_OUT);
  section_.bitrate = tk_.GetInt(main_, ui::PANEL_BITRATE);
  const int preset = tk_.GetCtrlIndex(main_, ui::PANEL_PRESETS);
  // Stored by label, whereas Show looks the preset up by item value. The two have to agree for an
  // entry, or the choice is not selected again.
  if (preset >= 0) section_.preset = tk_.ItemLabel(main_, ui::PANEL_PRESETS, preset);
  const int media = tk_.GetCtrlIndex(main_, ui::PANEL_MEDIA);
  // The index is checked against the session's items and not the control's: with four items in the
  // section, only 0 to 3 are accepted.
  if (media >= 0 && media < static_cast<int>(section_.media.items.size())) {
    section_.media.selected = media;
  }
  const int audio = tk_.GetCtrlIndex(main_, ui::PANEL_AUDIO);
  if (audio >= 0 && audio < static_cast<int>(section_.audio.items.size())) {
    section_.audio.selected = audio;
  }
  const int subtitle = tk_.GetCtrlIndex(main_, ui::PANEL_SUBT);
  if (subtitle >= 0 && subtitle < static_cast<int>(section_.subtitle.items.size())) {
    section_.subtitle.selected = subtitle;
  }
  // The source lists are empty until a source is analysed; an empty list keeps row 0.
  auto row = [&](int control) { return std::max(0, tk_.GetCtrlIndex(main_, control)); };
  selection_.video = row(ui::PANEL_S_VIDEO);
  selection_.audio = row(ui::PANEL_S_AUDIO);
  selection_.subtitle = row(ui::PANEL_S_SUB);
}

// Writes the session's state to the controls. The texts of the source lists belong to the source
// section; only their selected rows are set here.
void TargetPanel::Show() {
  if (main_ == 0) return;
  const planning::TargetSection& section_ = session_.section();
  const planning::SourceSelection& selection_ = session_.selection();
  // The medium "custom" is relabelled with its size; the other labels stay as declared.
  for (int i = 0; i < static_cast<int>(section_.media.items.size()) &&
                  i < tk_.ItemCount(main_, ui::PANEL_MEDIA);
       ++i) {
    const std::string& label = section_.media.items[static_cast<std::size_t>(i)].label;
    if (tk_.ItemLabel(main_, ui::PANEL_MEDIA, i) != label) {
      tk_.SetItemLabel(main_, ui::PANEL_MEDIA, i, label);
    }
  }
  tk_.SetCtrlIndex(main_, ui::PANEL_MEDIA, section_.media.selected);
  tk_.SetCtrlVal(main_, ui::PANEL_BITRATE, section_.bitrate);
  tk_.SetLabel(main_, ui::PANEL_BITRATE, section_.bitrateLabel);
  tk_.SetDimmed(main_, ui::PANEL_BITRATE, section_.bitrateDimmed);
  const std::pair<int, const planning::Ring<int>*> rings[] = {{ui::PANEL_AUDIO, &section_.audio},
                                                              {ui::PANEL_SUBT, &section_.subtitle}};
  for (const auto& [control, ring] : rings) {
    // Both rings are rebuilt from nothing, because a session step may have changed their items as
    // well as the selection.
    tk_.ClearItems(main_, control);
    for (const auto& item : ring->items) tk_.InsertItem(main_, control, -1, item.label, item.value);
    // An empty ring has no row to select, whatever its selected index says.
    if (!ring->items.empty()) tk_.SetCtrlIndex(main_, control, ring->selected);
  }
  const int preset = tk_.FindItemByValue(main_, ui::PANEL_PRESETS, section_.preset);
  // A preset missing from the list leaves the control's current selection alone.
  if (preset >= 0) tk_.SetCtrlIndex(main_, ui::PANEL_PRESETS, preset);
  tk_.SetCtrlVal(main_, ui::PANEL_OUT, section_.out);
  tk_.SetCtrlVal(main_, ui::PANEL_INFO, section_.plan.infoText);
  tk_.SetTextColor(main_, ui::PANEL_INFO, section_.plan.infoColor);
  // The default track picks select rows of the source lists.
  const std::pair<int, int> rows[] = {{ui::PANEL_S_VIDEO, selection_.video},
                                      {ui::PANEL_S_AUDIO, selection_.audio},
                                      {ui::PANEL_S_SUB, selection_.subtitle}};
  for (const auto& [control, index] : rows) {
    // ReadControls stores row 0 even for an empty list; with an item count of 0 that row fails
    // this test and no index is set.
    if (index >= 0 && index < tk_.ItemCount(main_, control))
      tk_.SetCtrlIndex(main_, control, index);
  }
}

// Reading has to come first, because Show overwrites the controls. If the user types 25000 as the
// bitrate and then picks another medium, the 25000 is in the session before the medium step runs.
// The act finishes before this returns, so callers may capture locals by reference.
void TargetPanel::Act(const std::function<void()>& act) {
  ReadControls();
  act();
  Show();
}

// The hooks capture this panel, so it has to outlive the SourceOpening that receives them.
SourceOpeningHooks TargetPanel::OpeningHooks() {
  SourceOpeningHooks hooks;
  hooks.resetTargetAfterAnalysis = [this] { Act([this] { session_.AfterAnalysis(); }); };
  // Not run through Act: ResetSourceView calls this before it empties the controls, so reading
  // them here would carry the previous source's output name and chapters back into the session.
  hooks.clearTargetOfSource = [this] { session_.ClearTarget(); };
  hooks.after3DModeAccepted = [this] {
    Act([this] { session_.Accept3DMode(session_.source().mode3d); });
  };
  return hooks;
}

void TargetPanel::ReplanFromSettings() {
  // Without a video track there is nothing to plan, and the controls are neither read nor
  // rewritten.
  if (session_.source().videoCount < 1) return;
  Act([this] { session_.ReplanFromSettings(); });
}

void TargetPanel::TakeLookedUpName() {
  bool found = false;
  Act([this, &found] { found = session_.ApplyTitleLookup(); });
  // Only ever shows the control; hiding it is left to the source section's reset and its next
  // analysis.
  if (found && main_ != 0) tk_.SetVisible(main_, ui::PANEL_IMDB, true);
}

void TargetPanel::RegisterCallbacks() {
  // Rings commit on a choice; BITRATE re-plans on every change (only a CRF medium is judged
  // again as the user types, which the rule itself decides). The control's value is already in
  // the session when the act runs (ReadControls).
  auto on = [this](const char* name, bool every_change, std::function<void()> act) {
    // The act is copied into the callback, as the helper and its arguments are gone by the time an
    // event arrives.
    tk_.RegisterCallback(name, [this, every_change, act](int, int, Event e, const ui::EventData&) {
      if (e == Event::kCommit || (every_change && e == Event::kValueChanged)) Act(act);
    });
  };
  session::Session& s = session_;
  // ReadControls has already stored the new index, so these steps receive the value the section or
  // selection now holds. A step cannot detect a change by comparing its argument with that field.
  on("CallMedia", false, [&s] { s.ChooseMedium(s.section().media.selected); });
  // The only one of these that also reacts to kValueChanged, so each such event runs a full read,
  // plan and show cycle.
  on("CallBitrate", true, [&s] { s.SetBitrate(s.section().bitrate); });
  on("CallAudio", false, [&s] { s.ChooseAudioTarget(s.section().audio.selected); });
  on("CallSubt", false, [&s] { s.ChooseSubtitleTarget(s.section().subtitle.selected); });
  on("CallSourceVideo", false, [&s] { s.ChooseVideoTrack(s.selection().video); });
  on("CallSourceAudio", false, [&s] { s.ChooseAudioTrack(s.selection().audio); });
  on("CallSourceSubt", false, [&s] { s.ChooseSubtitleTrack(s.selection().subtitle); });
  // These three do not use the helper: opening the dialog changes no plan, applying it needs the
  // pop-up's panel number, and adding a job has its own order of steps.
  tk_.RegisterCallback("CallAdvanced", [this](int, int, Event e, const ui::EventData&) {
    if (e == Event::kCommit) ShowAdvanced();
  });
  tk_.RegisterCallback("CallAdvancedApply", [this](int panel, int, Event e, const ui::EventData&) {
    if (e == Event::kCommit) ApplyAdvancedPanel(panel);
  });
  tk_.RegisterCallback("CallAddJob", [this](int, int, Event e, const ui::EventData&) {
    if (e == Event::kCommit) AddJob();
  });
}

void TargetPanel::ShowAdvanced() {
  // Brings the session up to date first, so the dialog is built from what the main panel shows
  // now.
  ReadControls();
  const planning::AdvancedDialog dialog = session_.AdvancedDialog();
  const int panel = tk_.LoadPanel(0, ui::P_ADVANCED);
  if (panel == 0) return;
  const int tune = tk_.FindItemByValue(panel, ui::P_ADVANCED_TUNE, dialog.tune);
  if (tune >= 0) tk_.SetCtrlIndex(panel, ui::P_ADVANCED_TUNE, tune);
  tk_.SetCtrlVal(panel, ui::P_ADVANCED_RESIZE, dialog.resize);
  // The dimmed state doubles as storage for the flag: ApplyAdvancedPanel reads it back, inverted
  // again, as resizeEnabled. Cropping works the same way.
  tk_.SetDimmed(panel, ui::P_ADVANCED_RESIZE, !dialog.resizeEnabled);
  tk_.SetCtrlVal(panel, ui::P_ADVANCED_PARAM, dialog.params);
  const int crop = tk_.FindItemByValue(panel, ui::P_ADVANCED_CROP, dialog.crop);
  if (crop >= 0) tk_.SetCtrlIndex(panel, ui::P_ADVANCED_CROP, crop);
  tk_.SetDimmed(panel, ui::P_ADVANCED_CROP, !dialog.cropEnabled);
  tk_.InstallPopup(panel);
}

void TargetPanel::ApplyAdvancedPanel(int panel) {
  // Rebuilt entirely from the controls, as the dialog values made in ShowAdvanced are not kept.
  planning::AdvancedDialog dialog;
  const ui::Value tune =
      tk_.ItemValue(panel, ui::P_ADVANCED_TUNE, tk_.GetCtrlIndex(panel, ui::P_ADVANCED_TUNE));
  // Tune items carry strings and crop items integers. A value of another type leaves the field at
  // its default.
  if (const auto* text = std::get_if<std::string>(&tune)) dialog.tune = *text;
  dialog.resize = tk_.GetInt(panel, ui::P_ADVANCED_RESIZE);
  dialog.resizeEnabled = !tk_.IsDimmed(panel, ui::P_ADVANCED_RESIZE);
  dialog.params = tk_.GetString(panel, ui::P_ADVANCED_PARAM);
  const ui::Value crop =
      tk_.ItemValue(panel, ui::P_ADVANCED_CROP, tk_.GetCtrlIndex(panel, ui::P_ADVANCED_CROP));
  if (const int* height = std::get_if<int>(&crop)) dialog.crop = *height;
  dialog.cropEnabled = !tk_.IsDimmed(panel, ui::P_ADVANCED_CROP);
  // Everything is read by now; discarding any earlier would lose the values. Act then deals with
  // the main panel alone.
  tk_.DiscardPanel(panel);
  Act([this, &dialog] { session_.ApplyAdvanced(dialog); });
}

job::AddJobResult TargetPanel::AddJob() {
  // Refuses without a message, so a caller that wants the user to know has to look at the result.
  if (main_ == 0 || app_.queue == nullptr) return job::AddJobResult::kRefused;
  ReadControls();
  job::Prerequisites prerequisites;
  // A supplied function replaces detection. Otherwise the system is examined again for each job,
  // so the answer is not one remembered from start-up.
  if (prerequisites_) {
    prerequisites = prerequisites_();
  } else {
    const config::PrerequisiteEnvironment env = config::PrerequisiteEnvironment::System();
    prerequisites.avisynth = config::DetectAvisynth(env);
    prerequisites.dotNet4 = config::DetectDotNet4(env);
    prerequisites.java = config::DetectJava(env).has_value();
  }
  const job::AddJobOutcome out = session_.AddJob(*app_.queue, prerequisites);
  if (out.result != job::AddJobResult::kAdded) {
    // The source stays open after a refusal; Show presents whatever the session left in the
    // section.
    Show();
    return out.result;
  }
  // The source section is emptied before Show, so that Show writes the cleared state and not that
  // of the job just added.
  if (resetSourceView_) resetSourceView_();
  Show();
  if (app_.hooks.redrawQueue) app_.hooks.redrawQueue();
  // A failed save does not undo the job: the result is still kAdded and the queue has already been
  // redrawn with it.
  if (!out.saved) tk_.popups().Message(kQueueNotSavedTitle, QueueNotSavedText(app_));
  return out.result;
}

}  // namespace korvindel::shell
