// tsMuxeR META OUTPUT: muxes the streams a .meta names into an AVCHD or Blu-ray folder, or a
// UDF image when OUTPUT ends in .iso.
//
// KORVINDEL_REPRODUCIBLE=1 (or SOURCE_DATE_EPOCH=seconds) makes the output byte-identical from
// run to run: the image's time stamps are fixed and no clock value is written anywhere.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/tsmuxer/mux_job.h"

namespace {

std::atomic<bool> g_cancel{false};

void OnSignal(int) {
  g_cancel.store(true);
}

long long FixedTime() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    if (*end == '\0' && value >= 0) return value;
  }
  if (const char* flag = std::getenv("KORVINDEL_REPRODUCIBLE");
      flag != nullptr && std::strcmp(flag, "1") == 0) {
    return 1262304000;  // 2010-01-01 00:00:00 UTC
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tsMuxeR META OUTPUT\n");
    return 2;
  }
  // A stopped job must not leave a half-written output: the muxer notices the flag, stops and
  // removes its temporary files.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);

  korvindel::tsmuxer::JobOptions options;
  options.meta_path = argv[1];
  options.output_path = argv[2];
  options.fixed_time_unix = FixedTime();
  options.cancel = &g_cancel;
  std::printf("tsMuxeR stand-in of Korvindel\n");
  return korvindel::tsmuxer::RunMuxJob(options);
}
