// The source section of the main panel on the panel model: the open dialogs, the playlist
// selection panel, the 3D mode panel and emptying the section. Opening is the session's
// SourceModel (values in, a view of the section out); this class only asks for the path, moves
// the model's results onto the panels and calls the target section's steps through hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvindel/session/source_model.h"
#include "korvindel/source/mode3d_choice.h"
#include "korvindel/source/source_analysis.h"
#include "korvindel/source/source_info.h"

namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::shell {

using source::AnalysisServices;
using source::Mode3dButton;
using source::SourceInfo;
using source::SourceView;

// The target section's steps the opening triggers. Every hook may be empty.
struct SourceOpeningHooks {
  // After an analysis: reset from the settings (with the default track picks), both target
  // rings rebuilt, planned.
  std::function<void()> resetTargetAfterAnalysis;
  // The target section's part of the reset: the untouched-video flag cleared.
  std::function<void()> clearTargetOfSource;
  // After the 3D mode panel's Apply has stored the mode in the source (planning's
  // On3DModeAccepted: "BD-25" for the disc image, else the settings' medium; then planned).
  std::function<void()> after3DModeAccepted;
};

class SourceOpening {
 public:
  // Over a model of its own on `source`; services() is asked at every open, so setting changes
  // (TempPath, OutPath, Scrape) apply.
  SourceOpening(ui::Toolkit& toolkit, SourceInfo& source,
                std::function<AnalysisServices()> services, SourceOpeningHooks hooks);
  // Over the session's model (the window).
  SourceOpening(ui::Toolkit& toolkit, session::SourceModel& model, SourceOpeningHooks hooks);

  void SetMainPanel(int panel) { main_ = panel; }
  int mainPanel() const { return main_; }

  // Registers CallOpenVideoFile, CallMenuOpenVideoFile, CallOpenBDMV, CallMenuOpenBDfolder,
  // CallPlayListSelect, CallPlaylistGo, CallCancelMultiPlaylist, CallButtonMode3D,
  // Call3DMode, CallPanel3Daccept and, unless another panel registered it, CallAdvancedCancel.
  void RegisterCallbacks();

  // The two dialogs, and the same two ways without a dialog (the command line).
  void OpenVideoFile();
  void OpenBluRayFolder();
  void OpenVideoFilePath(const std::string& path);
  void OpenBluRayFolderPath(const std::string& path);

  void ShowPlaylistClips(int multiPanel);
  void PlaylistGo(int multiPanel);
  void CancelMultiPlaylist(int multiPanel);
  void ResetSourceView();

  void Show3DModePanel();
  void Press3DModeButton(int modePanel, int button);
  void Accept3DMode(int modePanel);

  // The open playlist selection panel, 0 when none is shown.
  int multiPanel() const { return multi_; }

  // What a user does in the two pop-ups, for the command line: select the list item of
  // playlist entry `entry` and press Proceed; press a 3D mode button and Apply. False when the
  // panel is not open or has no such item.
  bool ChoosePlaylist(int entry);
  bool ChooseMode3D(Mode3dButton button);

 private:
  void ShowOutcome(session::OpenStep step);
  void ShowAnalysis(const SourceView& view);
  void ShowWaitPanel();
  void CloseWaitPanel();

  ui::Toolkit& tk_;
  std::unique_ptr<session::SourceModel> own_model_;
  session::SourceModel& model_;
  SourceInfo& source_;
  SourceOpeningHooks hooks_;
  int main_ = 0;
  int multi_ = 0;
  int wait_ = 0;
};

}  // namespace korvindel::shell
