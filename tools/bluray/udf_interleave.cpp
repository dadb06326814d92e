/*
 * Turns a list of interleaved files into a layout: the data size of each file, and for each source
 * the extents where its pieces lie in that data. PlanInterleaved makes one pass over files and
 * pieces in order, with a map shared across files that remembers how far each source has been
 * consumed. A closing pass over that map finds sources left incomplete. The first broken rule
 * throws through Fail, so a returned layout has passed every check.
 */
#include "tools/bluray/udf_interleave.h"

#include <set>

#include "tools/bluray/bdmv_model.h"
#include "tools/bluray/udf_descriptors.h"

namespace korvindel::bluray::udf {

std::pair<std::string, std::string> SplitParent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

namespace {

// Every component must be non-empty, so "a//b", "/a" and "a/" are refused along with "".
bool WellFormed(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  return path.find("//") == std::string::npos;
}

[[noreturn]] void Fail(const std::string& file, const std::string& what) {
  throw FormatError("interleaved file " + file + ": " + what);
}

std::string PieceName(size_t index, const UdfFilePiece& piece) {
  return "piece " + std::to_string(index + 1) + " (" + piece.source + " at " +
         std::to_string(piece.offset) + ", " + std::to_string(piece.length) + " bytes)";
}

}  // namespace

InterleavedLayout PlanInterleaved(const std::vector<UdfInterleavedFile>& files,
                                  const TreeLookup& lookup) {
  InterleavedLayout layout;
  std::set<std::string> paths;
  // Where the next piece of each source must start, and which interleaved file holds it.
  struct Progress {
    size_t file = 0;
    uint64_t next = 0;
    // Taken from the lookup at the source's first piece; next never exceeds it.
    uint64_t size = 0;
  };
  std::map<std::string, Progress> progress;

  for (size_t f = 0; f < files.size(); ++f) {
    const UdfInterleavedFile& file = files[f];
    if (!WellFormed(file.path)) Fail("\"" + file.path + "\"", "not a path below the root");
    if (!paths.insert(file.path).second) Fail(file.path, "listed twice");
    if (lookup(file.path)) Fail(file.path, "already exists in the tree");
    // A file directly below the root has the parent "", which the lookup resolves to the root
    // itself.
    const auto parent = lookup(SplitParent(file.path).first);
    if (!parent || !parent->is_dir) Fail(file.path, "its folder is not in the tree");
    if (file.pieces.empty()) Fail(file.path, "has no pieces");

    uint64_t size = 0;
    for (size_t i = 0; i < file.pieces.size(); ++i) {
      const UdfFilePiece& piece = file.pieces[i];
      const std::string name = PieceName(i, piece);
      if (piece.length == 0) Fail(file.path, name + " is empty");
      auto it = progress.find(piece.source);
      if (it == progress.end()) {
        const auto source = lookup(piece.source);
        if (!WellFormed(piece.source) || !source || source->is_dir) {
          Fail(file.path, name + ": the source is not a file of the tree");
        }
        // The first piece binds the source to file f; a piece of it in a later file then fails the
        // check below.
        it = progress.emplace(piece.source, Progress{f, 0, source->size}).first;
      }
      Progress& p = it->second;
      if (p.file != f) Fail(file.path, name + ": the source is shared by another file already");
      if (piece.offset > p.next) {
        Fail(file.path, name + " leaves a gap: the source continues at " + std::to_string(p.next));
      }
      if (piece.offset < p.next) {
        Fail(file.path, name + " overlaps the piece before: the source continues at " +
                            std::to_string(p.next));
      }
      // Subtracting keeps the test free of overflow for huge lengths, as next + length could wrap.
      if (piece.length > p.size - p.next) {
        Fail(file.path,
             name + " runs past the end of the source (" + std::to_string(p.size) + " bytes)");
      }
      p.next += piece.length;
      // Offsets need no alignment test of their own: each equals next, a sum of whole blocks until
      // the source ends.
      if (piece.length % kBlockSize != 0) {
        if (p.next != p.size) {
          Fail(file.path, name + " is not a multiple of " + std::to_string(kBlockSize) +
                              " bytes and does not end its source");
        }
        if (i + 1 != file.pieces.size()) {
          Fail(file.path, name + " is not a multiple of " + std::to_string(kBlockSize) +
                              " bytes and is not the last piece");
        }
      }
      // size is still the total before this piece. Pieces A 4096, B 2048, A 2048 give A the
      // offsets 0 and 6144, and B 4096.
      layout.sources[piece.source].push_back({f, size, piece.length});
      size += piece.length;
    }
    layout.sizes.push_back(size);
  }
  // A missing tail shows only once all pieces are consumed.
  for (const auto& [source, p] : progress) {
    if (p.next != p.size) {
      Fail(files[p.file].path, "the pieces of " + source + " end at " + std::to_string(p.next) +
                                   " of its " + std::to_string(p.size) + " bytes");
    }
  }
  return layout;
}

}  // namespace korvindel::bluray::udf
