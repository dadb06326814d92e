// korvindel-cli scan on Blu-ray folders our tsMuxeR writes from high-rate generated media: the
// measured rates against the clip's own packet counts (counted here, by PID), the forced
// captions of a PGS track, the plan after the scan, a 3D title read from its SSIF file, a clip
// with a damaged packet, and Ctrl+C in the middle of a scan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/bdsup2sub/pgs_pictures.h"
#include "tests/mvc/mvc_media.h"
#include "tests/support/test_support.h"
#include "tests/tsmuxer/tsmuxer_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ts = korvindel::test_support;
using korvindel::tsmuxer::testing::Quote;
using korvindel::tsmuxer::testing::RunCommand;

// Packets of each PID in a file of 192-byte packets.
std::map<int, long> PacketsByPid(const fs::path& clip) {
  std::map<int, long> count;
  const std::vector<uint8_t> bytes = ts::ReadBytes(clip);
  for (size_t at = 0; at + 192 <= bytes.size(); at += 192)
    ++count[((bytes[at + 5] & 0x1F) << 8) | bytes[at + 6]];
  return count;
}

// The video stream's duration in ms, by ffprobe.
double VideoDurationMs(const fs::path& clip) {
  const ts::CommandOutput r = RunCommand(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
      "stream=nb_read_packets,r_frame_rate -of csv=p=0 " +
      Quote(clip.string()));
  int num = 0, den = 1;
  long frames = 0;
  if (std::sscanf(r.out.c_str(), "%d/%d,%ld", &num, &den, &frames) != 3 || num == 0) return 0;
  return 1000.0 * static_cast<double>(frames) * den / num;
}

// The number after `prefix` in the line of `text` that contains `key`.
double NumberAfter(const std::string& text, const std::string& key, const std::string& prefix) {
  const size_t line = text.find(key);
  if (line == std::string::npos) return -1;
  const size_t end = text.find('\n', line);
  const std::string l = text.substr(line, end - line);
  const size_t at = l.find(prefix);
  return at == std::string::npos ? -1 : std::atof(l.c_str() + at + prefix.size());
}

class ScanCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::path(KORVINDEL_TEST_BIN_DIR) / ("scan-cli-" + std::to_string(getpid()));
    ts::MakeUserSandbox(root_);
    const fs::path media = root_ / "media";
    // 3 s of noisy picture at about 30 Mbit/s, two AC-3 tracks, a PGS track from four captions
    // of which the first and third are forced.
    ts::CommandOutput r = RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=24000/1001:duration=3 "
        "-vf noise=alls=40:allf=t+u -pix_fmt yuv420p -c:v libx264 -preset ultrafast -b:v 30M "
        "-maxrate 30M -bufsize 30M -x264-params force-cfr=1:keyint=24 -f h264 " +
        Quote((media / "v.h264").string()));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    for (const auto& [name, kbps] : {std::pair{"a1", "448k"}, std::pair{"a2", "192k"}}) {
      r = RunCommand(
          "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 "
          "-ac 2 -c:a ac3 -b:a " +
          std::string(kbps) + " " + Quote((media / (std::string(name) + ".ac3")).string()));
      ASSERT_EQ(r.exit_code, 0) << r.out;
    }
    std::vector<uint8_t> sup = korvindel::bdsup2sub_test::SupFromSrt(
        "1\n00:00:00,100 --> 00:00:00,600\nOne\n\n2\n00:00:00,800 --> 00:00:01,200\nTwo\n\n"
        "3\n00:00:01,400 --> 00:00:01,900\nThree\n\n4\n00:00:02,100 --> 00:00:02,600\nFour\n");
    korvindel::bdsup2sub_test::FlagEveryNthEpochForced(&sup, 2);
    ASSERT_TRUE(ts::WriteBytes(media / "s.sup", sup));
    korvindel::tsmuxer::testing::WriteText(
        media / "disc.meta",
        "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --vbv-len=500\n"
        "V_MPEG4/ISO/AVC, \"" +
            (media / "v.h264").string() +
            "\", fps=23.976\n"
            "A_AC3, \"" +
            (media / "a1.ac3").string() +
            "\", lang=eng\n"
            "A_AC3, \"" +
            (media / "a2.ac3").string() +
            "\", lang=ger\n"
            "S_HDMV/PGS, \"" +
            (media / "s.sup").string() + "\", lang=eng\n");
    disc_ = media / "SCAN_DISC";
    r = RunCommand(Quote(korvindel::tsmuxer::testing::TsMuxerPath()) + " " +
                   Quote((media / "disc.meta").string()) + " " + Quote(disc_.string()));
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static ts::CapturedRun Cli(const std::vector<std::string>& args) {
    return ts::RunCapturing(std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli", args, {}, root_);
  }
  static fs::path Clip(const fs::path& disc) { return disc / "BDMV/STREAM/00000.m2ts"; }

  static fs::path root_;
  static fs::path disc_;
};
fs::path ScanCliTest::root_;
fs::path ScanCliTest::disc_;

