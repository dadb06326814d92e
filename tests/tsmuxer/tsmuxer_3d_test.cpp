// 3D discs from the tsMuxeR stand-in: the dependent view in a clip of its own, both clips
// interleaved in the .ssif file, and the 3D parts of the playlist and clip information,
// judged by libbluray, ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/bluray/nav_files.h"
#include "tools/bluray/stereo_extensions.h"
#include "tsmuxer_test_support.h"

namespace korvindel::tsmuxer::testing {
namespace {

namespace fs = std::filesystem;

struct ClpiDeleter {
  void operator()(CLPI_CL* cl) const { bd_free_clpi(cl); }
};
using Clpi = std::unique_ptr<CLPI_CL, ClpiDeleter>;

Clpi ReadClpi(const fs::path& path) {
  return Clpi(bd_read_clpi(path.c_str()));
}

struct BlurayCloser {
  void operator()(BLURAY* bd) const { bd_close(bd); }
};

class ThreeDimensionalDiscTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = fs::path(KORVINDEL_TEST_BIN_DIR) / "tsmuxer-3d-media";
    fs::create_directories(media_);
    // 4 s at 25 fps with a GOP every 12 pictures, so the clips split into several extents.
    if (!fs::exists(media_ / "v.h264")) {
      RunCommand(
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 "
          "-pix_fmt yuv420p -c:v libx264 -preset veryfast -x264-params "
          "keyint=12:min-keyint=12:bframes=2:aud=1:force-cfr=1 -f h264 " +
          Quote((media_ / "v.h264").string()));
    }
    if (!fs::exists(media_ / "a.ac3")) {
      RunCommand(
          "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 "
          "-ac 2 -c:a ac3 -b:a 192k " +
          Quote((media_ / "a.ac3").string()));
    }
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = fs::path(KORVINDEL_TEST_BIN_DIR) / "tsmuxer-3d-work" / info->name();
    fs::remove_all(work_);
    fs::create_directories(work_);
    mvc_ = MakeSyntheticMvc(ReadText(media_ / "v.h264"));
    combined_ = work_ / "m.job_0.264";
    dependent_ = work_ / "m.mvc.h264";
    base_ = work_ / "m.avc.h264";
    WriteText(combined_, mvc_.combined);
    WriteText(dependent_, mvc_.dependent_only);
    WriteText(base_, mvc_.base_only);
    WriteText(work_ / "s.srt", "1\r\n00:00:00,500 --> 00:00:02,000\r\nHello\r\n");
  }

  // The two line forms the pipeline writes for an MVC disc: a combined stream with subTrack,
  // or the two views' files.
  std::vector<std::string> Metas(const std::string& options) const {
    const std::string head =
        "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --label=\"Movie\" --vbr "
        "--auto-chapters=5 --vbv-len=500" +
        options + "\n";
    const std::string rest = "A_AC3, \"" + (media_ / "a.ac3").string() +
                             "\", lang=eng\n"
                             "S_TEXT/UTF8, \"" +
                             (work_ / "s.srt").string() +
                             "\", font-name=\"Arial\", font-size=65, font-color=0x00ffffff, "
                             "bottom-offset=24, font-border=5, text-align=center, "
                             "video-width=1920, video-height=1080, fps=25, lang=eng\n";
    return {head + "V_MPEG4/ISO/MVC, \"" + combined_.string() + "\", subTrack=1\n" +
                "V_MPEG4/ISO/AVC, \"" + combined_.string() + "\", subTrack=2\n" + rest,
            head + "V_MPEG4/ISO/MVC, \"" + dependent_.string() + "\"\n" + "V_MPEG4/ISO/AVC, \"" +
                base_.string() + "\"\n" + rest};
  }

  CommandResult Mux(const std::string& meta, const fs::path& output) const {
    const fs::path meta_path = work_ / "job.meta";
    WriteText(meta_path, meta);
    return RunCommand(Quote(TsMuxerPath()) + " " + Quote(meta_path.string()) + " " +
                      Quote(output.string()));
  }

  static fs::path media_;
  fs::path work_;
  SyntheticMvc mvc_;
  fs::path combined_;
  fs::path dependent_;
  fs::path base_;
};

fs::path ThreeDimensionalDiscTest::media_;

