// ts_buffer_check CLIP.m2ts...: replays each Blu-ray clip through the system target decoder
// model and prints, per elementary stream, the smallest lead of an access unit over its decode
// time, underflows, overflows and buffer peaks, and the PCR jitter. Exit code 0 when every
// clip passes, 1 when one does not, 2 on a usage error.
#include <cstdio>

#include "tests/support/ts_buffer_model.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CLIP.m2ts...\n", argv[0]);
    return 2;
  }
  int rc = 0;
  for (int i = 1; i < argc; ++i) {
    const auto report = korvindel::test_support::CheckBuffersOfFile(argv[i]);
    std::printf("%s: %s", argv[i], korvindel::test_support::FormatReport(report).c_str());
    if (!report.Passed()) rc = 1;
  }
  return rc;
}
