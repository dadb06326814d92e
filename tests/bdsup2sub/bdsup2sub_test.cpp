// The BDSup2Sub stand-in run as the pipeline runs it, its output read back by FFmpeg's PGS
// decoder: a plain re-encode shows the same pictures, a resize to 720p matches the frame scaled
// with a reference Lanczos-3, a crop moves captions up and keeps them in the picture, and bad
// inputs end with an exit code, one line and no output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/bdsup2sub/pgs_pictures.h"
#include "tests/support/test_support.h"
#include "tools/tsmuxer/pgs_encoder.h"

namespace korvindel::bdsup2sub_test {
namespace {

namespace fs = std::filesystem;
using test_support::ReadBytes;
using test_support::WriteBytes;

constexpr const char* kSrt =
    "1\n00:00:01,000 --> 00:00:02,500\nThe quick brown fox\njumps over the lazy dog.\n\n"
    "2\n00:00:03,000 --> 00:00:04,000\n<i>Whispered, in italics</i>\n\n"
    "3\n00:00:04,000 --> 00:00:06,000\nA single, longer line of text across the picture\n\n"
    "4\n00:00:07,250 --> 00:00:08,000\n- Two speakers?\n- Yes, two.\n";

// A filled caption bitmap with a 3-pixel dark border, on palette entries 1 to 3; entries 4 to
// 10 hold the blends of border and fill and of border and clear that anti-aliased captions'
// palettes carry.
tsmuxer::PgsBitmap Box(int x, int y, int width, int height) {
  tsmuxer::PgsBitmap b{x, y, width, height, std::vector<uint8_t>(width * height, 2), {}};
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if (r < 3 || c < 3 || r >= height - 3 || c >= width - 3) b.indices[r * width + c] = 1;
  b.palette = {{0, 0, 0, 0}, {20, 20, 20, 255}, {250, 240, 60, 255}, {90, 160, 255, 128}};
  for (int k = 1; k <= 4; ++k) {
    const auto mix = [k](int from, int to) {
      return static_cast<uint8_t>(from + (to - from) * k / 5);
    };
    b.palette.push_back({mix(20, 250), mix(20, 240), mix(20, 60), 255});
  }
  for (int k = 1; k <= 3; ++k) b.palette.push_back({20, 20, 20, static_cast<uint8_t>(64 * k)});
  return b;
}

class BdSup2SubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("bdsup2sub-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(WriteBytes(dir_ / name, bytes));
    return dir_ / name;
  }

  // `java -jar BDSup2Sub.jar ARGS`.
  test_support::CapturedRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        "-jar", std::string(KORVINDEL_PROGRAM_DIR) + "/BDSup2Sub/BDSup2Sub.jar"};
    all.insert(all.end(), args.begin(), args.end());
    return test_support::RunCapturing(Java(), all, {}, dir_ / "run");
  }

  static std::string Java() {
    const char* home = std::getenv("JAVA_HOME");
    return home != nullptr ? std::string(home) + "/bin/java" : "/usr/bin/java";
  }

  std::vector<Picture> Decode(const fs::path& path) {
    std::string error;
    std::vector<Picture> pictures = DecodePictures(path, &error);
    EXPECT_EQ(error, "") << path;
    return pictures;
  }

  // Every file of the folder but the runner's captures.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "run") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Our tsMuxeR's rendered text captions, and one object so large that it spans many segments,