// Start points as libbluray reads them: equal counts in both clips, ascending, the first 0,
// the last inside the clip.
void ExpectExtentStarts(const CLPI_CL& base, const CLPI_CL& dependent) {
  ASSERT_GT(base.extent_start.num_point, 1u) << "one GOP per second: several extents expected";
  ASSERT_EQ(base.extent_start.num_point, dependent.extent_start.num_point);
  for (const CLPI_CL* cl : {&base, &dependent}) {
    const CLPI_EXTENT_START& es = cl->extent_start;
    EXPECT_EQ(es.point[0], 0u);
    for (uint32_t i = 1; i < es.num_point; ++i) {
      EXPECT_LT(es.point[i - 1], es.point[i]);
      EXPECT_EQ(es.point[i] % 32, 0u) << "extents split at aligned units";
    }
    EXPECT_LT(es.point[es.num_point - 1], cl->clip.num_source_packets);
  }
}

// Cuts the clips back out of the interleaved file by libbluray's start points.
void ExpectSsifReassemblesClips(const fs::path& stream_dir, const CLPI_CL& base,
                                const CLPI_CL& dependent) {
  const std::string ssif = ReadText(stream_dir / "SSIF" / "00000.ssif");
  const std::string base_bytes = ReadText(stream_dir / "00000.m2ts");
  const std::string dependent_bytes = ReadText(stream_dir / "00001.m2ts");
  ASSERT_EQ(ssif.size(), base_bytes.size() + dependent_bytes.size());
  std::string base_again, dependent_again;
  size_t at = 0;
  const uint32_t n = base.extent_start.num_point;
  const auto extent = [&](const CLPI_CL& cl, uint32_t i) {
    const uint64_t end =
        i + 1 < n ? cl.extent_start.point[i + 1] : uint64_t{cl.clip.num_source_packets};
    const uint64_t bytes = (end - cl.extent_start.point[i]) * 192;
    EXPECT_EQ(bytes % 2048, 0u);
    std::string piece = ssif.substr(at, bytes);
    at += bytes;
    return piece;
  };
  for (uint32_t i = 0; i < n; ++i) {
    dependent_again += extent(dependent, i);  // the dependent view's extent comes first
    base_again += extent(base, i);
  }
  EXPECT_EQ(at, ssif.size());
  EXPECT_TRUE(base_again == base_bytes) << "base clip differs when cut out of the .ssif";
  EXPECT_TRUE(dependent_again == dependent_bytes) << "dependent clip differs";
}

