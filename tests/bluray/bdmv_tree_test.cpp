// Structures written from a muxer's model, checked by libbluray (the library players on
// Linux use), as folders and as UDF images.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tools/bluray/bdmv_tree.h"
#include "tools/bluray/nav_files.h"

namespace fs = std::filesystem;
using namespace korvindel::bluray;

namespace {

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("korvindel_bdtree_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

MuxedStream Stream(uint16_t pid, uint8_t coding_type, uint8_t format, uint8_t rate,
                   const char* language) {
  MuxedStream s;
  s.pid = pid;
  s.attributes.coding_type = coding_type;
  s.attributes.format = format;
  s.attributes.rate = rate;
  s.attributes.language = language;
  return s;
}

// A 10-second title: H.264 1080p, two AC3 tracks and one PG track, chapters at 0, 4 and 8 s.
MuxedTitle SampleTitle(DiscMode mode) {
  MuxedTitle title;
  title.mode = mode;
  MuxedClip& clip = title.clips.emplace_back();
  clip.streams = {
      Stream(0x1011, coding::kH264, video_format::k1080p, frame_rate::k23_976, ""),
      Stream(0x1100, coding::kAc3, audio_format::kMultiChannel, sample_rate::k48k, "eng"),
      Stream(0x1101, coding::kAc3, audio_format::kStereo, sample_rate::k48k, "deu"),
      Stream(0x1200, coding::kPgs, 0, 0, "fra")};
  clip.start_pts_90k = 54000000;
  clip.end_pts_90k = clip.start_pts_90k + 10 * 90000;
  for (uint32_t i = 0; i < 10; ++i) {
    clip.ep_entries.push_back({clip.start_pts_90k + i * 90000, 4 + i * 3, 1, false});
  }
  clip.num_source_packets = 32;
  title.chapter_starts_90k = {4 * 90000, 8 * 90000};
  return title;
}

// Writes the structure; the stream file is a whole 6144-byte aligned unit of null packets,
// enough for libbluray, which only needs it to exist for listing.
void WriteSampleTree(const fs::path& root, DiscMode mode) {
  const MuxedTitle title = SampleTitle(mode);
  CreateBdmvFolders(root, mode);
  std::ofstream m2ts(root / "BDMV" / "STREAM" / "00000.m2ts", std::ios::binary);
  for (int i = 0; i < 32; ++i) {
    char packet[192] = {};
    packet[4] = 0x47;
    packet[5] = 0x1f;
    packet[6] = static_cast<char>(0xff);
    packet[7] = 0x10;
    m2ts.write(packet, sizeof(packet));
  }
  m2ts.close();
  WriteBdmvTree(root, BuildNavigation(title));
}

struct BlurayCloser {
  void operator()(BLURAY* bd) const { bd_close(bd); }
};

std::string Lang(const BLURAY_STREAM_INFO& s) {
  return std::string(reinterpret_cast<const char*>(s.lang), 3);
}

// What libbluray sees of the one title.
void ExpectSampleTitle(const fs::path& disc) {
  std::unique_ptr<BLURAY, BlurayCloser> bd(bd_open(disc.c_str(), nullptr));
  ASSERT_TRUE(bd) << "libbluray cannot open " << disc;
  const BLURAY_DISC_INFO* disc_info = bd_get_disc_info(bd.get());
  ASSERT_TRUE(disc_info);
  EXPECT_TRUE(disc_info->bluray_detected);
  ASSERT_EQ(bd_get_titles(bd.get(), TITLES_ALL, 0), 1u);
  BLURAY_TITLE_INFO* info = bd_get_title_info(bd.get(), 0, 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->duration, 10u * 90000);
  EXPECT_EQ(info->chapter_count, 3u);
  ASSERT_EQ(info->clip_count, 1u);
  const BLURAY_CLIP_INFO& clip = info->clips[0];
  EXPECT_EQ(clip.video_stream_count, 1);
  ASSERT_EQ(clip.audio_stream_count, 2);
  ASSERT_EQ(clip.pg_stream_count, 1);
  EXPECT_EQ(clip.video_streams[0].pid, 0x1011);
  EXPECT_EQ(clip.video_streams[0].coding_type, coding::kH264);
  EXPECT_EQ(Lang(clip.audio_streams[0]), "eng");
  EXPECT_EQ(Lang(clip.audio_streams[1]), "deu");
  EXPECT_EQ(clip.audio_streams[1].pid, 0x1101);
  EXPECT_EQ(Lang(clip.pg_streams[0]), "fra");
  if (info->chapter_count == 3) {
    EXPECT_EQ(info->chapters[2].start, 8u * 90000);
  }
  bd_free_title_info(info);
}

}  // namespace

TEST(BlurayTree, LibblurayReadsWrittenFolders) {
  for (DiscMode mode : {DiscMode::kAvchd, DiscMode::kBluray}) {
    SCOPED_TRACE(mode == DiscMode::kAvchd ? "avchd" : "bluray");
    TempDir dir;
    WriteSampleTree(dir.path(), mode);
    EXPECT_TRUE(fs::is_directory(dir.path() / "BDMV" / "AUXDATA"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "CERTIFICATE" / "BACKUP"));
    EXPECT_EQ(fs::is_directory(dir.path() / "BDMV" / "BACKUP" / "JAR"), mode == DiscMode::kBluray);
    for (const char* file :
         {"index.bdmv", "MovieObject.bdmv", "PLAYLIST/00000.mpls", "CLIPINF/00000.clpi"}) {
      EXPECT_EQ(ReadFileBytes(dir.path() / "BDMV" / file, 1 << 20),
                ReadFileBytes(dir.path() / "BDMV" / "BACKUP" / file, 1 << 20))
          << file;
    }
    ExpectSampleTitle(dir.path());
    // Our own reader agrees, including the stream file's packet count.
    const BdmvNavigation nav = ReadBdmvTree(dir.path());
    EXPECT_EQ(nav.clips.at(0).num_source_packets * 192,
              fs::file_size(dir.path() / "BDMV" / "STREAM" / "00000.m2ts"));
    EXPECT_EQ(nav.clips.at(0).ep_map.at(0).entries.size(), 10u);
  }
}
