// Debian's own tools judge what we write: bd_list_titles (libbluray-bin) on the folder and
// the image, udfinfo (udftools) and 7z (p7zip-full) on the image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"
#include "tools/bluray/bdmv_tree.h"
#include "tools/bluray/udf_image.h"

namespace fs = std::filesystem;
using namespace korvindel::bluray;

namespace {

// Runs a command (fixed text plus paths this test made) and returns its output and exit code.
std::pair<std::string, int> RunCommand(const std::string& command) {
  const korvindel::test_support::CommandOutput run = korvindel::test_support::RunShell(command);
  return {run.out, run.exit_code};
}

// The shell's own lookup decides: command -v exits with zero when the tool is on the PATH, and the
// path it prints is dropped.
bool Have(const char* tool) {
  return RunCommand(std::string("command -v ") + tool).second == 0;
}

// The result is pasted into a shell command, where single quotes keep spaces and other special
// characters literal. The path must not contain a single quote itself.
std::string Quote(const fs::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace

// One small title is written as a folder and then packed into an image, and the tools must report
// the same facts for both.
TEST(BlurayTools, DebianToolsReadFolderAndImage) {
  for (const char* tool : {"bd_list_titles", "bd_info", "udfinfo", "7z"}) {
    // GTEST_SKIP returns from the test, so a single missing tool skips all the checks, not just
    // its own.
    if (!Have(tool)) GTEST_SKIP() << tool << " missing";
  }
  // The process id keeps test processes that run side by side out of each other's folder; the
  // removal clears what an earlier process with the same id left behind.
  const fs::path dir =
      fs::temp_directory_path() / ("korvindel_bdtools_" + std::to_string(getpid()));
  fs::remove_all(dir);
  const fs::path tree = dir / "tree";

  MuxedTitle title;
  title.mode = DiscMode::kBluray;
  MuxedClip& clip = title.clips.emplace_back();
  MuxedStream video;
  video.pid = 0x1011;
  video.attributes.coding_type = coding::kH264;
  video.attributes.format = video_format::k1080p;
  video.attributes.rate = frame_rate::k23_976;
  MuxedStream audio;
  audio.pid = 0x1100;
  audio.attributes.coding_type = coding::kAc3;
  audio.attributes.format = audio_format::kMultiChannel;
  audio.attributes.rate = sample_rate::k48k;
  audio.attributes.language = "spa";
  clip.streams = {video, audio};
  clip.start_pts_90k = 54000000;
  clip.end_pts_90k = clip.start_pts_90k + 125 * 90000;  // 2:05
  // The only entry point sits at the clip's first packet and start time.
  clip.ep_entries.push_back({clip.start_pts_90k, 0, 1, false});
  // 32 packets of 192 bytes are 6144 bytes, which is the size of the stream file written below;
  // change both together.
  clip.num_source_packets = 32;
  // Chapters count from the start of the title. Neither is at 0, so a mark for the start is added,
  // and the tools must count three.
  title.chapter_starts_90k = {60 * 90000, 120 * 90000};
  // The folders have to exist before the stream file is opened, as ofstream creates no
  // directories.
  CreateBdmvFolders(tree, title.mode);
  {
    // The enclosing block closes the stream, so its bytes are on disk before the tools or the
    // image writer look at the file.
    std::ofstream m2ts(tree / "BDMV/STREAM/00000.m2ts", std::ios::binary);
    const std::string zeros(32 * 192, '\0');
    m2ts << zeros;
  }
  WriteBdmvTree(tree, BuildNavigation(title));

  auto [folder_list, folder_rc] = RunCommand("bd_list_titles -l " + Quote(tree));
  EXPECT_EQ(folder_rc, 0) << folder_list;
  EXPECT_NE(folder_list.find("duration: 00:02:05 chapters:   3"), std::string::npos) << folder_list;
  EXPECT_NE(folder_list.find("V:1 A:1"), std::string::npos) << folder_list;
  EXPECT_NE(folder_list.find("AUD: spa"), std::string::npos) << folder_list;

  const fs::path iso = dir / "disc.iso";
  UdfImageOptions options;
  options.volume_label = "TOOLS_CHECK";
  options.fixed_time_unix = 1700000000;
  WriteUdfImage(tree, iso, options);

  auto [iso_list, iso_rc] = RunCommand("bd_list_titles -l " + Quote(iso));
  EXPECT_EQ(iso_rc, 0) << iso_list;
  EXPECT_NE(iso_list.find("duration: 00:02:05 chapters:   3"), std::string::npos) << iso_list;

  auto [bd_info, bd_info_rc] = RunCommand("bd_info " + Quote(iso));
  EXPECT_EQ(bd_info_rc, 0) << bd_info;
  EXPECT_NE(bd_info.find("Volume Identifier   : TOOLS_CHECK"), std::string::npos) << bd_info;
  EXPECT_NE(bd_info.find("BluRay detected     : yes"), std::string::npos) << bd_info;
  EXPECT_NE(bd_info.find("HDMV titles         : 1"), std::string::npos) << bd_info;

  auto [info, info_rc] = RunCommand("udfinfo " + Quote(iso));
  EXPECT_EQ(info_rc, 0) << info;
  // The exit code alone is not relied on; a warning in the text fails the test as well.
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  EXPECT_NE(info.find("label=TOOLS_CHECK"), std::string::npos) << info;
  EXPECT_NE(info.find("udfrev=2.50"), std::string::npos) << info;
  // The stream file, the four navigation files and their four BACKUP copies make nine.
  EXPECT_NE(info.find("numfiles=9"), std::string::npos) << info;
  EXPECT_NE(info.find("numdirs=16"), std::string::npos) << info;

  auto [test, test_rc] = RunCommand("7z t " + Quote(iso));
  EXPECT_EQ(test_rc, 0) << test;
  EXPECT_EQ(test.find("Warning"), std::string::npos) << test;
  auto [listing, list_rc] = RunCommand("7z l -slt " + Quote(iso));
  EXPECT_EQ(list_rc, 0);
  // Two of these paths are folders and two are files, so folder entries in the image are checked
  // too.
  for (const char* path : {"Path = BDMV/STREAM/00000.m2ts", "Path = BDMV/BACKUP/JAR",
                           "Path = CERTIFICATE/BACKUP", "Path = BDMV/CLIPINF/00000.clpi"}) {
    EXPECT_NE(listing.find(path), std::string::npos) << path << "\n" << listing;
  }
  // EXPECT failures do not return, so the clean-up is also reached after a failed check.
  fs::remove_all(dir);
}

// A 3D disc's .ssif holds its two clips interleaved; the clips' entries point into it. udfinfo
// accepts the image and 7z extracts all three files whole. 7-Zip does not follow allocation
// extent descriptors (it calls such files an unsupported method), so with 600 pieces a clip
// it only lists them with their sizes; libbluray reads those clips in bluray_tree_test.
TEST(BlurayTools, DebianToolsReadInterleavedImage) {
  for (const char* tool : {"udfinfo", "7z"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " missing";
  }
  // The cases give 196608 and 1228800 bytes for the base clip. The flag says whether 7z can
  // extract the clips themselves.
  struct Case {
    int pieces;
    uint64_t piece_bytes;
    bool extents_fit_entry;
  };
  for (const Case& c : {Case{3, 65536, true}, Case{600, 2048, false}}) {
    SCOPED_TRACE(c.pieces);
    korvindel::test_support::ScratchDir dir("korvindel_bdtools_3d_" + std::to_string(getpid()));
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "BDMV/STREAM/SSIF");
    // Each clip's bytes tell its pieces apart; the dependent clip ends short of a block.
    const uint64_t base_size = uint64_t(c.pieces) * c.piece_bytes;
    const uint64_t dependent_size = base_size - 100;
    std::string base(base_size, '\0'), dependent(dependent_size, '\0');
    // The plain index repeats every 256 bytes, so all 2048-byte blocks would look alike. Adding 7
    // per block makes neighbours differ: block 0 starts with 0, block 1 with 7.
    for (uint64_t i = 0; i < base_size; ++i) base[i] = static_cast<char>(i / 2048 * 7 + i);
    for (uint64_t i = 0; i < dependent_size; ++i) dependent[i] = static_cast<char>(~(i / 2048 + i));
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the image is written.
    std::ofstream(tree / "BDMV/STREAM/00000.m2ts", std::ios::binary) << base;
    std::ofstream(tree / "BDMV/STREAM/00001.m2ts", std::ios::binary) << dependent;
    // The .ssif is never written to the tree; it exists only as this list of ranges in the two
    // clips.
    UdfInterleavedFile ssif{"BDMV/STREAM/SSIF/00000.ssif", {}};
    std::string interleaved;
    for (int i = 0; i < c.pieces; ++i) {
      const uint64_t at = uint64_t(i) * c.piece_bytes;
      // Only the last dependent piece is short: 65436 instead of 65536 bytes, or 1948 instead of
      // 2048. A full length there would run past the end of the clip.
      const uint64_t short_by = i + 1 == c.pieces ? 100 : 0;
      ssif.pieces.push_back({"BDMV/STREAM/00000.m2ts", at, c.piece_bytes});
      ssif.pieces.push_back({"BDMV/STREAM/00001.m2ts", at, c.piece_bytes - short_by});
      interleaved +=
          base.substr(at, c.piece_bytes) + dependent.substr(at, c.piece_bytes - short_by);
    }

    const fs::path iso = dir.path() / "3d.iso";
    UdfImageOptions options;
    options.volume_label = "THREE_D";
    options.fixed_time_unix = 1700000000;
    options.interleaved = {ssif};
    WriteUdfImage(tree, iso, options);
    // The clips' data once, plus less than a megabyte of structure.
    EXPECT_LT(fs::file_size(iso), (1u << 20) + base_size + dependent_size);

    auto [info, info_rc] = RunCommand("udfinfo " + Quote(iso));
    EXPECT_EQ(info_rc, 0) << info;
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_NE(info.find("numfiles=3"), std::string::npos) << info;

    auto [listing, list_rc] = RunCommand("7z l -slt " + Quote(iso));
    EXPECT_EQ(list_rc, 0) << listing;
    for (const auto& [path, size] :
         {std::pair{"BDMV/STREAM/00000.m2ts", base_size},
          std::pair{"BDMV/STREAM/00001.m2ts", dependent_size},
          std::pair{"BDMV/STREAM/SSIF/00000.ssif", uint64_t(interleaved.size())}}) {
      // Path, type and size are matched as one run of lines, so a right size under another file's
      // path does not count.
      const std::string entry =
          "Path = " + std::string(path) + "\nFolder = -\nSize = " + std::to_string(size) + "\n";
      EXPECT_NE(listing.find(entry), std::string::npos) << entry << listing;
    }

    const fs::path out = dir.path() / "out";
    const std::string only = c.extents_fit_entry ? "" : " BDMV/STREAM/SSIF/00000.ssif";
    // -y answers every prompt, so the command cannot wait for input, and -o takes its folder
    // without a space.
    auto [extract, extract_rc] = RunCommand("7z x -y -o" + Quote(out) + " " + Quote(iso) + only);
    EXPECT_EQ(extract_rc, 0) << extract;
    using korvindel::test_support::ReadWhole;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole file contents.
    EXPECT_TRUE(ReadWhole(out / "BDMV/STREAM/SSIF/00000.ssif") == interleaved);
    if (c.extents_fit_entry) {
      EXPECT_TRUE(ReadWhole(out / "BDMV/STREAM/00000.m2ts") == base);
      EXPECT_TRUE(ReadWhole(out / "BDMV/STREAM/00001.m2ts") == dependent);
    }
  }
}
