/*
 * Bounds playlist row access to the numbered rows and empties the source record between openings,
 * keeping just the last folder.
 */
#include "korvindel/source/source_info.h"

namespace korvindel::source {

const PlaylistEntry& SourceInfo::Playlist(int k) const {
  static const PlaylistEntry kEmpty{};
  if (k < 1 || k > kMaxPlaylist) return kEmpty;
  return playlist[k];
}

void ClearSource(SourceInfo& source) {
  // Copied out first, because the assignment below overwrites every field.
  const FixedText<260> folder = source.lastOpenedFolder;
  source = SourceInfo{};
  source.lastOpenedFolder = folder;
}

}  // namespace korvindel::source
