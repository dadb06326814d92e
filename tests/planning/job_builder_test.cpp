/*
 * Checks how a queue job is built from an analysed source, the user's target choices and the
 * answers to pop-ups. DiscTitle and Request supply a source and a request that pass the checks; a
 * test then changes a few fields, scripts the answers and compares the result, the focus, the
 * questions asked and the record. Scripted answers are used up in order, and a question left
 * without one counts as "no", so the order of the builder's checks matters here. The picture rules
 * and chapter joining are also tested directly, and the last test goes through AddToQueue, which
 * stores the record in a real queue and clears the source and target section after a successful
 * add.
 */
#include "korvindel/job/job_builder.h"

#include <gtest/gtest.h>

#include "korvindel/planning/target_medium.h"
#include "ui/popups.h"

namespace korvindel::job {
namespace {

using source::SourceInfo;
using ui::ScriptedPopups;

// A Blu-ray title: one 1080p AVC track, three audio tracks, two PGS subtitles, chapters.
SourceInfo DiscTitle() {
  SourceInfo s;
  s.videoCount = 1;
  s.video[0].streamId = 4113;
  s.video[0].width = 1920;
  s.video[0].height = 1080;
  s.video[0].bitrate = 30000;
  // The fraction is there on purpose: the record must hold 172627, cut down rather than rounded up
  // to 172628.
  s.video[0].frameCount = 172627.9;
  s.video[0].frameRate = "23.976";
  s.video[0].frameRateRatio = "24000/1001";
  s.video[0].scanType = "p";
  s.video[0].format = "AVC";
  s.audioCount = 3;
  s.audio[0].streamId = 4352;
  s.audio[0].format = "DTS";
  s.audio[0].formatProfile = "MA";
  // The track has two rates, 1509 for the core and 3900 for the full HD stream; the audio choice
  // decides which of them ends up in the record's audioKbpsText.
  s.audio[0].hasCore = 1;
  s.audio[0].bitrate = 1509;
  s.audio[0].hdBitrate = 3900;
  s.audio[0].languageCode = "eng";
  s.audio[0].channelsText = "8 ch";
  s.audio[0].resolutionText = "24 bits";
  s.audio[1].streamId = 4353;
  s.audio[1].format = "AC-3";
  s.audio[1].bitrate = 640;
  s.audio[1].languageCode = "spa";
  s.audio[2].streamId = 4354;
  s.audio[2].format = "AC-3";
  s.audio[2].bitrate = 448;
  s.audio[2].delayMs = -21;
  s.audio[2].languageCode = "fra";
  s.subtitleCount = 2;
  s.subtitle[0].streamId = 4608;
  s.subtitle[0].format = "PGS";
  s.subtitle[0].languageCode = "eng";
  s.subtitle[1].streamId = 4609;
  s.subtitle[1].format = "PGS";
  s.subtitle[1].languageCode = "spa";
  s.playlist[1].playlistFile = "00800.mpls";
  s.playlist[1].clipList = "00001+00002";
  // A count above zero marks the source as scanned, which keeps the scan questions away;
  // ScanQuestionsAndWarnings sets it to 0 to bring them back.
  s.video[0].packetCount = 1000;  // scanned
  return s;
}

// The second argument is a bitrate in kbps for the size media, but a CRF value for media 5 and 7,
// where 20 is an ordinary setting and 0 means lossless.
AddJobInput Request(int media_index, int bitrate) {
  AddJobInput in;
  in.freeSlot = 0;
  in.sourcePath = "/media/MOVIE/BDMV";
  // The trailing blanks are deliberate: the builder has to drop them before it stores the path and
  // takes the output name from it.
  in.outputPath = "/home/u/Korvindel/MOVIE  ";
  in.bitrate = bitrate;
  in.chapters = "00:00:00.000\n00:05:00.000\n";
  in.mediaIndex = media_index;
  for (int i = 0; i < 9; ++i) in.mediaLabels[i] = std::string(planning::MediumAt(i).label);
  in.mediaLabels[4] = "8000 MB";
  in.preset = "medium";
  in.prerequisites = {true, true, true, true};
  return in;
}

// Joins titles and texts in the order they were shown, both to explain a failed check and to
// compare a whole conversation in one go.
std::string Asked(const ScriptedPopups& popups) {
  std::string all;
  for (const auto& p : popups.asked()) all += "[" + p.title + "] " + p.text + "\n";
  return all;
}

// Every job names an audio track; a source without one is refused before any other question.
TEST(BuildJob, SourceWithoutAudioIsRefused) {
  SourceInfo s = DiscTitle();
  s.audioCount = 0;
  AddJobInput in = Request(3, 20000);
  in.audioIndex = 0;
  ScriptedPopups popups;
  const AddJobOutcome out = BuildJob(s, in, popups);
  EXPECT_EQ(out.result, AddJobResult::kRefused);
  // The count is asserted before the first entry is read, since reading it from an empty list
  // would be undefined; it also proves that no other question came up.
  ASSERT_EQ(popups.asked().size(), 1u) << Asked(popups);
  EXPECT_EQ(popups.asked()[0].title, "JOB CAN NOT BE ADDED");
  EXPECT_EQ(popups.asked()[0].text, kNoAudioText);
}

TEST(BuildJob, BlurayTitleToBd25) {
  const SourceInfo s = DiscTitle();
  AddJobInput in = Request(3, 20000);
  in.audioIndex = 2;
  in.audioTarget = 0;
  in.subtitleIndex = 0;
  in.subtitleTarget = 1;
  ScriptedPopups popups;
  const AddJobOutcome out = BuildJob(s, in, popups);
  ASSERT_EQ(out.result, AddJobResult::kAdded) << Asked(popups);
  // The source counts as scanned, so turning on a subtitle raises no question about its variable
  // bitrate.
  EXPECT_TRUE(popups.asked().empty()) << Asked(popups);
  EXPECT_EQ(out.focus, AddJobFocus::kGo);
  const JobRecord& r = out.record;
  EXPECT_EQ(r.state, static_cast<int32_t>(JobState::Pending));
  EXPECT_EQ(TextOf(r.outputPath), "/home/u/Korvindel/MOVIE");
  EXPECT_EQ(TextOf(r.outputName), "MOVIE");
  EXPECT_EQ(TextOf(r.sourcePath), "/media/MOVIE/BDMV");
  EXPECT_EQ(TextOf(r.discRoot), "/media/MOVIE");
  EXPECT_EQ(TextOf(r.chapters), "00:00:00.000;00:05:00.000");
  EXPECT_EQ(r.medium, 3);
  EXPECT_EQ(r.videoRate, 20000);
  EXPECT_EQ(TextOf(r.mediaLabel), "BD-25");
  EXPECT_EQ(r.videoWidth, 1920);
  EXPECT_EQ(r.videoHeight, 1080);
  EXPECT_EQ(TextOf(r.videoFilter), "");
  EXPECT_EQ(TextOf(r.x264Fps), "24000/1001");
  EXPECT_EQ(TextOf(r.fpsText), "23.976");
  EXPECT_EQ(TextOf(r.fieldOrderOption), "");
  EXPECT_EQ(r.frameCount, 172627);
  EXPECT_EQ(TextOf(r.videoCodec), "AVC");
  EXPECT_EQ(TextOf(r.playlistFile), "00800.mpls");
  // Track numbers: 1 video + audio 2 + 2 (the chapters count as the title's first track).
  EXPECT_EQ(r.videoTrackNo, 2);
  EXPECT_EQ(r.audioTrackNo, 5);
  // The subtitle comes after the video and all three audio tracks: 1 + 3 + index 0 + 2 = 6.
  EXPECT_EQ(r.subtitleTrackNo, 6);
  EXPECT_EQ(r.audioStreamId, 4354);
  EXPECT_EQ(r.audioDelay, -21);
  EXPECT_EQ(TextOf(r.audioCodecId), "A_AC3");
  EXPECT_EQ(TextOf(r.audioKbpsText), "448");
  EXPECT_EQ(TextOf(r.audioLanguage), "fra");
  EXPECT_EQ(r.subtitleTarget, 1);
  EXPECT_EQ(r.subtitleStreamId, 4608);
  EXPECT_EQ(TextOf(r.subtitleCodecId), "S_HDMV/PGS");
  EXPECT_EQ(TextOf(r.x264Preset), "medium");
  EXPECT_EQ(TextOf(r.x264Tune), "film");
  EXPECT_EQ(r.videoUntouched, 0);
}

TEST(BuildJob, MatroskaSourceNumbersTracksFromOne) {
  SourceInfo s = DiscTitle();
  s.isMkv = 1;
  s.noChapters = 1;
  AddJobInput in = Request(7, 20);
  in.outputPath = "/out/Movie.mkv";
  in.audioIndex = 2;
  in.subtitleTarget = 1;
  ScriptedPopups popups({"2"});  // Full Recode CRF
  const AddJobOutcome out = BuildJob(s, in, popups);
  ASSERT_EQ(out.result, AddJobResult::kAdded) << Asked(popups);
  ASSERT_EQ(popups.asked().size(), 1u);
  EXPECT_EQ(popups.asked()[0].title, "TIP");
  // The name loses the ".mkv" ending, while the path below keeps it because a Matroska job writes
  // that very file.
  EXPECT_EQ(TextOf(out.record.outputName), "Movie");
  EXPECT_EQ(TextOf(out.record.outputPath), "/out/Movie.mkv");
  // Without chapters the numbering starts one lower: the video is 1, the audio 1 video + index 2 +
  // 1 = 4, and the subtitle 1 + 3 + index 0 + 1 = 5.
  EXPECT_EQ(out.record.videoTrackNo, 1);
  EXPECT_EQ(out.record.audioTrackNo, 4);
  EXPECT_EQ(out.record.subtitleTrackNo, 5);
  EXPECT_EQ(out.record.sourceIsMkv, 1);
  EXPECT_EQ(out.record.videoWidth, 0);  // not used for Matroska jobs

  // With chapters, eac3to lists them as track 1 of the file too; a transport stream's
  // numeric CodecID ("129") is not a muxer codec: the format names it.
  SourceInfo chaptered = s;
  chaptered.noChapters = 0;
  chaptered.audio[2].codecId = "129";
  ScriptedPopups recode({"2"});
  const AddJobOutcome numbered = BuildJob(chaptered, in, recode);
  ASSERT_EQ(numbered.result, AddJobResult::kAdded) << Asked(recode);
  EXPECT_EQ(numbered.record.videoTrackNo, 2);
  EXPECT_EQ(numbered.record.audioTrackNo, 5);
  EXPECT_EQ(numbered.record.subtitleTrackNo, 6);
  EXPECT_EQ(TextOf(numbered.record.audioCodecId), "A_AC3");

  // The remux answer: CRF 1, untouched, labelled as the remux medium.
  ScriptedPopups remux({"1"});
  const AddJobOutcome again = BuildJob(s, in, remux);
  EXPECT_EQ(again.record.videoRate, 1);
  EXPECT_EQ(again.record.videoUntouched, 1);
  // The choice is reported outside the record as well, so that a caller can keep it even when the
  // job is refused later; AddToQueue relies on this.
  EXPECT_TRUE(again.videoUntouched);
  EXPECT_EQ(TextOf(again.record.mediaLabel), "MKV Remux");
}

// The ring has a separate item 8 for the remux, but the record knows only medium 7 plus the
// untouched flag, so later steps must look at both. The upper-case ending checks that ".MKV" is
// stripped like ".mkv".
TEST(BuildJob, MkvRemuxRingItemIsStoredAsMedium7) {
  SourceInfo s = DiscTitle();
  AddJobInput in = Request(8, 1);
  in.outputPath = "/out/Movie.MKV";
  in.videoUntouched = true;
  ScriptedPopups popups;
  const AddJobOutcome out = BuildJob(s, in, popups);
  ASSERT_EQ(out.result, AddJobResult::kAdded) << Asked(popups);
  EXPECT_EQ(out.record.medium, 7);
  EXPECT_EQ(TextOf(out.record.mediaLabel), "MKV Remux");
  EXPECT_EQ(TextOf(out.record.outputName), "Movie");
  EXPECT_EQ(out.record.videoUntouched, 1);
}

TEST(BuildJob, OutputWithoutANameIsRefused) {
  const SourceInfo s = DiscTitle();
  struct Case {
    int media;
    const char* out;
  };
  // What remains after trimming and removing the extension must be a real name. "/out/.. " trims
  // to "..", "/out/.mkv" leaves nothing and "/out/..MKV" leaves a single dot. A path without a
  // folder part is refused too.
  const Case cases[] = {{3, "/out/"},      {3, "/out/."},    {3, "/out/.. "}, {7, "/out/.mkv"},
                        {7, "/out/..MKV"}, {0, "no-folder"}, {3, ""}};
  for (const Case& c : cases) {
    AddJobInput in = Request(c.media, c.media == 7 ? 20 : 20000);
    in.outputPath = c.out;
    ScriptedPopups popups;
    const AddJobOutcome out = BuildJob(s, in, popups);
    EXPECT_EQ(out.result, AddJobResult::kRefused) << c.out;
    EXPECT_EQ(out.focus, AddJobFocus::kOut) << c.out;
    ASSERT_EQ(popups.asked().size(), 1u) << c.out;
    EXPECT_EQ(popups.asked()[0].title, "JOB CAN NOT BE ADDED");
    EXPECT_NE(popups.asked()[0].text.find("has no valid name"), std::string::npos);
  }
  // A name that only starts with dots is a name.
  AddJobInput in = Request(3, 20000);
  in.outputPath = "/out/...And Justice";
  ScriptedPopups popups;
  EXPECT_EQ(BuildJob(s, in, popups).result, AddJobResult::kAdded) << Asked(popups);
}

// A path the record's 260-byte field cannot hold whole is refused, never cut (a cut path names
// another file); 259 bytes still fit with the terminator.
TEST(BuildJob, PathLongerThanTheRecordHoldsIsRefused) {
  const SourceInfo s = DiscTitle();
  // The folder is 5 + 249 + 1 = 255 bytes long, so "NAME" brings the path to exactly 259 and fits,
  // while "NAMES" makes 260 and is refused. The long source path below has 7 + 250 + 5 = 262
  // bytes; its refusal sets no focus.
  const std::string folder = "/out/" + std::string(249, 'd') + "/";
  struct Case {
    std::string source, output;
    AddJobResult result;
    AddJobFocus focus;
    std::string named;  // the path the pop-up names
  } cases[] = {
      {"/media/MOVIE/BDMV", folder + "NAME", AddJobResult::kAdded, AddJobFocus::kGo, ""},
      {"/media/MOVIE/BDMV", folder + "NAMES", AddJobResult::kRefused, AddJobFocus::kOut,
       folder + "NAMES"},
      {"/media/" + std::string(250, 's') + "/BDMV", "/out/MOVIE", AddJobResult::kRefused,
       AddJobFocus::kNone, "/media/" + std::string(250, 's') + "/BDMV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.size());
    AddJobInput in = Request(3, 20000);
    in.sourcePath = c.source;
    in.outputPath = c.output + "  ";  // trailing blanks are dropped before the length counts
    ScriptedPopups popups;
    const AddJobOutcome out = BuildJob(s, in, popups);
    EXPECT_EQ(out.result, c.result) << Asked(popups);
    EXPECT_EQ(out.focus, c.focus);
    if (c.result == AddJobResult::kAdded) {
      EXPECT_EQ(TextOf(out.record.outputPath), c.output);
      continue;
    }
    ASSERT_EQ(popups.asked().size(), 1u);
    EXPECT_EQ(popups.asked()[0].title, "JOB CAN NOT BE ADDED");
    EXPECT_EQ(popups.asked()[0].text, "The path \"" + c.named +
                                          "\" is longer than 259 bytes, the most a job can "
                                          "hold.\n\nPlease, use a shorter path.");
  }
}

TEST(BuildJob, QueueFullComesFirst) {
  const SourceInfo s = DiscTitle();
  AddJobInput in = Request(3, 20000);
  // Two faults are set up at once, a full queue (-1 for no free slot) and an output without a
  // name. The single pop-up shows that the queue is checked first and ends the build.
  in.freeSlot = -1;
  in.outputPath = "/out/";
  ScriptedPopups popups;
  EXPECT_EQ(BuildJob(s, in, popups).result, AddJobResult::kRefused);
  ASSERT_EQ(popups.asked().size(), 1u);
  EXPECT_EQ(Asked(popups),
            "[JOB CAN NOT BE ADDED] The queue is full.\n\nWait to complete some job or clean the "
            "completed jobs.\n");
}

TEST(BuildJob, ThreeDimensionalModes) {
  SourceInfo s = DiscTitle();
  s.is3D = 1;
  // The second video track is a copy of the first with its own stream id and the MVC format, so
  // the source holds both eyes as separate tracks.
  s.videoCount = 2;
  s.singleClipSource = 1;
  s.video[0].eyeLabel = "right  ";
  s.video[1] = s.video[0];
  s.video[1].streamId = 4114;
  s.video[1].format = "MVC";
  s.mode3d = 1;
  // 3000 kbps is below the 3500 limit for a 1920 wide picture, so the low-bitrate question is
  // certain to come.
  AddJobInput in = Request(1, 3000);
  in.outputPath = "/out/MOVIE [3DSBS]";
  in.prerequisites.avisynth = false;

  // Stopped at the low-bitrate question: the job's mode is not kept in the source.
  ScriptedPopups no({"no"});
  AddJobOutcome out = BuildJob(s, in, no);
  EXPECT_EQ(out.result, AddJobResult::kRefused);
  EXPECT_FALSE(out.singleClipSource);
  EXPECT_EQ(s.mode3d, 1);
  // One answer is enough although two pop-ups appear: the Avisynth notice comes first but uses up
  // no answer, so the "yes" reaches the bitrate question.
  ScriptedPopups yes({"yes"});
  out = BuildJob(s, in, yes);
  ASSERT_EQ(out.result, AddJobResult::kAdded) << Asked(yes);
  // The record's mode is one above the source's: 1 becomes 2 here, and 10 becomes 11 for the disc
  // image below.
  EXPECT_EQ(out.record.mode3d, 2);
  EXPECT_EQ(TextOf(out.record.mediaLabel), "AVCHD BD9 3DSBS");
  EXPECT_EQ(out.record.multiVideo, 1);
  EXPECT_EQ(out.record.videoTrackNo, 2);  // single clip cleared: the offset is 2 again
  // Both video tracks count, so the first audio track is 2 + index 0 + 2 = 4.
  EXPECT_EQ(out.record.audioTrackNo, 4);
  EXPECT_EQ(yes.asked()[0].text.rfind("This conversion requires Avisynth", 0), 0u);

  // Remux targets cannot make side-by-side.
  in = Request(6, 30000);
  ScriptedPopups sorry;
  out = BuildJob(s, in, sorry);
  EXPECT_EQ(out.result, AddJobResult::kRefused);
  EXPECT_EQ(out.focus, AddJobFocus::kMedia);
  EXPECT_EQ(sorry.asked().back().title, "SORRY");

  // The disc image: ".ISO" goes from the name, the limit is 7000 kbps, BD5 is refused.
  s.mode3d = 10;
  in = Request(3, 6999);
  in.outputPath = "/out/MOVIE [2D+3D].ISO";
  ScriptedPopups iso({"yes"});
  out = BuildJob(s, in, iso);
  ASSERT_EQ(out.result, AddJobResult::kAdded) << Asked(iso);
  EXPECT_EQ(TextOf(out.record.outputName), "MOVIE [2D+3D]");
  EXPECT_EQ(out.record.mode3d, 11);
  EXPECT_EQ(TextOf(out.record.mediaLabel), "BD-25 2D+3D");
  ASSERT_EQ(iso.asked().size(), 1u);
  EXPECT_EQ(iso.asked()[0].text.rfind("The bitrate is very low", 0), 0u);
  in.mediaIndex = 0;
  ScriptedPopups bd5;
  EXPECT_EQ(BuildJob(s, in, bd5).result, AddJobResult::kRefused);
  EXPECT_EQ(bd5.asked()[0].text.rfind("Only BD Remux or BD-25 or BD9", 0), 0u);
}

TEST(BuildJob, LowBitrateThresholds) {
  SourceInfo s = DiscTitle();
  struct Case {
    int width, height, rate;
    bool resize;
    bool asks;
  };
  // The limit follows the size of the finished picture: 3500 for 1920x1080, but 2000 for 1280x720,
  // whether the source has that size or is resized to it. A rate equal to the limit passes; one
  // less asks, and the missing answer refuses the job.
  const Case cases[] = {{1920, 1080, 3499, false, true}, {1920, 1080, 3500, false, false},
                        {1920, 1080, 1999, true, true},  {1920, 1080, 2000, true, false},
                        {1280, 720, 1999, false, true},  {1280, 720, 2000, false, false}};
  for (const Case& c : cases) {
    s.video[0].width = c.width;
    s.video[0].height = c.height;
    AddJobInput in = Request(1, c.rate);
    in.advanced.resize720 = c.resize;
    ScriptedPopups popups;  // unanswered: "no"
    const AddJobOutcome out = BuildJob(s, in, popups);
    EXPECT_EQ(out.result, c.asks ? AddJobResult::kRefused : AddJobResult::kAdded)
        << c.width << " " << c.rate << "\n"
        << Asked(popups);
  }
}

TEST(PictureRulesOf, FilterAndSizeTable) {
  struct Case {
    int medium, w, h;
    bool resize;
    // This is the picture height to keep, not the number of lines to cut; 0 means no crop. For
    // 1080 lines, 800 cuts (1080 - 800) / 2 = 140 at the top and bottom, and 816 cuts 132.
    int crop;
    const char* filter;
    int out_w, out_h;
    bool unusual;
  };
  // For medium 3, a 1920 or 1280 wide picture that is too low is padded to 1080 or 720 lines.
  // Padding comes before the resize, so 1920x800 becomes 1920x1080 and then 1280x720 without
  // distortion. A size outside the usual ones gets no filter and is only flagged. Medium 7 is
  // cropped rather than padded and resized by width alone, so its final height is not fixed and
  // both sizes stay 0; a source already 1280 wide is not resized again.
  const Case cases[] = {
      {3, 1920, 800, false, 0, " --vf \"pad:,,,,,1080\"", 1920, 1080, false},
      {3, 1920, 800, true, 0, " --vf \"pad:,,,,,1080/resize:1280,720\"", 1280, 720, false},
      {3, 1440, 1080, true, 0, " --vf \"resize:1280,720\"", 1280, 720, false},
      {3, 1440, 1080, false, 0, "", 1440, 1080, false},
      {3, 1280, 544, false, 0, " --vf \"pad:,,,,,720\"", 1280, 720, false},
      {3, 1280, 720, false, 0, "", 1280, 720, false},
      {3, 720, 576, false, 0, "", 720, 576, false},
      {3, 640, 480, false, 0, "", 640, 480, true},
      {7, 1920, 1080, false, 800, " --vf \"crop:0,140,0,140\"", 0, 0, false},
      {7, 1920, 1080, true, 816, " --vf \"crop:0,132,0,132/resize:1280,,,fittobox=width\"", 0, 0,
       false},
      {7, 1920, 1080, true, 0, " --vf \"resize:1280,,,fittobox=width\"", 0, 0, false},
      {7, 1280, 720, true, 0, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    const PictureRules got = PictureRulesOf(c.medium, c.w, c.h, c.resize, c.crop);
    EXPECT_EQ(got.videoFilter, c.filter) << c.medium << " " << c.w << "x" << c.h;
    EXPECT_EQ(got.width, c.out_w) << c.w;
    EXPECT_EQ(got.height, c.out_h) << c.w;
    EXPECT_EQ(got.unusualSize, c.unusual) << c.w;
  }
}

TEST(BuildJob, CrfQuestions) {
  SourceInfo s = DiscTitle();
  // Rate 0 asks for lossless video. The answer "1" takes the remux offered instead, which is
  // stored as rate 1 with the untouched flag and the remux label.
  AddJobInput in = Request(5, 0);
  ScriptedPopups lossless({"1"});
  AddJobOutcome out = BuildJob(s, in, lossless);
  ASSERT_EQ(out.result, AddJobResult::kAdded) << Asked(lossless);
  EXPECT_EQ(lossless.asked()[0].text.rfind("The lossless mode can produce", 0), 0u);
  EXPECT_EQ(out.record.videoRate, 1);
  EXPECT_EQ(out.record.videoUntouched, 1);
  EXPECT_EQ(TextOf(out.record.mediaLabel), "BD Remux");

  // 26 and 15 lie on either side of the CRF values accepted without a question; with no scripted
  // answer, both jobs are refused.
  in.bitrate = 26;
  ScriptedPopups high;  // "no"
  out = BuildJob(s, in, high);
  EXPECT_EQ(out.result, AddJobResult::kRefused);
  EXPECT_EQ(out.focus, AddJobFocus::kBitrate);
  EXPECT_EQ(high.asked()[0].text.rfind("CRF parameter is very high", 0), 0u);

  in.bitrate = 15;
  ScriptedPopups low;
  out = BuildJob(s, in, low);
  EXPECT_EQ(out.result, AddJobResult::kRefused);
  EXPECT_NE(low.asked()[0].text.find("TIP: To keep the video untouched"), std::string::npos);
}

TEST(BuildJob, ScanQuestionsAndWarnings) {
  SourceInfo s = DiscTitle();
  // Both values matter: the zero packet count brings up the questions about audio and subtitles,
  // and the zero bitrate leaves an untouched video without a known rate.
  s.video[0].packetCount = 0;  // not scanned
  s.video[0].bitrate = 0;

  // Keeping the lossless audio on a size medium asks for a scan first.
  AddJobInput in = Request(3, 20000);
  in.audioTarget = 1;
  ScriptedPopups yes({"yes"});
  // On "yes" there is no job yet: the caller has to scan the source and then add the job again.
  EXPECT_EQ(BuildJob(s, in, yes).result, AddJobResult::kScanFirst);
  EXPECT_EQ(yes.asked()[0].text.rfind("The HD audio has a variable bitrate", 0), 0u);
  // Declining the scan does not refuse the job, unlike a "no" to the low-bitrate question; the
  // build simply carries on with the rates it has.
  ScriptedPopups no;
  AddJobOutcome out = BuildJob(s, in, no);
  ASSERT_EQ(out.result, AddJobResult::kAdded);
  // Target 1 is not stored as a target: it becomes the keepHdAudio flag with audioTarget 0, and
  // the text shows the HD rate of 3900.
  EXPECT_EQ(out.record.keepHdAudio, 1);
  EXPECT_EQ(out.record.audioTarget, 0);
  EXPECT_EQ(out.record.audioCoreOnly, 0);
  EXPECT_EQ(TextOf(out.record.audioKbpsText), "3900");
  EXPECT_EQ(TextOf(out.record.audioCodecId), "A_DTS");

  in.audioTarget = 0;
  in.down16 = true;
  in.down6 = true;
  out = BuildJob(s, in, no);
  // With target 0 and no HD audio, only the DTS core is used, so the rate shown drops from 3900 to
  // the core's 1509.
  EXPECT_EQ(out.record.audioCoreOnly, 1);
  EXPECT_EQ(out.record.down16, 1);
  EXPECT_EQ(out.record.down6, 1);
  EXPECT_EQ(TextOf(out.record.audioKbpsText), "1509");

  // An untouched video without a known rate.
  in = Request(1, 20000);
  in.videoUntouched = true;
  ScriptedPopups scan({"yes"});
  EXPECT_EQ(BuildJob(s, in, scan).result, AddJobResult::kScanFirst);
  EXPECT_EQ(scan.asked()[0].text.rfind("It is recommended to scan the video source", 0), 0u);

  // PGS subtitles with the forced option, then the variable-rate question.
  in = Request(3, 20000);
  in.subtitleTarget = 1;
  in.forcedSubtitle = true;
  ScriptedPopups subs;
  out = BuildJob(s, in, subs);
  EXPECT_EQ(out.result, AddJobResult::kAdded);
  // Both pop-ups go without an answer and the job is still added, so neither of them blocks it;
  // the forced-subtitle text must come first.
  ASSERT_EQ(subs.asked().size(), 2u);
  EXPECT_EQ(subs.asked()[0].text.rfind("You have marked the forced subtitles option", 0), 0u);
  EXPECT_EQ(subs.asked()[1].text.rfind("The subs have a variable bitrate", 0), 0u);
}

TEST(BuildJob, UnsupportedSubtitleAndResizedPgs) {
  SourceInfo s = DiscTitle();
  s.subtitle[1].format = "VobSub";
  AddJobInput in = Request(3, 20000);
  in.subtitleIndex = 1;
  in.subtitleTarget = 1;
  ScriptedPopups popups;
  // The format is checked only for the selected subtitle. There is nothing to answer here: the
  // warning is shown and the job is refused outright.
  EXPECT_EQ(BuildJob(s, in, popups).result, AddJobResult::kRefused);
  EXPECT_EQ(Asked(popups),
            "[WARNING] VobSub subtitles are not supported. Please select PGS or UTF-8 formats if "
            "available.\n");

  in.subtitleIndex = 0;
  in.advanced.resize720 = 1;
  in.prerequisites.java = false;
  ScriptedPopups java;
  const AddJobOutcome out = BuildJob(s, in, java);
  // Missing Java is only reported; the job is added all the same, and the notice is the last
  // pop-up shown.
  ASSERT_EQ(out.result, AddJobResult::kAdded) << Asked(java);
  EXPECT_EQ(out.record.resizeMode, 2);
  EXPECT_EQ(out.record.videoWidth, 1280);
  EXPECT_EQ(java.asked().back().text.rfind("This conversion requires Java Runtime", 0), 0u);
}

// A line break at the end leaves no trailing semicolon, and a carriage return with its newline
// counts as one break, so both longer inputs give the same text.
TEST(ChaptersForRecord, JoinsLines) {
  EXPECT_EQ(ChaptersForRecord("00:00:00.000\n00:05:00.000\n"), "00:00:00.000;00:05:00.000");
  EXPECT_EQ(ChaptersForRecord("00:00:00.000\r\n00:05:00.000"), "00:00:00.000;00:05:00.000");
  EXPECT_EQ(ChaptersForRecord("5\n"), "5\n");  // three characters or fewer stay as they are
  EXPECT_EQ(ChaptersForRecord(""), "");
}

}  // namespace
}  // namespace korvindel::job

#include "korvindel/config/settings.h"
#include "korvindel/job/job_queue.h"

namespace korvindel::job {
namespace {

TEST(AddToQueue, FillsTheLowestFreeSlotAndClearsTheSource) {
  JobQueue queue(nullptr, nullptr);
  SetText(queue.slot(0).outputName, "earlier");
  // Slot 0 is taken by a pending job, so the new one must land in slot 1 and leave the earlier one
  // alone.
  queue.slot(0).state = static_cast<int32_t>(JobState::Pending);

  SourceInfo s = DiscTitle();
  // Set so that the clearing after the add can be checked: the tracks go, but the folder the user
  // last opened has to survive.
  s.lastOpenedFolder = "/media";
  planning::TargetSection section = planning::InitialTargetSection();
  section.out = "/home/u/Korvindel/MOVIE";
  planning::SourceSelection selection;
  planning::TargetSettings target_settings;
  planning::ResetTargetAfterAnalysis(section, s, selection, target_settings);
  section.bitrate = 20000;
  config::Settings settings;
  // The downmix option comes from the saved settings rather than the target section, and must
  // reach the record.
  settings.Down6 = 1;
  ScriptedPopups popups;
  const AddJobOutcome out =
      AddToQueue(queue, s, section, selection, "/media/MOVIE/BDMV", "00:00:00.000\n", settings,
                 {true, true, true, true}, popups);
  ASSERT_EQ(out.result, AddJobResult::kAdded) << Asked(popups);
  const JobRecord& r = queue.slot(1);
  EXPECT_EQ(r.LoadState(), JobState::Pending);
  EXPECT_EQ(TextOf(r.outputName), "MOVIE");
  EXPECT_EQ(TextOf(r.mediaLabel), "AVCHD BD5");
  EXPECT_EQ(r.videoRate, 20000);
  EXPECT_EQ(r.down6, 1);
  EXPECT_EQ(TextOf(r.chapters), "00:00:00.000");
  EXPECT_EQ(s.videoCount, 0);
  EXPECT_EQ(s.lastOpenedFolder, "/media");
  EXPECT_EQ(section.out, "");
  EXPECT_EQ(section.plan.infoText, "");

  // A stopped add keeps the source, but the remux answer stays with the window.
  SourceInfo vob = DiscTitle();
  vob.subtitle[0].format = "VobSub";
  section.media.selected = 5;
  section.bitrate = 0;  // lossless: the builder offers the remux instead
  // Turns the subtitle on, so that its VobSub format is checked and stops the add after the remux
  // question has been answered.
  section.subtitle.SelectValue(1);
  section.out = "/o/FILM";
  ScriptedPopups answers({"1"});
  const AddJobOutcome stopped = AddToQueue(queue, vob, section, selection, "/m/F/BDMV", "",
                                           settings, {true, true, true, true}, answers);
  EXPECT_EQ(stopped.result, AddJobResult::kRefused) << Asked(answers);
  // The answer is written back to the section although nothing was queued, so the user's next
  // attempt starts from the remux.
  EXPECT_TRUE(section.plan.videoUntouched);
  EXPECT_EQ(vob.videoCount, 1);
  // Slots 0 and 1 are in use and the refused job took none, so the next free slot is 2.
  EXPECT_EQ(queue.FindFreeSlot(), 2);
}

}  // namespace
}  // namespace korvindel::job
