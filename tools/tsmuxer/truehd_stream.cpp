/*
 * Walks a stream of TrueHD units, with or without AC3 frames between them, and offers it either as
 * timed access units or as the AC3 bytes alone. NextUnit sizes the unit at the current position,
 * and the reading paths throw MuxError when it cannot. TrueHdStream peeks at the start to learn
 * the rate and channels; after that ReadMore sorts units into one queue per kind and Next merges
 * the two queues by time. Time stamps are counted from samples, not read from the input.
 */
#include "tools/tsmuxer/truehd_stream.h"

#include <cstring>

#include "tools/es/truehd.h"
#include "tools/tsmuxer/ac3_stream.h"

namespace korvindel::tsmuxer {

using es::IsMajorSync;
using es::TrueHdRate;
using es::TrueHdUnitSize;

namespace {

// TrueHD access units grouped into one PES packet (24 x 1/1200 s = 20 ms).
constexpr int kUnitsPerChunk = 24;

// Splits the interleaved stream: returns the size of the unit at data and whether it is AC3.
size_t NextUnit(const uint8_t* data, size_t size, bool* is_ac3) {
  // AC3 is tested first, so a unit is measured as TrueHD only when no AC3 header parses at its
  // start.
  if (const std::optional<es::Ac3Header> h = ParseMuxableAc3Header(data, size)) {
    *is_ac3 = true;
    return h->frame_size;
  }
  *is_ac3 = false;
  const size_t unit = TrueHdUnitSize(data, size);
  // Zero tells the caller that sync is lost; it must not be used as a step, or the walk would
  // never move on.
  return unit >= 4 ? unit : 0;
}

class Ac3FrameFilter : public ByteSource {
 public:
  explicit Ac3FrameFilter(std::unique_ptr<ByteSource> source) : reader_(std::move(source)) {}
  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    while (done < count) {
      if (reader_.Ensure(16) < 8) break;
      bool is_ac3 = false;
      const size_t unit = NextUnit(reader_.data(), reader_.available(), &is_ac3);
      if (unit == 0)
        throw MuxError("lost TrueHD/AC3 sync at byte " + std::to_string(reader_.consumed()));
      if (reader_.Ensure(unit) < unit) break;
      if (is_ac3) {
        // A frame that no longer fits stays unread for the next call, so a short result does not
        // mean the input has ended. With count 4000 and frames of 1792 bytes, the call returns
        // 3584.
        if (done + unit > count && done > 0) break;
        // The caller's buffer is large (the chunk reader asks for 1 MiB at a time).
        const size_t take = std::min(unit, count - done);
        std::memcpy(out + done, reader_.data(), take);
        done += take;
        if (take < unit) {
          reader_.Consume(take);
          break;
        }
      }
      reader_.Consume(unit);
    }
    return done;
  }
  // Both figures describe the input including its TrueHD bytes, not the AC3 output, so compare
  // them only with each other.
  uint64_t total_bytes() const override { return reader_.file_size(); }
  uint64_t position() const override { return reader_.file_position(); }

 private:
  ChunkReader reader_;
};

}  // namespace

bool LooksLikeTrueHd(const uint8_t* data, size_t size) {
  size_t pos = 0;
  for (int i = 0; i < 4 && pos + 8 <= size; ++i) {
    bool is_ac3 = false;
    const size_t unit = NextUnit(data + pos, size - pos, &is_ac3);
    if (unit == 0) return false;
    // The first unit that is not AC3 decides; four AC3 frames in a row give false.
    if (!is_ac3) return IsMajorSync(data + pos, size - pos);
    pos += unit;
  }
  return false;
}

std::unique_ptr<ByteSource> KeepAc3FramesOnly(std::unique_ptr<ByteSource> source) {
  return std::make_unique<Ac3FrameFilter>(std::move(source));
}

