/*
 * Drives the opening of a source through a headless toolkit, from a folder, clip, Matroska or
 * playlist path to the main panel's controls and the shared SourceInfo. Each test scripts the
 * eac3to answers first, then presses a control or calls the opening directly, and checks three
 * things: the command lines the fake recorded, the panel contents and the SourceInfo fields. The
 * folder cases list the disc's titles in one run and analyse the chosen title in a second, with a
 * selection panel in between when the listing leaves a choice. The last test needs no fixture and
 * checks real files in a temporary directory.
 */
#include "korvindel/shell/source_opening.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "fake_eac3to.h"
#include "ui/toolkit.h"

namespace korvindel::source {
namespace {

using shell::SourceOpening;
using shell::SourceOpeningHooks;

namespace fs = std::filesystem;
using ui::Event;

// Goes in front of the scripted listings and track logs; the unreadable disc's log is written
// without it.
const char kHeader[] =
    "eac3to v3.34\ncommand line: eac3to\n"
    "------------------------------------------------------------------------------\n";

// The opening sequence on the headless toolkit, with eac3to answered by the test and the
// track reading replaced by rows the test chooses.
class SourceOpeningTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  FakeEac3to fake;
  ui::Toolkit tk;
  ui::ScriptedPopups popups;
  SourceInfo source;
  // Keyed by the full clip path. A path not entered here has no size at all, which is different
  // from a size of zero.
  std::map<std::string, std::uint64_t> sizes;
  // Stays at 0 when an opening fails or is cancelled, so it tells a finished analysis from an
  // abandoned one.
  int targetResets = 0;
  std::vector<int> accepted;  // source.mode3d at each Apply
  // Declared after the toolkit, the popups, the source and the fake, so it is destroyed before
  // them. The lambdas it is given capture the fixture and use those members.
  std::unique_ptr<SourceOpening> opening;
  int main = 0;

  void SetUp() override {
    tk.SetPopups(&popups);
    SourceOpeningHooks hooks;
    hooks.resetTargetAfterAnalysis = [this] { ++targetResets; };
    hooks.after3DModeAccepted = [this] { accepted.push_back(source.mode3d); };
    // Handed over as a function, not a value: the paths and callbacks are put together when it is
    // called, and the inner lambdas read the fixture's current answers and sizes.
    auto services = [this] {
      AnalysisServices s;
      s.eac3toPath = "/prog/eac3to/eac3to";
      s.tempPath = dir.path();
      s.outPath = "/out";
      s.runEac3to = [this](const std::vector<std::string>& argv) { fake.Run(argv); };
      s.fileSize = [this](const std::string& path) -> std::optional<std::uint64_t> {
        auto it = sizes.find(path);
        if (it == sizes.end()) return std::nullopt;
        return it->second;
      };
      return s;
    };
    opening = std::make_unique<SourceOpening>(tk, source, services, hooks);
    // The callbacks are registered before the main panel is loaded, and the opening learns the
    // panel's handle last. Events fired at `main` in the tests rely on all three steps.
    opening->RegisterCallbacks();
    main = tk.LoadPanel(0, ui::PANEL);
    opening->SetMainPanel(main);
  }

