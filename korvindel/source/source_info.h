// The analysed source: its general record, its video, audio and subtitle track rows and the
// playlist rows of the disc listing. There is one for the main window; the analysis fills it,
// the planner and the job builder read it.
#pragma once

#include <cstdint>

#include "korvindel/source/fixed_text.h"

namespace korvindel::source {

inline constexpr int kMaxGeneral = 4;
inline constexpr int kMaxVideo = 4;
inline constexpr int kMaxAudio = 20;
inline constexpr int kMaxSubtitle = 35;
inline constexpr int kMaxPlaylist = 15;  // rows numbered 1 to 15

struct GeneralInfo {
  int overallBitrate = 0;  // kbps
  std::uint32_t totalPackets = 0;
  std::uint32_t scannedPackets = 0;
};

// One row of a track table. The three tables carry different fields, so each kind of row has
// its own record under the common name.
struct TrackInfo {
  struct Video {
    int streamId = 0;
    int width = 0;
    int height = 0;
    int bitrate = 0;      // kbps
    int scanBitrate = 0;  // kbps, measured by the scanner
    std::uint32_t packetCount = 0;
    double durationMs = 0;
    double frameCount = 0;
    FixedText<16> durationText;
    FixedText<16> frameRate;
    FixedText<16> frameRateRatio;
    FixedText<16> frameRateText;
    FixedText<8> scanType;
    FixedText<16> format;
    FixedText<8> aspectRatio;
    FixedText<16> eyeLabel;
  };

  struct Audio {
    int streamId = 0;
    int bitrate = 0;    // kbps; the lossy core's rate for a lossless track with core
    int hdBitrate = 0;  // kbps; 0 when variable or not given
    int scanBitrate = 0;
    int hasCore = 0;
    int delayMs = 0;
    std::uint32_t packetCount = 0;
    FixedText<8> languageCode;
    FixedText<16> languageName;
    FixedText<16> format;
    FixedText<16> formatProfile;
    FixedText<16> codecId;
    FixedText<8> channelsText;
    FixedText<16> samplingRateText;
    FixedText<8> resolutionText;
    FixedText<8> dialnormText;
  };

  struct Subtitle {
    int streamId = 0;
    int scanBitrate = 0;
    int forcedCaptions = 0;  // -1 whole track forced, N > 0 counted forced captions, 0 none
    std::uint32_t packetCount = 0;
    FixedText<8> languageCode;
    FixedText<16> languageName;
    FixedText<8> format;
    FixedText<16> codecId;
    FixedText<32> title;
  };
};

struct PlaylistEntry {
  FixedText<3000> clipList;
  FixedText<16> durationText;
  FixedText<16> playlistFile;
};

struct SourceInfo {
  FixedText<260> lastOpenedFolder;
  int isMkv = 0;
  int is3D = 0;
  int noChapters = 0;
  int singleClipSource = 0;
  int openedFromMpls = 0;
  int joinPlaylist = 0;  // 0..15
  int playlistNo = 0;    // 0..15
  int mode3d = 0;
  int generalCount = 0;
  GeneralInfo general[kMaxGeneral];
  int videoCount = 0;
  TrackInfo::Video video[kMaxVideo];
  int audioCount = 0;
  TrackInfo::Audio audio[kMaxAudio];
  int subtitleCount = 0;
  TrackInfo::Subtitle subtitle[kMaxSubtitle];
  // Index 0 is unused so that row k is playlist[k], as the listing numbers them.
  PlaylistEntry playlist[kMaxPlaylist + 1];

  // Playlist row k (1..15); any other k gives an empty row.
  const PlaylistEntry& Playlist(int k) const;
};

// Clears everything the analysis fills; the folder last opened survives.
void ClearSource(SourceInfo& source);

}  // namespace korvindel::source
