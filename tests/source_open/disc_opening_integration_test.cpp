// Opening Blu-ray folders written by our tsMuxeR stand-in, listed by our eac3to stand-in and
// read by the real MediaInfo library: the title choice, the playlist selection and the clip
// that is analysed, as a user would see them in the source section.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_eac3to.h"
#include "korvindel/shell/source_opening.h"
#include "tests/eac3to/disc_fixture.h"
#include "tests/support/test_support.h"
#include "tests/tsmuxer/tsmuxer_test_support.h"
#include "ui/toolkit.h"

namespace korvindel::source {
namespace {

using shell::SourceOpening;
using shell::SourceOpeningHooks;

namespace fs = std::filesystem;
using eac3to_test::FirstPlayItem;
using test_support::ReadBytes;
using test_support::WriteBytes;
using tsmuxer::testing::Quote;
using tsmuxer::testing::RunCommand;

// The discs are made once and shared, while the toolkit, the popups and the SourceInfo are new for
// each test. Tests drive SourceOpening by its public calls or by control events, and then read the
// panel and the source tables.
class DiscOpeningTest : public ::testing::Test {
 protected:
  // Three one-title folders by tsMuxeR (3 s with chapters and AC3, 2 s, 1 s), then one disc
  // that holds them as playlists 00000 to 00002 over clips 00000 to 00002.
  static void SetUpTestSuite() {
    base_ = fs::path(KORVINDEL_TEST_BIN_DIR) / "source-open-discs";
    // Wiping the folder also removes the joined disc of an earlier run. DiscWithJoinedTitle would
    // otherwise find it and reuse it.
    fs::remove_all(base_);
    fs::create_directories(base_);
    // The falling lengths make title 00000 the longest, and so the main title of the disc.
    const char* lengths[] = {"3", "2", "1"};
    for (int i = 0; i < 3; ++i) {
      const fs::path video = base_ / ("v" + std::to_string(i) + ".h264");
      ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=24000/1001"
                           " -t " +
                           std::string(lengths[i]) +
                           " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -x264-params "
                           "keyint=24:force-cfr=1 -f h264 " +
                           Quote(video.string()))
                    .exit_code,
                0);
      std::string meta = "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr";
      // Chapters and audio go to the first title alone. That makes its clip the largest, and lets
      // the tests tell from the audio count and chapter text which title was read.
      if (i == 0) meta += " --custom-chapters=00:00:00.000;00:00:01.000;00:00:02.000";
      meta += "\nV_MPEG4/ISO/AVC, \"" + video.string() + "\", fps=23.976\n";
      if (i == 0) {
        const fs::path audio = base_ / "a.ac3";
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000"
                             " -t 3 -ac 2 -c:a ac3 -b:a 192k " +
                             Quote(audio.string()))
                      .exit_code,
                  0);
        meta += "A_AC3, \"" + audio.string() + "\", lang=eng\n";
      }
      const fs::path meta_path = base_ / ("t" + std::to_string(i) + ".meta");
      tsmuxer::testing::WriteText(meta_path, meta);
      // The output path has no extension and names a folder, where the muxer writes the BDMV tree
      // that is copied from below.
      const auto mux =
          RunCommand(Quote(tsmuxer::testing::TsMuxerPath()) + " " + Quote(meta_path.string()) +
                     " " + Quote((base_ / ("t" + std::to_string(i))).string()));
      ASSERT_EQ(mux.exit_code, 0) << mux.out;
    }
    const fs::path disc = base_ / "THREE_TITLES";
    // The first title's tree is the base of the disc and already holds everything numbered 00000,
    // so the loop starts at 1.
    fs::copy(base_ / "t0", disc, fs::copy_options::recursive);
    for (int i = 1; i < 3; ++i) {
      const std::string name = "0000" + std::to_string(i);
      const fs::path bdmv = base_ / ("t" + std::to_string(i)) / "BDMV";
      fs::copy_file(bdmv / "STREAM/00000.m2ts", disc / "BDMV/STREAM" / (name + ".m2ts"));
      fs::copy_file(bdmv / "CLIPINF/00000.clpi", disc / "BDMV/CLIPINF" / (name + ".clpi"));
      // Each source playlist refers to a clip 00000, but the clip has just been copied under a new
      // name. The play item is rebuilt with that name, or the playlist would point to the first
      // title's clip. The empty last list means no chapter marks.
      const auto model = ReadBytes(bdmv / "PLAYLIST/00000.mpls");
      WriteBytes(disc / "BDMV/PLAYLIST" / (name + ".mpls"),
                 eac3to_test::BuildMpls(model, {FirstPlayItem(model, name)}, {}));
    }
  }

  void SetUp() override {
    // A temp folder per test, so that the check for an empty folder sees files of that test alone.
    temp_ = base_ / ("temp-" +
                     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(temp_);
    fs::create_directories(temp_);
    // The scripted popups record each question, so a test can check that none was asked or read
    // the text of the one that was.
    tk_.SetPopups(&popups_);
    // The services are made by a function that SourceOpening calls when it needs them. The last
    // two arguments are the output folder and a scrape mode of 0.
    opening_ = std::make_unique<SourceOpening>(
        tk_, source_,
        [this] {
          return ProgramAnalysisServices(KORVINDEL_PROGRAM_DIR, temp_.string(), "/out", 0);
        },
        SourceOpeningHooks{});
    // Callbacks must be registered before a test fires a control event. The panel is handed over
    // last, and the results of an opening are written to it.
    opening_->RegisterCallbacks();
    main_ = tk_.LoadPanel(0, ui::PANEL);
    opening_->SetMainPanel(main_);
  }

  // A copy of the three-title disc with one more playlist: clips 00001 then 00000 (5 s), the
  // longest title, so that it is listed first.
  fs::path DiscWithJoinedTitle() {
    const fs::path disc = base_ / "JOINED";
    // Two tests use this disc; whichever runs first builds it.
    if (!fs::exists(disc)) {
      fs::copy(base_ / "THREE_TITLES", disc, fs::copy_options::recursive);
      const auto model = ReadBytes(disc / "BDMV/PLAYLIST/00000.mpls");
      const auto second = ReadBytes(disc / "BDMV/PLAYLIST/00001.mpls");
      // The first clip lasts 2 seconds and the second 3, which gives the 5 seconds of the listing.
      const auto a = FirstPlayItem(second, "00001");
      const auto b = FirstPlayItem(model, "00000");
      // One chapter mark is set at the start time of each play item, so the title has two
      // chapters: its beginning and the point where the second clip starts.
      WriteBytes(disc / "BDMV/PLAYLIST/00003.mpls",
                 eac3to_test::BuildMpls(model, {a, b}, {{0, a.in_45k}, {1, b.in_45k}}));
    }
    return disc;
  }

  std::string Main(int control) const { return tk_.GetString(main_, control); }

  static fs::path base_;
  fs::path temp_;
  ui::Toolkit tk_;
  ui::ScriptedPopups popups_;
  SourceInfo source_;
  std::unique_ptr<SourceOpening> opening_;
  int main_ = 0;
};

