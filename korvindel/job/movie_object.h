// The fixed movie-object file that switches the first subtitle stream on at start-up, written
// over tsMuxeR's two copies for discs whose subtitle is to be shown as forced.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvindel::job {

inline constexpr size_t kForcedSubtitleMovieObjectSize = 302;
const std::array<uint8_t, kForcedSubtitleMovieObjectSize>& ForcedSubtitleMovieObject();

// Writes the block to outputPath/BDMV/MovieObject.bdmv and outputPath/BDMV/BACKUP/
// MovieObject.bdmv; a file that cannot be opened is skipped silently.
void WriteForcedSubtitleMovieObject(const std::string& output_path);

}  // namespace korvindel::job
