/*
 * Checks what is read from the output of eac3to probes and from playlist files on disc, with
 * sample logs in place of real runs. The log readers work on plain text: one turns a chapter file
 * into a list of times, one looks for a right eye mark, and one corrects the audio bitrates of a
 * SourceInfo that already holds its tracks. DetectEyeOrder instead needs real playlist files, so
 * its test writes some to a temporary folder. The 3D button mapping at the end stands on its own.
 */
#include "korvindel/source/eac3to_probes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools/bluray/nav_files.h"

namespace korvindel::source {
namespace {

TEST(ChapterProbeKindOf, ByPath) {
  // The extension decides and its letter case does not matter; a path without one counts as a disc
  // folder.
  EXPECT_EQ(ChapterProbeKindOf("/v/Film.MKV", false), ChapterProbeKind::kMatroska);
  EXPECT_EQ(ChapterProbeKindOf("/v/00001.m2ts", true), ChapterProbeKind::kClipFile);
  EXPECT_EQ(ChapterProbeKindOf("/d/BDMV/PLAYLIST/00800.mpls", true),
            ChapterProbeKind::kPlaylistFile);
  EXPECT_EQ(ChapterProbeKindOf("/d", false), ChapterProbeKind::kDiscFolder);
}

TEST(ChapterListFromFile, TimeLinesOnly) {
  std::string file;
  for (int i = 1; i <= 16; ++i) {
    char line[80];
    // Each pass writes two lines of 48 characters in all, well within the buffer. Only the first
    // of the two may reach the list, which is why 16 line ends are expected from 32 lines.
    std::snprintf(line, sizeof line, "CHAPTER%02d=00:%02d:00.000\nCHAPTER%02dNAME=Chapter %02d\n",
                  i, i, i, i);
    file += line;
  }
  const std::string list = ChapterListFromFile(file);
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 16);
  // 26 characters are two entries of 12 characters and a line end each.
  EXPECT_EQ(list.substr(0, 26), "00:01:00.000\n00:02:00.000\n");
  // The carriage return of a Windows line end must not get into the list.
  EXPECT_EQ(ChapterListFromFile("CHAPTER01=00:00:00.000\r\nCHAPTER01NAME=Chapter 1\r\n"),
            "00:00:00.000\n");
  // A name line, a time that is too short and a line of another form are each left out without an
  // error.
  EXPECT_EQ(ChapterListFromFile("CHAPTER01NAME=Chapter 1\nCHAPTER02=short\nx\n"), "");
  EXPECT_EQ(ChapterListFromFile(""), "");
}

TEST(LogMarksRightEye, OnlyBeforeTheFirstEmptyLine) {
  EXPECT_TRUE(LogMarksRightEye("M2TS, 2 video tracks\n2: h264/AVC (Right Eye)\n\n"));
  EXPECT_FALSE(LogMarksRightEye("M2TS\n\n2: h264/AVC (right eye)\n"));
  EXPECT_FALSE(LogMarksRightEye(""));
  // A first line of 700 characters must not hide the mark behind it.
  EXPECT_TRUE(LogMarksRightEye(std::string(700, 'x') + "(right eye)\n"));
}

TEST(ApplyCoreBitrates, ReadsTheCoreOfEachLosslessTrack) {
  SourceInfo s;
  s.videoCount = 1;
  s.audioCount = 3;
  s.audio[0].formatProfile = "MA";
  s.audio[0].bitrate = 1509;
  // An empty profile means no lossless track, so its 640 is to stay as it is. The tracks marked MA
  // and HRA are the ones whose core is looked up.
  s.audio[1].formatProfile = "";
  s.audio[1].bitrate = 640;
  s.audio[2].formatProfile = "HRA";
  s.audio[2].bitrate = 1509;
  const std::string log =
      "M2TS, 1 video track, 3 audio tracks, 1:54:33, 24p /1.001\n"
      "1: Chapters, 16 chapters\n"
      "2: h264/AVC, 1080p24 /1.001 (16:9)\n"
      "3: DTS Master Audio, English, 7.1 channels, 24 bits, 48kHz\n"
      "   (core: DTS, 5.1 channels, 24 bits, 1509kbps, 48kHz)\n"
      "4: AC3, English, 5.1 channels, 640kbps, 48kHz\n"
      "5: DTS Hi-Res, English, 7.1 channels, 24 bits, 48kHz\n"
      "   (core: DTS, 5.1 channels, 24 bits, 768kbps, 48kHz)\n";
  ApplyCoreBitrates(log, s);
  EXPECT_EQ(s.audio[0].bitrate, 1509);
  EXPECT_EQ(s.audio[1].bitrate, 640);
  // The third row is looked up as "5: " (1 video, chapters, then audio from 3).
  EXPECT_EQ(s.audio[2].bitrate, 768);

  // Bitrate 1 is a marker: a log that begins with an error is ignored as a whole, although it has
  // a core line with 99kbps for track 3.
  SourceInfo e = s;
  e.audio[0].bitrate = 1;
  ApplyCoreBitrates("<ERROR> something\n3: DTS (core: DTS, 99kbps, 48kHz)\n", e);
  EXPECT_EQ(e.audio[0].bitrate, 1);
  // Without the chapters line the first audio track is "2: ".
  SourceInfo n = s;
  ApplyCoreBitrates("2: DTS Master Audio, 48kHz\n   (core: DTS, 5.1 channels, 1000kbps, 48kHz)\n",
                    n);
  EXPECT_EQ(n.audio[0].bitrate, 1000);
  EXPECT_EQ(n.audio[2].bitrate, 768);  // "4: " absent: the probe stops
}

TEST(DetectEyeOrder, FollowsThePlaylistsBaseViewFlag) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("korvindel-eye-" + std::to_string(getpid()));
  fs::create_directories(root / "BDMV" / "PLAYLIST");
  // A playlist with the base view flag set or not; `cut` bytes short of whole when damaged.
  auto write = [&](const char* name, bool right_eye, std::size_t cut) {
    // Writes a real playlist through the serializer. The cut is taken off the end and must not
    // exceed the file's size, or the subtraction would wrap.
    bluray::Playlist playlist;
    playlist.mvc_base_view_r_flag = right_eye;
    bluray::Bytes bytes = bluray::SerializePlaylist(playlist);
    bytes.resize(bytes.size() - cut);
    bluray::WriteFileBytes(root / "BDMV" / "PLAYLIST" / name, bytes);
  };
  write("00001.mpls", true, 0);
  write("00005.mpls", false, 0);
  write("00007.mpls", true, 30);
  // This clip is never created: only its path is used, to find the PLAYLIST folder next to STREAM.
  const std::string stream = (root / "BDMV" / "STREAM" / "00001.m2ts").string();

