// Test helper: saves two different full queues in turn, forever, until it is killed. After the
// first save it writes one byte to standard output, so the killer can time its kill from
// there however slowly the process starts (as under the sanitizers).
#include <unistd.h>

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
  bool told = false;
  for (char generation = 'A';; generation = generation == 'A' ? 'B' : 'A') {
    job::testing::FillGeneration(queue, generation);
    queue.SaveQueue();
    if (!told) {
      told = write(STDOUT_FILENO, "s", 1) == 1;
    }
  }
}
