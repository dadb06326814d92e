// PGS filters, the movie-object block, and the progress readers fed with what the tools print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "korvindel/job/movie_object.h"
#include "korvindel/job/pgs_filters.h"
#include "korvindel/job/tool_progress.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace korvindel::job {
namespace {

using Bytes = std::string;

// One segment: "PG", PTS, DTS, type, size, payload.
Bytes Segment(uint8_t type, const Bytes& payload) {
  Bytes s = "PG";
  // These eight bytes stand for both 4-byte timestamps. They are not zero, so a filter that
  // cleared or dropped them would fail the byte comparisons below.
  s += Bytes(8, '\x01');
  s.push_back(static_cast<char>(type));
  // The size is big-endian: a payload of 19 bytes is written as 0x00 0x13. It ends a header of 13
  // bytes.
  s.push_back(static_cast<char>(payload.size() >> 8));
  s.push_back(static_cast<char>(payload.size() & 0xff));
  return s + payload;
}

// A presentation composition: state 0x80 (epoch start) or 0, objects with the given flags.
Bytes Composition(bool epochStart, int objects, uint8_t flags) {
  // The fixed part is 11 bytes, with the state at offset 7 and the object count at 10. Each object
  // adds 8 bytes with its flags at offset 3, so two objects make a payload of 27 bytes.
  Bytes p(11, '\0');
  p[7] = static_cast<char>(epochStart ? 0x80 : 0x00);
  p[10] = static_cast<char>(objects);
  for (int i = 0; i < objects; ++i) {
    Bytes o(8, '\0');
    o[3] = static_cast<char>(flags);
    p += o;
  }
  return Segment(0x16, p);
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("filters_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  Bytes Read(const std::string& path) { return test_support::ReadWhole(path); }
  fs::path dir_;
};

TEST_F(FilesTest, ForcedCaptionsKeepWholeForcedEpochs) {
  const Bytes e1 = Composition(true, 1, 0x40) + Segment(0x17, "win") + Segment(0x80, "");
  const Bytes e2 = Composition(true, 1, 0x00) + Segment(0x15, "obj") + Segment(0x80, "");
  const Bytes e3 = Composition(true, 2, 0x40) + Composition(false, 0, 0) + Segment(0x80, "");
  const Bytes e4 = Composition(true, 0, 0) + Segment(0x80, "");  // no objects: not forced
  std::string in = Write("in.sup", e1 + e2 + e3 + e4);
  std::string out = (dir_ / "out.sup").string();
  ASSERT_TRUE(ExtractForcedCaptions(in, out));
  // The flag 0x40 on the objects of the epoch start decides for the whole epoch: e3 keeps its
  // later composition although that one has no objects, while e2 is dropped together with its
  // object segment.
  EXPECT_EQ(Read(out), e1 + e3);

  // A truncated last segment ends the copy before it; a non-PG start gives an empty file.
  in = Write("cut.sup", e1 + e3.substr(0, e3.size() - 1));
  ExtractForcedCaptions(in, out);
  // The missing byte cuts into the 13-byte header of the empty end segment, so both compositions
  // before it are complete and still copied.
  EXPECT_EQ(Read(out), e1 + Composition(true, 2, 0x40) + Composition(false, 0, 0));
  in = Write("bad.sup", "XX" + e1);
  ExtractForcedCaptions(in, out);
  // The output still held the previous result, so this also shows that a rejected input truncates
  // it.
  EXPECT_EQ(Read(out), "");
  EXPECT_FALSE(ExtractForcedCaptions((dir_ / "missing.sup").string(), out));
}

TEST_F(FilesTest, FlagAllChangesOnlyTheFlagsOfEpochStarts) {
  const Bytes in = Composition(true, 1, 0x00) + Composition(false, 1, 0x00) + Segment(0x80, "") +
                   Composition(true, 0, 0);
  std::string out = (dir_ / "f.sup").string();
  ASSERT_TRUE(FlagAllCaptionsForced(Write("in.sup", in), out));
  // Only the first segment differs. Its flag byte sits at offset 27: 13 header bytes, 11 fixed
  // bytes and 3 bytes into the object. The last epoch start has no object to flag.
  const Bytes expected = Composition(true, 1, 0x40) + Composition(false, 1, 0x00) +
                         Segment(0x80, "") + Composition(true, 0, 0);
  EXPECT_EQ(Read(out), expected);
}

TEST_F(FilesTest, MovieObjectIs302BytesInBothPlaces) {
  // Both target folders must exist first, because the writer does not create a missing tree, as
  // the last check shows.
  fs::create_directories(dir_ / "OUT/BDMV/BACKUP");
  WriteForcedSubtitleMovieObject((dir_ / "OUT").string());
  const auto& bytes = ForcedSubtitleMovieObject();
  Bytes expected(bytes.begin(), bytes.end());
  EXPECT_EQ(expected.substr(0, 8), "MOBJ0100");
  EXPECT_EQ(static_cast<uint8_t>(expected[0x36]), 0x51);
  EXPECT_EQ(static_cast<uint8_t>(expected[0x12d]), 0x00);
  EXPECT_EQ(Read((dir_ / "OUT/BDMV/MovieObject.bdmv").string()), expected);
  EXPECT_EQ(Read((dir_ / "OUT/BDMV/BACKUP/MovieObject.bdmv").string()), expected);
  WriteForcedSubtitleMovieObject((dir_ / "nowhere").string());  // skipped silently
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST(Progress, PipeReadersKeepLinesSplitAcrossChunks) {
  PipeProgressReader eac3to(PipeTool::Eac3to);
  // The first line is complete but yields no progress; "pro" has no line end yet and is held until
  // the next chunk completes it as "process: 45%".
  EXPECT_FALSE(eac3to.Feed("analyze: 20%\npro"));
  auto p = eac3to.Feed("cess: 45%\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text, "Process: 45%");
  // Values run from 0 to 1000, so 45% is 450.
  EXPECT_EQ(p->value, 450);
  eac3to.Feed("Starting 2nd pass...\n");
  EXPECT_EQ(eac3to.second_passes(), 1);

  PipeProgressReader mkv(PipeTool::MkvMerge);
  p = mkv.Feed("mkvmerge v74.0.0\nProgress: 4");
  EXPECT_FALSE(p);
  // A carriage return ends a line too. This chunk completes 43% and then 44%, and the later
  // reading is the one returned.
  p = mkv.Feed("3%\rProgress: 44%\r");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text, "Progress: 44%");
  EXPECT_EQ(p->value, 440);

  PipeProgressReader ts(PipeTool::TsMuxer);
  // The digits in the version line must not pass for progress, and the unfinished "12" must wait
  // for ".3%" rather than count as 12%.
  p = ts.Feed("tsMuxeR version 1.10.6. github.com/justdan96/tsMuxer\r\n63.0% complete\r\n12");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text, "63.0% complete");
  EXPECT_EQ(p->value, 630);
  p = ts.Feed(".3% complete\r\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value, 123);
}

TEST(Progress, ConsoleTitles) {
  auto p =
      ParseX264Title("x264 [12.5%] 1000/8000 frames, 22.11 fps, 4981.03 kb/s, eta 0:01:00", 8000);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value, 125);
  EXPECT_EQ(p->text, "x264 [12.5%] 1000/8000 frames, 22.11 fps, 4981.03 kb/s, eta 0:01:00");
  // A total of zero frames gives no reading, even with a percentage in the title.
  EXPECT_FALSE(ParseX264Title("x264 [12.5%] 1000/8000 frames", 0));
  p = ParseX264Title("ffms [info]: indexing input file [37.0%]", 8000);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value, 370);
  EXPECT_FALSE(ParseX264Title("[info]", 8000));
  p = ParseVelkanTitle("Velkan [37.5%] 900/2400 frames");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value, 375);
  EXPECT_FALSE(ParseVelkanTitle("Velkan starting"));
}

