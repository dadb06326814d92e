/*
 * Checks the step from filled track tables to what the user sees: language codes and names are
 * completed, rows become list lines, and a default audio and subtitle track is picked. The tables
 * are built by hand, so no media or library is involved. Line building relies on the names that
 * normalisation fills in and falls back to the code where there is none. Track picking works in
 * passes over the rows that match the preferred language, and returns no index when no row
 * matches.
 */
#include "korvindel/source/track_lists.h"

#include <gtest/gtest.h>

namespace korvindel::source {
namespace {

// Fields not passed in keep their defaults, which is why a test sets the stream id and texts
// itself when it checks a whole line.
TrackInfo::Audio AudioRow(const char* code, const char* format, int bitrate, int has_core = 0) {
  TrackInfo::Audio a;
  a.languageCode = code;
  a.format = format;
  a.bitrate = bitrate;
  a.hasCore = has_core;
  return a;
}

TrackInfo::Subtitle SubRow(const char* code, const char* format, int forced) {
  TrackInfo::Subtitle s;
  s.languageCode = code;
  s.format = format;
  s.forcedCaptions = forced;
  return s;
}

TEST(NormaliseLanguages, CompletesCodesAndNames) {
  SourceInfo s;
  s.audioCount = 3;
  s.audio[0].languageCode = "spa";
  s.audio[1].languageCode = "en";
  s.audio[2].languageCode = "qq";  // not in the table: stays, and gets no name
  // The name is emptied by hand, so the check below shows that an unknown code gets none.
  s.audio[2].languageName = "";
  s.subtitleCount = 2;
  s.subtitle[1].languageCode = "fr";
  s.subtitle[1].languageName = "Français";  // a name from the file is kept
  NormaliseLanguages(s);
  EXPECT_EQ(s.audio[0].languageName, "Spanish");
  EXPECT_EQ(s.audio[1].languageCode, "eng");
  EXPECT_EQ(s.audio[1].languageName, "English");
  EXPECT_EQ(s.audio[2].languageCode, "qq");
  EXPECT_TRUE(s.audio[2].languageName.empty());
  // No code was given for this row, and it ends up as "und" with a name, not blank.
  EXPECT_EQ(s.subtitle[0].languageCode, "und");
  EXPECT_EQ(s.subtitle[0].languageName, "Undetermined");
  EXPECT_EQ(s.subtitle[1].languageCode, "fra");
  EXPECT_EQ(s.subtitle[1].languageName, "Français");
  // The unnamed row shows its code.
  EXPECT_EQ(AudioLine(s.audio[2]), "0 :  qq    0 Kbps  ( / )");
}

TEST(TrackLines, VideoLine) {
  TrackInfo::Video v;
  v.streamId = 4113;
  v.durationText = "01:54:33";
  v.format = "AVC";
  v.width = 1920;
  v.height = 1080;
  v.scanType = "p";
  v.frameRateText = "23.976 FPS";
  v.aspectRatio = "16:9";
  // With no rate known, the Kbps piece is left out together with its spacing.
  EXPECT_EQ(VideoLine(v), "4113 :  01:54:33  AVC  (1920x1080p / 23.976 FPS / 16:9)");
  v.bitrate = 25000;
  v.eyeLabel = "left  ";
  EXPECT_EQ(VideoLine(v),
            "4113 :  01:54:33  AVC  left  25000 Kbps  (1920x1080p / 23.976 FPS / 16:9)");
  // A scanned rate replaces the 25000 from the file.
  v.scanBitrate = 26123;
  EXPECT_EQ(VideoLine(v),
            "4113 :  01:54:33  AVC  left  26123 Kbps  (1920x1080p / 23.976 FPS / 16:9)");
}

TEST(TrackLines, AudioLines) {
  TrackInfo::Audio ma = AudioRow("eng", "DTS", 1509, 1);
  ma.streamId = 4352;
  ma.languageName = "English";
  ma.formatProfile = "MA";
  ma.channelsText = "8 ch";
  ma.samplingRateText = "48.0 kHz";
  ma.resolutionText = "24 bits";
  // For a lossless track the 1509 is the rate of the core, so it stands inside the brackets. The
  // place before them stays free until a scan gives the full rate.
  EXPECT_EQ(AudioLine(ma), "4352 :  English  DTS MA  (8 ch / Core 1509 Kbps / 48.0 kHz / 24 bits)");
  ma.scanBitrate = 3900;
  // The delay is added at the end, and a delay of 0 adds nothing, as the line above shows.
  ma.delayMs = -21;
  EXPECT_EQ(AudioLine(ma),
            "4352 :  English  DTS MA  3900 Kbps  (8 ch / Core 1509 Kbps / 48.0 kHz / 24 bits / "
            "delay -21 ms)");

  TrackInfo::Audio ac3 = AudioRow("fre", "AC-3", 640);
  ac3.streamId = 4353;
  ac3.channelsText = "6 ch";
  ac3.samplingRateText = "48.0 kHz";
  ac3.dialnormText = "-27 dB";
  EXPECT_EQ(AudioLine(ac3), "4353 :  fre  AC-3  640 Kbps  (6 ch / 48.0 kHz / -27 dB)");
}

TEST(TrackLines, SubtitleRateOnlyAfterAScan) {
  SourceInfo s;
  s.videoCount = 1;
  s.video[0].durationMs = 10000;
  s.subtitleCount = 2;
  s.subtitle[0] = SubRow("eng", "PGS", -1);
  s.subtitle[0].streamId = 4608;
  s.subtitle[0].languageName = "English";
  s.subtitle[0].title = "Forced";
  s.subtitle[0].packetCount = 100;
  s.subtitle[1] = SubRow("spa", "PGS", 12);
  s.subtitle[1].streamId = 4609;
  // Before a scan no rate or forced note is shown. An empty title still leaves its separator,
  // hence the two trailing spaces.
  EXPECT_EQ(BuildTrackLines(s).subtitle,
            (std::vector<std::string>{"4608 :  English  PGS  Forced", "4609 :  spa  PGS  "}));

  // Half of the title scanned: 100 packets over 5 s = 29.44 kbps.
  s.general[0].totalPackets = 4000000000u;  // beyond the int range: counted unsigned
  s.general[0].scannedPackets = 2000000000u;
  // 2000000000 of 4000000000 packets is half of 10 seconds. 100 packets in 5 seconds give 29.44
  // kbps at 184 bytes each: 100 * 184 * 8 / 5 = 29440 bits per second. The mark -1 becomes a
  // question.
  EXPECT_EQ(SubtitleLine(s, s.subtitle[0]),
            "4608 :  English  PGS  Forced  (29.44 Kbps / forced subs track?)");
  // A positive number is a real count and is printed as such, even when no packets were seen.
  EXPECT_EQ(SubtitleLine(s, s.subtitle[1]), "4609 :  spa  PGS    (0.00 Kbps / 12 forced captions)");
}

TEST(PreferredLanguageOf, OneOrTwoCodes) {
  const PreferredLanguage eng = PreferredLanguageOf("eng");
  EXPECT_EQ(eng.primary, "eng");
  // A single code fills both places, so Matches needs no special case for it.
  EXPECT_EQ(eng.secondary, "eng");
  const PreferredLanguage fre = PreferredLanguageOf("fre/fra");
  EXPECT_TRUE(fre.Matches("fre"));
  EXPECT_TRUE(fre.Matches("fra"));
  EXPECT_FALSE(fre.Matches("eng"));
  EXPECT_FALSE(PreferredLanguageOf("").Matches("eng"));
}

TEST(PickDefaultTracks, AudioPassesDependOnTheMedium) {
  SourceInfo s;
  s.audioCount = 4;
  s.audio[0] = AudioRow("spa", "AC-3", 640);
  s.audio[1] = AudioRow("eng", "DTS", 1509, 1);  // DTS-HD MA with its core
  s.audio[2] = AudioRow("eng", "AC-3", 640);
  s.audio[3] = AudioRow("eng", "AC-3", 448);
  TrackPreferences prefs;
  // Media type 3 takes the lossless row first, while 0 and 2 pass over it for AC-3 at 640. The
  // Spanish row 0 has the same rate but the wrong language.
  EXPECT_EQ(PickDefaultTracks(s, 3, prefs).audio, 1);  // the lossless track
  EXPECT_EQ(PickDefaultTracks(s, 0, prefs).audio, 2);  // no 754, then the 640 one
  EXPECT_EQ(PickDefaultTracks(s, 2, prefs).audio, 2);

  // PCM is taken before a plain core rate only on the big media.
  SourceInfo p;
  p.audioCount = 2;
  p.audio[0] = AudioRow("eng", "DTS", 1509);
  p.audio[1] = AudioRow("eng", "PCM", 4608);
  // The same two rows give different answers by medium: type 6 takes the PCM track, type 1 the DTS
  // one at 1509.
  EXPECT_EQ(PickDefaultTracks(p, 6, prefs).audio, 1);
  EXPECT_EQ(PickDefaultTracks(p, 1, prefs).audio, 0);

  prefs.audioLang = "fre/fra";
  SourceInfo f;
  f.audioCount = 2;
  f.audio[0] = AudioRow("eng", "AC-3", 640);
  f.audio[1] = AudioRow("fra", "AC-3", 192);  // any matching row as the last pass
  EXPECT_EQ(PickDefaultTracks(f, 0, prefs).audio, 1);
  prefs.audioLang = "ger";
  // No row in the wanted language means no choice. Row 0 is not used as a substitute.
  EXPECT_FALSE(PickDefaultTracks(f, 0, prefs).audio.has_value());
}

TEST(PickDefaultTracks, SubtitlePasses) {
  SourceInfo s;
  s.subtitleCount = 4;
  s.subtitle[0] = SubRow("eng", "UTF-8", 0);
  s.subtitle[1] = SubRow("eng", "PGS", 0);
  s.subtitle[2] = SubRow("eng", "PGS", 12);
  s.subtitle[3] = SubRow("eng", "PGS", -1);
  TrackPreferences prefs;
  prefs.forcedSubtitle = false;
  // With forced subtitles not wanted, the PGS row with 12 counted captions wins over the PGS row
  // with none. When they are wanted, the row marked -1 wins.
  EXPECT_EQ(PickDefaultTracks(s, 0, prefs).subtitle, 2);
  prefs.forcedSubtitle = true;
  EXPECT_EQ(PickDefaultTracks(s, 0, prefs).subtitle, 3);
  s.subtitle[2].forcedCaptions = 0;
  s.subtitle[3].forcedCaptions = 0;
  // Without any forced mark the first PGS row is taken, ahead of the text row before it. The text
  // row is used once it is the only one left.
  EXPECT_EQ(PickDefaultTracks(s, 0, prefs).subtitle, 1);
  s.subtitleCount = 1;
  EXPECT_EQ(PickDefaultTracks(s, 0, prefs).subtitle, 0);
  prefs.subtitleLang = "spa";
  EXPECT_FALSE(PickDefaultTracks(s, 0, prefs).subtitle.has_value());
}

}  // namespace
}  // namespace korvindel::source
