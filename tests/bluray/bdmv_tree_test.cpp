// Structures written from a muxer's model, checked by libbluray (the library players on
// Linux use), as folders and as UDF images.
#include <gtest/gtest.h>
#include <libbluray/bluray.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/bluray/bdmv_tree.h"
#include "tools/bluray/nav_files.h"
#include "tools/bluray/udf_descriptors.h"
#include "tools/bluray/udf_image.h"

namespace fs = std::filesystem;
using namespace korvindel::bluray;

namespace {

// A scratch folder named after the running test.
class TempDir : public korvindel::test_support::ScratchDir {
 public:
  TempDir()
      : ScratchDir("korvindel_bdtree_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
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
    std::string packet(192, static_cast<char>(i));  // payload bytes tell the packets apart
    packet[0] = packet[1] = packet[2] = 0;
    packet[3] = static_cast<char>(i);
    packet[4] = 0x47;
    packet[5] = 0x1f;
    packet[6] = static_cast<char>(0xff);
    packet[7] = 0x10;
    m2ts.write(packet.data(), static_cast<std::streamsize>(packet.size()));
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

// A 3D title: libbluray sees the index's 3D flags and the right-eye base view.
TEST(BlurayTree, StereoscopicTitleIsFlagged) {
  TempDir dir;
  MuxedTitle title = SampleTitle(DiscMode::kBluray);
  title.stereoscopic = true;
  title.mvc_base_view_r_flag = true;
  title.clips[0].streams.insert(
      title.clips[0].streams.begin() + 1,
      Stream(0x1012, coding::kMvc, video_format::k1080p, frame_rate::k23_976, ""));
  CreateBdmvFolders(dir.path(), title.mode);
  std::ofstream(dir.path() / "BDMV/STREAM/00000.m2ts") << std::string(6144, '\0');
  WriteBdmvTree(dir.path(), BuildNavigation(title));

  std::unique_ptr<BLURAY, BlurayCloser> bd(bd_open(dir.path().c_str(), nullptr));
  ASSERT_TRUE(bd);
  const BLURAY_DISC_INFO* disc = bd_get_disc_info(bd.get());
  EXPECT_EQ(disc->content_exist_3D, 1);
  EXPECT_EQ(disc->initial_output_mode_preference, 1);
  ASSERT_EQ(bd_get_titles(bd.get(), TITLES_ALL, 0), 1u);
  BLURAY_TITLE_INFO* info = bd_get_title_info(bd.get(), 0, 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mvc_base_view_r_flag, 1);
  EXPECT_EQ(info->clips[0].video_stream_count, 1);  // the dependent view is not a STN entry
  bd_free_title_info(info);
  const ClipInfo clip = ReadClipInfoFile(dir.path(), "00000");
  ASSERT_EQ(clip.programs.at(0).streams.size(), 5u);
  EXPECT_EQ(clip.programs[0].streams[1].attributes.coding_type, coding::kMvc);
}

// libbluray opens the image itself (its own UDF reader), so the image is judged by a reader
// that is not ours.
TEST(BlurayTree, LibblurayReadsUdfImage) {
  TempDir dir;
  WriteSampleTree(dir.path() / "tree", DiscMode::kBluray);
  UdfImageOptions options;
  options.volume_label = "KORVINDEL_TEST";
  options.fixed_time_unix = 1700000000;
  uint64_t last_done = 0, last_total = 0;
  options.progress = [&](uint64_t done, uint64_t total) {
    last_done = done;
    last_total = total;
  };
  const fs::path iso = dir.path() / "disc.iso";
  WriteUdfImage(dir.path() / "tree", iso, options);
  EXPECT_EQ(fs::file_size(iso) % 2048, 0u);
  EXPECT_EQ(last_done, fs::file_size(iso));
  EXPECT_EQ(last_total, last_done);
  EXPECT_FALSE(fs::exists(dir.path() / "disc.iso.part"));
  ExpectSampleTitle(iso);
  {
    std::unique_ptr<BLURAY, BlurayCloser> bd(bd_open(iso.c_str(), nullptr));
    ASSERT_TRUE(bd);
    const BLURAY_DISC_INFO* info = bd_get_disc_info(bd.get());
    ASSERT_TRUE(info && info->udf_volume_id);
    EXPECT_STREQ(info->udf_volume_id, "KORVINDEL_TEST");
    // The stream file comes back through libbluray's own UDF reader unchanged.
    ASSERT_EQ(bd_get_titles(bd.get(), TITLES_ALL, 0), 1u);
    ASSERT_EQ(bd_select_title(bd.get(), 0), 1);
    std::vector<unsigned char> unit(6144);
    ASSERT_EQ(bd_read(bd.get(), unit.data(), static_cast<int>(unit.size())), 6144);
    const Bytes m2ts = ReadFileBytes(dir.path() / "tree/BDMV/STREAM/00000.m2ts", 1 << 20);
    EXPECT_TRUE(std::equal(unit.begin(), unit.end(), m2ts.begin()));
  }

  // Same tree and time stamp: the same bytes. Another time stamp: other bytes.
  const fs::path again = dir.path() / "again.iso";
  WriteUdfImage(dir.path() / "tree", again, options);
  EXPECT_EQ(ReadFileBytes(iso, 64 << 20), ReadFileBytes(again, 64 << 20));
  options.fixed_time_unix = 1700000001;
  WriteUdfImage(dir.path() / "tree", again, options);
  EXPECT_NE(ReadFileBytes(iso, 64 << 20), ReadFileBytes(again, 64 << 20));
}

TEST(BlurayTree, UdfImageRefusesWhatItCannotImage) {
  TempDir dir;
  UdfImageOptions options;
  options.fixed_time_unix = 0;
  const fs::path iso = dir.path() / "out.iso";
  EXPECT_THROW(WriteUdfImage(dir.path() / "missing", iso, options), std::runtime_error);
  fs::create_directories(dir.path() / "tree");
  ASSERT_EQ(::mkfifo((dir.path() / "tree" / "pipe").c_str(), 0600), 0);
  EXPECT_THROW(WriteUdfImage(dir.path() / "tree", iso, options), std::runtime_error);
  EXPECT_FALSE(fs::exists(iso));
  EXPECT_FALSE(fs::exists(dir.path() / "out.iso.part"));
}

TEST(UdfDescriptors, StringsAndChecksums) {
  const std::string digits = "123456789";
  EXPECT_EQ(udf::Crc16Itu(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x31c3);
  // 8-bit form while every character fits, UTF-16BE otherwise; the last byte holds the length.
  auto d = udf::DString("Ab\xc3\xa9", 32);
  EXPECT_EQ(d[0], 8);
  EXPECT_EQ(d[3], 0xe9);
  EXPECT_EQ(d[31], 4);
  d = udf::DString("\xe2\x98\x83x", 32);
  EXPECT_EQ(d[0], 16);
  EXPECT_EQ(d[1], 0x26);
  EXPECT_EQ(d[2], 0x03);
  EXPECT_EQ(d[31], 5);
  // Too long: cut to whole characters (15 UTF-16 units fit in 30 bytes after the id byte).
  d = udf::DString(std::string(20, 'x') + "\xe2\x98\x83", 32);
  EXPECT_EQ(d[31], 31);
  d = udf::DString(std::string(40, 'x'), 32);
  EXPECT_EQ(d[31], 31);
  EXPECT_THROW(udf::CompressedUnicode("bad \xff"), std::runtime_error);
  EXPECT_THROW(udf::CompressedUnicode("cut \xe2\x98"), std::runtime_error);
}

// libbluray decodes our EP map (coarse and fine tables) to seek: a long clip whose entries
// cross many coarse boundaries (PTS bit 19 and SPN bit 17) must seek to the exact packets.
TEST(BlurayTree, LibblurayFindsEntryPointsOfLongClip) {
  TempDir dir;
  MuxedTitle title = SampleTitle(DiscMode::kBluray);
  MuxedClip& clip = title.clips[0];
  constexpr uint32_t kSeconds = 600;
  constexpr uint32_t kPacketsPerSecond = 156 * 32;  // whole aligned units, as libbluray seeks
  clip.end_pts_90k = clip.start_pts_90k + uint64_t{kSeconds} * 90000;
  clip.ep_entries.clear();
  for (uint32_t i = 0; i < kSeconds; ++i) {
    clip.ep_entries.push_back(
        {clip.start_pts_90k + uint64_t{i} * 90000, i * kPacketsPerSecond, 1, false});
  }
  clip.num_source_packets = kSeconds * kPacketsPerSecond;
  CreateBdmvFolders(dir.path(), title.mode);
  { std::ofstream m2ts(dir.path() / "BDMV/STREAM/00000.m2ts", std::ios::binary); }
  // Sparse: only the size matters for seeking.
  fs::resize_file(dir.path() / "BDMV/STREAM/00000.m2ts", uint64_t{clip.num_source_packets} * 192);
  WriteBdmvTree(dir.path(), BuildNavigation(title));

  std::unique_ptr<BLURAY, BlurayCloser> bd(bd_open(dir.path().c_str(), nullptr));
  ASSERT_TRUE(bd);
  ASSERT_EQ(bd_get_titles(bd.get(), TITLES_ALL, 0), 1u);
  ASSERT_EQ(bd_select_title(bd.get(), 0), 1);
  for (uint32_t second : {1u, 5u, 6u, 27u, 28u, 100u, 333u, 598u}) {
    bd_seek_time(bd.get(), uint64_t{second} * 90000 + 45000);
    EXPECT_EQ(bd_tell(bd.get()), uint64_t{second} * kPacketsPerSecond * 192) << second << " s";
  }
  bd_seek_chapter(bd.get(), 2);  // the chapter at 8 s
  EXPECT_EQ(bd_tell(bd.get()), uint64_t{8} * kPacketsPerSecond * 192);
}

namespace {

std::vector<uint8_t> Pattern(uint64_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// Two clips cut into `pieces` pieces each, alternating in one .ssif as a 3D disc stores its
// base and dependent views. The dependent clip's last piece is short and ends the .ssif.
UdfInterleavedFile InterleaveClips(const fs::path& root, int pieces, uint64_t piece_bytes) {
  const std::string base = "BDMV/STREAM/00000.m2ts";
  const std::string dependent = "BDMV/STREAM/00001.m2ts";
  fs::create_directories(root / "BDMV/STREAM/SSIF");
  const uint64_t size = uint64_t(pieces) * piece_bytes;
  EXPECT_TRUE(korvindel::test_support::WriteBytes(root / base, Pattern(size, 1)));
  EXPECT_TRUE(korvindel::test_support::WriteBytes(root / dependent, Pattern(size - 100, 2)));
  UdfInterleavedFile file{"BDMV/STREAM/SSIF/00000.ssif", {}};
  for (int i = 0; i < pieces; ++i) {
    const uint64_t offset = uint64_t(i) * piece_bytes;
    file.pieces.push_back({base, offset, piece_bytes});
    file.pieces.push_back({dependent, offset, i + 1 == pieces ? piece_bytes - 100 : piece_bytes});
  }
  return file;
}

// The file as libbluray's own UDF reader returns it from the image.
std::vector<uint8_t> ReadThroughLibbluray(BLURAY* bd, const char* path) {
  void* data = nullptr;
  int64_t size = 0;
  if (bd_read_file(bd, path, &data, &size) != 1) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> out(bytes, bytes + size);
  std::free(data);
  return out;
}

}  // namespace

// A 3D disc stores its two clips once, interleaved in the .ssif; the clips' entries point into
// its data, one extent a piece. A file entry holds 114 extents and an allocation extent
// descriptor 126, the last place of each taken by the link when more follow: the counts
// around those limits and a chain of four descriptors (600).
TEST(BlurayTree, InterleavedFileSharesItsSourcesData) {
  const std::pair<int, uint64_t> cases[] = {{3, 65536},  {114, 2048}, {115, 2048},
                                            {239, 2048}, {240, 2048}, {600, 2048}};
  for (const auto& [pieces, piece_bytes] : cases) {
    SCOPED_TRACE(pieces);
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    WriteSampleTree(tree, DiscMode::kBluray);
    const UdfInterleavedFile ssif = InterleaveClips(tree, pieces, piece_bytes);
    const auto base = korvindel::test_support::ReadBytes(tree / "BDMV/STREAM/00000.m2ts");
    const auto dependent = korvindel::test_support::ReadBytes(tree / "BDMV/STREAM/00001.m2ts");
    std::vector<uint8_t> interleaved;
    for (const auto& piece : ssif.pieces) {
      const auto& from = piece.source == ssif.pieces[0].source ? base : dependent;
      interleaved.insert(interleaved.end(),
                         from.begin() + static_cast<std::ptrdiff_t>(piece.offset),
                         from.begin() + static_cast<std::ptrdiff_t>(piece.offset + piece.length));
    }

    UdfImageOptions options;
    options.fixed_time_unix = 1700000000;
    const fs::path plain = dir.path() / "plain.iso";
    WriteUdfImage(tree, plain, options);
    options.interleaved = {ssif};
    uint64_t last_done = 0;
    options.progress = [&](uint64_t done, uint64_t) { last_done = done; };
    const fs::path iso = dir.path() / "3d.iso";
    WriteUdfImage(tree, iso, options);
    EXPECT_EQ(last_done, fs::file_size(iso));
    // The clips' data is in the image once: no bigger than the image without the .ssif.
    EXPECT_LE(fs::file_size(iso), fs::file_size(plain) + 2 * 65536);
    EXPECT_LT(fs::file_size(iso), fs::file_size(plain) + interleaved.size() / 2);

    std::unique_ptr<BLURAY, BlurayCloser> bd(bd_open(iso.c_str(), nullptr));
    ASSERT_TRUE(bd);
    EXPECT_EQ(ReadThroughLibbluray(bd.get(), "BDMV/STREAM/00000.m2ts"), base);
    EXPECT_EQ(ReadThroughLibbluray(bd.get(), "BDMV/STREAM/00001.m2ts"), dependent);
    EXPECT_EQ(ReadThroughLibbluray(bd.get(), "BDMV/STREAM/SSIF/00000.ssif"), interleaved);

    const fs::path again = dir.path() / "again.iso";
    WriteUdfImage(tree, again, options);
    EXPECT_EQ(korvindel::test_support::ReadBytes(iso), korvindel::test_support::ReadBytes(again));
  }
}

TEST(BlurayTree, InterleavedPlansThatBreakTheRulesLeaveNoImage) {
  TempDir dir;
  const fs::path tree = dir.path() / "tree";
  WriteSampleTree(tree, DiscMode::kBluray);
  const UdfInterleavedFile good = InterleaveClips(tree, 3, 65536);
  // Pieces alternate: 0 base@0, 1 dependent@0, 2 base@64K, 3 dependent@64K, 4 base@128K,
  // 5 dependent@128K (short).
  struct Case {
    const char* name;
    std::function<void(UdfInterleavedFile&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"gap", [](auto& f) { f.pieces.erase(f.pieces.begin() + 2); }, "leaves a gap"},
      {"overlap", [](auto& f) { f.pieces[2].offset -= 2048; }, "overlaps"},
      {"unaligned", [](auto& f) { f.pieces[0].length -= 100; }, "does not end its source"},
      {"short piece inside", [](auto& f) { std::swap(f.pieces[4], f.pieces[5]); },
       "is not the last piece"},
      {"missing source", [](auto& f) { f.pieces[1].source = "BDMV/STREAM/00009.m2ts"; },
       "not a file of the tree"},
      {"folder as source", [](auto& f) { f.pieces[1].source = "BDMV/STREAM"; }, "not a file"},
      {"existing path", [](auto& f) { f.path = "BDMV/index.bdmv"; }, "already exists"},
      {"missing folder", [](auto& f) { f.path = "BDMV/NONE/00000.ssif"; }, "folder"},
      {"source not whole", [](auto& f) { f.pieces.pop_back(); }, "end at"},
  };
  const fs::path iso = dir.path() / "3d.iso";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UdfImageOptions options;
    options.interleaved = {good};
    c.change(options.interleaved[0]);
    try {
      WriteUdfImage(tree, iso, options);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(iso));
    EXPECT_FALSE(fs::exists(dir.path() / "3d.iso.part"));
  }
}
