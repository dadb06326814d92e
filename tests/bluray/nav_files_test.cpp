// Navigation file readers and writers against the structures a player-proven muxer wrote
// (tests/bluray/data: an AVCHD and a Blu-ray folder of a 20 s H.264 + AC3 clip).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"
#include "tools/bluray/bdmv_tree.h"
#include "tools/bluray/nav_files.h"

namespace fs = std::filesystem;
using namespace korvindel::bluray;

namespace {

// The source folder is compiled in, so the tests find their data from any working directory.
const fs::path kData = fs::path(KORVINDEL_SOURCE_DIR) / "tests" / "bluray" / "data";
const char* const kSamples[] = {"avchd20", "bd20"};
// Paths are relative to BDMV, and the same relative paths are used under BDMV/BACKUP.
const char* const kNavFiles[] = {"index.bdmv", "MovieObject.bdmv", "PLAYLIST/00000.mpls",
                                 "CLIPINF/00000.clpi"};

Bytes Read(const fs::path& p) {
  return ReadFileBytes(p, 1 << 20);
}

// Parses and re-serialises one navigation file by its name.
Bytes Reserialize(const std::string& name, std::span<const uint8_t> data) {
  // The suffix picks the parser, so names with a folder in front such as PLAYLIST/00000.mpls work
  // too. Whatever matches none of the three is taken as clip information; a new kind of file needs
  // its own branch before that.
  if (name.ends_with("index.bdmv")) return SerializeIndex(ParseIndex(data));
  if (name.ends_with("MovieObject.bdmv")) return SerializeMovieObjects(ParseMovieObjects(data));
  if (name.ends_with(".mpls")) return SerializePlaylist(ParsePlaylist(data));
  return SerializeClipInfo(ParseClipInfo(data));
}

// A scratch folder named after the running test.
class TempDir : public korvindel::test_support::ScratchDir {
 public:
  // The name is taken from the running test, so this can only be constructed inside a test body:
  // outside one, current_test_info() returns null.
  TempDir()
      : ScratchDir("korvindel_bluray_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
};

}  // namespace

// Both folders hold the same clip, so nearly all expected values are shared, and only the mode,
// the version and the index extension depend on the sample.
TEST(BlurayNav, ReadsPeerSamples) {
  for (const char* sample : kSamples) {
    SCOPED_TRACE(sample);
    const BdmvNavigation nav = ReadBdmvTree(kData / sample);
    const bool avchd = std::string(sample) == "avchd20";
    EXPECT_EQ(nav.mode, avchd ? DiscMode::kAvchd : DiscMode::kBluray);
    EXPECT_EQ(nav.index.version, avchd ? "0100" : "0200");
    EXPECT_EQ(nav.index.extension_data.empty(), !avchd);
    ASSERT_EQ(nav.index.titles.size(), 1u);
    EXPECT_EQ(nav.index.titles[0].object_type, 1);
    EXPECT_EQ(nav.index.first_playback.id_ref, 2);
    EXPECT_EQ(nav.movie_objects.objects.size(), 3u);

    const Playlist& pl = nav.playlist;
    // The size checks are ASSERTs because the lines after them index the vectors; a wrong count
    // has to end the test before an element is touched.
    ASSERT_EQ(pl.items.size(), 1u);
    const PlayItem& item = pl.items[0];
    EXPECT_EQ(item.clip.clip_name, "00000");
    EXPECT_EQ(item.clip.codec_id, "M2TS");
    // 600 s at 45 kHz is 27000000, the same instant as 54000000 on the 90 kHz clock used for the
    // entry points below.
    EXPECT_EQ(item.in_time_45k, 600u * 45000);  // the muxer starts the clock at 600 s
    // 480 frames last 480 * 1001 / 24000 = 20.02 s, and 20.02 * 45000 = 900900.
    EXPECT_EQ(item.out_time_45k - item.in_time_45k, 900900u);  // 480 frames at 24000/1001
    ASSERT_EQ(item.stn.video.size(), 1u);
    ASSERT_EQ(item.stn.audio.size(), 1u);
    EXPECT_EQ(item.stn.video[0].entry.pid, 0x1011);
    EXPECT_EQ(item.stn.video[0].attributes.coding_type, coding::kH264);
    EXPECT_EQ(item.stn.video[0].attributes.format, video_format::k1080p);
    EXPECT_EQ(item.stn.video[0].attributes.rate, frame_rate::k23_976);
    EXPECT_EQ(item.stn.audio[0].entry.pid, 0x1100);
    EXPECT_EQ(item.stn.audio[0].attributes.coding_type, coding::kAc3);
    EXPECT_EQ(item.stn.audio[0].attributes.format, audio_format::kMultiChannel);
    EXPECT_EQ(item.stn.audio[0].attributes.language, "eng");
    ASSERT_EQ(pl.marks.size(), 1u);
    EXPECT_EQ(pl.marks[0].time_45k, item.in_time_45k);

    ASSERT_EQ(nav.clips.size(), 1u);
    const ClipInfo& clip = nav.clips[0];
    EXPECT_EQ(clip.num_source_packets, 28288u);  // 5431296 bytes of 192-byte packets
    EXPECT_EQ(clip.ts_recording_rate, 6000000u);
    ASSERT_EQ(clip.atc_sequences.size(), 1u);
    ASSERT_EQ(clip.atc_sequences[0].stc_sequences.size(), 1u);
    EXPECT_EQ(clip.atc_sequences[0].stc_sequences[0].pcr_pid, 0x1001);
    EXPECT_EQ(clip.atc_sequences[0].stc_sequences[0].presentation_start_time_45k, item.in_time_45k);
    ASSERT_EQ(clip.programs.size(), 1u);
    EXPECT_EQ(clip.programs[0].program_map_pid, 0x100);
    ASSERT_EQ(clip.programs[0].streams.size(), 2u);
    EXPECT_EQ(clip.programs[0].streams[0].attributes.aspect_ratio, aspect::k16_9);
    EXPECT_EQ(clip.programs[0].streams[1].attributes.language, "eng");
    ASSERT_EQ(clip.ep_map.size(), 1u);
    const auto& entries = clip.ep_map[0].entries;
    EXPECT_EQ(clip.ep_map[0].pid, 0x1011);
    ASSERT_EQ(entries.size(), 20u);  // one I frame per second
    EXPECT_EQ(entries[0].spn, 4u);
    // Entry points keep a PTS without its low nine bits, so the time read back is rounded down to
    // a multiple of 512: 54000000 becomes 53999616, which is 384 ticks early.
    EXPECT_EQ(entries[0].pts_90k, 54000000u & ~0x1ffu);
    for (size_t i = 1; i < entries.size(); ++i) {
      // Both the packet numbers and the times must rise strictly, so two entries can share
      // neither.
      EXPECT_GT(entries[i].spn, entries[i - 1].spn);
      EXPECT_GT(entries[i].pts_90k, entries[i - 1].pts_90k);
    }
    // As the entries rise, checking the last one bounds them all.
    EXPECT_LT(entries.back().spn, clip.num_source_packets);
  }
}

// Equality with the muxer's own bytes covers fields no other test names: a value the parser drops
// or the writer places differently shows up here.
TEST(BlurayNav, RoundTripIsByteExact) {
  for (const char* sample : kSamples) {
    for (const char* file : kNavFiles) {
      SCOPED_TRACE(std::string(sample) + "/" + file);
      const Bytes original = Read(kData / sample / "BDMV" / file);
      EXPECT_EQ(Reserialize(file, original), original);
    }
  }
}

// The navigation a muxer builds from what it knows about the clip matches what the reference
// muxer wrote, apart from the maker text in the AVCHD index extension.
TEST(BlurayNav, BuiltFromModelMatchesPeerSamples) {
  for (const char* sample : kSamples) {
    SCOPED_TRACE(sample);
    const BdmvNavigation ref = ReadBdmvTree(kData / sample);
    // From here on only what a muxer would know is copied out of the reference: streams, entry
    // points, packet count and times. The rest of the navigation has to come from BuildNavigation,
    // or the comparison would prove nothing.
    const ClipInfo& ref_clip = ref.clips[0];
    MuxedTitle title;
    title.mode = ref.mode;
    MuxedClip& clip = title.clips.emplace_back();
    for (const auto& s : ref_clip.programs[0].streams)
      clip.streams.push_back({s.pid, s.attributes});
    clip.ep_entries = ref_clip.ep_map[0].entries;
    clip.num_source_packets = ref_clip.num_source_packets;
    // Playlist times run at 45 kHz and the model at 90 kHz, so they are doubled: 27000000 becomes
    // 54000000. The ull constant makes the multiplication 64-bit.
    clip.start_pts_90k = 2ull * ref.playlist.items[0].in_time_45k;
    clip.end_pts_90k = 2ull * ref.playlist.items[0].out_time_45k;
    // Chapter times count from the clip's start. The clip lasts 2 * 900900 = 1801800 ticks, so the
    // second chapter at 1801801 has to be dropped for the single mark of the reference to match.
    title.chapter_starts_90k = {0, clip.end_pts_90k - clip.start_pts_90k + 1};  // 2nd: past end

    const BdmvNavigation built = BuildNavigation(title);
    const fs::path bdmv = kData / sample / "BDMV";
    EXPECT_EQ(SerializePlaylist(built.playlist), Read(bdmv / "PLAYLIST/00000.mpls"));
    EXPECT_EQ(SerializeClipInfo(built.clips[0]), Read(bdmv / "CLIPINF/00000.clpi"));
    EXPECT_EQ(SerializeMovieObjects(built.movie_objects), Read(bdmv / "MovieObject.bdmv"));
    Bytes index = SerializeIndex(built.index);
    Bytes ref_index = Read(bdmv / "index.bdmv");
    // Equal sizes are required first, because the loop below indexes both buffers with one
    // counter.
    ASSERT_EQ(index.size(), ref_index.size());
    size_t differing = 0;
    // Each comparison adds 0 or 1, so this counts the bytes that differ.
    for (size_t i = 0; i < index.size(); ++i) differing += index[i] != ref_index[i];
    EXPECT_EQ(differing, ref.mode == DiscMode::kAvchd ? 6u : 0u);  // "KV ..." for "TR ..."
  }
}

// The fixed movie objects the pipeline writes for forced subtitles (a set-stream command in
// front of the title's play command) parse and survive a rewrite.
TEST(BlurayNav, ReadsForcedSubtitleMovieObjects) {
  const Bytes original = Read(kData / "forced_subtitle_MovieObject.bdmv");
  // The three objects hold 6 + 9 + 5 = 20 commands of 12 bytes, which is 240 of the 302 bytes; the
  // rest is headers and tables.
  ASSERT_EQ(original.size(), 302u);
  const MovieObjectFile file = ParseMovieObjects(original);
  EXPECT_EQ(file.version, "0100");
  ASSERT_EQ(file.objects.size(), 3u);
  // The commands of the first object are indexed next, so their count has to be right before the
  // test goes on.
  ASSERT_EQ(file.objects[0].commands.size(), 6u);
  EXPECT_EQ(file.objects[0].commands[0][0], 0x51);  // set stream
  EXPECT_TRUE(file.objects[0].resume_intention_flag);
  EXPECT_EQ(file.objects[1].commands.size(), 9u);
  EXPECT_EQ(file.objects[2].commands.size(), 5u);
  EXPECT_EQ(SerializeMovieObjects(file), original);
}

// HEVC and text subtitle streams carry attributes that the sample folders, with their H.264 and
// AC3, do not exercise. The clip is built by hand, written, read and written again.
TEST(BlurayNav, ClipCodingInfoRoundTrip) {
  ClipInfo clip;
  ProgramSequence& program = clip.programs.emplace_back();
  ClipStream hevc;
  hevc.pid = 0x1011;
  hevc.attributes.coding_type = coding::kHevc;
  hevc.attributes.format = video_format::k2160p;
  hevc.attributes.rate = frame_rate::k23_976;
  hevc.attributes.aspect_ratio = aspect::k16_9;
  hevc.attributes.cr_flag = true;
  hevc.attributes.dynamic_range_type = 2;
  hevc.attributes.color_space = 2;
  ClipStream text;
  text.pid = 0x1800;
  text.attributes.coding_type = coding::kTextSubtitle;
  text.attributes.char_code = 1;
  text.attributes.language = "ger";
  text.isrc = "ABCDEFGHIJKL";
  // The order matters: below, index 0 is the HEVC stream and index 1 the text stream.
  program.streams = {hevc, text};
  const Bytes bytes = SerializeClipInfo(clip);
  const ClipInfo back = ParseClipInfo(bytes);
  // Equal bytes alone would not reveal a field the writer leaves out, since it would be missing
  // from both writes. That is why the single fields are compared as well.
  EXPECT_EQ(SerializeClipInfo(back), bytes);
  const auto& streams = back.programs.at(0).streams;
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].attributes.format, video_format::k2160p);
  EXPECT_EQ(streams[0].attributes.aspect_ratio, aspect::k16_9);
  EXPECT_TRUE(streams[0].attributes.cr_flag);
  EXPECT_EQ(streams[0].attributes.dynamic_range_type, 2);
  EXPECT_EQ(streams[1].attributes.char_code, 1);
  EXPECT_EQ(streams[1].attributes.language, "ger");
  EXPECT_EQ(streams[1].isrc, "ABCDEFGHIJKL");
}

