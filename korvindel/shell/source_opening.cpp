/*
 * Runs the open sequence of the source section and puts its results on the panels. Each open by
 * path empties the section, lets the model open the path and hands the returned step to
 * ShowOutcome, which reports an error, puts up the playlist panel or fills the section. Proceed on
 * the playlist panel leads back into ShowOutcome with the chosen entry. The model holds the
 * source, while this class keeps panel numbers, with 0 meaning no panel. SetMainPanel supplies the
 * panel that the section's controls are addressed on, so it belongs before the first open.
 */
#include "korvindel/shell/source_opening.h"

#include "korvindel/source/bluray_listing.h"
#include "korvindel/source/mode3d_choice.h"
#include "korvindel/source/source_analysis.h"
#include "ui/toolkit.h"

namespace korvindel::shell {
namespace {

using namespace korvindel::source;

using ui::Event;

constexpr char kVideoFileTitle[] = "Select a Video File";
constexpr char kVideoFileFilter[] = "Video Files (m2ts, mpls, mkv)";
constexpr char kVideoFilePatterns[] = "*.mkv;*.m2ts;*.mpls";
constexpr char kFolderPrompt[] = "Select a BLU-RAY folder:\n\n(already decrypted)";
constexpr char kErrorTitle[] = "ERROR";
// Ceiling of the bitrate field while no source is open; ShowAnalysis replaces it with the analysed
// source's own maximum.
constexpr int kBitrateMaximum2D = 40000;

// The one place that ties a mode button to its control. Showing, pressing and choosing a mode all
// walk this table, so a new button needs a row here to take part in the one-of-several switching.
constexpr std::pair<Mode3dButton, int> kModeButtons[] = {{Mode3dButton::k2D, ui::MODE3D_2D},
                                                         {Mode3dButton::kSbs, ui::MODE3D_SBS},
                                                         {Mode3dButton::kTab, ui::MODE3D_TAB},
                                                         {Mode3dButton::kMvc, ui::MODE3D_MVC}};

}  // namespace

// own_model_ is declared before model_ in the class and is therefore built first; swapping the two
// members would bind model_ through an empty pointer.
SourceOpening::SourceOpening(ui::Toolkit& toolkit, SourceInfo& source,
                             std::function<AnalysisServices()> services, SourceOpeningHooks hooks)
    : tk_(toolkit),
      own_model_(std::make_unique<session::SourceModel>(source, std::move(services))),
      model_(*own_model_),
      source_(source),
      hooks_(std::move(hooks)) {}

// own_model_ stays null here. The caller's model has to outlive this object, and source_ is taken
// from that model so both work on the same record.
SourceOpening::SourceOpening(ui::Toolkit& toolkit, session::SourceModel& model,
                             SourceOpeningHooks hooks)
    : tk_(toolkit), model_(model), source_(model.source()), hooks_(std::move(hooks)) {}

void SourceOpening::RegisterCallbacks() {
  using Handler = void (SourceOpening::*)(int);
  // Hands the handler the panel the event came from, which the pop-up handlers need in order to
  // read and discard it. Events other than the wanted one are ignored.
  auto on = [this](Event wanted, Handler fn) {
    return [this, wanted, fn](int panel, int, Event event, const ui::EventData&) {
      if (event == wanted) (this->*fn)(panel);
    };
  };
  auto commit = [this](void (SourceOpening::*fn)()) {
    return [this, fn](int, int, Event event, const ui::EventData&) {
      if (event == Event::kCommit) (this->*fn)();
    };
  };
  // Takes no account of the event kind, so a menu entry acts on whatever event its callback
  // receives.
  auto always = [this](void (SourceOpening::*fn)()) {
    return [this, fn](int, int, Event, const ui::EventData&) { (this->*fn)(); };
  };
  tk_.RegisterCallback("CallOpenVideoFile", commit(&SourceOpening::OpenVideoFile));
  tk_.RegisterCallback("CallMenuOpenVideoFile", always(&SourceOpening::OpenVideoFile));
  tk_.RegisterCallback("CallOpenBDMV", commit(&SourceOpening::OpenBluRayFolder));
  tk_.RegisterCallback("CallMenuOpenBDfolder", always(&SourceOpening::OpenBluRayFolder));
  tk_.RegisterCallback("CallPlayListSelect",
                       on(Event::kValueChanged, &SourceOpening::ShowPlaylistClips));
  tk_.RegisterCallback("CallPlaylistGo", on(Event::kCommit, &SourceOpening::PlaylistGo));
  tk_.RegisterCallback("CallCancelMultiPlaylist",
                       on(Event::kCommit, &SourceOpening::CancelMultiPlaylist));
  tk_.RegisterCallback("CallButtonMode3D", commit(&SourceOpening::Show3DModePanel));
  tk_.RegisterCallback("Call3DMode",
                       [this](int panel, int control, Event event, const ui::EventData&) {
                         if (event == Event::kCommit) Press3DModeButton(panel, control);
                       });
  tk_.RegisterCallback("CallPanel3Daccept", on(Event::kCommit, &SourceOpening::Accept3DMode));
  // An earlier registration under this name stays in force, so the order in which the panels
  // register decides whose handler runs.
  if (!tk_.HasCallback("CallAdvancedCancel")) {
    // Shared with the advanced-options panel: Cancel closes its panel and changes nothing.
    tk_.RegisterCallback("CallAdvancedCancel",
                         [this](int panel, int, Event event, const ui::EventData&) {
                           if (event == Event::kCommit) tk_.DiscardPanel(panel);
                         });
  }
}

void SourceOpening::OpenVideoFile() {
  const auto path =
      tk_.popups().SelectFile(kVideoFileTitle, kVideoFileFilter, kVideoFilePatterns, "");
  // Cancelling the dialog also empties the section: a source opened before is gone afterwards.
  if (!path || path->empty()) {
    ResetSourceView();
    return;
  }
  OpenVideoFilePath(*path);
}

void SourceOpening::OpenBluRayFolder() {
  // The start folder is read before anything is reset, since ResetSourceView clears the model.
  const auto path = tk_.popups().SelectFolder(kFolderPrompt, source_.lastOpenedFolder.view());
  if (!path || path->empty()) {
    ResetSourceView();
    return;
  }
  OpenBluRayFolderPath(*path);
}

void SourceOpening::OpenVideoFilePath(const std::string& path) {
  ResetSourceView();
  // A playlist file is listed like a disc, behind the wait panel.
  const bool listed = session::HasPlaylistName(path);
  if (listed) ShowWaitPanel();
  // The step is kept until the wait panel is gone, so that a message or the playlist panel does
  // not come up behind it.
  const session::OpenStep step = model_.OpenFile(path);
  if (listed) CloseWaitPanel();
  ShowOutcome(step);
}

void SourceOpening::OpenBluRayFolderPath(const std::string& path) {
  ResetSourceView();
  ShowWaitPanel();
  const session::OpenStep step = model_.OpenFolder(path);
  CloseWaitPanel();
  ShowOutcome(step);
}

void SourceOpening::ShowOutcome(session::OpenStep step) {
  switch (step) {
    case session::OpenStep::kFailed:
      // The error text is read before the reset, which clears the model that holds it.
      tk_.popups().Message(kErrorTitle, model_.errorText());
      ResetSourceView();
      return;
    case session::OpenStep::kChoosePlaylist: {
      const source::OpenOutcome& outcome = model_.choice();
      // multi_ tracks a single panel; without this an older one would stay loaded with nothing
      // left to refer to it.
      if (multi_ != 0) tk_.DiscardPanel(multi_);
      multi_ = tk_.LoadPanel(0, ui::PANEL_MULT);
      tk_.SetCtrlVal(multi_, ui::PANEL_MULT_PATH, outcome.path);
      if (!outcome.selectionInfo.empty()) {
        tk_.SetCtrlVal(multi_, ui::PANEL_MULT_INFO, outcome.selectionInfo);
      }
      for (const source::PlaylistItem& item : outcome.items) {
        // item.value is the playlist entry number. ShowPlaylistClips and PlaylistGo get it back
        // through GetInt, so it need not equal the row in the list.
        tk_.InsertItem(multi_, ui::PANEL_MULT_PLAYLIST, -1, item.text, item.value);
      }
      tk_.InstallPopup(multi_);
      // Fills the clip text for the entry selected at opening; later selections arrive through
      // CallPlayListSelect.
      ShowPlaylistClips(multi_);
      return;
    }
    case session::OpenStep::kAnalysed:
      ShowAnalysis(model_.view());
      return;
  }
}

void SourceOpening::ShowPlaylistClips(int multiPanel) {
  const int n = tk_.GetInt(multiPanel, ui::PANEL_MULT_PLAYLIST);
  const auto text = source::PlaylistClipsText(source_.Playlist(n).clipList.view());
  // Without a text for the entry the control keeps what it showed before.
  if (text) tk_.SetCtrlVal(multiPanel, ui::PANEL_MULT_M2TS, *text);
}

void SourceOpening::PlaylistGo(int multiPanel) {
  // The choice has to be read before the panel holding it is discarded.
  const int n = tk_.GetInt(multiPanel, ui::PANEL_MULT_PLAYLIST);
  tk_.DiscardPanel(multiPanel);
  if (multiPanel == multi_) multi_ = 0;
  ShowWaitPanel();
  const session::OpenStep step = model_.ChoosePlaylist(n);
  // With any other step and no error text, nothing is shown and the section stays as it is.
  CloseWaitPanel();
  // The chosen title's clip may still be refused (unreadable, no video).
  if (step == session::OpenStep::kAnalysed || !model_.errorText().empty()) ShowOutcome(step);
}

void SourceOpening::CancelMultiPlaylist(int multiPanel) {
  tk_.DiscardPanel(multiPanel);
  if (multiPanel == multi_) multi_ = 0;
  model_.CancelPlaylistChoice();
  ResetSourceView();
}

void SourceOpening::ShowAnalysis(const SourceView& view) {
  tk_.SetCtrlVal(main_, ui::PANEL_SOURCE, view.source);
  if (!view.playlistCaption.empty()) {
    tk_.SetCtrlVal(main_, ui::PANEL_PLAYLIST, view.playlistCaption);
  }
  // The chapter probe: a Matroska file cannot be scanned; every source has advanced options.
  tk_.SetDimmed(main_, ui::PANEL_SCAN, source_.isMkv != 0);
  tk_.SetDimmed(main_, ui::PANEL_ADVANCED, false);
  tk_.SetMaximum(main_, ui::PANEL_BITRATE, view.bitrateMaximum);
  tk_.SetCtrlVal(main_, ui::PANEL_CAPITOLS, view.chapters);
  tk_.SetVisible(main_, ui::PANEL_IMDB, view.showImdb);
  const std::pair<int, const std::vector<std::string>*> lists[] = {
      {ui::PANEL_S_VIDEO, &view.lines.video},
      {ui::PANEL_S_AUDIO, &view.lines.audio},
      {ui::PANEL_S_SUB, &view.lines.subtitle}};
  for (const auto& [control, items] : lists) {
    tk_.ClearItems(main_, control);
    for (std::size_t i = 0; i < items->size(); ++i) {
      // Each item's value is its zero-based position, so three audio lines carry 0, 1 and 2.
      tk_.InsertItem(main_, control, -1, (*items)[i], static_cast<int>(i));
    }
  }
  tk_.SetCtrlVal(main_, ui::PANEL_OUT, view.out);
  // Comes after the lists, chapters and output name are set, because the target panel's hook
  // starts by reading those controls back into the session. Run earlier, it would pick up the
  // emptied fields.
  if (hooks_.resetTargetAfterAnalysis) hooks_.resetTargetAfterAnalysis();
  // Adding a job is possible only once the target has been reset for this source.
  tk_.SetDimmed(main_, ui::PANEL_ADD, false);
  if (view.show3DModePanel) Show3DModePanel();
}

void SourceOpening::ResetSourceView() {
  // The model is emptied before the hook runs, so the target section is cleared against a source
  // that is already gone.
  model_.Clear();
  if (hooks_.clearTargetOfSource) hooks_.clearTargetOfSource();
  for (int control : {ui::PANEL_ADD, ui::PANEL_SCAN, ui::PANEL_ADVANCED}) {
    tk_.SetDimmed(main_, control, true);
  }
  for (int control :
       {ui::PANEL_SOURCE, ui::PANEL_CAPITOLS, ui::PANEL_OUT, ui::PANEL_INFO, ui::PANEL_PLAYLIST}) {
    tk_.SetCtrlVal(main_, control, std::string());
  }
  for (int control : {ui::PANEL_S_VIDEO, ui::PANEL_S_AUDIO, ui::PANEL_S_SUB}) {
    tk_.ClearItems(main_, control);
  }
  tk_.SetVisible(main_, ui::PANEL_IMDB, false);
  tk_.SetVisible(main_, ui::PANEL_MODE3D, false);
  tk_.SetMaximum(main_, ui::PANEL_BITRATE, kBitrateMaximum2D);
}

void SourceOpening::ShowWaitPanel() {
  // A nonzero wait_ means the panel is already up, so a second call adds none. If loading fails,
  // wait_ stays 0 and CloseWaitPanel has nothing to discard.
  if (wait_ != 0) return;
  wait_ = tk_.LoadPanel(0, ui::PANEL_WAIT);
  if (wait_ != 0) tk_.InstallPopup(wait_);
}

void SourceOpening::CloseWaitPanel() {
  if (wait_ != 0) tk_.DiscardPanel(wait_);
  wait_ = 0;
}

void SourceOpening::Show3DModePanel() {
  const int panel = tk_.LoadPanel(0, ui::MODE3D);
  if (panel == 0) return;
  // When the stored mode matches no button, the buttons keep the state they were loaded with.
  if (const std::optional<Mode3dButton> on = ButtonFor3DMode(source_.mode3d)) {
    for (const auto& [button, control] : kModeButtons) {
      tk_.SetCtrlVal(panel, control, button == *on ? 1 : 0);
    }
  }
  // This control holds the pending mode. Pressing a button changes only the control; the source
  // keeps its old mode until Accept3DMode copies the value over.
  tk_.SetCtrlVal(panel, ui::MODE3D_MODE, source_.mode3d);
  tk_.InstallPopup(panel);
  tk_.SetVisible(main_, ui::PANEL_MODE3D, true);
}

void SourceOpening::Press3DModeButton(int modePanel, int control) {
  std::optional<Mode3dButton> pressed;
  for (const auto& [button, id] : kModeButtons) {
    if (id == control) pressed = button;
  }
  // The control is looked up first, so an unknown one leaves the buttons and the pending mode
  // untouched.
  if (!pressed) return;
  for (const auto& [button, id] : kModeButtons) {
    // Switches the others off as well: after a press on MODE3D_SBS it shows 1 and the 2D, TAB and
    // MVC buttons show 0.
    tk_.SetCtrlVal(modePanel, id, id == control ? 1 : 0);
  }
  tk_.SetCtrlVal(modePanel, ui::MODE3D_MODE, ModeOfButton(*pressed));
}

void SourceOpening::Accept3DMode(int modePanel) {
  // Stored before the hook is called, because the target panel's hook takes the mode from the
  // source and not from this panel.
  source_.mode3d = tk_.GetInt(modePanel, ui::MODE3D_MODE);
  tk_.DiscardPanel(modePanel);
  if (hooks_.after3DModeAccepted) hooks_.after3DModeAccepted();
}

// Works by firing the panel's own controls, so the command line takes the same callbacks as a
// user. True means that Proceed was pressed, not that the playlist could be opened.
bool SourceOpening::ChoosePlaylist(int entry) {
  if (multi_ == 0) return false;
  const int index = tk_.FindItemByValue(multi_, ui::PANEL_MULT_PLAYLIST, entry);
  if (index < 0) return false;
  // PlaylistGo sets multi_ to 0 while the last event is being handled, hence the copy.
  const int panel = multi_;
  tk_.SetCtrlIndex(panel, ui::PANEL_MULT_PLAYLIST, index);
  tk_.FireControl(panel, ui::PANEL_MULT_PLAYLIST, Event::kValueChanged);
  tk_.FireControl(panel, ui::PANEL_MULT_GO, Event::kCommit);
  return true;
}

bool SourceOpening::ChooseMode3D(Mode3dButton button) {
  const int panel = tk_.FindLoadedPanel(ui::MODE3D);
  if (panel == 0) return false;
  for (const auto& [b, control] : kModeButtons) {
    if (b == button) tk_.FireControl(panel, control, Event::kCommit);
  }
  // Apply comes after the mode button, since Accept3DMode takes whatever mode the panel holds at
  // that moment.
  tk_.FireControl(panel, ui::MODE3D_ACEPTAR, Event::kCommit);
  return true;
}

}  // namespace korvindel::shell
