/*
 * Cuts a .sup stream into its segments and hands out each one as an access unit. The constructor
 * looks only at the first record, so a wrong kind of file fails at opening; Next then goes record
 * by record, strips the .sup header and puts the time stamps in order. last_dts_ stays on the
 * stream's own time line, and offset_ is added only on the way out.
 */
#include "tools/tsmuxer/pgs_stream.h"

#include "tools/es/pgs.h"

namespace korvindel::tsmuxer {

namespace {
constexpr size_t kHeader = es::kSupHeaderBytes + es::kPgsSegmentHeaderBytes;
}  // namespace

PgsStream::PgsStream(std::unique_ptr<ByteSource> source, int64_t time_offset_90k)
    : reader_(std::move(source)), offset_(time_offset_90k) {
  info_.kind = StreamKind::kSubtitle;
  info_.stream_type = 0x90;
  info_.pes_stream_id = 0xBD;
  info_.codec_name = "PGS";
  info_.description = "Presentation graphics";
  // An empty source passes here; Next then returns false at its first call.
  if (reader_.Ensure(kHeader) > 0 &&
      (reader_.available() < kHeader || !es::IsSupRecord(reader_.data(), kHeader))) {
    throw MuxError("the stream does not start with a \"PG\" segment: it is not a PGS .sup");
  }
}

bool PgsStream::Next(AccessUnit* unit) {
  for (;;) {
    if (reader_.Ensure(kHeader) < kHeader) {
      reader_.Consume(reader_.available());
      return false;
    }
    if (!es::IsSupRecord(reader_.data(), kHeader)) {
      throw MuxError("lost PGS segment sync at byte " + std::to_string(reader_.consumed()));
    }
    const es::SupRecordHeader h = es::ParseSupRecordHeader(reader_.data());
    const int64_t pts = h.pts;
    int64_t dts = h.dts;
    const uint8_t type = h.type;
    const size_t size = h.body_size;
    if (reader_.Ensure(kHeader + size) < kHeader + size) {
      reader_.Consume(reader_.available());
      return false;  // a cut-off last segment is left out
    }
    if (type == es::kPgsPresentationComposition)
      ++captions_;  // presentation composition: one per display update
    unit->data.assign(reader_.data() + es::kSupHeaderBytes, reader_.data() + kHeader + size);
    reader_.Consume(kHeader + size);
    // From here on dts is at most pts, which the clamp below and the shared offset both keep.
    if (dts == 0 || dts > pts) dts = pts;
    // Decode times must not run backwards within the stream.
    if (dts < last_dts_) dts = std::min(pts, last_dts_);
    last_dts_ = dts;
    unit->pts = pts + offset_;
    unit->dts = dts + offset_;
    unit->duration = 0;
    unit->random_access = false;
    // A negative offset can move a segment before time zero. It is already consumed, so the loop
    // goes on with the next one.
    if (unit->pts < 0) continue;
    return true;
  }
}

}  // namespace korvindel::tsmuxer
