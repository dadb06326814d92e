/*
 * Takes a Blu-ray folder, a chosen playlist or a single stream file and produces the view the main
 * panel shows. ListBluRay runs a listing and then fails, asks for a playlist, or goes on with the
 * main title; PlaylistGo and OpenStreamFile start from a known choice. All three paths probe the
 * chapters first and then go through AnalyseTitle. The steps pass facts along in SourceInfo, such
 * as isMkv and is3D, so their order matters. The eac3to runs started here share one log file,
 * which is taken and deleted after each run.
 */
#include "korvindel/source/source_analysis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "korvindel/source/eac3to_probes.h"
#include "korvindel/source/eac3to_runner.h"
#include "korvindel/source/media_info_reader.h"

namespace korvindel::source {
namespace {

constexpr std::size_t kMaxToolText = 30000;  // eac3to's logs are read up to this many bytes

// Reads at most kMaxToolText bytes of a file the tool left and deletes it; empty when absent.
std::string TakeToolFile(const std::string& path) {
  std::string text;
  {
    std::ifstream file(path, std::ios::binary);
    if (file) {
      // The buffer is opened to the full limit and then cut to what was read. A 1200-byte file
      // ends the read early, but gcount still says 1200.
      text.resize(kMaxToolText);
      file.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<std::size_t>(file.gcount()));
    }
  }
  std::error_code ec;
  // Deleting keeps a later run that writes nothing from being credited with this output. The error
  // code form does not throw when the file is absent.
  std::filesystem::remove(path, ec);
  return text;
}

std::string LogPath(const AnalysisServices& s) {
  return s.tempPath + "/eac3to_log.txt";
}
std::string ChapterFilePath(const AnalysisServices& s) {
  return s.tempPath + "/cap.txt";
}

void Run(const AnalysisServices& s, const std::vector<std::string>& args) {
  if (s.runEac3to) s.runEac3to(args);
}

// Steps of AnalyseTitle after the chapter probe.
SourceView AnalyseTitle(const std::string& stream_path, std::string chapters, SourceInfo& source,
                        const AnalysisServices& s) {
  SourceView view;
  // Checked before anything is filled in, so a refused view carries the refusal text and nothing
  // else. Without a streamProblem service no check is made.
  if (std::optional<std::string> problem =
          s.streamProblem ? s.streamProblem(stream_path) : std::nullopt) {
    view.refusal = *problem;
    return view;
  }
  view.source = stream_path;
  view.chapters = std::move(chapters);
  const lookup::NamedTitle named =
      lookup::NameFromTitle(TitleFromStreamPath(stream_path), s.scrapeMode, s.lookup);
  view.showImdb = named.showImdb;
  const std::optional<std::string> mkv_chapters = ReadMediaInfo(stream_path, source);
  // The video count is known only after ReadMediaInfo. The view returned here already has its
  // source and chapters, but no track lines or output path.
  if (source.videoCount == 0 && s.refuseWithoutVideo) {
    view.refusal = "No video track found in " + stream_path + ".";
    return view;
  }
  // For a Matroska file the chapter probe returned nothing, so the list read by MediaInfo takes
  // its place, even when it is empty.
  if (mkv_chapters) view.chapters = *mkv_chapters;
  if (source.is3D) DetectEyeOrder(stream_path, source);
  // The profile of the first audio row decides whether another eac3to run is started. It must
  // follow ReadMediaInfo, which fills the profiles and counts that the run's result is matched
  // against.
  if (source.audioCount > 0 &&
      (source.audio[0].formatProfile == "MA" || source.audio[0].formatProfile == "HRA")) {
    ProbeCoreBitrates(stream_path, source, s);
  }
  // The languages are settled first because the track lines are built from the same source.
  NormaliseLanguages(source);
  view.lines = BuildTrackLines(source);
  view.out = s.outPath + "/" + named.name;
  view.bitrateMaximum = source.is3D ? 60000 : 40000;
  return view;
}

}  // namespace

