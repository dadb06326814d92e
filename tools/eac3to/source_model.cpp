/*
 * Numbers a title's entries from 1, chapters first; the entries point into the title, which must
 * outlive them.
 */
#include "tools/eac3to/source_model.h"

namespace eac3to {

std::vector<NumberedTrack> NumberTracks(const Title& title) {
  std::vector<NumberedTrack> out;
  int number = 1;
  if (!title.chapters_90k.empty()) out.push_back({number++, TrackKind::kChapters, nullptr});
  for (const Track& t : title.tracks) out.push_back({number++, t.kind, &t});
  return out;
}

}  // namespace eac3to
