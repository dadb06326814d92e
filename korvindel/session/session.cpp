/*
 * Holds the state of one title being prepared for a job and keeps its target in step with the
 * choices made. Opening goes through model_, and once a step reports kAnalysed, AfterAnalysis sets
 * up section_, selection_ and chapters_. The setters that affect the plan store the new value
 * first and then call a planning function with section_, source_, selection_ and the target
 * settings. A title lookup may run beside this, but its result waits for ApplyTitleLookup or
 * FinishTitleLookup. AddJob hands the title to the queue and clears the session once it is added.
 */
#include "korvindel/session/session.h"

#include <array>
#include <utility>

#include "korvindel/job/job_queue.h"
#include "korvindel/planning/advanced_options.h"
#include "korvindel/source/bluray_listing.h"
#include "platform/user_questions.h"

namespace korvindel::session {
namespace {

constexpr std::string_view kErrorTitle = "ERROR";

constexpr std::array<std::string_view, 10> kPresets = {
    "ultrafast", "superfast", "veryfast", "faster",   "fast",
    "medium",    "slow",      "slower",   "veryslow", "placebo"};

// The value the pop-up's ring shows for `value`: the value itself when offered, else the ring's
// first item (a ring cannot show what it does not hold).
template <typename T>
T Offered(const planning::Ring<T>& ring, const T& value) {
  for (const auto& item : ring.items) {
    if (item.value == value) return value;
  }
  return ring.items.empty() ? T{} : ring.items.front().value;
}

}  // namespace

std::span<const std::string_view> X264Presets() {
  return kPresets;
}

// The lambda below holds settings by reference, so the Settings object must outlive this Session;
// programDir is copied in.
Session::Session(const config::Settings& settings, std::string programDir,
                 std::function<platform::UserQuestions&()> questions)
    : Session(
          settings,
          [&settings, programDir] {
            // Asked at every open, so a saved change of the folders or Scrape applies at once.
            return source::ProgramAnalysisServices(programDir, settings.TempPath, settings.OutPath,
                                                   static_cast<int>(settings.Scrape));
          },
          std::move(questions)) {}

Session::Session(const config::Settings& settings,
                 std::function<source::AnalysisServices()> services,
                 std::function<platform::UserQuestions&()> questions)
    : settings_(settings), questions_(std::move(questions)), model_(source_, std::move(services)) {}

planning::TargetSettings Session::TargetSettings() const {
  return planning::TargetSettingsOf(settings_);
}

// Drops the target, track selection and chapters but not the source, so its callers pair it with
// an open or a clear of model_.
void Session::ClearTarget() {
  // A lookup still running names a source that is going.
  lookupTask_.Cancel();
  planning::ClearTargetForNewSource(section_);
  selection_ = {};
  chapters_.clear();
}

void Session::AfterAnalysis() {
  section_.out = model_.view().out;
  // Keeps the name from before planning runs; ApplyTitleLookup compares OUT with it.
  analysedOut_ = section_.out;
  chapters_ = model_.view().chapters;
  // Emptied before planning receives it, so the new plan does not start from another title's rows.
  selection_ = {};
  planning::ResetTargetAfterAnalysis(section_, source_, selection_, TargetSettings());
  // The analysis named the output from the cleaned title; the looked-up name follows.
  const int mode = static_cast<int>(settings_.Scrape);
  if (lookupFactory_ && mode >= 1 && mode <= 5) {
    lookupTask_.Start(source::TitleFromStreamPath(model_.view().source), mode, lookupFactory_,
                      lookupArrived_);
  }
}

void Session::SetTitleLookup(TitleLookupFactory factory, std::function<void()> arrived) {
  // Stops a lookup started with the old factory and callback before both are replaced. The new
  // pair waits for the next analysis.
  lookupTask_.Cancel();
  lookupFactory_ = std::move(factory);
  lookupArrived_ = std::move(arrived);
}

bool Session::ApplyTitleLookup() {
  std::optional<lookup::NamedTitle> named = lookupTask_.Take();
  if (!named || !named->showImdb || model_.view().source.empty()) return false;
  if (named->found) imdbId_ = named->found->imdbId;
  const std::string& view_out = model_.view().out;
  const std::size_t slash = view_out.rfind('/');
  // Only the file name changes: "/out/a" with the name "b" gives "/out/b", and a path without a
  // slash becomes just the name.
  const std::string out =
      (slash == std::string::npos ? std::string() : view_out.substr(0, slash + 1)) + named->name;
  model_.SetLookedUpName(out);
  // OUT as the analysis left it, in whatever form the medium chosen since has given it: the
  // user has not typed a name of their own, so the looked-up one replaces it.
  const std::optional<std::string> adapted =
      planning::AdaptOutputName(analysedOut_, section_.media.selected, source_.mode3d);
  if (section_.out == analysedOut_ || (adapted && section_.out == *adapted)) {
    section_.out = out;
    // Moved along, so this name still counts as untyped if another result is applied.
    analysedOut_ = out;
    planning::RefreshOutputName(section_, source_, selection_, TargetSettings());
  }
  // True even when a typed OUT was kept, because the model has been given the new name by then.
  return true;
}

bool Session::FinishTitleLookup() {
  lookupTask_.Wait();
  return ApplyTitleLookup();
}

void Session::AfterScan() {
  model_.RefreshTrackLines();
  planning::OnScanFinished(section_, source_, selection_, TargetSettings());
}

// The target is cleared before the open, so a refused file leaves no plan of the previous title
// behind. A step that is neither kFailed nor kAnalysed is just returned, without planning.
OpenStep Session::OpenFile(const std::string& path) {
  ClearTarget();
  const OpenStep step = model_.OpenFile(path);
  if (step == OpenStep::kFailed) questions_().Message(kErrorTitle, model_.errorText());
  if (step == OpenStep::kAnalysed) AfterAnalysis();
  return step;
}

OpenStep Session::OpenFolder(const std::string& path) {
  ClearTarget();
  const OpenStep step = model_.OpenFolder(path);
  if (step == OpenStep::kFailed) questions_().Message(kErrorTitle, model_.errorText());
  if (step == OpenStep::kAnalysed) AfterAnalysis();
  return step;
}

// Has no ClearTarget of its own, as the open before it has done that. A failure without error text
// is returned with no message.
OpenStep Session::ChoosePlaylist(int entry) {
  const OpenStep step = model_.ChoosePlaylist(entry);
  // The chosen title's clip may still be refused (unreadable, no video).
  if (step == OpenStep::kFailed && !model_.errorText().empty())
    questions_().Message(kErrorTitle, model_.errorText());
  if (step == OpenStep::kAnalysed) AfterAnalysis();
  return step;
}

void Session::CancelPlaylistChoice() {
  model_.CancelPlaylistChoice();
  ClearTarget();
}

void Session::Reset() {
  model_.Clear();
  ClearTarget();
}

void Session::Choose3DMode(source::Mode3dButton button) {
  Accept3DMode(source::ModeOfButton(button));
}

void Session::Accept3DMode(int mode3d) {
  source_.mode3d = mode3d;
  planning::On3DModeAccepted(section_, source_, selection_, TargetSettings());
}

// An index outside the ring leaves the selection as it was, but planning still runs: with 3 items,
// 0 to 2 are taken, -1 and 3 are not.
void Session::ChooseMedium(int index) {
  if (index >= 0 && index < static_cast<int>(section_.media.items.size()))
    section_.media.selected = index;
  planning::OnMediaChosen(section_, source_, selection_, TargetSettings());
}

void Session::SetBitrate(int value) {
  section_.bitrate = value;
  planning::OnBitrateChanged(section_, source_, selection_, TargetSettings());
}

void Session::ChooseAudioTarget(int index) {
  if (index >= 0 && index < static_cast<int>(section_.audio.items.size()))
    section_.audio.selected = index;
  planning::OnTargetRingChosen(section_, source_, selection_, TargetSettings());
}

void Session::ChooseSubtitleTarget(int index) {
  if (index >= 0 && index < static_cast<int>(section_.subtitle.items.size()))
    section_.subtitle.selected = index;
  planning::OnTargetRingChosen(section_, source_, selection_, TargetSettings());
}

void Session::ChooseVideoTrack(int row) {
  selection_.video = row;
  planning::OnSourceVideoChosen(section_, source_, selection_, TargetSettings());
}

void Session::ChooseAudioTrack(int row) {
  selection_.audio = row;
  planning::OnSourceAudioChosen(section_, source_, selection_, TargetSettings());
}

void Session::ChooseSubtitleTrack(int row) {
  selection_.subtitle = row;
  planning::OnSourceSubtitleChosen(section_, source_, selection_, TargetSettings());
}

void Session::SetPreset(std::string preset) {
  section_.preset = std::move(preset);
}

// A name that differs from analysedOut_ and from its form for the chosen medium is left alone by
// ApplyTitleLookup.
void Session::SetOutput(std::string out) {
  section_.out = std::move(out);
}

void Session::SetChapters(std::string chapters) {
  chapters_ = std::move(chapters);
}

planning::AdvancedDialog Session::AdvancedDialog() const {
  planning::AdvancedDialog dialog = planning::OpenAdvancedOptions(
      section_.advanced, source_,
      {section_.media.selected, section_.bitrate, section_.plan.videoUntouched});
  // Only the dialog's copy is adjusted; section_ keeps its own values until the dialog is passed
  // to ApplyAdvanced.
  dialog.tune = Offered(planning::TuneItems(), dialog.tune);
  dialog.crop = Offered(planning::CropItems(), dialog.crop);
  return dialog;
}

void Session::ApplyAdvanced(const planning::AdvancedDialog& dialog) {
  planning::OnAdvancedApplied(section_, planning::ApplyAdvancedOptions(dialog), source_, selection_,
                              TargetSettings());
}

// Plans again with the current OUT and selection_, where AfterAnalysis first resets both. Without
// a video track there is nothing to plan.
void Session::ReplanFromSettings() {
  if (source_.videoCount < 1) return;
  planning::ResetTargetAfterAnalysis(section_, source_, selection_, TargetSettings());
}

job::AddJobOutcome Session::AddJob(job::JobQueue& queue, const job::Prerequisites& prerequisites) {
  job::AddJobOutcome out =
      job::AddToQueue(queue, source_, section_, selection_, model_.view().source, chapters_,
                      settings_, prerequisites, questions_());
  // Any other result keeps the title and its choices, so the job can be changed and added again.
  if (out.result == job::AddJobResult::kAdded) Reset();
  return out;
}

}  // namespace korvindel::session
