// Subtitles through the whole road: a Blu-ray folder (2 s of high-rate 1080p, AC3 and a PGS
// track of rendered text, written by our tsMuxeR) is added through korvindel-cli as a "Resize to
// 720p" job to AVCHD BD5 and as a crop job to Matroska; the outputs' captions, read by FFmpeg's PGS
// decoder, are scaled or moved with the picture. A job whose BDSup2Sub fails ends Failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/bdsup2sub/pgs_pictures.h"
#include "tests/support/test_support.h"

namespace korvindel::bdsup2sub_test {
namespace {

namespace fs = std::filesystem;
using test_support::CommandOutput;
using test_support::ShellQuote;

CommandOutput Shell(const std::string& command) {
  return test_support::RunShell(command);
}

class SubtitleRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("subtitle-road-" + std::to_string(getpid()));
    korvindel::test_support::MakeUserSandbox(root_);
    unsetenv("JAVA_HOME");

    const fs::path media = root_ / "media";
    const fs::path video = media / "v.h264";
    const CommandOutput made = Shell(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24000/1001 -t 2 -pix_fmt "
        "yuv420p -c:v libx264 -preset ultrafast -b:v 20M -x264-params keyint=24:force-cfr=1 "
        "-f h264 " +
        ShellQuote(video.string()));
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const fs::path audio = media / "a.ac3";
    const CommandOutput sound = Shell(
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 -c:a ac3 "
        "-b:a 192k " +
        ShellQuote(audio.string()));
    ASSERT_EQ(sound.exit_code, 0) << sound.out;
    sup_ = media / "s.sup";
    ASSERT_TRUE(test_support::WriteBytes(
        sup_, SupFromSrt("1\n00:00:00,200 --> 00:00:00,900\nFirst caption, near the bottom\n\n"
                         "2\n00:00:01,100 --> 00:00:01,800\nSecond caption\non two lines\n")));
    const fs::path meta = media / "disc.meta";
    {
      std::ofstream out(meta);
      out << "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr\n"
          << "V_MPEG4/ISO/AVC, \"" << video.string() << "\", fps=23.976\n"
          << "A_AC3, \"" << audio.string() << "\", lang=eng\n"
          << "S_HDMV/PGS, \"" << sup_.string() << "\", fps=23.976, lang=eng\n";
    }
    disc_ = media / "SUB_MOVIE";
    const CommandOutput mux =
        Shell(ShellQuote(std::string(KORVINDEL_PROGRAM_DIR) + "/tsMuxeR/2.x/tsMuxeR") + " " +
              ShellQuote(meta.string()) + " " + ShellQuote(disc_.string()));
    ASSERT_EQ(mux.exit_code, 0) << mux.out;
  }

  static void TearDownTestSuite() {
    if (std::getenv("KORVINDEL_KEEP_E2E") == nullptr) fs::remove_all(root_);
  }

