// The one thing of a playlist libbluray does not hand out: the sub-path that carries the
// dependent (MVC) view of a Blu-ray 3D title in clips of its own, read with the structure
// library's playlist reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eac3to {

// Clip names ("00001") of the dependent-view sub-path (type 8), one per sub-play item in
// order; empty when the playlist has none or cannot be read.
std::vector<std::string> DependentViewClips(const uint8_t* data, size_t size);
std::vector<std::string> DependentViewClipsOfFile(const std::string& mpls_path);

}  // namespace eac3to