TrueHdStream::TrueHdStream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k)
    : reader_(std::move(source)), shift_(time_shift_90k) {
  info_.kind = StreamKind::kAudio;
  info_.stream_type = 0x83;
  info_.stream_id_extension = 0x72;
  info_.codec_name = "TRUE-HD";
  // Nothing is consumed during this scan, so ReadMore starts again at the first byte.
  reader_.Ensure(1 << 16);
  size_t pos = 0;
  bool found = false;
  while (pos + 12 <= reader_.available()) {
    bool is_ac3 = false;
    const size_t unit = NextUnit(reader_.data() + pos, reader_.available() - pos, &is_ac3);
    if (unit == 0) break;
    if (is_ac3) {
      const es::Ac3Header h =
          *ParseMuxableAc3Header(reader_.data() + pos, reader_.available() - pos);
      info_.channels = h.channels;
      info_.bitrate_kbps = h.bitrate_kbps;
    } else if (IsMajorSync(reader_.data() + pos, reader_.available() - pos)) {
      rate_ = TrueHdRate(reader_.data() + pos);
      found = true;
      // Channels come only from an AC3 header, so a stream without AC3 is scanned to the end of
      // the buffered bytes.
      if (info_.channels != 0) break;
    }
    pos += unit;
  }
  if (!found || rate_ == 0) throw MuxError("no TrueHD major sync found: the stream is not TrueHD");
  info_.sample_rate = rate_;
  if (info_.channels == 0) info_.channels = 6;
  info_.description = "Sample Rate: " + std::to_string(rate_ / 1000) + "KHz";
}

bool TrueHdStream::ReadMore() {
  if (ended_) return false;
  if (reader_.Ensure(16) < 8) {
    ended_ = true;
    reader_.Consume(reader_.available());
    // The last group may hold fewer than kUnitsPerChunk units; without this flush its audio would
    // be lost.
    if (chunk_units_ > 0) {
      thd_.push_back(std::move(chunk_));
      chunk_ = AccessUnit{};
      chunk_units_ = 0;
    }
    return !thd_.empty();
  }
  bool is_ac3 = false;
  const size_t unit = NextUnit(reader_.data(), reader_.available(), &is_ac3);
  if (unit == 0)
    throw MuxError("lost TrueHD/AC3 sync at byte " + std::to_string(reader_.consumed()));
  if (reader_.Ensure(unit) < unit) {
    reader_.Consume(reader_.available());
    // A cut-off last unit is dropped. The reader is now empty, so this second call takes the end
    // branch above and flushes the open chunk.
    return ReadMore();
  }
  if (is_ac3) {
    const es::Ac3Header h = *ParseMuxableAc3Header(reader_.data(), unit);
    AccessUnit a;
    a.data.assign(reader_.data(), reader_.data() + unit);
    // Working from the running total keeps rounding from adding up. At 48 kHz a frame of 1536
    // samples advances the time by 1536 * 90000 / 48000 = 2880 ticks.
    a.pts = ac3_samples_ * 90000 / h.sample_rate + shift_;
    a.dts = a.pts;
    a.duration = int64_t{h.samples} * 90000 / h.sample_rate;
    a.random_access = true;
    a.stream_id_extension = 0x76;
    ac3_samples_ += h.samples;
    ac3_.push_back(std::move(a));
  } else {
    if (chunk_units_ == 0) {
      chunk_.data.clear();
      chunk_.pts = thd_samples_ * 90000 / rate_ + shift_;
      chunk_.dts = chunk_.pts;
      chunk_.random_access = true;
    }
    chunk_.data.insert(chunk_.data.end(), reader_.data(), reader_.data() + unit);
    // Samples per unit follow the rate: 40 at 44.1 or 48 kHz, 160 at 192 kHz.
    const int samples = 40 * (rate_ % 44100 == 0 ? rate_ / 44100 : rate_ / 48000);
    thd_samples_ += samples;
    if (++chunk_units_ == kUnitsPerChunk) {
      // The next chunk's start less this one's, so chunks join without gaps: at 48 kHz, 24 units
      // make 960 samples, or 1800 ticks.
      chunk_.duration = thd_samples_ * 90000 / rate_ + shift_ - chunk_.pts;
      thd_.push_back(std::move(chunk_));
      chunk_ = AccessUnit{};
      chunk_units_ = 0;
    }
  }
  reader_.Consume(unit);
  return true;
}

bool TrueHdStream::Next(AccessUnit* unit) {
  for (;;) {
    // Both kinds travel in one PID, so hand them out in time order.
    while (!ended_ && (thd_.empty() || ac3_.empty())) {
      if (!ReadMore()) break;
      if (!ac3_.empty() && !thd_.empty()) break;
      if (thd_.size() > 64 || ac3_.size() > 64) break;  // a stream without the other kind
    }
    std::deque<AccessUnit>* from = nullptr;
    // On equal times AC3 goes first.
    if (!ac3_.empty() && (thd_.empty() || ac3_.front().pts <= thd_.front().pts)) {
      from = &ac3_;
    } else if (!thd_.empty()) {
      from = &thd_;
    }
    if (from == nullptr) return false;
    *unit = std::move(from->front());
    from->pop_front();
    // Units that a negative shift moves before zero are dropped, and the loop fetches another.
    if (unit->pts >= 0) return true;
  }
}

}  // namespace korvindel::tsmuxer
