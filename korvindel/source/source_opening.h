// The source section of the main panel: opening a Blu-ray folder, a playlist, a clip or a
// Matroska file, the playlist selection panel, the analysis of the chosen stream file, the
// 3D mode panel, and emptying the section again. The decisions are the pure functions of
// eac3to_listing, probes and eye_order; this class only moves their results onto the panels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "korvindel/source/eac3to_runner.h"
#include "korvindel/source/source_info.h"

namespace korvindel::ui {
class Toolkit;
}

namespace korvindel::source {

// What the opening asks of the other subsystems. Every hook may be empty; the step is then
// skipped (or, for the readers, done with the defaults named).
struct SourceOpeningHooks {
  // The output name of a raw title (cleaning, the optional lookup, the naming mode; shows or
  // hides IMDB). Empty hook: the title itself.
  std::function<std::string(const std::string& title)> nameFromTitle;
  // Fills the track tables from MediaInfo; returns a Matroska file's chapter text. Empty
  // hook: ReadMediaInfo.
  std::function<std::optional<std::string>(const std::string& path, SourceInfo& source)>
      readMediaInfo;
  // The target section after an analysis: reset from the settings, default tracks picked,
  // both target rings rebuilt, planned.
  std::function<void()> resetTargetAfterAnalysis;
  // The target section's part of the reset: the untouched-video flag cleared.
  std::function<void()> clearTargetOfSource;
  // After the 3D mode panel's Apply: "BD-25" selected and the target refreshed for it, or the
  // target reset from the settings; then the audio ring rebuilt and the plan run.
  std::function<void(bool selectBd25)> retargetAfter3DMode;
  // The size of a clip, nothing when it cannot be opened. Empty hook: the file system.
  std::function<std::optional<std::uint64_t>(const std::string& path)> clipSize;
};

struct SourceOpeningContext {
  std::string programDir;  // eac3to/eac3to lies below it
  std::function<std::string()> tempPath;
  std::function<std::string()> outPath;
  Eac3toRunner* runner = nullptr;
};

class SourceOpening {
 public:
  SourceOpening(ui::Toolkit& toolkit, SourceInfo& source, SourceOpeningContext context,
                SourceOpeningHooks hooks);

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

  void ListBluRay(const std::string& path);
  void ShowPlaylistClips(int multiPanel);
  void PlaylistGo(int multiPanel);
  void CancelMultiPlaylist(int multiPanel);
  void AnalyseTitle(const std::string& streamPath);
  void ResetSourceView();

  void Show3DModePanel();
  void Press3DModeButton(int modePanel, int button);
  void Accept3DMode(int modePanel);

  // The handle of the open playlist selection panel, 0 when none is shown.
  int multiPanel() const { return multi_; }

 private:
  Eac3to Tool() const;
  void FailListing();
  void ApplyChapterProbe(const std::string& path, int title);
  void FillTrackLists();
  void ShowWaitPanel();
  void CloseWaitPanel();

  ui::Toolkit& tk_;
  SourceInfo& source_;
  SourceOpeningContext ctx_;
  SourceOpeningHooks hooks_;
  int main_ = 0;
  int multi_ = 0;
  int wait_ = 0;
};

}  // namespace korvindel::source
