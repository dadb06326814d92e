// The pipeline's own cost per job: jobs whose tools are fakes that exit at once (extraction,
// two x264 passes and the disc muxer, four tool runs a job), worked off by the real driver
// with its queue saves, view redraws and file checks. BM_ToolRun measures one start and wait
// of the fake alone, so the pipeline's share is BM_JobWithInstantTools - 4 x BM_ToolRun.
//
//   cmake --build build --target pipeline_job_bench fake_tool && build/bench/pipeline_job_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

static std::string TestBinDir() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests")
      .string();
}
#define KORVINDEL_TEST_BIN_DIR TestBinDir()
#include "tests/pipeline/pipeline_harness.h"

namespace {

using korvindel::job::testing::Harness;

constexpr int kJobsPerBatch = 20;

void BM_JobWithInstantTools(benchmark::State& state) {
  Harness h("bench_jobs");
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int slot = 0; slot < kJobsPerBatch; ++slot)
      h.AddJob(slot, "JOB" + std::to_string(slot)).audioTarget = 448;
    h.Start();
    if (!h.RunUntilIdle(std::chrono::seconds(60))) state.SkipWithError("queue did not finish");
    for (int slot = 0; slot < kJobsPerBatch; ++slot)
      if (h.queue->StateOf(slot) != korvindel::job::JobState::Finished)
        state.SkipWithError("a job did not finish");
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    h.queue->ClearCompleted();
    h.Calls();
  }
  state.counters["ms_per_job"] = total_ms / static_cast<double>(state.iterations() * kJobsPerBatch);
}
BENCHMARK(BM_JobWithInstantTools)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ToolRun(benchmark::State& state) {
  Harness h("bench_tool");
  const std::string tool =
      korvindel::platform::QuoteArgument((h.program / "mkvtoolnix/mkvmerge").string());
  for (auto _ : state) {
    korvindel::platform::ChildProcess p;
    p.Start(tool, korvindel::platform::OutputTarget::Pipe(0), korvindel::platform::Priority::Normal,
            korvindel::platform::OutputMode::Redirected);
    p.Wait();
  }
}
BENCHMARK(BM_ToolRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
