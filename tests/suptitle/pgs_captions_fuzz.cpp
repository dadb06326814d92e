// The PGS caption reader on untrusted bytes: every length is checked before it is read.
#include <cstddef>
#include <cstdint>

#include "SupTitle/pgs_captions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  suptitle::ReadPgsCaptions(data, size);
  return 0;
}
