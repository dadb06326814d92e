/*
 * Copies what an opened media file reports into SourceInfo's track tables, and for a Matroska
 * source gathers the chapter names. ReadMediaInfo binds the library, opens the path and hands the
 * file through a small adapter to FillFromMediaInfo, which runs one reader per kind of stream.
 * Each table reader clears its rows first, then fills as many as the file counts. The source is
 * input as well as output: isMkv and the joined playlist's row must be set before the reading
 * starts.
 */
#include "korvindel/source/media_info_reader.h"

#include <algorithm>

#include "korvindel/source/media_info_fields.h"

namespace korvindel::source {
namespace {

// The count is asked of stream 0 of the kind. A missing value reads as 0, and a count above the
// capacity is cut to it, so the loops that use the result stay inside the fixed tables.
int CountOf(const MediaProperties& file, StreamKind kind, int capacity) {
  const long long count = LeadingNumber(file.Get(kind, 0, "StreamCount"));
  return static_cast<int>(std::clamp<long long>(count, 0, capacity));
}

// The first text that is not empty.
std::string EitherOf(const MediaProperties& file, StreamKind kind, std::size_t i, const char* first,
                     const char* second) {
  std::string text = file.Get(kind, i, first);
  return text.empty() ? file.Get(kind, i, second) : text;
}

// The bitrate is asked of general stream 0 only and written to every counted row.
void ReadGeneral(const MediaProperties& file, SourceInfo& source) {
  for (GeneralInfo& g : source.general) g = GeneralInfo{};
  source.generalCount = CountOf(file, StreamKind::kGeneral, kMaxGeneral);
  const long long overall = LeadingNumber(file.Get(StreamKind::kGeneral, 0, "OverallBitRate"));
  for (int i = 0; i < source.generalCount; ++i) {
    // Bits become whole kilobits, so 8500999 gives 8500. The clamp comes before the cast so that a
    // huge value still fits an int.
    source.general[i].overallBitrate =
        static_cast<int>(std::clamp<long long>(overall / 1000, 0, 2'000'000'000));
  }
}

// Clears all rows, not just the counted ones, so a source with fewer tracks leaves nothing of the
// previous one behind.
void ReadVideo(const MediaProperties& file, SourceInfo& source) {
  constexpr StreamKind kKind = StreamKind::kVideo;
  for (TrackInfo::Video& v : source.video) v = TrackInfo::Video{};
  source.videoCount = CountOf(file, kKind, kMaxVideo);
  for (int i = 0; i < source.videoCount; ++i) {
    TrackInfo::Video& v = source.video[i];
    v.streamId = StreamIdFromText(file.Get(kKind, i, "ID/String"));
    // With joined clips this file is only one part of the title, so the length shown comes from
    // the playlist's row.
    if (source.joinPlaylist != 0) {
      v.durationText = source.Playlist(source.joinPlaylist).durationText.view();
    } else {
      v.durationText = DurationTextOf(file.Get(kKind, i, "Duration/String3"));
    }
    v.frameRateText = file.Get(kKind, i, "FrameRate/String");
    v.scanType = ScanTypeOf(file.Get(kKind, i, "ScanType/String"));
    v.format = file.Get(kKind, i, "Format");
    v.width = static_cast<int>(LeadingNumber(file.Get(kKind, i, "Width")));
    v.height = static_cast<int>(LeadingNumber(file.Get(kKind, i, "Height")));
    v.aspectRatio = file.Get(kKind, i, "DisplayAspectRatio/String");
    const std::string frame_rate = file.Get(kKind, i, "FrameRate");
    v.frameRate = frame_rate;
    v.frameRateRatio = FrameRateRatioOf(frame_rate);
    // The nominal rate wins. An empty or zero text reads as 0, and then the BitRate value is asked
    // for.
    long long bits = LeadingNumber(file.Get(kKind, i, "BitRate_Nominal"));
    if (bits == 0) bits = LeadingNumber(file.Get(kKind, i, "BitRate"));
    v.bitrate = static_cast<int>(std::clamp<long long>(bits / 1000, 0, 2'000'000'000));
    // The untouched frame rate text, such as "23.976", goes in here. The source goes along because
    // a playlist's length can replace or shorten the file's own duration and frame count.
    const VideoTiming timing = VideoTimingOf(source, frame_rate, file.Get(kKind, i, "Duration"),
                                             file.Get(kKind, i, "FrameCount"));
    v.durationMs = timing.durationMs;
    v.frameCount = timing.frameCount;
  }
}

void ReadAudio(const MediaProperties& file, SourceInfo& source) {
  constexpr StreamKind kKind = StreamKind::kAudio;
  for (TrackInfo::Audio& a : source.audio) a = TrackInfo::Audio{};
  source.audioCount = CountOf(file, kKind, kMaxAudio);
  for (int i = 0; i < source.audioCount; ++i) {
    TrackInfo::Audio& a = source.audio[i];
    a.streamId = StreamIdFromText(file.Get(kKind, i, "ID/String"));
    // A fallback text without a slash is taken whole, so "en" stays "en" even though three letters
    // are wanted, while "en / eng" gives "eng".
    a.languageCode = PickLanguagePiece(EitherOf(file, kKind, i, "Language/String3", "Language"),
                                       LanguagePiece::kThreeLetters);
    a.languageName =
        PickLanguagePiece(EitherOf(file, kKind, i, "Language/String", "Language/String1"),
                          LanguagePiece::kLongerThanThree);
    const std::string channels = file.Get(kKind, i, "Channel(s)/String");
    // With no channel text the field keeps the value it got from the clearing above.
    if (!channels.empty()) a.channelsText = ChannelsTextOf(channels);
    a.format = file.Get(kKind, i, "Format");
    a.formatProfile = FormatProfileOf(file.Get(kKind, i, "Format_Profile"));
    a.codecId = file.Get(kKind, i, "CodecID");
    // Needs formatProfile already cut and stored: the text "MA / Core" has to arrive here as "MA".
    const AudioBitrates rates =
        AudioBitratesOf(file.Get(kKind, i, "BitRate"), a.formatProfile.view());
    a.bitrate = rates.bitrate;
    a.hdBitrate = rates.hdBitrate;
    a.hasCore = rates.hasCore;
    a.samplingRateText = file.Get(kKind, i, "SamplingRate/String");
    // Newer library versions leave Resolution/String empty and give the same as BitDepth.
    a.resolutionText = EitherOf(file, kKind, i, "Resolution/String", "BitDepth/String");
    a.dialnormText = file.Get(kKind, i, "dialnorm/String");
    a.delayMs = static_cast<int>(std::clamp<long long>(
        LeadingNumber(file.Get(kKind, i, "Video_Delay")), -1'000'000'000, 1'000'000'000));
  }
}

void ReadSubtitles(const MediaProperties& file, SourceInfo& source) {
  constexpr StreamKind kKind = StreamKind::kText;
  for (TrackInfo::Subtitle& s : source.subtitle) s = TrackInfo::Subtitle{};
  source.subtitleCount = CountOf(file, kKind, kMaxSubtitle);
  for (int i = 0; i < source.subtitleCount; ++i) {
    TrackInfo::Subtitle& s = source.subtitle[i];
    s.streamId = StreamIdFromText(file.Get(kKind, i, "ID/String"));
    s.languageName =
        PickLanguagePiece(EitherOf(file, kKind, i, "Language/String", "Language/String1"),
                          LanguagePiece::kLongerThanThree);
    s.languageCode = PickLanguagePiece(EitherOf(file, kKind, i, "Language/String3", "Language"),
                                       LanguagePiece::kThreeLetters);
    s.format = file.Get(kKind, i, "Format");
    s.codecId = file.Get(kKind, i, "CodecID");
    const std::string title = file.Get(kKind, i, "Title");
    s.title = title;
    // The mark rests on the title alone. An untitled track, or one whose title does not match,
    // keeps its cleared value.
    if (!title.empty() && TitleMarksForced(title)) s.forcedCaptions = -1;
  }
}

// Chapters are parameters of menu stream 0 at the positions from begin up to but not including
// end, and the parameter's name is what gets collected. Begin 100 and end 103 give three names
// joined by two line breaks, with none at the end. No begin text means no chapters, and a missing
// end reads as 0, so the loop does not run.
std::string ReadChapters(const MediaProperties& file) {
  const std::string begin_text = file.Get(StreamKind::kMenu, 0, "Chapters_Pos_Begin");
  if (begin_text.empty()) return {};
  const long long begin = LeadingNumber(begin_text);
  const long long end = LeadingNumber(file.Get(StreamKind::kMenu, 0, "Chapters_Pos_End"));
  std::string chapters;
  // The lower bound of 0 keeps the cast to an unsigned index from wrapping.
  for (long long index = std::max(begin, 0LL); index < end; ++index) {
    if (!chapters.empty()) chapters += '\n';
    chapters += file.NameAt(StreamKind::kMenu, 0, static_cast<std::size_t>(index));
  }
  return chapters;
}

// Lets the readers work on a MediaInfoFile through the MediaProperties interface. It holds only a
// reference, so the file must outlive it.
class LibraryProperties : public MediaProperties {
 public:
  explicit LibraryProperties(const MediaInfoFile& file) : file_(file) {}
  std::string Get(StreamKind kind, std::size_t stream, const char* parameter) const override {
    return file_.Get(kind, stream, parameter);
  }
  std::string NameAt(StreamKind kind, std::size_t stream, std::size_t index) const override {
    return file_.NameAt(kind, stream, index);
  }

 private:
  const MediaInfoFile& file_;
};

}  // namespace

// Relies on isMkv being decided earlier, since nothing here works out the container.
std::optional<std::string> FillFromMediaInfo(const MediaProperties& file, SourceInfo& source) {
  ReadGeneral(file, source);
  ReadVideo(file, source);
  ReadAudio(file, source);
  ReadSubtitles(file, source);
  // Nothing and an empty text mean different things to AnalyseTitle: nothing keeps the chapter
  // list it already has, while an empty text replaces it.
  if (!source.isMkv) return std::nullopt;
  std::string chapters = ReadChapters(file);
  if (chapters.empty()) source.noChapters = 1;
  return chapters;
}

std::optional<std::string> ReadMediaInfo(const std::string& path, SourceInfo& source) {
  std::optional<std::string> chapters;
  if (BindMediaInfo() == 1) {
    {
      // The inner scope destroys the file, and so closes its handle, before ReleaseMediaInfo
      // lowers the use count. At a count of 0 the library may be unloaded, and the destructor
      // still calls into it.
      MediaInfoFile file;
      if (file.valid() && file.Open(path))
        chapters = FillFromMediaInfo(LibraryProperties(file), source);
    }
    ReleaseMediaInfo();
  }
  // Comes after the fill because row 1 is derived from row 0, and ReadVideo clears every video
  // row.
  AddDependentView(source);
  return chapters;
}

}  // namespace korvindel::source
