// The road of a job, as a user of korvindel-cli walks it: a Blu-ray folder written by our
// tsMuxeR stand-in (a main title with chapters and AC3, a second title and a short extra) is
// opened and planned, added with the user's choices and worked off by `start` into an AVCHD
// BD5 folder by two-pass x264, a BD Remux folder and a Matroska file by CRF; that Matroska
// file is then opened and remuxed again. Outputs are read back with libbluray and ffprobe.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <libbluray/log_control.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/eac3to/disc_fixture.h"
#include "tests/support/test_support.h"
#include "tests/tsmuxer/tsmuxer_test_support.h"

namespace korvindel {
namespace {

namespace fs = std::filesystem;
using eac3to_test::FirstPlayItem;
using test_support::ReadBytes;
using test_support::WriteBytes;
using tsmuxer::testing::CommandResult;
using tsmuxer::testing::Quote;
using tsmuxer::testing::RunCommand;

// The lines of `text` from the one that starts with `from` up to (not including) the next
// line that starts with `to`.
std::string Section(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const size_t end = text.find("\n" + to, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class RoadTest : public ::testing::Test {
 protected:
  // Three one-title folders by the muxer (the main title: 3 s of 720p with AC3 and chapters
  // at 0, 1 and 2 s; a 2 s title; a 1 s extra), joined into one disc of three playlists.
  static void SetUpTestSuite() {
    root_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("road-e2e-" + std::to_string(getpid()));
    korvindel::test_support::MakeUserSandbox(root_);

    const fs::path media = root_ / "media";
    const char* lengths[] = {"3", "2", "1"};
    const char* sizes[] = {"1280x720", "320x180", "320x180"};
    for (int i = 0; i < 3; ++i) {
      const fs::path video = media / ("v" + std::to_string(i) + ".h264");
      const CommandResult made =
          RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + sizes[i] +
                     ":rate=24000/1001 -t " + lengths[i] +
                     " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -b:v 8M -x264-params "
                     "keyint=24:force-cfr=1 -f h264 " +
                     Quote(video.string()));
      ASSERT_EQ(made.exit_code, 0) << made.out;
      std::string meta = "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr";
      if (i == 0) meta += " --custom-chapters=00:00:00.000;00:00:01.000;00:00:02.000";
      meta += "\nV_MPEG4/ISO/AVC, \"" + video.string() + "\", fps=23.976\n";
      if (i == 0) {
        const fs::path audio = media / "a.ac3";
        const CommandResult sound = RunCommand(
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000"
            " -t 3 -ac 2 -c:a ac3 -b:a 192k " +
            Quote(audio.string()));
        ASSERT_EQ(sound.exit_code, 0) << sound.out;
        meta += "A_AC3, \"" + audio.string() + "\", lang=eng\n";
      }
      const fs::path meta_path = media / ("t" + std::to_string(i) + ".meta");
      tsmuxer::testing::WriteText(meta_path, meta);
      const CommandResult mux =
          RunCommand(Quote(tsmuxer::testing::TsMuxerPath()) + " " + Quote(meta_path.string()) +
                     " " + Quote((media / ("t" + std::to_string(i))).string()));
      ASSERT_EQ(mux.exit_code, 0) << mux.out;
    }
    disc_ = media / "ROAD_MOVIE";
    fs::copy(media / "t0", disc_, fs::copy_options::recursive);
    for (int i = 1; i < 3; ++i) {
      const std::string name = "0000" + std::to_string(i);
      const fs::path bdmv = media / ("t" + std::to_string(i)) / "BDMV";
      fs::copy_file(bdmv / "STREAM/00000.m2ts", disc_ / "BDMV/STREAM" / (name + ".m2ts"));
      fs::copy_file(bdmv / "CLIPINF/00000.clpi", disc_ / "BDMV/CLIPINF" / (name + ".clpi"));
      const auto model = ReadBytes(bdmv / "PLAYLIST/00000.mpls");
      WriteBytes(disc_ / "BDMV/PLAYLIST" / (name + ".mpls"),
                 eac3to_test::BuildMpls(model, {FirstPlayItem(model, name)}, {}));
    }
  }

  static void TearDownTestSuite() {
    if (std::getenv("KORVINDEL_KEEP_E2E") == nullptr) fs::remove_all(root_);
  }

  // korvindel-cli as built, its standard output and error apart.
  static CommandResult Cli(const std::string& args, std::string* err = nullptr) {
    const fs::path err_file = root_ / "cli.err";
    // (the braces keep the runner's own 2>&1 from undoing the redirection)
    CommandResult r =
        RunCommand("{ " + Quote(std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli") + " " +
                   args + " 2>" + Quote(err_file.string()) + "; }");
    const std::string text = test_support::ReadWhole(err_file);
    if (err != nullptr) *err = text;
    if (r.exit_code != 0) r.out += "\nstderr:\n" + text;
    return r;
  }

  // Works the queue off; every job must end Finished, and nothing may stay in the
  // temporary folder.
  // Start's exit code 0 says every job it ran finished.
  static void StartAndExpectFinished(std::string* output = nullptr) {
    const CommandResult r = Cli("start");
    if (output != nullptr) *output = r.out;
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const fs::path temp = root_ / "cache/Korvindel";
    if (fs::exists(temp)) {
      for (const auto& e : fs::directory_iterator(temp)) ADD_FAILURE() << "left: " << e.path();
    }
    const CommandResult queue = Cli("queue");
    EXPECT_EQ(queue.out.find("Pending"), std::string::npos) << queue.out;
  }

  static std::string Probe(const fs::path& file) {
    return RunCommand(
               "ffprobe -v error -count_frames -show_entries "
               "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
               Quote(file.string()))
        .out;
  }

  // The chapter marks (90 kHz) of the first title libbluray lists in a disc folder.
  static std::vector<uint64_t> DiscChapters(const fs::path& folder, uint64_t* duration) {
    std::vector<uint64_t> marks;
    bd_set_debug_mask(0);
    BLURAY* bd = bd_open(folder.c_str(), nullptr);
    if (bd == nullptr) return marks;
    if (bd_get_titles(bd, TITLES_ALL, 0) > 0) {
      if (BLURAY_TITLE_INFO* info = bd_get_title_info(bd, 0, 0)) {
        for (uint32_t i = 0; i < info->chapter_count; ++i) marks.push_back(info->chapters[i].start);
        *duration = info->duration;
        bd_free_title_info(info);
      }
    }
    bd_close(bd);
    return marks;
  }

  static std::string Out(const std::string& name) {
    return (root_ / "home/Korvindel" / name).string();
  }

  // The overall rate of a disc folder's clip, in kbps.
  static int ClipKbps(const fs::path& folder) {
    const CommandResult r =
        RunCommand("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 " +
                   Quote((folder / "BDMV/STREAM/00000.m2ts").string()));
    return std::atoi(r.out.c_str()) / 1000;
  }

  static std::string MkvChapters(const fs::path& file) {
    return RunCommand("mkvextract " + Quote(file.string()) + " chapters --simple -").out;
  }

  static fs::path root_;
  static fs::path disc_;
};

fs::path RoadTest::root_;
fs::path RoadTest::disc_;

TEST_F(RoadTest, OpenChoosesTheMainTitleAndPlansBothDiscSizes) {
  CommandResult r = Cli("open " + Quote(disc_.string()));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("Playlist Selection"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SOURCE: " + (disc_ / "BDMV/STREAM/00000.m2ts").string() + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PLAYLIST: 00000.mpls (0:00:03)\n"), std::string::npos) << r.out;
  EXPECT_EQ(
      Section(r.out, "S_VIDEO:", "S_AUDIO:"),
      "S_VIDEO:\n  * 4113 :  00:00:02  AVC  8000 Kbps  (1280x720p / 23.976 (24000/1 / 16:9)\n")
      << r.out;
  EXPECT_EQ(Section(r.out, "S_AUDIO:", "S_SUB:"),
            "S_AUDIO:\n  * 4352 :  English  AC-3  192 Kbps  (2 ch / 48.0 kHz / -31 dB)\n")
      << r.out;
  EXPECT_EQ(Section(r.out, "CAPITOLS:", "OUT:"),
            "CAPITOLS:\n  00:00:00.000\n  00:00:01.000\n  00:00:02.000\n")
      << r.out;
  EXPECT_NE(r.out.find("OUT: " + Out("ROAD MOVIE") + "\n"), std::string::npos) << r.out;
  // Three seconds fill no disc: the planned rate is far above the source's, so the plan is
  // to copy the video; BD-25 plans 25025314816 / 4700372992 times the BD5 rate.
  const std::string untouched =
      "INFO: Info: source bitrate (~8000 Kbps) < target bitrate. Not need to recode video :) "
      "[#0000FF]\n";
  EXPECT_NE(r.out.find("MEDIA: AVCHD BD5\nBITRATE: 12084277 (Video Bitrate)\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(untouched), std::string::npos) << r.out;

  r = Cli("open " + Quote(disc_.string()) + " --media BD-25");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("MEDIA: BD-25\nBITRATE: 64339325 (Video Bitrate)\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(untouched), std::string::npos) << r.out;

  // A rate typed below the source's, judged by the advanced options' Apply.
  r = Cli("open " + Quote(disc_.string()) + " --bitrate 2500 --x264 ''");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("BITRATE: 2500 (Video Bitrate)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("INFO: Info: It's necessary to recode the video at 2500 Kbps. "),
            std::string::npos)
      << r.out;
}

// The same disc with a joined playlist (clips 00001 then 00000) as its longest title: the
// selection panel is shown, and the main title is chosen in it.
TEST_F(RoadTest, JoinedLongestTitleAsksForThePlaylist) {
  const fs::path disc = root_ / "media/ROAD_JOINED";
  fs::copy(disc_, disc, fs::copy_options::recursive);
  const auto model = ReadBytes(disc / "BDMV/PLAYLIST/00000.mpls");
  const auto a = FirstPlayItem(ReadBytes(disc / "BDMV/PLAYLIST/00001.mpls"), "00001");
  const auto b = FirstPlayItem(model, "00000");
  WriteBytes(disc / "BDMV/PLAYLIST/00003.mpls",
             eac3to_test::BuildMpls(model, {a, b}, {{0, a.in_45k}, {1, b.in_45k}}));

  std::string err;
  CommandResult r = Cli("open " + Quote(disc.string()), &err);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Playlist Selection: This Blu-Ray seems to contain several versions of "
                       "the movie or multiangle\n"
                       "  1: 00003.mpls  (0:00:05)  [00001 + 00000]\n"
                       "  2: 00000.mpls  (0:00:03)  [00000]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(err.find("choose a playlist with --playlist N"), std::string::npos) << err;

  r = Cli("open " + Quote(disc.string()) + " --playlist 2");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("SOURCE: " + (disc / "BDMV/STREAM/00000.m2ts").string() + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PLAYLIST: 00000.mpls (0:00:03)\n"), std::string::npos) << r.out;
  EXPECT_EQ(Section(r.out, "CAPITOLS:", "OUT:"),
            "CAPITOLS:\n  00:00:00.000\n  00:00:01.000\n  00:00:02.000\n")
      << r.out;
}

// Three jobs from the disc in one run, then the Matroska output opened as a source and
// remuxed: every job Finished, every output readable, no temporary file left.
TEST_F(RoadTest, AddedJobsRunToEveryOutput) {
  const std::string disc = Quote(disc_.string());
  std::string err;
  CommandResult r =
      Cli("add " + disc + " --media 'AVCHD BD5' --bitrate 2500 --preset ultrafast" + " --x264 ''",
          &err);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("ADDED: slot 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(err, "");
  r = Cli("add " + disc + " --media 'BD Remux' --out " + Quote(Out("ROAD REMUX")));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("ADDED: slot 1\n"), std::string::npos) << r.out;
  r = Cli("add " + disc + " --media 'MKV crf' --preset ultrafast");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("ADDED: slot 2\n"), std::string::npos) << r.out;
  std::string steps;
  StartAndExpectFinished(&steps);
  for (const char* step :
       {"[STEP 1/3 - X264 PASS 1] Recode video using x264, 1st pass...",
        "[STEP 2/3 - X264 PASS 2] Recode video using x264, 2nd pass...",
        "[STEP 3/3 - TSMUXER] Muxing audio/video/subs and creating AVCHD folders structure...",
        "[STEP 1/1 - TSMUXER]", "[STEP 2/3 - X264 CRF]", "[STEP 3/3 - MKVMERGE]"}) {
    EXPECT_NE(steps.find(step), std::string::npos) << step << "\n" << steps;
  }

  // (a) The BD5 folder: a recoded 720p stream, the source's chapters as libbluray lists them.
  uint64_t duration = 0;
  std::vector<uint64_t> marks = DiscChapters(Out("ROAD MOVIE"), &duration);
  ASSERT_EQ(marks.size(), 3u) << Out("ROAD MOVIE");
  EXPECT_EQ(marks[0], 0u);
  EXPECT_NEAR(static_cast<double>(marks[1]), 90000.0, 3754.0);
  EXPECT_NEAR(static_cast<double>(marks[2]), 180000.0, 3754.0);
  EXPECT_NEAR(static_cast<double>(duration), 270270.0, 3754.0);
  // (ffprobe lists a transport stream's program and then its streams)
  EXPECT_NE(Probe(Out("ROAD MOVIE") + "/BDMV/STREAM/00000.m2ts").find("h264,1280,720,72\nac3,94\n"),
            std::string::npos);
  EXPECT_LT(ClipKbps(Out("ROAD MOVIE")), 3500);  // recoded at 2500 kbps from 8000
  // (b) The remux folder: the same title and chapters.
  marks = DiscChapters(Out("ROAD REMUX"), &duration);
  ASSERT_EQ(marks.size(), 3u) << Out("ROAD REMUX");
  EXPECT_NEAR(static_cast<double>(marks[2]), 180000.0, 3754.0);
  EXPECT_NEAR(static_cast<double>(duration), 270270.0, 3754.0);
  EXPECT_GT(ClipKbps(Out("ROAD REMUX")), 7000);  // the source's video, untouched
  // (c) The Matroska file by CRF: 72 frames of 720p and the AC3 track.
  // A Matroska output takes the title in its word-capitalised form.
  const fs::path mkv = Out("Road Movie.mkv");
  EXPECT_EQ(Probe(mkv), "h264,1280,720,72\nac3,94\n") << mkv;
  const std::string chapters = MkvChapters(mkv);
  EXPECT_NE(chapters.find("CHAPTER03=00:00:02.000"), std::string::npos) << chapters;

  // (d) That file opened as a source and remuxed.
  r = Cli("open " + Quote(mkv.string()) + " --media 'MKV Remux'");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("INFO: Info: Not recode the video. Only remux the untouched video :)"),
            std::string::npos)
      << r.out;
  r = Cli("add " + Quote(mkv.string()) + " --media 'MKV Remux' --out " +
          Quote(Out("ROAD AGAIN.mkv")));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  StartAndExpectFinished();
  EXPECT_EQ(Probe(Out("ROAD AGAIN.mkv")), "h264,1280,720,72\nac3,94\n");
  EXPECT_EQ(MkvChapters(Out("ROAD AGAIN.mkv")), chapters);
}

// A Blu-ray 3D title (right eye first) made into the "2D+3D" disc image: the dependent view
// is found in its own clip, extracted and muxed back beside the base view, and the image is
// a 3D disc that libbluray reads through its own UDF code.
TEST_F(RoadTest, StereoTitleBecomesAThreeDimensionalDiscImage) {
  const fs::path media = root_ / "media";
  const fs::path base = media / "left.h264";
  const CommandResult made = RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=24000/1001 -t 2 -pix_fmt "
      "yuv420p -c:v libx264 -preset ultrafast -b:v 2M -bsf:v h264_metadata=aud=insert "
      "-x264-params keyint=24:force-cfr=1 -f h264 " +
      Quote(base.string()));
  ASSERT_EQ(made.exit_code, 0) << made.out;
  const tsmuxer::testing::SyntheticMvc mvc =
      tsmuxer::testing::MakeSyntheticMvc(test_support::ReadWhole(base));
  ASSERT_EQ(mvc.pictures, 48);
  const fs::path dependent = media / "right.mvc";
  tsmuxer::testing::WriteText(dependent, mvc.dependent_only);
  const fs::path meta = media / "t3d.meta";
  tsmuxer::testing::WriteText(
      meta,
      "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --auto-chapters=5 "
      "--vbv-len=500 --right-eye\n"
      "V_MPEG4/ISO/MVC, \"" +
          dependent.string() +
          "\"\n"
          "V_MPEG4/ISO/AVC, \"" +
          base.string() +
          "\"\n"
          "A_AC3, \"" +
          (media / "a.ac3").string() + "\", lang=eng\n");
  const fs::path disc = media / "ROAD_3D";
  CommandResult r = RunCommand(Quote(tsmuxer::testing::TsMuxerPath()) + " " + Quote(meta.string()) +
                               " " + Quote(disc.string()));
  ASSERT_EQ(r.exit_code, 0) << r.out;

  const std::string source = Quote(disc.string());
  r = Cli("open " + source + " --mode3d mvc");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("AVC  right"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4114 :  00:00:01  MVC  left"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MEDIA: BD-25\n"), std::string::npos) << r.out;
  r = Cli("--answer yes add " + source + " --mode3d mvc");  // yes: a small picture will do
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::string steps;
  StartAndExpectFinished(&steps);
  EXPECT_NE(steps.find("[STEP 2/2 - TSMUXER] Muxing audio/video/subs and creating BLU-RAY .ISO "
                       "file..."),
            std::string::npos)
      << steps;

  const std::string iso = Out("ROAD 3D [2D+3D].ISO");
  bd_set_debug_mask(0);
  BLURAY* bd = bd_open(iso.c_str(), nullptr);
  ASSERT_NE(bd, nullptr) << iso;
  const BLURAY_DISC_INFO* disc_info = bd_get_disc_info(bd);
  ASSERT_NE(disc_info, nullptr);
  EXPECT_EQ(disc_info->content_exist_3D, 1);
  ASSERT_EQ(bd_get_titles(bd, TITLES_ALL, 0), 1u);
  BLURAY_TITLE_INFO* title = bd_get_title_info(bd, 0, 0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->mvc_base_view_r_flag, 1);
  EXPECT_NEAR(static_cast<double>(title->duration), 180180.0, 3754.0);
  bd_free_title_info(title);
  // Both views arrive whole: a picture starts every payload unit of its video PID.
  const auto pictures = [&](const char* clip, int pid) {
    void* data = nullptr;
    int64_t size = 0;
    int count = -1;
    if (bd_read_file(bd, clip, &data, &size) && size % 192 == 0) {
      count = 0;
      const auto* bytes = static_cast<const uint8_t*>(data);
      for (int64_t p = 0; p + 192 <= size; p += 192) {
        const uint8_t* packet = bytes + p + 4;
        if ((packet[1] & 0x40) && (((packet[1] & 0x1F) << 8) | packet[2]) == pid) ++count;
      }
    }
    free(data);
    return count;
  };
  EXPECT_EQ(pictures("BDMV/STREAM/00000.m2ts", 0x1011), 48);
  EXPECT_EQ(pictures("BDMV/STREAM/00001.m2ts", 0x1012), 48);
  bd_close(bd);
}

}  // namespace
}  // namespace korvindel
