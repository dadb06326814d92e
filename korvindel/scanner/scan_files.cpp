/*
 * Turns the chosen source into a list of paths and a packet total. ListScanFiles builds the paths
 * first, from the joined playlist's clip list, the SSIF folder or the source path itself, and then
 * asks size_of about them in order. The first path without a size ends the work, so a caller gets
 * the full list or none. ReadableFileSize has the signature size_of needs and answers from the
 * file system.
 */
#include "korvindel/scanner/scan_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace korvindel::scanner {
namespace {

// "%05d" of the piece's leading integer, as the clip files are named.
std::string ClipName(const std::string& piece, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%05d%s", std::atoi(piece.c_str()), extension);
  return name;
}

std::vector<std::string> SplitAtPlus(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // At the last piece plus is npos, and substr cuts the oversized count to what is left.
    const std::string_view piece = text.substr(start, plus - start);
    if (!piece.empty()) pieces.emplace_back(piece);
    if (plus == std::string_view::npos) return pieces;
    start = plus + 1;
  }
}

}  // namespace

std::optional<std::uint64_t> ReadableFileSize(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test then
  // rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

ScanFileList ListScanFiles(const std::string& source_path, const source::SourceInfo& source,
                           const FileSizeOf& size_of) {
  ScanFileList out;
  ScanFiles files;
  const std::size_t slash = source_path.rfind('/');
  if (source.joinPlaylist != 0) {
    if (slash == std::string::npos) return out;
    std::string folder = source_path.substr(0, slash);
    if (source.is3D) folder += "/SSIF";
    for (const std::string& piece :
         SplitAtPlus(source.Playlist(source.joinPlaylist).clipList.view()))
      files.paths.push_back(folder + "/" + ClipName(piece, source.is3D ? ".ssif" : ".m2ts"));
  } else if (source.is3D) {
    // The clip's number with the interleaved file's extension, in the SSIF folder beside it.
    const std::string folder = slash == std::string::npos ? "" : source_path.substr(0, slash);
    const std::string name = source_path.substr(slash == std::string::npos ? 0 : slash + 1);
    files.paths.push_back(folder + "/SSIF/" + name.substr(0, 5) + ".ssif");
  } else {
    files.paths.push_back(source_path);
  }
  for (const std::string& path : files.paths) {
    const std::optional<std::uint64_t> size = size_of(path);
    if (!size) {
      out.unopened = path;
      return out;
    }
    // Divided file by file, so each cut-off tail is dropped: two files of 300 bytes give 2
    // packets, not the 3 that 600 bytes would.
    files.totalPackets += static_cast<std::uint32_t>(*size / 192);
  }
  out.files = std::move(files);
  return out;
}

}  // namespace korvindel::scanner
