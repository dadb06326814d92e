/*
 * Sinks that filter or write demuxed elementary streams. AudioPartFilter and DialnormRemover hand
 * their output to the next sink, while SupWriter and SrtWriter format captions into a file. Apart
 * from DialnormRemover, which looks for frames across packet bounds, they work by packet: Begin
 * first flushes the packet before it, so the last one needs a flush of its own at the end.
 */
#include "tools/eac3to/es_writers.h"

#include <cstdio>

#include "tools/eac3to/es_headers.h"
#include "tools/es/ac3.h"
#include "tools/es/dts.h"
#include "tools/es/pgs.h"

namespace eac3to {

void AudioPartFilter::Begin(int64_t pts, int64_t dts, int64_t duration) {
  // Must run before the times are overwritten, since the held packet goes out with the old ones.
  Flush();
  pts_ = pts;
  dts_ = dts;
  duration_ = duration;
  open_ = true;
}

void AudioPartFilter::Data(const uint8_t* data, size_t size) {
  if (part_ == AudioPart::kAll) {
    // Nothing to choose: stream straight through without holding the packet.
    if (open_) {
      // Begin is passed on with the first data, so a packet without any never reaches the next
      // sink.
      next_->Begin(pts_, dts_, duration_);
      open_ = false;
    }
    next_->Data(data, size);
    return;
  }
  // One frame is at most a few tens of kilobytes; a packet that never ends is damage.
  if (packet_.size() + size > kMaxPacketBytes) return;
  packet_.insert(packet_.end(), data, data + size);
}

bool AudioPartFilter::Flush() {
  if (part_ == AudioPart::kAll || !open_) {
    packet_.clear();
    return true;
  }
  open_ = false;
  const uint8_t* p = packet_.data();
  size_t n = packet_.size();
  size_t take = 0;
  switch (part_) {
    case AudioPart::kDtsCore:
      // The core is the front of the packet: with a 2012-byte core in an 8000-byte packet, 2012
      // bytes are taken and the extension behind it is dropped. The minimum covers a packet cut
      // short inside its core.
      if (const auto h = korvindel::es::ParseDtsCoreHeader(p, n)) take = std::min(n, h->frame_size);
      break;
    case AudioPart::kAc3Only:
      // The choice is made for whole packets by their first bytes. This case and the next are
      // exact opposites, so a non-empty packet belongs to one or the other.
      take = korvindel::es::IsAc3Sync(p, n) ? n : 0;
      break;
    case AudioPart::kTrueHdOnly:
      take = korvindel::es::IsAc3Sync(p, n) ? 0 : n;
      break;
    case AudioPart::kLpcmSamples:
      take = n;  // whole packets, headers included: the WAV writer unpacks them
      break;
    case AudioPart::kAll:
      break;
  }
  // When nothing is taken, the next sink does not even see a Begin.
  if (take > 0) {
    next_->Begin(pts_, dts_, duration_);
    next_->Data(p, take);
  }
  packet_.clear();
  return true;
}

void DialnormRemover::Data(const uint8_t* data, size_t size) {
  // Frames need not line up with the calls, so an unfinished tail waits in carry_ for the next
  // one.
  carry_.insert(carry_.end(), data, data + size);
  size_t pos = 0;
  while (carry_.size() - pos >= 8) {
    uint8_t* f = carry_.data() + pos;
    size_t left = carry_.size() - pos;
    const auto h = korvindel::es::ParseAc3Header(f, left);
    if (!h || h->frame_size < 8) {
      // Not a frame start: pass bytes on up to the next sync word.
      size_t skip = 1;
      while (skip + 1 < left && !(f[skip] == 0x0B && f[skip + 1] == 0x77)) ++skip;
      // Skipping at least one byte keeps the loop moving. If no sync word turns up, the last byte
      // is held back, as it may be the first half of one: of 8 bytes, 7 are passed on.
      next_->Data(f, skip);
      pos += skip;
      continue;
    }
    const size_t frame = h->frame_size;
    if (left < frame) break;
    // The result is not checked, so a frame is forwarded whether or not it could be edited.
    RemoveDialnorm(f, frame);
    next_->Data(f, frame);
    pos += frame;
  }
  // Erased once after the loop, so the remaining bytes are moved a single time however many frames
  // went out.
  carry_.erase(carry_.begin(), carry_.begin() + static_cast<long>(pos));
  if (carry_.size() > kMaxPacketBytes) carry_.clear();
}

bool DialnormRemover::Finish() {
  // What is left is less than a frame; it is passed on unedited, before the next sink is told to
  // finish.
  if (!carry_.empty()) next_->Data(carry_.data(), carry_.size());
  carry_.clear();
  return next_->Finish();
}

void SupWriter::Begin(int64_t pts, int64_t dts, int64_t) {
  Flush();
  pts_ = pts == kNoTime ? 0 : pts;
  // A PES without its own decoding time decodes at its presentation time; the file says 0.
  dts_ = dts == kNoTime ? 0 : dts;
}

void SupWriter::Data(const uint8_t* data, size_t size) {
  if (packet_.size() + size > kMaxPacketBytes) return;  // damaged: keep memory bounded
  packet_.insert(packet_.end(), data, data + size);
}

void SupWriter::Flush() {
  // A cut segment is dropped, not half-written.
  const auto head = korvindel::es::SupHeader(static_cast<uint32_t>(pts_ & 0xffffffff),
                                             static_cast<uint32_t>(dts_ & 0xffffffff));
  // Each segment gets its own copy of the packet's header. In a presentation composition, byte 13
  // is the object count: 3 bytes of type and length, then 10 bytes of fields before it.
  korvindel::es::ForEachPgsSegment(packet_.data(), packet_.size(),
                                   [&](const uint8_t* segment, size_t size) {
                                     // A presentation composition with objects starts a caption; an
                                     // empty one ends it.
                                     if (segment[0] == korvindel::es::kPgsPresentationComposition &&
                                         size >= 14 && segment[13] > 0)
                                       ++captions_;
                                     file_->Write(head.data(), head.size());
                                     file_->Write(segment, size);
                                   });
  packet_.clear();
}

bool SupWriter::Finish() {
  Flush();
  return true;
}

std::string SrtTime(int64_t time_90k) {
  if (time_90k < 0) time_90k = 0;
  // Adding 45 rounds to the nearest millisecond: 134 ticks give 1 ms and 135 give 2. A time of
  // 335111040 ticks is 3723456 ms, printed as 01:02:03,456.
  long long ms = static_cast<long long>((time_90k + 45) / 90);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

void SrtWriter::Begin(int64_t pts, int64_t, int64_t duration) {
  Flush();
  pts_ = pts;
  duration_ = duration;
  open_ = true;
}

void SrtWriter::Data(const uint8_t* data, size_t size) {
  if (text_.size() + size > kMaxPacketBytes) return;
  text_.append(reinterpret_cast<const char*>(data), size);
}

void SrtWriter::Flush() {
  // Keeps Finish, or the first Begin, from writing an entry when no packet is open.
  if (!open_) return;
  open_ = false;
  // A blank line ends an SRT entry, so trailing line breaks must go before the closing ones are
  // added. Trailing zero bytes are dropped as well.
  while (!text_.empty() && (text_.back() == '\n' || text_.back() == '\r' || text_.back() == '\0'))
    text_.pop_back();
  // Text without a time cannot be placed. It is dropped before the counter rises, so the numbering
  // has no gaps.
  if (text_.empty() || pts_ == kNoTime) {
    text_.clear();
    return;
  }
  // Without a duration the caption stays for two seconds: a start of 90000 gives an end of 270000,
  // one second to three.
  int64_t end = pts_ + (duration_ > 0 ? duration_ : 2 * 90000);
  std::string entry = std::to_string(++captions_) + "\n" + SrtTime(pts_) + " --> " + SrtTime(end) +
                      "\n" + text_ + "\n\n";
  file_->Write(reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
  text_.clear();
}

bool SrtWriter::Finish() {
  Flush();
  return true;
}

}  // namespace eac3to
