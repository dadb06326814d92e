// A ".sup" file comes from a disc: both PGS filters must take any bytes, stop at damage and
// never write more than they read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "korvindel/job/pgs_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const std::string base =
      (fs::temp_directory_path() / ("pgs_fuzz_" + std::to_string(getpid()))).string();
  const std::string in = base + ".in.sup", out = base + ".out.sup";
  if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
    if (size != 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::error_code ec;
  korvindel::job::ExtractForcedCaptions(in, out);
  if (fs::file_size(out, ec) > size) std::abort();
  korvindel::job::FlagAllCaptionsForced(in, out);
  if (fs::file_size(out, ec) > size) std::abort();
  fs::remove(in, ec);
  fs::remove(out, ec);
  return 0;
}
