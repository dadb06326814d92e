// SupTitle through the script host: PGS captions drawn on the frames their time covers, only
// the forced ones when asked, and a damaged stream read up to the damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SupTitle/pgs_captions.h"
#include "avisynth/script_env.h"
#include "korvindel/job/pgs_filters.h"
#include "tests/support/test_support.h"
#include "tools/tsmuxer/pgs_encoder.h"

namespace {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;
using korvindel::tsmuxer::PgsBitmap;
using korvindel::tsmuxer::PgsEncoder;

const std::string kPlugin = std::string(KORVINDEL_PROGRAM_DIR) + "/SupTitle/SupTitle.so";

// An opaque white 40x20 box at (100, 180) of a 320x240 picture.
PgsBitmap Box() {
  PgsBitmap b;
  b.x = 100;
  b.y = 180;
  b.width = 40;
  b.height = 20;
  b.indices.assign(40 * 20, 1);
  b.palette = {{0, 0, 0, 0}, {255, 255, 255, 255}};
  return b;
}

class SupTitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0.5 s to 1 s plain, then 1.5 s to 1.75 s forced.
    std::vector<uint8_t> plain, forced;
    PgsEncoder(320, 240).AddCaption(Box(), 45000, 90000, &plain);
    PgsEncoder(320, 240).AddCaption(Box(), 135000, 157500, &forced);
    ASSERT_TRUE(ts::WriteBytes(dir_.path() / "f.sup", forced));
    ASSERT_TRUE(korvindel::job::FlagAllCaptionsForced((dir_.path() / "f.sup").string(),
                                                      (dir_.path() / "ff.sup").string()));
    std::vector<uint8_t> all = plain;
    const std::vector<uint8_t> flagged = ts::ReadBytes(dir_.path() / "ff.sup");
    all.insert(all.end(), flagged.begin(), flagged.end());
    sup_ = dir_.path() / "all.sup";
    ASSERT_TRUE(ts::WriteBytes(sup_, all));
  }

  // Luma at (110, 190) of each of the clip's 48 frames (24 fps): 16 is the blank clip.
  std::vector<int> Luma(const std::string& options) {
    avs::ScriptEnvironment env;
    const avs::PClip clip =
        env.RunScript("LoadPlugin(\"" + kPlugin + "\")\nBlankClip(length=48, width=320, " +
                          "height=240, fps=24).SupTitle(\"" + sup_.string() + "\"" + options + ")",
                      "t.avs")
            .AsClip();
    std::vector<int> out;
    for (int n = 0; n < 48; ++n) {
      const avs::PVideoFrame f = clip->GetFrame(n, &env);
      out.push_back(f->GetReadPtr(avs::kPlaneY)[190 * f->GetPitch(avs::kPlaneY) + 110]);
      // Outside the box nothing changes.
      EXPECT_EQ(f->GetReadPtr(avs::kPlaneY)[100 * f->GetPitch(avs::kPlaneY) + 110], 16);
    }
    return out;
  }

  ts::ScratchDir dir_{"suptitle"};
  fs::path sup_;
};

std::vector<int> Expected(std::initializer_list<std::pair<int, int>> shown) {
  std::vector<int> v(48, 16);
  for (auto [first, last] : shown)
    for (int n = first; n <= last; ++n) v[n] = 235;
  return v;
}

TEST_F(SupTitleTest, CaptionsOnTheFramesTheyCover) {
  EXPECT_EQ(Luma(", forcedOnly=false, swapCbCr=false, relocate=false"),
            Expected({{12, 23}, {36, 41}}));
  EXPECT_EQ(Luma(", forcedOnly=true, swapCbCr=false, relocate=false"), Expected({{36, 41}}));
}

TEST_F(SupTitleTest, DamagedStreamKeepsWhatCameBefore) {
  const std::vector<uint8_t> all = ts::ReadBytes(sup_);
  EXPECT_EQ(suptitle::ReadPgsCaptions(all.data(), all.size()).size(), 2u);
  // Cut inside the second caption's segments: the first one stays.
  const size_t first_set = ts::ReadBytes(dir_.path() / "ff.sup").size();
  for (size_t cut = all.size() - first_set; cut < all.size(); cut += 7) {
    const std::vector<suptitle::Caption> c = suptitle::ReadPgsCaptions(all.data(), cut);
    ASSERT_GE(c.size(), 1u);
    EXPECT_EQ(c[0].start_90k, 45000);
    EXPECT_EQ(c[0].end_90k, 90000);
  }
  // A missing file is a script error.
  avs::ScriptEnvironment env;
  try {
    env.RunScript("LoadPlugin(\"" + kPlugin + "\")\nBlankClip().SupTitle(\"/none.sup\")", "t.avs");
    ADD_FAILURE();
  } catch (const avs::ScriptError& e) {
    EXPECT_STREQ(e.what(), "SupTitle: can't open \"/none.sup\"\n(t.avs, line 2)");
  }
}

}  // namespace