TEST_F(ThreeDimensionalDiscTest, FolderFromEitherMetaFormIsAThreeDimensionalDisc) {
  std::vector<fs::path> folders;
  for (const std::string& meta : Metas(" --right-eye")) {
    const fs::path folder = work_ / ("disc" + std::to_string(folders.size()));
    folders.push_back(folder);
    const CommandResult run = Mux(meta, folder);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const fs::path stream = folder / "BDMV" / "STREAM";

    std::unique_ptr<BLURAY, BlurayCloser> bd(bd_open(folder.c_str(), nullptr));
    ASSERT_TRUE(bd);
    const BLURAY_DISC_INFO* disc = bd_get_disc_info(bd.get());
    ASSERT_NE(disc, nullptr);
    EXPECT_TRUE(disc->bluray_detected);
    EXPECT_EQ(disc->content_exist_3D, 1);
    EXPECT_EQ(disc->initial_output_mode_preference, 1);
    ASSERT_EQ(bd_get_titles(bd.get(), TITLES_ALL, 0), 1u);
    BLURAY_TITLE_INFO* title = bd_get_title_info(bd.get(), 0, 0);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->mvc_base_view_r_flag, 1);
    EXPECT_NEAR(static_cast<double>(title->duration) / 90000.0, 4.0, 0.1);
    ASSERT_EQ(title->clip_count, 1u);
    EXPECT_EQ(title->clips[0].video_stream_count, 1);  // the base view only; 3D is elsewhere
    EXPECT_EQ(title->clips[0].pg_stream_count, 1);
    bd_free_title_info(title);

    const Clpi base = ReadClpi(folder / "BDMV/CLIPINF/00000.clpi");
    const Clpi dependent = ReadClpi(folder / "BDMV/CLIPINF/00001.clpi");
    ASSERT_TRUE(base && dependent);
    ExpectExtentStarts(*base, *dependent);
    ExpectSsifReassemblesClips(stream, *base, *dependent);
    EXPECT_EQ(fs::file_size(stream / "00001.m2ts"), dependent->clip.num_source_packets * 192ull);
    // The view and its anchor pictures in the SS sections of both clips (coding type 0x20
    // appears nowhere else); the dependent clip's ordinary sections list nothing.
    for (const CLPI_CL* cl : {base.get(), dependent.get()}) {
      ASSERT_EQ(cl->program_ss.num_prog, 1);
      ASSERT_EQ(cl->program_ss.progs[0].num_streams, 1);
      EXPECT_EQ(cl->program_ss.progs[0].streams[0].pid, 0x1012);
      EXPECT_EQ(cl->program_ss.progs[0].streams[0].coding_type, 0x20);
      ASSERT_EQ(cl->cpi_ss.num_stream_pid, 1);
      EXPECT_EQ(cl->cpi_ss.entry[0].pid, 0x1012);
      // One anchor picture per GOP, the same count as the base view's I pictures.
      EXPECT_EQ(cl->cpi_ss.entry[0].num_ep_fine, base->cpi.entry[0].num_ep_fine);
    }
    ASSERT_EQ(dependent->program.num_prog, 1);
    EXPECT_EQ(dependent->program.progs[0].num_streams, 0);
    EXPECT_EQ(dependent->cpi.num_stream_pid, 0);
    EXPECT_EQ(dependent->clip.application_type, 8);
    EXPECT_EQ(base->cpi.entry[0].num_ep_fine, (mvc_.pictures + 11) / 12);
    for (const CLPI_PROG_STREAM* s = base->program.progs[0].streams;
         s != base->program.progs[0].streams + base->program.progs[0].num_streams; ++s) {
      EXPECT_NE(s->pid, 0x1012) << "the dependent view is not in the base clip";
    }

    // Each clip is a transport stream of its own: the base view plays at its rate and decodes
    // whole; the dependent clip carries PID 0x1012 (FFmpeg has no MVC decoder).
    const CommandResult frames = RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=r_frame_rate,nb_read_frames -of compact " +
        Quote((stream / "00000.m2ts").string()));
    EXPECT_NE(frames.out.find("r_frame_rate=25/1"), std::string::npos) << frames.out;
    EXPECT_NE(frames.out.find("nb_read_frames=" + std::to_string(mvc_.pictures)), std::string::npos)
        << frames.out;
    const CommandResult decode = RunCommand(
        "ffmpeg -v error -i " + Quote((stream / "00000.m2ts").string()) + " -map 0:v:0 -f null -");
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.out, "") << "the base view decodes without errors";
    const CommandResult ids = RunCommand("ffprobe -v quiet -show_entries stream=id -of compact " +
                                         Quote((stream / "00001.m2ts").string()));
    EXPECT_NE(ids.out.find("id=0x1012"), std::string::npos) << ids.out;
    EXPECT_EQ(ids.out.find("id=0x1011"), std::string::npos) << ids.out;
  }
  // Both forms carry the same views, so they give the same disc.
  for (const char* file : {"BDMV/PLAYLIST/00000.mpls", "BDMV/CLIPINF/00000.clpi",
                           "BDMV/CLIPINF/00001.clpi", "BDMV/STREAM/SSIF/00000.ssif"}) {
    EXPECT_TRUE(ReadText(folders[0] / file) == ReadText(folders[1] / file)) << file;
  }
}

// The eac3to stand-in finds the dependent view through the playlist's 3D extension, as it must
// on the discs it opens for a 3D job.
TEST_F(ThreeDimensionalDiscTest, Eac3toStandInListsBothViews) {
  const std::string eac3to = std::string(KORVINDEL_PROGRAM_DIR) + "/eac3to/eac3to";
  if (!fs::exists(eac3to)) GTEST_SKIP() << "no eac3to stand-in in this build";
  const fs::path folder = work_ / "disc";
  ASSERT_EQ(Mux(Metas(" --right-eye")[0], folder).exit_code, 0);
  const CommandResult listing =
      RunCommand(Quote(eac3to) + " " + Quote(folder.string()) + " " + Quote("1)"));
  EXPECT_NE(listing.out.find("h264/AVC  (right eye)"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("h264/MVC (left eye)"), std::string::npos) << listing.out;
}

// A frame rate given for the base view holds for the dependent view too: the views pair up
// picture by picture, so their GOP starts meet and the clips split into several extents.
TEST_F(ThreeDimensionalDiscTest, DependentViewTakesTheBaseViewsFrameRate) {
  std::string meta = Metas("")[1];
  meta.replace(meta.find("\"\nA_AC3"), 2, "\", fps=23.976\n");
  const fs::path folder = work_ / "disc";
  const CommandResult run = Mux(meta, folder);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("takes the base view's frame rate 23.976"), std::string::npos) << run.out;
  const Clpi base = ReadClpi(folder / "BDMV/CLIPINF/00000.clpi");
  const Clpi dependent = ReadClpi(folder / "BDMV/CLIPINF/00001.clpi");
  ASSERT_TRUE(base && dependent);
  ExpectExtentStarts(*base, *dependent);
}