fs::path DiscOpeningTest::base_;

TEST_F(DiscOpeningTest, MainTitleOfThreeIsChosenWithoutAsking) {
  const fs::path disc = base_ / "THREE_TITLES";
  opening_->OpenBluRayFolderPath(disc.string());
  EXPECT_TRUE(popups_.asked().empty());
  // A panel number of 0 means that no selection panel is open.
  EXPECT_EQ(opening_->multiPanel(), 0);
  EXPECT_EQ(Main(ui::PANEL_SOURCE), (disc / "BDMV/STREAM/00000.m2ts").string());
  EXPECT_EQ(Main(ui::PANEL_PLAYLIST), "00000.mpls (0:00:03)");
  // These are the three chapter times given to the muxer. They come back by way of the playlist,
  // the listing tool and the chapter file.
  EXPECT_EQ(Main(ui::PANEL_CAPITOLS), "00:00:00.000\n00:00:01.000\n00:00:02.000\n");
  EXPECT_EQ(Main(ui::PANEL_OUT), "/out/THREE TITLES");  // the cleaned title
  EXPECT_EQ(source_.videoCount, 1);
  EXPECT_EQ(source_.audioCount, 1);
  EXPECT_EQ(source_.noChapters, 0);
  EXPECT_EQ(source_.is3D, 0);
  EXPECT_EQ(tk_.ItemCount(main_, ui::PANEL_S_AUDIO), 1);
  // The add button is usable once a source has been analysed.
  EXPECT_FALSE(tk_.IsDimmed(main_, ui::PANEL_ADD));
  EXPECT_TRUE(fs::is_empty(temp_));  // the log and the chapter file are gone
}