// Chapter times run over the whole title, while a mark holds a play item and a time on that item's
// own clock.
TEST(BlurayNav, ChaptersMapOntoPlayItems) {
  MuxedTitle title;
  title.mode = DiscMode::kBluray;
  // Both clips start at the same clock value, so a chapter cannot be placed by its time stamp; the
  // lengths of the clips before it have to be subtracted.
  for (const char* name : {"00000", "00001"}) {
    MuxedClip& clip = title.clips.emplace_back();
    clip.clip_name = name;
    MuxedStream& video = clip.streams.emplace_back();
    video.pid = 0x1011;
    video.attributes.coding_type = coding::kH264;
    clip.start_pts_90k = 54000000;
    clip.end_pts_90k = 54000000 + 10 * 90000;  // 10 s each
  }
  // The times are out of order on purpose: the marks must come out sorted. 15 s is past the first
  // clip's 10 s, so it lands 5 s into the second one, at 27000000 + 225000 = 27225000.
  title.chapter_starts_90k = {15 * 90000, 5 * 90000, 25 * 90000};
  const Playlist pl = BuildPlaylist(title);
  ASSERT_EQ(pl.marks.size(), 3u);  // 0 added, 25 s dropped (past the end)
  EXPECT_EQ(pl.marks[0].play_item_ref, 0);
  EXPECT_EQ(pl.marks[0].time_45k, 27000000u);
  EXPECT_EQ(pl.marks[1].play_item_ref, 0);
  EXPECT_EQ(pl.marks[1].time_45k, 27000000u + 5 * 45000);
  // This mark has the same clock time as the one before it; only the play item reference tells
  // them apart.
  EXPECT_EQ(pl.marks[2].play_item_ref, 1);
  EXPECT_EQ(pl.marks[2].time_45k, 27000000u + 5 * 45000);
  EXPECT_EQ(ParsePlaylist(SerializePlaylist(pl)).items[1].clip.clip_name, "00001");
}

