/*
 * Pins down the figures and wording of the planning step that turns a source description and a
 * chosen medium into a video rate and an info line. Some tests check the pieces alone: the bitrate
 * fit, the medium table, the audio charge, the quality lines and the source bitrate estimate. The
 * ComputePlan tests run the whole step on one shared title and change a few fields between calls,
 * so later expectations in a test depend on the changes above them. The subtitle figures are
 * written as deductions from 4250 kbps, the rate that title gets on medium 0.
 */
#include "korvindel/planning/target_plan.h"

#include <gtest/gtest.h>

#include "korvindel/planning/target_medium.h"

namespace korvindel::planning {
namespace {

using source::SourceInfo;
using source::TrackInfo;

// A two-hour 1080p title at 24000/1001 fps with one AC-3 640 track.
SourceInfo TwoHourTitle() {
  SourceInfo s;
  s.videoCount = 1;
  s.video[0].width = 1920;
  s.video[0].height = 1080;
  s.video[0].bitrate = 30000;
  s.video[0].durationMs = 7200000;
  // Agrees with the duration: 7200 s times 24000/1001 is about 172627.4 frames. The fit takes both
  // values, so change them together.
  s.video[0].frameCount = 172627;
  s.audioCount = 1;
  s.audio[0].format = "AC-3";
  s.audio[0].bitrate = 640;
  return s;
}

// Reads the capacity from the medium table, so medium and capacityBytes cannot disagree. Tests set
// subtitle, CRF or typed values on the result afterwards.
PlanInputs Target(int medium, int audio_target = 640) {
  PlanInputs in;
  in.medium = medium;
  in.capacityBytes = MediumAt(medium).capacityBytes;
  in.audioTarget = audio_target;
  return in;
}

TEST(FitVideoBitrate, WorkedExamples) {
  // Only the capacity differs between these two calls. The ComputePlan tests reach the same 4250
  // and 25892 from the shared title on media 0 and 3.
  EXPECT_EQ(FitVideoBitrate(7200000, 640, 216, 64, 215, 172627, 4700372992.0), 4250);
  EXPECT_EQ(FitVideoBitrate(7200000, 640, 216, 64, 215, 172627, 25025314816.0), 25892);
  // A missing duration gives an absurd rate, never undefined behaviour.
  EXPECT_EQ(FitVideoBitrate(0, 640, 216, 64, 215, 0, 4700372992.0), INT_MAX);
  // With a capacity of zero there is nothing to share out, so a zero duration gives 0 here instead
  // of INT_MAX.
  EXPECT_EQ(FitVideoBitrate(0, 0, 216, 64, 215, 0, 0), 0);
}

TEST(MediumTable, CapacitiesAndCustomItem) {
  EXPECT_DOUBLE_EQ(MediumAt(0).capacityBytes, 4700372992.0);
  EXPECT_DOUBLE_EQ(MediumAt(6).capacityBytes, 50050629632.0);
  EXPECT_EQ(MediumAt(8).label, "MKV Remux");
  EXPECT_EQ(MediumAt(2).settingsLabel, "AVCHD USB (4.0 GB)");
  EXPECT_EQ(CustomMediumLabel(8000), "8000 MB");
  // Custom sizes are decimal megabytes: 8000 * 1,000,000 bytes.
  EXPECT_DOUBLE_EQ(CustomMediumCapacity(8000), 8e9);
  EXPECT_DOUBLE_EQ(CustomMediumCapacity(4294967295u), 4294967295e6);  // unsigned, no overflow
  EXPECT_TRUE(IsCrfMedium(5) && IsCrfMedium(7) && IsCrfMedium(8));
  // Medium 6 lies between the CRF media 5 and 7 but is sized by capacity, so a simple range check
  // on the index would misplace it.
  EXPECT_FALSE(IsCrfMedium(6) || IsCrfMedium(4));
}

TEST(AudioChargeOf, OverheadTable) {
  TrackInfo::Audio ac3;
  ac3.format = "AC-3";
  ac3.bitrate = 448;
  TrackInfo::Audio dts;
  dts.format = "DTS";
  dts.bitrate = 1509;
  struct Case {
    int target;
    // Refers to the ac3 and dts locals above, which outlive the table.
    const TrackInfo::Audio& track;
    int rate, overhead;
  };
  // Target 0 charges the track's own rate, so the 448 AC-3 track costs the same as target 448.
  // Some targets are charged below their nominal value: 768 as 754, 1411 as 1235 and 1536 as 1509.
  // Format matters at 448 and 576, where AC-3 has overhead 172 and DTS 376. Unlisted targets such
  // as 2 and 1000 pass through as the rate with overhead 216.
  const Case cases[] = {
      {0, ac3, 448, 172},     {0, dts, 1509, 214},    {192, ac3, 192, 422}, {224, ac3, 224, 236},
      {256, ac3, 256, 280},   {320, ac3, 320, 334},   {384, ac3, 384, 244}, {448, dts, 448, 376},
      {448, ac3, 448, 172},   {512, ac3, 512, 226},   {576, dts, 576, 376}, {576, ac3, 576, 172},
      {640, dts, 640, 216},   {768, ac3, 754, 233},   {754, ac3, 754, 233}, {1411, ac3, 1235, 221},
      {1235, ac3, 1235, 221}, {1536, ac3, 1509, 214}, {2, ac3, 2, 216},     {1000, ac3, 1000, 216},
  };
  for (const Case& c : cases) {
    const AudioCharge got = AudioChargeOf(c.target, c.track);
    EXPECT_EQ(got.rateKbps, c.rate) << c.target << " " << c.track.format;
    EXPECT_EQ(got.overhead, c.overhead) << c.target << " " << c.track.format;
  }
}

// Target 1 charges the full lossless stream, not the 1509 kbps held in bitrate. A reported
// hdBitrate is taken first, then scanBitrate, then a fixed figure for the profile.
TEST(AudioChargeOf, LosslessTrackKeptWhole) {
  TrackInfo::Audio ma;
  ma.format = "DTS";
  ma.formatProfile = "MA";
  ma.hasCore = 1;
  ma.bitrate = 1509;
  AudioCharge got = AudioChargeOf(1, ma);  // not scanned, no full rate reported
  EXPECT_EQ(got.rateKbps, 3800);
  EXPECT_EQ(got.overhead, 294);
  ma.scanBitrate = 4100;
  got = AudioChargeOf(1, ma);
  EXPECT_EQ(got.rateKbps, 4100);
  EXPECT_EQ(got.overhead, 24);
  // scanBitrate is still 4100, so 3500 shows that the reported rate wins, and the overhead goes
  // back from 24 to 294.
  ma.hdBitrate = 3500;
  got = AudioChargeOf(1, ma);
  EXPECT_EQ(got.rateKbps, 3500);
  EXPECT_EQ(got.overhead, 294);
  TrackInfo::Audio hra;
  hra.formatProfile = "HRA";
  EXPECT_EQ(AudioChargeOf(1, hra).rateKbps, 3018);
  TrackInfo::Audio truehd;
  truehd.formatProfile = "TrueHD";
  EXPECT_EQ(AudioChargeOf(1, truehd).rateKbps, 3350);
  // With no profile there is no fixed figure to fall back on, and the target value 1 itself comes
  // back as the rate.
  EXPECT_EQ(AudioChargeOf(1, TrackInfo::Audio{}).rateKbps, 1);
}

TEST(ComputePlan, Bd5WorkedExampleIsRegular) {
  const SourceInfo s = TwoHourTitle();
  const auto out = ComputePlan(s, Target(0));
  // Stops the test on an empty optional, which the lines below would dereference.
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->bitrateField, 4250);
  EXPECT_EQ(out->plan.videoRate, 4250);
  EXPECT_EQ(out->bitrateLabel, kBitrateLabel);
  EXPECT_FALSE(out->bitrateDimmed);
  EXPECT_FALSE(out->plan.videoUntouched);
  EXPECT_EQ(out->plan.infoText,
            "Info: It's necessary to recode the video at 4250 Kbps. The quality is regular :|");
  EXPECT_EQ(out->plan.infoColor, kColorOrange);
}

TEST(ComputePlan, SourceBelowTargetIsKeptUntouchedUnlessMatroska) {
  SourceInfo s = TwoHourTitle();
  s.video[0].bitrate = 20000;
  auto out = ComputePlan(s, Target(3));
  ASSERT_TRUE(out.has_value());
  // The field shows the fitted rate even though the 20000 kbps source is kept as it is.
  EXPECT_EQ(out->bitrateField, 25892);
  EXPECT_TRUE(out->plan.videoUntouched);
  EXPECT_EQ(out->plan.infoText,
            "Info: source bitrate (~20000 Kbps) < target bitrate. Not need to recode video :)");
  EXPECT_EQ(out->plan.infoColor, kColorBlue);

  s.isMkv = 1;
  // Same rates, but now a recode at 25892, far above the 4500 kbps where the orange band ends at
  // width 1920.
  out = ComputePlan(s, Target(3));
  EXPECT_FALSE(out->plan.videoUntouched);
  EXPECT_EQ(out->plan.infoColor, kColorGreen);

  s.isMkv = 0;
  s.mode3d = 1;  // side-by-side always re-encodes
  out = ComputePlan(s, Target(3));
  EXPECT_FALSE(out->plan.videoUntouched);
}

TEST(ComputePlan, SubtitleAllowance) {
  SourceInfo s = TwoHourTitle();
  s.subtitleCount = 1;
  s.subtitle[0].format = "PGS";
  PlanInputs in = Target(0);
  in.subtitleTarget = 1;
  EXPECT_EQ(ComputePlan(s, in)->bitrateField, 4250 - 22);  // not scanned

  // With a scan present the measured rate replaces the flat 22. A measured 1 kbps costs nothing,
  // while 30 is charged in full, giving 4220.
  s.general[0].scannedPackets = 1000;
  s.subtitle[0].scanBitrate = 1;
  EXPECT_EQ(ComputePlan(s, in)->bitrateField, 4250);
  s.subtitle[0].scanBitrate = 30;
  EXPECT_EQ(ComputePlan(s, in)->bitrateField, 4250 - 30);

  // Only the forced captions: one kbps for many of them, else nothing.
  in.subtitleTarget = 3;
  // The limit lies between 70 and 71 captions. The measured 30 kbps no longer counts.
  s.subtitle[0].forcedCaptions = 71;
  EXPECT_EQ(ComputePlan(s, in)->bitrateField, 4250 - 1);
  s.subtitle[0].forcedCaptions = 70;
  EXPECT_EQ(ComputePlan(s, in)->bitrateField, 4250);

  // Side-by-side burns nothing into the stream budget.
  s.mode3d = 1;
  // scanBitrate is still 30, so the full 4250 comes from the 3D mode alone.
  in.subtitleTarget = 1;
  s.subtitle[0].forcedCaptions = 0;
  EXPECT_EQ(ComputePlan(s, in)->bitrateField, 4250);
}

TEST(ComputePlan, CrfAndRemuxMedia) {
  SourceInfo s = TwoHourTitle();
  s.isMkv = 1;
  PlanInputs in = Target(7);
  in.crfSetting = 20;
  auto out = ComputePlan(s, in);
  EXPECT_EQ(out->bitrateField, 20);
  EXPECT_EQ(out->bitrateLabel, kCrfLabel);
  EXPECT_TRUE(out->plan.videoRateIsCrf);
  EXPECT_EQ(out->plan.infoText,
            "Info: The video is recoded using a CRF 20. The quality is good :)");

  in = Target(8);
  // isMkv is still 1. It rules out an untouched video on medium 3, but not on this one.
  out = ComputePlan(s, in);
  EXPECT_EQ(out->bitrateField, 1);
  EXPECT_TRUE(out->bitrateDimmed);
  EXPECT_FALSE(out->bitrateLabel.has_value());
  EXPECT_TRUE(out->plan.videoUntouched);
  EXPECT_EQ(out->plan.infoText, "Info: Not recode the video. Only remux the untouched video :)");
  EXPECT_EQ(out->plan.infoColor, kColorBlue);

  s.mode3d = 1;
  // A 3D mode overrides the remux, and the 1 in the field is then read as a real CRF.
  out = ComputePlan(s, in);
  EXPECT_FALSE(out->plan.videoUntouched);
  EXPECT_EQ(out->plan.infoText,
            "Info: The video is recoded using a CRF 1. The quality is very good :))");

  // The user's value is judged as typed.
  s.mode3d = 0;
  in = Target(5);
  // Makes ComputePlan judge bitrateField and hand it back instead of taking crfSetting. 24 falls
  // in the regular-low band.
  in.keepUserValue = true;
  in.bitrateField = 24;
  out = ComputePlan(s, in);
  EXPECT_EQ(out->bitrateField, 24);
  EXPECT_EQ(out->plan.infoColor, kColorDarkRed);
}

TEST(ComputePlan, NoVideoChangesNothing) {
  SourceInfo s;
  EXPECT_FALSE(ComputePlan(s, Target(0)).has_value());
}

TEST(CrfQualityLine, Bands) {
  struct Case {
    int crf;
    const char* ends;
    std::uint32_t color;
  };
  // Both ends of the 21 to 22 and 23 to 25 bands are covered. The endings stay distinct because
  // "very good :))" does not end in "good :)".
  const Case cases[] = {
      {19, "very good :))", kColorGreen},    {20, "good :)", kColorGreen},
      {21, "regular :|", kColorOrange},      {22, "regular :|", kColorOrange},
      {23, "regular-low :(", kColorDarkRed}, {25, "regular-low :(", kColorDarkRed},
      {26, "low :((", kColorDarkRed},        {0, "(CRF 0)", kColorBlue},
  };
  for (const Case& c : cases) {
    // Starts as true so that the last check proves the function clears it.
    bool untouched = true;
    const InfoLine line = CrfQualityLine(c.crf, 0, &untouched);
    EXPECT_TRUE(line.text.ends_with(c.ends)) << c.crf << ": " << line.text;
    EXPECT_EQ(line.color, c.color) << c.crf;
    EXPECT_FALSE(untouched);
  }
}

TEST(SizeQualityLine, ThresholdsFollowWidthResizeAndIso) {
  struct Case {
    int rate, width;
    bool resize;
    int mode3d;
    const char* ends;
  };
  // Several rows sit right at a limit: at width 1280, 1999 is low and 2000 regular-low; at 1920,
  // 4500 is regular and 4501 good. With resize a 1920 source is judged like a 1280 one, so 3200
  // moves from low to good. Modes 10 and 11 raise the limits: 7000 is only regular-low there.
  const Case cases[] = {
      {3200, 1280, false, 0, "good :)"},         {3200, 1920, false, 0, "low :(("},
      {3200, 1920, true, 0, "good :)"},          {3501, 1280, false, 0, "very good :))"},
      {2000, 1280, false, 0, "regular-low :("},  {1999, 1280, false, 0, "low :(("},
      {4500, 1920, false, 0, "regular :|"},      {4501, 1920, false, 0, "good :)"},
      {9500, 1920, false, 10, "good :)"},        {9000, 1920, false, 11, "regular :|"},
      {10500, 1920, false, 10, "very good :))"}, {7000, 1920, false, 10, "regular-low :("},
      {1440 * 3, 1440, false, 0, "regular :|"},
  };
  for (const Case& c : cases) {
    const InfoLine line = SizeQualityLine(c.rate, c.width, c.resize, c.mode3d);
    EXPECT_TRUE(line.text.ends_with(c.ends)) << c.rate << "/" << c.width << ": " << line.text;
  }
  EXPECT_EQ(SizeQualityLine(4250, 1920, false, 0).text,
            "Info: It's necessary to recode the video at 4250 Kbps. The quality is regular :|");
}

TEST(SourceVideoBitrate, PrefersScanThenMediaInfoThenEstimate) {
  SourceInfo s;
  s.videoCount = 2;
  s.general[0].overallBitrate = 40000;
  s.audioCount = 3;
  s.audio[0].bitrate = 640;
  s.audio[1].hasCore = 1;
  s.audio[1].formatProfile = "MA";
  s.audio[2].hasCore = 1;
  s.audio[2].hdBitrate = 2000;
  // In the sum below, 600 is for the second video track, 3800 is the fixed MA figure used when no
  // rate is known, and 40 is 20 for each subtitle.
  s.subtitleCount = 2;
  // 40000 - 3600 - 600 - 640 - 3800 - 2000 - 40
  EXPECT_EQ(EstimateSourceVideoBitrate(s), 29320);
  EXPECT_EQ(SourceVideoBitrate(s, 0), 29320);
  s.is3D = 1;  // the dependent view is no extra track
  s.mode3d = 10;
  // Without the 600 deduction the estimate is 29920, which mode 10 scales to 44880.
  EXPECT_EQ(EstimateSourceVideoBitrate(s), static_cast<int>(1.5 * 29920));
  s.video[0].bitrate = 20000;
  s.video[1].bitrate = 13333;
  // Mode 10 adds both views, 20000 + 13333. Scanned rates, once set, replace the reported ones:
  // 21000 + 14000.
  EXPECT_EQ(SourceVideoBitrate(s, 0), 33333);
  s.video[0].scanBitrate = 21000;
  s.video[1].scanBitrate = 14000;
  EXPECT_EQ(SourceVideoBitrate(s, 0), 35000);
  s.mode3d = 0;
  // Outside that mode only the indexed track counts, although is3D is still set.
  EXPECT_EQ(SourceVideoBitrate(s, 0), 21000);
}

}  // namespace
}  // namespace korvindel::planning
