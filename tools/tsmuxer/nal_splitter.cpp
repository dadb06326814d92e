#include "tools/tsmuxer/nal_splitter.h"

namespace korvindel::tsmuxer {

namespace {
// No picture or parameter set comes near this; more means the bytes are not what they claim.
constexpr size_t kMaxUnitBytes = 64u << 20;
}  // namespace

bool NalSplitter::Next(const uint8_t** data, size_t* size, size_t* payload_offset) {
  reader_->Consume(pending_consume_);
  pending_consume_ = 0;
  if (!started_) {
    // Skip whatever comes before the first start code; a stream without one is no Annex B.
    reader_->Ensure(1 << 16);
    size_t first = FindStartCode(reader_->data(), reader_->available(), 0);
    if (first == reader_->available()) {
      throw MuxError("no start code found: the stream is not an elementary video stream");
    }
    // Keep a leading zero of a 4-byte start code with the unit.
    if (first > 0 && reader_->data()[first - 1] == 0) --first;
    reader_->Consume(first);
    started_ = true;
  }
  if (reader_->Ensure(4) < 4) {
    reader_->Consume(reader_->available());
    return false;
  }
  const uint8_t* p = reader_->data();
  const size_t prefix = (p[0] == 0 && p[1] == 0 && p[2] == 1) ? 3 : 4;
  size_t search_from = prefix;
  size_t next = 0;
  for (;;) {
    const size_t avail = reader_->available();
    next = FindStartCode(reader_->data(), avail, search_from);
    if (next < avail) break;
    const size_t before = avail;
    if (before > kMaxUnitBytes) {
      throw MuxError(
          "a stream unit is larger than 64 MiB: the stream is damaged or of another kind");
    }
    if (reader_->Ensure(avail + (1 << 20)) == before) {
      next = before;  // last unit runs to the end of the file
      break;
    }
    search_from = before >= 2 ? before - 2 : 0;
  }
  // A zero byte right before the next 00 00 01 is the first byte of a 4-byte start code.
  if (next < reader_->available() && next > prefix && reader_->data()[next - 1] == 0) --next;
  *data = reader_->data();
  *size = next;
  *payload_offset = prefix;
  pending_consume_ = next;
  return true;
}

}  // namespace korvindel::tsmuxer
