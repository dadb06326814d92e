/*
 * Runs a mux from the description file to a finished disc folder or image. RunMuxJob picks hidden
 * temporary names beside the output and hands them to Run, which parses the description, opens and
 * muxes the tracks, then turns the muxer's result into clip, chapter and playlist data and writes
 * the tree around the stream. CheckStructure reads that tree back before it is published or packed
 * into an image. Errors travel as exceptions to RunMuxJob, which deletes the temporaries and
 * returns 1; a cancel takes the same way, thrown from the progress printer.
 */
#include "tools/tsmuxer/mux_job.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tools/bluray/bdmv_tree.h"
#include "tools/bluray/ssif_plan.h"
#include "tools/bluray/stereo_extensions.h"
#include "tools/bluray/udf_image.h"
#include "tools/tsmuxer/ac3_stream.h"
#include "tools/tsmuxer/h264_stream.h"
#include "tools/tsmuxer/meta_file.h"
#include "tools/tsmuxer/stream_factory.h"
#include "tools/tsmuxer/ts_muxer.h"

namespace korvindel::tsmuxer {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxMetaBytes = 1 << 20;
constexpr uint64_t kSourcePacketBytes = 192;
constexpr size_t kMaxChapters = 999;         // what players list; more marks are dropped
const std::string kDependentClip = "00001";  // the 3D title's dependent-view clip

// A MuxError, so an interrupt unwinds through Run to the same handler and cleanup as a failure.
class Cancelled : public MuxError {
 public:
  Cancelled() : MuxError("muxing was interrupted") {}
};

// "N.N% complete" lines, at most every 250 ms, never 100.0 before the end.
class ProgressPrinter {
 public:
  ProgressPrinter(std::FILE* out, const std::atomic<bool>* cancel) : out_(out), cancel_(cancel) {}

  // The cancel flag is tested before the rate limit, so even calls that print nothing notice an
  // interrupt.
  void Update(double fraction) {
    if (cancel_ != nullptr && cancel_->load()) throw Cancelled();
    const auto now = std::chrono::steady_clock::now();
    if (printed_ && now - last_ < std::chrono::milliseconds(250)) return;
    // A fraction of 0.4567 becomes 456 and prints as 45.6%; the cap at 999 keeps 100.0 for Finish.
    const int tenths = std::min(999, static_cast<int>(std::floor(fraction * 1000.0)));
    if (printed_ && tenths == last_tenths_) return;
    Print(tenths);
    last_ = now;
  }
  void Finish() { Print(1000); }

 private:
  void Print(int tenths) {
    std::fprintf(out_, "%d.%d%% complete\n", tenths / 10, tenths % 10);
    std::fflush(out_);
    printed_ = true;
    last_tenths_ = tenths;
  }

