// A process killed at any moment while it saves the queue leaves the store holding either the
// previous queue or the new one, never a mix and never a torn value.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "korvindel/job/job_queue.h"
#include "platform/registry_store.h"
#include "tests/job/job_test_support.h"

namespace korvindel::job {
namespace {

using platform::ReadStatus;

// Which whole queue the store holds: 'A', 'B', '-' for none yet, '?' for anything else.
char StoredGeneration(platform::RegistryStore& store, const std::vector<uint8_t> (&a)[kQueueSlots],
                      const std::vector<uint8_t> (&b)[kQueueSlots]) {
  bool is_a = true, is_b = true, is_none = true;
  for (int slot = 0; slot < kQueueSlots; ++slot) {
    const auto value = store.Read(platform::kProductKey, SlotValueName(slot), 100000);
    const bool present = value.status == ReadStatus::Ok;
    if (present) is_none = false;
    if (!present || value.data != a[slot]) is_a = false;
    if (present != !b[slot].empty() || (present && value.data != b[slot])) is_b = false;
  }
  return is_a ? 'A' : is_b ? 'B' : is_none ? '-' : '?';
}

TEST(QueueCrashTest, KilledWhileSavingLeavesOldOrNewQueue) {
  testing::TempDir dir("queue-crash");
  const std::string path = (dir.path() / "registry.sqlite").string();
  const std::string helper = std::string(KORVINDEL_TEST_BIN_DIR) + "/queue_save_loop";

  // The bytes each generation stores per slot (empty: the value is removed).
  std::vector<uint8_t> expected[2][kQueueSlots];
  {
    JobQueue queue(nullptr, nullptr);
    for (int g = 0; g < 2; ++g) {
      testing::FillGeneration(queue, g == 0 ? 'A' : 'B');
      for (int slot = 0; slot < kQueueSlots; ++slot) {
        const JobRecord& record = queue.slot(slot);
        if (IsCompletedState(record.LoadState())) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        expected[g][slot].assign(bytes, bytes + kJobRecordSize);
      }
    }
  }

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 10000);
  int seen[3] = {};
  constexpr int kKills = 200;
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    // Most kills land after the helper's first save, timed from its signal; every tenth is
    // timed from the start and may land while the store is being opened or created.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(ready[1], STDOUT_FILENO);
      close(ready[0]);
      close(ready[1]);
      execl(helper.c_str(), helper.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    if (kill_no % 10 != 0) {
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the helper died before its first save";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself, status " << status;

    auto store = platform::RegistryStore::Open(path);
    ASSERT_TRUE(store);
    const char generation = StoredGeneration(*store, expected[0], expected[1]);
    ASSERT_NE(generation, '?') << "mixed or torn queue after kill " << kill_no;
    ++seen[generation == 'A' ? 0 : generation == 'B' ? 1 : 2];
  }
  // The store was never judged damaged and moved aside.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
  // The kills fell both after A and after B saves.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  std::printf("stored queue after the kills: A %d, B %d, none %d\n", seen[0], seen[1], seen[2]);
}

}  // namespace
}  // namespace korvindel::job
