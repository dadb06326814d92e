// Checks the interleaved files asked of the image writer against the tree and works out where
// each source's pieces land inside the interleaved data, so the sources can point there instead
// of carrying a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/bluray/udf_image.h"

namespace korvindel::bluray::udf {

struct TreeEntry {
  bool is_dir = false;
  uint64_t size = 0;
};
// Looks up a '/'-separated path below the tree root ("" is the root); nullopt when absent.
using TreeLookup = std::function<std::optional<TreeEntry>(const std::string& path)>;

// A stretch of an interleaved file's data that belongs to one source, in the source's order.
struct SharedExtent {
  size_t file = 0;      // index of the interleaved file
  uint64_t offset = 0;  // within that file's data; a multiple of the block size
  uint64_t length = 0;
};

struct InterleavedLayout {
  std::vector<uint64_t> sizes;  // data bytes of each interleaved file
  std::map<std::string, std::vector<SharedExtent>> sources;
};

// Throws FormatError naming the interleaved file and the piece that breaks a rule of
// UdfInterleavedFile. A piece whose length is not a multiple of the block size must also end
// its interleaved file: UDF allows a short extent only at the end of a file.
InterleavedLayout PlanInterleaved(const std::vector<UdfInterleavedFile>& files,
                                  const TreeLookup& lookup);

// "a/b/c" -> {"a/b", "c"}; "c" -> {"", "c"}.
std::pair<std::string, std::string> SplitParent(const std::string& path);

}  // namespace korvindel::bluray::udf
