// The buffer model on crafted clips: source packets built here byte by byte, so each case holds
// exactly the fault it names.
#include "tests/support/ts_buffer_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvindel::test_support {
namespace {

constexpr int64_t kMs = 27000;  // 27 MHz ticks
constexpr int kVideoPid = 0x1011;
constexpr int kAudioPid = 0x1100;

// A clip under construction: PAT, PMT (H.264 High@4.1 and AC-3) and a PCR at arrival 0
// with PCR 0, so decode times in ms map straight onto the arrival clock.
class ClipBuilder {
 public:
  ClipBuilder() {
    uint8_t* p = Packet(0, 0, true);
    const uint8_t pat[] = {0, 0x00, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0, 1, 0xE1, 0x00, 0, 0, 0, 0};
    std::copy(std::begin(pat), std::end(pat), p + 4);
    p = Packet(0, 0x100, true);
    const uint8_t pmt[] = {0,    0x02, 0xB0, 23,   0,    1,    0xC1, 0,    0,
                           0xF0, 0x01, 0xF0, 0,    0x1B, 0xF0, 0x11, 0xF0, 0,
                           0x81, 0xF1, 0x00, 0xF0, 0,    0,    0,    0,    0};
    std::copy(std::begin(pmt), std::end(pmt), p + 4);
    Pcr(0, 0);
  }

  void Pcr(int64_t arrival, int64_t pcr) {
    uint8_t* p = Packet(arrival, 0x1001, false);
    p[3] = 0x20;
    p[4] = 183;
    p[5] = 0x10;
    const int64_t base = pcr / 300;
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E);
    p[11] = 0;
  }

  // One access unit of `size` bytes (PES header included) decoded at `dts_ms`, its packets
  // arriving `gap` ticks apart from `first_arrival`.
  void Unit(int pid, int64_t dts_ms, int size, int64_t first_arrival, int64_t gap) {
    int left = size;
    for (int k = 0; left > 0; ++k) {
      uint8_t* p = Packet(first_arrival + k * gap, pid, k == 0);
      if (k == 0) {
        const int64_t dts = dts_ms * 90;
        const uint8_t header[] = {0,
                                  0,
                                  1,
                                  0xE0,
                                  0,
                                  0,
                                  0x84,
                                  0x80,
                                  5,
                                  static_cast<uint8_t>(0x21 | ((dts >> 29) & 0x0E)),
                                  static_cast<uint8_t>(dts >> 22),
                                  static_cast<uint8_t>(((dts >> 14) & 0xFE) | 1),
                                  static_cast<uint8_t>(dts >> 7),
                                  static_cast<uint8_t>(((dts << 1) & 0xFE) | 1)};
        std::copy(std::begin(header), std::end(header), p + 4);
      }
      left -= 184;
    }
  }

  // The packets in arrival order, as a muxer writes them.
  std::vector<uint8_t> bytes() const {
    std::vector<size_t> order(arrivals_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return arrivals_[a] < arrivals_[b]; });
    std::vector<uint8_t> out;
    for (size_t i : order)
      out.insert(out.end(), bytes_.begin() + i * 192, bytes_.begin() + (i + 1) * 192);
    return out;
  }

 private:
  uint8_t* Packet(int64_t arrival, int pid, bool unit_start) {
    arrivals_.push_back(arrival);
    bytes_.resize(bytes_.size() + 192, 0xFF);
    uint8_t* s = bytes_.data() + bytes_.size() - 192;
    const uint32_t ats = static_cast<uint32_t>(arrival) & 0x3FFFFFFF;
    s[0] = static_cast<uint8_t>(ats >> 24);
    s[1] = static_cast<uint8_t>(ats >> 16);
    s[2] = static_cast<uint8_t>(ats >> 8);
    s[3] = static_cast<uint8_t>(ats);
    uint8_t* p = s + 4;
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((unit_start ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>(0x10 | (cc_++ & 0x0F));
    return p;
  }

  std::vector<uint8_t> bytes_;
  std::vector<int64_t> arrivals_;
  int cc_ = 0;
};

const StreamReport* Find(const ClipReport& report, int pid) {
  for (const StreamReport& s : report.streams) {
    if (s.pid == pid) return &s;
  }
  return nullptr;
}

constexpr int64_t kPacketGap = 188 * 8 * 27000000LL / 40000000;  // 40 Mbit/s

TEST(TsBufferModelTest, StreamSentAheadAtAModestRatePasses) {
  ClipBuilder clip;
  // 25 pictures of 40 kB at 25 fps, each complete ~100 ms before its decode time, and
  // AC-3 frames of 1792 bytes every 32 ms.
  for (int i = 0; i < 25; ++i)
    clip.Unit(kVideoPid, 200 + 40 * i, 40000, (60 + 40 * i) * kMs, kPacketGap);
  for (int i = 0; i < 30; ++i)
    clip.Unit(kAudioPid, 200 + 32 * i, 1792, (60 + 32 * i) * kMs + 3, kPacketGap);
  const ClipReport report = CheckBuffers(clip.bytes());
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_TRUE(report.Passed()) << FormatReport(report);
  const StreamReport* video = Find(report, kVideoPid);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->units, 25);
  // The 218 packets of 40 kB at 40 Mbit/s take ~9 ms of the 140 ms before decoding.
  EXPECT_NEAR(video->min_lead_ticks / double(kMs), 131, 1);
  EXPECT_EQ(report.max_pcr_jitter_ticks, 0);
}

