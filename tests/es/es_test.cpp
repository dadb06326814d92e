#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/es/ac3.h"
#include "tools/es/bit_reader.h"
#include "tools/es/dts.h"
#include "tools/es/pgs.h"
#include "tools/es/text.h"
#include "tools/es/ts_packet.h"

namespace korvindel::es {
namespace {

TEST(BitReader, PastTheEndReadsZerosAndSaysSo) {
  const uint8_t byte[] = {0xA5};
  BitReader r(byte, 1);
  EXPECT_EQ(r.Bits(4), 0xAu);
  EXPECT_FALSE(r.overrun());
  EXPECT_EQ(r.Bits(8), 0x50u);  // 0101, then four zeros from beyond the end
  EXPECT_TRUE(r.overrun());

  BitReader skip(byte, 1);
  skip.Skip(9);
  EXPECT_TRUE(skip.overrun());
  EXPECT_EQ(skip.position(), 8u);  // stops at the end
  BitReader seek(byte, 1);
  seek.SeekByte(2);
  EXPECT_TRUE(seek.overrun());

  // An Exp-Golomb code longer than 32 bits is damage, not a value.
  const std::vector<uint8_t> zeros(8, 0);
  BitReader golomb(zeros.data(), zeros.size());
  EXPECT_EQ(golomb.Ue(), 0u);
  EXPECT_TRUE(golomb.overrun());
  const uint8_t codes[] = {0x28, 0x80};  // 00101 = 4 (-2 signed), 000100 0 ...
  BitReader se(codes, sizeof codes);
  EXPECT_EQ(se.Se(), -2);
}

TEST(Ac3Header, AcAndEnhancedFramesAndRefusals) {
  // 48 kHz, 640 kbit/s, 3/2 + LFE, dialnorm -27 dB.
  const uint8_t ac3[] = {0x0B, 0x77, 0x00, 0x00, 0x24, 0x40, 0xE1, 0xD8, 0, 0};
  const auto h = ParseAc3Header(ac3, sizeof ac3);
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->enhanced);
  EXPECT_EQ(h->frame_size, 2560u);
  EXPECT_EQ(h->samples, 1536);
  EXPECT_EQ(h->channels, 6);
  EXPECT_EQ(h->dialnorm_db, -27);
  // E-AC3, dependent substream, 384 words, 48 kHz, 6 blocks, 3/2 + LFE, dialnorm -31.
  const uint8_t eac3[] = {0x0B, 0x77, 0x41, 0x7F, 0x3F, 0x80, 0x00, 0x00, 0, 0};
  const auto e = ParseAc3Header(eac3, sizeof eac3);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->enhanced);
  EXPECT_TRUE(e->dependent());
  EXPECT_EQ(e->frame_size, 768u);
  EXPECT_EQ(e->samples, 1536);
  EXPECT_EQ(e->channels, 6);
  EXPECT_EQ(e->bitrate_kbps, 192);
  EXPECT_EQ(e->dialnorm_db, -31);

  struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } refused[] = {
      {"short", {0x0B, 0x77, 0, 0}},
      {"no sync", {0x0B, 0x78, 0, 0, 0x24, 0x40, 0xE1, 0xD8}},
      {"reserved sample rate", {0x0B, 0x77, 0, 0, 0xE4, 0x40, 0xE1, 0xD8}},
      {"frame size code past the table", {0x0B, 0x77, 0, 0, 0x26, 0x40, 0xE1, 0xD8}},
      {"unknown bitstream id", {0x0B, 0x77, 0, 0, 0x24, 0x98, 0xE1, 0xD8}},
      {"E-AC3 with reserved second rate", {0x0B, 0x77, 0x01, 0x7F, 0xF0, 0x80, 0x7C, 0}},
  };
  for (const auto& c : refused)
    EXPECT_FALSE(ParseAc3Header(c.bytes.data(), c.bytes.size())) << c.what;
}

