// One run of the tool: read the .meta, open every stream it names, mux them, and write the
// AVCHD/Blu-ray structure or the image. The output appears only when everything succeeded.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

namespace korvindel::tsmuxer {

struct JobOptions {
  std::string meta_path;
  std::string output_path;
  // Fixed time stamps for the image (seconds since 1970) so two runs give the same bytes;
  // unset (-1) means the current time.
  long long fixed_time_unix = -1;
  std::FILE* out = stdout;                    // progress and informative lines
  std::FILE* err = stderr;                    // errors
  const std::atomic<bool>* cancel = nullptr;  // set by a signal: stop and remove the output
};

// Returns the process exit code: 0 only when the output is complete.
int RunMuxJob(const JobOptions& options);

}  // namespace korvindel::tsmuxer
