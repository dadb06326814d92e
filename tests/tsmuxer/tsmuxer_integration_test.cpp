// The tsMuxeR stand-in as the pipeline runs it, judged by tools that do not share its code:
// libbluray (bd_list_titles and the clip reader), ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "tools/tsmuxer/pgs_encoder.h"
#include "tsmuxer_test_support.h"

namespace korvindel::tsmuxer::testing {
namespace {

namespace fs = std::filesystem;

// Folder of optional sample inputs, v20.h264 and a20.ac3. Tests that need it check fs::exists
// first, then skip or leave out that comparison. Reference clips muxed from the same streams sit
// in sibling folders, bd20 and avchd20, reached through "/../".
const char* const kPeerStreams = KORVINDEL_SHARED_DIR "/peer-samples/streams";

// Shared fixture. The sources in media_ are built once and reused by the tests, while work_
// belongs to one test and holds its job.meta and outputs. Tests must treat media_ as read-only,
// since a changed source would affect other tests and later runs.
class TsMuxerTest : public ::testing::Test {
 protected:
  // Each source is generated only when its file is absent, so the folder is reused from run to
  // run. After changing an ffmpeg command here, delete the matching file in tsmuxer-media or the
  // old stream stays in use.
  static void SetUpTestSuite() {
    media_ = fs::path(KORVINDEL_TEST_BIN_DIR) / "tsmuxer-media";
    fs::create_directories(media_);
    // 3 s of 23.976 fps video with B-pyramid and no access unit delimiters, and two AC3s.
    const std::string video = (media_ / "v.h264").string();
    // 3 s at 24000/1001 gives 72 pictures, a number other tests rely on. With keyint=12 a key
    // frame comes at least every 12 pictures, so the EP map gets several entries to check.
    if (!fs::exists(video)) {
      RunCommand(
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=24000/1001 -t 3 "
          "-pix_fmt yuv420p -c:v libx264 -preset veryfast -x264-params "
          "keyint=12:min-keyint=12:bframes=3:b-pyramid=normal:force-cfr=1 -f h264 " +
          Quote(video));
    }
    const std::string video25 = (media_ / "v25.h264").string();
    // The counterpart with access unit delimiters (aud=1): 50 pictures at 25 fps. The MVC test and
    // the transport stream test use it, so both a 23.976 and a 25 fps source pass through the
    // muxer.
    if (!fs::exists(video25)) {
      RunCommand(
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 "
          "-pix_fmt yuv420p -c:v libx264 -preset veryfast -x264-params "
          "keyint=25:bframes=2:aud=1:force-cfr=1 -f h264 " +
          Quote(video25));
    }
    // At 192 kbit/s and 48 kHz an AC3 frame is 768 bytes and lasts 32 ms, so 3 s come to 94
    // frames. The damage tests compute their byte offsets from that 768; changing the bitrate
    // would move them off the frame starts.
    for (const char* name : {"a.ac3", "b.ac3"}) {
      const std::string audio = (media_ / name).string();
      if (!fs::exists(audio)) {
        RunCommand(
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 "
            "-ac 2 -c:a ac3 -b:a 192k " +
            Quote(audio));
      }
    }
  }

  // The folder is named after the running test and emptied before it starts. There is no TearDown,
  // so the output of the last run stays on disk and can be examined after a failure.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = fs::path(KORVINDEL_TEST_BIN_DIR) / "tsmuxer-work" / info->name();
    fs::remove_all(work_);
    fs::create_directories(work_);
  }

  // Writes the .meta and runs the tool; returns its result.
  CommandResult Mux(const std::string& meta, const fs::path& output, const std::string& env = "") {
    // The name job.meta is fixed: a second Mux call in a test overwrites the first list, and tests
    // that count directory entries include this file. `env` goes unquoted in front of the command,
    // so it must end with a space, as in "KORVINDEL_REPRODUCIBLE=1 ".
    const fs::path meta_path = work_ / "job.meta";
    WriteText(meta_path, meta);
    return RunCommand(env + Quote(TsMuxerPath()) + " " + Quote(meta_path.string()) + " " +
                      Quote(output.string()));
  }

  static std::string Media(const char* name) { return (media_ / name).string(); }

