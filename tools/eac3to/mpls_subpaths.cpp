#include "tools/eac3to/mpls_subpaths.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <span>

#include "tools/bluray/bdmv_tree.h"
#include "tools/bluray/nav_files.h"

namespace eac3to {

std::vector<std::string> DependentViewClips(const uint8_t* data, size_t size) {
  // A playlist that does not parse is listed as 2D, as libbluray still plays its base view.
  try {
    const korvindel::bluray::Playlist playlist =
        korvindel::bluray::ParsePlaylist(std::span<const uint8_t>(data, size));
    return korvindel::bluray::DependentViewClipNames(playlist);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> DependentViewClipsOfFile(const std::string& mpls_path) {
  std::ifstream in(mpls_path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() > (1u << 20)) return {};
  return DependentViewClips(bytes.data(), bytes.size());
}

}  // namespace eac3to
