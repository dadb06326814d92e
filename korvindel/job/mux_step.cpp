/*
 * Turns a job record into the text that drives the last step: a description file and command line
 * for tsMuxeR, or a command line and chapter file for mkvmerge. The path functions first decide
 * whether each stream comes from the source itself or from a file under the job's temporary stem,
 * and the text builders then quote those paths. Audio and subtitles are looked up through
 * ctx.exists and left out when absent, while the video is named without a check. Nothing here runs
 * a tool or writes a file. The caller must write the chapter file before it asks for the mkvmerge
 * command line, which names that file only if it exists.
 */
#include "korvindel/job/mux_step.h"

#include "platform/process.h"

namespace korvindel::job {

using platform::QuoteArgument;

namespace {

std::string Str(std::string_view s) {
  return std::string(s);
}

// True when the audio is read from a file under the job stem instead of the source. A recoded
// track, a joined playlist, an MKV source or an MVC disc each suffices. MuxAudioPath and the
// track= option both rest on this answer, so they cannot disagree.
bool AudioFromTemp(const JobRecord& j) {
  return j.audioTarget != kAudioTargetCopy || j.joinPlaylist != 0 || j.sourceIsMkv != 0 ||
         IsMvcDisc(j);
}

// The same choice for subtitles. Asking for only the forced captions, or for a 720p resize with
// subtitles, also means a processed file, so the source stream cannot be used directly.
bool SubtitleFromTemp(const JobRecord& j) {
  return SubtitleTargetOf(j) == SubtitleTarget::OnlyForced || j.joinPlaylist != 0 ||
         j.sourceIsMkv != 0 || ResizeModeOf(j) == ResizeMode::To720pWithSubtitle || IsMvcDisc(j);
}

}  // namespace

std::string MuxVideoPath(const JobRecord& j, const JobContext& ctx) {
  const std::string stem = JobStem(j, ctx);
  // Untouched video is read straight from the source except for a joined playlist or a Matroska
  // target, which take the file under the job stem. Recoded video is the .264 there.
  if (j.videoUntouched == 1) {
    if (j.joinPlaylist != 0 || MediumOf(j) == TargetMedium::Mkv) return stem + Str(VideoSuffix(j));
    return Str(TextOf(j.sourcePath));
  }
  return stem + ".264";
}

std::string MuxAudioPath(const JobRecord& j, const JobContext& ctx) {
  if (AudioFromTemp(j)) return JobStem(j, ctx) + Str(AudioSuffix(j));
  return Str(TextOf(j.sourcePath));
}

std::string TsMuxerSubtitlePath(const JobRecord& j, const JobContext& ctx) {
  if (!SubtitleFromTemp(j)) return Str(TextOf(j.sourcePath));
  const std::string stem = JobStem(j, ctx);
  // The order matters when several conditions hold: a job that both resizes and keeps only forced
  // captions gets .resized.sup, not .forced.sup.
  if (ResizeModeOf(j) == ResizeMode::To720pWithSubtitle) return stem + ".resized.sup";
  if (SubtitleTargetOf(j) == SubtitleTarget::OnlyForced ||
      (SubtitleTargetOf(j) == SubtitleTarget::MarkForced && IsMvcDisc(j)))
    return stem + ".forced.sup";
  return stem + Str(SubtitleSuffix(j));
}

std::string MkvSubtitlePath(const JobRecord& j, const JobContext& ctx) {
  const std::string stem = JobStem(j, ctx);
  // Only picture subtitles (PGS) have a resized version. A text subtitle falls through to its
  // plain file even when the video is resized or cropped.
  if ((ResizeModeOf(j) != ResizeMode::None || j.cropHeight != 0) &&
      TextOf(j.subtitleCodecId) == "S_HDMV/PGS")
    return stem + ".resized.sup";
  if (SubtitleTargetOf(j) == SubtitleTarget::OnlyForced) return stem + ".forced.sup";
  return stem + Str(SubtitleSuffix(j));
}

std::string TsMuxerTitle(const JobRecord& j) {
  StepNumber s = TsMuxerStepNumber(j);
  return Format(IsMvcDisc(j) ? "[STEP %d/%d - TSMUXER] Muxing audio/video/subs and creating "
                               "BLU-RAY .ISO file..."
                             : "[STEP %d/%d - TSMUXER] Muxing audio/video/subs and creating "
                               "AVCHD folders structure...",
                s.n, s.m);
}

std::string TsMuxerMetaText(JobRecord& j, const JobContext& ctx) {
  const std::string stem = JobStem(j, ctx);
  std::string keyword = "custom-chapters";
  // A full time such as 0:00:00.000 has 11 characters, so anything shorter cannot hold one chapter
  // time. The record then gets "5" and the line reads auto-chapters=5. Running this again on the
  // same record gives the same result, because "5" is also too short.
  if (TextOf(j.chapters).size() < 11) {
    keyword = "auto-chapters";
    SetText(j.chapters, "5");
  }
  std::string core;
  if (j.audioCoreOnly != 0 && j.audioTarget == kAudioTargetCopy) {
    if (TextOf(j.audioCodecId) == "A_AC3") core = "down-to-ac3, ";
    if (TextOf(j.audioCodecId) == "A_DTS") core = "down-to-dts, ";
  }
  // Recoded audio is declared as AC3 whatever the source track was. The change stays in the record
  // after this call, which is why the job is not const here.
  if (j.audioTarget != kAudioTargetCopy) SetText(j.audioCodecId, "A_AC3");

  const std::string chapters = Str(TextOf(j.chapters));
  std::string out;
  if (IsMvcDisc(j)) {
    out += Format(
        "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --label=\"%s\" --vbr --%s=%s "
        "--vbv-len=500%s\n",
        Str(TextOf(j.outputName)).c_str(), keyword.c_str(), chapters.c_str(),
        Mode3dOf(j) == Mode3d::MvcIsoLeftMvc ? " --right-eye" : "");
    // An untouched MVC disc has one file for each of its two video streams. A recoded one has both
    // in the same .264, so that file is named twice and subTrack tells the streams apart.
    if (j.videoUntouched == 1)
      out += Format("V_MPEG4/ISO/MVC, \"%s\"\nV_MPEG4/ISO/AVC, \"%s\"\n",
                    (stem + ".mvc.h264").c_str(), (stem + ".avc.h264").c_str());
    else
      out += Format("V_MPEG4/ISO/MVC, \"%s\", subTrack=1\nV_MPEG4/ISO/AVC, \"%s\", subTrack=2\n",
                    (stem + ".264").c_str(), (stem + ".264").c_str());
  } else {
    out += Format(
        "MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr --%s=%s "
        "--vbv-len=500\n",
        keyword.c_str(), chapters.c_str());
    std::string codec = "V_MPEG4/ISO/AVC";
    if (j.videoUntouched == 1) {
      std::string_view c = TextOf(j.videoCodec);
      codec = c == "VC-1" ? "V_MS/VFW/WVC1" : (c == "MPEG Video" ? "V_MPEG-2" : "V_MPEG4/ISO/AVC");
      // Another codec name would have been copied as is: keep the table's three.
      if (c != "AVC" && c != "VC-1" && c != "MPEG Video") codec = Str(c);
    }
    // track= picks a stream inside a container, so it is left out when the video comes from a
    // temporary file holding just that stream.
    std::string id = (j.videoUntouched == 0 || j.joinPlaylist != 0 || Mode3dOf(j) != Mode3d::TwoD)
                         ? ""
                         : Format("track=%d, ", j.videoStreamId);
    out += Format("%s, \"%s\", %sfps=%s\n", codec.c_str(), MuxVideoPath(j, ctx).c_str(), id.c_str(),
                  Str(TextOf(j.fpsText)).c_str());
  }

  const std::string audio = MuxAudioPath(j, ctx);
  if (ctx.exists(audio)) {
    // The delay is passed on only for audio copied straight out of the source. For example,
    // audioDelay -40 gives "timeshift=-40ms, ", but the same job with a joined playlist gives
    // nothing.
    std::string shift = (j.audioDelay == 0 || j.audioTarget != kAudioTargetCopy ||
                         j.joinPlaylist != 0 || j.sourceIsMkv != 0 || IsMvcDisc(j))
                            ? ""
                            : Format("timeshift=%dms, ", j.audioDelay);
    std::string id = AudioFromTemp(j) ? "" : Format("track=%d, ", j.audioStreamId);
    // core, shift and id each carry their own trailing comma and space, so an empty one vanishes
    // without leaving a stray separator.
    out += Format("%s, \"%s\", %s%s%slang=%s\n", Str(TextOf(j.audioCodecId)).c_str(), audio.c_str(),
                  core.c_str(), shift.c_str(), id.c_str(), Str(TextOf(j.audioLanguage)).c_str());
  }

  const std::string sub = TsMuxerSubtitlePath(j, ctx);
  if (SubtitleTargetOf(j) != SubtitleTarget::None &&
      (Mode3dOf(j) == Mode3d::TwoD || IsMvcDisc(j)) && ctx.exists(sub)) {
    std::string id = SubtitleFromTemp(j) ? "" : Format("track=%d, ", j.subtitleStreamId);
    // Picture subtitles carry their own look. Text ones must be drawn by tsMuxeR, so they also
    // need the font settings and the video size.
    if (TextOf(j.subtitleCodecId) != "S_TEXT/UTF8") {
      out += Format("%s, \"%s\", fps=%s, %s%slang=%s\n", Str(TextOf(j.subtitleCodecId)).c_str(),
                    sub.c_str(), Str(TextOf(j.fpsText)).c_str(), IsMvcDisc(j) ? "3d-plane=0, " : "",
                    id.c_str(), Str(TextOf(j.subtitleLanguage)).c_str());
    } else {
      const JobSettings& s = ctx.settings;
      out += Format(
          "%s, \"%s\", font-name=\"%s\", font-size=%d, font-color=0x%08x, bottom-offset=%d, "
          "font-border=%d, text-align=center, video-width=%d, video-height=%d, fps=%s, %slang=%s\n",
          Str(TextOf(j.subtitleCodecId)).c_str(), sub.c_str(), s.FontName.c_str(),
          static_cast<int>(s.FontSize), s.FontColor, static_cast<int>(s.FontBottomOffset),
          static_cast<int>(s.FontBorder), j.videoWidth, j.videoHeight,
          Str(TextOf(j.fpsText)).c_str(), id.c_str(), Str(TextOf(j.subtitleLanguage)).c_str());
    }
  }
  return out;
}

std::string TsMuxerCommandLine(const JobRecord& j, const JobContext& ctx) {
  // MVC discs and AVCHD folders use separate tsMuxeR installations. The choice must match the one
  // in TsMuxerMetaText, which writes MVC tracks and --blu-ray only for MVC discs.
  std::string exe = ToolPath(ctx, IsMvcDisc(j) ? "tsMuxeR/2.x/tsMuxeR" : "tsMuxeR/1.10.6/tsMuxeR");
  return QuoteArgument(exe) + " " + QuoteArgument(TsMuxerMetaPath(ctx)) + " " +
         QuoteArgument(TextOf(j.outputPath));
}

std::string MkvChapterFileText(const JobRecord& j) {
  std::string out, chapters = Str(TextOf(j.chapters));
  size_t pos = 0;
  int k = 0;
  // The last piece has no semicolon after it, so end becomes the text size and pos moves one past
  // it, which ends the loop. Empty text makes a single pass and yields nothing.
  while (pos <= chapters.size()) {
    size_t end = chapters.find(';', pos);
    if (end == std::string::npos) end = chapters.size();
    std::string t = chapters.substr(pos, end - pos);
    pos = end + 1;
    // Empty pieces take no number: "00:00:00.000;;00:05:00.000" gives CHAPTER01 and CHAPTER02 with
    // no gap between them.
    if (t.empty()) continue;
    ++k;
    out += Format("CHAPTER%02d=%s\nCHAPTER%02dNAME=Chapter %d\n", k, t.c_str(), k, k);
  }
  return out;
}

std::string MkvChapterFilePath(const JobRecord& j, const JobContext& ctx) {
  return JobStem(j, ctx) + ".chapters.txt";
}

std::string MkvMergeTitle(const JobRecord& j) {
  StepNumber s = MkvMergeStepNumber(j);
  return Format("[STEP %d/%d - MKVMERGE] Muxing audio/video/subs and creating MKV file...", s.n,
                s.m);
}

std::string MkvMergeCommandLine(const JobRecord& j, const JobContext& ctx,
                                std::string_view language_name) {
  auto Q = [](std::string_view s) { return QuoteArgument(s); };
  std::string stereo;
  if (Mode3dOf(j) == Mode3d::SbsLeftAvc || Mode3dOf(j) == Mode3d::SbsLeftMvc)
    stereo = " \"--stereo-mode\" \"0:side_by_side_left_first\"";
  if (Mode3dOf(j) == Mode3d::TabLeftAvc || Mode3dOf(j) == Mode3d::TabLeftMvc)
    stereo = " \"--stereo-mode\" \"0:top_bottom_left_first\"";
  // mkvmerge applies track options to the next file named, so each group of options must stay
  // directly before its own input. The first group takes the video track and drops audio,
  // subtitles, tags and chapters from that file.
  std::string line = Q(ToolPath(ctx, "mkvtoolnix/mkvmerge")) + " \"--output\" " +
                     Q(TextOf(j.outputPath)) + " \"--forced-track\" \"0:no\"" + stereo +
                     " \"-d\" \"0\" \"-A\" \"-S\" \"-T\" \"--no-global-tags\" \"--no-chapters\" " +
                     Q(MuxVideoPath(j, ctx));
  // Audio for mkvmerge always comes from the job stem, never from the source, so MuxAudioPath is
  // not used here.
  const std::string audio = JobStem(j, ctx) + Str(AudioSuffix(j));
  if (ctx.exists(audio))
    line += " \"--language\" " + Q("0:" + Str(TextOf(j.audioLanguage))) +
            " \"--forced-track\" \"0:no\" \"--compression\" \"0:none\" \"-a\" \"0\" \"-D\" \"-S\" "
            "\"-T\" \"--no-global-tags\" \"--no-chapters\" " +
            Q(audio);
  if (SubtitleTargetOf(j) != SubtitleTarget::None && Mode3dOf(j) == Mode3d::TwoD) {
    const std::string sub = MkvSubtitlePath(j, ctx);
    if (ctx.exists(sub)) {
      bool forced = SubtitleTargetOf(j) == SubtitleTarget::MarkForced ||
                    SubtitleTargetOf(j) == SubtitleTarget::OnlyForced;
      std::string name = Str(language_name) + (forced ? " Forced" : "");
      line += " \"--language\" " + Q("0:" + Str(TextOf(j.subtitleLanguage))) +
              " \"--track-name\" " + Q("0:" + name) + " \"--forced-track\" " +
              Q(forced ? "0:yes" : "0:no") +
              " \"--compression\" \"0:none\" \"-s\" \"0\" \"-D\" \"-A\" \"-T\" "
              "\"--no-global-tags\" \"--no-chapters\" " +
              Q(sub);
    }
  }
  line += " \"--title\" " + Q(TextOf(j.outputName));
  const std::string chapters = MkvChapterFilePath(j, ctx);
  if (HasChapters(j) && ctx.exists(chapters)) line += " \"--chapters\" " + Q(chapters);
  line += " \"--disable-track-statistics-tags\"";
  return line;
}

}  // namespace korvindel::job