  static fs::path media_;
  fs::path work_;
};

fs::path TsMuxerTest::media_;

// Works on a disc folder and on an .iso alike. The exit code is dropped, so a failed run of the
// tool shows up as expected text missing from the listing.
std::string TitleListing(const fs::path& root) {
  return RunCommand("bd_list_titles -l " + Quote(root.string())).out;
}

// `entries` is passed to the shell unquoted, which lets a caller append further options; the MVC
// test adds -select_streams and -count_frames this way. The compact output has one line per
// section, with fields in ffprobe's own order rather than the requested one, and the search
// strings in the tests follow that order.
std::string Probe(const fs::path& file, const std::string& entries) {
  return RunCommand("ffprobe -v error -show_entries " + entries + " -of compact " +
                    Quote(file.string()))
      .out;
}

// (PTS, I_end_position_offset) of each EP map entry of the clip's first stream, as libbluray
// reads them.
std::vector<std::pair<uint32_t, int>> EpPointsOf(const fs::path& clpi) {
  // An unreadable clip file, or one whose EP map has no stream, yields an empty vector rather than
  // an error.
  std::vector<std::pair<uint32_t, int>> points;
  struct clpi_cl* clip = bd_read_clpi(clpi.c_str());
  if (clip == nullptr) return points;
  if (clip->cpi.num_stream_pid > 0) {
    const CLPI_EP_MAP_ENTRY& map = clip->cpi.entry[0];
    for (int i = 0; i < map.num_ep_fine; ++i) {
      // A coarse entry covers the fine entries from its ref_ep_fine_id up to the next coarse
      // entry's. The last coarse entry whose reference is not above i is therefore the right one:
      // with references 0 and 5, fine entry 4 belongs to coarse 0 and fine entry 5 to coarse 1.
      int coarse = 0;
      for (int k = 0; k < map.num_ep_coarse; ++k) {
        if (map.coarse[k].ref_ep_fine_id <= i) coarse = k;
      }
      const uint32_t pts = ((static_cast<uint32_t>(map.coarse[coarse].pts_ep) & ~1u) << 18) |
                           (static_cast<uint32_t>(map.fine[i].pts_ep) << 9);
      points.emplace_back(pts, map.fine[i].i_end_position_offset);
    }
  }
  // `map` refers to memory owned by `clip`, so the values are copied into `points` before the clip
  // is released here.
  bd_free_clpi(clip);
  return points;
}

TEST_F(TsMuxerTest, PeerSampleStreamsMakeBlurayAndAvchdFoldersLibblurayAccepts) {
  if (!fs::exists(kPeerStreams)) GTEST_SKIP() << "no peer samples on this machine";
  // The mode option decides the version in the playlist's first eight bytes: MPLS0200 for Blu-ray
  // and MPLS0100 for AVCHD.
  struct {
    const char* mode;
    const char* version;
  } cases[] = {{"--blu-ray", "MPLS0200"}, {"--avchd", "MPLS0100"}};
  for (const auto& c : cases) {
    // The mode string becomes part of the folder name (out--blu-ray, out--avchd), so the second
    // case cannot find files left by the first.
    const fs::path out = work_ / (std::string("out") + c.mode);
    const CommandResult run =
        Mux(std::string("MUXOPT --no-pcr-on-video-pid --new-audio-pes ") + c.mode +
                " --vbr --auto-chapters=5 --vbv-len=500\n"
                "V_MPEG4/ISO/AVC, \"" +
                kPeerStreams +
                "/v20.h264\", fps=23.976\n"
                "A_AC3, \"" +
                kPeerStreams + "/a20.ac3\", lang=eng\n",
            out);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("100.0% complete"), std::string::npos);
    const std::string listing = TitleListing(out);
    EXPECT_NE(listing.find("duration: 00:00:20"), std::string::npos) << listing;
    // The blank after the 1 is part of the search, so a count such as 12 does not match. A 20 s
    // clip is expected to have a single chapter even though --auto-chapters=5 is set.
    EXPECT_NE(listing.find("chapters:   1 "), std::string::npos) << listing;
    EXPECT_NE(listing.find("V:1 A:1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("AUD: eng"), std::string::npos) << listing;
    EXPECT_EQ(ReadText(out / "BDMV/PLAYLIST/00000.mpls").substr(0, 8), c.version);
    EXPECT_TRUE(fs::exists(out / "BDMV/BACKUP/CLIPINF/00000.clpi"));
    EXPECT_TRUE(fs::exists(out / "CERTIFICATE/BACKUP"));
    const fs::path m2ts = out / "BDMV/STREAM/00000.m2ts";
    // Clips are built from aligned units of 32 source packets, and 32 * 192 = 6144 bytes. A
    // remainder would mean that the last unit was not filled up.
    EXPECT_EQ(fs::file_size(m2ts) % 6144, 0u);
    const std::string streams = Probe(m2ts, "stream=codec_name,id,r_frame_rate,sample_rate");
    EXPECT_NE(streams.find("codec_name=h264|id=0x1011|r_frame_rate=24000/1001"), std::string::npos)
        << streams;
    EXPECT_NE(streams.find("codec_name=ac3|sample_rate=48000|id=0x1100"), std::string::npos)
        << streams;
    // The same I pictures at the same times, with the same end-position codes as the real
    // muxer wrote for these streams.
    const std::string peer_clpi = std::string(kPeerStreams) + "/../" +
                                  (c.mode == std::string("--avchd") ? "avchd20" : "bd20") +
                                  "/BDMV/CLIPINF/00000.clpi";
    // The comparison covers the number of entries, their order, the times and the end-position
    // codes. Packet numbers are left out of EpPointsOf, so the two muxers may place the same
    // pictures at different packets.
    EXPECT_EQ(EpPointsOf(out / "BDMV/CLIPINF/00000.clpi"), EpPointsOf(peer_clpi));
  }
}

// Stream readers take a clip's length from its PCR span: the clip must read as long as its
// streams last, not a frame short. The peer sample's 480 pictures read 20020 ms.
TEST_F(TsMuxerTest, ClipReadsAsLongAsItsStreams) {
  const fs::path out = work_ / "disc";
  const CommandResult run =
      Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --vbv-len=500\n"
          "V_MPEG4/ISO/AVC, \"" +
              Media("v.h264") + "\", fps=23.976\nA_AC3, \"" + Media("a.ac3") + "\", lang=eng\n",
          out);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string m2ts = (out / "BDMV/STREAM/00000.m2ts").string();
  // An empty duration is taken to mean that the library is absent. The skip comes after the mux
  // itself has been checked, so that part of the test runs on machines without it too.
  if (MediaInfoValue(m2ts, 0, "Duration").empty()) GTEST_SKIP() << "no libmediainfo";
  // 72 pictures of 1001/24000 s; the clip lasts as long as its longest stream, the 94 AC3
  // frames of 32 ms.
  EXPECT_EQ(MediaInfoValue(m2ts, 1, "FrameCount"), "72");
  // The index selects MediaInfo's stream kind: 0 is the file as a whole, 1 the video. Durations
  // are in milliseconds, 94 * 32 = 3008 and 72 * 1001 / 24 = 3003, and substr drops whatever
  // follows the first four digits, such as a fraction.
  EXPECT_EQ(MediaInfoValue(m2ts, 0, "Duration").substr(0, 4), "3008");
  EXPECT_EQ(MediaInfoValue(m2ts, 1, "Duration").substr(0, 4), "3003");
  if (fs::exists(kPeerStreams)) {
    // The second mux writes to the same folder. Clearing it first ensures that `m2ts`, whose path
    // does not change, names the new 20 s clip and not the one measured above.
    fs::remove_all(out);
    ASSERT_EQ(Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --vbv-len=500\n"
                  "V_MPEG4/ISO/AVC, \"" +
                      std::string(kPeerStreams) + "/v20.h264\", fps=23.976\nA_AC3, \"" +
                      kPeerStreams + "/a20.ac3\", lang=eng\n",
                  out)
                  .exit_code,
              0);
    const std::string peer = std::string(kPeerStreams) + "/../bd20/BDMV/STREAM/00000.m2ts";
    EXPECT_EQ(MediaInfoValue(m2ts, 0, "Duration"), MediaInfoValue(peer, 0, "Duration"));
    EXPECT_EQ(MediaInfoValue(m2ts, 1, "Duration"), MediaInfoValue(peer, 1, "Duration"));
  }
}