TEST_F(ScanCliTest, MeasuresEveryTrackCountsForcedCaptionsAndReplans) {
  const ts::CapturedRun open =
      Cli({"open", disc_.string(), "--media", "BD-25", "--sub-target", "1"});
  ASSERT_EQ(open.exit_code, 0) << open.err;
  const ts::CapturedRun scan =
      Cli({"scan", disc_.string(), "--media", "BD-25", "--sub-target", "1"});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;

  std::map<int, long> packets = PacketsByPid(Clip(disc_));
  const double ms = VideoDurationMs(Clip(disc_));
  ASSERT_GT(ms, 2900);
  // The live table's last line counts exactly what the clip holds, track by track.
  for (const auto& [pid, label] :
       {std::pair{0x1011, "4113 (0x1011)"}, std::pair{0x1100, "4352 (0x1100)"},
        std::pair{0x1101, "4353 (0x1101)"}, std::pair{0x1200, "4608 (0x1200)"}}) {
    const size_t last = scan.err.rfind(label);
    ASSERT_NE(last, std::string::npos) << scan.err;
    const size_t bar = scan.err.find_first_of("|\n", last);
    std::string row = scan.err.substr(last, bar - last);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    const long shown = std::atol(row.substr(row.rfind(' ') + 1).c_str());
    EXPECT_EQ(shown, packets[pid]) << row;
  }
  // Rates within 1% of the packet counts over the video's own duration.
  const double video = NumberAfter(scan.out, "4113 :", "AVC  ");
  EXPECT_NEAR(video, packets[0x1011] * 1472.0 / ms, packets[0x1011] * 1472.0 / ms * 0.01)
      << scan.out;
  EXPECT_GT(video, 25000);
  const double sub = NumberAfter(scan.out, "4608 :", "(");
  EXPECT_NEAR(sub, packets[0x1200] * 1472.0 / ms, packets[0x1200] * 1472.0 / ms * 0.01) << scan.out;
  EXPECT_NE(scan.out.find(" / 2 forced captions)"), std::string::npos) << scan.out;
  EXPECT_EQ(open.out.find("forced captions"), std::string::npos) << open.out;

  // The plan: without a scan the subtitle costs 22 kbps, after it its measured rate.
  const long before = std::lround(NumberAfter(open.out, "BITRATE:", "BITRATE: "));
  const long after = std::lround(NumberAfter(scan.out, "BITRATE:", "BITRATE: "));
  const long stored_sub = std::lround(packets[0x1200] * 1536.0 / (ms));
  const long allowance = stored_sub > 2 ? stored_sub : 0;
  EXPECT_NEAR(after - before, 22 - allowance, 1) << open.out << scan.out;

  const std::regex summary(R"(Scanned (\d+) packets in \d+\.\d{3} s \(\d+\.\d\d MB/s\)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(scan.err, m, summary)) << scan.err;
  EXPECT_EQ(std::stol(m[1]), static_cast<long>(fs::file_size(Clip(disc_)) / 192));
}

// add --scan plans from the measured rates: the job builder's question about scanning for
// forced subtitles is not asked, as it is without a scan.
TEST_F(ScanCliTest, AddWithScanScansBeforeAdding) {
  const std::string question = "have not done scanning bit rates";
  const ts::CapturedRun plain = Cli({"add", disc_.string(), "--media", "BD-25"});
  EXPECT_NE(plain.err.find(question), std::string::npos) << plain.err;
  const ts::CapturedRun scanned = Cli({"add", disc_.string(), "--scan", "--media", "BD-25"});
  ASSERT_EQ(scanned.exit_code, 0) << scanned.err;
  EXPECT_NE(scanned.err.find("Scanned "), std::string::npos) << scanned.err;
  EXPECT_EQ(scanned.err.find(question), std::string::npos) << scanned.err;
  EXPECT_NE(scanned.out.find("ADDED: slot "), std::string::npos) << scanned.out;
  EXPECT_NE(scanned.out.find(" / 2 forced captions)"), std::string::npos) << scanned.out;
}

// On a terminal the table is drawn in columns under a heading and redrawn in place; a pipe
// (the other tests) gets one line per refresh.
TEST_F(ScanCliTest, ATerminalSeesTheTableInColumns) {
  const ts::CommandOutput r =
      RunCommand("script -qec " +
                 Quote(Quote(std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli") + " scan " +
                       Quote(disc_.string())) +
                 " /dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\033[KPID               Codec              Language             Seconds"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\033[K4352 (0x1100)     AC-3               eng (English)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(" | "), std::string::npos) << r.out;
}

TEST_F(ScanCliTest, AMatroskaSourceIsNotScanned) {
  const fs::path mkv = root_ / "media/film.mkv";
  ASSERT_TRUE(ts::MakeSmallClip(mkv, {}));
  const ts::CapturedRun r = Cli({"scan", mkv.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[ERROR] A Matroska source holds no transport stream to scan."),
            std::string::npos)
      << r.err;
}

TEST_F(ScanCliTest, ADamagedClipWarnsAndStillStoresRates) {
  const fs::path disc = root_ / "media/DAMAGED";
  fs::copy(disc_, disc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::vector<uint8_t> bytes = ts::ReadBytes(Clip(disc));
  const size_t packet = bytes.size() / 192 / 2;
  bytes[packet * 192 + 4] = 0x00;
  ASSERT_TRUE(ts::WriteBytes(Clip(disc), bytes));
  const ts::CapturedRun scan = Cli({"scan", disc.string()});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  EXPECT_NE(scan.err.find("[WARNING] Sync byte missing!\n\nThe source file seems to be damaged."),
            std::string::npos)
      << scan.err;
  // Whole blocks up to the damaged one were read.
  const long blocks = static_cast<long>(packet / 1000 + 1);
  EXPECT_NE(scan.err.find("Scanned " + std::to_string(blocks * 1000) + " packets"),
            std::string::npos)
      << scan.err;
  EXPECT_GT(NumberAfter(scan.out, "4113 :", "AVC  "), 25000) << scan.out;
}

TEST_F(ScanCliTest, CtrlCKeepsTheRatesOfWhatWasRead) {
  // A long clip, read from the disk: the disc's clip many times over, out of the page cache.
  const fs::path disc = root_ / "media/LONG";
  fs::copy(disc_, disc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::vector<uint8_t> once = ts::ReadBytes(Clip(disc_));
  {
    std::ofstream out(Clip(disc), std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 16; ++i) out.write(reinterpret_cast<const char*>(once.data()), once.size());
  }
  const fs::path out = root_ / "ctrlc.out", err = root_ / "ctrlc.err";
  const long total = static_cast<long>(fs::file_size(Clip(disc)) / 192);
  // One scan from a cold cache, interrupted once it has mapped the clip: the packets it read.
  auto interrupted_scan = [&]() -> long {
    const int fd = ::open(Clip(disc).c_str(), O_RDONLY);
    if (fd < 0) return -1;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    const pid_t pid = fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      const std::string cli = std::string(KORVINDEL_PROGRAM_DIR) + "/korvindel-cli";
      execl(cli.c_str(), cli.c_str(), "scan", disc.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    bool seen = false;
    for (int i = 0; i < 200000 && !seen; ++i) {
      std::ifstream in(maps);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.empty()) break;
      seen = text.find("LONG/BDMV/STREAM/00000.m2ts") != std::string::npos;
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (seen) ::kill(pid, SIGINT);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return -1;
    std::smatch m;
    const std::string e = ts::ReadWhole(err);
    if (!std::regex_search(e, m, std::regex(R"(Scanned (\d+) packets)"))) return -1;
    return std::stol(m[1]);
  };
  // On a busy machine the whole clip may be read before the signal lands: try again then.
  long read = total;
  for (int attempt = 0; attempt < 3 && (read == total); ++attempt) read = interrupted_scan();
  const std::string o = ts::ReadWhole(out), e = ts::ReadWhole(err);
  EXPECT_GT(read, 0) << e;
  EXPECT_LT(read, total) << e;
  // The copies repeat the clip's time stamps, so the analysis gives the long clip one copy's
  // duration; over the fraction read, the rate is then the copies' count times the clip's.
  const std::map<int, long> packets = PacketsByPid(Clip(disc_));
  const double full = 16 * packets.at(0x1011) * 1472.0 / VideoDurationMs(Clip(disc_));
  EXPECT_NEAR(NumberAfter(o, "4113 :", "AVC  "), full, full * 0.05) << o;
}

TEST_F(ScanCliTest, A3DTitleCountsBothViewsFromItsSsifFile) {
  const fs::path media = root_ / "media";
  mvc_media::Views views;
  views.width = 640;
  views.height = 360;
  views.frames = 48;
  ASSERT_TRUE(mvc_media::MakeViews(media, &views, "testsrc2"));
  ASSERT_TRUE(mvc_media::MakePair(views, media / "pair", 20000));
  korvindel::tsmuxer::testing::WriteText(
      media / "3d.meta",
      "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr --vbv-len=500\n"
      "V_MPEG4/ISO/MVC, \"" +
          (media / "pair.mvc.h264").string() +
          "\"\n"
          "V_MPEG4/ISO/AVC, \"" +
          (media / "pair.avc.h264").string() +
          "\"\n"
          "A_AC3, \"" +
          (media / "a1.ac3").string() + "\", lang=eng\n");
  const fs::path disc = media / "STEREO";
  const ts::CommandOutput r =
      RunCommand(Quote(korvindel::tsmuxer::testing::TsMuxerPath()) + " " +
                 Quote((media / "3d.meta").string()) + " " + Quote(disc.string()));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const ts::CapturedRun scan = Cli({"scan", disc.string(), "--mode3d", "mvc"});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  EXPECT_NE(scan.err.find("Scanning 00000.ssif"), std::string::npos) << scan.err;
  const long base = PacketsByPid(disc / "BDMV/STREAM/00000.m2ts")[0x1011];
  const long dependent = PacketsByPid(disc / "BDMV/STREAM/00001.m2ts")[0x1012];
  ASSERT_GT(base, 0);
  ASSERT_GT(dependent, 0);
  EXPECT_NE(scan.err.rfind(" " + std::to_string(base) + " |"), std::string::npos) << scan.err;
  EXPECT_NE(scan.err.rfind(" " + std::to_string(dependent) + " |"), std::string::npos) << scan.err;
  const double ms = VideoDurationMs(disc / "BDMV/STREAM/00000.m2ts");
  const std::regex rate(R"((\d+) Kbps)");
  std::vector<double> rates;
  for (std::sregex_iterator it(scan.out.begin(), scan.out.end(), rate), end; it != end; ++it) {
    if (it->position() < static_cast<long>(scan.out.find("S_AUDIO:")))
      rates.push_back(std::stod((*it)[1]));
  }
  ASSERT_EQ(rates.size(), 2u) << scan.out;
  EXPECT_NEAR(rates[0], base * 1472.0 / ms, base * 1472.0 / ms * 0.01) << scan.out;
  EXPECT_NEAR(rates[1], dependent * 1472.0 / ms, dependent * 1472.0 / ms * 0.01) << scan.out;
}

}  // namespace