// A playlist with what discs carry beyond our own output (angles, sub paths, PG/IG/text,
// secondary streams with their refs, extension data) survives a write and a read.
TEST(BlurayNav, RichPlaylistRoundTrip) {
  // Builds an entry with the fields the tests compare. Format and rate are filled in for audio
  // types only and keep their defaults for the others.
  auto stream = [](uint8_t type, uint16_t pid, const char* lang) {
    StnStream s;
    s.entry.pid = pid;
    s.attributes.coding_type = type;
    s.attributes.language = lang;
    if (coding::IsAudio(type)) {
      s.attributes.format = audio_format::kStereo;
      s.attributes.rate = sample_rate::k48k;
    }
    return s;
  };
  Playlist pl;
  pl.version = "0300";
  pl.playback_type = 2;
  pl.playback_count = 3;
  // Every hex digit is different, so a swapped, shifted or lost byte changes the value.
  pl.uo_mask = 0x0123456789abcdefull;
  pl.mvc_base_view_r_flag = true;
  PlayItem item;
  item.clip = {"00001", "M2TS", 0};
  item.connection_condition = 5;
  item.in_time_45k = 100;
  item.out_time_45k = 45000100;
  item.still_mode = 1;
  item.still_time = 30;
  item.is_seamless_angle = true;
  // is_multi_angle is not set here, yet it is expected to be true after the read: having angles is
  // what turns it on.
  item.angles = {{"00002", "M2TS", 1}, {"00003", "M2TS", 2}};
  item.stn.video.push_back(stream(coding::kVc1, 0x1011, ""));
  item.stn.audio.push_back(stream(coding::kDtsHdMa, 0x1100, "fra"));
  item.stn.pg = {stream(coding::kPgs, 0x1200, "eng"), stream(coding::kPgs, 0x1201, "deu")};
  // This count is kept beside the list and does not add to it: with the text stream appended
  // further down, pg holds three entries and num_pip_pg stays 1.
  item.stn.num_pip_pg = 1;
  StnStream ig = stream(coding::kIgs, 0x1400, "jpn");
  // The stream types 2, 3 and 4 used here take their stream from a sub path, and type 2 also names
  // a clip within it. Using several types covers the different entry layouts.
  ig.entry.stream_type = 4;
  ig.entry.subpath_id = 1;
  item.stn.ig.push_back(ig);
  StnStream hdr = stream(coding::kHevc, 0x1015, "");
  hdr.attributes.dynamic_range_type = 4;
  hdr.attributes.color_space = 2;
  hdr.attributes.hdr_plus_flag = true;
  item.stn.dolby_vision.push_back(hdr);
  StnStream text = stream(coding::kTextSubtitle, 0x1800, "ita");
  text.entry.stream_type = 2;
  text.entry.subpath_id = 0;
  text.entry.subclip_id = 1;
  text.attributes.char_code = 1;
  item.stn.pg.push_back(text);
  StnStream secondary = stream(coding::kEac3Secondary, 0x1a00, "spa");
  secondary.entry.stream_type = 3;
  // The reference lists vary in length, with three, one and two elements in this item, so a wrong
  // count would shift whatever is read after them.
  secondary.refs_a = {0, 1, 2};
  item.stn.secondary_audio.push_back(secondary);
  StnStream pip = stream(coding::kH264, 0x1b00, "");
  pip.refs_a = {0};
  pip.refs_b = {1, 2};
  item.stn.secondary_video.push_back(pip);
  // push_back copies the item, so every stream has to be in place before this line.
  pl.items.push_back(item);
  SubPath path;
  path.type = 5;
  path.is_repeat = true;
  SubPlayItem sub;
  sub.clip = {"00004", "M2TS", 0};
  sub.in_time_45k = 7;
  sub.out_time_45k = 9;
  sub.sync_pts_45k = 8;
  // These are clips in addition to sub.clip, so the sub play item refers to two clips in all.
  sub.clips = {{"00005", "M2TS", 3}};
  path.items.push_back(sub);
  pl.sub_paths.push_back(path);
  pl.marks.push_back({2, 0, 4500, 0x1011, 90});
  // The block begins with its own big-endian length, 4, followed by that many bytes.
  pl.extension_data = {0, 0, 0, 4, 1, 2, 3, 4};

  const Bytes bytes = SerializePlaylist(pl);
  const Playlist back = ParsePlaylist(bytes);
  // The second write must give the same bytes; the checks below then prove that the values really
  // were in them.
  EXPECT_EQ(SerializePlaylist(back), bytes);
  EXPECT_EQ(back.version, "0300");
  EXPECT_EQ(back.playback_count, 3);
  EXPECT_EQ(back.uo_mask, pl.uo_mask);
  EXPECT_TRUE(back.mvc_base_view_r_flag);
  const PlayItem& b = back.items.at(0);
  EXPECT_TRUE(b.is_multi_angle);
  ASSERT_EQ(b.angles.size(), 2u);
  EXPECT_EQ(b.angles[1].clip_name, "00003");
  EXPECT_EQ(b.angles[1].stc_id, 2);
  EXPECT_EQ(b.still_time, 30);
  EXPECT_EQ(b.connection_condition, 5);
  // The text subtitle was appended after the two PGS streams, so it is expected last, at index 2.
  ASSERT_EQ(b.stn.pg.size(), 3u);
  EXPECT_EQ(b.stn.num_pip_pg, 1);
  EXPECT_EQ(b.stn.pg[2].attributes.language, "ita");
  EXPECT_EQ(b.stn.pg[2].entry.subclip_id, 1);
  EXPECT_EQ(b.stn.ig.at(0).attributes.language, "jpn");
  EXPECT_EQ(b.stn.ig.at(0).entry.subpath_id, 1);
  EXPECT_EQ(b.stn.ig.at(0).entry.pid, 0x1400);
  EXPECT_EQ(b.stn.dolby_vision.at(0).attributes.dynamic_range_type, 4);
  EXPECT_EQ(b.stn.dolby_vision.at(0).attributes.color_space, 2);
  EXPECT_TRUE(b.stn.dolby_vision.at(0).attributes.hdr_plus_flag);
  EXPECT_EQ(b.stn.audio.at(0).attributes.coding_type, coding::kDtsHdMa);
  EXPECT_EQ(b.stn.secondary_audio.at(0).refs_a, (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(b.stn.secondary_video.at(0).refs_b, (std::vector<uint8_t>{1, 2}));
  ASSERT_EQ(back.sub_paths.size(), 1u);
  EXPECT_TRUE(back.sub_paths[0].is_repeat);
  EXPECT_EQ(back.sub_paths[0].items.at(0).clips.at(0).clip_name, "00005");
  EXPECT_EQ(back.marks.at(0).entry_es_pid, 0x1011);
  EXPECT_EQ(back.extension_data, pl.extension_data);
}

// Every shortened file and every single-byte corruption either parses or is refused with a
// FormatError; nothing reads out of bounds (the sanitizer build checks that).
TEST(BlurayNav, DamagedInputIsRefusedCleanly) {
  // All four file kinds of both samples go through the parser and the writer, so a damaged model
  // that still parses is also written out again.
  for (const char* sample : kSamples) {
    for (const char* file : kNavFiles) {
      SCOPED_TRACE(std::string(sample) + "/" + file);
      const Bytes original = Read(kData / sample / "BDMV" / file);
      // Shorter than the end of the last section: must be refused. (The AVCHD index keeps two
      // bytes after its extension block, which may go.)
      for (size_t size = 0; size + 2 < original.size(); ++size) {
        EXPECT_THROW(Reserialize(file, std::span(original.data(), size)), FormatError)
            << "size " << size;
      }
      for (size_t i = 0; i < original.size(); ++i) {
        // The values are the lowest, the highest and the top bit alone, which make lengths and
        // counts collapse or grow huge. Where the byte already has that value the file stays
        // intact, which is fine because success is accepted.
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xff}, uint8_t{0x80}}) {
          Bytes damaged = original;
          damaged[i] = value;
          // Neither outcome is checked, but an exception of any other type leaves the try block
          // and fails the test.
          try {
            Reserialize(file, damaged);
          } catch (const FormatError&) {
          }
        }
      }
    }
  }
  // The magic is right, but the version is 0999 and nothing follows it.
  EXPECT_THROW(ParsePlaylist(Bytes{'M', 'P', 'L', 'S', '0', '9', '9', '9'}), FormatError);
  // A whole, valid playlist has to be refused by the clip information parser.
  EXPECT_THROW(ParseClipInfo(Read(kData / "bd20/BDMV/PLAYLIST/00000.mpls")), FormatError);
}

