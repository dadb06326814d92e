/*
 * Cuts two clips into matching extents and writes them alternately into one file. PlanExtents
 * picks the cut points in source packets, InterleavedFile turns them into byte ranges of the two
 * sources, and WriteInterleavedFile copies those ranges in order. A plan must be used with the
 * input it came from, because the last extents take their end from the input's packet counts.
 * Failures come out as exceptions.
 */
#include "tools/bluray/ssif_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvindel::bluray {
namespace {

constexpr uint64_t kSourcePacketBytes = 192;

// Rounds down to the first packet of a unit, so packet 70 gives 70 / 32 * 32 = 64.
uint32_t AlignDown(uint32_t spn) {
  return spn / kPacketsPerAlignedUnit * kPacketsPerAlignedUnit;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::filesystem::path& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (!f) {
    throw std::runtime_error("can't open \"" + path.string() + "\": " + std::strerror(errno));
  }
  return f;
}

}  // namespace

ExtentPlan PlanExtents(const ExtentPlanInput& in) {
  if (in.base_packets % kPacketsPerAlignedUnit != 0 ||
      in.dependent_packets % kPacketsPerAlignedUnit != 0 || in.base_packets == 0 ||
      in.dependent_packets == 0) {
    throw FormatError("clips of an interleaved file must be whole aligned units");
  }
  ExtentPlan plan;
  plan.base_starts.push_back(0);
  plan.dependent_starts.push_back(0);
  bool have_start_time = false;
  uint64_t extent_start_90k = 0;
  size_t d = 0;
  for (const EpEntry& b : in.base_ep) {
    if (b.spn >= in.base_packets) throw FormatError("entry point past the end of the base clip");
    while (d < in.dependent_ep.size() && in.dependent_ep[d].pts_90k < b.pts_90k) ++d;
    if (d == in.dependent_ep.size() || in.dependent_ep[d].pts_90k != b.pts_90k) continue;
    const EpEntry& dep = in.dependent_ep[d];
    if (dep.spn >= in.dependent_packets) {
      throw FormatError("entry point past the end of the dependent-view clip");
    }
    if (!have_start_time) {  // the first GOP belongs to the first extent
      have_start_time = true;
      extent_start_90k = b.pts_90k;
      continue;
    }
    // Time is measured from the start of the current extent, not from the previous entry. With a
    // minimum of 90000 and common entries at 0, 45000 and 90000, the second is skipped and the
    // third starts an extent.
    if (b.pts_90k < extent_start_90k + in.min_extent_90k) continue;
    const uint32_t base_start = AlignDown(b.spn);
    const uint32_t dependent_start = AlignDown(dep.spn);
    // Starts must rise strictly in both clips, or InterleavedFile would find an empty extent. The
    // start time stays as it is, so the next common entry is tried.
    if (base_start <= plan.base_starts.back() || dependent_start <= plan.dependent_starts.back()) {
      continue;  // both GOP starts fall in the units that already begin the current extents
    }
    plan.base_starts.push_back(base_start);
    plan.dependent_starts.push_back(dependent_start);
    extent_start_90k = b.pts_90k;
  }
  return plan;
}

UdfInterleavedFile InterleavedFile(const ExtentPlan& plan, const ExtentPlanInput& in,
                                   const std::string& path, const std::string& base_source,
                                   const std::string& dependent_source) {
  if (plan.base_starts.size() != plan.dependent_starts.size() || plan.base_starts.empty()) {
    throw FormatError("extent plan with unequal extent counts");
  }
  UdfInterleavedFile file;
  file.path = path;
  const size_t n = plan.base_starts.size();
  const auto piece = [&](const std::string& source, const std::vector<uint32_t>& starts,
                         uint32_t packets, size_t i) {
    const uint64_t begin = starts[i];
    // An extent runs to the next start, the last one to the end of the clip. Starts 0 and 64 in a
    // clip of 96 packets give the byte ranges 0 to 12288 and 12288 to 18432.
    const uint64_t end = i + 1 < n ? starts[i + 1] : packets;
    if (end <= begin) throw FormatError("empty extent in the extent plan");
    return UdfFilePiece{source, begin * kSourcePacketBytes, (end - begin) * kSourcePacketBytes};
  };
  for (size_t i = 0; i < n; ++i) {
    file.pieces.push_back(piece(dependent_source, plan.dependent_starts, in.dependent_packets, i));
    file.pieces.push_back(piece(base_source, plan.base_starts, in.base_packets, i));
  }
  return file;
}

// An exception, also one from progress, closes the open files but leaves the partly written target
// on disk.
void WriteInterleavedFile(const std::filesystem::path& root, const UdfInterleavedFile& file,
                          const std::function<void(uint64_t done, uint64_t total)>& progress) {
  const std::filesystem::path target = root / file.path;
  uint64_t total = 0;
  for (const UdfFilePiece& piece : file.pieces) total += piece.length;
  uint64_t done = 0;
  std::filesystem::create_directories(target.parent_path());
  File out = Open(target, "wb");
  std::vector<char> buffer(1 << 20);
  for (const UdfFilePiece& piece : file.pieces) {
    File in = Open(root / piece.source, "rb");
    if (fseeko(in.get(), static_cast<off_t>(piece.offset), SEEK_SET) != 0) {
      throw std::runtime_error("can't seek in \"" + piece.source + "\"");
    }
    uint64_t left = piece.length;
    while (left > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
      if (std::fread(buffer.data(), 1, want, in.get()) != want) {
        throw std::runtime_error("\"" + piece.source + "\" is shorter than its extents");
      }
      if (std::fwrite(buffer.data(), 1, want, out.get()) != want) {
        throw std::runtime_error("write error on \"" + target.string() +
                                 "\": " + std::strerror(errno));
      }
      left -= want;
      done += want;
      if (progress) progress(done, total);
    }
  }
  if (std::fflush(out.get()) != 0 || std::ferror(out.get()) != 0) {
    throw std::runtime_error("write error on \"" + target.string() + "\"");
  }
  // Ownership leaves the unique_ptr first, so the deleter can't close the file a second time, and
  // the result of fclose, which the deleter drops, can be checked.
  std::FILE* raw = out.release();
  if (std::fclose(raw) != 0) throw std::runtime_error("write error on \"" + target.string() + "\"");
}

}  // namespace korvindel::bluray