  std::FILE* out_;
  const std::atomic<bool>* cancel_;
  bool printed_ = false;
  int last_tenths_ = -1;
  std::chrono::steady_clock::time_point last_{};
};

// Asks for one byte more than the limit, so a file of exactly 1048576 bytes passes while a longer
// one is told apart without reading it whole. A normal file ends in a short read, so gcount gives
// the real size.
std::string ReadMeta(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MuxError("can't open the description file \"" + path + "\"");
  std::string text;
  text.resize(kMaxMetaBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxMetaBytes) throw MuxError("the description file is too large");
  return text;
}

// Decides between image and folder output, in any letter case. The lambda takes unsigned char
// because tolower is undefined for negative char values.
bool EndsWithIso(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".iso";
}

// Gives chapter marks in 90 kHz ticks from the start of the clip, sorted and without duplicates,
// with the first at 0. Custom chapters win over automatic ones when both are given. Run calls it
// twice: once with duration 1 for its errors alone, and again with the real length.
std::vector<uint64_t> ChapterStarts(const MetaFile& meta, uint64_t duration_90k) {
  std::vector<uint64_t> starts;
  if (meta.HasOption("custom-chapters")) {
    for (const std::string& item : SplitOutsideQuotes(meta.Option("custom-chapters"), ';')) {
      if (item.empty()) continue;
      const long long ms = ParseClockTimeMs(item);
      if (ms < 0) throw MuxError("bad chapter time \"" + item + "\" in --custom-chapters");
      // One millisecond is 90 ticks, so 00:01:30 becomes 90000 * 90 = 8100000.
      const uint64_t t = static_cast<uint64_t>(ms) * 90;
      // Marks at or past the end are dropped, except 0, which stays even in a clip of no length.
      if (t < duration_90k || t == 0) starts.push_back(t);
    }
  } else if (meta.HasOption("auto-chapters")) {
    const std::string value = meta.Option("auto-chapters");
    char* end = nullptr;
    const double minutes = std::strtod(value.c_str(), &end);
    // Refuses text without a number, text after the number and, through the negated comparison,
    // NaN as well as zero and negatives.
    if (end == value.c_str() || *end != '\0' || !(minutes > 0)) {
      throw MuxError("bad --auto-chapters value \"" + value + "\"");
    }
    const double step_90k = minutes * 60.0 * 90000.0;
    // Marks are at least one second apart, so the loop below moves on; the upper bound also stops
    // infinity before llround.
    if (step_90k < 90000.0 || step_90k > 1e13) {
      throw MuxError("bad --auto-chapters value \"" + value + "\"");
    }
    const uint64_t step = static_cast<uint64_t>(std::llround(step_90k));
    // A value of 5 makes a step of 5 * 60 * 90000 = 27000000; a clip of 12 minutes, 64800000
    // ticks, gets marks at 0, 27000000 and 54000000.
    for (uint64_t t = 0; (t < duration_90k || t == 0) && starts.size() < kMaxChapters; t += step) {
      starts.push_back(t);
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  if (starts.size() > kMaxChapters) starts.resize(kMaxChapters);
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  return starts;
}

// Fills only the fields that apply to the kind of stream: video carries no language, and what is
// neither video nor audio has just its coding type and language.
bluray::StreamAttributes AttributesOf(const TrackResult& track) {
  bluray::StreamAttributes a;
  const StreamInfo& info = track.info;
  a.coding_type = info.stream_type;
  if (info.kind == StreamKind::kVideo) {
    a.format = static_cast<uint8_t>(BdVideoFormat(info));
    a.rate = static_cast<uint8_t>(BdFrameRate(info));
    a.aspect_ratio = info.aspect_w == 4 ? bluray::aspect::k4_3 : bluray::aspect::k16_9;
  } else if (info.kind == StreamKind::kAudio) {
    a.format = static_cast<uint8_t>(BdAudioFormat(info));
    a.rate = static_cast<uint8_t>(BdSampleRate(info));
    a.language = track.language;
  } else {
    a.language = track.language;
  }
  return a;
}

// Converts the muxer's entries to the form the clip information takes. end_spn is inclusive: an
// entry from packet 100 to 149 covers 50 packets, so its size code is computed from 50 * 192 =
// 9600 bytes.
std::vector<bluray::EpEntry> ClipEpEntries(const std::vector<EpEntry>& map) {
  std::vector<bluray::EpEntry> entries;
  for (const EpEntry& e : map) {
    bluray::EpEntry entry;
    entry.pts_90k = static_cast<uint64_t>(e.pts);
    entry.spn = e.spn;
    entry.i_end_position_offset =
        IEndPositionOffsetCode(uint64_t{e.end_spn - e.spn + 1} * kSourcePacketBytes);
    entries.push_back(entry);
  }
  return entries;
}

// Removes a path (file or tree) without throwing; used while cleaning up after a failure.
void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// A temporary name beside the final output, so the last step is a rename on the same disk.
fs::path TempBeside(const fs::path& output, const char* suffix) {
  // For out/disc and process 1234 the tree becomes out/.disc.tsmuxer-1234.tree; the process id
  // keeps parallel runs apart.
  fs::path parent = output.parent_path();
  if (parent.empty()) parent = ".";
  return parent /
         ("." + output.filename().string() + ".tsmuxer-" + std::to_string(::getpid()) + suffix);
}

// Moves the finished tree into place. With nothing at the output the whole tree is renamed; an
// existing folder gets the entries one by one, and anything else that exists there is refused.
void Publish(const fs::path& tree, const fs::path& output) {
  std::error_code ec;
  if (!fs::exists(output, ec)) {
    fs::rename(tree, output);
    return;
  }
  if (!fs::is_directory(output)) {
    throw MuxError("output \"" + output.string() + "\" exists and is not a folder");
  }
  // Writing into an existing folder replaces its disc structure and leaves the rest alone.
  for (const auto& entry : fs::directory_iterator(tree)) {
    const fs::path target = output / entry.path().filename();
    // A rename can't replace a folder that has contents, so the old entry goes first.
    fs::remove_all(target);
    fs::rename(entry.path(), target);
  }
  fs::remove_all(tree);
}

// Compares the navigation files and the stream sizes on disk with the packet counts the muxer
// reported. Run calls it while the tree still has its temporary name, so a mismatch never reaches
// the output.
void CheckStructure(const fs::path& root, const MuxResult& result) {
  const bluray::BdmvNavigation nav = bluray::ReadBdmvTree(root);
  if (nav.clips.size() != 1 || nav.clips[0].num_source_packets != result.source_packets) {
    throw MuxError("the written clip information does not match the stream");
  }
  const uintmax_t size = fs::file_size(root / "BDMV" / "STREAM" / "00000.m2ts");
  if (size != result.source_packets * 192) {
    throw MuxError("the written stream has an unexpected size");
  }
  if (result.dependent_source_packets == 0) return;
  if (nav.dependent_clips.size() != 1 ||
      nav.dependent_clips[0].num_source_packets != result.dependent_source_packets ||
      fs::file_size(root / "BDMV" / "STREAM" / (kDependentClip + ".m2ts")) !=
          result.dependent_source_packets * 192) {
    throw MuxError("the written dependent-view clip does not match its stream");
  }
}

// The dependent-view clip of a 3D title and the extents both clips are cut into; returns the
// interleaved file those extents make.
bluray::UdfInterleavedFile AddDependentView(const MuxResult& result, bluray::MuxedTitle& title) {
  // Run must have filled the base clip by now: its times, entry points and packet count are all
  // read below.
  bluray::MuxedClip& base = title.clips.front();
  // A 3D player shows the two views picture by picture: a pair that does not match up makes
  // a disc whose 3D is broken, so it is refused rather than written.
  int64_t base_pictures = -1, dependent_pictures = -1;
  for (const TrackResult& t : result.tracks) {
    if (t.info.stream_type == bluray::coding::kMvc) {
      dependent_pictures = t.units;
    } else if (t.info.kind == StreamKind::kVideo && base_pictures < 0) {
      base_pictures = t.units;
    }
  }
  if (base_pictures != dependent_pictures) {
    throw MuxError("the MVC dependent view has " + std::to_string(dependent_pictures) +
                   " pictures, its base view " + std::to_string(base_pictures));
  }
  bluray::MuxedClip dependent;
  dependent.clip_name = kDependentClip;
  for (const TrackResult& t : result.tracks) {
    if (t.info.stream_type != bluray::coding::kMvc) continue;
    bluray::MuxedStream stream{t.pid, AttributesOf(t)};
    stream.offset_sequences = static_cast<uint8_t>(std::clamp(t.info.offset_sequences, 0, 63));
    dependent.streams.push_back(stream);
  }
  dependent.pcr_pid = 0x1001;
  dependent.ep_map_pid = result.dependent_ep_pid;
  dependent.ep_entries = ClipEpEntries(result.dependent_ep_map);
  // Checked before the cast, which would silently cut the count to 32 bits.
  if (result.dependent_source_packets > 0xFFFFFFFFull) {
    throw MuxError("the dependent view is too large for one clip");
  }
  dependent.num_source_packets = static_cast<uint32_t>(result.dependent_source_packets);
  // Both views are shown together, so the second clip takes the base clip's start and end.
  dependent.start_pts_90k = base.start_pts_90k;
  dependent.end_pts_90k = base.end_pts_90k;

  bluray::ExtentPlanInput input;
  input.base_ep = base.ep_entries;
  input.dependent_ep = dependent.ep_entries;
  input.base_packets = base.num_source_packets;
  input.dependent_packets = dependent.num_source_packets;
  const bluray::ExtentPlan plan = bluray::PlanExtents(input);
  base.extent_start_points = plan.base_starts;
  dependent.extent_start_points = plan.dependent_starts;
  title.dependent_clips.push_back(std::move(dependent));
  title.stereoscopic = true;
  return bluray::InterleavedFile(plan, input, "BDMV/STREAM/SSIF/" + base.clip_name + ".ssif",
                                 "BDMV/STREAM/" + base.clip_name + ".m2ts",
                                 "BDMV/STREAM/" + std::string(kDependentClip) + ".m2ts");
}

// Does the work of one job, writing under the two temporary names until the last step. Failures
// leave as exceptions and the cleanup is left to RunMuxJob, so 0 is the one value it returns.
int Run(const JobOptions& options, const fs::path& work_tree, const fs::path& work_image) {
  const auto started = std::chrono::steady_clock::now();
  std::FILE* out = options.out;
  const MetaParseResult parsed = ParseMeta(ReadMeta(options.meta_path));
  if (!parsed.meta) throw MuxError("description file: " + parsed.error);
  const MetaFile& meta = *parsed.meta;
  if (meta.tracks.empty()) throw MuxError("the description file names no stream");

  const bool iso = EndsWithIso(options.output_path);
  bluray::DiscMode mode = bluray::DiscMode::kBluray;
  // An image is Blu-ray whatever the avchd option says.
  if (meta.HasOption("avchd") && !iso) mode = bluray::DiscMode::kAvchd;
  const bool avchd = mode == bluray::DiscMode::kAvchd;

  ChapterStarts(meta, 1);  // a bad chapter option fails before any muxing
  std::vector<MuxTrack> tracks = OpenTracks(meta, out);

  MuxSettings settings;
  settings.pcr_on_own_pid = meta.HasOption("no-pcr-on-video-pid");
  settings.new_audio_pes = meta.HasOption("new-audio-pes");
  if (meta.HasOption("vbv-len")) {
    const long value = std::strtol(meta.Option("vbv-len").c_str(), nullptr, 10);
    // Values outside 1 to 10000, and text that strtol reads as 0, leave the default.
    if (value > 0 && value <= 10000) settings.vbv_len_ms = value;
  }

  // A dependent view on a Blu-ray goes into a clip of its own, interleaved with the base clip
  // for 3D players; AVCHD has no 3D structure, so there it stays in the one stream.
  const bool three_d = !avchd && std::any_of(tracks.begin(), tracks.end(), [](const MuxTrack& t) {
    return t.stream->info().stream_type == bluray::coding::kMvc;
  });
  fs::create_directories(work_tree);
  bluray::CreateBdmvFolders(work_tree, mode);
  const fs::path m2ts = work_tree / "BDMV" / "STREAM" / "00000.m2ts";
  if (three_d) {
    // Both clips share one arrival time line, and a 3D disc allows 64 Mbit/s for the two
    // together; at the 2D rate a high-rate pair would fall behind its decode times.
    settings.max_rate_bps = 64000000;
    settings.dependent_path = (work_tree / "BDMV" / "STREAM" / (kDependentClip + ".m2ts")).string();
    fs::create_directories(work_tree / "BDMV" / "STREAM" / "SSIF");
  }
  ProgressPrinter progress(out, options.cancel);
  progress.Update(0.0);
  // The image, or the 3D folder's interleaved copy of both clips, takes the last share.
  const double mux_share = iso ? 0.9 : three_d ? 0.5 : 1.0;
  // The callback scales the muxer's own fraction: half way through muxing a 3D folder, 0.5 * 0.5
  // shows as 25.0%. A cancel throws from inside this call.
  MuxResult result = MuxTransportStream(tracks, settings, m2ts.string(),
                                        [&](double f) { progress.Update(f * mux_share); });
  for (const TrackResult& t : result.tracks) {
    if (t.info.kind == StreamKind::kVideo) {
      std::fprintf(out, "Processed %lld video frames\n", static_cast<long long>(t.units));
    }
  }
  if (result.source_packets > 0xFFFFFFFFull) throw MuxError("the stream is too large for one clip");

  std::fprintf(out, "Creating %s stream info and seek index\n", avchd ? "AVCHD" : "Blu-ray");
  bluray::MuxedTitle title;
  title.mode = mode;
  title.mvc_base_view_r_flag = meta.HasOption("right-eye");
  bluray::MuxedClip& clip = title.clips.emplace_back();
  for (const TrackResult& t : result.tracks) {
    // In 3D this track is described by the dependent clip that AddDependentView builds.
    if (three_d && t.info.stream_type == bluray::coding::kMvc) continue;
    bluray::MuxedStream stream{t.pid, AttributesOf(t)};
    if (t.plane >= 0) stream.offset_sequence_id = static_cast<uint8_t>(t.plane);
    clip.streams.push_back(stream);
  }
  clip.pcr_pid = result.pcr_pid;
  clip.ep_map_pid = result.ep_pid != 0 ? result.ep_pid : result.tracks.front().pid;
  clip.ep_entries = ClipEpEntries(result.ep_map);
  clip.num_source_packets = static_cast<uint32_t>(result.source_packets);
  clip.start_pts_90k = static_cast<uint64_t>(result.start_pts);
  clip.end_pts_90k = static_cast<uint64_t>(result.end_pts);
  title.chapter_starts_90k =
      ChapterStarts(meta, static_cast<uint64_t>(result.end_pts - result.start_pts));
  std::optional<bluray::UdfInterleavedFile> ssif;
  // Comes after the base clip is complete and before BuildNavigation, since it adds the second
  // clip and the extent starts of both.
  if (three_d) ssif = AddDependentView(result, title);
  std::fprintf(out, "Creating %s playlist\n", avchd ? "AVCHD" : "Blu-ray");
  bluray::WriteBdmvTree(work_tree, bluray::BuildNavigation(title));
  CheckStructure(work_tree, result);
  // Only a folder needs the interleaved file on disk; for an image its layout is passed to the
  // image writer.
  if (ssif && !iso) {
    std::fprintf(out, "Creating the interleaved 3D stream file\n");
    bluray::WriteInterleavedFile(work_tree, *ssif, [&](uint64_t done, uint64_t total) {
      if (total > 0) progress.Update(0.5 + 0.5 * static_cast<double>(done) / total);
    });
  }

  if (iso) {
    bluray::UdfImageOptions udf;
    std::string label = meta.Option("label", "BLURAY");
    udf.volume_label = label.empty() ? "BLURAY" : label;
    if (options.fixed_time_unix >= 0) udf.fixed_time_unix = options.fixed_time_unix;
    // The image stores the two clips once, inside the interleaved file.
    if (ssif) udf.interleaved.push_back(*ssif);
    udf.progress = [&](uint64_t done, uint64_t total) {
      if (total > 0) progress.Update(0.9 + 0.1 * static_cast<double>(done) / total);
    };
    bluray::WriteUdfImage(work_tree, work_image, udf);
    // The image takes its final name only when completely written; the tree it was made from is
    // then surplus.
    fs::rename(work_image, options.output_path);
    RemoveQuietly(work_tree);
  } else {
    Publish(work_tree, options.output_path);
  }
  // Comes after the rename, so 100.0% means the output is in place.
  progress.Finish();
  std::fprintf(out, "Mux successful complete\n");
  // The elapsed time differs from run to run, so a job with a fixed time stamp leaves it out.
  if (options.fixed_time_unix < 0) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::fprintf(out, "Muxing time: %lld sec\n", static_cast<long long>(seconds));
  }
  return 0;
}

}  // namespace

int RunMuxJob(const JobOptions& input_options) {
  // "out/disc/" names the folder "disc": its temporary twin must sit beside it, not inside.
  JobOptions options = input_options;
  // The size test keeps a lone slash from becoming an empty path.
  while (options.output_path.size() > 1 && options.output_path.back() == '/') {
    options.output_path.pop_back();
  }
  if (options.output_path.empty()) {
    std::fprintf(options.err, "Error: no output path given\n");
    return 1;
  }
  const fs::path output(options.output_path);
  const fs::path work_tree = TempBeside(output, ".tree");
  const fs::path work_image = TempBeside(output, ".iso");
  try {
    return Run(options, work_tree, work_image);
  } catch (const std::exception& error) {
    // Progress lines come out ahead of the error when both go to the same terminal.
    std::fflush(options.out);
    std::fprintf(options.err, "Error: %s\n", error.what());
  }
  RemoveQuietly(work_tree);
  RemoveQuietly(work_image);
  return 1;
}

}  // namespace korvindel::tsmuxer