TEST_F(TsMuxerTest, ChaptersLanguagesAndRatesOfGeneratedStreams) {
  const fs::path out = work_ / "disc";
  const CommandResult run =
      Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr "
          "--custom-chapters=00:00:00.000;00:00:01.000;00:00:02.000 --vbv-len=500\n"
          "V_MPEG4/ISO/AVC, \"" +
              Media("v.h264") +
              "\", fps=23.976\n"
              "A_AC3, \"" +
              Media("a.ac3") +
              "\", lang=eng\n"
              "A_AC3, \"" +
              Media("b.ac3") + "\", timeshift=40ms, lang=GER\n",
          out);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string listing = TitleListing(out);
  EXPECT_NE(listing.find("chapters:   3 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("V:1 A:2"), std::string::npos) << listing;
  // The language of the second track was given as GER and must come out in lower case. The order
  // of the list follows the order of the track lines in the .meta.
  EXPECT_NE(listing.find("AUD: eng ger"), std::string::npos) << listing;
  EXPECT_NE(listing.find("duration: 00:00:03"), std::string::npos) << listing;

  const fs::path m2ts = out / "BDMV/STREAM/00000.m2ts";
  const std::string format = Probe(m2ts, "format=start_time");
  // The clip's time line starts at 600 s, not at zero. In 90 kHz ticks that is 600 * 90000 =
  // 54000000, the base of the start_pts values checked further down.
  EXPECT_NE(format.find("start_time=600.000000"), std::string::npos) << format;
  const std::string streams = Probe(m2ts, "stream=id,codec_name,r_frame_rate,sample_rate");
  EXPECT_NE(streams.find("h264|id=0x1011|r_frame_rate=24000/1001"), std::string::npos) << streams;
  EXPECT_NE(streams.find("ac3|sample_rate=48000|id=0x1101"), std::string::npos) << streams;
  const CommandResult decode =
      RunCommand("ffmpeg -v error -i " + Quote(m2ts.string()) + " -map 0 -f null -");
  EXPECT_EQ(decode.exit_code, 0);
  // The exit code alone is not enough: ffmpeg can report a damaged frame, carry on and still exit
  // with 0. With -v error the output holds nothing but such reports, so it must be empty.
  EXPECT_EQ(decode.out, "");
  // The shifted track starts 40 ms (3600 ticks) after the first one.
  const std::string starts = Probe(m2ts, "stream=id,start_pts");
  EXPECT_NE(starts.find("id=0x1100|start_pts=54000000"), std::string::npos) << starts;
  EXPECT_NE(starts.find("id=0x1101|start_pts=54003600"), std::string::npos) << starts;
}

// Reads the clip's EP map through libbluray and checks each entry against the stream bytes.
TEST_F(TsMuxerTest, EpMapPointsAtIntraPicturesAndPacketCountMatches) {
  const fs::path out = work_ / "disc";
  const CommandResult run =
      Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --auto-chapters=5 "
          "--vbv-len=500\n"
          "V_MPEG4/ISO/AVC, \"" +
              Media("v.h264") +
              "\", fps=23.976\n"
              "A_AC3, \"" +
              Media("a.ac3") + "\", lang=eng\n",
          out);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const fs::path m2ts = out / "BDMV/STREAM/00000.m2ts";
  struct clpi_cl* clip = bd_read_clpi((out / "BDMV/CLIPINF/00000.clpi").c_str());
  ASSERT_NE(clip, nullptr);
  // A source packet is 192 bytes: a 4-byte header in front of the 188-byte transport packet. The
  // count is widened to 64 bits before the multiplication so that the product cannot wrap.
  EXPECT_EQ(uint64_t{clip->clip.num_source_packets} * 192, fs::file_size(m2ts));
  ASSERT_EQ(clip->cpi.num_stream_pid, 1);
  const CLPI_EP_MAP_ENTRY& map = clip->cpi.entry[0];
  EXPECT_EQ(map.pid, 0x1011);

  std::vector<uint8_t> bytes(fs::file_size(m2ts));
  std::ifstream(m2ts, std::ios::binary)
      .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Declared outside the loop because the fine entries are visited in ascending order: the coarse
  // index moves forward and never has to be searched from the start again.
  int coarse = 0;
  for (int i = 0; i < map.num_ep_fine; ++i) {
    while (coarse + 1 < map.num_ep_coarse && map.coarse[coarse + 1].ref_ep_fine_id <= i) ++coarse;
    // The fine entry carries the low 17 bits of the packet number and the coarse entry supplies
    // the bits above them. The coarse entry's own low 17 bits are masked off first. With coarse
    // 0x20010 and fine 0x123 the result is 0x20000 + 0x123 = 0x20123.
    const uint32_t spn = (map.coarse[coarse].spn_ep & ~0x1FFFFu) + map.fine[i].spn_ep;
    // The whole packet must lie inside the file; the + 1 turns the strict comparison into "at most
    // the file size". It is an ASSERT because the lines below read through a pointer made from
    // spn.
    ASSERT_LT(uint64_t{spn} * 192 + 192, bytes.size() + 1);
    // The + 4 skips the source packet's extra header, so ts[0] is the sync byte of the transport
    // packet.
    const uint8_t* ts = bytes.data() + uint64_t{spn} * 192 + 4;
    EXPECT_EQ(ts[0], 0x47);
    // The PID is 13 bits long: the low five bits of byte 1 followed by byte 2. Bit 0x40 of byte 1,
    // tested next, marks a packet in which a new PES packet starts.
    EXPECT_EQ(((ts[1] & 0x1F) << 8) | ts[2], 0x1011) << "entry " << i;
    EXPECT_TRUE(ts[1] & 0x40) << "entry " << i << " does not start a PES packet";
    // The picture's first slice in this packet (or the next ones) is an IDR or I slice.
    std::vector<uint8_t> payload;
    // Looks at up to eight packets from the entry on, since parameter sets and other units may
    // come before the first slice. Packets of other PIDs are skipped but still use up the window,
    // and the size check ends it early near the end of the file.
    for (uint32_t k = spn; k < spn + 8 && uint64_t{k} * 192 < bytes.size(); ++k) {
      const uint8_t* p = bytes.data() + uint64_t{k} * 192 + 4;
      if ((((p[1] & 0x1F) << 8) | p[2]) != 0x1011) continue;
      const int afc = (p[3] >> 4) & 3;
      // The value 3 means that an adaptation field precedes the payload. Byte 4 gives its length,
      // not counting the length byte itself: a length of 7 puts the payload at 5 + 7 = 12. Without
      // the field the payload begins at byte 4.
      const size_t start = afc == 3 ? 5 + p[4] : 4;
      // An adaptation field can fill the packet to its end, leaving no payload to copy.
      if (start < 188) payload.insert(payload.end(), p + start, p + 188);
    }
    // Finds the first slice after the entry by its start code 00 00 01; the low five bits of the
    // next byte are the NAL unit type. Type 5 is an IDR slice and sets the flag, while type 1 ends
    // the search with the flag still false. Other units, such as parameter sets, are passed over.
    bool intra = false;
    for (size_t j = 0; j + 4 < payload.size(); ++j) {
      if (payload[j] == 0 && payload[j + 1] == 0 && payload[j + 2] == 1) {
        const int type = payload[j + 3] & 0x1F;
        if (type == 5) intra = true;
        if (type == 1 || type == 5) break;
      }
    }
    EXPECT_TRUE(intra) << "entry " << i << " at packet " << spn;
  }
  // Timing of the transport stream: every PES packet is completely in the decoder before its
  // decode time, and the rate never exceeds the 48 Mbit/s recording rate (188 bytes every 846
  // ticks of 27 MHz).
  const ArrivalTiming timing = MeasureArrivalTiming(bytes, {0x1011, 0x1100});
  ASSERT_TRUE(timing.has_pcr);
  EXPECT_EQ(timing.late, 0);
  // One packet is 188 * 8 = 1504 bits. At 48 Mbit/s that takes 31.33 microseconds, or 846 ticks of
  // the 27 MHz clock; a smaller gap between two packets would mean a higher rate.
  EXPECT_GE(timing.min_gap, 846);
  // And every key frame ffprobe sees has its entry.
  const std::string packets = Probe(m2ts, "packet=stream_index,flags");
  size_t key_frames = 0;
  // Stream 0 is the video. The index is part of the search text because audio packets carry the K
  // flag too and would inflate the count. Stepping `pos` by one after a hit keeps find from
  // returning the same place again.
  for (size_t pos = 0; (pos = packets.find("stream_index=0|flags=K", pos)) != std::string::npos;
       ++pos) {
    ++key_frames;
  }
  EXPECT_EQ(key_frames, static_cast<size_t>(map.num_ep_fine));
  bd_free_clpi(clip);
}