TEST_F(DiscOpeningTest, JoinedFirstTitleOpensTheSelection) {
  const fs::path disc = DiscWithJoinedTitle();
  // The BDMV folder itself is passed here and the disc folder in the test above; both must lead to
  // the same structure.
  opening_->OpenBluRayFolderPath((disc / "BDMV").string());
  const int multi = opening_->multiPanel();
  ASSERT_NE(multi, 0);
  EXPECT_EQ(tk_.GetString(multi, ui::PANEL_MULT_INFO),
            "This Blu-Ray seems to contain several versions of the movie or multiangle");
  ASSERT_EQ(tk_.ItemCount(multi, ui::PANEL_MULT_PLAYLIST), 4);
  // Titles are listed by falling length, so the 5-second title 00003 comes first and the 1-second
  // one last.
  EXPECT_EQ(tk_.ItemLabel(multi, ui::PANEL_MULT_PLAYLIST, 0), "00003.mpls  (0:00:05)");
  EXPECT_EQ(tk_.ItemLabel(multi, ui::PANEL_MULT_PLAYLIST, 3), "00002.mpls  (0:00:01)");
  // The first item is selected from the start, and its clips are shown in playing order, not by
  // number.
  EXPECT_EQ(tk_.GetString(multi, ui::PANEL_MULT_M2TS), "00001 + 00000");

  // Two clips, both small: joined; the larger clip (the one with audio) is analysed.
  tk_.FireControl(multi, ui::PANEL_MULT_GO, ui::Event::kCommit);
  EXPECT_EQ(source_.joinPlaylist, 1);
  // A joined title has no playlist number: joinPlaylist is 1 and playlistNo is 0. The single-clip
  // title below has it the other way round.
  EXPECT_EQ(source_.playlistNo, 0);
  EXPECT_EQ(Main(ui::PANEL_SOURCE), (disc / "BDMV/STREAM/00000.m2ts").string());
  EXPECT_EQ(Main(ui::PANEL_PLAYLIST), "00003.mpls (0:00:05)");
  // The second chapter falls where the first clip ends: 48 frames at 24000/1001 are 2.002 seconds.
  EXPECT_EQ(Main(ui::PANEL_CAPITOLS), "00:00:00.000\n00:00:02.002\n");
  EXPECT_TRUE(fs::is_empty(temp_));

  // The single-clip title of the same disc: a playlist number, its own chapters.
  opening_->OpenBluRayFolderPath((disc / "BDMV").string());
  const int again = opening_->multiPanel();
  ASSERT_NE(again, 0);
  tk_.SetCtrlIndex(again, ui::PANEL_MULT_PLAYLIST, 1);
  // The event is sent by hand after the index is moved, as a user's selection would send it. The
  // clip field must follow to the new row.
  tk_.FireControl(again, ui::PANEL_MULT_PLAYLIST, ui::Event::kValueChanged);
  EXPECT_EQ(tk_.GetString(again, ui::PANEL_MULT_M2TS), "00000");
  tk_.FireControl(again, ui::PANEL_MULT_GO, ui::Event::kCommit);
  // The list index counts from 0 and the playlist number from 1, so index 1 is playlist 2.
  EXPECT_EQ(source_.playlistNo, 2);
  EXPECT_EQ(source_.joinPlaylist, 0);
  EXPECT_EQ(Main(ui::PANEL_CAPITOLS), "00:00:00.000\n00:00:01.000\n00:00:02.000\n");
}

TEST_F(DiscOpeningTest, PlaylistFileOpenedAsAVideoFile) {
  const fs::path mpls = base_ / "THREE_TITLES/BDMV/PLAYLIST/00001.mpls";
  opening_->OpenVideoFilePath(mpls.string());
  EXPECT_TRUE(popups_.asked().empty());
  EXPECT_EQ(source_.openedFromMpls, 1);
  // The playlist is resolved to its single clip, and that clip becomes the source. No selection is
  // needed.
  EXPECT_EQ(Main(ui::PANEL_SOURCE), (base_ / "THREE_TITLES/BDMV/STREAM/00001.m2ts").string());
  EXPECT_EQ(Main(ui::PANEL_PLAYLIST), "00001.mpls (0:00:02)");
  EXPECT_EQ(source_.videoCount, 1);
  // This clip was muxed without audio, which shows that the first title's clip was not read
  // instead.
  EXPECT_EQ(source_.audioCount, 0);
}

// A joined playlist opened as a file: listed like a folder, chosen, and probed by its own file.
TEST_F(DiscOpeningTest, JoinedPlaylistFileOpenedAsAVideoFile) {
  const fs::path disc = DiscWithJoinedTitle();
  opening_->OpenVideoFilePath((disc / "BDMV/PLAYLIST/00003.mpls").string());
  // The opening waits for a choice because the playlist has two clips. The number counts from 1,
  // and a true result means the choice was carried out.
  ASSERT_TRUE(opening_->ChoosePlaylist(1));
  EXPECT_TRUE(popups_.asked().empty());
  EXPECT_EQ(source_.openedFromMpls, 1);
  EXPECT_EQ(source_.joinPlaylist, 1);
  EXPECT_EQ(Main(ui::PANEL_SOURCE), (disc / "BDMV/STREAM/00000.m2ts").string());
  EXPECT_EQ(Main(ui::PANEL_PLAYLIST), "00003.mpls (0:00:05)");
  EXPECT_EQ(Main(ui::PANEL_CAPITOLS), "00:00:00.000\n00:00:02.002\n");
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(DiscOpeningTest, FolderWithoutBlurayStructure) {
  opening_->OpenBluRayFolderPath(base_.string() + "/no-such-disc");
  // The size is asserted before the first entry is read. A failed opening gives exactly one
  // message and leaves the source field empty.
  ASSERT_EQ(popups_.asked().size(), 1u);
  EXPECT_EQ(popups_.asked()[0].text, "Unable to read BD structure.");
  EXPECT_EQ(Main(ui::PANEL_SOURCE), "");
}

}  // namespace
}  // namespace korvindel::source
