// Readers and writers of the four BDMV navigation file kinds. Readers take the whole file,
// check every length against the bytes present and throw FormatError on damage; writers
// produce the on-disc bytes of a model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "tools/bluray/bdmv_model.h"

namespace korvindel::bluray {

using Bytes = std::vector<uint8_t>;

IndexFile ParseIndex(std::span<const uint8_t> data);
Bytes SerializeIndex(const IndexFile& index);

MovieObjectFile ParseMovieObjects(std::span<const uint8_t> data);
Bytes SerializeMovieObjects(const MovieObjectFile& objects);

Playlist ParsePlaylist(std::span<const uint8_t> data);
Bytes SerializePlaylist(const Playlist& playlist);

ClipInfo ParseClipInfo(std::span<const uint8_t> data);
Bytes SerializeClipInfo(const ClipInfo& clip);

// Reads a navigation file of a BDMV folder, e.g. ReadNavFile(bdmv, "PLAYLIST/00000.mpls",
// ParsePlaylist). When the file is missing or does not parse, the copy below BDMV/BACKUP is
// tried; the FormatError of the main copy is thrown when both fail. Files larger than 64 MiB
// are refused (no navigation file comes near that).
template <typename Parser>
auto ReadNavFile(const std::filesystem::path& bdmv_dir, const std::filesystem::path& relative,
                 Parser parse) -> decltype(parse(std::span<const uint8_t>()));

// Whole file into memory, FormatError when missing or larger than max_bytes.
Bytes ReadFileBytes(const std::filesystem::path& path, size_t max_bytes);
void WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> data);

template <typename Parser>
auto ReadNavFile(const std::filesystem::path& bdmv_dir, const std::filesystem::path& relative,
                 Parser parse) -> decltype(parse(std::span<const uint8_t>())) {
  constexpr size_t kMaxNavBytes = 64u << 20;
  try {
    Bytes main = ReadFileBytes(bdmv_dir / relative, kMaxNavBytes);
    return parse(std::span<const uint8_t>(main));
  } catch (const FormatError& main_error) {
    try {
      Bytes backup = ReadFileBytes(bdmv_dir / "BACKUP" / relative, kMaxNavBytes);
      return parse(std::span<const uint8_t>(backup));
    } catch (const FormatError&) {
      throw main_error;
    }
  }
}

}  // namespace korvindel::bluray
