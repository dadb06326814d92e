// One image of a 3D pair (base and dependent clip, ~1 GB together) whose data is stored once
// in an interleaved .ssif, timed. Run by bench/udf/bench_udf_image.sh, which also reports the
// peak memory.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/bluray/udf_image.h"

namespace fs = std::filesystem;
using namespace korvindel::bluray;

namespace {

// A clip of `size` bytes whose every 2048-byte block differs, written once and then reused.
void MakeClip(const fs::path& path, uint64_t size, uint32_t seed) {
  if (fs::exists(path) && fs::file_size(path) == size) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint32_t> chunk(1 << 18);
  uint32_t x = seed;
  for (uint64_t done = 0; done < size;) {
    for (auto& v : chunk) v = x = x * 1664525u + 1013904223u;
    const uint64_t n = std::min<uint64_t>(size - done, chunk.size() * 4);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? argv[1] : "bench-udf";
  const uint64_t megabytes = argc > 2 ? std::stoull(argv[2]) : 1024;
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "BDMV/STREAM/SSIF");
  // Whole 6144-byte units, as clips are; the dependent view about two thirds of the base.
  constexpr uint64_t kUnit = 6144;
  constexpr uint64_t kBasePiece = 512 * kUnit, kDependentPiece = 341 * kUnit;  // ~3 and ~2 MiB
  const uint64_t pieces = megabytes * (1 << 20) / (kBasePiece + kDependentPiece);
  MakeClip(tree / "BDMV/STREAM/00000.m2ts", pieces * kBasePiece, 1);
  MakeClip(tree / "BDMV/STREAM/00001.m2ts", pieces * kDependentPiece, 2);

  if (argc > 3 && std::string(argv[3]) == "prepare") return 0;

  UdfInterleavedFile ssif{"BDMV/STREAM/SSIF/00000.ssif", {}};
  for (uint64_t i = 0; i < pieces; ++i) {
    ssif.pieces.push_back({"BDMV/STREAM/00001.m2ts", i * kDependentPiece, kDependentPiece});
    ssif.pieces.push_back({"BDMV/STREAM/00000.m2ts", i * kBasePiece, kBasePiece});
  }
  UdfImageOptions options;
  options.interleaved = {ssif};
  const fs::path iso = work / "3d.iso";
  const auto start = std::chrono::steady_clock::now();
  WriteUdfImage(tree, iso, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double mb = static_cast<double>(fs::file_size(iso)) / (1 << 20);
  std::printf("%llu pieces per clip, image %.0f MB in %.2f s: %.0f MB/s\n",
              static_cast<unsigned long long>(pieces), mb, seconds, mb / seconds);
  return 0;
}