TEST(DtsHeaders, HdSubstreamSizeAndCoreRefusals) {
  // Extension substream header, narrow form: 8-bit header size, 16-bit size field of 0x07FF.
  const uint8_t hd[16] = {0x64, 0x58, 0x20, 0x25, 0x00, 0x03, 0xE0, 0xFF, 0xE0};
  EXPECT_EQ(DtsHdSubstreamSize(hd, sizeof hd), 0x800u);
  EXPECT_EQ(DtsHdSubstreamSize(hd, 8), 0u);  // too short to hold a header
  // A core header with fewer than six blocks of samples is refused.
  const uint8_t core[16] = {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x00, 0x00, 0x00};
  EXPECT_FALSE(ParseDtsCoreHeader(core, sizeof core));
}

TEST(PgsFraming, WholeSegmentsOnlyAndTheSupHeader) {
  const std::vector<uint8_t> pes = {0x16, 0x00, 0x02, 0xAA, 0xBB,  // composition, 2 bytes
                                    0x80, 0x00, 0x00,              // end of display set
                                    0x15, 0x00, 0x09, 0x01};       // object, cut short
  std::vector<uint8_t> sup;
  ForEachPgsSegment(pes.data(), pes.size(), [&](const uint8_t* segment, size_t size) {
    AppendSupRecord(0x01020304, 0x00000005, segment, size, &sup);
  });
  const std::vector<uint8_t> expected = {'P',  'G', 1,   2, 3, 4, 0, 0, 0, 5, 0x16, 0,    2, 0xAA,
                                         0xBB, 'P', 'G', 1, 2, 3, 4, 0, 0, 0, 5,    0x80, 0, 0};
  EXPECT_EQ(sup, expected);
  const SupRecordHeader h = ParseSupRecordHeader(sup.data());
  EXPECT_EQ(h.pts, 0x01020304u);
  EXPECT_EQ(h.dts, 5u);
  EXPECT_EQ(h.type, kPgsPresentationComposition);
  EXPECT_EQ(h.body_size, 2u);
}

TEST(TsPackets, SizesPayloadsAndPesHeaders) {
  std::vector<uint8_t> m2ts(192 * 3, 0);
  for (size_t i = 0; i < 3; ++i) m2ts[i * 192 + 4] = kTsSync;
  EXPECT_EQ(DetectPacketSize(m2ts.data(), m2ts.size(), 3, 3), 192);
  std::vector<uint8_t> ts(188 * 3, 0);
  for (size_t i = 0; i < 3; ++i) ts[i * 188] = kTsSync;
  EXPECT_EQ(DetectPacketSize(ts.data(), ts.size(), 3, 3), 188);
  EXPECT_EQ(DetectPacketSize(ts.data(), 188 * 2, 3, 3), 0);  // fewer packets than asked for

  uint8_t packet[188] = {kTsSync, 0x50, 0x11, 0x30, 183};  // PID 0x1011, adaptation field only
  size_t size = 0;
  EXPECT_EQ(PidOf(packet), 0x1011);
  EXPECT_TRUE(StartsPayloadUnit(packet));
  EXPECT_EQ(TsPayload(packet, &size), nullptr);  // the adaptation field fills the packet
  packet[4] = 10;
  ASSERT_EQ(TsPayload(packet, &size), packet + 15);
  EXPECT_EQ(size, 173u);

  // PTS 0x1'0000'0001 with DTS flag set but no room in the header for it.
  const uint8_t pes[] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0xC0, 5, 0x29, 0x00, 0x01, 0x00, 0x03, 0xFF};
  const auto h = ParsePesHeader(pes, sizeof pes);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->size, 14u);
  ASSERT_TRUE(h->has_pts);
  EXPECT_EQ(h->pts, 0x100000001);
  EXPECT_FALSE(h->has_dts);
  EXPECT_FALSE(ParsePesHeader(pes, 13));  // header runs past the bytes
  EXPECT_EQ(TimestampDistance(kTimestampWrap - 10, 5), 15);
}

TEST(Text, LowerCaseAndFormatting) {
  EXPECT_EQ(AsciiLower("Film.THD+AC3 \xC3\x84"), "film.thd+ac3 \xC3\x84");
  const std::string long_name(300, 'x');
  EXPECT_EQ(Printf("%s/%d", long_name.c_str(), 7), long_name + "/7");
}

}  // namespace
}  // namespace korvindel::es