// x264's own error lines end an encode early with exit code 0; its info lines and progress do not.
TEST(Progress, X264LogErrorLines) {
  // An error counts when a module name and "[error]:" open a line, and a carriage return starts a
  // new line as well, as before "avs [error]:". The tag alone, or after several words, does not
  // count.
  const struct {
    const char* log;
    bool error;
  } cases[] = {
      {"x264 [info]: profile High, level 4.1\n[50.0%] 24/48 frames\rencoded 48 frames\n", false},
      {"[10.0%] 5/48\ravs [error]: Lunevault: damaged occurred while reading frame 5\n"
       "x264 [info]: frame I:1\nencoded 5 frames\n",
       true},
      {"x264 [error]: malloc of size 1 failed\n", true},
      {"x264 [warning]: VBV underflow\n", false},
      {"[error]: without a module\n", false},
      {"note: file a [error]: b\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(X264LogReportsError(c.log), c.error) << c.log;
}

// Numbers no tool prints but damaged output can hold: they saturate instead of overflowing.
TEST(Progress, AbsurdNumbersSaturate) {
  struct Case {
    PipeTool tool;
    const char* line;
    int value;
  };
  const Case pipes[] = {{PipeTool::MkvMerge, "Progress: 1e10%\n", 1000},
                        {PipeTool::MkvMerge, "Progress: -1e300%\n", 0},
                        {PipeTool::TsMuxer, "1e10t\n", 1000},
                        {PipeTool::Eac3to, "process: inf%\n", 1000}};
  for (const Case& c : pipes) {
    PipeProgressReader reader(c.tool);
    auto p = reader.Feed(c.line);
    ASSERT_TRUE(p) << c.line;
    EXPECT_EQ(p->value, c.value) << c.line;
  }
  // NaN cannot be clamped to either end of the range, so the pipe reader gives no result, whereas
  // the Velkan title below gives 0.
  EXPECT_FALSE(PipeProgressReader(PipeTool::MkvMerge).Feed("Progress: nan%\n"));
  // This is the largest signed 64-bit integer: scaling it by 1000 in that type before dividing by
  // 48 would overflow.
  auto p = ParseX264Title("x] 9223372036854775807/", 48);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value, 1000);
  p = ParseX264Title("f[[inf%]", 48);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value, 1000);
  p = ParseVelkanTitle("V[-inf%]");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value, 0);
  p = ParseVelkanTitle("V[nan%]");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value, 0);
}

}  // namespace
}  // namespace korvindel::job
