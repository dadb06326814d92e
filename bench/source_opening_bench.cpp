// Opening a Blu-ray folder through the main panel as the user does (listing, main-title choice,
// chapter probe, MediaInfo, track lines, output name), with the real eac3to stand-in, against
// the eac3to runs and the MediaInfo reading alone. The counters say what the program adds.
// Run by hand on a disc folder (the integration test leaves one):
//   KORVINDEL_PROGRAM_DIR=$PWD/build/bin
//   KORVINDEL_BENCH_DISC=build/tests/source-open-discs/THREE_TITLES
//   build/bench/source_opening_bench   (the two variables set in its environment)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "korvindel/shell/source_opening.h"
#include "korvindel/source/eac3to_runner.h"
#include "korvindel/source/media_info_reader.h"
#include "platform/user_paths.h"
#include "ui/toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_OpenBluRayFolder(benchmark::State& state) {
  const char* disc = std::getenv("KORVINDEL_BENCH_DISC");
  if (disc == nullptr || !std::filesystem::is_directory(disc)) {
    state.SkipWithError("set KORVINDEL_BENCH_DISC to a Blu-ray folder");
    return;
  }
  const std::string temp = std::filesystem::temp_directory_path() / "korvindel-open-bench";
  std::filesystem::create_directories(temp);
  const std::string program = korvindel::platform::ProgramDir();

  korvindel::ui::Toolkit tk;
  korvindel::ui::ScriptedPopups popups;
  tk.SetPopups(&popups);
  korvindel::source::SourceInfo source;
  double tool_seconds = 0;
  double media_info_seconds = 0;
  korvindel::shell::SourceOpening opening(
      tk, source,
      [&] {
        auto s = korvindel::source::ProgramAnalysisServices(program, temp, "/out", 0);
        s.runEac3to = [&](const std::vector<std::string>& argv) {
          const auto t0 = Clock::now();
          korvindel::source::RunEac3toQuietly(argv);
          tool_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        };
        return s;
      },
      {});
  opening.RegisterCallbacks();
  const int main = tk.LoadPanel(0, korvindel::ui::PANEL);
  opening.SetMainPanel(main);

  double total_seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    opening.OpenBluRayFolderPath(disc);
    total_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    // The MediaInfo reading of the same clip on its own.
    const std::string clip = tk.GetString(main, korvindel::ui::PANEL_SOURCE);
    if (clip.empty()) {
      state.SkipWithError("the disc was not analysed (KORVINDEL_PROGRAM_DIR: the program folder?)");
      return;
    }
    korvindel::source::SourceInfo alone;
    const auto t1 = Clock::now();
    korvindel::source::ReadMediaInfo(clip, alone);
    media_info_seconds += std::chrono::duration<double>(Clock::now() - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["open_ms"] = 1000 * total_seconds / n;
  state.counters["eac3to_ms"] = 1000 * tool_seconds / n;
  state.counters["mediainfo_ms"] = 1000 * media_info_seconds / n;
  state.counters["added_ms"] = 1000 * (total_seconds - tool_seconds - media_info_seconds) / n;
}
BENCHMARK(BM_OpenBluRayFolder)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
