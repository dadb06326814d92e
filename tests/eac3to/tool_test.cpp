// Runs the built tool the way the main program does: listings of real and generated Blu-ray
// folders and files, chapter files, the extraction command forms, logs and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/eac3to/disc_fixture.h"
#include "tests/eac3to/tool_support.h"
#include "tests/support/test_support.h"
#include "tools/eac3to/es_headers.h"
#include "tools/es/ac3.h"

namespace {
namespace fs = std::filesystem;
using namespace eac3to_test;

// Test media by the shared recipe, run as the other tool calls of this test are.
Result MakeMedia(const korvindel::test_support::MediaRecipe& recipe, const fs::path& out) {
  // The first element is the program and the rest are its arguments, so the returned command must
  // not be empty.
  const std::vector<std::string> argv = korvindel::test_support::MediaCommand(recipe, out.string());
  return Exec(argv[0], {argv.begin() + 1, argv.end()});
}

// The suite builds its media once: a transport stream, a Matroska file and an interlaced clip,
// plus two Blu-ray folders when the peer samples are present. Tests share the directory, so each
// uses its own output names and damages copies, never the shared sources.
class Eac3toTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("eac3to_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // H.264 + 5.1 AC3 + mono DTS + mono LPCM + PGS in a Blu-ray style transport stream.
    WriteSup(dir_ / "sub.sup");
    korvindel::test_support::MediaRecipe ts;
    // At 25 frames a second for two seconds the video has the 50 frames that the tests below count
    // on.
    ts.rate = "25";
    // The recipe's own video and audio are inputs 0 and 1, as the maps show, so the first file
    // added here is input 2.
    ts.inputs = {(dir_ / "sub.sup").string()};
    ts.streams = {"-filter_complex",
                  "[1]asplit=3[s1][s2][s3];[s1]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a51]",
                  "-map",
                  "0:v",
                  "-map",
                  "[a51]",
                  "-map",
                  "[s2]",
                  "-map",
                  "[s3]",
                  "-map",
                  "2"};
    // The numbers after "-c:a:" follow the order of the audio maps above: 0 is the 5.1 mix, 1 and
    // 2 are mono copies. A change in the map order would give the codecs to other tracks, and the
    // expected listings would no longer fit.
    ts.codecs = {"-pix_fmt", "yuv420p", "-c:a:0", "ac3",    "-b:a:0",     "448k", "-c:a:1",
                 "dca",      "-strict", "-2",     "-c:a:2", "pcm_bluray", "-c:s", "copy"};
    // The m2ts mode puts a 4-byte time stamp before each 188-byte transport packet, which gives
    // the 192-byte packets used on Blu-ray.
    ts.output = {"-f", "mpegts", "-mpegts_m2ts_mode", "1"};
    Result r = MakeMedia(ts, dir_ / "t.m2ts");
    ASSERT_EQ(r.code, 0) << r.out;
    // Matroska: H.264, AC3 (German), SRT (English), the PGS track, two chapters.
    std::ofstream(dir_ / "s.srt") << "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n"
                                     "2\n00:00:01,200 --> 00:00:01,800\nWorld\n\n";
    // With a time base of 1/1000 the START values are milliseconds, so the second chapter begins
    // at 1.000 s, the time expected in the exported chapter file.
    std::ofstream(dir_ / "meta.txt") << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                                        "END=1000\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\n"
                                        "END=2000\n";
    korvindel::test_support::MediaRecipe mkv;
    mkv.rate = "25";
    mkv.inputs = {(dir_ / "s.srt").string(), (dir_ / "sub.sup").string(),
                  (dir_ / "meta.txt").string()};
    // The added files are inputs 2 (SRT), 3 (PGS) and 4 (chapters). The map order also fixes the
    // tool's track numbers: chapters take 1, then video 2, audio 3, SRT 4 and PGS 5.
    mkv.streams = {"-map", "0:v", "-map", "1:a", "-map", "2", "-map", "3", "-map_chapters", "4"};
    mkv.codecs = {"-c:a",
                  "ac3",
                  "-c:s:0",
                  "srt",
                  "-c:s:1",
                  "copy",
                  "-metadata:s:a:0",
                  "language=ger",
                  "-metadata:s:s:0",
                  "language=eng"};
    r = MakeMedia(mkv, dir_ / "t.mkv");
    ASSERT_EQ(r.code, 0) << r.out;
    // Interlaced H.264: counted in fields.
    r = Exec("ffmpeg", {"-v",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc2=size=320x240:rate=25:duration=2",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-x264-params",
                        "force-cfr=1:interlaced=1",
                        "-flags",
                        "+ilme+ildct",
                        "-f",
                        "mpegts",
                        "-mpegts_m2ts_mode",
                        "1",
                        (dir_ / "i.m2ts").string()});
    ASSERT_EQ(r.code, 0) << r.out;
    peer_ = fs::path(KORVINDEL_SHARED_DIR) / "peer-samples";
    // The samples are optional. Without them have_disc_ stays false and the tests that need a disc
    // skip themselves, while the generated media still serves the others.
    if (fs::exists(peer_ / "bd20/BDMV/STREAM/00000.m2ts")) {
      std::string error;
      // The second disc is built only if the first one succeeded, so the error text belongs to the
      // build that failed.
      have_disc_ = eac3to_test::BuildMultiTitleDisc((peer_ / "bd20").string(),
                                                    (dir_ / "disc").string(), &error) &&
                   eac3to_test::BuildStereoDisc((peer_ / "bd20").string(),
                                                (dir_ / "disc3d").string(), &error);
      // Samples that are present but can't be turned into discs are a failure, not a reason to
      // skip.
      ASSERT_TRUE(have_disc_) << error;
    }
  }

  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path dir_;
  static fs::path peer_;
  static bool have_disc_;
};

fs::path Eac3toTool::dir_;
fs::path Eac3toTool::peer_;
bool Eac3toTool::have_disc_ = false;

// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test body; inside a helper it would end only the helper.
#define REQUIRE_PEER_SAMPLES() \
  if (!have_disc_) GTEST_SKIP() << "peer samples not found at " << peer_

