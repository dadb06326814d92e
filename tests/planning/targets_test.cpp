/*
 * Checks what the target panel offers, preselects and stores as the source, medium and settings
 * change. The first tests call the list builders, the output name helpers and the advanced dialog
 * functions directly. The last ones drive a TargetSection: they change a field such as
 * media.selected or bitrate, then call the matching handler, which updates the section in place.
 * Section, selection and rings carry over from step to step, so the order within a test matters.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "korvindel/planning/advanced_options.h"
#include "korvindel/planning/audio_subtitle_targets.h"
#include "korvindel/planning/target_medium.h"
#include "korvindel/planning/target_section.h"

namespace korvindel::planning {
namespace {

using source::SourceInfo;
using source::TrackInfo;

// Lets a test compare the whole list at once, so order and missing entries count too.
std::vector<std::string> Labels(const Ring<int>& ring) {
  std::vector<std::string> labels;
  for (const auto& item : ring.items) labels.push_back(item.label);
  return labels;
}

// Leaves formatProfile unset, so the offers under test follow from format, bitrate and has_core.
TrackInfo::Audio Track(const char* format, int bitrate, int has_core) {
  TrackInfo::Audio t;
  t.format = format;
  t.bitrate = bitrate;
  t.hasCore = has_core;
  return t;
}

TEST(RebuildAudioTargets, OffersAndPreselects) {
  const TrackInfo::Audio dts_ma = Track("DTS", 1509, 1);
  Ring<int> ring = RebuildAudioTargets(0, dts_ma, false);
  EXPECT_EQ(Labels(ring),
            (std::vector<std::string>{"DTS Core", "AC3 640 Kbps", "AC3 448 Kbps", "AC3 384 Kbps"}));
  EXPECT_EQ(ring.Label(), "AC3 640 Kbps");  // a 1509 kbps core is too big for BD5

  const TrackInfo::Audio truehd = Track("AC-3", 640, 1);
  // The same medium that passed over a 1509 kbps core accepts this one at 640. The AC-3 format
  // turns the entry into "TrueHD Core".
  ring = RebuildAudioTargets(0, truehd, false);
  EXPECT_EQ(ring.Label(), "TrueHD Core");

  // The last argument asks for FLAC to be preselected where it is offered. Without it, media 8 and
  // 3 select the lossless track and media 7 and 1 its core.
  ring = RebuildAudioTargets(8, dts_ma, true);
  EXPECT_EQ(Labels(ring),
            (std::vector<std::string>{"Untouched", "FLAC (lossless)", "DTS Core", "AC3 640 Kbps",
                                      "AC3 448 Kbps", "AC3 384 Kbps"}));
  EXPECT_EQ(ring.Value(), kAudioFlac);
  ring = RebuildAudioTargets(8, dts_ma, false);
  EXPECT_EQ(ring.Label(), "Untouched");
  EXPECT_EQ(ring.Value(), kAudioUntouchedHd);
  ring = RebuildAudioTargets(7, dts_ma, false);
  EXPECT_EQ(ring.Label(), "DTS Core");
  ring = RebuildAudioTargets(1, dts_ma, false);
  EXPECT_EQ(ring.Label(), "DTS Core");
  ring = RebuildAudioTargets(3, dts_ma, false);
  EXPECT_EQ(ring.Value(), kAudioUntouchedHd);

  // No core, so no core entry. Untouched is preselected on medium 7, but medium 0 goes to AC3 640.
  const TrackInfo::Audio pcm = Track("PCM", 4608, 0);
  ring = RebuildAudioTargets(7, pcm, false);
  EXPECT_EQ(Labels(ring), (std::vector<std::string>{"Untouched", "FLAC (lossless)", "AC3 640 Kbps",
                                                    "AC3 448 Kbps", "AC3 384 Kbps"}));
  EXPECT_EQ(ring.Label(), "Untouched");
  EXPECT_EQ(RebuildAudioTargets(7, pcm, true).Value(), kAudioFlac);
  EXPECT_EQ(RebuildAudioTargets(0, pcm, false).Label(), "AC3 640 Kbps");

  const TrackInfo::Audio ac3 = Track("AC-3", 640, 0);
  // The FLAC wish has no effect here, because a plain AC-3 track gets no FLAC entry.
  ring = RebuildAudioTargets(3, ac3, true);
  EXPECT_EQ(Labels(ring), (std::vector<std::string>{"Untouched", "AC3 640 Kbps", "AC3 448 Kbps",
                                                    "AC3 384 Kbps"}));
  EXPECT_EQ(ring.Label(), "Untouched");
  EXPECT_EQ(RebuildAudioTargets(0, ac3, false).Label(), "Untouched");
}

TEST(RebuildSubtitleTargets, ForcedItemComesAndGoes) {
  SourceInfo s;
  s.subtitleCount = 2;
  s.subtitle[0].languageCode = "eng";
  s.subtitle[0].format = "PGS";
  s.subtitle[0].forcedCaptions = 12;
  s.subtitle[1].languageCode = "eng";
  s.subtitle[1].format = "PGS";
  SubtitlePreferences prefs;
  prefs.forcedSubtitle = false;

  // The rebuild edits this ring in place, so the steps below also show that it adds and removes
  // the forced item correctly on a ring already used.
  Ring<int> subt = InitialSubtitleTargets();
  RebuildSubtitleTargets(subt, s, 0, prefs);
  // Must be an ASSERT, since the next line reads items[3].
  ASSERT_EQ(subt.items.size(), 4u);
  EXPECT_EQ(subt.items[3].label, "Extract only forced");
  EXPECT_EQ(subt.Value(), kSubtitleSelected);
  RebuildSubtitleTargets(subt, s, 0, prefs);
  EXPECT_EQ(subt.items.size(), 4u);  // never twice

  prefs.forcedSubtitle = true;
  RebuildSubtitleTargets(subt, s, 0, prefs);
  EXPECT_EQ(subt.Value(), kSubtitleOnlyForced);

  // Track 1 has no forced captions, so the fourth item has to go and the selection must not stay
  // on it.
  RebuildSubtitleTargets(subt, s, 1, prefs);
  EXPECT_EQ(subt.items.size(), 3u);
  EXPECT_EQ(subt.Value(), kSubtitleNone);  // forced wanted, none in this track
  // A count of -1 is not treated as zero. It selects kSubtitleSelectedForced, where the count of
  // 12 gave kSubtitleOnlyForced.
  s.subtitle[1].forcedCaptions = -1;
  RebuildSubtitleTargets(subt, s, 1, prefs);
  EXPECT_EQ(subt.Value(), kSubtitleSelectedForced);

  // Wins over forcedSubtitle, which is still true.
  prefs.noSubtitle = true;
  RebuildSubtitleTargets(subt, s, 1, prefs);
  EXPECT_EQ(subt.Value(), kSubtitleNone);

  prefs.noSubtitle = false;
  // Both tracks are "eng", so this preference matches neither.
  prefs.subtitleLang = "spa";
  RebuildSubtitleTargets(subt, s, 1, prefs);
  EXPECT_EQ(subt.Value(), kSubtitleNone);

  SourceInfo none;
  Ring<int> empty = InitialSubtitleTargets();
  // Sets a selection by hand. With no subtitle tracks the rebuild must still end on kSubtitleNone.
  empty.selected = 1;
  RebuildSubtitleTargets(empty, none, 0, prefs);
  EXPECT_EQ(empty.Value(), kSubtitleNone);
}

TEST(AdaptOutputName, CaseAndSuffixCases) {
  struct Case {
    const char* out;
    int medium, mode3d;
    const char* expected;
  };
  // Only the part after the last slash changes. The old extension, in either letter case, and the
  // old 3D tag come off, the name is recased, then the new tag and extension go on. So "MOVIE
  // [2D+3D].iso" on medium 8 becomes "Movie.mkv", as mode 10 adds no tag there. Media 7 and 8 use
  // title case, in which one-letter words stay lower, as in "Movie a b"; the others use capitals.
  const Case cases[] = {
      {"/mnt/Movies/The Big Film.mkv", 1, 0, "/mnt/Movies/THE BIG FILM"},
      {"/mnt/Movies/THE BIG FILM [3DSBS]", 7, 1, "/mnt/Movies/The Big Film [3DSBS].mkv"},
      {"/mnt/movie a b", 7, 0, "/mnt/Movie a b.mkv"},
      {"/mnt/Movie", 3, 10, "/mnt/MOVIE [2D+3D].ISO"},
      {"/mnt/MOVIE [2D+3D].iso", 8, 10, "/mnt/Movie.mkv"},
      {"/mnt/Movie [3DTAB].mkv", 0, 3, "/mnt/MOVIE [3DTAB]"},
      {"/mnt/movie.ISO", 2, 0, "/mnt/MOVIE"},
      {"/mnt/the x.MKV", 8, 4, "/mnt/The x [3DTAB].mkv"},
      {"/mnt/name", 0, 7, "/mnt/NAME"},
      {"/mnt/", 7, 0, "/mnt/.mkv"},
  };
  for (const Case& c : cases) {
    // An empty optional never equals a string, so this also checks that a name came back.
    EXPECT_EQ(AdaptOutputName(c.out, c.medium, c.mode3d), c.expected) << c.out;
  }
  // A path without a slash yields no name at all, so callers must handle the empty optional.
  EXPECT_FALSE(AdaptOutputName("Movie.mkv", 0, 0).has_value());
}

TEST(AdaptOutputName, NonAsciiLettersFollowTheLocale) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(UpperCaseName("película ñ"), "PELÍCULA Ñ");
  EXPECT_EQ(TitleCaseName("ÉTÉ INDIEN"), "été Indien");  // only a to z are raised
  // A byte that is not valid UTF-8 is kept as it is, and the letters after it are still raised.
  EXPECT_EQ(UpperCaseName("bad\xFF byte"), "BAD\xFF BYTE");
  // The locale belongs to the whole process, so later tests would otherwise inherit it. The checks
  // above are EXPECT, not ASSERT, so a failure still reaches this line.
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(AdvancedOptions, ResizeAndCropAvailability) {
  SourceInfo s;
  s.videoCount = 1;
  s.video[0].width = 1920;
  s.video[0].scanType = "p";
  AdvancedOptions options;
  options.crop = 800;
  options.resize720 = 1;
  options.tune = "grain";

  // The braces start with the medium and the value in its bitrate or CRF field.
  AdvancedDialog d = OpenAdvancedOptions(options, s, {7, 20, false});
  EXPECT_TRUE(d.cropEnabled);
  EXPECT_EQ(d.crop, 800);
  EXPECT_TRUE(d.resizeEnabled);
  EXPECT_EQ(d.tune, "grain");

  // On this medium the crop is cleared as well as disabled, so applying the dialog stores 0 and
  // the 800 is lost.
  d = OpenAdvancedOptions(options, s, {3, 20000, false});
  EXPECT_FALSE(d.cropEnabled);
  EXPECT_EQ(d.crop, 0);
  EXPECT_EQ(ApplyAdvancedOptions(d).crop, 0);
  EXPECT_TRUE(d.resizeEnabled);
  // A CRF medium alone is not enough: a field value of 1 also disables the crop.
  EXPECT_FALSE(OpenAdvancedOptions(options, s, {7, 1, false}).cropEnabled);
  EXPECT_FALSE(OpenAdvancedOptions(options, s, {3, 20000, true}).resizeEnabled);
  // Medium 6 refuses the resize at the same rate at which medium 3 allows it.
  EXPECT_FALSE(OpenAdvancedOptions(options, s, {6, 20000, false}).resizeEnabled);

  s.video[0].width = 1280;
  EXPECT_FALSE(OpenAdvancedOptions(options, s, {3, 5000, false}).resizeEnabled);
  s.video[0].width = 1920;
  s.video[0].scanType = "i";
  d = OpenAdvancedOptions(options, s, {3, 5000, false});
  EXPECT_FALSE(d.resizeEnabled);
  EXPECT_EQ(d.resize, 1);  // dimmed, but keeps its value
  s.video[0].scanType = "p";
  s.mode3d = 1;
  EXPECT_FALSE(OpenAdvancedOptions(options, s, {7, 20, false}).cropEnabled);

  const AdvancedOptions reset = ResetAdvancedOptions();
  EXPECT_EQ(reset.tune, "film");
  EXPECT_EQ(reset.crop, 0);
  EXPECT_EQ(reset.resize720, 0);
  EXPECT_TRUE(reset.extraParams.empty());
  EXPECT_EQ(CropItems().items[2].label, "2.20:1 (1920 x 868)");
  EXPECT_EQ(TuneItems().Label(), "film (default)");
}

SourceInfo AnalysedTitle() {
  SourceInfo s;
  s.videoCount = 1;
  s.video[0].width = 1920;
  s.video[0].height = 1080;
  s.video[0].bitrate = 30000;
  s.video[0].durationMs = 7200000;
  s.video[0].frameCount = 172627;
  s.audioCount = 2;
  s.audio[0].languageCode = "spa";
  s.audio[0].format = "AC-3";
  s.audio[0].bitrate = 448;
  // The English track comes second, so a selection of 1 after the reset cannot be just the first
  // track.
  s.audio[1].languageCode = "eng";
  s.audio[1].format = "AC-3";
  s.audio[1].bitrate = 640;
  return s;
}

TEST(TargetSection, ResetAfterAnalysisPlansTheDefaultMedium) {
  const SourceInfo s = AnalysedTitle();
  TargetSection section = InitialTargetSection();
  section.out = "/home/u/Korvindel/The Film";
  section.advanced.resize720 = 1;
  SourceSelection selection;
  TargetSettings settings;
  settings.customMedia = 12000;
  // Replans section and selection in place. The resize set above is discarded, and the custom item
  // takes its label and byte size from customMedia.
  ResetTargetAfterAnalysis(section, s, selection, settings);

  EXPECT_EQ(section.media.items[kCustomMedium].label, "12000 MB");
  EXPECT_DOUBLE_EQ(section.media.items[kCustomMedium].value, 12e9);
  EXPECT_EQ(section.advanced.resize720, 0);
  EXPECT_EQ(section.out, "/home/u/Korvindel/THE FILM");
  EXPECT_EQ(selection.audio, 1);
  EXPECT_EQ(section.audio.Label(), "Untouched");
  // The untouched 640 kbps track costs as much as an AC-3 640 target, hence the same 4250 as in
  // the plan tests.
  EXPECT_EQ(section.bitrate, 4250);
  EXPECT_EQ(section.bitrateLabel, kBitrateLabel);
  EXPECT_EQ(section.plan.infoColor, kColorOrange);

  // "MKV Remux" from the settings: title case, ".mkv", BITRATE 1 and dimmed.
  settings.media = 8;
  ResetTargetAfterAnalysis(section, s, selection, settings);
  // The first reset left the name in capitals, so title case is rebuilt from the words, not
  // restored from the earlier spelling.
  EXPECT_EQ(section.out, "/home/u/Korvindel/The Film.mkv");
  EXPECT_EQ(section.bitrate, 1);
  EXPECT_TRUE(section.bitrateDimmed);
  EXPECT_TRUE(section.plan.videoUntouched);

  // "MKV crf": the CRF setting with the CRF label.
  settings.media = 7;
  settings.crf = 18;
  ResetTargetAfterAnalysis(section, s, selection, settings);
  EXPECT_EQ(section.bitrate, 18);
  EXPECT_EQ(section.bitrateLabel, kCrfLabel);
  // The remux reset left the field dimmed, so this shows that a new plan clears it.
  EXPECT_FALSE(section.bitrateDimmed);
}

}  // namespace
}  // namespace korvindel::planning

namespace korvindel::planning {
namespace {

TEST(TargetEvents, BitrateTypingAndMediumChanges) {
  const SourceInfo s = AnalysedTitle();
  TargetSection section = InitialTargetSection();
  section.out = "/o/Film";
  SourceSelection selection;
  const TargetSettings settings;
  ResetTargetAfterAnalysis(section, s, selection, settings);
  const std::string line = section.plan.infoText;

  // Typing on a size medium changes nothing but the field.
  section.bitrate = 1000;
  OnBitrateChanged(section, s, selection, settings);
  EXPECT_EQ(section.plan.infoText, line);

  // On "MKV crf" the line follows the typed CRF.
  section.media.selected = 7;
  // Choosing a medium replaces the typed 1000 with the CRF from the settings.
  OnMediaChosen(section, s, selection, settings);
  EXPECT_EQ(section.out, "/o/Film.mkv");
  EXPECT_EQ(section.bitrate, 20);
  section.bitrate = 26;
  OnBitrateChanged(section, s, selection, settings);
  EXPECT_EQ(section.plan.infoText,
            "Info: The video is recoded using a CRF 26. The quality is low :((");

  // The resize switch moves the thresholds without replacing a kept value.
  section.media.selected = 0;
  OnMediaChosen(section, s, selection, settings);
  EXPECT_EQ(section.bitrate, 4250);
  AdvancedOptions resize;
  resize.resize720 = 1;
  // 4250 is orange at width 1920. With the resize it is judged by the 1280 limits, where 3501 is
  // already very good, so the colour changes while the number stays.
  OnAdvancedApplied(section, resize, s, selection, settings);
  EXPECT_EQ(section.bitrate, 4250);
  EXPECT_EQ(section.plan.infoColor, kColorGreen);

  // Only the first video track can be chosen.
  selection.video = 1;
  OnSourceVideoChosen(section, s, selection, settings);
  EXPECT_EQ(selection.video, 0);
}

TEST(TargetEvents, DiscImageModeSelectsBd25) {
  SourceInfo s = AnalysedTitle();
  s.is3D = 1;
  s.videoCount = 2;
  s.video[1] = s.video[0];
  s.mode3d = 10;
  TargetSection section = InitialTargetSection();
  section.out = "/o/FILM";
  SourceSelection selection;
  TargetSettings settings;
  // No reset has run before this. The handler itself moves the section to medium 3 and renames the
  // output.
  On3DModeAccepted(section, s, selection, settings);
  EXPECT_EQ(section.media.selected, 3);
  EXPECT_EQ(section.out, "/o/FILM [2D+3D].ISO");
  s.mode3d = 0;
  settings.media = 1;
  // Leaving the mode goes back to settings.media, here 1, instead of staying on 3, and the tag and
  // ".ISO" come off the name.
  On3DModeAccepted(section, s, selection, settings);
  EXPECT_EQ(section.media.selected, 1);
  EXPECT_EQ(section.out, "/o/FILM");
}

}  // namespace
}  // namespace korvindel::planning
