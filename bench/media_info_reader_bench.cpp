// How much ReadMediaInfo adds to the library's own work: the full reading of a generated clip
// against binding, opening and closing the same clip alone. Run by hand:
//   build/bench/media_info_reader_bench
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvindel/source/media_info_library.h"
#include "korvindel/source/media_info_reader.h"

extern char** environ;

namespace {

const std::string& Clip() {
  static const std::string path = [] {
    const std::string out =
        (std::filesystem::temp_directory_path() / "korvindel-bench-00001.m2ts").string();
    std::vector<std::string> args = {"ffmpeg",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=1920x1080:rate=24000/1001:duration=10",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=10",
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-x264-params",
                                     "force-cfr=1",
                                     "-c:a",
                                     "ac3",
                                     "-b:a",
                                     "640k",
                                     "-f",
                                     "mpegts",
                                     "-mpegts_m2ts_mode",
                                     "1",
                                     out};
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

}  // namespace
