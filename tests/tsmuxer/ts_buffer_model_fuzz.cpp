// Feeds arbitrary bytes to the buffer model as a clip: no crash, no endless loop, no runaway
// memory, whatever the packets, tables and time stamps hold.
#include <cstdint>
#include <vector>

#include "tests/support/ts_buffer_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const auto report = korvindel::test_support::CheckBuffers(bytes);
  (void)korvindel::test_support::FormatReport(report);
  return 0;
}
