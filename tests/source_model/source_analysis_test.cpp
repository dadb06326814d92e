// The analysis sequence over a disc folder whose clips ffmpeg made, read by the real MediaInfo
// library. eac3to is not part of this test: a stand-in answers its three commands with the
// listing, chapter file and log texts it would leave.
#include "korvindel/source/source_analysis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"
#include "tools/bluray/nav_files.h"

namespace korvindel::source {
namespace {

namespace fs = std::filesystem;

class SourceAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvindel-analysis-" + std::to_string(getpid()));
    // The folder name matters: the output name is built from it, with underscores turned to
    // spaces.
    disc_ = root_ / "THE_BIG_FILM_2010";
    fs::create_directories(disc_ / "BDMV" / "STREAM");
    fs::create_directories(disc_ / "BDMV" / "PLAYLIST");
    fs::create_directories(root_ / "temp");
    ASSERT_TRUE(test_support::MakeSmallClip(disc_ / "BDMV" / "STREAM" / "00100.m2ts",
                                            {.audio_bitrate = "640k", .m2ts = true}));
    services_.eac3toPath = "/prog/eac3to/eac3to";
    services_.tempPath = (root_ / "temp").string();
    services_.outPath = "/home/u/Korvindel";
    services_.scrapeMode = 1;
    // The command is recognised by its shape. Three arguments with the disc second are the
    // listing, "1:" third from the end is the chapter extraction, and anything else counts as the
    // core probe. Recording comes first, so calls_ holds the commands in the order they ran.
    services_.runEac3to = [this](const std::vector<std::string>& argv) {
      calls_.push_back(argv);
      // The log option must be the last argument. Five characters are dropped to leave the path.
      const std::string log = argv.back().substr(5);  // "-log=..."
      if (argv.size() == 3 && argv[1] == disc_.string()) {
        std::ofstream(log) << listing_;
      } else if (argv.size() >= 5 && argv[argv.size() - 3] == "1:") {
        // The chapter file is the argument just before the log, both for a disc title and for a
        // single clip.
        std::ofstream(argv[argv.size() - 2]) << chapters_;
        std::ofstream(log) << chapter_log_;
      } else {
        std::ofstream(log) << core_log_;
      }
    };
    // A missing file must give no value. The error_code form keeps file_size from throwing.
    services_.fileSize = [](const std::string& path) -> std::optional<std::uint64_t> {
      std::error_code ec;
      const auto size = fs::file_size(path, ec);
      if (ec) return std::nullopt;
      return size;
    };
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, disc_;
  AnalysisServices services_;
  std::vector<std::vector<std::string>> calls_;
  // Clip 00101 of the second title does not exist in the folder. The analysis has to settle on the
  // first, longer title without touching it.
  std::string listing_ =
      "eac3to v3.34, command line: disc\n"
      "1) 00800.mpls, 00100.m2ts, 0:00:02\n"
      "   - Chapters, 2 chapters\n"
      "2) 00801.mpls, 00101.m2ts, 0:00:01\n";
  // The NAME lines must be skipped: of the four lines, the two times reach the chapter box.
  std::string chapters_ =
      "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Chapter 01\nCHAPTER02=00:00:01.000\n"
      "CHAPTER02NAME=Chapter 02\n";
  std::string chapter_log_ = "M2TS, 1 video track, 1 audio track\n1: Chapters, 2 chapters\n\n";
  std::string core_log_;
};

TEST_F(SourceAnalysisTest, FolderWithOneMainTitle) {
  SourceInfo s;
  const OpenOutcome out = ListBluRay(disc_.string(), s, services_);
  ASSERT_EQ(out.kind, OpenOutcome::Kind::kAnalysed);
  const SourceView& v = out.view;
  // The clip name from the listing is turned into a full path under BDMV/STREAM.
  EXPECT_EQ(v.source, (disc_ / "BDMV" / "STREAM" / "00100.m2ts").string());
  EXPECT_EQ(v.playlistCaption, "00800.mpls (0:00:02)");
  EXPECT_EQ(v.chapters, "00:00:00.000\n00:00:01.000\n");
  // With scrapeMode 1 the year is put in brackets. ClipOpenedDirectly uses 0 and keeps it bare.
  EXPECT_EQ(v.out, "/home/u/Korvindel/THE BIG FILM (2010)");
  EXPECT_FALSE(v.show3DModePanel);
  ASSERT_EQ(v.lines.video.size(), 1u);
  // rfind with position 0 tests the start of the line only. The seconds are left open because they
  // depend on the generated clip.
  EXPECT_EQ(v.lines.video[0].rfind("4113 :  00:00:0", 0), 0u) << v.lines.video[0];
  EXPECT_NE(v.lines.video[0].find("  AVC  "), std::string::npos) << v.lines.video[0];
  EXPECT_NE(v.lines.video[0].find("(320x240p / 23.976 (24000/1 / 4:3)"), std::string::npos)
      << v.lines.video[0];
  ASSERT_EQ(v.lines.audio.size(), 1u);
  EXPECT_EQ(v.lines.audio[0].rfind("4352 :  English  AC-3  640 Kbps  (1 ch / 48.0 kHz", 0), 0u)
      << v.lines.audio[0];
  EXPECT_EQ(s.lastOpenedFolder, disc_.string());
  EXPECT_EQ(s.noChapters, 0);
  EXPECT_EQ(s.is3D, 0);
  ASSERT_EQ(calls_.size(), 2u);  // listing and chapters; no core probe for AC-3
  // "1)" picks the title and "1:" the chapter track inside it. Both output files go to the temp
  // folder, which is checked to be empty afterwards.
  EXPECT_EQ(calls_[1],
            (std::vector<std::string>{"/prog/eac3to/eac3to", disc_.string(), "1)",
                                      "1:", services_.tempPath + "/cap.txt",
                                      "-log=" + services_.tempPath + "/eac3to_log.txt"}));
  // The tool's files are gone.
  EXPECT_TRUE(fs::is_empty(root_ / "temp"));
}

TEST_F(SourceAnalysisTest, SecondLongTitleOpensTheSelection) {
  // 45 minutes beside 1:54:33 counts as a second main title, while the 1 second beside 2 seconds
  // in the test above does not. The analysis stops there and leaves the choice to the caller.
  listing_ = "\n1) 00800.mpls, 00100.m2ts, 1:54:33\n2) 00801.mpls, 00101.m2ts, 0:45:00\n";
  SourceInfo s;
  const OpenOutcome out = ListBluRay(disc_.string(), s, services_);
  ASSERT_EQ(out.kind, OpenOutcome::Kind::kChoosePlaylist);
  EXPECT_EQ(out.selectionInfo, kTwoMainPlaylistsText);
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[1].text, "00801.mpls  (0:45:00)");

