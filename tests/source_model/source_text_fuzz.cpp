// Tool and library texts through every reader of the source analysis: eac3to's listing, chapter
// file and logs, MediaInfo's field texts, and the name rules. None may crash, loop or read
// outside the text, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvindel/lookup/title_name.h"
#include "korvindel/planning/advanced_options.h"
#include "korvindel/source/bluray_listing.h"
#include "korvindel/source/eac3to_probes.h"
#include "korvindel/source/media_info_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvindel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  static source::SourceInfo source;  // large: keep it off the stack
  source = source::SourceInfo{};
  source.videoCount = 1;
  source.audioCount = 3;
  source.audio[0].formatProfile = "MA";
  source.audio[2].formatProfile = "HRA";
  source::ReadListing(text);
  source::FillPlaylistChoices(text, source);
  for (int i = 1; i <= source::kMaxPlaylist; ++i) {
    source::PlaylistClipsText(source.playlist[i].clipList.view());
  }
  source::ChapterListFromFile(text);
  source::LogMarksRightEye(text);
  source::ApplyCoreBitrates(text, source);
  source::TitleFromStreamPath(text);

  source::StreamIdFromText(text);
  source::PickLanguagePiece(text, source::LanguagePiece::kThreeLetters);
  source::PickLanguagePiece(text, source::LanguagePiece::kLongerThanThree);
  source::AudioBitratesOf(text, "MA");
  source::ParseClockToMs(text);
  source::ParseClockToSeconds(text);
  source::VideoTimingOf(source, text, text, text);

  lookup::CleanTitle(text, false);
  lookup::MakeFileNameSafe(text);
  planning::AdaptOutputName(text, 7, 1);
  planning::AdaptOutputName(text, 0, 10);
  return 0;
}
