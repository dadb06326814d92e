// One fuzz target per navigation file reader (the parser is chosen at build time). Whatever
// parses must also serialise and parse again to the same bytes, so the writer never emits
// what the reader refuses. Playlists and clips also go through the 3D extension readers.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <type_traits>

#include "tools/bluray/nav_files.h"
#include "tools/bluray/stereo_extensions.h"

using namespace korvindel::bluray;

namespace {

template <typename Model>
Bytes Serialize(const Model& parsed) {
  if constexpr (std::is_same_v<Model, IndexFile>) {
    return SerializeIndex(parsed);
  } else if constexpr (std::is_same_v<Model, MovieObjectFile>) {
    return SerializeMovieObjects(parsed);
  } else if constexpr (std::is_same_v<Model, Playlist>) {
    return SerializePlaylist(parsed);
  } else {
    return SerializeClipInfo(parsed);
  }
}

template <typename Model>
void ReadStereo(const Model& parsed) {
  try {
    if constexpr (std::is_same_v<Model, Playlist>) {
      ParsePlaylistStereo(parsed);
    } else if constexpr (std::is_same_v<Model, ClipInfo>) {
      ParseClipStereo(parsed);
    }
  } catch (const FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes once;
  try {
    const auto parsed = KORVINDEL_FUZZ_PARSER(std::span<const uint8_t>(data, size));
    ReadStereo(parsed);
    once = Serialize(parsed);
  } catch (const FormatError&) {
    return 0;
  }
  try {
    const Bytes twice = Serialize(KORVINDEL_FUZZ_PARSER(std::span<const uint8_t>(once)));
    if (twice != once) std::abort();
  } catch (const FormatError&) {
    std::abort();
  }
  return 0;
}
