// The folder tree an image is made of, as the image writer lays it out: one node per folder
// and file, in a fixed order so the same tree always gives the same image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/bluray/udf_image.h"
#include "tools/bluray/udf_interleave.h"

namespace korvindel::bluray::udf {

struct Node {
  std::string name;            // UTF-8 name; empty for the root
  std::filesystem::path path;  // empty for an interleaved file
  bool is_dir = false;
  uint64_t size = 0;  // file bytes, or directory (file identifier) bytes
  int parent = 0;
  std::vector<int> children;
  uint32_t unique_id = 0;
  uint32_t fe_lbn = 0;      // metadata partition
  uint32_t dir_lbn = 0;     // metadata partition, directories
  uint32_t data_lbn = 0;    // physical partition, files
  uint32_t aed_blocks = 0;  // allocation extent descriptors after the file entry
  std::vector<uint8_t> name_cs0;
  int interleaved = -1;  // index of the interleaved file whose pieces are this file's data
  // A source of an interleaved file: its data lies in these stretches of the interleaved data.
  std::vector<SharedExtent> shared;
};

class Tree {
 public:
  // Reads the folders below root breadth first, names sorted. Throws std::runtime_error for
  // what cannot be imaged (no folder, special files, linked folders, names past 255 bytes).
  explicit Tree(const std::filesystem::path& root);

  std::vector<Node>& nodes() { return nodes_; }
  const std::vector<Node>& nodes() const { return nodes_; }

  // Node index by '/'-separated path below the root ("" for the root).
  std::map<std::string, int> Index() const;

  // Adds a file that has no file of its own on disk, keeping the folder's names sorted.
  int AddFile(int parent, const std::string& name, uint64_t size);

 private:
  void Scan(int index);
  std::string PathOf(int index) const;

  std::vector<Node> nodes_;
};

// Checks the interleaved files against the tree (FormatError when one breaks a rule), adds
// them to it and hands each source its stretches of their data. Returns the node of each.
std::vector<int> AddInterleaved(Tree& tree, const std::vector<UdfInterleavedFile>& files);

}  // namespace korvindel::bluray::udf