// A 3D disc may carry 64 Mbit/s in both clips together: views of 36 and about 20 Mbit/s
// must still arrive before their decode times, in each clip.
TEST_F(ThreeDimensionalDiscTest, ViewsAboveTheTwoDimensionalRateStillArriveInTime) {
  const fs::path high = work_ / "high.h264";
  const CommandResult made = RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 6 -pix_fmt yuv420p "
      "-c:v libx264 -preset ultrafast -b:v 36M -minrate 36M -maxrate 36M -bufsize 18M "
      "-x264-params keyint=25:aud=1:force-cfr=1:nal-hrd=cbr -f h264 " +
      Quote(high.string()));
  ASSERT_EQ(made.exit_code, 0) << made.out;
  const SyntheticMvc mvc = MakeSyntheticMvc(ReadText(high));
  WriteText(dependent_, mvc.dependent_only);
  WriteText(base_, mvc.base_only);
  const fs::path folder = work_ / "disc";
  const CommandResult run =
      Mux("MUXOPT --no-pcr-on-video-pid --blu-ray --vbr --vbv-len=500\n"
          "V_MPEG4/ISO/MVC, \"" +
              dependent_.string() + "\"\nV_MPEG4/ISO/AVC, \"" + base_.string() + "\"\n",
          folder);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const struct {
    const char* clip;
    int pid;
  } clips[] = {{"00000.m2ts", 0x1011}, {"00001.m2ts", 0x1012}};
  for (const auto& c : clips) {
    const std::string bytes = ReadText(folder / "BDMV/STREAM" / c.clip);
    const ArrivalTiming timing =
        MeasureArrivalTiming(std::vector<uint8_t>(bytes.begin(), bytes.end()), {c.pid});
    ASSERT_TRUE(timing.has_pcr) << c.clip;
    EXPECT_EQ(timing.late, 0) << c.clip;
  }
}

TEST_F(ThreeDimensionalDiscTest, ViewsThatDoNotPairUpFailWithoutOutput) {
  // The dependent view one picture short.
  const std::string cut =
      mvc_.dependent_only.substr(0, mvc_.dependent_only.rfind(std::string("\0\0\0\1\x18", 5)));
  WriteText(dependent_, cut);
  const fs::path folder = work_ / "disc";
  const CommandResult run = Mux(Metas("")[1], folder);
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.out.find("dependent view has " + std::to_string(mvc_.pictures - 1)),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(folder));
}

// What libbluray's own UDF reader finds in an image.
std::string ReadFromDisc(BLURAY* bd, const char* path) {
  void* data = nullptr;
  int64_t size = 0;
  if (bd_read_file(bd, path, &data, &size) == 0) return "<unreadable>";
  std::string bytes(static_cast<const char*>(data), static_cast<size_t>(size));
  std::free(data);
  return bytes;
}

TEST_F(ThreeDimensionalDiscTest, ImageHoldsTheSameDiscWithTheClipsStoredOnce) {
  const std::string meta = Metas(" --right-eye")[0];
  const fs::path folder = work_ / "disc";
  const fs::path iso = work_ / "disc.iso";
  ASSERT_EQ(Mux(meta, folder).exit_code, 0);
  const CommandResult run = Mux(meta, iso);
  ASSERT_EQ(run.exit_code, 0) << run.out;

  std::unique_ptr<BLURAY, BlurayCloser> bd(bd_open(iso.c_str(), nullptr));
  ASSERT_TRUE(bd);
  const BLURAY_DISC_INFO* disc = bd_get_disc_info(bd.get());
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(disc->content_exist_3D, 1);
  ASSERT_EQ(bd_get_titles(bd.get(), TITLES_ALL, 0), 1u);
  BLURAY_TITLE_INFO* title = bd_get_title_info(bd.get(), 0, 0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->mvc_base_view_r_flag, 1);
  EXPECT_NEAR(static_cast<double>(title->duration) / 90000.0, 4.0, 0.1);
  bd_free_title_info(title);
  // The folder of the same job is checked in depth above; the image must hold the same bytes.
  for (const char* file : {"BDMV/index.bdmv", "BDMV/PLAYLIST/00000.mpls", "BDMV/CLIPINF/00000.clpi",
                           "BDMV/CLIPINF/00001.clpi", "BDMV/STREAM/00000.m2ts",
                           "BDMV/STREAM/00001.m2ts", "BDMV/STREAM/SSIF/00000.ssif"}) {
    EXPECT_TRUE(ReadFromDisc(bd.get(), file) == ReadText(folder / file)) << file;
  }
  // The clips' data is in the image once: the first aligned unit of each clip (its arrival
  // time stamps make it unique) occurs once in the image's bytes.
  const std::string image = ReadText(iso);
  for (const char* clip : {"BDMV/STREAM/00000.m2ts", "BDMV/STREAM/00001.m2ts"}) {
    const std::string unit = ReadText(folder / clip).substr(0, 6144);
    const size_t first = image.find(unit);
    ASSERT_NE(first, std::string::npos) << clip;
    EXPECT_EQ(image.find(unit, first + 1), std::string::npos) << clip << " stored twice";
  }
}

