// The source half of the main window as a model: opening a clip, a Matroska file, a playlist
// file or a Blu-ray folder, the playlist choice a disc may need, and emptying it. The analysis
// itself is source_analysis; this class keeps what it found (the analysed source, the texts of
// the source section, a pending playlist choice) for whichever front end shows it.
#pragma once

#include <functional>
#include <string>

#include "korvindel/source/source_analysis.h"
#include "korvindel/source/source_info.h"

namespace korvindel::session {

// Whether a file opens as a playlist (".mpls" anywhere in the name, any case).
bool HasPlaylistName(const std::string& path);

// Where an open ended.
enum class OpenStep {
  kAnalysed,        // the source is analysed; view() holds the section's texts
  kChoosePlaylist,  // a disc with several titles: choose one with ChoosePlaylist
  kFailed,          // nothing analysed; errorText() says why (the "ERROR" pop-up)
};

class SourceModel {
 public:
  // services() is asked at every open, so setting changes (TempPath, OutPath, Scrape) apply.
  SourceModel(source::SourceInfo& source, std::function<source::AnalysisServices()> services);

  // A clip, a Matroska file or a playlist file (".mpls" anywhere in the name, any case).
  OpenStep OpenFile(const std::string& path);
  // A Blu-ray folder.
  OpenStep OpenFolder(const std::string& path);
  // The pending choice's Proceed with playlist entry `entry`; kFailed when nothing is pending.
  OpenStep ChoosePlaylist(int entry);
  void CancelPlaylistChoice();
  // The title lookup's name arrived: OUT of the view becomes `out` and the IMDb picture shows.
  void SetLookedUpName(std::string out);
  // Forgets the source (the window's section is emptied).
  void Clear();
  // The track lines again from the rows (after a bitrate scan).
  void RefreshTrackLines();

  // The playlist choice while one is pending: its items, INFO text and path.
  bool choosing() const { return choosing_; }
  const source::OpenOutcome& choice() const { return choice_; }
  // The clips of a playlist entry as the choice panel shows them ("" when unknown).
  std::string PlaylistClips(int entry) const;
  const source::SourceView& view() const { return view_; }
  const std::string& errorText() const { return error_; }
  source::SourceInfo& source() { return source_; }
  const source::SourceInfo& source() const { return source_; }

 private:
  OpenStep List(const std::string& path);
  OpenStep Analysed(source::SourceView view);

  source::SourceInfo& source_;
  std::function<source::AnalysisServices()> services_;
  source::SourceView view_;
  source::OpenOutcome choice_;
  bool choosing_ = false;
  std::string error_;
};

}  // namespace korvindel::session