// A failed mux must leave neither a partial disc nor a temporary file, because a caller could take
// a partial folder for a finished one. The cases cover missing files, wrong codecs and bad
// options.
TEST_F(TsMuxerTest, FailuresExitNonZeroAndLeaveNoOutput) {
  const std::string video = Media("v.h264");
  const std::string audio = Media("a.ac3");
  struct {
    const char* name;
    std::string meta;
    const char* message;
  } cases[] = {
      {"missing input",
       "MUXOPT --blu-ray\nV_MPEG4/ISO/AVC, \"" + (work_ / "none.h264").string() + "\", fps=25\n",
       "can't open input file"},
      {"unknown codec", "MUXOPT --blu-ray\nV_FANCY, \"" + video + "\"\n", "unknown codec"},
      {"AC3 declared as video", "MUXOPT --blu-ray\nV_MPEG4/ISO/AVC, \"" + audio + "\"\n", "line 2"},
      {"video declared as AC3",
       "MUXOPT --blu-ray\nV_MPEG4/ISO/AVC, \"" + video + "\"\nA_AC3, \"" + video + "\"\n",
       "not AC3"},
      {"no stream", "MUXOPT --blu-ray\n", "names no stream"},
      {"track of a plain file",
       "MUXOPT --blu-ray\nV_MPEG4/ISO/AVC, \"" + video + "\", track=4113\n",
       "not a transport stream"},
      {"raw PCM without a header",
       "MUXOPT --blu-ray\nV_MPEG4/ISO/AVC, \"" + video + "\"\nA_LPCM, \"" + audio + "\"\n",
       "unsupported"},
      {"MVC without its base view",
       "MUXOPT --blu-ray\nV_MPEG4/ISO/MVC, \"" + video + "\", subTrack=1\n", "MVC"},
      {"bad chapters",
       "MUXOPT --blu-ray --custom-chapters=1:xx\nV_MPEG4/ISO/AVC, \"" + video + "\"\n", "chapter"},
  };
  for (const auto& c : cases) {
    // The same path serves all cases and is not cleared between them. That works because a case
    // passes only if it leaves nothing there.
    const fs::path out = work_ / "out";
    const CommandResult run = Mux(c.meta, out);
    EXPECT_NE(run.exit_code, 0) << c.name;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.name << ": " << run.out;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    // Nothing but the .meta is left beside the output.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(work_)) {
      ++entries;
      EXPECT_EQ(entry.path().filename(), "job.meta") << c.name;
    }
    EXPECT_EQ(entries, 1u) << c.name;
  }
}

// Damaged AC3 (300 flipped bytes, a few in frame headers) muxes as the real tool muxes it: the
// bad frames are dropped with a warning and the rest kept. A stream that never comes back
// fails the mux.
TEST_F(TsMuxerTest, DamagedAc3ResyncsAndOnlyALostStreamFails) {
  std::ifstream in(Media("a.ac3"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 20000u);
  // Works on a copy, as `bytes` is needed intact for the frame count and the second half of the
  // test. The flips start at offset 1536, where the third frame begins, and lie 231 bytes apart.
  // The 300th falls at 1536 + 299 * 231 = 70605, near the end of the roughly 72000-byte file.
  std::vector<char> damaged = bytes;
  // Every 768th byte from the third frame on, and the headers of frames 10 and 40.
  for (size_t i = 1536, n = 0; i < damaged.size() && n < 300; i += 231, ++n) damaged[i] ^= 0x5A;
  // Two different kinds of header damage. Byte 4 of a frame holds the sample rate and frame size
  // codes, so frame 10 keeps its sync word but gives a wrong size. Byte 0 is the first half of the
  // sync word, so frame 40 cannot be recognised at all.
  damaged[768 * 10 + 4] ^= 0xFF;
  damaged[768 * 40] ^= 0xFF;
  const fs::path damaged_path = work_ / "damaged.ac3";
  std::ofstream(damaged_path, std::ios::binary).write(damaged.data(), damaged.size());
  const std::string video = "V_MPEG4/ISO/AVC, \"" + Media("v.h264") + "\", fps=23.976\n";
  const fs::path out = work_ / "disc";
  CommandResult run = Mux(
      "MUXOPT --blu-ray\n" + video + "A_AC3, \"" + damaged_path.string() + "\", lang=eng\n", out);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Warning: lost AC3 sync at byte "), std::string::npos) << run.out;
  // ffprobe finds the audio in the clip, a little shorter than the undamaged stream's.
  const std::string frames =
      RunCommand(
          "ffprobe -v error -select_streams a:0 -count_packets -show_entries "
          "stream=nb_read_packets -of csv=p=0 " +
          Quote((out / "BDMV/STREAM/00000.m2ts").string()))
          .out;
  const long kept = std::atol(frames.c_str());
  // At 768 bytes a frame the file holds 94 frames. The limits allow between one and nine of them
  // to be lost. The flips hit far more frames than that, so damage inside a frame's data must not
  // cost the frame; a broken header may.
  const long whole = static_cast<long>(bytes.size() / 768);
  EXPECT_GT(kept, whole - 10) << frames;
  EXPECT_LT(kept, whole) << frames;

  // Two good frames, then more noise than any damage leaves: the stream is lost (from the
  // second frame, which no syncframe follows).
  std::vector<char> lost(bytes.begin(), bytes.begin() + 1536);
  // Adds 3 MiB of noise. The bytes come from a fixed formula and not a random source, so a run
  // that fails can be repeated with exactly the same input.
  for (size_t i = 0; i < (3u << 20); ++i)
    lost.push_back(static_cast<char>((i * 2654435761u) >> 13));
  const fs::path lost_path = work_ / "lost.ac3";
  std::ofstream(lost_path, std::ios::binary).write(lost.data(), lost.size());
  // The successful mux above left a disc here. It is removed so that the failing run starts from
  // the same empty state.
  fs::remove_all(out);
  run =
      Mux("MUXOPT --blu-ray\n" + video + "A_AC3, \"" + lost_path.string() + "\", lang=eng\n", out);
  EXPECT_NE(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("lost AC3 sync at byte 768; no syncframe in the remaining"),
            std::string::npos)
      << run.out;
}

TEST_F(TsMuxerTest, ReproducibleRunsWriteIdenticalBytes) {
  const std::string meta =
      "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --auto-chapters=5 "
      "--vbv-len=500\n"
      "V_MPEG4/ISO/AVC, \"" +
      Media("v.h264") +
      "\", fps=23.976\n"
      "A_AC3, \"" +
      Media("a.ac3") + "\", lang=eng\n";
  ASSERT_EQ(Mux(meta, work_ / "one", "KORVINDEL_REPRODUCIBLE=1 ").exit_code, 0);
  // The second output is named with a trailing slash, as a folder path may be.
  ASSERT_EQ(Mux(meta, work_ / "two/", "KORVINDEL_REPRODUCIBLE=1 ").exit_code, 0);
  // The count checked after the loop keeps the test from passing on an empty or incomplete folder,
  // where the comparisons would have little or nothing to compare. Adjust it when the tool starts
  // to write more or fewer files.
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(work_ / "one")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path other = work_ / "two" / fs::relative(entry.path(), work_ / "one");
    EXPECT_EQ(ReadText(entry.path()), ReadText(other)) << entry.path();
  }
  EXPECT_EQ(files, 9u);
}