  // korvindel-cli as built, with `env` (NAME=VALUE ...) before it.
  static CommandOutput Cli(const std::string& args, const std::string& env = "") {
    const fs::path err_file = root_ / "cli.err";
    CommandOutput r =
        Shell("{ " + env + " " + ShellQuote(std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli") +
              " " + args + " 2>" + ShellQuote(err_file.string()) + "; }");
    r.out += "\nstderr:\n" + test_support::ReadWhole(err_file);
    return r;
  }

  static std::string Out(const std::string& name) {
    return (root_ / "home/Korvindel" / name).string();
  }

  // The pictures that show a caption.
  static std::vector<Picture> Shown(const fs::path& file) {
    std::string error;
    std::vector<Picture> all = DecodePictures(file, &error);
    EXPECT_EQ(error, "") << file;
    std::vector<Picture> shown;
    for (auto& p : all)
      if (!p.captions.empty()) shown.push_back(std::move(p));
    return shown;
  }

  static fs::path root_;
  static fs::path disc_;
  static fs::path sup_;
};

fs::path SubtitleRoadTest::root_;
fs::path SubtitleRoadTest::disc_;
fs::path SubtitleRoadTest::sup_;

TEST_F(SubtitleRoadTest, ResizedAndCroppedJobsCarryTheirSubtitleAlong) {
  const std::string disc = ShellQuote(disc_.string());
  CommandOutput r = Cli("add " + disc +
                        " --media 'AVCHD BD5' --sub 0 --sub-target 1 --resize720 --bitrate 3000"
                        " --preset ultrafast --x264 ''");
  ASSERT_NE(r.out.find("ADDED: slot 0"), std::string::npos) << r.out;
  r = Cli("add " + disc +
          " --media 'MKV crf' --sub 0 --sub-target 1 --crop 800 --preset ultrafast");
  ASSERT_NE(r.out.find("ADDED: slot 1"), std::string::npos) << r.out;
  r = Cli("start");
  ASSERT_EQ(r.exit_code, 0) << r.out;

  // The pictures the captions go with, as ffprobe sees them (first line: a transport stream
  // lists its program and then its streams).
  const auto size = [](const std::string& file) {
    return Shell(
               "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
               "csv=p=0 " +
               ShellQuote(file))
        .out;
  };
  EXPECT_EQ(size(Out("SUB MOVIE") + "/BDMV/STREAM/00000.m2ts").substr(0, 9), "1280,720\n");
  EXPECT_EQ(size(Out("Sub Movie.mkv")), "1920,800\n");

  const std::vector<Picture> source = Shown(sup_);
  ASSERT_EQ(source.size(), 2u);
  // AVCHD BD5, 720p: captions and their places scaled by 2/3.
  const std::vector<Picture> small = Shown(Out("SUB MOVIE") + "/BDMV/STREAM/00000.m2ts");
  ASSERT_EQ(small.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Caption &a = source[i].captions.at(0), &b = small[i].captions.at(0);
    EXPECT_EQ(small[i].frame_width, 1280);
    EXPECT_EQ(small[i].frame_height, 720);
    EXPECT_NEAR(b.x, a.x * 2.0 / 3, 1.0);
    EXPECT_NEAR(b.y, a.y * 2.0 / 3, 1.0);
    EXPECT_NEAR(b.height, a.height * 2.0 / 3, 2.0);
  }
  // Matroska cropped to 800 lines: captions up by 140, the bottom one kept inside.
  const std::vector<Picture> cropped = Shown(Out("Sub Movie.mkv"));
  ASSERT_EQ(cropped.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Caption &a = source[i].captions.at(0), &b = cropped[i].captions.at(0);
    EXPECT_EQ(cropped[i].frame_height, 800);
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, std::min(a.y - 140, 800 - a.height));
    EXPECT_LE(b.y + b.height, 800);
  }
  EXPECT_GT(source[0].captions[0].y - 140 + source[0].captions[0].height, 800)
      << "the first caption should need moving";
}

// BDSup2Sub fails (here: Java passes it an option it does not know): the job ends Failed with
// the command line and exit code in the error log, and no subtitle-less output appears.
TEST_F(SubtitleRoadTest, FailingResizeFailsTheJob) {
  const fs::path java_home = root_ / "badjava";
  fs::create_directories(java_home / "bin");
  {
    std::ofstream java(java_home / "bin/java");
    java << "#!/bin/sh\n[ \"$1\" = -version ] && exec java -version\nexec java \"$@\" -Z\n";
  }
  fs::permissions(java_home / "bin/java", fs::perms::owner_all);
  const std::string env = "JAVA_HOME=" + ShellQuote(java_home.string());
  CommandOutput r =
      Cli("add " + ShellQuote(disc_.string()) +
              " --media 'MKV crf' --sub 0 --sub-target 1 --crop 800 --preset ultrafast"
              " --out " +
              ShellQuote(Out("FAILING.mkv")),
          env);
  ASSERT_NE(r.out.find("ADDED: slot 0"), std::string::npos) << r.out;
  r = Cli("start", env);
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(Cli("queue").out.find("[FAILED] "), 0u);
  const std::string log = test_support::ReadWhole(root_ / "cache/Korvindel/error_log.txt");
  EXPECT_NE(log.find("  LAST CMD LINE => " + (java_home / "bin/java").string() + " -jar \"" +
                     std::string(KORVINDEL_PROGRAM_DIR) +
                     "/BDSup2Sub/BDSup2Sub.jar\" -T keep -c 140 -o "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  EXIT CODE     => 1 (0x00000001)"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(Out("FAILING.mkv")));
  Cli("clear");
}

}  // namespace
}  // namespace korvindel::bdsup2sub_test
