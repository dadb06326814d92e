/*
 * Turns each requested output into a plan by matching the track's codec against the extension of
 * the output path. PlanOutputs looks up the numbered track, settles chapters, video and subtitles
 * itself, and leaves audio to PlanAudio, which picks between a full copy, a copy of one part and a
 * recode. The first request that does not fit ends the call with an error, and plans made before
 * it stay in the caller's vector.
 */
#include "tools/eac3to/extraction_plan.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "tools/eac3to/formatters.h"

namespace eac3to {
namespace {

bool IsDtsFamily(Codec c) {
  return c == Codec::kDts || c == Codec::kDtsHdMa || c == Codec::kDtsHdHra;
}

// Each branch returns as soon as extension and codec fit; reaching the end means refusal, with the
// reason in why. The action may already be set by then, so p counts only when the result is true.
bool PlanAudio(const Track& t, const std::string& ext, PlannedOutput* p, std::string* why) {
  const TrackRequest& r = p->request;
  auto recode = [&](RecodeTarget target) {
    p->action = Action::kAudioRecode;
    p->recode.target = target;
    p->recode.ac3_bitrate_kbps = r.ac3_bitrate_kbps > 0 ? r.ac3_bitrate_kbps : 640;
    p->recode.down16 = r.down16;
    p->recode.down6 = r.down6;
    if (r.keep_dialnorm && t.codec == Codec::kAc3) p->recode.dialnorm_db = t.audio.dialnorm_db;
    p->decode_codec_id = t.av_codec_id;
    if (r.core && IsDtsFamily(t.codec)) p->part = AudioPart::kDtsCore;
    // A TrueHD track can have AC3 frames beside it, and the decoder takes one codec, so one part
    // must be chosen here. When the AC3 is chosen, the decoder id has to change with it.
    if (t.codec == Codec::kTrueHd) {
      p->part = r.core && t.audio.core.present ? AudioPart::kAc3Only : AudioPart::kTrueHdOnly;
      if (p->part == AudioPart::kAc3Only) p->decode_codec_id = AV_CODEC_ID_AC3;
    }
    if (p->decode_codec_id == 0) {
      *why = "the track's format is not known well enough to decode it";
      return false;
    }
    return true;
  };
  if (ext == "flac") return recode(RecodeTarget::kFlac);
  if (ext == "ac3") {
    // A bitrate forces a new encode even from AC3. With none given, AC3 found in the source is
    // copied, and other codecs are encoded at the default of 640 kbps.
    if (r.ac3_bitrate_kbps > 0) return recode(RecodeTarget::kAc3);
    if (t.codec == Codec::kAc3) {
      p->action = Action::kAudioCopy;
      p->remove_dialnorm = !r.keep_dialnorm;
      return true;
    }
    if (t.codec == Codec::kTrueHd && t.audio.core.present) {
      p->action = Action::kAudioCopy;
      p->part = AudioPart::kAc3Only;
      p->remove_dialnorm = !r.keep_dialnorm;
      return true;
    }
    return recode(RecodeTarget::kAc3);
  }
  // From here on a copy is the default; the .pcm branch may still overwrite it through recode.
  p->action = Action::kAudioCopy;
  if (ext == "dts" && IsDtsFamily(t.codec)) {
    // For .dts the HD codecs are cut to their core even when the request did not ask for it;
    // .dtshd does so only on request.
    if (t.codec != Codec::kDts) p->part = AudioPart::kDtsCore;
    return true;
  }
  if (ext == "dtshd" && IsDtsFamily(t.codec)) {
    if (r.core) p->part = AudioPart::kDtsCore;
    return true;
  }
  if ((ext == "thd+ac3" || ext == "thd") && t.codec == Codec::kTrueHd) {
    if (r.core && t.audio.core.present)
      p->part = AudioPart::kAc3Only;
    else if (ext == "thd")
      p->part = AudioPart::kTrueHdOnly;
    return true;
  }
  if ((ext == "eac3" || ext == "ec3") && t.codec == Codec::kEac3) {
    p->remove_dialnorm = !r.keep_dialnorm;
    return true;
  }
  if (ext == "pcm" && t.codec == Codec::kLpcm) {
    // Fewer bits or channels than the track has need decoding; otherwise the samples pass.
    if (r.down16 || r.down6) return recode(RecodeTarget::kWav);
    if (t.av_codec_id == AV_CODEC_ID_PCM_BLURAY) p->part = AudioPart::kLpcmSamples;
    return true;
  }
  if (ext == "aac" && t.codec == Codec::kAac) return true;
  if (ext == "mp2" && t.codec == Codec::kMp2) return true;
  *why = "it can't be written as \"." + ext + "\"";
  return false;
}

}  // namespace

bool PlanOutputs(const Title& title, const std::vector<TrackRequest>& requests,
                 std::vector<PlannedOutput>* plans, std::string* error) {
  std::vector<NumberedTrack> numbered = NumberTracks(title);
  for (const TrackRequest& r : requests) {
    // Track numbers start at 1, so track 1 is numbered[0]; this check keeps the index below in
    // range.
    if (r.number < 1 || r.number > static_cast<int>(numbered.size())) {
      *error = "The source has no track " + std::to_string(r.number) + ".";
      return false;
    }
    const NumberedTrack& n = numbered[static_cast<size_t>(r.number - 1)];
    PlannedOutput p;
    p.request = r;
    p.track_number = n.number;
    p.track = n.track;
    std::string ext = OutputExtension(r.output_path);
    std::string why;
    bool ok = false;
    switch (n.kind) {
      case TrackKind::kChapters:
        p.action = Action::kChapters;
        ok = ext == "txt";
        if (!ok) why = "chapters are written as \".txt\"";
        break;
      // A codec and extension that do not match leave ok false and why empty, so the shared
      // message below is printed without a reason.
      case TrackKind::kVideo: {
        Codec c = n.track->codec;
        p.action = Action::kVideoCopy;
        if ((c == Codec::kH264 || c == Codec::kMvc) &&
            (ext == "h264" || ext == "264" || ext == "mvc"))
          p.video_format = c == Codec::kMvc ? VideoFormat::kMvc : VideoFormat::kH264;
        else if (c == Codec::kVc1 && ext == "vc1")
          p.video_format = VideoFormat::kVc1;
        else if (c == Codec::kMpeg2 && (ext == "m2v" || ext == "mpv"))
          p.video_format = VideoFormat::kMpeg2;
        else if (c == Codec::kHevc && (ext == "h265" || ext == "hevc"))
          p.video_format = VideoFormat::kOther;
        else
          break;
        ok = true;
        break;
      }
      case TrackKind::kAudio:
        ok = PlanAudio(*n.track, ext, &p, &why);
        break;
      case TrackKind::kSubtitle:
        if (n.track->codec == Codec::kPgs && ext == "sup")
          p.action = Action::kSup;
        else if (n.track->codec == Codec::kTextSrt && ext == "srt")
          p.action = Action::kSrt;
        else
          break;
        ok = true;
        break;
      default:
        break;
    }
    if (!ok) {
      // Chapters have no Track, so there is nothing to describe and a fixed word is used.
      std::string what = n.track ? TrackDescription(*n.track, ListingStyle::kTitle) : "Chapters";
      *error = "Track " + std::to_string(r.number) + " (" + what + ") can't be written as \"" +
               r.output_path + "\"" + (why.empty() ? "" : ": " + why) + ".";
      return false;
    }
    plans->push_back(p);
  }
  return true;
}

}  // namespace eac3to
