/*
 * Checks the text and colour that a queue entry shows for a job record. Each case starts from the
 * same pending job, changes the fields it is about, and states the whole expected result: top
 * line, colour and ordered detail lines. BuildQueueViewItem turns the changed record into that
 * result, and the comparisons are exact, so a reworded, added or reordered line fails here.
 */
#include "korvindel/job/queue_view_text.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/job/job_test_support.h"

namespace korvindel::job {
namespace {

using testing::MakeJob;

struct Case {
  const char* name;
  std::function<void(JobRecord&)> change;  // applied to a Pending AVCHD BD5 job
  std::string top;
  LineColour colour;
  std::vector<std::string> details;
};

TEST(QueueViewTextTest, LinesOfRepresentativeJobs) {
  // These four lines describe the record as MakeJob builds it. Cases reuse them for whatever their
  // change leaves alone, so a new default in MakeJob breaks many cases at once.
  const std::string source = "Source: /media/discs/Movie  [00800.mpls]";
  const std::string video = "Video: AVC / 23.976 fps / 8000 frames";
  const std::string audio = "Audio: A_AC3 / track 4352 / eng";
  const std::string subtitle = "Subtitle: S_HDMV/PGS / track 4608 / eng";
  const Case cases[] = {
      {"two-pass disc job",
       [](JobRecord&) {},
       "[PENDING]     /home/user/Korvindel/Movie (AVCHD BD5 / 3200 Kbps / slow)",
       LineColour::Default,
       {source, video, "Target video: AVC / AVCHD BD5 / 3200 Kbps / tune film / preset slow", audio,
        "Target audio: untouched 640 Kbps", subtitle}},
      {"failed joined MKV crf job with every video option",
       [](JobRecord& r) {
         // The state tag is padded so that the path starts after 14 characters: "[FAILED]" takes 8
         // and gets 6 spaces, "[X264 PASS 1]" takes 13 and gets 1.
         r.StoreState(JobState::Failed);
         r.medium = static_cast<int32_t>(TargetMedium::Mkv);
         // Shown as "CRF 18" here, while 20000 in the ISO case below is shown as "20000 Kbps".
         r.videoRate = 18;
         r.joinPlaylist = 3;
         SetText(r.discRoot, "/media/discs/JOINED");
         // Adds a "Join parts" line directly after the source line.
         SetText(r.joinedParts, "00001.m2ts+00002.m2ts");
         SetText(r.mediaLabel, "MKV crf 3DSBS");
         SetText(r.x264Extra, "--aq-mode 3");
         r.cropHeight = 800;
         r.resizeMode = 2;
         // The 3D mode shows up twice: as the eye order on the source video line and as "3D SBS"
         // at the end of the target line.
         r.mode3d = static_cast<int8_t>(Mode3d::SbsLeftMvc);
         r.audioTarget = kAudioTargetFlac;
         r.subtitleTarget = 2;
       },
       "[FAILED]      /home/user/Korvindel/Movie (MKV crf 3DSBS / CRF 18 / slow)",
       LineColour::Red,
       {"Source: /media/discs/JOINED  [00800.mpls]", "Join parts: 00001.m2ts+00002.m2ts",
        "Video: AVC / 23.976 fps / 8000 frames / 3D MVC  (left->MVC, right->AVC)",
        "Target video: AVC / MKV crf 3DSBS / CRF 18 / tune film / preset slow / --aq-mode 3 / "
        "crop 800 + resize 720p / 3D SBS",
        audio, "Target audio: recode to FLAC (lossless)", subtitle + " / mark as forced"}},
      {"finished remux keeping the HD track",
       [](JobRecord& r) {
         r.StoreState(JobState::Finished);
         r.medium = static_cast<int32_t>(TargetMedium::BdRemux);
         // With untouched video, the rate and preset disappear from both the top line and the
         // target line.
         r.videoUntouched = 1;
         SetText(r.mediaLabel, "BD Remux");
         r.keepHdAudio = 1;
         // A rate of "0" is left out of the text; the last case has "3456.7" and expects "~3456.7
         // Kbps".
         SetText(r.audioKbpsText, "0");
         r.subtitleTarget = 0;
       },
       "[FINISHED]    /home/user/Korvindel/Movie (BD Remux)",
       LineColour::Green,
       {source, video, "Target video: untouched / BD Remux", audio,
        "Target audio: untouched HD track", "Subtitle: none"}},
      {"2D+3D ISO encode has no tune; AC3 recode; forced captions only",
       [](JobRecord& r) {
         // A running pass keeps the default colour, as a pending job does.
         r.StoreState(JobState::X264Pass1);
         r.medium = static_cast<int32_t>(TargetMedium::Bd25);
         r.videoRate = 20000;
         SetText(r.mediaLabel, "BD-25 2D+3D");
         r.mode3d = static_cast<int8_t>(Mode3d::MvcIsoLeftAvc);
         r.resizeMode = 1;
         r.audioTarget = 448;
         r.subtitleTarget = 3;
       },
       "[X264 PASS 1] /home/user/Korvindel/Movie (BD-25 2D+3D / 20000 Kbps / slow)",
       LineColour::Default,
       {source, "Video: AVC / 23.976 fps / 8000 frames / 3D MVC  (left->AVC, right->MVC)",
        "Target video: AVC / BD-25 2D+3D / 20000 Kbps / preset slow / resize 720p / 3D MVC", audio,
        "Target audio: recode to AC3 448 Kbps", subtitle + " / extract only forced captions"}},
      {"core of a lossless track",
       [](JobRecord& r) {
         r.audioCoreOnly = 1;
         SetText(r.audioKbpsText, "1509");
         r.mode3d = static_cast<int8_t>(Mode3d::TabLeftAvc);
       },
       "[PENDING]     /home/user/Korvindel/Movie (AVCHD BD5 / 3200 Kbps / slow)",
       LineColour::Default,
       {source, video + " / 3D MVC  (left->AVC, right->MVC)",
        "Target video: AVC / AVCHD BD5 / 3200 Kbps / tune film / preset slow / 3D TAB", audio,
        "Target audio: downconvert to Core 1509 Kbps", subtitle}},
      {"HD track with a known rate",
       [](JobRecord& r) {
         r.keepHdAudio = 1;
         SetText(r.audioKbpsText, "3456.7");
         // The codec is part of the source audio line, so this case spells that line out instead
         // of reusing the shared one.
         SetText(r.audioCodecId, "A_DTS");
       },
       "[PENDING]     /home/user/Korvindel/Movie (AVCHD BD5 / 3200 Kbps / slow)",
       LineColour::Default,
       {source, video, "Target video: AVC / AVCHD BD5 / 3200 Kbps / tune film / preset slow",
        "Audio: A_DTS / track 4352 / eng", "Target audio: untouched HD track ~3456.7 Kbps",
        subtitle}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case keeps one case's changes out of the next.
    JobRecord record = MakeJob(JobState::Pending);
    c.change(record);
    const QueueViewItem item = BuildQueueViewItem(42, record);
    EXPECT_EQ(item.slot, 42);
    EXPECT_EQ(item.topLine, c.top);
    EXPECT_EQ(item.colour, c.colour);
    EXPECT_EQ(item.details, c.details);
  }
  EXPECT_EQ(ColourRgb(LineColour::Green), 0x008000u);
  EXPECT_EQ(ColourRgb(LineColour::Red), 0xFF0000u);
}

}  // namespace
}  // namespace korvindel::job
