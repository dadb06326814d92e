#include "tools/tsmuxer/pgs_stream.h"

namespace korvindel::tsmuxer {

namespace {
constexpr size_t kHeader = 13;  // "PG", PTS, DTS, segment type, segment size
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

PgsStream::PgsStream(std::unique_ptr<ByteSource> source, int64_t time_offset_90k)
    : reader_(std::move(source)), offset_(time_offset_90k) {
  info_.kind = StreamKind::kSubtitle;
  info_.stream_type = 0x90;
  info_.pes_stream_id = 0xBD;
  info_.codec_name = "PGS";
  info_.description = "Presentation graphics";
  if (reader_.Ensure(kHeader) > 0 &&
      (reader_.available() < kHeader || reader_.data()[0] != 'P' || reader_.data()[1] != 'G')) {
    throw MuxError("the stream does not start with a \"PG\" segment: it is not a PGS .sup");
  }
}

bool PgsStream::Next(AccessUnit* unit) {
  for (;;) {
    if (reader_.Ensure(kHeader) < kHeader) {
      reader_.Consume(reader_.available());
      return false;
    }
    const uint8_t* h = reader_.data();
    if (h[0] != 'P' || h[1] != 'G') {
      throw MuxError("lost PGS segment sync at byte " + std::to_string(reader_.consumed()));
    }
    const int64_t pts = Be32(h + 2);
    int64_t dts = Be32(h + 6);
    const uint8_t type = h[10];
    const size_t size = (size_t{h[11]} << 8) | h[12];
    if (reader_.Ensure(kHeader + size) < kHeader + size) {
      reader_.Consume(reader_.available());
      return false;  // a cut-off last segment is left out
    }
    if (type == 0x16) ++captions_;  // presentation composition: one per display update
    unit->data.assign(reader_.data() + 10, reader_.data() + kHeader + size);
    reader_.Consume(kHeader + size);
    if (dts == 0 || dts > pts) dts = pts;
    // Decode times must not run backwards within the stream.
    if (dts < last_dts_) dts = std::min(pts, last_dts_);
    last_dts_ = dts;
    unit->pts = pts + offset_;
    unit->dts = dts + offset_;
    unit->duration = 0;
    unit->random_access = false;
    if (unit->pts < 0) continue;
    return true;
  }
}

}  // namespace korvindel::tsmuxer
