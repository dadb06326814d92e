/*
 * Derives a job's intermediate file names from its settings and deletes them, and undoes what a
 * failed step left at an output path. TemporaryFilesOf repeats the conditions under which the
 * extraction and encoding steps name their files, so a change to those conditions or suffixes has
 * to be made here too. BorraTemporals removes that list. An OutputSnapshot has to be built before
 * the step writes, because RemoveCreated compares the path with what the constructor recorded.
 */
#include "korvindel/job/cleanup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace korvindel::job {

namespace fs = std::filesystem;

std::vector<std::string> TemporaryFilesOf(const JobRecord& j, const JobContext& ctx) {
  const std::string stem = JobStem(j, ctx);
  std::vector<std::string> files;
  auto add = [&](std::string_view suffix) { files.push_back(stem + std::string(suffix)); };
  const bool mvc = IsMvcDisc(j);
  if (Mode3dOf(j) != Mode3d::TwoD) {
    add(".avc.h264");
    add(".mvc.h264");
    if (!mvc) add(".avs");
  }
  // PlanExtraction writes a separate 2D video track in these same cases.
  if (j.joinPlaylist != 0 || (MediumOf(j) == TargetMedium::Mkv && j.videoUntouched == 1) ||
      ((j.multiVideo != 0 || j.interlacedAvc != 0) && j.videoUntouched == 0))
    add(VideoSuffix(j));
  if (j.audioTarget != kAudioTargetCopy || j.joinPlaylist != 0 ||
      MediumOf(j) == TargetMedium::Mkv || j.sourceIsMkv != 0 || mvc)
    add(AudioSuffix(j));
  if (SubtitleTargetOf(j) == SubtitleTarget::OnlyForced || j.joinPlaylist != 0 ||
      MediumOf(j) == TargetMedium::Mkv || j.sourceIsMkv != 0 ||
      ResizeModeOf(j) == ResizeMode::To720pWithSubtitle ||
      (Mode3dOf(j) != Mode3d::TwoD && SubtitleTargetOf(j) != SubtitleTarget::None)) {
    add(SubtitleSuffix(j));
    if ((SubtitleTargetOf(j) == SubtitleTarget::OnlyForced && Mode3dOf(j) == Mode3d::TwoD) ||
        ((SubtitleTargetOf(j) == SubtitleTarget::MarkForced ||
          SubtitleTargetOf(j) == SubtitleTarget::OnlyForced) &&
         mvc))
      add(".forced.sup");
    // An Mkv job with PGS subtitles can list this name again below; the second removal then finds
    // nothing to delete.
    if (ResizeModeOf(j) == ResizeMode::To720pWithSubtitle) add(".resized.sup");
  }
  if (MediumOf(j) == TargetMedium::Mkv) {
    add(".chapters.txt");
    if ((ResizeModeOf(j) != ResizeMode::None || j.cropHeight != 0) &&
        TextOf(j.subtitleCodecId) == "S_HDMV/PGS")
      add(".resized.sup");
  }
  if (ExtractionApplies(j)) add(".eac3to_log.txt");
  if (j.videoUntouched == 0) {
    add(".264");
    add(".index");
    add(".qpfile");
    add(".264.lock");
    // Only the bitrate encodes by x264 write pass statistics; the --crf command lines pass no
    // --stats.
    if (!IsCrfMedium(j.medium) && !mvc) {
      add(".stats");
      add(".stats.mbtree");
      add(".stats.mbtree.temp");
      add(".stats.temp");
    }
  }
  if (MediumOf(j) != TargetMedium::Mkv) files.push_back(TsMuxerMetaPath(ctx));
  bool keepLogs = ctx.settings.SaveX264Log != 0;
  if (!keepLogs && j.videoUntouched != 1) {
    if (mvc) {
      add(".Velkan_log.txt");
    } else if (IsCrfMedium(j.medium)) {
      add(".x264_log.txt");
    } else {
      add(".x264_pass1_log.txt");
      add(".x264_pass2_log.txt");
    }
  }
  // A codec without a known suffix names the stem itself; that is no file of ours to delete.
  files.erase(std::remove(files.begin(), files.end(), stem), files.end());
  return files;
}

void BorraTemporals(const JobRecord& job, const JobContext& ctx, ForceCleanup force) {
  if (ctx.debugMode && force == ForceCleanup::No) return;
  std::error_code ec;
  for (const auto& file : TemporaryFilesOf(job, ctx)) fs::remove(file, ec);
}

void DeleteFolder(const std::string& path) {
  // Keeps an empty path or "/" from reaching remove_all; "/tmp" has four characters and passes.
  if (path.size() < 4) return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

OutputSnapshot::OutputSnapshot(const std::string& path) : path_(path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder counts as an existing non-folder
  // and RemoveCreated leaves it alone.
  auto status = fs::symlink_status(path, ec);
  existed_ = !ec && fs::exists(status);
  was_folder_ = existed_ && fs::is_directory(status);
  if (was_folder_) {
    for (const auto& entry : fs::directory_iterator(path, ec))
      entries_.push_back(entry.path().filename().string());
    // RemoveCreated looks names up with a binary search, which needs this order.
    std::sort(entries_.begin(), entries_.end());
  }
}

void OutputSnapshot::RemoveCreated() const {
  if (!existed_) {
    DeleteFolder(path_);
    return;
  }
  if (!was_folder_) return;
  std::error_code ec;
  // Collected first and removed afterwards, because it is unspecified what a directory iterator
  // sees once the folder changes under it.
  std::vector<fs::path> created;
  for (const auto& entry : fs::directory_iterator(path_, ec)) {
    std::string name = entry.path().filename().string();
    if (!std::binary_search(entries_.begin(), entries_.end(), name))
      created.push_back(entry.path());
  }
  for (const auto& p : created) fs::remove_all(p, ec);
}

}  // namespace korvindel::job