// decoded and written again unchanged: FFmpeg sees the same pictures at the same times.
TEST_F(BdSup2SubTest, ReencodedStreamShowsTheSamePictures) {
  std::vector<uint8_t> text = SupFromSrt(kSrt);
  FlagEveryNthEpochForced(&text, 2);
  tsmuxer::PgsBitmap noise = Box(10, 600, 1900, 400);
  std::mt19937 random(7);
  for (auto& i : noise.indices) i = static_cast<uint8_t>(random() % 4);
  std::vector<uint8_t> large;
  tsmuxer::PgsEncoder(1920, 1080).AddCaption(noise, 90000, 180000, &large);

  for (const auto& [name, bytes] : {std::pair{"text.sup", text}, std::pair{"large.sup", large}}) {
    SCOPED_TRACE(name);
    const fs::path in = Write(name, bytes);
    const fs::path out = dir_ / (std::string("out-") + name);
    const auto run = Run({"-T", "keep", "-o", out.string(), in.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<Picture> before = Decode(in), after = Decode(out);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].pts_90k, before[i].pts_90k);
      EXPECT_EQ(after[i].frame_width, 1920);
      EXPECT_EQ(after[i].frame_height, 1080);
      ASSERT_EQ(after[i].captions.size(), before[i].captions.size());
      for (size_t k = 0; k < before[i].captions.size(); ++k) {
        const Caption &a = before[i].captions[k], &b = after[i].captions[k];
        EXPECT_EQ(std::tie(b.x, b.y, b.width, b.height, b.forced),
                  std::tie(a.x, a.y, a.width, a.height, a.forced));
        EXPECT_TRUE(b.argb == a.argb) << "picture " << i;
      }
    }
  }
}

