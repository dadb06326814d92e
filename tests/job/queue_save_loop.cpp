// Test helper: saves two different full queues in turn, forever, until it is killed.
#include <cstdio>

#include "korvindel/job/job_queue.h"
#include "platform/registry_store.h"
#include "tests/job/job_test_support.h"

int main(int argc, char** argv) {
  using namespace korvindel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: queue_save_loop STORE\n");
    return 2;
  }
  auto store = platform::RegistryStore::Open(argv[1]);
  if (!store) return 1;
  job::JobQueue queue(store.get(), nullptr);
  for (char generation = 'A';; generation = generation == 'A' ? 'B' : 'A') {
    job::testing::FillGeneration(queue, generation);
    queue.SaveQueue();
  }
}