// The .iso ending of the output path is what asks for an image; the options are those of a folder
// mux. Both runs set KORVINDEL_REPRODUCIBLE, as they do in the folder test, since the images are
// compared byte for byte.
TEST_F(TsMuxerTest, IsoImageIsReproducibleAndLabelled) {
  const std::string meta =
      "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --label=\"My Movie\" --vbr "
      "--custom-chapters=00:00:00.000;00:00:01.500 --vbv-len=500 --right-eye\n"
      "V_MPEG4/ISO/AVC, \"" +
      Media("v.h264") +
      "\", fps=23.976\n"
      "A_AC3, \"" +
      Media("a.ac3") + "\", lang=eng\n";
  const fs::path one = work_ / "one.iso";
  const fs::path two = work_ / "two.iso";
  CommandResult run = Mux(meta, one, "KORVINDEL_REPRODUCIBLE=1 ");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ASSERT_EQ(Mux(meta, two, "KORVINDEL_REPRODUCIBLE=1 ").exit_code, 0);
  EXPECT_EQ(ReadText(one), ReadText(two));
  const std::string listing = TitleListing(one);
  EXPECT_NE(listing.find("chapters:   2 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("V:1 A:1"), std::string::npos) << listing;
  const std::string info = RunCommand("bd_info " + Quote(one.string())).out;
  // The label contains a blank and is quoted inside the MUXOPT line. Finding it complete in the
  // volume identifier shows that the option parser kept the quoted text together.
  EXPECT_NE(info.find("Volume Identifier   : My Movie"), std::string::npos) << info;
  // Only the two images are left: no temporary tree beside them.
  size_t entries = 0;
  // The expected three entries are one.iso, two.iso and the job.meta that Mux writes into the same
  // folder.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work_)) ++entries;
  EXPECT_EQ(entries, 3u);
}

// Each audio format the pipeline hands over, muxed beside the video; FFmpeg must decode it.
TEST_F(TsMuxerTest, AudioFormatsMuxAndDecode) {
  // Encodes a 2 s tone with the given codec arguments and returns the path as a string, ready for
  // a .meta line. The files go into work_ rather than media_, so they are made afresh on each run.
  const auto make = [&](const char* name, const std::string& args) {
    const fs::path path = work_ / name;
    RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=300:sample_rate=48000 -t 2 " + args +
               " " + Quote(path.string()));
    return path.string();
  };
  const std::string dts = make("a.dts", "-ac 6 -strict -2 -c:a dca -b:a 768k");
  const std::string eac3 = make("a.eac3", "-ac 6 -c:a eac3 -b:a 384k");
  const std::string ac3 = make("a.ac3", "-ac 2 -c:a ac3 -b:a 192k");
  // FFmpeg counts its TrueHD and DTS encoders as experimental and refuses to use them without
  // -strict -2.
  const std::string thd = make("a.thd", "-ac 2 -strict -2 -c:a truehd -f truehd");
  // Each channel at its own level: a channel put in the wrong place on the disc shows.
  const std::string wav = make(
      "a.wav",
      "-af 'pan=5.1|c0=0.1*c0|c1=0.2*c0|c2=0.3*c0|c3=0.4*c0|c4=0.5*c0|c5=0.6*c0' -c:a pcm_s24le");
  // The 768 is the size of one AC3 frame at the 192 kbit/s used above. If the bitrate of a.ac3
  // changes, this number has to change with it.
  const std::string both = InterleaveTrueHdWithAc3(ReadText(thd), ReadText(ac3), 768);
  const fs::path thd_ac3 = work_ / "a.thd+ac3";
  WriteText(thd_ac3, both);
  // The file that mixes TrueHD and AC3 appears twice. A plain A_AC3 line must yield both codecs,
  // in the order "truehd ac3"; with down-to-ac3 the same file must yield the AC3 alone.
  struct {
    const char* line;
    std::string path;
    const char* codecs;  // what ffprobe lists for the audio PID
  } cases[] = {
      {"A_DTS", dts, "dts"},
      {"A_AC3", eac3, "eac3"},
      {"A_AC3", thd_ac3.string(), "truehd ac3"},
      {"A_AC3, down-to-ac3", thd_ac3.string(), "ac3"},
      {"A_LPCM", wav, "pcm_bluray"},
  };
  for (const auto& c : cases) {
    const fs::path out = work_ / "out";
    fs::remove_all(out);
    // The path has to come straight after the codec name and before the options, so it cannot
    // simply be appended. A comma in the table entry marks the one case with an option, which is
    // written out in full: A_AC3, then the quoted path, then down-to-ac3.
    const std::string line = std::string(c.line).find(',') == std::string::npos
                                 ? std::string(c.line) + ", \"" + c.path + "\""
                                 : "A_AC3, \"" + c.path + "\", down-to-ac3";
    const CommandResult run =
        Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr "
            "--auto-chapters=5 --vbv-len=500\n"
            "V_MPEG4/ISO/AVC, \"" +
                Media("v.h264") + "\", fps=23.976\n" + line + ", lang=spa\n",
            out);
    ASSERT_EQ(run.exit_code, 0) << c.codecs << ": " << run.out;
    const fs::path m2ts = out / "BDMV/STREAM/00000.m2ts";
    // ffprobe lists the streams twice (program and stream sections); key them by index.
    std::map<int, std::string> by_index;
    std::istringstream lines(Probe(m2ts, "stream=index,codec_name"));
    for (std::string l; std::getline(lines, l);) {
      const size_t i = l.find("index="), n = l.find("codec_name=");
      if (i == std::string::npos || n == std::string::npos) continue;
      // The offsets 6 and 11 are the lengths of "index=" and "codec_name=". When the name is the
      // last field, find returns npos, the length becomes very large and substr stops at the end
      // of the line. Repeated lines for one stream overwrite the same map entry.
      by_index[std::stoi(l.substr(i + 6))] = l.substr(n + 11, l.find('|', n) - n - 11);
    }
    std::string codecs;
    // The map is ordered by stream index, so the names are joined in the order of the streams in
    // the clip. The video is left out because it is the same in all cases.
    for (const auto& [index, name] : by_index) {
      if (name != "h264") codecs += (codecs.empty() ? "" : " ") + name;
    }
    EXPECT_EQ(codecs, c.codecs);
    const CommandResult decode =
        RunCommand("ffmpeg -v error -i " + Quote(m2ts.string()) + " -map 0:v -map 0:a:0 -f null -");
    EXPECT_EQ(decode.out, "") << c.codecs;
    EXPECT_NE(TitleListing(out).find("AUD: spa"), std::string::npos) << c.codecs;
    if (c.path == wav) {
      // LPCM is lossless: the same samples come back out.
      const auto md5 = [](const std::string& input, const char* map) {
        return RunCommand("ffmpeg -v error -i " + Quote(input) + " -map " + map +
                          " -c:a pcm_s24le -f md5 -")
            .out;
      };
      // Both sides are converted to the same 24-bit format before hashing, so the disc's own
      // sample layout does not matter. As the six channels have different levels, two swapped
      // channels would change the hash.
      EXPECT_EQ(md5(wav, "0:a"), md5(m2ts.string(), "0:a"));
    }
  }
}

