// A UDF 2.50 image (2048-byte blocks, metadata partition) of a folder tree, as Blu-ray discs
// use. The file contents are streamed from disk, so memory stays bounded whatever their size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvindel::bluray {

// A piece of a file of the tree: `length` bytes from `offset`. Offsets and lengths are
// multiples of 2048, except the length of the piece that ends its source file; such a short
// piece must also be the last piece of its interleaved file (UDF allows a short extent only at
// the end of a file). Real clips are whole 6144-byte units, so every piece is aligned.
struct UdfFilePiece {
  std::string source;  // path below the tree root, '/'-separated ("BDMV/STREAM/00000.m2ts")
  uint64_t offset = 0;
  uint64_t length = 0;
};

// A file of the image whose data is the listed pieces in order. The data is stored once: every
// source named in the pieces gets no copy of its own in the image; its allocation descriptors
// point at its pieces inside this file's data (thousands of pieces are fine: long extent lists
// continue in allocation extent descriptors). The pieces of one source must cover it whole,
// in order, without gaps or overlaps, and a source belongs to one interleaved file only.
// `path` (below the root, '/'-separated) must not exist in the tree; its parent folder must.
struct UdfInterleavedFile {
  std::string path;
  std::vector<UdfFilePiece> pieces;
};

struct UdfImageOptions {
  std::string volume_label = "BLURAY";  // cut to what fits the descriptors
  // Seconds since 1970 used for every time stamp; when unset the current time is used. With
  // a fixed time the image is byte-identical for the same tree.
  std::optional<int64_t> fixed_time_unix;
  // Called now and then with bytes written so far and the image size.
  std::function<void(uint64_t done_bytes, uint64_t total_bytes)> progress;
  // Files of the image made of pieces of files in the tree (a 3D disc's .ssif interleaves its
  // two clips). See UdfInterleavedFile.
  std::vector<UdfInterleavedFile> interleaved;
};

// Writes an image of everything below source_dir (its contents become the root directory)
// to output. Throws std::runtime_error (with the path) on I/O errors or a tree that does not
// fit UDF (files past 2^32 blocks, names longer than 255 bytes), and FormatError for an
// interleaved file whose pieces break the rules above.
void WriteUdfImage(const std::filesystem::path& source_dir, const std::filesystem::path& output,
                   const UdfImageOptions& options);

}  // namespace korvindel::bluray