  std::string Main(int control) const { return tk.GetString(main, control); }
  // Works because the scratch directory is the tempPath of the services, so a leftover eac3to log
  // would show up here.
  bool NoTempFilesLeft() const { return fs::is_empty(dir.path()); }
  int OpenPanels(int resource) const {
    int n = 0;
    // Adds the comparison's result, 1 or 0, for each loaded panel. A count of 0 shows that a panel
    // was closed again or never opened.
    for (int handle : tk.LoadedPanels()) n += tk.FindPanel(handle)->resource == resource;
    return n;
  }
  // The title argument of run i ("3)"), or "" when it has none.
  std::string TitleArgument(std::size_t i) const {
    // at() throws when run i never took place, so a missing run fails the test instead of looking
    // like a run without a title.
    for (const std::string& arg : fake.runs.at(i)) {
      if (!arg.empty() && arg.back() == ')') return arg;
    }
    return "";
  }
};

// The second title lasts only 2:10 and does not count as a rival to the 1:54:33 one, so no
// selection is shown.
TEST_F(SourceOpeningTest, FolderWithOneMainTitleIsAnalysedAtOnce) {
  const std::string listing = std::string(kHeader) +
                              "1) 00800.mpls, 00100.m2ts, 1:54:33\n   - h264/AVC\n\n"
                              "2) 00012.mpls, 00020.m2ts, 0:02:10\n   - h264/AVC\n\n";
  fake.answers = {
      {listing},
      {std::string(kHeader) + "M2TS, 1 video track\n1: Chapters, 2 chapters\n\n",
       "CHAPTER01=00:00:00.000\nCHAPTER01NAME=a\nCHAPTER02=00:10:00.000\n"
       "CHAPTER02NAME=b\n"},
      {std::string(kHeader) + "1: Chapters, 2 chapters\n2: h264/AVC, 1080p24\n"
                              "3: DTS Master Audio, English, 5.1 channels, 48kHz\n"
                              "   (core: DTS, 5.1 channels, 24 bits, 768kbps, 48kHz)\n"}};
  // Queued before the button is pressed, because the folder dialog takes its answer during the
  // commit event.
  popups.AddAnswer("/media/THE_MOVIE/BDMV");
  tk.FireControl(main, ui::PANEL_OPEN_BDMV, Event::kCommit);

  ASSERT_EQ(fake.runs.size(), 2u);
  // The listing run gets the folder exactly as it was picked, and its log goes to the scratch
  // directory.
  EXPECT_EQ(fake.runs[0], (std::vector<std::string>{"/prog/eac3to/eac3to", "/media/THE_MOVIE/BDMV",
                                                    "-log=" + dir / "eac3to_log.txt"}));
  // The analysis run gets the disc's root instead, with the trailing BDMV removed; the title
  // number follows as its own argument.
  EXPECT_EQ(fake.runs[1][1], "/media/THE_MOVIE");
  EXPECT_EQ(TitleArgument(1), "1)");
  EXPECT_EQ(Main(ui::PANEL_SOURCE), "/media/THE_MOVIE/BDMV/STREAM/00100.m2ts");
  EXPECT_EQ(Main(ui::PANEL_PLAYLIST), "00800.mpls (1:54:33)");
  EXPECT_EQ(Main(ui::PANEL_CAPITOLS), "00:00:00.000\n00:10:00.000\n");
  // The name comes from the folder above BDMV, with the underscore turned into a space.
  EXPECT_EQ(Main(ui::PANEL_OUT), "/out/THE MOVIE");
  EXPECT_EQ(std::string(source.lastOpenedFolder.view()), "/media/THE_MOVIE/BDMV");
  EXPECT_FALSE(tk.IsDimmed(main, ui::PANEL_ADD));
  EXPECT_FALSE(tk.IsDimmed(main, ui::PANEL_SCAN));
  EXPECT_EQ(targetResets, 1);
  EXPECT_EQ(OpenPanels(ui::PANEL_WAIT), 0);
  EXPECT_EQ(OpenPanels(ui::MODE3D), 0);
  EXPECT_TRUE(NoTempFilesLeft());
}

TEST_F(SourceOpeningTest, TwoMainPlaylistsOpenTheSelectionAndTheChoiceDecidesTheClip) {
  const std::string listing = std::string(kHeader) +
                              "1) 00800.mpls, 00100.m2ts, 1:54:33\n\n"
                              "2) 00801.mpls, 2:12:07\n   [1+2+3].m2ts\n\n"
                              "3) 00802.mpls, 00100.m2ts, 1:00:00\n\n";
  fake.answers = {{listing}, {"", "CHAPTER01=00:00:00.000\nCHAPTER01NAME=a\n"}};
  opening->OpenBluRayFolderPath("/media/M");
  // The second title is shorter than 40 minutes but has several clips: not compared, single.
  ASSERT_EQ(opening->multiPanel(), 0);

  // Emptied so that the run indices below start again at 0 for the second disc. Its two
  // single-clip titles name different clips, while those of the first disc share 00100.m2ts.
  fake.runs.clear();
  fake.answers = {{std::string(kHeader) + "1) 00800.mpls, 00100.m2ts, 1:54:33\n\n"
                                          "2) 00801.mpls, 00101.m2ts, 0:41:00\n\n"
                                          "3) 00802.mpls, 2:12:07\n   [1+2+3].m2ts\n\n"},
                  {"", ""}};
  popups.AddAnswer("/media/M");
  tk.FireControl(main, ui::PANEL_OPEN_BDMV, Event::kCommit);
  const int multi = opening->multiPanel();
  ASSERT_NE(multi, 0);
  EXPECT_EQ(tk.GetString(multi, ui::PANEL_MULT_INFO),
            "This Blu-Ray seems to contain two or more main playlists.");
  EXPECT_EQ(tk.GetString(multi, ui::PANEL_MULT_PATH), "/media/M");
  ASSERT_EQ(tk.ItemCount(multi, ui::PANEL_MULT_PLAYLIST), 3);
  EXPECT_EQ(tk.ItemLabel(multi, ui::PANEL_MULT_PLAYLIST, 2), "00802.mpls  (2:12:07)");
  EXPECT_EQ(tk.GetString(multi, ui::PANEL_MULT_M2TS), "00100");
  // Nothing can be added while the selection is still waiting for an answer.
  EXPECT_TRUE(tk.IsDimmed(main, ui::PANEL_ADD));

  // The list index starts at 0 and the title number at 1, so index 2 is title 3, as the "3)"
  // argument confirms further down.
  tk.SetCtrlIndex(multi, ui::PANEL_MULT_PLAYLIST, 2);
  // The event is fired by hand after the index is set, so that the callback refreshes the clip
  // text.
  tk.FireControl(multi, ui::PANEL_MULT_PLAYLIST, Event::kValueChanged);
  EXPECT_EQ(tk.GetString(multi, ui::PANEL_MULT_M2TS), "00001 + 00002 + 00003");

  // One big clip and two small ones: analysed as one clip of playlist 3.
  sizes["/media/M/BDMV/STREAM/00001.m2ts"] = 10'000'000;
  // The middle clip holds nearly all the data, so it becomes the source and the playlist is not
  // joined. The value does not fit in 32 bits, so sizes must stay 64-bit on the way.
  sizes["/media/M/BDMV/STREAM/00002.m2ts"] = 30'000'000'000;
  sizes["/media/M/BDMV/STREAM/00003.m2ts"] = 8'000'000;
  tk.FireControl(multi, ui::PANEL_MULT_GO, Event::kCommit);
  EXPECT_FALSE(tk.IsLoaded(multi));
  ASSERT_EQ(fake.runs.size(), 2u);
  EXPECT_EQ(fake.runs[1][1], "/media/M");
  EXPECT_EQ(TitleArgument(1), "3)");
  EXPECT_EQ(Main(ui::PANEL_SOURCE), "/media/M/BDMV/STREAM/00002.m2ts");
  EXPECT_EQ(source.playlistNo, 3);
  EXPECT_EQ(source.singleClipSource, 1);
  EXPECT_EQ(source.joinPlaylist, 0);
  EXPECT_EQ(Main(ui::PANEL_PLAYLIST), "00802.mpls (2:12:07)");
  // The second answer carried an empty chapter text.
  EXPECT_EQ(source.noChapters, 1);
  EXPECT_EQ(OpenPanels(ui::PANEL_WAIT), 0);
}

// The command line's --playlist and --mode3d press the same controls a user would.
TEST_F(SourceOpeningTest, CommandLineChoicesPressTheSameControls) {
  EXPECT_FALSE(opening->ChoosePlaylist(1));  // no selection shown
  EXPECT_FALSE(opening->ChooseMode3D(Mode3dButton::kMvc));
  fake.answers = {{std::string(kHeader) + "1) 00801.mpls, 2:12:07\n   [1+2].m2ts\n\n"
                                          "2) 00800.mpls, 00100.m2ts, 1:54:33\n\n"},
                  {std::string(kHeader) + "1: Chapters, 1 chapters\n2: h264/AVC  (left eye)\n"
                                          "3: h264/MVC (right eye), 1080p24\n\n",
                   ""}};
  opening->OpenBluRayFolderPath("/media/M");
  // The listing has only two titles. The refusal leaves the selection open, which the next call
  // depends on.
  EXPECT_FALSE(opening->ChoosePlaylist(7));
  // The argument is the title number, not the list index: 2 picks 00800.mpls, although the longer
  // title 1 comes first.
  ASSERT_TRUE(opening->ChoosePlaylist(2));
  EXPECT_EQ(opening->multiPanel(), 0);
  EXPECT_EQ(TitleArgument(1), "2)");
  EXPECT_EQ(Main(ui::PANEL_SOURCE), "/media/M/BDMV/STREAM/00100.m2ts");
  EXPECT_EQ(source.playlistNo, 2);
  EXPECT_EQ(source.is3D, 1);

  ASSERT_TRUE(opening->ChooseMode3D(Mode3dButton::kMvc));
  EXPECT_EQ(source.mode3d, 10);
  // One entry means the hook ran once, after mode3d had already been set to 10.
  EXPECT_EQ(accepted, std::vector<int>{10});
  EXPECT_EQ(tk.FindLoadedPanel(ui::MODE3D), 0);
}

TEST_F(SourceOpeningTest, CancellingTheSelectionEmptiesTheSourceSection) {
  // A single title is enough to open the selection when it consists of several clips; the message
  // then differs from the one for two main playlists.
  fake.answers = {{std::string(kHeader) + "1) 00801.mpls, 2:12:07\n   [1+2].m2ts\n\n"}};
  opening->OpenBluRayFolderPath("/media/M");
  const int multi = opening->multiPanel();
  ASSERT_NE(multi, 0);
  EXPECT_EQ(tk.GetString(multi, ui::PANEL_MULT_INFO),
            "This Blu-Ray seems to contain several versions of the movie or multiangle");
  tk.FireControl(multi, ui::PANEL_MULT_CANCEL, Event::kCommit);
  EXPECT_FALSE(tk.IsLoaded(multi));
  EXPECT_TRUE(source.playlist[1].clipList.empty());
  EXPECT_EQ(targetResets, 0);
}

TEST_F(SourceOpeningTest, UnreadableDiscAndCancelledDialogsResetTheView) {
  // Leftovers of an earlier source, set so that the reset below has something to clear.
  tk.SetCtrlVal(main, ui::PANEL_SOURCE, std::string("/old/source.m2ts"));
  tk.SetDimmed(main, ui::PANEL_ADD, false);
  fake.answers = {{"eac3to v3.34\nThis format is not supported. <ERROR>\n"}};
  opening->OpenBluRayFolderPath("/media/NOT_A_DISC");
  ASSERT_EQ(popups.asked().size(), 1u);
  EXPECT_EQ(popups.asked()[0].title, "ERROR");
  EXPECT_EQ(popups.asked()[0].text, "Unable to read BD structure.");
  EXPECT_EQ(Main(ui::PANEL_SOURCE), "");
  EXPECT_TRUE(tk.IsDimmed(main, ui::PANEL_ADD));
  EXPECT_EQ(targetResets, 0);
  EXPECT_TRUE(NoTempFilesLeft());

  // No eac3to at all: no log, the same message.
  fake.answers.clear();
  opening->OpenBluRayFolderPath("/media/M");
  EXPECT_EQ(popups.asked().back().text, "Unable to read BD structure.");

  tk.FireControl(main, ui::PANEL_OPEN, Event::kCommit);  // no answer: the dialog is cancelled
  EXPECT_EQ(popups.asked().back().title, "Select a Video File");
  EXPECT_EQ(targetResets, 0);
}

TEST_F(SourceOpeningTest, ClipsMatroskaAndPlaylistFilesFromTheVideoFileDialog) {
  opening->OpenVideoFilePath("/v/Film.mkv");
  EXPECT_TRUE(fake.runs.empty());  // Matroska never starts eac3to
  EXPECT_EQ(source.isMkv, 1);
  EXPECT_TRUE(tk.IsDimmed(main, ui::PANEL_SCAN));
  EXPECT_FALSE(tk.IsDimmed(main, ui::PANEL_ADVANCED));
  EXPECT_EQ(Main(ui::PANEL_OUT), "/out/Film");

  // The clip's log is empty and only the chapter text is filled in; the opening still succeeds.
  fake.answers = {{"", "CHAPTER01=00:00:00.000\nCHAPTER01NAME=a\n"}};
  opening->OpenVideoFilePath("/v/clip.m2ts");
  // Set to 1 by the Matroska file just before, so this also checks that the flag is cleared
  // between sources.
  EXPECT_EQ(source.isMkv, 0);
  EXPECT_EQ(source.singleClipSource, 1);
  EXPECT_EQ(Main(ui::PANEL_CAPITOLS), "00:00:00.000\n");
  EXPECT_EQ(Main(ui::PANEL_SOURCE), "/v/clip.m2ts");

  fake.runs.clear();
  // A title of five seconds is accepted here, since the user named the playlist file directly.
  fake.answers = {{std::string(kHeader) + "1) 00800.mpls, 00100.m2ts, 0:00:05\n\n"}, {"", ""}};
  opening->OpenVideoFilePath("/media/M/BDMV/PLAYLIST/00800.MPLS");
  EXPECT_EQ(source.openedFromMpls, 1);
  ASSERT_EQ(fake.runs.size(), 2u);
  // The analysis is given the playlist file, not the disc's root, and the upper-case extension
  // arrives in lower case.
  EXPECT_EQ(fake.runs[1][1], "/media/M/BDMV/PLAYLIST/00800.mpls");
  EXPECT_EQ(TitleArgument(1), "1)");
  EXPECT_EQ(Main(ui::PANEL_SOURCE), "/media/M/BDMV/STREAM/00100.m2ts");
}

TEST_F(SourceOpeningTest, ThreeDTitleOpensTheModePanelAndApplyKeepsTheChoice) {
  // The left eye and right eye lines in the second log mark the title as 3D.
  fake.answers = {{std::string(kHeader) + "1) 00800.mpls, 00100.m2ts, 1:54:33\n\n"},
                  {std::string(kHeader) + "1: Chapters, 1 chapters\n2: h264/AVC  (left eye)\n"
                                          "3: h264/MVC (right eye), 1080p24\n\n",
                   ""}};
  opening->OpenBluRayFolderPath("/media/M3D");
  EXPECT_EQ(source.is3D, 1);
  EXPECT_TRUE(tk.IsVisible(main, ui::PANEL_MODE3D));
  const int mode = tk.FindLoadedPanel(ui::MODE3D);
  ASSERT_NE(mode, 0);
  EXPECT_EQ(tk.GetInt(mode, ui::MODE3D_2D), 1);
  EXPECT_EQ(tk.GetInt(mode, ui::MODE3D_MODE), 0);

  // The buttons exclude each other: turning SBS on turns 2D off, and MODE3D_MODE follows from 0 to
  // 1. The source is not touched until Apply.
  tk.FireControl(mode, ui::MODE3D_SBS, Event::kCommit);
  EXPECT_EQ(tk.GetInt(mode, ui::MODE3D_SBS), 1);
  EXPECT_EQ(tk.GetInt(mode, ui::MODE3D_2D), 0);
  EXPECT_EQ(tk.GetInt(mode, ui::MODE3D_MODE), 1);
  tk.FireControl(mode, ui::MODE3D_ACEPTAR, Event::kCommit);
  EXPECT_EQ(source.mode3d, 1);
  EXPECT_EQ(accepted, std::vector<int>{1});
  EXPECT_FALSE(tk.IsLoaded(mode));

  // Reopened from the main panel: SBS is on; MVC then selects BD-25; Cancel changes nothing.
  tk.FireControl(main, ui::PANEL_MODE3D, Event::kCommit);
  int again = tk.FindLoadedPanel(ui::MODE3D);
  EXPECT_EQ(tk.GetInt(again, ui::MODE3D_SBS), 1);
  tk.FireControl(again, ui::MODE3D_MVC, Event::kCommit);
  tk.FireControl(again, ui::MODE3D_ACEPTAR, Event::kCommit);
  EXPECT_EQ(source.mode3d, 10);
  EXPECT_EQ(accepted, (std::vector<int>{1, 10}));
  tk.FireControl(main, ui::PANEL_MODE3D, Event::kCommit);
  again = tk.FindLoadedPanel(ui::MODE3D);
  // 2D would store 0 if it were applied; after Cancel the source must still hold 10.
  tk.FireControl(again, ui::MODE3D_2D, Event::kCommit);
  tk.FireControl(again, ui::MODE3D_CANCEL, Event::kCommit);
  EXPECT_FALSE(tk.IsLoaded(again));
  EXPECT_EQ(source.mode3d, 10);

  // A new source starts over in 2D with the button hidden.
  fake.answers = {{""}};
  opening->OpenBluRayFolderPath("/media/other");
  EXPECT_EQ(source.mode3d, 0);
  EXPECT_EQ(source.is3D, 0);
  EXPECT_FALSE(tk.IsVisible(main, ui::PANEL_MODE3D));
}

// What the opening refuses before any tool reads the file, in the system's words.
TEST(StreamFileProblem, SaysWhyAFileCannotBeASource) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("stream-problem-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The temporary stream is destroyed at the end of the statement, so the bytes are written and
  // the file closed before the checks.
  std::ofstream(dir / "clip.m2ts") << "bytes";
  // Opening a FIFO for reading blocks until a writer appears, so a check that simply opened the
  // path would hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo.m2ts").c_str(), 0644), 0);
  const std::string base = dir.string();
  EXPECT_EQ(StreamFileProblem(base + "/clip.m2ts"), std::nullopt);
  EXPECT_EQ(StreamFileProblem(base + "/missing.m2ts"),
            "The source file " + base + "/missing.m2ts cannot be read: No such file or directory.");
  // A regular file used as a directory gives a different system error from a missing file.
  EXPECT_EQ(StreamFileProblem(base + "/clip.m2ts/x.m2ts"),
            "The source file " + base + "/clip.m2ts/x.m2ts cannot be read: Not a directory.");
  EXPECT_EQ(StreamFileProblem(base + "/fifo.m2ts"),
            "The source " + base + "/fifo.m2ts is not a regular file.");
  EXPECT_EQ(StreamFileProblem(base), "The source " + base + " is not a regular file.");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvindel::source