// The same material is opened four ways: as a disc folder, as a playlist file, as a title of the
// folder and as a bare stream file. The first two must list titles in the same words; the last two
// list numbered tracks instead.
TEST_F(Eac3toTool, ListsThePeerSamplesFolderPlaylistAndTitle) {
  REQUIRE_PEER_SAMPLES();
  fs::path log = dir_ / "peer_log.txt";
  Result r = Tool({(peer_ / "bd20").string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> disc = {
      "1) 00000.mpls, 00000.m2ts, 0:00:20",
      "   - Chapters, 1 chapter",
      "   - h264/AVC, 1080p24 /1.001 (16:9)",
      "   - AC3, English, multi-channel, 48kHz",
  };
  std::string text = ReadText(log);
  EXPECT_EQ(ListingOf(text), disc);
  EXPECT_NE(text.find("\n1) "), std::string::npos);  // what the main program looks for
  // The version line opens the log, ahead of the dashed line that ListingOf looks for.
  EXPECT_EQ(Lines(text)[0].rfind("eac3to v", 0), 0u);

  r = Tool({(peer_ / "avchd20/BDMV/PLAYLIST/00000.mpls").string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(ListingOf(ReadText(log)), disc);

  // Choosing a title changes the listing from a summary to numbered tracks. Chapters take number 1
  // here, which moves the video to 2 and the audio to 3.
  r = Tool({(peer_ / "bd20").string(), "1)", "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> title = {
      "M2TS, 1 video track, 1 audio track, 0:00:20, 24p /1.001",
      "1: Chapters, 1 chapter",
      "2: h264/AVC, 1080p24 /1.001 (16:9)",
      "3: AC3, English, 5.1 channels, 640kbps, 48kHz, dialnorm: -31dB",
  };
  EXPECT_EQ(ListingOf(ReadText(log)), title);

  r = Tool({(peer_ / "bd20/BDMV/STREAM/00000.m2ts").string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(ListingOf(ReadText(log))[1], "1: h264/AVC, 1080p24 /1.001 (16:9)");
}

// Title numbers follow the running time, not the playlist name: 00001.mpls with 60 s becomes title
// 1 and 00000.mpls with 20 s becomes title 2. Other tests pass "1)", "2)" and "3)" for this disc
// and depend on that order.
TEST_F(Eac3toTool, MultiTitleDiscListsLongestFirstAndLeavesRepeatsOut) {
  REQUIRE_PEER_SAMPLES();
  fs::path log = dir_ / "multi_log.txt";
  Result r = Tool({(dir_ / "disc").string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> expected = {
      "1) 00001.mpls, 0:01:00",
      "   [1+2+4].m2ts",
      "   - Chapters, 3 chapters",
      "   - h264/AVC, 1080p24 /1.001 (16:9)",
      "   - AC3, English, multi-channel, 48kHz",
      "",
      "2) 00000.mpls, 00000.m2ts, 0:00:20",
      "   - Chapters, 4 chapters",
      "   - h264/AVC, 1080p24 /1.001 (16:9)",
      "   - AC3, English, multi-channel, 48kHz",
      "",
      "3) 00003.mpls, 00003.m2ts, 0:00:05",
      "   - h264/AVC, 1080p24 /1.001 (16:9)",
      "   - AC3, English, multi-channel, 48kHz",
  };
  EXPECT_EQ(ListingOf(ReadText(log)), expected);

  // Title 3 has no chapters: its track 1 is the video.
  r = Tool({(dir_ / "disc").string(), "3)", "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  // A title's numbers start at the first thing it has, so a caller can't assume that the video is
  // always track 2.
  EXPECT_EQ(ListingOf(ReadText(log))[1], "1: h264/AVC, 1080p24 /1.001 (16:9)");
}

// The chapter file is checked twice: title 2 against fixed times, and the joined title against a
// time worked out from the sample clip's own span.
TEST_F(Eac3toTool, ChapterFileTimesAreThePlaylistMarks) {
  REQUIRE_PEER_SAMPLES();
  fs::path cap = dir_ / "cap.txt";
  fs::path log = dir_ / "cap_log.txt";
  Result r = Tool({(dir_ / "disc").string(), "2)", "1:", cap.string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(ReadText(cap),
            "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Chapter 01\n"
            "CHAPTER02=00:00:05.000\nCHAPTER02NAME=Chapter 02\n"
            "CHAPTER03=00:00:10.000\nCHAPTER03NAME=Chapter 03\n"
            "CHAPTER04=00:00:15.000\nCHAPTER04NAME=Chapter 04\n");
  // The joined title's marks sit at each clip's start on the title's time line.
  eac3to_test::ClipSpan span = eac3to_test::SampleSpan((peer_ / "bd20").string());
  // Playlist times count 45 ticks to the millisecond. A span of 900900 ticks gives 20020 ms, for
  // which the text below becomes "CHAPTER02=00:00:20.020". The division drops a part of a
  // millisecond.
  long clip_ms = static_cast<long>(span.out_45k - span.in_45k) / 45;
  r = Tool({(dir_ / "disc/BDMV/PLAYLIST/00001.mpls").string(), "1)", "1:", cap.string(),
            "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  char second[32];
  // Minutes are fixed at 00, so this holds for clips shorter than a minute. The text has 22
  // characters for such a clip and fits the 32-byte buffer with its end mark.
  std::snprintf(second, sizeof second, "CHAPTER02=00:00:%02ld.%03ld", clip_ms / 1000,
                clip_ms % 1000);
  EXPECT_TRUE(HasLine(ReadText(cap), second)) << ReadText(cap);
}

// Title 1 joins three clips of 480 frames each. Its output is checked by count, by a second run
// through the playlist file, and against three times the audio of a single clip.
TEST_F(Eac3toTool, JoinsMultiClipTitlesInOnePassWithSparseProgress) {
  REQUIRE_PEER_SAMPLES();
  fs::path v = dir_ / "join.h264", a = dir_ / "join.ac3", log = dir_ / "join_log.txt";
  // The folder form of the pipeline: video and audio of title 1, progress and log.
  Result r = Tool({(dir_ / "disc").string(), "1)", "2:", v.string(), "3:", a.string(),
                   "-keepDialnorm", "-progressnumbers", "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  std::string text = ReadText(log);
  // Preset to the wrong answer, so the check after the count shows that the log line was really
  // read.
  bool fields = true;
  EXPECT_EQ(FrameCountInLog(text, &fields), 3 * 480);
  EXPECT_FALSE(fields);
  // The log's count and ffprobe's count of the written file are checked separately: one shows what
  // the tool reports, the other what it wrote.
  EXPECT_EQ(Packets(v), 3 * 480);
  EXPECT_TRUE(HasLine(text, "Done."));
  // Progress: the analysis, then "process: N%" rising, at most one per percent, up to 100.
  EXPECT_TRUE(HasLine(r.out, "analyze: 100%"));
  // Starting at -1 lets a first "process: 0%" pass the rising check. If no progress line appears
  // at all, last stays -1 and the check for 100 fails.
  int last = -1, count = 0;
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("process: ", 0) != 0) continue;
    // The 9 skips "process: "; atoi stops at the percent sign.
    int p = std::atoi(line.c_str() + 9);
    EXPECT_GT(p, last);
    last = p;
    ++count;
  }
  EXPECT_EQ(last, 100);
  // Strictly rising whole numbers from 0 to 100 allow 101 lines at the most.
  EXPECT_LE(count, 101);

  // The playlist-file form of the same title gives the same streams.
  fs::path v2 = dir_ / "join2.h264", a2 = dir_ / "join2.ac3";
  // Only the way the title is named differs from the first run, so a difference in the bytes would
  // come from how the playlist was found or read.
  r = Tool({(dir_ / "disc/BDMV/PLAYLIST/00001.mpls").string(), "1)", "2:", v2.string(),
            "3:", a2.string(), "-keepDialnorm", "-progressnumbers", "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(ReadText(v2), ReadText(v));
  EXPECT_EQ(ReadText(a2), ReadText(a));

  // Each clip's audio is cut to the clip's window, so the join holds three clips' worth.
  fs::path one = dir_ / "one.ac3";
  // Title 2 plays a single clip and has chapters, so its audio is track 3 as well.
  r = Tool({(dir_ / "disc").string(), "2)", "3:", one.string(), "-keepDialnorm",
            "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Packets(a), 3 * Packets(one));
  // The size is compared as well as the packet count, so a frame that is cut or padded at a join
  // shows up even when the number of packets is right.
  EXPECT_EQ(fs::file_size(a), 3 * fs::file_size(one));

  // A short extra (the first 5 s of a clip) stops its video at the playlist's end.
  fs::path shorter = dir_ / "extra.h264";
  // Title 3 has no chapters, so here the video is track 1.
  r = Tool({(dir_ / "disc").string(), "3)", "1:", shorter.string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  bool f = false;
  EXPECT_EQ(FrameCountInLog(ReadText(log), &f), Packets(shorter));
  // Five seconds at 24/1.001 frames a second are 119.88 frames, so 120 with one frame of room for
  // where the cut falls.
  EXPECT_NEAR(Packets(shorter), 120, 1);
}

// Three parts that are each present or absent give seven forms once the empty one is left out.
// Each form has its own file stem, so an output left by an earlier form can't satisfy a later
// check.
TEST_F(Eac3toTool, PipelineCommandFormsProduceReadableOutputs) {
  // Every combination of video, audio and subtitle parts on a file source, copied and recoded.
  struct Form {
    bool video, audio, subs;
    std::vector<std::string> audio_options;
    const char* audio_ext;
  } forms[] = {
      {true, false, false, {}, ".ac3"},     {false, true, false, {"-keepDialnorm"}, ".ac3"},
      {false, false, true, {}, ""},         {true, true, false, {"-448", "-libav"}, ".ac3"},
      {true, false, true, {}, ""},          {false, true, true, {"-down16", "-libav"}, ".flac"},
      {true, true, true, {"-640"}, ".ac3"},
  };
  int n = 0;
  for (const Form& form : forms) {
    // The trace takes the number before the next line raises it, so a failure names the same form
    // as the output files do.
    SCOPED_TRACE(n);
    fs::path stem = dir_ / ("form" + std::to_string(n++));
    std::vector<std::string> args = {(dir_ / "t.mkv").string()};
    // The track numbers are those of t.mkv: 2 is the video, 3 the AC3 and 5 the PGS track.
    if (form.video) args.insert(args.end(), {"2:", stem.string() + ".h264"});
    if (form.subs) args.insert(args.end(), {"5:", stem.string() + ".sup"});
    if (form.audio) {
      args.insert(args.end(), {"3:", stem.string() + form.audio_ext});
      // Options apply to the output named before them, so they go straight after the audio file.
      // The shared options come last.
      args.insert(args.end(), form.audio_options.begin(), form.audio_options.end());
    }
    args.insert(args.end(), {"-progressnumbers", "-log=" + stem.string() + ".log"});
    Result r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.out;
    std::string log = ReadText(stem.string() + ".log");
    EXPECT_TRUE(HasLine(log, "Done."));
    if (form.video) {
      bool fields = true;
      EXPECT_EQ(Packets(stem.string() + ".h264"), 50);
      EXPECT_EQ(FrameCountInLog(log, &fields), 50);
      EXPECT_FALSE(fields);
    }
    if (form.audio) {
      std::string info = Probe(stem.string() + form.audio_ext, "stream=codec_name,sample_rate");
      // Adding 1 skips the dot of the extension: ".flac" gives the expected "flac,48000". This
      // works because each audio extension used here is also ffprobe's codec name.
      EXPECT_EQ(info, std::string(form.audio_ext + 1) + ",48000");
    }
    if (form.subs) {
      EXPECT_TRUE(HasLine(log, "Subtitle track 5 contains 2 captions."));
      // The subtitle file is compared with the source by packet count; the transport stream test
      // looks at the segments themselves.
      EXPECT_EQ(Packets(stem.string() + ".sup"), Packets(dir_ / "sub.sup"));
    }
  }
  // The AC3 recode honours the bitrate.
  EXPECT_EQ(Probe(dir_ / "form3.ac3", "stream=bit_rate"), "448000");
}

// After checking the listing, one run writes seven outputs from five tracks. Tracks 3 and 4 are
// each asked for twice, so a track has to feed a copy and a conversion in the same pass.
TEST_F(Eac3toTool, TransportStreamTracksCopyAndRecode) {
  fs::path s = dir_ / "ts";
  fs::path log = dir_ / "ts_log.txt";
  Result r = Tool({(dir_ / "t.m2ts").string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> expected = {
      "M2TS, 1 video track, 3 audio tracks, 1 subtitle track, 0:00:02, 25p",
      "1: h264/AVC, 240p25 (4:3)",
      "2: AC3, 5.1 channels, 448kbps, 48kHz, dialnorm: -31dB",
      "3: DTS, 1.0 channels, 16 bits, 1413kbps, 48kHz",
      "4: RAW/PCM, 1.0 channels, 16 bits, 48kHz",
      "5: Subtitle (PGS)",
  };
  EXPECT_EQ(ListingOf(ReadText(log)), expected);

  // -keepDialnorm belongs to the .ac3 and -640 to the .640.ac3, because each stands after its own
  // output.
  r = Tool({(dir_ / "t.m2ts").string(), "1:", s.string() + ".h264", "2:", s.string() + ".ac3",
            "-keepDialnorm", "3:", s.string() + ".dts", "4:", s.string() + ".flac",
            "3:", s.string() + ".640.ac3", "-640", "4:", s.string() + ".pcm",
            "5:", s.string() + ".sup", "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Packets(s.string() + ".h264"), 50);
  EXPECT_EQ(Probe(s.string() + ".ac3", "stream=codec_name,channels,bit_rate"), "ac3,6,448000");
  EXPECT_EQ(Probe(s.string() + ".dts", "stream=codec_name,channels"), "dts,1");
  // ffprobe prints fields in its own order, not in the order asked for, so the sample rate comes
  // before the channel count.
  EXPECT_EQ(Probe(s.string() + ".flac", "stream=codec_name,channels,sample_rate"), "flac,48000,1");
  EXPECT_EQ(Probe(s.string() + ".640.ac3", "stream=codec_name,bit_rate"), "ac3,640000");
  // Mono LPCM travels with an empty second channel; the .pcm holds the one channel only,
  // after a plain 44-byte WAV header.
  EXPECT_EQ(fs::file_size(s.string() + ".pcm"), 44u + 2 * 48000 * 2);
  EXPECT_EQ(Probe(s.string() + ".pcm", "stream=codec_name,sample_rate,channels"),
            "pcm_s16le,48000,1");
  // The PGS segments pass unchanged; the captions keep their spacing.
  std::string in = ReadText(dir_ / "sub.sup"), out = ReadText(s.string() + ".sup");
  // The loop below reads both files at the same positions, so their sizes must agree before it
  // starts.
  ASSERT_EQ(in.size(), out.size());
  // Walks the segments by their 13-byte header: two letters, two 4-byte times, a type byte and a
  // 2-byte length. The condition keeps the length bytes inside the string.
  for (size_t pos = 0; pos + 13 <= in.size();) {
    size_t len =
        13 + ((static_cast<uint8_t>(in[pos + 11]) << 8) | static_cast<uint8_t>(in[pos + 12]));
    EXPECT_EQ(out.compare(pos, 2, "PG"), 0);
    // The comparison starts at byte 10, the type, which leaves out the two times in bytes 2 to 9:
    // extraction may shift them, but the type, length and data must be equal.
    EXPECT_EQ(in.substr(pos + 10, len - 10), out.substr(pos + 10, len - 10));
    pos += len;
  }
  EXPECT_TRUE(HasLine(ReadText(log), "Subtitle track 5 contains 2 captions."));
}

// One eight-channel track goes to four outputs in one run, with the downmix asked for on the first
// and the last only.
TEST_F(Eac3toTool, SevenOneMixesDownToFiveOneWhenAsked) {
  fs::path src = dir_ / "71.m2ts", s = dir_ / "71";
  Result r =
      Exec("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1",
                      "-af", "pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0", "-c:a",
                      "pcm_bluray", "-f", "mpegts", "-mpegts_m2ts_mode", "1", src.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  r = Tool({src.string(), "1:", s.string() + ".flac", "-down6", "-down16",
            "1:", s.string() + ".8.flac", "1:", s.string() + ".ac3", "-640",
            "1:", s.string() + ".pcm", "-down6", "-down16"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(HasLine(r.out, "1: RAW/PCM, 7.1 channels, 16 bits, 48kHz")) << r.out;
  EXPECT_EQ(Probe(s.string() + ".flac", "stream=channels,sample_fmt"), "s16,6");
  // This output was given no options, so it must keep all eight channels: the -down6 of the output
  // before it doesn't carry over.
  EXPECT_EQ(Probe(s.string() + ".8.flac", "stream=channels"), "8");
  // No -down6 was given here either, yet six channels are expected, as AC3 holds no more than 5.1.
  EXPECT_EQ(Probe(s.string() + ".ac3", "stream=channels,bit_rate"), "6,640000");
  // A converted .pcm is still WAV, with every sample of the source and no padding after.
  EXPECT_EQ(Probe(s.string() + ".pcm", "stream=codec_name,channels,duration"),
            "pcm_s16le,6,1.000000");
}

// The last line ffprobe gives for the first audio stream (transport streams list it twice).
std::string ProbeAudio(const fs::path& file) {
  Result r =
      Exec("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", file.string()});
  // Only the last line with text counts, so a stream that is listed twice still gives one answer.
  // An empty result means that no audio stream was found.
  std::vector<std::string> lines = Lines(r.out);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines.empty() ? "" : lines.back();
}

// Decodes the first audio stream to 24-bit PCM whatever its source depth, and hashes the samples
// alone. The same audio in a transport stream, a WAV or a Matroska file therefore gives the same
// text.
std::string DecodedMd5(const fs::path& file) {
  return Exec("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:a:0", "-c:a", "pcm_s24le",
                         "-f", "md5", "-"})
      .out;
}

// A copied LPCM track is the .pcm the pipeline hands to tsMuxeR or mkvmerge: both must take
// it and keep every sample in its channel. Each channel has its own tone, so a channel that
// lands in another place changes the checksum.
TEST_F(Eac3toTool, LpcmCopiesMuxWithTsMuxerAndMkvmerge) {
  struct Case {
    const char* name;
    int channels;
    const char* layout;
    int rate;
    const char* sample_fmt;  // s16: 16-bit LPCM, s32: 24-bit
    const char* pcm_probe;
  } cases[] = {
      {"stereo16", 2, "stereo", 48000, "s16", "pcm_s16le,48000,2"},
      {"three24", 3, "3.0", 96000, "s32", "pcm_s24le,96000,3"},  // odd: padded on the disc
      {"five1_24", 6, "5.1", 48000, "s32", "pcm_s24le,48000,6"},
      {"seven1_16", 8, "7.1", 48000, "s16", "pcm_s16le,48000,8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = dir_ / (std::string(c.name) + ".m2ts");
    const fs::path pcm = dir_ / (std::string(c.name) + ".pcm");
    std::string tones;
    // Channel i gets a tone of 200 + 100 * i Hz, and "|" separates the channels. Stereo gives
    // "sin(200*2*PI*t)|sin(300*2*PI*t)", so swapped channels can't give the same checksum.
    for (int i = 0; i < c.channels; ++i)
      tones += (i ? "|" : "") + ("sin(" + std::to_string(200 + 100 * i) + "*2*PI*t)");
    Result r = Exec(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "aevalsrc=" + tones + ":c=" + c.layout + ":s=" + std::to_string(c.rate) + ":d=1",
                   "-c:a", "pcm_bluray", "-sample_fmt", c.sample_fmt, "-f", "mpegts",
                   "-mpegts_m2ts_mode", "1", src.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    r = Tool({src.string(), "1:", pcm.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    // Despite its extension, the .pcm starts with a WAV header, from which the muxers can read
    // rate, depth and channel count.
    EXPECT_EQ(ReadText(pcm).substr(0, 4), "RIFF");
    EXPECT_EQ(ProbeAudio(pcm), c.pcm_probe);
    const std::string md5 = DecodedMd5(src);
    // Without this check, failed decodes on both sides could compare as two equal empty strings.
    ASSERT_FALSE(md5.empty());
    EXPECT_EQ(DecodedMd5(pcm), md5);

    const fs::path meta = dir_ / (std::string(c.name) + ".meta");
    const fs::path bd = dir_ / (std::string(c.name) + "_bd");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before tsMuxeR opens it.
    std::ofstream(meta) << "MUXOPT --blu-ray\nA_LPCM, \"" << pcm.string() << "\", lang=eng\n";
    r = Exec(TSMUXER_BINARY, {meta.string(), bd.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    const fs::path m2ts = bd / "BDMV/STREAM/00000.m2ts";
    // Back in a transport stream the audio must be Blu-ray LPCM again, with the rate and channel
    // count the source was made with.
    EXPECT_EQ(ProbeAudio(m2ts),
              "pcm_bluray," + std::to_string(c.rate) + "," + std::to_string(c.channels));
    // The checksum comes from the first source, so a channel moved by the tool and moved back by
    // the muxer would already have failed on the .pcm above.
    EXPECT_EQ(DecodedMd5(m2ts), md5);

    const fs::path mkv = dir_ / (std::string(c.name) + ".mkv");
    r = Exec("mkvmerge", {"-q", "-o", mkv.string(), pcm.string()});
    // mkvmerge exits with 1 for warnings, so asking for 0 also rules out a file that it accepts
    // with complaints.
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(ProbeAudio(mkv), c.pcm_probe);
    EXPECT_EQ(DecodedMd5(mkv), md5);
  }
}

// A single run writes the track twice, once with its dialnorm kept and once without. The test then
// walks each output frame by frame, checking the field and the checksums, which have to be renewed
// whenever the field is changed.
TEST_F(Eac3toTool, Ac3CopiesLoseTheirDialnormUnlessKept) {
  // 44.1 kHz AC3 alternates two frame lengths; E-AC3 renews only the CRC at its end.
  struct Case {
    const char* codec;
    const char* rate;
    const char* ext;
    const char* listed;
  } cases[] = {
      {"ac3", "48000", "ac3", "1: AC3, 1.0 channels, 96kbps, 48kHz, dialnorm: -27dB"},
      {"ac3", "44100", "ac3", "1: AC3, 1.0 channels, 96kbps, 44.1kHz, dialnorm: -27dB"},
      {"eac3", "48000", "eac3", "1: E-AC3, 1.0 channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.rate);
    fs::path src = dir_ / "dn.m2ts", s = dir_ / "dn";
    Result r = Exec("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                               std::string("sine=sample_rate=") + c.rate + ":duration=1", "-c:a",
                               c.codec, "-b:a", "96k", "-dialnorm", "-27", "-f", "mpegts",
                               "-mpegts_m2ts_mode", "1", src.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string keep = s.string() + ".keep." + c.ext, removed = s.string() + "." + c.ext;
    // The option stands after the first output and applies to it alone, so the second shows the
    // default behaviour from the same pass.
    r = Tool({src.string(), "1:", keep, "-keepDialnorm", "1:", removed});
    ASSERT_EQ(r.code, 0) << r.out;
    bool listed = false;
    // The expected line is a prefix, so the E-AC3 case leaves the bitrate and what follows it
    // unchecked.
    for (const std::string& line : Lines(r.out)) listed = listed || line.rfind(c.listed, 0) == 0;
    EXPECT_TRUE(listed) << r.out;
    // The source was encoded with -27, which the kept copy must still say. The other must say -31,
    // the value at which a decoder leaves the level alone.
    for (auto [name, expected] : {std::pair<std::string, int>{keep, -27}, {removed, -31}}) {
      std::string bytes = ReadText(name);
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
      size_t frames = 0;
      // Goes from header to header by the frame size each one states. A wrong size would put the
      // next step inside a frame, where the header check fails and names the position.
      for (size_t pos = 0; pos + 8 <= bytes.size();) {
        const auto parsed = korvindel::es::ParseAc3Header(p + pos, bytes.size() - pos);
        ASSERT_TRUE(parsed) << name << " at " << pos;
        const korvindel::es::Ac3Header& h = *parsed;
        EXPECT_EQ(h.dialnorm_db, expected) << name;
        // Plain AC3 also has a checksum over the first five eighths of the frame; E-AC3 has only
        // the one at the end.
        if (!h.enhanced) {
          size_t words = static_cast<size_t>(h.frame_size) / 2;
          // Half plus an eighth of the words make five eighths. A 384-byte frame has 192 words, so
          // 96 + 24 = 120 words or 240 bytes. Shifting each part separately rounds down for the
          // uneven sizes at 44.1 kHz: 209 words give 104 + 26 = 130.
          size_t first = ((words >> 1) + (words >> 3)) * 2;
          // The range includes the stored checksum, so an intact part comes out as 0. It starts
          // after the two sync bytes, which the checksum doesn't cover.
          EXPECT_EQ(eac3to::Ac3Crc(p + pos + 2, first - 2), 0) << name << " frame " << frames;
        }
        EXPECT_EQ(eac3to::Ac3Crc(p + pos + 2, static_cast<size_t>(h.frame_size) - 2), 0);
        pos += static_cast<size_t>(h.frame_size);
        ++frames;
      }
      // A frame holds 1536 samples, so a second gives about 31 frames at 48 kHz and 28 at 44.1
      // kHz. The limit shows that the loop really went through the file.
      EXPECT_GT(frames, 25u);  // a second of audio
      // An independent decoder that checks every CRC accepts the result.
      Result d = Exec("ffmpeg", {"-v", "error", "-err_detect", "crccheck+explode", "-i", name, "-f",
                                 "null", "-"});
      EXPECT_EQ(d.code, 0) << d.out;
      // At this log level ffmpeg prints errors only, so any text is a complaint even when it exits
      // with 0.
      EXPECT_EQ(d.out, "") << name;
    }
  }
}

// One TrueHD track is written in three ways in a single run: copied, decoded to FLAC and encoded
// to AC3.
TEST_F(Eac3toTool, TrueHdCopiesWholeAndRecodes) {
  fs::path src = dir_ / "thd.m2ts", s = dir_ / "thd", log = dir_ / "thd_log.txt";
  Result r =
      Exec("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2",
                      "-ac", "2", "-c:a", "truehd", "-strict", "-2", "-f", "mpegts",
                      "-mpegts_m2ts_mode", "1", src.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  r = Tool({src.string(), "1:", s.string() + ".thd+ac3", "1:", s.string() + ".flac",
            "1:", s.string() + ".ac3", "-448", "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  // No AC3 travels with this TrueHD, so none is announced.
  EXPECT_EQ(ListingOf(ReadText(log))[1], "1: TrueHD, 2.0 channels, 48kHz");
  // The extension names both formats, but the source has no AC3 part, so the copy must probe as
  // TrueHD alone.
  EXPECT_EQ(Probe(s.string() + ".thd+ac3", "stream=codec_name"), "truehd");
  EXPECT_EQ(Probe(s.string() + ".flac", "stream=codec_name,channels"), "flac,2");
  EXPECT_EQ(Probe(s.string() + ".ac3", "stream=codec_name,bit_rate"), "ac3,448000");
}

TEST_F(Eac3toTool, StereoTitlesMarkTheRightEyeAndExtractBothViews) {
  // A clip with the dependent view as a second video PID.
  fs::path clip = dir_ / "two.m2ts", log = dir_ / "3d_log.txt";
  // The second video is given PID 0x1012. Both streams are ordinary libx264 output, so the
  // right-eye label expected below can't come from the way the video is coded.
  Result r = Exec("ffmpeg", {"-v",
                             "error",
                             "-y",
                             "-f",
                             "lavfi",
                             "-i",
                             "testsrc2=size=320x240:rate=25:duration=2",
                             "-f",
                             "lavfi",
                             "-i",
                             "testsrc=size=320x240:rate=25:duration=2",
                             "-map",
                             "0",
                             "-map",
                             "1",
                             "-c:v",
                             "libx264",
                             "-preset",
                             "ultrafast",
                             "-x264-params",
                             "force-cfr=1",
                             "-streamid",
                             "1:0x1012",
                             "-f",
                             "mpegts",
                             "-mpegts_m2ts_mode",
                             "1",
                             clip.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  r = Tool({clip.string(), "1:", (dir_ / "l.h264").string(), "2:", (dir_ / "r.h264").string(),
            "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> listing = ListingOf(ReadText(log));
  EXPECT_EQ(listing[1], "1: h264/AVC  (left eye), 240p25 (4:3)");
  EXPECT_EQ(listing[2], "2: h264/MVC (right eye), 240p25 (4:3)");
  EXPECT_TRUE(HasLine(ReadText(log), "Video track 2 contains 50 frames."));
  // The second view must be whole in its own right: two seconds at 25 frames a second.
  EXPECT_EQ(Packets(dir_ / "r.h264"), 50);

  // A disc title whose dependent view sits in a clip of its own (sub-path of type 8).
  if (!have_disc_) GTEST_SKIP() << "peer samples not found";
  // The title has chapters, so the two views are tracks 2 and 3, not 1 and 2 as in the plain clip
  // above.
  r = Tool({(dir_ / "disc3d").string(), "1)", "2:", (dir_ / "avc.h264").string(),
            "3:", (dir_ / "mvc.h264").string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  std::string text = ReadText(log);
  EXPECT_TRUE(HasLine(text, "2: h264/AVC  (left eye), 1080p24 /1.001 (16:9)")) << text;
  EXPECT_TRUE(HasLine(text, "3: h264/MVC (right eye), 1080p24 /1.001 (16:9)")) << text;
  // On this disc both views are expected to hold the same video, so equal files show that the view
  // from the separate clip was read from start to end without loss.
  EXPECT_EQ(ReadText(dir_ / "avc.h264"), ReadText(dir_ / "mvc.h264"));
  EXPECT_EQ(Packets(dir_ / "mvc.h264"), 480);
}

// The chapter and the text track are written in the same run that lists the file, so the log holds
// more than the listing.
TEST_F(Eac3toTool, MatroskaListingChaptersAndText) {
  fs::path log = dir_ / "mkv_log.txt", cap = dir_ / "mkv_cap.txt", srt = dir_ / "mkv.srt";
  Result r = Tool(
      {(dir_ / "t.mkv").string(), "1:", cap.string(), "4:", srt.string(), "-log=" + log.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> listing = ListingOf(ReadText(log));
  // Takes the header and the five tracks; the lines after them report the extraction. The copy
  // needs at least six lines to be there.
  std::vector<std::string> head(listing.begin(), listing.begin() + 6);
  std::vector<std::string> expected = {
      "MKV, 1 video track, 1 audio track, 2 subtitle tracks, 0:00:02, 25p",
      "1: Chapters, 2 chapters",
      "2: h264/AVC, 240p25 (4:3)",
      "3: AC3, German, 1.0 channels, 96kbps, 48kHz, dialnorm: -31dB",
      "4: Subtitle (SRT), English",
      "5: Subtitle (PGS)",
  };
  EXPECT_EQ(head, expected);
  // The source chapters have no titles, and the file gets numbered names, as it does for a disc.
  EXPECT_EQ(ReadText(cap),
            "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Chapter 01\n"
            "CHAPTER02=00:00:01.000\nCHAPTER02NAME=Chapter 02\n");
  // The text must come back exactly as the fixture wrote it, with numbering, times and blank lines
  // unchanged.
  EXPECT_EQ(
      ReadText(srt),
      "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\nWorld\n\n");
}

// The same two seconds are counted for progressive and interlaced video. 25 frames a second give
// 50 frames, or 100 when the tool counts fields.
TEST_F(Eac3toTool, VideoIsCountedInFramesOrFieldsAsFfprobeCountsIt) {
  // Writes m2p.m2ts for the empty entry and m2i.m2ts for the interlaced one. ffmpeg's "-flags"
  // needs a value, so the progressive clip gets "+bitexact", which doesn't make it interlaced.
  for (const char* flags : {"", "+ilme+ildct"}) {
    fs::path src = dir_ / (std::string("m2") + (*flags ? "i" : "p") + ".m2ts");
    Result r = Exec("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg2video",
                               "-flags", *flags ? flags : "+bitexact", "-f", "mpegts",
                               "-mpegts_m2ts_mode", "1", src.string()});
    ASSERT_EQ(r.code, 0) << r.out;
  }
  struct Case {
    const char* source;
    const char* output;
    const char* listed;
    long count;
    bool fields;
  } cases[] = {
      {"i.m2ts", "i.h264", "1: h264/AVC, 240i50 (4:3)", 100, true},
      {"m2p.m2ts", "p.m2v", "1: MPEG2, 240p25 (4:3)", 50, false},
      {"m2i.m2ts", "i.m2v", "1: MPEG2, 240i50 (4:3)", 100, true},
  };
  for (const Case& c : cases) {
    fs::path v = dir_ / c.output, log = dir_ / "count_log.txt";
    Result r = Tool({(dir_ / c.source).string(), "1:", v.string(), "-log=" + log.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    std::string text = ReadText(log);
    EXPECT_TRUE(HasLine(text, c.listed)) << text;
    // Starts as the opposite of what the case expects, so a missing log line can't pass.
    bool fields = !c.fields;
    EXPECT_EQ(FrameCountInLog(text, &fields), c.count) << c.source;
    EXPECT_EQ(fields, c.fields) << c.source;
    // What the main program makes of the line (fields halved) is what ffprobe reads.
    EXPECT_EQ(Packets(v), c.fields ? c.count / 2 : c.count) << c.source;
  }
}

// Each case has to fail in the same way: non-zero exit code, an <ERROR> in the log, no "Done." and
// no file left behind, finished or partial.
TEST_F(Eac3toTool, BadInputSaysErrorExitsNonZeroAndLeavesNoOutput) {
  fs::path log = dir_ / "bad_log.txt";
  fs::path tiny = dir_ / "tiny.m2ts";
  fs::copy_file(dir_ / "t.m2ts", tiny, fs::copy_options::overwrite_existing);
  // 500 bytes hold two whole 192-byte packets and part of a third, too little to find any track
  // in.
  fs::resize_file(tiny, 500);
  fs::path out = dir_ / "bad.h264";
  // Used as source and output at once. It is a copy, so the shared t.m2ts stays intact even if the
  // tool were to write to it.
  fs::copy_file(dir_ / "t.m2ts", dir_ / "self.m2ts", fs::copy_options::overwrite_existing);
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{(dir_ / "no such folder").string()}},
      {{(dir_ / "no such folder").string(), "1)", "2:", out.string()}},
      {{tiny.string()}},
      {{(dir_ / "t.m2ts").string(), "9:", out.string()}},
      {{(dir_ / "t.m2ts").string(), "2:", (dir_ / "bad.dts").string()}},
      {{(dir_ / "t.m2ts").string(), "3)", "1:", out.string()}},
      {{dir_.string()}},  // a folder without BDMV
      {{(dir_ / "self.m2ts").string(), "1:", (dir_ / "self.m2ts").string()}},
  };
  // Entry 6 is the folder without BDMV. With a disc at hand it becomes a request for title 7 on a
  // disc that lists three. The index depends on the order above, so new cases belong at the end.
  if (have_disc_) cases[6].args = {(dir_ / "disc").string(), "7)", "1:", out.string()};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The log is always passed last, so the cases hold only what is wrong with each command.
    args.push_back("-log=" + log.string());
    Result r = Tool(args);
    EXPECT_NE(r.code, 0) << args[0] << " " << r.out;
    std::string text = ReadText(log);
    EXPECT_NE(text.find("<ERROR>"), std::string::npos) << text;
    EXPECT_EQ(text.find("Done."), std::string::npos);
    // The .part names are checked too, so a run that fails halfway must also clear away its
    // unfinished file.
    for (const char* name : {"bad.h264", "bad.h264.part", "bad.ac3", "bad.ac3.part", "bad.dts"})
      EXPECT_FALSE(fs::exists(dir_ / name)) << name << " after " << args[0];
  }
  // The refused command must not have emptied or shortened its own source.
  EXPECT_EQ(fs::file_size(dir_ / "self.m2ts"), fs::file_size(dir_ / "t.m2ts"));
}

// A FIFO in a clip's place would block every read for ever; a missing or unreadable file is
// reported in the system's words, not as an unknown format.
TEST_F(Eac3toTool, SourcesThatCannotBeReadSayWhy) {
  const fs::path fifo = dir_ / "fifo.m2ts";
  // mkfifo fails when the name already exists, so a leftover is removed first.
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const fs::path out = dir_ / "never.h264";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{fifo.string()}, "The source is not a regular file."},
      {{fifo.string(), "1:", out.string()}, "The source is not a regular file."},
      {{(dir_ / "missing.m2ts").string()}, "missing.m2ts\" does not exist."},
      // A path through a file: the system's reason, not "does not exist".
      {{(dir_ / "t.m2ts" / "x.m2ts").string()}, "can't be opened: Not a directory."},
  };
  for (const Case& c : cases) {
    // No process ever opens the FIFO for writing. A tool that opened it without looking at the
    // file type first would hang here and not return an error.
    const Result r = Tool(c.args);
    EXPECT_NE(r.code, 0) << c.args[0];
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(out));
  fs::remove(fifo);
}

// A playlist whose video entry names a PID the clip does not carry (one damaged byte, in both
// copies): the requested track yields nothing, which is an error, not "0 frames. Done.".
TEST_F(Eac3toTool, RequestedTrackThatYieldsNothingFails) {
  REQUIRE_PEER_SAMPLES();
  const fs::path disc = dir_ / "damaged_entry";
  // Starting from an empty place keeps an earlier, already changed copy from mixing with the new
  // one.
  fs::remove_all(disc);
  // The damage is done to a copy, as the peer samples are shared with other tests.
  fs::copy(peer_ / "bd20", disc, fs::copy_options::recursive);
  // Both the playlist and its backup are changed, so reading the backup can't bring the right PIDs
  // back.
  for (const char* copy : {"BDMV/PLAYLIST/00000.mpls", "BDMV/BACKUP/PLAYLIST/00000.mpls"}) {
    std::vector<uint8_t> bytes = korvindel::test_support::ReadBytes(disc / copy);
    // Stream entries: length 9, type 1 (play item clip), PIDs 0x1011 (video), 0x1100 (audio).
    for (const uint8_t pid_low : {0x11, 0x00}) {
      // Builds the four bytes to look for: 09 01 10 11 for the video and 09 01 11 00 for the
      // audio.
      const uint8_t entry[] = {0x09, 0x01, static_cast<uint8_t>(pid_low == 0x11 ? 0x10 : 0x11),
                               pid_low};
      auto at = std::search(bytes.begin(), bytes.end(), std::begin(entry), std::end(entry));
      // The next step writes through this position, so a pattern that isn't found must end the
      // test.
      ASSERT_NE(at, bytes.end()) << copy;
      // Only the low byte changes: 0x1011 becomes 0x1015 and 0x1100 becomes 0x1115, so the
      // playlist stays well formed and just points at streams the clip doesn't have.
      at[3] = 0x15;
    }
    ASSERT_TRUE(korvindel::test_support::WriteBytes(disc / copy, bytes));
  }
  const fs::path log = dir_ / "damaged_entry_log.txt";
  const fs::path video = dir_ / "damaged_entry.h264";
  const fs::path audio = dir_ / "damaged_entry.ac3";
  // Chapters are track 1 of this title, so the video is 2 and the audio 3. Each is asked for
  // alone, so data from the other can't hide the empty one.
  for (const auto& [track, output] : {std::pair{"2", video}, std::pair{"3", audio}}) {
    const Result r = Tool(
        {disc.string(), "1)", std::string(track) + ":", output.string(), "-log=" + log.string()});
    EXPECT_NE(r.code, 0) << r.out;
    const std::string text = ReadText(log);
    EXPECT_NE(text.find(std::string("Track ") + track +
                        " yields no data: its stream was not found in the source. <ERROR>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Done."), std::string::npos);
    // An empty output would look like a result to whatever runs next, so no file may remain.
    EXPECT_FALSE(fs::exists(output));
  }
  fs::remove_all(disc);
}

// A clip cut short inside a packet (a copy that stopped early) keeps everything before the
// partial packet, with a warning, as players and the other tools read it.
TEST_F(Eac3toTool, ClipCutInsideAPacketWarnsAndKeepsTheRest) {
  // With 192-byte packets, the last one keeps 191 bytes in the first round and 115 in the second,
  // so both a nearly whole and a clearly broken packet are tried.
  for (const uintmax_t short_by : {uintmax_t{1}, uintmax_t{77}}) {
    SCOPED_TRACE(short_by);
    const fs::path cut = dir_ / "cut.m2ts";
    fs::copy_file(dir_ / "t.m2ts", cut, fs::copy_options::overwrite_existing);
    // The size is taken from the fresh copy, so the second round cuts a whole file and not the one
    // cut before.
    fs::resize_file(cut, fs::file_size(cut) - short_by);
    const fs::path log = dir_ / "cut_log.txt";
    const fs::path video = dir_ / "cut.h264";
    const Result r = Tool({cut.string(), "1:", video.string(), "-log=" + log.string()});
    // A cut end is only a warning, so the run must still succeed, unlike the damaged sources in
    // the tests above.
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("ends inside a packet at file position "), std::string::npos) << text;
    EXPECT_NE(text.find("bytes are dropped. <WARNING>"), std::string::npos) << text;
    bool fields = false;
    const long frames = FrameCountInLog(text, &fields);
    // No exact number is given, as the cut may cost a frame; the log and the written file must
    // only agree on what is left.
    EXPECT_GT(frames, 0);
    EXPECT_EQ(Packets(video), frames);  // what ffprobe finds in the output
    // Removed so that the second round can't pass on the first round's output.
    fs::remove(video);
  }
}

}  // namespace