// -r 720p: each shown picture equals the 1080p picture scaled by a reference Lanczos-3 within
// a small error, captions at the scaled places; times and forced flags as they were.
TEST_F(BdSup2SubTest, ResizeMatchesTheReferenceLanczos) {
  std::vector<uint8_t> text = SupFromSrt(kSrt);
  FlagEveryNthEpochForced(&text, 2);
  std::vector<uint8_t> box;
  tsmuxer::PgsEncoder encoder(1920, 1080);
  encoder.AddCaption(Box(301, 97, 400, 120), 900000, 990000, &box);  // off the 3-pixel grid
  text.insert(text.end(), box.begin(), box.end());
  const fs::path in = Write("in.sup", text);
  const fs::path out = dir_ / "out.sup";
  const auto run =
      Run({"-T", "keep", "-r", "720p", "-f", "lanczos3", "-o", out.string(), in.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<Picture> before = Decode(in), after = Decode(out);
  ASSERT_EQ(after.size(), before.size());
  int compared = 0, forced = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(after[i].pts_90k, before[i].pts_90k);
    EXPECT_EQ(after[i].frame_width, 1280);
    EXPECT_EQ(after[i].frame_height, 720);
    ASSERT_EQ(after[i].captions.size(), before[i].captions.size());
    if (before[i].captions.empty()) continue;
    int x0 = 1280, y0 = 720, x1 = 0, y1 = 0;
    for (size_t k = 0; k < before[i].captions.size(); ++k) {
      const Caption &a = before[i].captions[k], &b = after[i].captions[k];
      EXPECT_EQ(b.forced, a.forced);
      forced += b.forced;
      EXPECT_NEAR(b.x, a.x * 2.0 / 3, 1.0);
      EXPECT_NEAR(b.y, a.y * 2.0 / 3, 1.0);
      EXPECT_NEAR(b.width, a.width * 2.0 / 3, 2.0);
      EXPECT_NEAR(b.height, a.height * 2.0 / 3, 2.0);
      x0 = std::min(x0, a.x * 2 / 3 - 3);
      y0 = std::min(y0, a.y * 2 / 3 - 3);
      x1 = std::max(x1, (a.x + a.width) * 2 / 3 + 4);
      y1 = std::max(y1, (a.y + a.height) * 2 / 3 + 4);
    }
    const Frame reference = ScaleLanczos(Render(before[i]), 1280, 720);
    const double psnr = Psnr(reference, Render(after[i]), std::max(x0, 0), std::max(y0, 0),
                             std::min(x1, 1280), std::min(y1, 720));
    EXPECT_GT(psnr, 30.0);
    ++compared;
  }
  EXPECT_EQ(compared, 5);
  EXPECT_EQ(forced, 2);
  // Captions are scaled on several threads; the output is the same byte for byte every time.
  const fs::path again = dir_ / "again.sup";
  ASSERT_EQ(Run({"-T", "keep", "-r", "720p", "-f", "lanczos3", "-o", again.string(), in.string()})
                .exit_code,
            0);
  EXPECT_TRUE(ReadBytes(again) == ReadBytes(out));
}

// -c 140 for a picture cropped to 800 lines: captions move up by 140, and one near the
// bottom edge is moved (not cut) to stay inside the new picture.
TEST_F(BdSup2SubTest, CropMovesCaptionsUpAndKeepsThemInside) {
  std::vector<uint8_t> sup;
  tsmuxer::PgsEncoder encoder(1920, 1080);
  encoder.AddCaption(Box(400, 500, 600, 80), 90000, 180000, &sup);
  encoder.AddCaption(Box(300, 1000, 800, 70), 270000, 360000, &sup);
  const fs::path in = Write("in.sup", sup);
  const fs::path out = dir_ / "out.sup";
  const auto run = Run({"-T", "keep", "-c", "140", "-o", out.string(), in.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<Picture> before = Decode(in), after = Decode(out);
  ASSERT_EQ(after.size(), 4u);
  const int expected_y[] = {360, 800 - 70};
  for (int k = 0; k < 2; ++k) {
    const Picture& shown = after[k * 2];
    EXPECT_EQ(shown.frame_height, 800);
    EXPECT_EQ(shown.frame_width, 1920);
    ASSERT_EQ(shown.captions.size(), 1u);
    const Caption &a = before[k * 2].captions[0], &b = shown.captions[0];
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, expected_y[k]);
    EXPECT_LE(b.y + b.height, 800);
    EXPECT_TRUE(b.argb == a.argb);
    EXPECT_TRUE(after[k * 2 + 1].captions.empty());
  }
}

// Bad command lines and damaged inputs: the exit code, one line that says what and where,
// and neither the output nor its temporary file left behind.
TEST_F(BdSup2SubTest, BadInputsFailWithOneLineAndNoOutput) {
  std::vector<uint8_t> good;
  tsmuxer::PgsEncoder(1920, 1080).AddCaption(Box(100, 900, 200, 60), 90000, 180000, &good);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 60);
  std::vector<uint8_t> magic = good;
  magic[0] = 'X';
  std::vector<uint8_t> huge = good;  // the object's width field: 0xEA60 = 60000
  for (size_t at = 0; at + 13 <= huge.size(); at += 13 + ((huge[at + 11] << 8) | huge[at + 12]))
    if (huge[at + 10] == 0x15) huge[at + 13 + 7] = 0xEA, huge[at + 13 + 8] = 0x60;
  std::vector<uint8_t> no_end(good.begin(), good.end() - 13);  // the last end segment lost

  struct Case {
    const char* name;
    std::vector<uint8_t> input;  // written as in.sup
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  const std::string in = (dir_ / "in.sup").string(), out = (dir_ / "out.sup").string();
  const Case cases[] = {
      {"empty", {}, {"-T", "keep", "-o", out, in}, 2, "empty, no PGS segments"},
      {"truncated", truncated, {"-T", "keep", "-o", out, in}, 2, "cut off"},
      {"wrong magic", magic, {"-T", "keep", "-o", out, in}, 2, "at byte 0: no \"PG\""},
      {"absurd size", huge, {"-T", "keep", "-o", out, in}, 2, "absurd size 60000x60"},
      {"no end segment", no_end, {"-T", "keep", "-o", out, in}, 2, "has no end segment"},
      {"unknown option", good, {"-T", "keep", "-x", "-o", out, in}, 1, "unknown option -x"},
      {"missing input", {}, {"-T", "keep", "-o", out, in + ".gone"}, 2, "cannot read"},
      {"unwritable output",
       good,
       {"-T", "keep", "-o", (dir_ / "no/out.sup").string(), in},
       3,
       "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("in.sup", c.input);
    const auto run = Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err.find("BDSup2Sub: "), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"in.sup"});
  }
  // The usage text, asked for.
  const auto help = Run({"-h"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: java -jar BDSup2Sub.jar"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace korvindel::bdsup2sub_test