TEST(TsBufferModelTest, AccessUnitCompletedAfterItsDecodeTimeIsAnUnderflow) {
  ClipBuilder clip;
  clip.Unit(kVideoPid, 100, 20000, 10 * kMs, kPacketGap);
  // The second picture (decode at 140 ms) has its last packet arrive at ~150 ms.
  clip.Unit(kVideoPid, 140, 20000, 147 * kMs, kPacketGap);
  clip.Unit(kVideoPid, 180, 20000, 160 * kMs, kPacketGap);
  const ClipReport report = CheckBuffers(clip.bytes());
  ASSERT_TRUE(report.ok) << report.error;
  const StreamReport* video = Find(report, kVideoPid);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->underflows, 1) << FormatReport(report);
  EXPECT_EQ(video->min_lead_unit, 1);
  EXPECT_LT(video->min_lead_ticks, -9 * kMs);
  EXPECT_GT(video->max_lateness_ticks, 9 * kMs);
  EXPECT_FALSE(report.Passed());
}

TEST(TsBufferModelTest, OverflowsOfEachBufferAreCounted) {
  {
    // Audio sent seconds ahead of decoding outgrows its main buffer.
    ClipBuilder clip;
    for (int i = 0; i < 100; ++i) clip.Unit(kAudioPid, 4000 + 32 * i, 2560, i * kMs, kPacketGap);
    const ClipReport report = CheckBuffers(clip.bytes());
    const StreamReport* audio = Find(report, kAudioPid);
    ASSERT_NE(audio, nullptr);
    EXPECT_GT(audio->eb_overflows, 0) << FormatReport(report);
    EXPECT_EQ(audio->underflows, 0);
  }
  {
    // A picture whose packets all arrive at one instant floods the 512-byte transport buffer.
    ClipBuilder clip;
    clip.Unit(kVideoPid, 500, 4000, 100 * kMs, 0);
    const ClipReport report = CheckBuffers(clip.bytes());
    const StreamReport* video = Find(report, kVideoPid);
    ASSERT_NE(video, nullptr);
    EXPECT_GT(video->tb_overflows, 0) << FormatReport(report);
    EXPECT_EQ(video->underflows, 0);
  }
  {
    // A 1 MB picture at 85 Mbit/s: within TB's 90 Mbit/s leak, but MB drains into EB at only
    // 75 Mbit/s (High@4.1), so its 50 kB fill up.
    ClipBuilder clip;
    clip.Unit(kVideoPid, 900, 1000000, 100 * kMs, 188 * 8 * 27000000LL / 85000000);
    const ClipReport report = CheckBuffers(clip.bytes());
    const StreamReport* video = Find(report, kVideoPid);
    ASSERT_NE(video, nullptr);
    EXPECT_GT(video->mb_overflows, 0) << FormatReport(report);
    EXPECT_EQ(video->tb_overflows, 0);
    EXPECT_EQ(video->underflows, 0);
  }
}

TEST(TsBufferModelTest, PcrOffTheArrivalClockIsJitter) {
  ClipBuilder clip;
  clip.Unit(kVideoPid, 100, 2000, 10 * kMs, kPacketGap);
  clip.Pcr(40 * kMs, 40 * kMs + 27 * 300);  // 300 us ahead of its arrival
  clip.Pcr(80 * kMs, 80 * kMs);
  const ClipReport report = CheckBuffers(clip.bytes());
  ASSERT_TRUE(report.ok);
  EXPECT_EQ(report.pcrs, 3);
  EXPECT_EQ(report.max_pcr_jitter_ticks, 27 * 300);
  EXPECT_EQ(report.max_pcr_interval_ticks, 40 * kMs);
}

TEST(TsBufferModelTest, ClipsWithoutPcrOrSyncAreNotChecked) {
  std::vector<uint8_t> junk(192 * 4, 0x11);
  EXPECT_FALSE(CheckBuffers(junk).ok);
  EXPECT_FALSE(CheckBuffers(std::vector<uint8_t>{}).ok);
}

}  // namespace
}  // namespace korvindel::test_support