TEST(BlurayNav, FallsBackToBackupCopy) {
  TempDir dir;
  const fs::path bdmv = dir.path() / "BDMV";
  // The test cuts and deletes files, so it works on a copy and leaves the sample data untouched.
  fs::copy(kData / "bd20", dir.path(), fs::copy_options::recursive);
  fs::create_directories(bdmv / "BACKUP");
  for (const char* file : kNavFiles) {
    // For PLAYLIST and CLIPINF this creates the subfolder. For the two files directly in BACKUP
    // the folder already exists, which create_directories accepts.
    fs::create_directories((bdmv / "BACKUP" / file).parent_path());
    fs::copy_file(bdmv / file, bdmv / "BACKUP" / file);
  }
  // Main playlist cut short, main clip info gone: both come from BACKUP.
  fs::resize_file(bdmv / "PLAYLIST/00000.mpls", 60);
  fs::remove(bdmv / "CLIPINF/00000.clpi");
  const BdmvNavigation nav = ReadBdmvTree(dir.path());
  EXPECT_EQ(nav.playlist.items.size(), 1u);
  // The main clip information is gone, so these 20 entry points can only come from the BACKUP
  // copy.
  EXPECT_EQ(nav.clips.at(0).ep_map.at(0).entries.size(), 20u);

  // Both copies damaged: the main copy's error is reported.
  fs::resize_file(bdmv / "BACKUP/PLAYLIST/00000.mpls", 60);
  // EXPECT_THROW would check only the type, and the message matters here too. FAIL is reached only
  // when nothing was thrown.
  try {
    ReadBdmvTree(dir.path());
    FAIL() << "damaged playlist accepted";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
  }
}

