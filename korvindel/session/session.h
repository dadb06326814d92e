// The model behind the main window: the analysed source, the chosen tracks, the target choices
// and their plan, and Add to Queue. The window's panel callbacks and korvindel-cli both work
// through this class (the window reads a control, calls the session and shows its state; the
// command line calls it with its options and prints its state), so nothing is computed twice.
// Questions and messages go through platform::UserQuestions, which each front end answers.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "korvindel/config/settings.h"
#include "korvindel/job/job_builder.h"
#include "korvindel/planning/advanced_options.h"
#include "korvindel/planning/target_section.h"
#include "korvindel/session/source_model.h"
#include "korvindel/session/title_lookup_task.h"
#include "korvindel/source/mode3d_choice.h"
#include "korvindel/source/source_info.h"

namespace korvindel::platform {
class UserQuestions;
}
namespace korvindel::job {
class JobQueue;
}

namespace korvindel::session {

// The x264 presets the target section offers, fastest first.
std::span<const std::string_view> X264Presets();

class Session {
 public:
  // settings: the live settings, read at every step (the front end's own thread only).
  // programDir: where eac3to is looked for. questions() is asked each time a pop-up is due.
  Session(const config::Settings& settings, std::string programDir,
          std::function<platform::UserQuestions&()> questions);
  // The same with the analysis services given (asked at every open; tests answer eac3to).
  Session(const config::Settings& settings, std::function<source::AnalysisServices()> services,
          std::function<platform::UserQuestions&()> questions);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opening a source. After kAnalysed the target section is reset from the settings and
  // planned; kFailed has shown the "ERROR" message.
  OpenStep OpenFile(const std::string& path);
  OpenStep OpenFolder(const std::string& path);
  OpenStep ChoosePlaylist(int entry);
  void CancelPlaylistChoice();
  // Empties the source and the target section's share of it.
  void Reset();
  // The 3D mode chosen for a 3D title (the mode panel's Apply): "BD-25" for the disc image,
  // else the settings' medium; then planned.
  void Choose3DMode(source::Mode3dButton button);
  // The same with the mode code the mode panel holds.
  void Accept3DMode(int mode3d);

  // The target choices; each re-plans as the window does.
  void ChooseMedium(int index);
  void SetBitrate(int value);
  void ChooseAudioTarget(int index);
  void ChooseSubtitleTarget(int index);
  void ChooseVideoTrack(int row);
  void ChooseAudioTrack(int row);
  void ChooseSubtitleTrack(int row);
  // Taken as they are, planned later (the window reads them when it next acts).
  void SetPreset(std::string preset);
  void SetOutput(std::string out);
  void SetChapters(std::string chapters);
  // The advanced options pop-up: its values as it opens, and its Apply.
  planning::AdvancedDialog AdvancedDialog() const;
  void ApplyAdvanced(const planning::AdvancedDialog& dialog);
  // After the settings were saved: the reset from the settings, when a source is loaded.
  void ReplanFromSettings();

  // The title lookup of every source opened from now on (none set: the cleaned title is the
  // name). It runs off the caller's thread after each analysis with a naming mode other than 0;
  // `arrived` is called on the lookup's thread when its name is ready, and the front end then
  // calls ApplyTitleLookup on its own thread.
  void SetTitleLookup(TitleLookupFactory factory, std::function<void()> arrived = {});
  // Takes the looked-up name into the view and, unless the user changed OUT meanwhile, into
  // OUT. True when a title was found (the IMDb picture is then shown).
  bool ApplyTitleLookup();
  // Stops a running lookup and drops its name (exit).
  void CancelTitleLookup() { lookupTask_.Cancel(); }
  // Waits for the running lookup and applies it (the command line).
  bool FinishTitleLookup();
  // The title identifier of the last successful lookup of this session ("" before one).
  const std::string& imdbId() const { return imdbId_; }

  // Add to Queue into the lowest free slot; after a successful add the source is emptied.
  job::AddJobOutcome AddJob(job::JobQueue& queue, const job::Prerequisites& prerequisites);

  // What the window shows.
  const source::SourceInfo& source() const { return source_; }
  source::SourceInfo& source() { return source_; }
  SourceModel& sourceModel() { return model_; }
  const SourceModel& sourceModel() const { return model_; }
  // SOURCE, PLAYLIST and the track lists of the last analysis.
  const source::SourceView& view() const { return model_.view(); }
  const std::string& chapters() const { return chapters_; }
  const planning::TargetSection& section() const { return section_; }
  const planning::SourceSelection& selection() const { return selection_; }
  // The INFO line and its colour.
  const std::string& info() const { return section_.plan.infoText; }

  // For the window's adapter, which reads every control of the target section before it acts.
  planning::TargetSection& editSection() { return section_; }
  planning::SourceSelection& editSelection() { return selection_; }

  // The steps the window runs itself around an open (its dialogs and wait panel between them).
  void AfterAnalysis();
  void ClearTarget();
  // After a bitrate scan stored its counts: the track lines rewritten in place (the selection
  // stays), the target refreshed, both rings rebuilt, planned.
  void AfterScan();

 private:
  planning::TargetSettings TargetSettings() const;

  const config::Settings& settings_;
  std::function<platform::UserQuestions&()> questions_;
  source::SourceInfo source_;
  SourceModel model_;
  std::string chapters_;
  planning::TargetSection section_ = planning::InitialTargetSection();
  planning::SourceSelection selection_;
  TitleLookupFactory lookupFactory_;
  std::function<void()> lookupArrived_;
  std::string imdbId_;
  // OUT as the analysis named it, to tell whether the user has changed it since.
  std::string analysedOut_;
  // Last: joined before the members its worker's result is applied to go.
  TitleLookupTask lookupTask_;
};

}  // namespace korvindel::session
