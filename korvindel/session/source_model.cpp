/*
 * Opens a source by one of two routes and records where the open ended. Both public opens empty
 * the old state first. A stream file is analysed directly, while a folder or playlist file goes
 * through the disc listing, which can fail, finish, or park a choice until ChoosePlaylist or
 * CancelPlaylistChoice. Finished analyses meet in one place that accepts or refuses the view. The
 * SourceInfo belongs to the caller and is held by reference, so it must outlive the model.
 */
#include "korvindel/session/source_model.h"

#include <optional>
#include <utility>

#include "korvindel/source/bluray_listing.h"

namespace korvindel::session {
bool HasPlaylistName(const std::string& path) {
  // ".mpls" anywhere, searched from the end, letter case ignored.
  std::string lower = path;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The whole path is searched, not just its ending: "Disc.MPLS.bak" becomes "disc.mpls.bak" and
  // matches, and so does a clip inside a folder named "x.mpls".
  return lower.rfind(".mpls") != std::string::npos;
}

SourceModel::SourceModel(source::SourceInfo& source,
                         std::function<source::AnalysisServices()> services)
    : source_(source), services_(std::move(services)) {}

void SourceModel::Clear() {
  source::ClearSource(source_);
  view_ = {};
  error_.clear();
}

void SourceModel::RefreshTrackLines() {
  view_.lines = source::BuildTrackLines(source_);
}

OpenStep SourceModel::OpenFile(const std::string& path) {
  Clear();
  // Before any tool reads it: a FIFO would block eac3to and MediaInfo for ever.
  const source::AnalysisServices services = services_();
  // The old source is already emptied here, so a path refused by this check leaves no earlier
  // analysis behind.
  if (std::optional<std::string> problem =
          services.streamProblem ? services.streamProblem(path) : std::nullopt) {
    error_ = *problem;
    return OpenStep::kFailed;
  }
  if (HasPlaylistName(path)) {
    source_.openedFromMpls = 1;
    return List(path);
  }
  return Analysed(source::OpenStreamFile(path, source_, services));
}

OpenStep SourceModel::OpenFolder(const std::string& path) {
  Clear();
  return List(path);
}

OpenStep SourceModel::List(const std::string& path) {
  source::OpenOutcome outcome = source::ListBluRay(path, source_, services_());
  switch (outcome.kind) {
    case source::OpenOutcome::Kind::kFailed:
      error_ = outcome.errorText;
      // The window empties the section after the message; so does the model.
      source::ClearSource(source_);
      view_ = {};
      return OpenStep::kFailed;
    case source::OpenOutcome::Kind::kChoosePlaylist:
      // The outcome is kept whole because its path is needed again when the entry is chosen.
      // source_ is not cleared, since PlaylistClips reads the playlists from it meanwhile.
      choice_ = std::move(outcome);
      choosing_ = true;
      return OpenStep::kChoosePlaylist;
    case source::OpenOutcome::Kind::kAnalysed:
      break;
  }
  return Analysed(std::move(outcome.view));
}

OpenStep SourceModel::Analysed(source::SourceView view) {
  // A stream that cannot be a source (unreadable, no video) ends like a failed listing.
  if (!view.refusal.empty()) {
    error_ = std::move(view.refusal);
    source::ClearSource(source_);
    view_ = {};
    return OpenStep::kFailed;
  }
  view_ = std::move(view);
  return OpenStep::kAnalysed;
}

void SourceModel::SetLookedUpName(std::string out) {
  view_.out = std::move(out);
  view_.showImdb = true;
}

std::string SourceModel::PlaylistClips(int entry) const {
  return source::PlaylistClipsText(source_.Playlist(entry).clipList.view()).value_or("");
}

OpenStep SourceModel::ChoosePlaylist(int entry) {
  error_.clear();
  if (!choosing_) return OpenStep::kFailed;
  choosing_ = false;
  // The path is copied out before choice_ is emptied. With choosing_ already off, a second Proceed
  // ends in kFailed instead of analysing again.
  const std::string path = choice_.path;
  choice_ = {};
  return Analysed(source::PlaylistGo(path, entry, source_, services_()));
}

void SourceModel::CancelPlaylistChoice() {
  choosing_ = false;
  choice_ = {};
  Clear();
}

}  // namespace korvindel::session