// Returns a message for the user, or nothing when the file can be used. Because stat follows
// symbolic links, a link to a regular file passes.
std::optional<std::string> StreamFileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return "The source file " + path + " cannot be read: " + std::strerror(errno) + ".";
  // Tested before the open below, so a folder, pipe or device found here is never opened.
  // O_NONBLOCK keeps that open from waiting on a pipe.
  if (!S_ISREG(st.st_mode)) return "The source " + path + " is not a regular file.";
  // Opening says what stat does not: whether we may read it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "The source file " + path + " cannot be read: " + std::strerror(errno) + ".";
  ::close(fd);
  return std::nullopt;
}

// The path stands as an element of its own, without added quotes. The -log option names the file
// that ListBluRay reads back afterwards.
std::vector<std::string> ListingArguments(const AnalysisServices& s, const std::string& path) {
  return {s.eac3toPath, path, "-log=" + LogPath(s)};
}

std::vector<std::string> ChapterArguments(const AnalysisServices& s, const SourceInfo& source,
                                          const std::string& path, int title) {
  const std::string log = "-log=" + LogPath(s);
  // Title 2 becomes the single argument "2)".
  const std::string title_arg = std::to_string(title) + ")";
  switch (ChapterProbeKindOf(path, source.openedFromMpls != 0)) {
    case ChapterProbeKind::kClipFile:
      return {s.eac3toPath, path, "1:", ChapterFilePath(s), log};
    case ChapterProbeKind::kPlaylistFile: {
      // The joined playlist comes first, then the chosen one, then row 1. With joinPlaylist 0 and
      // playlistNo 3 the file name is taken from row 3.
      const int k = source.joinPlaylist != 0 ? source.joinPlaylist
                    : source.playlistNo != 0 ? source.playlistNo
                                             : 1;
      return {s.eac3toPath,       path + "/BDMV/PLAYLIST/" + source.Playlist(k).playlistFile.str(),
              title_arg,          "1:",
              ChapterFilePath(s), log};
    }
    case ChapterProbeKind::kDiscFolder:
      return {s.eac3toPath, path, title_arg, "1:", ChapterFilePath(s), log};
    // No command exists for this kind, so the result is an empty list. ProbeChapters returns
    // before it would ask for one.
    case ChapterProbeKind::kMatroska:
      break;
  }
  return {};
}

std::vector<std::string> CoreBitrateArguments(const AnalysisServices& s,
                                              const std::string& stream_path) {
  return {s.eac3toPath, stream_path, "-log=" + LogPath(s)};
}

// Returns the chapter times and leaves its other findings as marks in the source. The marks are
// only set here, not cleared, so values from an earlier title would stay.
std::string ProbeChapters(const std::string& path, int title, SourceInfo& source,
                          const AnalysisServices& s) {
  const ChapterProbeKind kind = ChapterProbeKindOf(path, source.openedFromMpls != 0);
  if (kind == ChapterProbeKind::kMatroska) {
    source.isMkv = 1;  // Matroska chapters come from MediaInfo
    return {};
  }
  if (kind == ChapterProbeKind::kClipFile) source.singleClipSource = 1;
  Run(s, ChapterArguments(s, source, path, title));
  const std::string chapter_file = TakeToolFile(ChapterFilePath(s));
  // The chapter run's log serves a second purpose: a right-eye track in it marks the title as 3D,
  // which AnalyseTitle then reads.
  if (LogMarksRightEye(TakeToolFile(LogPath(s)))) source.is3D = 1;
  std::string chapters = ChapterListFromFile(chapter_file);
  if (chapters.empty()) source.noChapters = 1;
  return chapters;
}

void ProbeCoreBitrates(const std::string& stream_path, SourceInfo& source,
                       const AnalysisServices& s) {
  Run(s, CoreBitrateArguments(s, stream_path));
  ApplyCoreBitrates(TakeToolFile(LogPath(s)), source);
}