  // Proceed with the first: one clip, played alone.
  const SourceView v = PlaylistGo(out.path, 1, s, services_);
  // Choices are numbered from 1, like the titles in the listing.
  EXPECT_EQ(s.playlistNo, 1);
  EXPECT_EQ(s.joinPlaylist, 0);
  EXPECT_EQ(v.playlistCaption, "00800.mpls (1:54:33)");
  EXPECT_EQ(v.source, (disc_ / "BDMV" / "STREAM" / "00100.m2ts").string());
  EXPECT_EQ(s.videoCount, 1);
}

TEST_F(SourceAnalysisTest, FailuresAndThreeDimensionalMarker) {
  // An empty log holds no titles, so opening fails with a text for the user and does not go on to
  // an analysis.
  listing_ = "";
  SourceInfo s;
  OpenOutcome out = ListBluRay(disc_.string(), s, services_);
  EXPECT_EQ(out.kind, OpenOutcome::Kind::kFailed);
  EXPECT_EQ(out.errorText, "Unable to read BD structure.");

  listing_ = "\n1) 00800.mpls, 00100.m2ts, 0:00:02\n";
  // An empty chapter file means a title without chapters: noChapters becomes 1 and the view's text
  // is empty.
  chapters_ = "";
  // The "(right eye)" mark in the chapter log is what makes the title 3D. The default log lacks
  // it, and is3D stays 0 there.
  chapter_log_ = "M2TS\n2: h264/AVC (right eye)\n\n";
  {
    bluray::Playlist playlist;
    playlist.mvc_base_view_r_flag = true;  // the base view is the right eye
    // The file carries the name of the listed title, since the eye order is looked up in that
    // title's playlist.
    bluray::WriteFileBytes(disc_ / "BDMV" / "PLAYLIST" / "00800.mpls",
                           bluray::SerializePlaylist(playlist));
  }
  // A fresh SourceInfo keeps anything left by the failed opening out of the checks below.
  SourceInfo t;
  out = ListBluRay(disc_.string(), t, services_);
  ASSERT_EQ(out.kind, OpenOutcome::Kind::kAnalysed);
  EXPECT_TRUE(out.view.show3DModePanel);
  EXPECT_EQ(out.view.bitrateMaximum, 60000);
  EXPECT_EQ(t.noChapters, 1);
  EXPECT_EQ(out.view.chapters, "");
  ASSERT_EQ(t.videoCount, 2);
  // The label carries its own trailing spaces, so a line without a label gets no gap. With the
  // base view on the right, the MVC row must say left.
  EXPECT_EQ(t.video[0].eyeLabel, "right  ");
  EXPECT_EQ(t.video[1].format, "MVC");
  EXPECT_NE(out.view.lines.video[1].find("MVC  left  "), std::string::npos)
      << out.view.lines.video[1];
}

TEST_F(SourceAnalysisTest, ClipOpenedDirectly) {
  SourceInfo s;
  const std::string clip = (disc_ / "BDMV" / "STREAM" / "00100.m2ts").string();
  services_.scrapeMode = 0;
  const SourceView v = OpenStreamFile(clip, s, services_);
  EXPECT_EQ(s.singleClipSource, 1);
  EXPECT_EQ(v.out, "/home/u/Korvindel/THE BIG FILM 2010");
  // A clip needs no listing and no title number, so the first command is already the chapter
  // probe, with "1:" directly after the clip path.
  EXPECT_EQ(calls_[0][2], "1:");
}

}  // namespace
}  // namespace korvindel::source