TEST(BlurayNav, ListsAndReadsFilesByName) {
  EXPECT_EQ(ListPlaylists(kData / "bd20"), std::vector<std::string>{"00000"});
  EXPECT_EQ(ReadPlaylistFile(kData / "bd20", "00000").items.size(), 1u);
  EXPECT_EQ(ReadClipInfoFile(kData / "avchd20", "00000").version, "0100");
  // A name with path parts is refused, so a name cannot lead out of the playlist folder.
  EXPECT_THROW(ReadPlaylistFile(kData / "bd20", "../../x"), FormatError);
  // A file that does not exist is reported with the same FormatError as a damaged one.
  EXPECT_THROW(ReadClipInfoFile(kData / "bd20", "00001"), FormatError);
}

// Bad clip names are tried in two ways: one given to the builder and one put into a finished model
// just before the write.
TEST(BlurayNav, WriterRefusesBadModelWithoutWriting) {
  TempDir dir;
  MuxedTitle title;
  title.mode = DiscMode::kAvchd;
  // This name has the right length but contains letters; the one further down has only digits but
  // is six characters long.
  title.clips.emplace_back().clip_name = "12ab5";
  EXPECT_THROW(WriteBdmvTree(dir.path() / "out", BuildNavigation(title)), FormatError);
  title.clips[0].clip_name = "00000";
  // This build has a valid name and must succeed. The name is spoiled afterwards, so that the
  // writer has to find it.
  BdmvNavigation nav = BuildNavigation(title);
  nav.playlist.items[0].clip.clip_name = "000000";
  EXPECT_THROW(WriteBdmvTree(dir.path() / "out", nav), FormatError);
  // Not even the top folder may exist, so the model has to be checked before the first directory
  // is created.
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
  title.mode = DiscMode::kInvalid;
  EXPECT_THROW(BuildNavigation(title), FormatError);
}