  SourceInfo s;
  s.playlist[1].playlistFile = "00001.mpls";
  s.playlist[5].playlistFile = "00005.mpls";
  s.playlist[7].playlistFile = "00007.mpls";
  // With neither playlistNo nor joinPlaylist set, row 1 counts. Its flag is set, so the base view,
  // video[0], is the right eye. The two spaces at the end belong to the labels.
  DetectEyeOrder(stream, s);
  EXPECT_EQ(s.video[0].eyeLabel, "right  ");
  EXPECT_EQ(s.video[1].eyeLabel, "left  ");

  SourceInfo chosen = s;
  // The copy still holds the labels from before, so this also shows that a second call replaces
  // them. Playlist 5 has the flag clear, which swaps the eyes.
  chosen.playlistNo = 5;
  DetectEyeOrder(stream, chosen);
  EXPECT_EQ(chosen.video[0].eyeLabel, "left  ");
  EXPECT_EQ(chosen.video[1].eyeLabel, "right  ");

  SourceInfo short_file;
  short_file.playlist[7].playlistFile = "00007.mpls";
  // The joined playlist is the one cut short by 30 bytes. It cannot be read, and the labels stay
  // empty rather than being guessed.
  short_file.joinPlaylist = 7;
  DetectEyeOrder(stream, short_file);
  EXPECT_TRUE(short_file.video[0].eyeLabel.empty());
  SourceInfo no_stream;
  DetectEyeOrder("/somewhere/00001.m2ts", no_stream);
  EXPECT_TRUE(no_stream.video[0].eyeLabel.empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace korvindel::source

#include "korvindel/source/mode3d_choice.h"

namespace korvindel::source {
namespace {

// The two directions do not mirror each other. Modes 2, 4 and 11 light the same buttons that give
// back 1, 3 and 10, so going from mode to button and back can change the mode. Mode 5 has no
// button.
TEST(Mode3dChoice, ButtonsAndModes) {
  EXPECT_EQ(ButtonFor3DMode(0), Mode3dButton::k2D);
  EXPECT_EQ(ButtonFor3DMode(2), Mode3dButton::kSbs);
  EXPECT_EQ(ButtonFor3DMode(4), Mode3dButton::kTab);
  EXPECT_EQ(ButtonFor3DMode(11), Mode3dButton::kMvc);
  EXPECT_FALSE(ButtonFor3DMode(5).has_value());
  EXPECT_EQ(ModeOfButton(Mode3dButton::kSbs), 1);
  EXPECT_EQ(ModeOfButton(Mode3dButton::kTab), 3);
  EXPECT_EQ(ModeOfButton(Mode3dButton::kMvc), 10);
  EXPECT_EQ(ModeOfButton(Mode3dButton::k2D), 0);
}

}  // namespace
}  // namespace korvindel::source