// The pipeline's font line: an SRT rendered to PGS that FFmpeg decodes caption by caption.
TEST_F(TsMuxerTest, TextSubtitlesBecomePgsCaptions) {
  // The cues exercise the text reader: a byte order mark before the first number, CRLF line ends,
  // an italic tag, a cue with two rows and a letter outside ASCII in UTF-8. The second cue begins
  // exactly when the first ends.
  const fs::path srt = work_ / "s.srt";
  WriteText(srt,
            "\xEF\xBB\xBF"
            "1\r\n00:00:00,500 --> 00:00:01,200\r\nHello <i>world</i>\r\n\r\n"
            "2\r\n00:00:01,200 --> 00:00:02,000\r\nSecond\r\ntwo rows\r\n\r\n"
            "3\r\n00:00:02,300 --> 00:00:02,900\r\n\xC3\x9Cmlaut\r\n");
  const fs::path out = work_ / "disc";
  const CommandResult run =
      Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr --auto-chapters=5 "
          "--vbv-len=500\n"
          "V_MPEG4/ISO/AVC, \"" +
              Media("v.h264") +
              "\", fps=23.976\n"
              "S_TEXT/UTF8, \"" +
              srt.string() +
              "\", font-name=\"Arial\", font-size=65, "
              "font-color=0x00ffffff, bottom-offset=24, font-border=5, text-align=center, "
              "video-width=1920, video-height=1080, fps=23.976, lang=fre\n",
          out);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out.find("[ass]"), std::string::npos) << run.out;
  EXPECT_NE(TitleListing(out).find("PG : fre"), std::string::npos);
  // Three captions, the second replacing the first at once, and two clears.
  const std::string frames =
      RunCommand(
          "ffprobe -v error -select_streams s -show_frames -show_entries subtitle=pts,num_rects "
          "-of compact " +
          Quote((out / "BDMV/STREAM/00000.m2ts").string()))
          .out;
  // Times are in microseconds from the clip's 600 s start, so the cue at 0.5 s reads 600500000.
  // Lines with num_rects=0 clear the screen. There is none at 601200000, because the second
  // caption takes over from the first there, while the gaps after 2.0 s and 2.9 s need one.
  EXPECT_EQ(frames,
            "subtitle|pts=600500000|num_rects=1\n"
            "subtitle|pts=601200000|num_rects=1\n"
            "subtitle|pts=602000000|num_rects=0\n"
            "subtitle|pts=602300000|num_rects=1\n"
            "subtitle|pts=602900000|num_rects=0\n");
}

