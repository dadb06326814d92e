// Which files a bitrate scan reads, and how many packets they hold: the clips of a joined
// playlist, or the one source clip; for a 3D title the interleaved ".ssif" files of the SSIF
// folder, so both views are counted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvindel/source/source_info.h"

namespace korvindel::scanner {

struct ScanFiles {
  std::vector<std::string> paths;
  // floor(size / 192) summed over the files (a 32-bit count, as the rows keep it).
  std::uint32_t totalPackets = 0;
};

// A file's size, or nothing when it cannot be opened for reading.
using FileSizeOf = std::function<std::optional<std::uint64_t>(const std::string& path)>;

// The files to scan for the source at `source_path` (the SOURCE field). Fails, with the path
// that could not be opened (or an empty one when the source names no folder), when a file of
// the list cannot be opened: then the scan does not start.
struct ScanFileList {
  std::optional<ScanFiles> files;
  std::string unopened;
};
ScanFileList ListScanFiles(const std::string& source_path, const source::SourceInfo& source,
                           const FileSizeOf& size_of);

// The size of a regular file that can be opened for reading.
std::optional<std::uint64_t> ReadableFileSize(const std::string& path);

}  // namespace korvindel::scanner
