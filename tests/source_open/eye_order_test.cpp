/*
 * Checks how the two video rows of a 3D source get their eye labels from one bit in a disc's
 * playlist file, and how 3D mode numbers map to buttons. The fixture lays out a small disc tree in
 * a scratch folder. Its tests write playlist heads there, pass a stream path and read the labels
 * back from the shared source, whose playlist rows decide which file is read.
 */
#include "korvindel/source/eye_order.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_eac3to.h"

namespace korvindel::source {
namespace {

// A playlist file head: "MPLS0200", the section addresses, and the application information
// whose flag byte 56 carries the base-view bit.
std::string PlaylistHead(unsigned char byte56, std::size_t size = 64) {
  std::string bytes(size, '\0');
  bytes.replace(0, 8, "MPLS0200");
  if (size > 56) bytes[56] = static_cast<char>(byte56);
  return bytes;
}

class EyeOrderTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  SourceInfo source;

  void SetUp() override {
    std::filesystem::create_directories(dir / "BDMV/PLAYLIST");
    std::filesystem::create_directories(dir / "BDMV/STREAM");
    source.videoCount = 2;
    source.playlist[1].playlistFile = "00800.mpls";
    source.playlist[5].playlistFile = "00005.mpls";
  }
  void WritePlaylist(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / ("BDMV/PLAYLIST/" + name), std::ios::binary) << bytes;
  }
  std::string Stream() const { return dir / "BDMV/STREAM/00100.m2ts"; }
};

TEST_F(EyeOrderTest, Byte56BitTenMarksTheBaseViewAsRightEye) {
  // These values have bit 0x10 set, alone or among others, so the other bits must not matter. 0xEF
  // below is the reverse: every bit but 0x10.
  for (unsigned char flags : {0x10, 0xFF, 0x30}) {
    WritePlaylist("00800.mpls", PlaylistHead(flags));
    DetectEyeOrder(Stream(), source);
    EXPECT_EQ(source.video[0].eyeLabel, "right  ") << int(flags);
    EXPECT_EQ(source.video[1].eyeLabel, "left  ") << int(flags);
  }
  WritePlaylist("00800.mpls", PlaylistHead(0xEF));
  DetectEyeOrder(Stream(), source);
  EXPECT_EQ(source.video[0].eyeLabel, "left  ");
  EXPECT_EQ(source.video[1].eyeLabel, "right  ");
}

TEST_F(EyeOrderTest, ReadsTheChosenPlaylistRow) {
  // The two rows carry opposite bits, so a "right" label on the first video row proves that row 5
  // was read and not row 1.
  WritePlaylist("00800.mpls", PlaylistHead(0x00));
  WritePlaylist("00005.mpls", PlaylistHead(0x10));
  source.playlistNo = 5;
  EXPECT_EQ(EyeOrderPlaylistPath(Stream(), source), dir / "BDMV/PLAYLIST/00005.mpls");
  DetectEyeOrder(Stream(), source);
  EXPECT_EQ(source.video[0].eyeLabel, "right  ");
  source.joinPlaylist = 1;  // a joined playlist wins over the chosen one
  EXPECT_EQ(EyeOrderPlaylistPath(Stream(), source), dir / "BDMV/PLAYLIST/00800.mpls");
}

TEST_F(EyeOrderTest, MissingShortOrUnplacedPlaylistsLeaveNoLabels) {
  DetectEyeOrder(Stream(), source);  // no playlist file
  // 63 bytes still include byte 56 with its bit set, so it is the length that must rule this file
  // out.
  WritePlaylist("00800.mpls", PlaylistHead(0x10, 63));
  DetectEyeOrder(Stream(), source);
  DetectEyeOrder(dir / "clip.m2ts", source);  // not below a STREAM folder
  EXPECT_EQ(EyeOrderPlaylistPath(dir / "clip.m2ts", source), std::nullopt);
  // Checked once for the three calls above: a label set by one of them would still be here.
  EXPECT_TRUE(source.video[0].eyeLabel.empty());
  EXPECT_TRUE(source.video[1].eyeLabel.empty());
}

TEST(Mode3D, ButtonsModesAndAcceptance) {
  EXPECT_EQ(ButtonOfMode3D(0), Mode3DButton::k2D);
  EXPECT_EQ(ButtonOfMode3D(1), Mode3DButton::kSideBySide);
  EXPECT_EQ(ButtonOfMode3D(2), Mode3DButton::kSideBySide);
  EXPECT_EQ(ButtonOfMode3D(4), Mode3DButton::kTopBottom);
  EXPECT_EQ(ButtonOfMode3D(11), Mode3DButton::kMvc);
  EXPECT_EQ(ButtonOfMode3D(7), Mode3DButton::kNone);
  // The round trip starts from the button because modes 1 and 2 share one, so a mode could not be
  // recovered from its button.
  for (Mode3DButton b : {Mode3DButton::k2D, Mode3DButton::kSideBySide, Mode3DButton::kTopBottom,
                         Mode3DButton::kMvc}) {
    EXPECT_EQ(ButtonOfMode3D(Mode3DOfButton(b)), b);
  }
  EXPECT_TRUE(AcceptMode3D(10).selectBd25);
  EXPECT_FALSE(AcceptMode3D(3).selectBd25);
  EXPECT_EQ(AcceptMode3D(1).mode3d, 1);
}

}  // namespace
}  // namespace korvindel::source
