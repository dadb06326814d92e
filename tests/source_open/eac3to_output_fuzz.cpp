// Every reader of eac3to's logs and chapter files over arbitrary bytes: no crash, no endless
// loop, whatever the tool (or a damaged disc) writes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "korvindel/source/eac3to_listing.h"
#include "korvindel/source/probes.h"

using namespace korvindel::source;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const MainTitleChoice choice = ChooseMainTitle(text);
  (void)ParseClockToSeconds(choice.durationText);

  SourceInfo source;
  const auto choices = ParsePlaylistChoices(text);
  StorePlaylistChoices(choices, source);
  for (const PlaylistChoice& c : choices) {
    (void)PlaylistClipsText(c.clipList);
    (void)ClipPathsOf("/d", c.clipList);
  }

  source.videoCount = 2;
  source.audioCount = 3;
  source.audio[0].formatProfile = "MA";
  source.audio[2].formatProfile = "HRA";
  ApplyCoreBitrates(text, source);

  (void)ChapterListOf(text);
  std::istringstream log(text);
  (void)LogMarksRightEye(log);
  (void)TitleOfStreamPath(text);
  (void)DiscRootOf(text);
  return 0;
}
