/*
 * Gathers start code units into pictures and releases them in decode order once the front one has
 * a display index. ReadPicture feeds the derived class, which decides when current_ is complete
 * and queues it. The first Next call reads ahead and fixes shift_, which then serves the whole
 * stream.
 */
#include "tools/tsmuxer/picture_queue_stream.h"

#include <algorithm>

namespace korvindel::tsmuxer {

namespace {
// Pictures read ahead before the first one goes out, to find the largest reorder delay.
constexpr size_t kLookahead = 32;
}  // namespace

void PictureQueueStream::ReadStart() {
  for (int i = 0; i < 4 && queue_.empty() && !input_done_; ++i) {
    if (!ReadPicture()) input_done_ = true;
  }
}

bool PictureQueueStream::ReadPicture() {
  const size_t before = queue_.size();
  const uint8_t* unit = nullptr;
  size_t size = 0;
  size_t header = 0;
  while (queue_.size() == before) {
    if (!splitter_.Next(&unit, &size, &header)) {
      FinishPicture();
      return queue_.size() != before;
    }
    if (size < header + 1) continue;
    if (OnStartCode(unit[header], unit + header + 1, size - header - 1)) {
      AppendToAccessUnit(&current_.data, unit, size);
    }
  }
  return true;
}

// Rounds to the nearest tick, halves away from zero. At 24000/1001, one frame is 3753.75 ticks and
// gives 3754.
int64_t PictureQueueStream::Ticks(int64_t frames) const {
  const int64_t num = frames * 90000LL * info_.fps_den;
  const int64_t den = info_.fps_num;
  return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
}

bool PictureQueueStream::Next(AccessUnit* unit) {
  if (shift_ < 0) {
    while (!input_done_ && queue_.size() < kLookahead) {
      if (!ReadPicture()) input_done_ = true;
    }
    // The largest lead of decode over display index. A picture decoded as number 2 but shown as 1
    // needs a shift of 1, so that its dts does not pass its pts.
    shift_ = 0;
    for (const Picture& p : queue_) {
      if (p.display >= 0) shift_ = std::max(shift_, p.decode - p.display);
    }
  }
  while (queue_.empty() || queue_.front().display < 0) {
    if (input_done_ || !ReadPicture()) {
      input_done_ = true;
      EndOfInput();
      if (queue_.empty()) return false;
    }
  }
  Picture& p = queue_.front();
  unit->data = std::move(p.data);
  unit->pts = Ticks(p.display);
  unit->dts = std::min(unit->pts, Ticks(p.decode - shift_));
  unit->duration = Ticks(1);
  unit->random_access = p.intra;
  queue_.pop_front();
  return true;
}

}  // namespace korvindel::tsmuxer