// The 33-bit time stamp of a PES header field or of the offset metadata (3 + 15 + 15 bits
// between marker bits).
int64_t PesTime(const uint8_t* b) {
  return (int64_t{(b[0] >> 1) & 7} << 30) | (int64_t{b[1]} << 22) | (int64_t{b[2] >> 1} << 15) |
         (int64_t{b[3]} << 7) | (b[4] >> 1);
}
int64_t MetadataTime(const uint8_t* b) {
  return (int64_t{b[0] & 7} << 30) | (int64_t{b[1] & 0x7F} << 23) | (int64_t{b[2]} << 15) |
         (int64_t{b[3] & 0x7F} << 8) | b[4];
}

TEST_F(ThreeDimensionalDiscTest, OffsetMetadataIsAnnouncedAndFollowsTheNewTimeLine) {
  mvc_ = MakeSyntheticMvc(ReadText(media_ / "v.h264"), 3);
  WriteText(dependent_, mvc_.dependent_only);
  std::string meta = Metas("")[1];
  meta.replace(meta.find("lang=eng\n", meta.find("S_TEXT")), 9, "3d-plane=1, lang=eng\n");
  const fs::path folder = work_ / "disc";
  const CommandResult run = Mux(meta, folder);
  ASSERT_EQ(run.exit_code, 0) << run.out;

  const std::string mpls = ReadText(folder / "BDMV/PLAYLIST/00000.mpls");
  const bluray::PlaylistStereo stereo = bluray::ParsePlaylistStereo(bluray::ParsePlaylist(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(mpls.data()), mpls.size())));
  ASSERT_EQ(stereo.stn_ss.size(), 1u);
  ASSERT_EQ(stereo.stn_ss[0].video.size(), 1u);
  EXPECT_EQ(stereo.stn_ss[0].video[0].number_of_offset_sequences, 3);
  ASSERT_EQ(stereo.stn_ss[0].pg.size(), 1u);
  EXPECT_EQ(stereo.stn_ss[0].pg[0].offset_sequence_id, 1);

  // Each unit's metadata time stamp is its decode time in the new stream, not the source's.
  const std::string ts = ReadText(folder / "BDMV/STREAM/00001.m2ts");
  std::vector<std::string> pes;
  for (size_t p = 0; p + 192 <= ts.size(); p += 192) {
    const auto* packet = reinterpret_cast<const uint8_t*>(ts.data() + p + 4);
    if ((((packet[1] & 0x1F) << 8) | packet[2]) != 0x1012) continue;
    size_t at = 4;
    if (packet[3] & 0x20) at += 1 + packet[4];
    if (packet[1] & 0x40) pes.emplace_back();
    if (!pes.empty() && at < 188)
      pes.back().append(reinterpret_cast<const char*>(packet + at), 188 - at);
  }
  int found = 0;
  for (const std::string& unit : pes) {
    const auto* b = reinterpret_cast<const uint8_t*>(unit.data());
    const int64_t dts = PesTime(b + 9 + ((b[7] & 0x40) ? 5 : 0));
    const size_t marker = unit.find("OFMD");
    if (marker == std::string::npos) continue;
    ++found;
    EXPECT_EQ(MetadataTime(b + marker + 5), dts);
    EXPECT_EQ(b[marker + 10] & 0x3F, 3);
  }
  EXPECT_EQ(found, (mvc_.pictures + 11) / 12);
}

}  // namespace
}  // namespace korvindel::tsmuxer::testing
