// How much the analysis adds to the library's own work: the full reading of a generated clip,
// and the whole folder analysis with eac3to's answers given as files, against binding,
// opening and closing the same clip alone. Run by hand:
//   build/bench/media_info_reader_bench
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvindel/source/media_info_library.h"
#include "korvindel/source/media_info_reader.h"
#include "korvindel/source/source_analysis.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

const std::string& Clip() {
  static const std::string path = [] {
    const std::string out =
        (std::filesystem::temp_directory_path() / "korvindel-bench-00001.m2ts").string();
    korvindel::test_support::MediaRecipe recipe;
    recipe.size = "1920x1080";
    recipe.duration_s = "10";
    recipe.codecs = {"-c:a", "ac3", "-b:a", "640k"};
    recipe.output = {"-f", "mpegts", "-mpegts_m2ts_mode", "1"};
    std::vector<std::string> args = korvindel::test_support::MediaCommand(recipe, out);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
    return out;
  }();
  return path;
}

void BM_LibraryOpenOnly(benchmark::State& state) {
  const std::string& clip = Clip();
  korvindel::source::BindMediaInfo();  // keep the library loaded, as the reader's bind does
  for (auto _ : state) {
    korvindel::source::BindMediaInfo();
    {
      korvindel::source::MediaInfoFile file;
      benchmark::DoNotOptimize(file.Open(clip));
    }
    korvindel::source::ReleaseMediaInfo();
  }
  korvindel::source::ReleaseMediaInfo();
}
BENCHMARK(BM_LibraryOpenOnly)->Unit(benchmark::kMillisecond);

void BM_ReadMediaInfo(benchmark::State& state) {
  const std::string& clip = Clip();
  korvindel::source::BindMediaInfo();
  for (auto _ : state) {
    korvindel::source::SourceInfo source;
    benchmark::DoNotOptimize(korvindel::source::ReadMediaInfo(clip, source));
  }
  korvindel::source::ReleaseMediaInfo();
}
BENCHMARK(BM_ReadMediaInfo)->Unit(benchmark::kMillisecond);

// ListBluRay of a disc folder holding the clip; eac3to's listing, chapter file and log are
// written by the service instead of a tool run, so only our own work and MediaInfo's count.
void BM_ListBluRayWithoutTool(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path disc = fs::temp_directory_path() / "korvindel-bench-disc";
  fs::create_directories(disc / "BDMV" / "STREAM");
  fs::create_directories(disc / "temp");
  std::error_code ec;
  fs::copy_file(Clip(), disc / "BDMV" / "STREAM" / "00100.m2ts",
                fs::copy_options::overwrite_existing, ec);
  korvindel::source::AnalysisServices services;
  services.eac3toPath = "eac3to";
  services.tempPath = (disc / "temp").string();
  services.outPath = "/tmp";
  services.runEac3to = [&](const std::vector<std::string>& argv) {
    const std::string log = argv.back().substr(5);
    if (argv.size() == 3) {
      std::ofstream(log) << "eac3to\n1) 00800.mpls, 00100.m2ts, 0:00:10\n";
    } else {
      std::ofstream(argv[argv.size() - 2]) << "CHAPTER01=00:00:00.000\nCHAPTER01NAME=x\n";
      std::ofstream(log) << "M2TS\n\n";
    }
  };
  korvindel::source::BindMediaInfo();
  for (auto _ : state) {
    korvindel::source::SourceInfo source;
    benchmark::DoNotOptimize(korvindel::source::ListBluRay(disc.string(), source, services));
  }
  korvindel::source::ReleaseMediaInfo();
  fs::remove_all(disc, ec);
}
BENCHMARK(BM_ListBluRayWithoutTool)->Unit(benchmark::kMillisecond);

}  // namespace
