/*
 * Maps stream properties and byte counts to the short codes written into the output, each by a
 * function without state.
 */
#include "tools/tsmuxer/stream_codes.h"

#include <cmath>

namespace korvindel::tsmuxer {

// Bitwise, highest bit first, starting from all ones and with no final inversion.
uint32_t Crc32Mpeg(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// Each limit belongs to the next code: 131071 bytes give 1, 131072 give 2, and 1310720 or more
// give 7.
uint8_t IEndPositionOffsetCode(uint64_t bytes) {
  static const uint64_t kLimits[] = {131072, 262144, 393216, 589824, 917504, 1310720};
  uint8_t code = 1;
  for (uint64_t limit : kLimits) {
    if (bytes < limit) return code;
    ++code;
  }
  return code;
}

int BdVideoFormat(const StreamInfo& info) {
  if (info.height >= 1080 || info.width >= 1440) return info.interlaced ? 4 : 6;
  if (info.height >= 720) return 5;
  if (info.height >= 576) return info.interlaced ? 2 : 7;
  return info.interlaced ? 1 : 3;
}

int BdFrameRate(const StreamInfo& info) {
  if (info.fps_num == 0) return 0;
  const double fps = static_cast<double>(info.fps_num) / info.fps_den;
  struct {
    double fps;
    int code;
  } static const kRates[] = {{23.976, 1}, {24, 2}, {25, 3}, {29.97, 4}, {50, 6}, {59.94, 7}};
  for (const auto& r : kRates) {
    // The tolerance must stay below the 0.024 between 23.976 and 24. 24000/1001 gives 1, while a
    // rate off the list, such as 30, gives 0.
    if (std::fabs(fps - r.fps) < 0.01) return r.code;
  }
  return 0;
}

int BdAudioFormat(const StreamInfo& info) {
  if (info.channels <= 1) return 1;
  if (info.channels == 2) return 3;
  return 6;
}

int BdSampleRate(const StreamInfo& info) {
  if (info.sample_rate == 96000) return 4;
  if (info.sample_rate == 192000) return 5;
  return 1;
}

}  // namespace korvindel::tsmuxer