OpenOutcome ListBluRay(const std::string& path, SourceInfo& source, const AnalysisServices& s) {
  OpenOutcome out;
  source.lastOpenedFolder = path;
  Run(s, ListingArguments(s, path));
  const std::string listing = TakeToolFile(LogPath(s));
  const ListingOutcome listed = ReadListing(listing);
  switch (listed.kind) {
    case ListingOutcome::Kind::kUnreadable:
      out.kind = OpenOutcome::Kind::kFailed;
      out.errorText = kUnreadableListingText;
      return out;
    // The analysis pauses here. PlaylistGo takes it up with the path and the chosen row, whose
    // clip list must be filled by then.
    case ListingOutcome::Kind::kSelection:
      out.kind = OpenOutcome::Kind::kChoosePlaylist;
      out.items = FillPlaylistChoices(listing, source);
      out.selectionInfo = listed.selectionInfo;
      out.path = path;
      return out;
    case ListingOutcome::Kind::kMainTitle:
      break;
  }
  // Row 1 stands for the main title. It is filled before the chapter probe because a source opened
  // from a playlist file takes its file name from the row.
  source.playlist[1].playlistFile = listed.playlistFile;
  source.playlist[1].durationText = listed.durationText;
  const std::string root = DiscRootOf(path);
  std::string chapters = ProbeChapters(root, 1, source, s);
  out.kind = OpenOutcome::Kind::kAnalysed;
  out.view = AnalyseTitle(root + "/BDMV/STREAM/" + listed.clipName, std::move(chapters), source, s);
  // A listing that names neither a clip nor a playlist leaves the caption unset.
  if (!listed.clipName.empty() || !listed.playlistFile.empty()) {
    out.view.playlistCaption = PlaylistCaption(source.playlist[1]);
  }
  out.view.show3DModePanel = source.is3D != 0;
  return out;
}

// The number n serves both as the row in the playlist table and as the title number given to
// eac3to.
SourceView PlaylistGo(const std::string& path, int n, SourceInfo& source,
                      const AnalysisServices& s) {
  const std::string root = DiscRootOf(path);
  // Without a fileSize service every clip's size counts as unknown.
  auto size_of = [&](const std::string& clip) -> std::optional<std::uint64_t> {
    return s.fileSize ? s.fileSize(clip) : std::nullopt;
  };
  const ClipSurvey survey = SurveyClips(root, source.Playlist(n).clipList.view(), size_of);
  std::string chapters = ProbeChapters(root, n, source, s);
  // Built before ApplyClipSurvey, so the caption shows the row as it stood until then.
  const std::string caption = PlaylistCaption(source.Playlist(n));
  ApplyClipSurvey(survey, n, source);
  // The largest clip stands for the whole playlist when tracks are read.
  SourceView view = AnalyseTitle(survey.largestClipPath, std::move(chapters), source, s);
  view.playlistCaption = caption;
  view.show3DModePanel = source.is3D != 0;
  return view;
}

SourceView OpenStreamFile(const std::string& path, SourceInfo& source, const AnalysisServices& s) {
  // The title 0 is a placeholder: the command for a clip file has no title argument, and a
  // Matroska file gets no command.
  std::string chapters = ProbeChapters(path, 0, source, s);
  return AnalyseTitle(path, std::move(chapters), source, s);
}

namespace {
// The size is taken from the opened descriptor, so a clip that cannot be opened for reading has no
// size, just like a missing one.
std::optional<std::uint64_t> FileSystemClipSize(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

// Fills in the services used by the running program. The three functions may be left unset
// elsewhere, since each is tested before it is called. With refuseWithoutVideo on, a stream
// without a video track is refused instead of shown.
AnalysisServices ProgramAnalysisServices(const std::string& programDir, const std::string& tempPath,
                                         const std::string& outPath, int scrapeMode) {
  AnalysisServices s;
  s.eac3toPath = programDir + "/eac3to/eac3to";
  s.tempPath = tempPath;
  s.outPath = outPath;
  s.scrapeMode = scrapeMode;
  s.runEac3to = RunEac3toQuietly;
  s.fileSize = FileSystemClipSize;
  s.streamProblem = StreamFileProblem;
  s.refuseWithoutVideo = true;
  return s;
}

}  // namespace korvindel::source
