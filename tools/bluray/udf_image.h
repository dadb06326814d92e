// A UDF 2.50 image (2048-byte blocks, metadata partition) of a folder tree, as Blu-ray discs
// use. The file contents are streamed from disk, so memory stays bounded whatever their size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace korvindel::bluray {

struct UdfImageOptions {
  std::string volume_label = "BLURAY";  // cut to what fits the descriptors
  // Seconds since 1970 used for every time stamp; when unset the current time is used. With
  // a fixed time the image is byte-identical for the same tree.
  std::optional<int64_t> fixed_time_unix;
  // Called now and then with bytes written so far and the image size.
  std::function<void(uint64_t done_bytes, uint64_t total_bytes)> progress;
};

// Writes an image of everything below source_dir (its contents become the root directory)
// to output. Throws std::runtime_error (with the path) on I/O errors or a tree that does not
// fit UDF (files past 2^32 blocks, names longer than 255 bytes).
void WriteUdfImage(const std::filesystem::path& source_dir, const std::filesystem::path& output,
                   const UdfImageOptions& options);

}  // namespace korvindel::bluray
