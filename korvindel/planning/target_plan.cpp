/*
 * Works out the video rate for a job and whether the video must be recoded at all. For media with
 * a size, the rate is what remains of the capacity after audio, packet and frame overhead and
 * subtitles; CRF and remux media take a setting or the fixed value 1 instead. That rate is then
 * compared with the source's own, measured, reported or estimated, to decide whether the video can
 * stay untouched. If not, a quality line judges the rate. Rates are in kbps and durations in
 * milliseconds, so their product is plain bits.
 */
#include "korvindel/planning/target_plan.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "korvindel/planning/target_medium.h"

namespace korvindel::planning {
namespace {

using source::SourceInfo;
using source::TrackInfo;

// Bits of a 192-byte transport packet, and what each packet and frame cost the video.
constexpr double kPacketBits = 1536;
constexpr int kVideoPacketOverheadBits = 64;
constexpr int kFrameOverheadBytes = 215;

// Video is left untouched only in these modes; the other 3D modes fail this test in both places
// that could decide so.
bool IsFlatOrIso(int mode3d) {
  return mode3d == 0 || mode3d == 10 || mode3d == 11;
}
bool IsIso(int mode3d) {
  return mode3d == 10 || mode3d == 11;
}

// The full rate assumed for a lossless track that reports none.
int AssumedLosslessRate(std::string_view profile, int otherwise) {
  // An unlisted profile keeps `otherwise`: AudioChargeOf passes 1, the source estimate 0, so there
  // nothing is subtracted.
  int rate = otherwise;
  if (profile == "MA") rate = 3800;
  if (profile == "HRA") rate = 3018;
  if (profile == "TrueHD") rate = 3350;
  return rate;
}

std::string Format(const char* format, int value) {
  // `format` must hold exactly one int conversion; text beyond 159 characters is cut off.
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const TrackInfo::Audio& AudioRow(const SourceInfo& source, int index) {
  // Static, so the returned reference stays valid when the index names no track.
  static const TrackInfo::Audio kNone{};
  if (index < 0 || index >= source::kMaxAudio) return kNone;
  return source.audio[index];
}

const TrackInfo::Video& VideoRow(const SourceInfo& source, int index) {
  static const TrackInfo::Video kNone{};
  if (index < 0 || index >= source::kMaxVideo) return kNone;
  return source.video[index];
}

}  // namespace

int FitVideoBitrate(double duration_ms, int audio_kbps, int audio_overhead,
                    int video_packet_overhead_bits, int frame_overhead_bytes, double frame_count,
                    double capacity_bytes) {
  const double total = 8 * capacity_bytes;
  const double audio = duration_ms * audio_kbps;
  // audio / (1536 - overhead) is the number of audio packets, each costing `audio_overhead` bits
  // more. Example: 640 kbps with overhead 216 takes 640 * 1536 / 1320, about 744.7 kbps.
  const double audio_with_overhead =
      audio + (audio / (kPacketBits - audio_overhead)) * audio_overhead;
  const double rest = total - audio_with_overhead;
  // Example: 2 hours at 24 fps on 4,700,372,992 bytes is 5222.6 kbps in total. Less 744.7 for
  // audio, 4477.9 remain; 64 of every 1536 bits (1/24) go to packets, leaving 4291.3, and 215
  // bytes a frame cost 41.3 more, so the result is 4250.
  const double video_bits = rest - (rest / kPacketBits) * video_packet_overhead_bits -
                            (frame_overhead_bytes * 8.0) * frame_count;
  const double rate = std::round(video_bits / duration_ms);
  // A zero duration makes the division infinite or NaN, and converting such a value to int is
  // undefined, so it is caught and clamped first.
  if (std::isnan(rate)) return 0;
  if (rate >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (rate <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(rate);
}

AudioCharge AudioChargeOf(int audio_target, const TrackInfo::Audio& track) {
  // Target 0 keeps the track, so its own rate is looked up; any other target is itself the key,
  // with 1 leading to the lossless case.
  int r = audio_target == 0 ? track.bitrate : audio_target;
  switch (r) {
    case 1:
      // The lossless rate is preferred, then the scanned one with its much smaller overhead, and
      // last a rate assumed from the profile.
      if (track.hdBitrate != 0) return {track.hdBitrate, 294};
      if (track.scanBitrate != 0) return {track.scanBitrate, 24};
      return {AssumedLosslessRate(track.formatProfile.view(), 1), 294};
    case 192:
      return {192, 422};
    case 224:
      return {224, 236};
    case 256:
      return {256, 280};
    case 320:
      return {320, 334};
    case 384:
      return {384, 244};
    case 448:
      return {448, track.format == "DTS" ? 376 : 172};
    case 512:
      return {512, 226};
    case 576:
      return {576, track.format == "DTS" ? 376 : 172};
    case 640:
      return {640, 216};
    // Some nominal rates are charged lower: 768 counts as 754, 1411 as 1235 and 1536 as 1509.
    case 754:
    case 768:
      return {754, 233};
    case 1235:
    case 1411:
      return {1235, 221};
    case 1509:
    case 1536:
      return {1509, 214};
    default:
      return {r, 216};
  }
}

int SubtitleAllowance(int subtitle_target, const SourceInfo& source,
                      const TrackInfo::Subtitle* subtitle) {
  if (subtitle_target == 0 || source.subtitleCount < 1 || !IsFlatOrIso(source.mode3d)) return 0;
  // Without scanned packets there is no measured rate, so a flat 22 kbps is set aside, even when
  // no subtitle row was given.
  if (source.general[0].scannedPackets == 0) return 22;
  if (subtitle == nullptr) return 0;
  // Extracting only the forced captions costs next to nothing: 1 kbps above 70 of them, otherwise
  // 0.
  if (subtitle->forcedCaptions >= 1 && subtitle_target >= 3) {
    return subtitle->forcedCaptions > 70 ? 1 : 0;
  }
  return subtitle->scanBitrate > 2 ? subtitle->scanBitrate : 0;
}

int EstimateSourceVideoBitrate(const SourceInfo& source) {
  long long x = source.general[0].overallBitrate;
  // Example: 30000 overall less 9% is 27300; one 640 kbps track without a core leaves 26660, five
  // subtitles at 20 each 26560. An ISO mode then multiplies by 1.5, giving 39840.
  x -= (x * 9) / 100;
  if (!source.is3D && source.videoCount > 1) x -= 600LL * (source.videoCount - 1);
  // The count is bounded by the array size as well, since only kMaxAudio rows can be read.
  for (int i = 0; i < source.audioCount && i < source::kMaxAudio; ++i) {
    const TrackInfo::Audio& a = source.audio[i];
    if (!a.hasCore) {
      x -= a.bitrate;
    } else if (a.hdBitrate != 0) {
      x -= a.hdBitrate;
    } else {
      x -= AssumedLosslessRate(a.formatProfile.view(), 0);
    }
  }
  x -= 20LL * source.subtitleCount;
  if (IsIso(source.mode3d)) x = static_cast<long long>(1.5 * static_cast<double>(x));
  return static_cast<int>(x);
}

int SourceVideoBitrate(const SourceInfo& source, int video_index) {
  const TrackInfo::Video& v = VideoRow(source, video_index);
  if (IsIso(source.mode3d)) {
    // Base view plus dependent view.
    if (v.scanBitrate != 0) return source.video[0].scanBitrate + source.video[1].scanBitrate;
    if (v.bitrate != 0) return source.video[0].bitrate + source.video[1].bitrate;
    return EstimateSourceVideoBitrate(source);
  }
  if (v.scanBitrate != 0) return v.scanBitrate;
  if (v.bitrate != 0) return v.bitrate;
  return EstimateSourceVideoBitrate(source);
}

InfoLine SizeQualityLine(int video_rate, int width, bool resize720, int mode3d) {
  int t1 = 3500, t2 = 3000, t3 = 2500, t4 = 2000;
  // Pictures narrower than 1440, or resized to 720p, need less rate and keep the lower limits. ISO
  // modes double the higher ones because two views share the rate. Example: 4250 at width 1920 in
  // 2D lies between 4000 and 4500, so it is "regular".
  if (!(width < 1440 || resize720)) {
    const int k = IsIso(mode3d) ? 2 : 1;
    t1 = k * 5000;
    t2 = k * 4500;
    t3 = k * 4000;
    t4 = k * 3500;
  }
  const char* prefix = "Info: It's necessary to recode the video at %d Kbps. ";
  auto line = [&](const char* judgement, std::uint32_t color) {
    // The joined text is used as a printf format, so a judgement must not contain a percent sign.
    return InfoLine{Format((std::string(prefix) + judgement).c_str(), video_rate), color};
  };
  if (video_rate > t1) return line("The quality is very good :))", kColorGreen);
  if (video_rate > t2) return line("The quality is good :)", kColorGreen);
  if (video_rate > t3) return line("The quality is regular :|", kColorOrange);
  if (video_rate >= t4) return line("The quality is regular-low :(", kColorDarkRed);
  return line("The quality is low :((", kColorDarkRed);
}

InfoLine CrfQualityLine(int crf, int mode3d, bool* untouched) {
  *untouched = false;
  // Here 1 is the remux mark, not a quality. In the other 3D modes it is judged like any CRF and
  // ends as "very good".
  if (crf == 1 && IsFlatOrIso(mode3d)) {
    *untouched = true;
    return {"Info: Not recode the video. Only remux the untouched video :)", kColorBlue};
  }
  auto line = [&](const char* judgement, std::uint32_t color) {
    return InfoLine{
        Format((std::string("Info: The video is recoded using a CRF %d. ") + judgement).c_str(),
               crf),
        color};
  };
  // Limits are exclusive and tested from the worst down: 20 is "good", 19 already "very good". 0
  // passes all four and gets its own line.
  if (crf > 25) return line("The quality is low :((", kColorDarkRed);
  if (crf > 22) return line("The quality is regular-low :(", kColorDarkRed);
  if (crf > 20) return line("The quality is regular :|", kColorOrange);
  if (crf > 19) return line("The quality is good :)", kColorGreen);
  if (crf == 0)
    return {"Info: The video is recoded using lossless compression (CRF 0)", kColorBlue};
  return line("The quality is very good :))", kColorGreen);
}

std::optional<PlanOutcome> ComputePlan(const SourceInfo& source, const PlanInputs& in) {
  if (source.videoCount < 1) return std::nullopt;

  PlanOutcome out;
  TargetPlan& plan = out.plan;
  plan.medium = in.medium;
  plan.capacityBytes = in.capacityBytes;
  plan.audioTarget = in.audioTarget;
  plan.subtitleTarget = in.subtitleTarget;
  plan.videoRateIsCrf = IsCrfMedium(in.medium);

  const TrackInfo::Video& video = VideoRow(source, in.videoIndex);
  const TrackInfo::Audio& audio = AudioRow(source, in.audioIndex);
  const TrackInfo::Subtitle* subtitle = nullptr;
  if (source.subtitleCount > 0 && in.subtitleIndex >= 0 &&
      in.subtitleIndex < source::kMaxSubtitle) {
    subtitle = &source.subtitle[in.subtitleIndex];
  }
  const AudioCharge charge = AudioChargeOf(in.audioTarget, audio);

  int rate = in.bitrateField;
  // Rows without a size must not reach FitVideoBitrate: their table capacity is -1, which would
  // give a meaningless rate.
  if (IsRow(in.medium, MediaRow::kAvchdCrf) || IsRow(in.medium, MediaRow::kMkvCrf)) {
    if (!in.keepUserValue) rate = in.crfSetting;
    out.bitrateLabel = kCrfLabel;
  } else if (IsRow(in.medium, MediaRow::kMkvRemux)) {
    // This 1 makes CrfQualityLine report the video as untouched.
    if (!in.keepUserValue) rate = 1;
    out.bitrateDimmed = true;
  } else {
    rate = FitVideoBitrate(video.durationMs, charge.rateKbps, charge.overhead,
                           kVideoPacketOverheadBits, kFrameOverheadBytes, video.frameCount,
                           in.capacityBytes) -
           SubtitleAllowance(in.subtitleTarget, source, subtitle);
    out.bitrateLabel = kBitrateLabel;
  }
  // Kept: the field's content is what gets judged.
  if (in.keepUserValue) rate = in.bitrateField;
  out.bitrateField = rate;
  plan.videoRate = rate;

  const int source_rate = SourceVideoBitrate(source, in.videoIndex);
  // Widened because the fitted rate can be INT_MAX, where adding 5 would overflow. The margin
  // favours keeping the video: with a target of 4250, a source of 4254 stays untouched and one of
  // 4255 is recoded. Matroska sources skip this shortcut.
  if (static_cast<long long>(source_rate) < static_cast<long long>(rate) + 5 && !source.isMkv &&
      IsFlatOrIso(source.mode3d)) {
    plan.videoUntouched = true;
    plan.infoText =
        Format("Info: source bitrate (~%d Kbps) < target bitrate. Not need to recode video :)",
               source_rate);
    plan.infoColor = kColorBlue;
    return out;
  }

  plan.videoUntouched = false;
  InfoLine line;
  if (IsCrfMedium(in.medium)) {
    // Can set videoUntouched back to true, so the reset above has to come first.
    line = CrfQualityLine(rate, source.mode3d, &plan.videoUntouched);
  } else {
    line = SizeQualityLine(rate, video.width, in.resize720, source.mode3d);
  }
  plan.infoText = line.text;
  plan.infoColor = line.color;
  return out;
}

}  // namespace korvindel::planning
