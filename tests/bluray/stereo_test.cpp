// 3D titles: the extent plan of the interleaved file and the 3D extension data of the
// playlist and clip information, written from a muxer's model and read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/bluray/bdmv_tree.h"
#include "tools/bluray/nav_files.h"
#include "tools/bluray/ssif_plan.h"
#include "tools/bluray/stereo_extensions.h"

namespace fs = std::filesystem;
using namespace korvindel::bluray;

namespace {

constexpr uint64_t kSecond = 90000;

// A GOP start every `gop_90k` from 0, at the given packet numbers in each clip.
ExtentPlanInput Input(uint64_t gop_90k, std::vector<uint32_t> base_spn,
                      std::vector<uint32_t> dependent_spn, uint32_t base_packets,
                      uint32_t dependent_packets) {
  // Entries with the same index get the same time in both clips, so they count as one shared GOP
  // start. Four entries at one-second spacing lie at 0, 90000, 180000 and 270000.
  ExtentPlanInput in;
  for (size_t i = 0; i < base_spn.size(); ++i) in.base_ep.push_back({i * gop_90k, base_spn[i]});
  for (size_t i = 0; i < dependent_spn.size(); ++i) {
    in.dependent_ep.push_back({i * gop_90k, dependent_spn[i]});
  }
  in.base_packets = base_packets;
  in.dependent_packets = dependent_packets;
  return in;
}

// A unit is 32 packets, and a cut is the packet number rounded down to a unit. In the first case
// 100, 200 and 333 become 96, 192 and 320 in the base clip, while 40, 95 and 130 become 32, 64 and
// 128 in the dependent one. With half-second GOPs only every second start is used.
TEST(ExtentPlan, SplitsAtAlignedUnitsOfGopStartsBothViewsShare) {
  struct Case {
    const char* what;
    ExtentPlanInput input;
    std::vector<uint32_t> base;
    std::vector<uint32_t> dependent;
  };
  const std::vector<Case> cases = {
      {"one GOP a second: an extent per GOP, cut at the unit holding its first packet",
       Input(kSecond, {0, 100, 200, 333}, {0, 40, 95, 130}, 416, 160),
       {0, 96, 192, 320},
       {0, 32, 64, 128}},
      {"half-second GOPs: extents of at least a second",
       Input(kSecond / 2, {0, 50, 100, 150, 200}, {0, 20, 40, 60, 80}, 256, 96),
       {0, 96, 192},
       {0, 32, 64}},
      {"a GOP start in the unit that already starts the extent is no cut",
       Input(kSecond, {0, 10, 200}, {0, 70, 90}, 256, 128),
       {0, 192},
       {0, 64}},
      {"a base I picture without an anchor picture of the same time is no cut",
       [] {
         ExtentPlanInput in = Input(kSecond, {0, 100, 200}, {0, 40, 80}, 256, 128);
         // 3600 ticks move the dependent entry 40 ms away from the base entry at 90000, so that
         // pair no longer matches. The third pair still does and gives the cuts 192 and 64.
         in.dependent_ep[1].pts_90k += 3600;
         return in;
       }(),
       {0, 192},
       {0, 64}},
      {"no entry points: one extent each", Input(kSecond, {}, {}, 64, 32), {0}, {0}},
  };
  for (const Case& c : cases) {
    // Entries at the same position in the two lists start one pair of extents, so the lists always
    // have equal length here.
    const ExtentPlan plan = PlanExtents(c.input);
    EXPECT_EQ(plan.base_starts, c.base) << c.what;
    EXPECT_EQ(plan.dependent_starts, c.dependent) << c.what;
  }
}

TEST(ExtentPlan, RefusesClipsThatAreNotWholeUnitsAndEntriesPastTheEnd) {
  // 65 packets are two units and one packet over. A clip with no packets at all, as in the next
  // check, is refused as well.
  EXPECT_THROW(PlanExtents(Input(kSecond, {0}, {0}, 65, 32)), FormatError);
  EXPECT_THROW(PlanExtents(Input(kSecond, {0}, {0}, 64, 0)), FormatError);
  // Packet numbers start at 0, so in a clip of 64 packets the number 64 is already past the end.
  // The next check does the same for the dependent clip with 32 of 32.
  EXPECT_THROW(PlanExtents(Input(kSecond, {0, 64}, {0, 10}, 64, 32)), FormatError);
  EXPECT_THROW(PlanExtents(Input(kSecond, {0, 10}, {0, 32}, 64, 32)), FormatError);
}

TEST(ExtentPlan, InterleavedFileTakesDependentExtentFirstAndCoversBothClips) {
  korvindel::test_support::ScratchDir dir("korvindel_ssif_" + std::to_string(::getpid()));
  // 40 and 70 round down to 32 and 64, and so do 33 and 65, so both clips split into three extents
  // of 32 packets.
  const ExtentPlanInput in = Input(kSecond, {0, 40, 70}, {0, 33, 65}, 96, 96);
  const ExtentPlan plan = PlanExtents(in);
  ASSERT_EQ(plan.base_starts, (std::vector<uint32_t>{0, 32, 64}));
  const UdfInterleavedFile file = InterleavedFile(
      plan, in, "BDMV/STREAM/SSIF/00000.ssif", "BDMV/STREAM/00000.m2ts", "BDMV/STREAM/00001.m2ts");
  ASSERT_EQ(file.pieces.size(), 6u);
  for (size_t i = 0; i < file.pieces.size(); ++i) {
    EXPECT_EQ(file.pieces[i].source,
              i % 2 == 0 ? "BDMV/STREAM/00001.m2ts" : "BDMV/STREAM/00000.m2ts");
    // Pieces come in pairs, so i / 2 is the extent number: pieces 4 and 5 start at 2 * 32 * 192 =
    // 12288 in their clips.
    EXPECT_EQ(file.pieces[i].offset, (i / 2) * 32 * 192u);
    EXPECT_EQ(file.pieces[i].length, 32 * 192u);
  }
  // The folder copy: packets numbered per clip come out in the same order.
  fs::create_directories(dir.path() / "BDMV/STREAM");
  for (const char* name : {"00000", "00001"}) {
    std::ofstream out(dir.path() / "BDMV/STREAM" / (std::string(name) + ".m2ts"), std::ios::binary);
    // Each packet is filled with one value, cut to a byte. The base clip gets 192 to 255 and then
    // 0 to 31, the dependent clip 36 to 131, so no two packets of the 192 look alike.
    for (int spn = 0; spn < 96; ++spn)
      out << std::string(192, static_cast<char>(name[4] * 100 + spn));
  }
  // The clip streams were closed at the end of each loop pass, so their contents are complete when
  // they are read here.
  WriteInterleavedFile(dir.path(), file);
  const std::string ssif = korvindel::test_support::ReadWhole(dir.path() / file.path);
  ASSERT_EQ(ssif.size(), 2 * 96 * 192u);
  for (int extent = 0; extent < 6; ++extent) {
    const char clip = extent % 2 == 0 ? '1' : '0';
    const int spn = (extent / 2) * 32;
    // The first byte of an extent identifies both clip and packet. Extent 3 is the base clip's
    // packet 32, so its value is 4832 cut to a byte, 224.
    EXPECT_EQ(ssif[extent * 32 * 192], static_cast<char>(clip * 100 + spn)) << extent;
  }
}

MuxedStream Stream(uint16_t pid, uint8_t coding_type, uint8_t format, uint8_t rate,
                   const char* language) {
  MuxedStream s;
  s.pid = pid;
  s.attributes = {};
  s.attributes.coding_type = coding_type;
  s.attributes.format = format;
  s.attributes.rate = rate;
  s.attributes.language = language;
  return s;
}

// The model is made consistent by hand: times, packet numbers and extent starts of the two clips
// have to fit together, as the tests compare them after a round trip.
MuxedTitle StereoTitle() {
  MuxedTitle title;
  title.mode = DiscMode::kBluray;
  title.stereoscopic = true;
  MuxedClip& base = title.clips.emplace_back();
  base.streams = {Stream(0x1011, coding::kH264, video_format::k1080p, frame_rate::k23_976, ""),
                  Stream(0x1100, coding::kAc3, audio_format::kStereo, sample_rate::k48k, "eng"),
                  Stream(0x1200, coding::kPgs, 0, 0, "eng"),
                  Stream(0x1201, coding::kPgs, 0, 0, "fra")};
  base.start_pts_90k = 54000000;
  base.end_pts_90k = base.start_pts_90k + 4 * kSecond;
  // The entries are at packets 10, 110, 210 and 310. Rounded down to units of 32 they give the
  // extent starts 0, 96, 192 and 288 set below.
  for (uint32_t i = 0; i < 4; ++i) {
    base.ep_entries.push_back({base.start_pts_90k + i * kSecond, 10 + i * 100});
  }
  base.num_source_packets = 416;
  base.extent_start_points = {0, 96, 192, 288};
  // Copying the base keeps the clip times and entry times identical in both views; everything that
  // belongs to the base stream alone is replaced afterwards.
  MuxedClip dependent = base;
  dependent.clip_name = "00001";
  dependent.streams = {Stream(0x1012, coding::kMvc, video_format::k1080p, frame_rate::k23_976, "")};
  dependent.ep_map_pid = 0x1012;
  // Halving gives packets 5, 55, 105 and 155, which round down to the extent starts 0, 32, 96 and
  // 128.
  for (auto& e : dependent.ep_entries) e.spn /= 2;
  dependent.num_source_packets = 224;
  dependent.extent_start_points = {0, 32, 96, 128};
  title.dependent_clips.push_back(dependent);
  return title;
}

TEST(StereoExtensions, TitleWithDependentViewReadsBack) {
  const MuxedTitle title = StereoTitle();
  const BdmvNavigation nav = BuildNavigation(title);
  // The checks use a playlist that went through its bytes, not the model that was built.
  const Playlist playlist = ParsePlaylist(SerializePlaylist(nav.playlist));
  EXPECT_TRUE(playlist.sub_paths.empty()) << "2D players see no sub path of the dependent view";
  EXPECT_EQ(DependentViewClipNames(playlist), std::vector<std::string>{"00001"});
  const PlaylistStereo stereo = ParsePlaylistStereo(playlist);
  ASSERT_EQ(stereo.sub_paths.size(), 1u);
  const SubPlayItem& sub = stereo.sub_paths[0].items.at(0);
  // The dependent view has to run over exactly the same time as the play item it accompanies.
  EXPECT_EQ(sub.in_time_45k, playlist.items[0].in_time_45k);
  EXPECT_EQ(sub.out_time_45k, playlist.items[0].out_time_45k);
  EXPECT_EQ(sub.sync_play_item_id, 0);
  ASSERT_EQ(stereo.stn_ss.size(), 1u);
  ASSERT_EQ(stereo.stn_ss[0].video.size(), 1u);
  const StnSsVideo& view = stereo.stn_ss[0].video[0];
  // Type 2 marks a stream that comes from a sub path; subpath_id 0 is then the one sub path in the
  // extension data.
  EXPECT_EQ(view.stream.entry.stream_type, 2);
  EXPECT_EQ(view.stream.entry.subpath_id, 0);
  EXPECT_EQ(view.stream.entry.pid, 0x1012);
  EXPECT_EQ(view.stream.attributes.coding_type, coding::kMvc);
  EXPECT_EQ(view.stream.attributes.format, video_format::k1080p);
  EXPECT_EQ(view.number_of_offset_sequences, 0);
  ASSERT_EQ(stereo.stn_ss[0].pg.size(), 2u);  // one per PG stream of the play item
  // The view has no offset sequences, so the subtitle entry holds 0xff instead of an index.
  EXPECT_EQ(stereo.stn_ss[0].pg[1].offset_sequence_id, 0xff);
  EXPECT_FALSE(stereo.stn_ss[0].pg[1].is_ss);

  ASSERT_EQ(nav.dependent_clips.size(), 1u);
  const ClipInfo base = ParseClipInfo(SerializeClipInfo(nav.clips[0]));
  const ClipInfo dependent = ParseClipInfo(SerializeClipInfo(nav.dependent_clips[0]));
  const ClipStereo base_stereo = ParseClipStereo(base);
  EXPECT_EQ(base_stereo.extent_start_points, title.clips[0].extent_start_points);
  ASSERT_EQ(base_stereo.programs_ss.size(), 1u);
  ASSERT_EQ(base_stereo.programs_ss[0].streams.size(), 1u);
  // The base clip's extension describes the dependent stream, so a player can learn of it without
  // opening the second clip file.
  EXPECT_EQ(base_stereo.programs_ss[0].streams[0].pid, 0x1012);
  ASSERT_EQ(base_stereo.ep_map_ss.size(), 1u);
  EXPECT_EQ(base_stereo.ep_map_ss[0].pid, 0x1012);
  ASSERT_EQ(base_stereo.ep_map_ss[0].entries.size(), 4u);
  // The last base entry is at packet 310, and half of that is 155.
  EXPECT_EQ(base_stereo.ep_map_ss[0].entries[3].spn, 155u);  // packets of the dependent clip
  const ClipStereo dependent_stereo = ParseClipStereo(dependent);
  EXPECT_EQ(dependent_stereo.extent_start_points, title.dependent_clips[0].extent_start_points);
  EXPECT_EQ(dependent.application_type, 8);
  // Coding type 0x20 only in ProgramInfo_SS: the dependent clip's ordinary sections are empty.
  EXPECT_TRUE(dependent.programs.at(0).streams.empty());
  EXPECT_TRUE(dependent.ep_map.empty());
  ASSERT_EQ(dependent_stereo.programs_ss.size(), 1u);
  EXPECT_EQ(dependent_stereo.programs_ss[0].streams.at(0).pid, 0x1012);
  EXPECT_EQ(dependent_stereo.programs_ss[0].streams[0].attributes.coding_type, coding::kMvc);
  ASSERT_EQ(dependent_stereo.ep_map_ss.size(), 1u);
  EXPECT_EQ(dependent_stereo.ep_map_ss[0].entries.size(), 4u);

  // The whole tree: written, read back with the dependent clip found through the playlist.
  korvindel::test_support::ScratchDir dir("korvindel_stereo_" + std::to_string(::getpid()));
  WriteBdmvTree(dir.path(), nav);
  const BdmvNavigation again = ReadBdmvTree(dir.path());
  ASSERT_EQ(again.dependent_clips.size(), 1u);
  EXPECT_EQ(again.dependent_clips[0].num_source_packets, 224u);
  // The dependent clip's information needs its BACKUP copy just like the base clip's.
  EXPECT_TRUE(fs::exists(dir.path() / "BDMV/BACKUP/CLIPINF/00001.clpi"));
}

// Discs from elsewhere carry 2-plane (left/right) subtitles; their entries read back whole.
TEST(StereoExtensions, TwoPlaneGraphicsEntriesReadBack) {
  BdmvNavigation nav = BuildNavigation(StereoTitle());
  PlaylistStereo stereo = ParsePlaylistStereo(nav.playlist);
  // This is a reference into stereo, not into nav. The changes reach the playlist only when the
  // extension data is serialised again below.
  StnSsGraphics& g = stereo.stn_ss.at(0).pg.at(1);
  g.offset_sequence_id = 2;
  g.dialog_region_offset_valid = true;
  g.is_ss = true;
  // The left and right entries use sub path 1 and different PIDs, so mixing up the two planes
  // would be noticed.
  g.left = {2, 1, 0, 0x1220};
  g.right = {2, 1, 0, 0x1240};
  g.ss_offset_sequence_id = 3;
  stereo.stn_ss[0].video[0].number_of_offset_sequences = 4;
  nav.playlist.extension_data = SerializePlaylistStereo(stereo);
  const PlaylistStereo again = ParsePlaylistStereo(ParsePlaylist(SerializePlaylist(nav.playlist)));
  ASSERT_EQ(again.stn_ss.at(0).pg.size(), 2u);
  const StnSsGraphics& r = again.stn_ss[0].pg[1];
  EXPECT_EQ(r.offset_sequence_id, 2);
  EXPECT_TRUE(r.dialog_region_offset_valid);
  // The left and right entries count only when is_ss is set, so the test stops here if it is not.
  ASSERT_TRUE(r.is_ss);
  EXPECT_EQ(r.left.pid, 0x1220);
  EXPECT_EQ(r.left.subpath_id, 1);
  EXPECT_EQ(r.right.pid, 0x1240);
  EXPECT_EQ(r.ss_offset_sequence_id, 3);
  EXPECT_EQ(again.stn_ss[0].video.at(0).number_of_offset_sequences, 4);
  EXPECT_EQ(again.sub_paths.size(), 1u);
}

TEST(StereoExtensions, DamagedExtensionDataIsRefusedNotOverread) {
  const BdmvNavigation nav = BuildNavigation(StereoTitle());
  // Every cut of a valid block, and every entry table pointing past the block, is either read
  // or refused with FormatError; under the sanitizers nothing reads past the bytes.
  for (const std::vector<uint8_t>* block :
       {&nav.playlist.extension_data, &nav.clips[0].extension_data}) {
    // Each cut goes to both parsers, so each of them also meets the other file kind's data.
    for (size_t size = 0; size < block->size(); ++size) {
      Playlist pl = nav.playlist;
      pl.extension_data.assign(block->begin(), block->begin() + static_cast<long>(size));
      ClipInfo clip;
      clip.extension_data = pl.extension_data;
      try {
        ParsePlaylistStereo(pl);
      } catch (const FormatError&) {
      }
      try {
        ParseClipStereo(clip);
      } catch (const FormatError&) {
      }
    }
    std::vector<uint8_t> bad = *block;
    // The table follows a 12-byte header, and an entry keeps its big-endian start in bytes 4 to 7,
    // so this changes the lowest byte of the start.
    bad[12 + 7] = 0xff;  // first entry's data start far past the end
    ClipInfo clip;
    clip.extension_data = bad;
    EXPECT_THROW(ParseClipStereo(clip), FormatError);
  }
}

}  // namespace