// Covers two ways to pass the views: one combined file named on both lines and told apart by
// subTrack, or a file with the dependent view alone next to the ordinary AVC stream. Both must
// give the same two clips.
TEST_F(TsMuxerTest, MvcLinesOfTheThreeDimensionalDiscAreAccepted) {
  const SyntheticMvc mvc = MakeSyntheticMvc(ReadText(Media("v25.h264")));
  ASSERT_GT(mvc.pictures, 10);
  const fs::path combined = work_ / "m.job_0.264";
  const fs::path dependent = work_ / "m.mvc.h264";
  WriteText(combined, mvc.combined);
  WriteText(dependent, mvc.dependent_only);
  const std::string head =
      "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --label=\"Movie\" --vbr "
      "--auto-chapters=5 --vbv-len=500 --right-eye\n";
  const std::string audio = "A_AC3, \"" + Media("a.ac3") + "\", lang=eng\n";
  const std::string metas[] = {
      head + "V_MPEG4/ISO/MVC, \"" + combined.string() + "\", subTrack=1\n" +
          "V_MPEG4/ISO/AVC, \"" + combined.string() + "\", subTrack=2\n" + audio,
      head + "V_MPEG4/ISO/MVC, \"" + dependent.string() + "\"\n" + "V_MPEG4/ISO/AVC, \"" +
          Media("v25.h264") + "\"\n" + audio,
  };
  // Units that start in each clip, by PID: the base view in 00000, the dependent view in its
  // own clip 00001.
  const auto starts = [](const fs::path& m2ts) {
    // Counts the packets with the payload unit start bit for each PID, in steps of one 192-byte
    // source packet. The clip is expected to hold one such start per picture of a view, so the
    // counts can be compared with mvc.pictures.
    const std::string ts = ReadText(m2ts);
    std::map<int, int> count;
    for (size_t p = 0; p + 192 <= ts.size(); p += 192) {
      const auto* packet = reinterpret_cast<const uint8_t*>(ts.data() + p + 4);
      if (packet[1] & 0x40) ++count[((packet[1] & 0x1F) << 8) | packet[2]];
    }
    return count;
  };
  for (const std::string& meta : metas) {
    const fs::path folder = work_ / "folder";
    fs::remove_all(folder);
    const CommandResult run = Mux(meta, folder);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const std::string listing = TitleListing(folder);
    EXPECT_NE(listing.find("V:1 A:1"), std::string::npos) << listing;
    // The maps are not const because operator[] is used to read them. A PID that never occurs is
    // inserted with a count of 0, which is just what the checks for the absent view expect.
    std::map<int, int> in_base = starts(folder / "BDMV/STREAM/00000.m2ts");
    std::map<int, int> in_dependent = starts(folder / "BDMV/STREAM/00001.m2ts");
    EXPECT_EQ(in_base[0x1011], mvc.pictures);
    EXPECT_EQ(in_base[0x1012], 0);
    EXPECT_EQ(in_dependent[0x1012], mvc.pictures);
    EXPECT_EQ(in_dependent[0x1011], 0);
    // FFmpeg has no MVC decoder (it complains while probing PID 0x1012); the base view must
    // decode whole.
    const std::string frames = Probe(folder / "BDMV/STREAM/00000.m2ts",
                                     "stream=nb_read_frames -select_streams v:0 -count_frames");
    EXPECT_NE(frames.find("nb_read_frames=" + std::to_string(mvc.pictures)), std::string::npos)
        << frames;
  }
}

// VC-1 advanced profile framing with made-up picture data (no VC-1 encoder exists here): the
// headers and picture types are real, so the time stamps and the EP map can be checked.
std::string MakeSyntheticVc1(int gops, int* intra_pictures) {
  // Each group consists of a sequence header, an entry point header and 13 pictures; one
  // end-of-sequence code closes the stream. Header fields are collected in `bits` and reach `out`
  // through flush, so each put sequence needs a flush before the next start code is added.
  std::string out;
  std::vector<bool> bits;
  // Appends the low `count` bits of value, highest bit first: put(6, 3) adds 1, 1, 0.
  const auto put = [&](uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  const auto flush = [&]() {
    bits.push_back(true);  // stop bit, then zeros to the byte
    while (bits.size() % 8) bits.push_back(false);
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; ++b) byte = static_cast<uint8_t>((byte << 1) | bits[i + b]);
      out += static_cast<char>(byte);
    }
    bits.clear();
  };
  *intra_pictures = 0;
  for (int g = 0; g < gops; ++g) {
    out += std::string("\0\0\1\x0F", 4);
    // Profile 3 (advanced), level 2 and colour format 1 (4:2:0), then the quantised rate fields
    // and the post-processing flag, all zero. The field widths are set by the standard, so one
    // wrong width would shift everything that follows.
    put(3, 2), put(2, 3), put(1, 2), put(0, 3), put(0, 5), put(0, 1);
    // The coded size is stored halved and minus one: 640 becomes 319 and 360 becomes 179. The
    // display size in the extension below is stored only minus one, as 639 and 359.
    put(640 / 2 - 1, 12), put(360 / 2 - 1, 12);
    put(0, 1), put(0, 1), put(0, 1), put(0, 1), put(1, 1), put(0, 1);  // pulldown .. psf
    put(1, 1), put(639, 14), put(359, 14), put(0, 1);                  // display extension
    // A frame rate follows (1), given as numerator and denominator codes (0): code 1 stands for
    // 24000 and code 2 for 1001. The track line in the .meta names no fps, so this is where the
    // muxer has to find the rate.
    put(1, 1), put(0, 1), put(1, 8), put(2, 4);                        // 24000/1001
    put(0, 1), put(0, 1);                                              // colour, HRD
    flush();
    out += std::string("\0\0\1\x0E\x40\x00\x00", 7);
    // Decode order I P B B P B B P B B P B B: display I B B P ...
    const char* types = "IPBBPBBPBBPBB";
    for (const char* t = types; *t; ++t) {
      out += std::string("\0\0\1\x0D", 4);
      // Picture types are variable-length codes: 110 for I, 0 for P and 10 for B. This is the part
      // of the picture data that must be genuine, as time stamps and EP entries depend on it.
      if (*t == 'I') put(6, 3), ++*intra_pictures;
      if (*t == 'P') put(0, 1);
      if (*t == 'B') put(2, 2);
      // Filler, as is the 300-byte run below. The value 0x55 contains no zero byte, so it cannot
      // be mistaken for a start code.
      put(0x55, 8);
      flush();
      out += std::string(300, '\x55');
    }
  }
  out += std::string("\0\0\1\x0A", 4);
  return out;
}

