// The bitrate and size planner: from the analysed source and the chosen target to the video
// bitrate (or CRF) that fits, the untouched decision and the coloured quality line. Pure:
// every input is a value, the outcome says what the target controls show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvindel/source/source_info.h"

namespace korvindel::planning {

inline constexpr std::uint32_t kColorGreen = 0x008000;
inline constexpr std::uint32_t kColorOrange = 0xFF9900;
inline constexpr std::uint32_t kColorDarkRed = 0x800000;
inline constexpr std::uint32_t kColorBlue = 0x0000FF;

inline constexpr const char* kCrfLabel = "     CRF     ";
inline constexpr const char* kBitrateLabel = "Video Bitrate";

struct TargetPlan {
  int medium = 0;
  double capacityBytes = 0;
  int videoRate = 0;  // kbps, or the CRF for 5 and 7, or 1 for 8
  bool videoRateIsCrf = false;
  bool videoUntouched = false;
  int audioTarget = 0;
  int subtitleTarget = 0;
  std::string infoText;
  std::uint32_t infoColor = 0;
};

// The fit formula; all in doubles, rounded to the nearest kbps (halves away from zero). A rate
// beyond the int range (a zero duration, say) is clamped rather than left undefined.
int FitVideoBitrate(double duration_ms, int audio_kbps, int audio_overhead,
                    int video_packet_overhead_bits, int frame_overhead_bytes, double frame_count,
                    double capacity_bytes);

// Table B: the audio bitrate R the fit charges and its packet overhead c.
struct AudioCharge {
  int rateKbps = 0;
  int overhead = 0;
};
AudioCharge AudioChargeOf(int audio_target, const source::TrackInfo::Audio& track);

// Table C: kbps taken off a size medium's rate for the subtitle.
int SubtitleAllowance(int subtitle_target, const source::SourceInfo& source,
                      const source::TrackInfo::Subtitle* subtitle);

// Table D and the fallback estimate of the source's video bitrate.
int EstimateSourceVideoBitrate(const source::SourceInfo& source);
int SourceVideoBitrate(const source::SourceInfo& source, int video_index);

struct InfoLine {
  std::string text;
  std::uint32_t color = 0;
};
// Table E for size media (rate in kbps) and table F for CRF media; F also tells whether the
// video is kept untouched.
InfoLine SizeQualityLine(int video_rate, int width, bool resize720, int mode3d);
InfoLine CrfQualityLine(int crf, int mode3d, bool* untouched);

// Everything one planning pass reads.
struct PlanInputs {
  int medium = 0;              // MEDIA index
  double capacityBytes = 0;    // MEDIA value
  int audioTarget = 0;         // AUDIO value
  int subtitleTarget = 0;      // SUBT value
  int videoIndex = 0;          // S_VIDEO selection
  int audioIndex = 0;          // S_AUDIO selection (-1 none)
  int subtitleIndex = 0;       // S_SUB selection (-1 none)
  int crfSetting = 20;         // the CRF setting
  bool resize720 = false;      // advanced option
  bool keepUserValue = false;  // judge the BITRATE content instead of replacing it
  int bitrateField = 0;        // BITRATE content before the pass
};

// What a pass writes back to the target controls.
struct PlanOutcome {
  TargetPlan plan;
  int bitrateField = 0;                     // BITRATE afterwards
  std::optional<std::string> bitrateLabel;  // new label, when the pass sets one
  bool bitrateDimmed = false;
};

// One planning pass over values; nothing at all when the source has no video track. The
// target section's PlanTarget applies it to the controls.
std::optional<PlanOutcome> ComputePlan(const source::SourceInfo& source, const PlanInputs& in);

}  // namespace korvindel::planning
