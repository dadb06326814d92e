// SaveQueue and LoadQueue of a full queue (100 stored jobs) against a store file in a
// temporary folder. Run: build/bench/queue_store_bench --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "korvindel/job/job_queue.h"
#include "platform/registry_store.h"

namespace {

using namespace korvindel;

struct FullQueue {
  FullQueue() {
    dir =
        std::filesystem::temp_directory_path() / ("korvindel-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    store = platform::RegistryStore::Open((dir / "registry.sqlite").string());
    queue = std::make_unique<job::JobQueue>(store.get(), nullptr);
    for (int slot = 0; slot < job::kQueueSlots; ++slot) {
      job::JobRecord& record = queue->slot(slot);
      job::ClearRecord(record);
      record.StoreState(job::JobState::Pending);
      record.videoRate = 3200 + slot;
      job::SetText(record.outputPath, "/home/user/Korvindel/Movie " + std::to_string(slot));
      job::SetText(record.chapters, std::string(2999, 'c'));
      job::SetText(record.joinedParts, std::string(2999, 'p'));
    }
    queue->SaveQueue();
  }
  ~FullQueue() {
    queue.reset();
    store.reset();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::unique_ptr<platform::RegistryStore> store;
  std::unique_ptr<job::JobQueue> queue;
};

void BM_SaveQueue(benchmark::State& state) {
  FullQueue full;
  int round = 0;
  for (auto _ : state) {
    // A state change of one job, as the pipeline makes before each save.
    full.queue->slot(0).videoRate = ++round;
    if (!full.queue->SaveQueue()) state.SkipWithError("SaveQueue failed");
  }
}
BENCHMARK(BM_SaveQueue)->Unit(benchmark::kMillisecond);

// The worst case: every one of the 100 values differs from the stored one.
void BM_SaveQueueAllChanged(benchmark::State& state) {
  FullQueue full;
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int slot = 0; slot < job::kQueueSlots; ++slot) full.queue->slot(slot).frameCount = round;
    if (!full.queue->SaveQueue()) state.SkipWithError("SaveQueue failed");
  }
}
BENCHMARK(BM_SaveQueueAllChanged)->Unit(benchmark::kMillisecond);

void BM_LoadQueue(benchmark::State& state) {
  FullQueue full;
  for (auto _ : state) {
    full.queue->LoadQueue();
    benchmark::DoNotOptimize(full.queue->slot(99).videoRate);
  }
  if (full.queue->FindFreeSlot() != -1) state.SkipWithError("queue not loaded whole");
}
BENCHMARK(BM_LoadQueue)->Unit(benchmark::kMillisecond);

}  // namespace
