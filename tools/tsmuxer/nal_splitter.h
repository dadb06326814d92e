// Splits an Annex B byte stream (H.264, MVC, VC-1 and MPEG-2 use the same 00 00 01 start
// codes) into units without holding more of the file than the current unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/es/annex_b.h"
#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

using es::FindStartCode;

class NalSplitter {
 public:
  explicit NalSplitter(ChunkReader* reader) : reader_(reader) {}

  // The next unit, start code included; valid until the next call. False at the end.
  // `payload_offset` is the offset of the first byte after the start code.
  bool Next(const uint8_t** data, size_t* size, size_t* payload_offset);

 private:
  ChunkReader* reader_;
  size_t pending_consume_ = 0;
  bool started_ = false;
};

}  // namespace korvindel::tsmuxer