TEST_F(TsMuxerTest, Vc1PicturesGetDisplayOrderTimesAndEpEntries) {
  int intra = 0;
  const fs::path vc1 = work_ / "v.vc1";
  WriteText(vc1, MakeSyntheticVc1(4, &intra));
  const fs::path out = work_ / "disc";
  const CommandResult run =
      Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr "
          "--auto-chapters=5 --vbv-len=500\n"
          "V_MS/VFW/WVC1, \"" +
              vc1.string() + "\"\n",
          out);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const fs::path m2ts = out / "BDMV/STREAM/00000.m2ts";
  const std::string streams = Probe(m2ts, "stream=codec_name,width,r_frame_rate");
  EXPECT_NE(streams.find("codec_name=vc1|width=640|r_frame_rate=24000/1001"), std::string::npos)
      << streams;
  struct clpi_cl* clip = bd_read_clpi((out / "BDMV/CLIPINF/00000.clpi").c_str());
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->cpi.entry[0].num_ep_fine, intra);
  bd_free_clpi(clip);
  // Presentation times in display order are one frame apart with no gap or repeat, and every
  // picture is decoded before it is shown.
  std::vector<long long> pts;
  std::istringstream lines(Probe(m2ts, "packet=pts,dts,size"));
  for (std::string l; std::getline(lines, l);) {
    long long p = 0, d = 0, size = 0;
    // FFmpeg's parser hands the 4-byte end-of-sequence code out as a packet of its own.
    if (std::sscanf(l.c_str(), "packet|pts=%lld|dts=%lld|size=%lld", &p, &d, &size) == 3 &&
        size > 4) {
      EXPECT_LE(d, p);
      pts.push_back(p);
    }
  }
  // Four groups of 13 pictures make 52 packets. The check comes before the sort because
  // pts.front() needs a non-empty vector. Packets arrive in decode order, and sorting them by
  // presentation time gives the display order.
  ASSERT_EQ(pts.size(), 4u * 13u);
  std::sort(pts.begin(), pts.end());
  EXPECT_EQ(pts.front(), 54000000);
  for (size_t i = 1; i < pts.size(); ++i) {
    // One frame lasts 90000 * 1001 / 24000 = 3753.75 ticks. Rounded time stamps are therefore 3753
    // or 3754 apart, which the tolerance of 1 allows.
    EXPECT_NEAR(pts[i] - pts[i - 1], 3754, 1) << i;
  }
}

// The first mux serves only as the source; the second picks its streams by PID. track= accepts
// decimal and hexadecimal: 4113 is 0x1011, the video, and 0x1100 is the first audio track.
TEST_F(TsMuxerTest, TracksTakenFromATransportStream) {
  const fs::path first = work_ / "first";
  ASSERT_EQ(Mux("MUXOPT --blu-ray\n"
                "V_MPEG4/ISO/AVC, \"" +
                    Media("v25.h264") +
                    "\"\n"
                    "A_AC3, \"" +
                    Media("a.ac3") + "\", lang=fre\n",
                first)
                .exit_code,
            0);
  const std::string source = (first / "BDMV/STREAM/00000.m2ts").string();
  const fs::path second = work_ / "second";
  const CommandResult run =
      Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr "
          "--auto-chapters=5 --vbv-len=500\n"
          "V_MPEG4/ISO/AVC, \"" +
              source +
              "\", track=4113, fps=25\n"
              "A_AC3, \"" +
              source + "\", track=0x1100, lang=fre\n",
          second);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string listing = TitleListing(second);
  EXPECT_NE(listing.find("V:1 A:1"), std::string::npos) << listing;
  EXPECT_NE(listing.find("AUD: fre"), std::string::npos) << listing;
  const std::string streams =
      Probe(second / "BDMV/STREAM/00000.m2ts", "stream=codec_name,r_frame_rate");
  EXPECT_NE(streams.find("h264|r_frame_rate=25/1"), std::string::npos) << streams;
  EXPECT_NE(streams.find("ac3"), std::string::npos) << streams;
}

// Two captions written as a .sup, muxed, then taken from the muxed clip again with track=.
TEST_F(TsMuxerTest, PgsSubtitlesFromSupAndFromTransportStream) {
  PgsEncoder encoder(1920, 1080);
  std::vector<uint8_t> sup;
  PgsBitmap bitmap;
  bitmap.x = 800;
  bitmap.y = 900;
  bitmap.width = 200;
  bitmap.height = 40;
  // Index 0 is fully transparent, 1 is opaque white and 2 opaque black. The loop below leaves a
  // border of index 0, 10 columns and 5 rows wide, and fills the inside with stripes 10 columns
  // wide, starting with white at x = 10.
  bitmap.palette = {{0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 255}};
  bitmap.indices.assign(200 * 40, 0);
  for (int y = 5; y < 35; ++y) {
    for (int x = 10; x < 190; ++x) bitmap.indices[y * 200 + x] = (x / 10) % 2 ? 1 : 2;
  }
  // In 90 kHz ticks the captions run from 0.5 to 1.5 s and from 2.0 to 2.5 s. Both lie inside the
  // 3 s video, with a gap between them.
  encoder.AddCaption(bitmap, 45000, 135000, &sup);
  encoder.AddCaption(bitmap, 180000, 225000, &sup);
  const fs::path sup_path = work_ / "s.sup";
  WriteText(sup_path, std::string(sup.begin(), sup.end()));

  const fs::path first = work_ / "first";
  CommandResult run =
      Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr "
          "--auto-chapters=5 --vbv-len=500\n"
          "V_MPEG4/ISO/AVC, \"" +
              Media("v.h264") +
              "\", fps=23.976\n"
              "A_AC3, \"" +
              Media("a.ac3") +
              "\", lang=eng\n"
              "S_HDMV/PGS, \"" +
              sup_path.string() + "\", fps=23.976, lang=ger\n",
          first);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::string listing = TitleListing(first);
  EXPECT_NE(listing.find("PG:1"), std::string::npos) << listing;
  EXPECT_NE(listing.find("PG : ger"), std::string::npos) << listing;

  const std::string source = (first / "BDMV/STREAM/00000.m2ts").string();
  const fs::path second = work_ / "second";
  // Here the PIDs are given in decimal: 4113 is 0x1011 for video, 4352 is 0x1100 for audio and
  // 4608 is 0x1200 for the subtitles.
  run =
      Mux("MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr --auto-chapters=5 "
          "--vbv-len=500\n"
          "V_MPEG4/ISO/AVC, \"" +
              source +
              "\", track=4113, fps=23.976\n"
              "A_AC3, \"" +
              source +
              "\", track=4352, lang=eng\n"
              "S_HDMV/PGS, \"" +
              source + "\", fps=23.976, track=4608, lang=ger\n",
          second);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  listing = TitleListing(second);
  EXPECT_NE(listing.find("PG : ger"), std::string::npos) << listing;
  // The captions keep their times: both clips hold the same .sup once copied out.
  const auto extract = [&](const fs::path& root, const char* name) {
    const fs::path out = work_ / name;
    // Copies the subtitle packets out without decoding them, so the files show what the muxer
    // stored and not how a decoder would draw it.
    RunCommand("ffmpeg -v error -y -i " + Quote((root / "BDMV/STREAM/00000.m2ts").string()) +
               " -map 0:s -c copy -f sup " + Quote(out.string()));
    return ReadText(out);
  };
  const std::string one = extract(first, "one.sup");
  // The original .sup is compared by size, which shows that no segment was lost or added. The two
  // extracted files are compared byte for byte, so a caption whose time or data changed in the
  // second mux would be noticed.
  EXPECT_EQ(one.size(), sup.size());
  EXPECT_EQ(one, extract(second, "two.sup"));
}

}  // namespace
}  // namespace korvindel::tsmuxer::testing
