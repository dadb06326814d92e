/*
 * Builds the node list for a disc image from a folder on disk, then adds files that exist only as
 * interleaved data. The constructor scans folders in the order they were appended, so nodes_
 * doubles as its work queue, and AddInterleaved later appends more nodes through AddFile. Nodes
 * refer to each other by position in nodes_, with the root at 0, so entries may be appended but
 * never moved or erased.
 */
#include "tools/bluray/udf_tree.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "tools/bluray/bdmv_model.h"
#include "tools/bluray/udf_descriptors.h"

namespace korvindel::bluray::udf {

namespace fs = std::filesystem;

Tree::Tree(const fs::path& root) {
  if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + root.string());
  nodes_.push_back({});
  nodes_[0].path = root;
  nodes_[0].is_dir = true;
  // Scan appends to nodes_ during this loop, so the size is read again each round and nodes are
  // reached by index, not by iterator.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].is_dir) Scan(static_cast<int>(i));
  }
}

std::map<std::string, int> Tree::Index() const {
  std::map<std::string, int> index;
  index[""] = 0;
  for (size_t i = 1; i < nodes_.size(); ++i) {
    index[PathOf(static_cast<int>(i))] = static_cast<int>(i);
  }
  return index;
}

int Tree::AddFile(int parent, const std::string& name, uint64_t size) {
  Node n;
  n.name = name;
  n.parent = parent;
  n.size = size;
  n.name_cs0 = CompressedUnicode(name);
  if (n.name_cs0.empty() || n.name_cs0.size() > 255) {
    throw FormatError("not a file name for UDF: \"" + name + "\"");
  }
  const int index = static_cast<int>(nodes_.size());
  nodes_.push_back(std::move(n));
  // Taken only after push_back, which may move the nodes and leave an earlier reference dangling.
  // The new node stays last in nodes_; only its place among the siblings is sorted.
  auto& siblings = nodes_[static_cast<size_t>(parent)].children;
  const auto at =
      std::upper_bound(siblings.begin(), siblings.end(), name,
                       [this](const std::string& a, int b) { return a < nodes_[b].name; });
  siblings.insert(at, index);
  return index;
}

void Tree::Scan(int index) {
  std::vector<fs::directory_entry> entries;
  for (const auto& e : fs::directory_iterator(nodes_[index].path)) entries.push_back(e);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  for (const auto& e : entries) {
    Node n;
    n.name = e.path().filename().string();
    n.path = e.path();
    n.parent = index;
    // is_directory follows links, so a linked folder answers yes to both tests. A link to a
    // regular file passes and gets its target's size.
    if (e.is_symlink() && e.is_directory()) {
      throw std::runtime_error("linked folders are not imaged: " + e.path().string());
    }
    if (e.is_directory()) {
      n.is_dir = true;
    } else if (e.is_regular_file()) {
      n.size = e.file_size();
    } else {
      throw std::runtime_error("not a file or folder: " + e.path().string());
    }
    n.name_cs0 = CompressedUnicode(n.name);
    if (n.name_cs0.size() > 255) throw std::runtime_error("name too long: " + n.name);
    nodes_[index].children.push_back(static_cast<int>(nodes_.size()));
    nodes_.push_back(std::move(n));
  }
}

// Climbs until a direct child of the root, whose parent is 0: file c in folder b in folder a gives
// "a/b/c", without a leading slash.
std::string Tree::PathOf(int index) const {
  const Node& n = nodes_[index];
  return n.parent == 0 ? n.name : PathOf(n.parent) + "/" + n.name;
}

std::vector<int> AddInterleaved(Tree& tree, const std::vector<UdfInterleavedFile>& files) {
  if (files.empty()) return {};
  // A snapshot from before anything is added, so a parent or source found through it is a node
  // that came before this call.
  const std::map<std::string, int> index = tree.Index();
  const auto lookup = [&](const std::string& path) -> std::optional<TreeEntry> {
    const auto it = index.find(path);
    if (it == index.end()) return std::nullopt;
    const Node& n = tree.nodes()[static_cast<size_t>(it->second)];
    return TreeEntry{n.is_dir, n.size};
  };
  InterleavedLayout layout = PlanInterleaved(files, lookup);
  std::vector<int> added;
  for (size_t f = 0; f < files.size(); ++f) {
    const auto [parent, name] = SplitParent(files[f].path);
    const int node = tree.AddFile(index.at(parent), name, layout.sizes[f]);
    tree.nodes()[static_cast<size_t>(node)].interleaved = static_cast<int>(f);
    added.push_back(node);
  }
  for (auto& [source, extents] : layout.sources) {
    tree.nodes()[static_cast<size_t>(index.at(source))].shared = std::move(extents);
  }
  return added;
}

}  // namespace korvindel::bluray::udf
