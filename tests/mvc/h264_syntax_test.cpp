// The runtime's rewrites between an SPS and the MVC subset SPS, on the units x264 writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "mfxsw/h264_syntax.h"
#include "tests/support/test_support.h"

namespace mfxsw {
namespace {

std::vector<uint8_t> Seed(const char* name) {
  return korvindel::test_support::ReadBytes(std::filesystem::path(KORVINDEL_SOURCE_DIR) /
                                            "tests/fuzz/corpus/mfxsw_h264_fuzz" / name);
}

std::vector<uint8_t> Rbsp(const std::vector<uint8_t>& nal) {
  return RemoveEmulationPrevention(nal.data() + 1, nal.size() - 1);
}

TEST(H264Syntax, SubsetSpsRoundTripKeepsTheSequence) {
  const std::vector<uint8_t> sps = Seed("sps.nal");  // x264's, 320x240, 24000/1001
  ASSERT_EQ(sps[0] & 0x1F, 7);
  const std::optional<SpsInfo> plain = ParseSpsData(Rbsp(sps));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->CodedWidth(), 320);
  EXPECT_EQ(plain->CodedHeight(), 240);
  EXPECT_EQ(plain->time_scale, 48000u);
  EXPECT_EQ(plain->num_units_in_tick, 1001u);

  for (int refs : {0, 1}) {
    const auto subset = SpsToSubsetSps(sps.data(), sps.size(), refs);
    ASSERT_TRUE(subset);
    EXPECT_EQ((*subset)[0], (sps[0] & 0x60) | 15);
    const std::optional<SubsetSps> parsed = ParseSubsetSps(Rbsp(*subset));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sps.profile_idc, 128);
    ASSERT_EQ(parsed->mvc.views.size(), 2u);
    EXPECT_EQ(parsed->mvc.views[1].view_id, 1);
    EXPECT_EQ(parsed->mvc.HasInterViewReferences(), refs != 0);
    ASSERT_EQ(parsed->mvc.operation_points.size(), 1u);
    EXPECT_EQ(parsed->mvc.operation_points[0].target_views, (std::vector<int>{0, 1}));
    // And back: the same sequence as an AVC decoder's High-profile SPS.
    const auto back = SubsetSpsToSps(subset->data(), subset->size());
    ASSERT_TRUE(back);
    const std::optional<SpsInfo> again = ParseSpsData(Rbsp(*back));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->profile_idc, 100);
    EXPECT_EQ(again->CodedWidth(), plain->CodedWidth());
    EXPECT_EQ(again->CodedHeight(), plain->CodedHeight());
    EXPECT_EQ(again->time_scale, plain->time_scale);
    EXPECT_EQ(again->data_end_bit, plain->data_end_bit);
  }
  // A plain SPS is no subset SPS, and damaged units are refused rather than misread.
  EXPECT_FALSE(ParseSubsetSps(Rbsp(sps)));
  const std::vector<uint8_t> cut(sps.begin(), sps.begin() + 6);
  EXPECT_FALSE(ParseSpsData(Rbsp(cut)));
  EXPECT_FALSE(SubsetSpsToSps(cut.data(), cut.size()));
}

// A Main-profile SPS of 320x240 with the given sizes, reference count and crops.
std::vector<uint8_t> MainSps(uint32_t width_mbs_minus1, uint32_t max_refs,
                             const std::vector<uint32_t>& crops) {
  BitWriter w;
  w.Bits(77, 8);
  w.Bits(0, 8);
  w.Bits(40, 8);
  w.Ue(0);  // sps id
  w.Ue(0);  // log2_max_frame_num_minus4
  w.Ue(2);  // poc type
  w.Ue(max_refs);
  w.Bits(0, 1);
  w.Ue(width_mbs_minus1);
  w.Ue(14);      // 15 map units: 240 lines
  w.Bits(1, 1);  // frame_mbs_only
  w.Bits(1, 1);  // direct_8x8_inference
  w.Bits(crops.empty() ? 0 : 1, 1);
  for (uint32_t c : crops) w.Ue(c);
  w.Bits(0, 1);  // no VUI
  w.Trailing();
  return w.bytes();
}

// Damaged sizes, counts and crops are refused before they reach any arithmetic.
TEST(H264Syntax, SpsSizesAndCropsAreBounded) {
  const struct {
    uint32_t width_mbs_minus1, max_refs;
    std::vector<uint32_t> crops;
    bool valid;
  } cases[] = {
      {19, 1, {}, true},
      {19, 1, {0, 0, 0, 8}, true},     // 240 - 16 lines
      {19, 1, {80, 80, 0, 0}, false},  // nothing left across
      {19, 1, {0, 0, 60, 60}, false},  // nothing left down
      {19, 1, {0xFFFFFFFE, 0xFFFFFFFE, 0, 0}, false},
      {4000, 1, {}, false},
      {0xFFFFFFFE, 1, {}, false},
      {19, 17, {}, false},
  };
  for (const auto& c : cases) {
    const std::optional<SpsInfo> sps =
        ParseSpsData(MainSps(c.width_mbs_minus1, c.max_refs, c.crops));
    EXPECT_EQ(sps.has_value(), c.valid) << c.width_mbs_minus1 << " " << c.max_refs;
    if (sps && !c.crops.empty()) {
      EXPECT_EQ(sps->crop_bottom, 8);
    }
  }
}

TEST(H264Syntax, EscapingAndSplitting) {
  std::vector<uint8_t> out;
  AppendEscaped({0, 0, 1, 0, 0, 0, 0, 0, 3, 5}, &out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 3, 1, 0, 0, 3, 0, 0, 3, 0, 3, 5}));
  EXPECT_EQ(RemoveEmulationPrevention(out.data(), out.size()),
            (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 3, 5}));
  const std::vector<uint8_t> stream = {0, 0, 0, 1, 9, 0xF0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68};
  const std::vector<NalUnit> units = SplitNalUnits(stream.data(), stream.size());
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].type, 9);
  EXPECT_EQ(units[1].type, 7);
  EXPECT_EQ(units[1].end - units[1].start, 3u);  // the next start code's zero is not its
  EXPECT_EQ(units[2].type, 8);
}

}  // namespace
}  // namespace mfxsw
