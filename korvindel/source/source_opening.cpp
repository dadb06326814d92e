/*
 * Drives the source section from a dialog or a given path to filled track lists. A folder or
 * playlist is listed first; the listing leads to an error, to immediate analysis of a main title,
 * or to a selection panel whose commit resumes in PlaylistGo. Other files skip the listing. Each
 * successful route runs the chapter probe and then AnalyseTitle, both writing into the shared
 * source_ record, which ResetSourceView empties beforehand. SetMainPanel has to come before any
 * opening, since results go to the controls of main_. In multi_ and wait_, 0 means that no such
 * panel is open.
 */
#include "korvindel/source/source_opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvindel/source/eac3to_listing.h"
#include "korvindel/source/eye_order.h"
#include "korvindel/source/media_info_reader.h"
#include "korvindel/source/probes.h"
#include "korvindel/source/text_search.h"
#include "korvindel/source/track_lists.h"
#include "ui/toolkit.h"

namespace korvindel::source {
namespace {

using ui::Event;

constexpr char kVideoFileTitle[] = "Select a Video File";
constexpr char kVideoFileFilter[] = "Video Files (m2ts, mpls, mkv)";
constexpr char kVideoFilePatterns[] = "*.mkv;*.m2ts;*.mpls";
constexpr char kFolderPrompt[] = "Select a BLU-RAY folder:\n\n(already decrypted)";

// Opening the file for reading, rather than asking for its size by name, makes an unreadable clip
// count as missing.
std::optional<std::uint64_t> FileSystemClipSize(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // The result is kept so that the descriptor is closed on both outcomes.
  const bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

// The toolkit and the source record are held by reference and must outlive this object; context
// and hooks are moved in.
SourceOpening::SourceOpening(ui::Toolkit& toolkit, SourceInfo& source, SourceOpeningContext context,
                             SourceOpeningHooks hooks)
    : tk_(toolkit), source_(source), ctx_(std::move(context)), hooks_(std::move(hooks)) {}

// Built afresh for each run, so the temp folder is asked for again every time; without a getter it
// is empty.
Eac3to SourceOpening::Tool() const {
  return Eac3to{Eac3toProgramPath(ctx_.programDir), ctx_.tempPath ? ctx_.tempPath() : "",
                ctx_.runner};
}

void SourceOpening::RegisterCallbacks() {
  // Turns a member function without parameters into a callback that ignores everything but a
  // commit. The callbacks capture this object, so it must live as long as they can be called.
  auto on_commit = [this](void (SourceOpening::*fn)()) {
    return [this, fn](int, int, Event event, const ui::EventData&) {
      if (event == Event::kCommit) (this->*fn)();
    };
  };
  tk_.RegisterCallback("CallOpenVideoFile", on_commit(&SourceOpening::OpenVideoFile));
  tk_.RegisterCallback("CallMenuOpenVideoFile", [this](int, int, Event, const ui::EventData&) {
    OpenVideoFile();  // menu items have no other event
  });
  tk_.RegisterCallback("CallOpenBDMV", on_commit(&SourceOpening::OpenBluRayFolder));
  tk_.RegisterCallback("CallMenuOpenBDfolder",
                       [this](int, int, Event, const ui::EventData&) { OpenBluRayFolder(); });
  tk_.RegisterCallback("CallPlayListSelect",
                       [this](int panel, int, Event event, const ui::EventData&) {
                         // Reacts to the changed value instead of a commit, so the clip text
                         // follows the highlighted entry before Proceed is pressed.
                         if (event == Event::kValueChanged) ShowPlaylistClips(panel);
                       });
  tk_.RegisterCallback("CallPlaylistGo", [this](int panel, int, Event event, const ui::EventData&) {
    if (event == Event::kCommit) PlaylistGo(panel);
  });
  tk_.RegisterCallback("CallCancelMultiPlaylist",
                       [this](int panel, int, Event event, const ui::EventData&) {
                         if (event == Event::kCommit) CancelMultiPlaylist(panel);
                       });
  tk_.RegisterCallback("CallButtonMode3D", on_commit(&SourceOpening::Show3DModePanel));
  tk_.RegisterCallback("Call3DMode",
                       [this](int panel, int control, Event event, const ui::EventData&) {
                         if (event == Event::kCommit) Press3DModeButton(panel, control);
                       });
  tk_.RegisterCallback("CallPanel3Daccept",
                       [this](int panel, int, Event event, const ui::EventData&) {
                         if (event == Event::kCommit) Accept3DMode(panel);
                       });
  if (!tk_.HasCallback("CallAdvancedCancel")) {
    // Shared with the advanced-options panel: the cancel button closes its panel unchanged.
    tk_.RegisterCallback("CallAdvancedCancel",
                         [this](int panel, int, Event event, const ui::EventData&) {
                           if (event == Event::kCommit) tk_.DiscardPanel(panel);
                         });
  }
}

void SourceOpening::OpenVideoFile() {
  const auto path =
      tk_.popups().SelectFile(kVideoFileTitle, kVideoFileFilter, kVideoFilePatterns, "");
  // A cancelled dialog also empties the section, so the previous source does not stay open.
  if (!path || path->empty()) {
    ResetSourceView();
    return;
  }
  OpenVideoFilePath(*path);
}

void SourceOpening::OpenBluRayFolder() {
  // The dialog starts from the last opened folder, which ClearSource deliberately keeps.
  const auto path = tk_.popups().SelectFolder(kFolderPrompt, source_.lastOpenedFolder.view());
  if (!path || path->empty()) {
    ResetSourceView();
    return;
  }
  OpenBluRayFolderPath(*path);
}

void SourceOpening::OpenVideoFilePath(const std::string& path) {
  ResetSourceView();
  if (RFindNoCase(path, ".mpls") != std::string::npos) {
    // Set after the reset, which would clear it, and before the listing starts.
    source_.openedFromMpls = 1;
    ListBluRay(path);
    return;
  }
  // A directly opened file is probed as title 0; disc routes pass 1 or the chosen entry number.
  ApplyChapterProbe(path, 0);
  AnalyseTitle(path);
}

void SourceOpening::OpenBluRayFolderPath(const std::string& path) {
  ResetSourceView();
  ListBluRay(path);
}

void SourceOpening::FailListing() {
  tk_.popups().Message(kUnreadableBdTitle, kUnreadableBdText);
  ResetSourceView();
}

void SourceOpening::ListBluRay(const std::string& path) {
  // Stored before the listing runs, so the path is remembered even when the listing turns out
  // unreadable.
  source_.lastOpenedFolder = path;
  const std::string listing = RunListing(Tool(), path);
  const MainTitleChoice choice = ChooseMainTitle(listing);
  switch (choice.kind) {
    case MainTitleChoice::Kind::kUnreadable:
      FailListing();
      return;
    case MainTitleChoice::Kind::kSelection: {
      // A selection panel left from an earlier listing is discarded before its handle is
      // overwritten and lost.
      if (multi_ != 0) tk_.DiscardPanel(multi_);
      multi_ = tk_.LoadPanel(0, ui::PANEL_MULT);
      tk_.SetCtrlVal(multi_, ui::PANEL_MULT_PATH, path);
      if (!choice.selectionInfo.empty()) {
        tk_.SetCtrlVal(multi_, ui::PANEL_MULT_INFO, choice.selectionInfo);
      }
      const auto choices = ParsePlaylistChoices(listing);
      // Each item carries its entry number as value; ShowPlaylistClips and PlaylistGo read that
      // number back as the playlist row.
      for (const PlaylistChoice& c : choices) {
        tk_.InsertItem(multi_, ui::PANEL_MULT_PLAYLIST, -1, c.label, c.entry);
      }
      // The rows must be in source_ before ShowPlaylistClips below looks up the first selection.
      StorePlaylistChoices(choices, source_);
      tk_.InstallPopup(multi_);
      ShowPlaylistClips(multi_);
      return;
    }
    case MainTitleChoice::Kind::kMainTitle:
      break;
  }
  // The main title takes row 1, matching the title number given to the chapter probe below.
  if (!choice.clipFile.empty()) {
    source_.playlist[1].playlistFile = choice.playlistFile;
    source_.playlist[1].durationText = choice.durationText;
    tk_.SetCtrlVal(main_, ui::PANEL_PLAYLIST, PlaylistLabel(source_.playlist[1]));
  }
  ShowWaitPanel();
  const std::string root = DiscRootOf(path);
  ApplyChapterProbe(root, 1);
  AnalyseTitle(StreamPathOf(root, choice.clipFile));
  CloseWaitPanel();
  // Tested only now, because the record was emptied at the start and the probe and analysis have
  // just filled it.
  if (source_.is3D) Show3DModePanel();
}

// An entry number outside 1 to 15 reads as an empty row, and when no text results the control
// keeps its content.
void SourceOpening::ShowPlaylistClips(int multiPanel) {
  const int n = tk_.GetInt(multiPanel, ui::PANEL_MULT_PLAYLIST);
  const auto text = PlaylistClipsText(source_.Playlist(n).clipList.view());
  if (text) tk_.SetCtrlVal(multiPanel, ui::PANEL_MULT_M2TS, *text);
}

void SourceOpening::PlaylistGo(int multiPanel) {
  // Path and entry are read before the panel is discarded, since its controls go with it.
  const std::string path = tk_.GetString(multiPanel, ui::PANEL_MULT_PATH);
  const int n = tk_.GetInt(multiPanel, ui::PANEL_MULT_PLAYLIST);
  tk_.DiscardPanel(multiPanel);
  if (multiPanel == multi_) multi_ = 0;
  ShowWaitPanel();
  const std::string root = DiscRootOf(path);

  std::vector<ClipFile> clips;
  for (const std::string& clip : ClipPathsOf(root, source_.Playlist(n).clipList.view())) {
    // A clip that cannot be opened stays in the list without a size, leaving the decision to
    // PickPlaylistClip.
    clips.push_back({clip, hooks_.clipSize ? hooks_.clipSize(clip) : FileSystemClipSize(clip)});
  }
  const PlaylistClipPick pick = PickPlaylistClip(clips);

  // The entry number doubles as the title number: choosing entry 3 probes title 3 and labels the
  // main panel from row 3.
  ApplyChapterProbe(root, n);
  tk_.SetCtrlVal(main_, ui::PANEL_PLAYLIST, PlaylistLabel(source_.Playlist(n)));
  ApplyPlaylistPick(pick, n, source_);
  AnalyseTitle(pick.largestPath);
  CloseWaitPanel();
  if (source_.is3D) Show3DModePanel();
}

void SourceOpening::CancelMultiPlaylist(int multiPanel) {
  tk_.DiscardPanel(multiPanel);
  if (multiPanel == multi_) multi_ = 0;
  // The reset also drops the playlist rows that ListBluRay stored for the selection.
  ResetSourceView();
}

void SourceOpening::ApplyChapterProbe(const std::string& path, int title) {
  const ChapterProbeResult probe = ProbeChapters(Tool(), path, title, source_);
  // For Matroska, scanning is disabled and the chapter control is left alone; AnalyseTitle fills
  // it if the media reader returns chapter text.
  if (probe.matroska) {
    tk_.SetDimmed(main_, ui::PANEL_SCAN, true);
    tk_.SetDimmed(main_, ui::PANEL_ADVANCED, false);
    return;
  }
  // Zero means no new limit, so the maximum set by ResetSourceView stays.
  if (probe.bitrateMaximum != 0) tk_.SetMaximum(main_, ui::PANEL_BITRATE, probe.bitrateMaximum);
  tk_.SetDimmed(main_, ui::PANEL_SCAN, false);
  tk_.SetDimmed(main_, ui::PANEL_ADVANCED, false);
  tk_.SetCtrlVal(main_, ui::PANEL_CAPITOLS, probe.chapters);
}

void SourceOpening::AnalyseTitle(const std::string& streamPath) {
  tk_.SetCtrlVal(main_, ui::PANEL_SOURCE, streamPath);
  const std::string title = TitleOfStreamPath(streamPath);
  const std::string name = hooks_.nameFromTitle ? hooks_.nameFromTitle(title) : title;
  const std::string out = JoinPathComponents(ctx_.outPath ? ctx_.outPath() : "", name);

  const std::optional<std::string> mkvChapters = hooks_.readMediaInfo
                                                     ? hooks_.readMediaInfo(streamPath, source_)
                                                     : ReadMediaInfo(streamPath, source_);
  // Runs after the chapter probe, so text returned here replaces what the probe displayed.
  if (mkvChapters) tk_.SetCtrlVal(main_, ui::PANEL_CAPITOLS, *mkvChapters);
  if (source_.is3D) DetectEyeOrder(streamPath, source_);
  // The first audio row alone decides whether core rates are probed. With no audio track the row
  // is still cleared, its profile matches neither name, and the extra eac3to run is skipped.
  const std::string_view profile = source_.audio[0].formatProfile.view();
  if (profile == "MA" || profile == "HRA") ProbeCoreBitrates(Tool(), streamPath, source_);

  // Everything that alters the rows has to happen before FillTrackLists, which builds its lines
  // from source_ once.
  NormaliseLanguages(source_);
  FillTrackLists();
  tk_.SetCtrlVal(main_, ui::PANEL_OUT, out);
  // The target is reset only when the record and lists are complete, and adding is enabled last.
  if (hooks_.resetTargetAfterAnalysis) hooks_.resetTargetAfterAnalysis();
  tk_.SetDimmed(main_, ui::PANEL_ADD, false);
}

void SourceOpening::FillTrackLists() {
  const TrackLines lines = BuildTrackLines(source_);
  const std::pair<int, const std::vector<std::string>*> lists[] = {
      {ui::PANEL_S_VIDEO, &lines.video},
      {ui::PANEL_S_AUDIO, &lines.audio},
      {ui::PANEL_S_SUB, &lines.subtitle}};
  for (const auto& [control, items] : lists) {
    tk_.ClearItems(main_, control);
    for (std::size_t i = 0; i < items->size(); ++i) {
      // The item value is the zero-based track row, so the third audio line carries 2.
      tk_.InsertItem(main_, control, -1, (*items)[i], static_cast<int>(i));
    }
  }
}

void SourceOpening::ResetSourceView() {
  // The record is emptied before the hook runs, so the target section never sees the old source
  // there.
  ClearSource(source_);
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
  // Undoes a raised limit from an earlier title, because the chapter probe sets one only when it
  // has a value.
  tk_.SetMaximum(main_, ui::PANEL_BITRATE, kBitrateMaximum2D);
}

void SourceOpening::ShowWaitPanel() {
  // A panel already open is reused, so repeated calls do not stack popups.
  if (wait_ != 0) return;
  wait_ = tk_.LoadPanel(0, ui::PANEL_WAIT);
  if (wait_ != 0) tk_.InstallPopup(wait_);
}

void SourceOpening::CloseWaitPanel() {
  if (wait_ != 0) tk_.DiscardPanel(wait_);
  wait_ = 0;
}

namespace {

// Maps in both directions: mode to control when showing the panel, control to mode when a button
// is pressed.
constexpr std::pair<Mode3DButton, int> kModeButtons[] = {
    {Mode3DButton::k2D, ui::MODE3D_2D},
    {Mode3DButton::kSideBySide, ui::MODE3D_SBS},
    {Mode3DButton::kTopBottom, ui::MODE3D_TAB},
    {Mode3DButton::kMvc, ui::MODE3D_MVC}};

}  // namespace

void SourceOpening::Show3DModePanel() {
  const int panel = tk_.LoadPanel(0, ui::MODE3D);
  if (panel == 0) return;
  const Mode3DButton on = ButtonOfMode3D(source_.mode3d);
  // When the stored mode belongs to no button, the buttons keep the states they were loaded with.
  if (on != Mode3DButton::kNone) {
    for (const auto& [button, control] : kModeButtons) {
      tk_.SetCtrlVal(panel, control, button == on ? 1 : 0);
    }
  }
  // This control carries the pending mode; button presses rewrite it and Accept3DMode reads
  // nothing else.
  tk_.SetCtrlVal(panel, ui::MODE3D_MODE, source_.mode3d);
  tk_.InstallPopup(panel);
  tk_.SetVisible(main_, ui::PANEL_MODE3D, true);
}

void SourceOpening::Press3DModeButton(int modePanel, int control) {
  Mode3DButton pressed = Mode3DButton::kNone;
  for (const auto& [button, id] : kModeButtons) {
    if (id == control) pressed = button;
  }
  // An unknown control leaves the present choice intact instead of switching all four buttons off.
  if (pressed == Mode3DButton::kNone) return;
  // Makes the four buttons exclusive: pressing side-by-side writes 1 there and 0 to the other
  // three.
  for (const auto& [button, id] : kModeButtons)
    tk_.SetCtrlVal(modePanel, id, id == control ? 1 : 0);
  // Only the panel changes here; source_.mode3d waits for Accept3DMode, so discarding the panel
  // keeps the old mode.
  tk_.SetCtrlVal(modePanel, ui::MODE3D_MODE, Mode3DOfButton(pressed));
}

void SourceOpening::Accept3DMode(int modePanel) {
  const Mode3DAcceptance accepted = AcceptMode3D(tk_.GetInt(modePanel, ui::MODE3D_MODE));
  source_.mode3d = accepted.mode3d;
  tk_.DiscardPanel(modePanel);
  // Called after mode3d is stored, so a target rebuilt by the hook works with the accepted mode.
  if (hooks_.retargetAfter3DMode) hooks_.retargetAfter3DMode(accepted.selectBd25);
}

}  // namespace korvindel::source
